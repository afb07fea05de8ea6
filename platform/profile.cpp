#include "platform/profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/cp1252.h"

namespace platform::profile {
namespace {

int g_last_error = 0;

std::string trim(std::string_view s) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t b = 0, e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (std::tolower(ca) != std::tolower(cb)) return false;
    }
    return true;
}

// One line of the file as it stands on disk: its bytes (Windows-1252) and its line end
// ("\r\n", "\n", or none for a last line without one). A rewrite writes the lines it
// does not set back exactly so.
struct Line {
    std::string text;
    std::string eol;
};
using Lines = std::vector<Line>;

// A missing file has no lines; a file that exists but cannot be read is a failure (code
// in g_last_error), so that no rewrite replaces settings it could not see.
bool load_lines(const std::filesystem::path& file, Lines& lines) {
    lines.clear();
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) {
        if (errno == ENOENT) return true;
        g_last_error = errno ? errno : EIO;
        return false;
    }
    std::string bytes;
    char buf[8192];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) {
        g_last_error = err ? err : EIO;
        return false;
    }
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t nl = bytes.find('\n', pos);
        Line line;
        if (nl == std::string::npos) {
            line.text = bytes.substr(pos);
            nl = bytes.size();
        } else {
            line.text = bytes.substr(pos, nl - pos);
            line.eol = "\n";
            if (!line.text.empty() && line.text.back() == '\r') {
                line.text.pop_back();
                line.eol = "\r\n";
            }
        }
        lines.push_back(std::move(line));
        pos = nl + 1;
    }
    return true;
}

// For readers: an unreadable file reads as empty.
Lines load_lines(const std::filesystem::path& file) {
    Lines lines;
    if (!load_lines(file, lines)) lines.clear();
    return lines;
}

// The file a path names: a symbolic link (or a chain of them) is followed to its
// target, so that a rewrite replaces the target and the link stays.
bool resolve_links(const std::filesystem::path& file, std::filesystem::path& target) {
    std::error_code ec;
    target = file;
    for (int hops = 0; std::filesystem::is_symlink(target, ec); ++hops) {
        if (hops == 40) {
            g_last_error = ELOOP;
            return false;
        }
        const std::filesystem::path to = std::filesystem::read_symlink(target, ec);
        if (ec) {
            g_last_error = ec.value();
            return false;
        }
        target = to.is_absolute() ? to : target.parent_path() / to;
    }
    return true;
}

bool save_lines(const Lines& lines, const std::filesystem::path& file) {
    std::string bytes;
    for (const auto& l : lines) {
        bytes += l.text;
        bytes += l.eol;
    }
    std::filesystem::path target;
    if (!resolve_links(file, target)) return false;
    // A file its owner made read-only is not rewritten. The mode itself is tested: the
    // replacing rename needs only the folder, and root passes every permission test.
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && ((st.st_mode & S_IWUSR) == 0 || ::access(target.c_str(), W_OK) != 0)) {
        g_last_error = EACCES;
        return false;
    }
    std::filesystem::path tmp = target;
    tmp += ".tmp" + std::to_string(::getpid());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        g_last_error = errno;
        return false;
    }
    // The new file keeps the old one's permissions.
    const bool ok = (!exists || ::fchmod(fileno(f), st.st_mode & 07777) == 0) &&
                    std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
                    std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
    const int err = errno;
    std::fclose(f);
    if (!ok) {
        g_last_error = err ? err : EIO;
        std::remove(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
        g_last_error = errno;
        std::remove(tmp.c_str());
        return false;
    }
    g_last_error = 0;
    return true;
}

// A new line in the file's own form; the line before it gets an end when it had none.
void insert_line(Lines& lines, size_t at, std::string text) {
    if (at > 0 && lines[at - 1].eol.empty()) lines[at - 1].eol = "\r\n";
    lines.insert(lines.begin() + static_cast<long>(at), Line{std::move(text), "\r\n"});
}

// Section name of a "[name]" line, or nullopt.
std::optional<std::string> section_of(const std::string& line) {
    const std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    const size_t close = t.find(']');
    if (close == std::string::npos) return std::nullopt;
    return trim(std::string_view(t).substr(1, close - 1));
}

// Key of a "key=value" line, or nullopt.
std::optional<std::string> key_of(const std::string& line) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    return trim(std::string_view(line).substr(0, eq));
}

