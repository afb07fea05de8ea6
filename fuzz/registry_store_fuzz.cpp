// Feeds arbitrary bytes to the registry store as its file. A damaged file must be
// refused and never written over; a file that reads must keep every key and value it
// holds through a change elsewhere and its undoing.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/registry_store.h"

namespace reg = platform::registry;

namespace {

std::string g_file;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every key below the root with its values, in the store's own order; false when the
// store refuses to be read.
bool dump(reg::Root root, const std::string& path, std::string& out, int depth = 0) {
    std::vector<std::string> names;
    if (reg::enum_values(root, path, names) != reg::ERROR_SUCCESS) return false;
    out += "K " + path + "\n";
    for (const auto& n : names) {
        reg::Value v;
        if (reg::query_value(root, path, n, v) != reg::ERROR_SUCCESS) return false;
        out += "V " + n + " " + std::to_string(v.type) + " " +
               std::string(v.data.begin(), v.data.end()) + "\n";
    }
    std::vector<std::string> keys;
    if (reg::enum_keys(root, path, keys) != reg::ERROR_SUCCESS) return false;
    if (depth > 64) return true;
    for (const auto& k : keys)
        if (!dump(root, path.empty() ? k : path + "\\" + k, out, depth + 1)) return false;
    return true;
}

bool dump_all(std::string& out) {
    out.clear();
    for (reg::Root root : {reg::HKEY_CLASSES_ROOT, reg::HKEY_CURRENT_USER, reg::HKEY_LOCAL_MACHINE,
                           reg::HKEY_USERS, reg::HKEY_CURRENT_CONFIG}) {
        out += reg::root_name(root) + "\n";
        if (!dump(root, "", out)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = kw::fuzz::make_scratch_home("kw_fuzz_registry_") + "/Kelpwave_registry.txt";
    reg::set_file(g_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kw::fuzz::write_file(g_file, reinterpret_cast<const char*>(data), size);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string before;
    const bool readable = dump_all(before);

    const std::string probe = "Software\\KwFuzzProbe\\Sub";
    reg::Value v;
    v.type = reg::REG_SZ;
    v.data = {'x', 0};
    const int32_t created = reg::create_key(reg::HKEY_CURRENT_USER, probe);
    if (!readable) {
        // Refused, and the file is as it was.
        if (created == reg::ERROR_SUCCESS || slurp(g_file) != bytes) std::abort();
        return 0;
    }
    std::string lower = before;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("kwfuzzprobe") != std::string::npos) return 0;  // the probe's own key
    if (created != reg::ERROR_SUCCESS) return 0;                   // too big to grow, say
    reg::set_value(reg::HKEY_CURRENT_USER, probe, "v", v);
    reg::delete_key(reg::HKEY_CURRENT_USER, probe);
    reg::delete_key(reg::HKEY_CURRENT_USER, "Software\\KwFuzzProbe");
    // A store made on this path may have gained the Software key.
    std::string after;
    if (!dump_all(after)) std::abort();
    if (after != before) {
        if (reg::open_key(reg::HKEY_CURRENT_USER, "Software") != reg::ERROR_SUCCESS) std::abort();
        if (lower.find("k software\n") != std::string::npos) std::abort();
        reg::delete_key(reg::HKEY_CURRENT_USER, "Software");
        if (!dump_all(after) || after != before) std::abort();
    }
    return 0;
}
