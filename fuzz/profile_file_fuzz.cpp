// Feeds arbitrary bytes to the settings file functions as the file. Reads must end
// cleanly; a write of a new section and its deletion must leave every byte the program
// did not set, and every value, as they were.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/profile.h"

namespace profile = platform::profile;

namespace {

std::string g_file;

std::string slurp() {
    std::ifstream in(g_file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string values() {
    std::string out;
    for (const auto& sec : profile::sections(g_file))
        for (const auto& key : profile::keys(sec, g_file))
            out += sec + "/" + key + "=" + profile::read(sec, key, "", g_file).value + "\n";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = kw::fuzz::make_scratch_home("kw_fuzz_profile_") + "/Kelpwave_HDMI.ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    kw::fuzz::write_file(g_file, bytes.data(), bytes.size());
    for (const auto& sec : profile::sections(g_file)) {
        std::string lower = sec;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("kw_fuzz_probe") != std::string::npos) return 0;
    }
    const std::string before = values();
    (void)profile::read("settings", "timing", "frametimestamp", g_file, 512);

    // A new section goes after everything, the last line ended if it was not.
    if (!profile::write("kw_fuzz_probe", "k", "\xE2\x82\xAC v", g_file)) std::abort();
    const bool ended = bytes.empty() || bytes.back() == '\n';
    const std::string kept = bytes + (ended ? "" : "\r\n");
    if (slurp() != kept + "[kw_fuzz_probe]\r\nk=\x80 v\r\n") std::abort();
    if (profile::read("kw_fuzz_probe", "k", "", g_file).value != "\xE2\x82\xAC v") std::abort();
    if (!profile::delete_section("kw_fuzz_probe", g_file)) std::abort();
    if (slurp() != kept) std::abort();
    if (values() != before) std::abort();

    return 0;
}