// Index range [begin, end) of the lines after the header of section, or nullopt.
struct Range {
    size_t header, begin, end;
};
std::optional<Range> find_section(const Lines& lines, const std::string& section) {
    const std::string wanted = trim(cp1252::from_utf8(section));
    for (size_t i = 0; i < lines.size(); ++i) {
        auto name = section_of(lines[i].text);
        if (!name || !same_name(*name, wanted)) continue;
        size_t end = i + 1;
        while (end < lines.size() && !section_of(lines[end].text)) ++end;
        return Range{i, i + 1, end};
    }
    return std::nullopt;
}

std::optional<size_t> find_key(const Lines& lines, const Range& r, const std::string& key) {
    const std::string wanted = trim(cp1252::from_utf8(key));
    for (size_t i = r.begin; i < r.end; ++i) {
        auto k = key_of(lines[i].text);
        if (k && same_name(*k, wanted)) return i;
    }
    return std::nullopt;
}

// A value with matching quotes around it loses them, as the profile functions do.
std::string unquote(std::string v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Cuts text to at most n characters of UTF-8 (whole code points).
std::string cut_chars(const std::string& s, size_t n) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (chars == n) return s.substr(0, i);
        ++chars;
    }
    return s;
}

size_t count_chars(const std::string& s) {
    size_t chars = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++chars;
    return chars;
}

}  // namespace

ReadResult read(const std::string& section, const std::string& key, const std::string& def,
                const std::filesystem::path& file, size_t max_chars) {
    const auto lines = load_lines(file);
    std::string value = trim(def);
    if (auto r = find_section(lines, section)) {
        if (auto k = find_key(lines, *r, key)) {
            const std::string& line = lines[*k].text;
            value =
                cp1252::to_utf8(unquote(trim(std::string_view(line).substr(line.find('=') + 1))));
        }
    }
    ReadResult res;
    res.value = max_chars == 0 ? std::string() : cut_chars(value, max_chars - 1);
    res.copied = count_chars(res.value);
    return res;
}

bool write(const std::string& section, const std::string& key, const std::string& value,
           const std::filesystem::path& file) {
    Lines lines;
    if (!load_lines(file, lines)) return false;
    const std::string bytes = cp1252::from_utf8(value);
    if (auto r = find_section(lines, section)) {
        if (auto k = find_key(lines, *r, key)) {
            // The stored spelling of the key and the line's own end stay.
            lines[*k].text = *key_of(lines[*k].text) + "=" + bytes;
        } else {
            size_t at = r->end;
            while (at > r->begin && trim(lines[at - 1].text).empty()) --at;
            insert_line(lines, at, trim(cp1252::from_utf8(key)) + "=" + bytes);
        }
    } else {
        insert_line(lines, lines.size(), "[" + trim(cp1252::from_utf8(section)) + "]");
        insert_line(lines, lines.size(), trim(cp1252::from_utf8(key)) + "=" + bytes);
    }
    return save_lines(lines, file);
}

bool delete_key(const std::string& section, const std::string& key,
                const std::filesystem::path& file) {
    Lines lines;
    if (!load_lines(file, lines)) return false;
    auto r = find_section(lines, section);
    if (!r) return true;
    auto k = find_key(lines, *r, key);
    if (!k) return true;
    lines.erase(lines.begin() + static_cast<long>(*k));
    return save_lines(lines, file);
}

bool delete_section(const std::string& section, const std::filesystem::path& file) {
    Lines lines;
    if (!load_lines(file, lines)) return false;
    auto r = find_section(lines, section);
    if (!r) return true;
    lines.erase(lines.begin() + static_cast<long>(r->header),
                lines.begin() + static_cast<long>(r->end));
    return save_lines(lines, file);
}

std::vector<std::string> sections(const std::filesystem::path& file) {
    std::vector<std::string> out;
    for (const auto& l : load_lines(file))
        if (auto s = section_of(l.text)) out.push_back(cp1252::to_utf8(*s));
    return out;
}

std::vector<std::string> keys(const std::string& section, const std::filesystem::path& file) {
    std::vector<std::string> out;
    const auto lines = load_lines(file);
    if (auto r = find_section(lines, section))
        for (size_t i = r->begin; i < r->end; ++i)
            if (auto k = key_of(lines[i].text); k && !k->empty())
                out.push_back(cp1252::to_utf8(*k));
    return out;
}

std::string load_failure(const std::filesystem::path& file) {
    Lines lines;
    const int before = g_last_error;
    if (load_lines(file, lines)) return "";
    const std::string why = std::strerror(g_last_error);
    g_last_error = before;
    return why;
}

int last_error() {
    return g_last_error;
}
std::string last_error_text() {
    return g_last_error ? std::strerror(g_last_error) : "";
}

}  // namespace platform::profile
