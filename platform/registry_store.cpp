/*
 * Turns registry-style calls into edits of one text file. An operation builds a full path from the
 * root and the relative path, parses the whole file into a map keyed by lower-case path, works on
 * that map and, for a change, writes the whole map back. Between calls only the chosen file path
 * is remembered. The parser refuses a file in which a key below a root lacks its parent, so
 * creating and deleting keys must keep that rule. Steps return an error number with 0 for success,
 * which is why callers test rc as a condition.
 */
#include "platform/registry_store.h"

#include <QSaveFile>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "platform/data_folder.h"

namespace fs = std::filesystem;

namespace platform::registry {
namespace {

// The first line must equal this text byte for byte. The file is read in binary, so with CR LF
// line ends the CR stays on the line and the file is refused.
constexpr const char* kHeader = "KELPWAVE REGISTRY 1";

// The static sits inside a function so that it is built on first use, even when another static
// object's constructor calls set_file. An empty path means that no file was chosen.
fs::path& chosen_file() {
    static fs::path path;
    return path;
}

struct Key {
    std::string path;  // as first spelled, root name first
    // A vector keeps the order in which the values were first set. set_value searches without
    // regard to case before it appends, so it adds no second entry for a name.
    std::vector<std::pair<std::string, Value>> values;
};

// Keys by their path in lower case. The roots exist without an entry.
using Keys = std::map<std::string, Key>;

// Changes ASCII letters only, whatever the locale, so UTF-8 bytes pass through and accented
// letters of different case stay distinct. The length stays the same, which enum_keys needs when
// it cuts a spelled path at the length of a lower-case prefix.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return s;
}

bool same(const std::string& a, const std::string& b) {
    return lower(a) == lower(b);
}

// "%XX" for every byte that is not printable ASCII, and for the marks of the format.
std::string encode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    // An empty field would vanish between the spaces of a line and shift the fields after it. A
    // real "@" is written as "%40", so the two cannot be confused.
    if (s.empty()) return "@";
    std::string out;
    for (unsigned char c : s) {
        // load splits lines at line feeds and fields at white space, so neither may appear in a
        // name: "a b" becomes "a%20b".
        if (c <= 0x20 || c >= 0x7F || c == '%' || c == '@') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reverses encode. On a broken escape it returns false and out holds the part decoded so far.
bool decode(const std::string& s, std::string& out) {
    out.clear();
    if (s == "@") return true;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must lie inside the string: "%4" has size 2 and is refused at i = 0, while
        // "%41" has size 3 and gives "A".
        if (i + 2 >= s.size()) return false;
        const int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool decode_hex(const std::string& s, std::vector<uint8_t>& out) {
    if (s == "-") {
        out.clear();
        return true;
    }
    // The size is tested before the resize, so an overlong field allocates nothing.
    if (s.size() % 2 || s.size() / 2 > kMaxValueSize) return false;
    out.resize(s.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = hex_digit(s[2 * i]), lo = hex_digit(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

std::string encode_hex(const std::vector<uint8_t>& data) {
    static const char* hex = "0123456789ABCDEF";
    // The mark keeps the data field present for a value without bytes, and it is no hex digit, so
    // it cannot be read as data.
    if (data.empty()) return "-";
    std::string out;
    out.reserve(data.size() * 2);
    for (uint8_t b : data) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// The path's parts below the root; false when one is too long.
bool split(const std::string& path, std::vector<std::string>& parts) {
    parts.clear();
    std::string part;
    // The added separator ends the last part, so the loop needs no extra step after it. The length
    // limit counts bytes, not characters.
    for (char c : path + '\\') {
        if (c != '\\') {
            part += c;
            continue;
        }
        if (part.size() > kMaxKeyNameLength) return false;
        // Empty parts (doubled or outer separators) name nothing.
        if (!part.empty()) parts.push_back(std::move(part));
        // A moved-from string has an unspecified value, so it is emptied before the next part is
        // collected.
        part.clear();
    }
    return true;
}

// The full path "ROOT\a\b" of the key, or an error.
int32_t full_path(Root root, const std::string& path, std::string& out,
                  std::vector<std::string>* parts_out = nullptr) {
    const std::string root_text = root_name(root);
    if (root_text.empty()) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!split(path, parts)) return ERROR_INVALID_PARAMETER;
    out = root_text;
    // Joining the parts again gives equal paths one form: "\a\\b\" and "a\b" both become
    // "ROOT\a\b". An empty path leaves the root name alone.
    for (const auto& p : parts) out += "\\" + p;
    if (parts_out) *parts_out = std::move(parts);
    return ERROR_SUCCESS;
}

bool is_root(const std::string& full) {
    return full.find('\\') == std::string::npos;
}

// A missing file counts as an empty store, so the first change can create it. On an error keys may
// hold part of the content; callers must return without saving, or that part would replace the
// file.
int32_t load(Keys& keys) {
    keys.clear();
    const fs::path path = file();
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    std::error_code ec;
    if (!fs::exists(path, ec)) return ec ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) return ERROR_ACCESS_DENIED;
    if (size > kMaxFileSize) return ERROR_BADDB;
    std::ifstream in(path, std::ios::binary);
    if (!in) return ERROR_ACCESS_DENIED;
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return ERROR_BADDB;
    // V lines belong to the K line above them, and a V line before the first K line is refused
    // through this null. Pointers to std::map entries stay valid while other keys are added.
    Key* current = nullptr;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        std::string tag, a, b, c, extra;
        fields >> tag >> a;
        if (tag == "K") {
            std::string decoded;
            if (!decode(a, decoded) || (fields >> extra)) return ERROR_BADDB;
            std::string full;
            std::vector<std::string> parts;
            const auto slash = decoded.find('\\');
            // Without a separator substr takes the whole text, which is how a root that has values
            // of its own is stored. Root names must match exactly here, case included.
            const std::string root_text = decoded.substr(0, slash);
            Root root = 0;
            for (Root r : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                           HKEY_CURRENT_CONFIG})
                if (root_name(r) == root_text) root = r;
            if (!root ||
                full_path(root, slash == std::string::npos ? "" : decoded.substr(slash + 1),
                          full) != ERROR_SUCCESS)
                return ERROR_BADDB;
            current = &keys[lower(full)];
            current->path = full;
        } else if (tag == "V") {
            fields >> b >> c;
            std::string name;
            Value v;
            char* end = nullptr;
            // unsigned long has 64 bits on 64-bit Linux, so the range is tested before the value
            // is narrowed to 32. A nonzero *end means that text follows the number, as in "4x".
            const unsigned long type = std::strtoul(b.c_str(), &end, 10);
            if (!current || b.empty() || *end || type > 0xFFFFFFFFul || !decode(a, name) ||
                name.size() > kMaxValueNameLength || !decode_hex(c, v.data) || (fields >> extra))
                return ERROR_BADDB;
            v.type = static_cast<uint32_t>(type);
            current->values.emplace_back(std::move(name), std::move(v));
        } else {
            return ERROR_BADDB;
        }
    }
    // Every key's parents exist.
    for (const auto& [low, key] : keys) {
        // This runs after the last line, so the order of the K lines does not matter.
        // "hkey_users\a\b" needs an entry "hkey_users\a", whose own parent is a root and needs
        // none.
        const auto cut = low.rfind('\\');
        if (cut != std::string::npos && !is_root(low.substr(0, cut)) &&
            !keys.count(low.substr(0, cut)))
            return ERROR_BADDB;
    }
    return ERROR_SUCCESS;
}

int32_t save(const Keys& keys) {
    const fs::path path = file();
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    std::string text = std::string(kHeader) + "\n";
    for (const auto& [low, key] : keys) {
        text += "K " + encode(key.path) + "\n";
        for (const auto& [name, v] : key.values)
            text += "V " + encode(name) + " " + std::to_string(v.type) + " " + encode_hex(v.data) +
                    "\n";
    }
    // Until commit the old file stays in place; on an early return the destructor discards the
    // temporary file.
    QSaveFile out(QString::fromStdString(path.string()));
    if (!out.open(QIODevice::WriteOnly)) return ERROR_CANTWRITE;
    if (out.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size()))
        return ERROR_CANTWRITE;
    return out.commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

// Finds the key; roots have no entry of their own and are made on demand.
Key* find(Keys& keys, const std::string& full) {
    auto it = keys.find(lower(full));
    if (it != keys.end()) return &it->second;
    if (is_root(full)) {
        // This entry lives in the caller's map and reaches the file only if the operation goes on
        // to save.
        Key& k = keys[lower(full)];
        k.path = full;
        return &k;
    }
    return nullptr;
}

// Loads the store and finds the key: the common start of the operations on a key.
int32_t with_key(Root root, const std::string& path, Keys& keys, Key*& key) {
    // The path is checked before the file is read, so a bad root or overlong name is reported
    // first. key points into keys and is valid only as long as that map.
    std::string full;
    if (int32_t rc = full_path(root, path, full)) return rc;
    if (int32_t rc = load(keys)) return rc;
    key = find(keys, full);
    return key ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

}  // namespace

fs::path file() {
    if (!chosen_file().empty()) return chosen_file();
    std::string error;
    const std::string folder = data_folder::locate(error);
    // load and save turn the empty path into ERROR_PATH_NOT_FOUND.
    if (folder.empty()) return {};
    return fs::path(folder) / "Kelpwave_registry.txt";
}

void set_file(const fs::path& path) {
    chosen_file() = path;
}

std::string root_name(Root root) {
    switch (root) {
        case HKEY_CLASSES_ROOT:
            return "HKEY_CLASSES_ROOT";
        case HKEY_CURRENT_USER:
            return "HKEY_CURRENT_USER";
        case HKEY_LOCAL_MACHINE:
            return "HKEY_LOCAL_MACHINE";
        case HKEY_USERS:
            return "HKEY_USERS";
        case HKEY_CURRENT_CONFIG:
            return "HKEY_CURRENT_CONFIG";
        default:
            return "";
    }
}

int32_t create_key(Root root, const std::string& path) {
    std::string full;
    std::vector<std::string> parts;
    if (int32_t rc = full_path(root, path, full, &parts)) return rc;
    Keys keys;
    if (int32_t rc = load(keys)) return rc;
    if (keys.count(lower(full)) || parts.empty()) return ERROR_SUCCESS;
    std::string at = root_name(root);
    for (const auto& p : parts) {
        at += "\\" + p;
        Key& k = keys[lower(at)];
        // An empty path marks an entry that operator[] has just added. Existing parents keep their
        // spelling: creating "Soft\Kelp" where "soft" exists adds only the second key.
        if (k.path.empty()) k.path = at;
    }
    return save(keys);
}

int32_t open_key(Root root, const std::string& path) {
    Keys keys;
    Key* key = nullptr;
    return with_key(root, path, keys, key);
}

int32_t delete_key(Root root, const std::string& path) {
    Keys keys;
    Key* key = nullptr;
    if (int32_t rc = with_key(root, path, keys, key)) return rc;
    const std::string low = lower(key->path);
    // find makes roots on demand, so a root always gets this far and has to be refused here.
    if (is_root(low)) return ERROR_ACCESS_DENIED;
    // Sub-keys need not follow their parent directly: "a-b" sorts between "a" and "a\c", because
    // '-' is below the separator. Searching from the name plus separator skips such siblings.
    auto next = keys.upper_bound(low + "\\");
    if (next != keys.end() && next->first.rfind(low + "\\", 0) == 0) return ERROR_ACCESS_DENIED;
    keys.erase(low);
    return save(keys);
}

int32_t set_value(Root root, const std::string& path, const std::string& name, const Value& value) {
    // These are the limits load applies; a longer name or value, once saved, would make the next
    // load refuse the whole file.
    if (name.size() > kMaxValueNameLength || value.data.size() > kMaxValueSize)
        return ERROR_INVALID_PARAMETER;
    Keys keys;
    Key* key = nullptr;
    if (int32_t rc = with_key(root, path, keys, key)) return rc;
    auto it = std::find_if(key->values.begin(), key->values.end(),
                           [&](const auto& nv) { return same(nv.first, name); });
    // A replaced value keeps its position and the spelling its name was first given.
    if (it != key->values.end())
        it->second = value;
    else
        key->values.emplace_back(name, value);
    return save(keys);
}

int32_t query_value(Root root, const std::string& path, const std::string& name, Value& out) {
    Keys keys;
    Key* key = nullptr;
    if (int32_t rc = with_key(root, path, keys, key)) return rc;
    // out is written only on a match. A missing value gives the same error as a missing key.
    for (const auto& [n, v] : key->values)
        if (same(n, name)) {
            out = v;
            return ERROR_SUCCESS;
        }
    return ERROR_FILE_NOT_FOUND;
}

int32_t delete_value(Root root, const std::string& path, const std::string& name) {
    Keys keys;
    Key* key = nullptr;
    if (int32_t rc = with_key(root, path, keys, key)) return rc;
    auto it = std::find_if(key->values.begin(), key->values.end(),
                           [&](const auto& nv) { return same(nv.first, name); });
    // Returns before save, so the file is not rewritten when there is nothing to delete.
    if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
    key->values.erase(it);
    return save(keys);
}

int32_t enum_values(Root root, const std::string& path, std::vector<std::string>& names) {
    names.clear();
    Keys keys;
    Key* key = nullptr;
    if (int32_t rc = with_key(root, path, keys, key)) return rc;
    for (const auto& nv : key->values) names.push_back(nv.first);
    return ERROR_SUCCESS;
}

int32_t enum_keys(Root root, const std::string& path, std::vector<std::string>& names) {
    names.clear();
    Keys keys;
    Key* key = nullptr;
    if (int32_t rc = with_key(root, path, keys, key)) return rc;
    const std::string prefix = lower(key->path) + "\\";
    // Keys that share the prefix are adjacent in the map, and a further separator marks a deeper
    // key. Below "a", the entry "a\b" gives "b" and "a\b\c" is skipped; nothing is lost, since
    // load guarantees that "a\b" has its own entry.
    for (auto it = keys.lower_bound(prefix); it != keys.end() && it->first.rfind(prefix, 0) == 0;
         ++it)
        if (it->first.find('\\', prefix.size()) == std::string::npos)
            names.push_back(it->second.path.substr(prefix.size()));
    return ERROR_SUCCESS;
}

int32_t connect(const std::string& /*machine*/) {
    return ERROR_BAD_NETPATH;
}

}  // namespace platform::registry
