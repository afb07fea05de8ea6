/*
 * Answers questions about the machine by reading small text files anew at each call, so a changed
 * file or root shows at the next call. The paths hang off one shared g_roots, which set_roots
 * swaps. Most facts of processor 0 go through cpuinfo_value, which yields raw text that its
 * callers turn into numbers or words. Text that is missing or does not parse ends in a fallback
 * value or nullopt. Processor load takes two cpu_times readings some time apart, compared by
 * cpu_usage_between.
 */
#include "platform/system_facts.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform::system_facts {
namespace {

Roots g_roots;

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// An empty file gives an empty string; only one that cannot be opened gives nullopt. It streams to
// the end instead of asking for the size first, since files under /proc report a size of 0.
std::optional<std::string> read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// "key : value" lines of the first processor block of cpuinfo.
std::optional<std::string> cpuinfo_value(const std::string& key) {
    std::ifstream in(g_roots.proc / "cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (trim(line).empty()) break;  // end of processor 0
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (trim(line.substr(0, colon)) == key) return trim(line.substr(colon + 1));
    }
    return std::nullopt;
}

// Base 0 lets the prefix decide, so "0x1f" gives 31 and "6" gives 6. A missing value and text
// without a number both give 0.
int to_int(const std::optional<std::string>& s) {
    if (!s) return 0;
    try {
        return std::stoi(*s, nullptr, 0);
    } catch (...) {
        return 0;
    }
}

// A list such as "0-3,6" of processor numbers.
uint32_t mask_of_list(const std::string& list) {
    uint32_t mask = 0;
    std::stringstream ss(list);
    std::string part;
    while (std::getline(ss, part, ',')) {
        part = trim(part);
        if (part.empty()) continue;
        try {
            const auto dash = part.find('-');
            const int from = std::stoi(part.substr(0, dash));
            const int to = dash == std::string::npos ? from : std::stoi(part.substr(dash + 1));
            // Stopping at 32 keeps the shift within the mask's width. "0-3,6" sets bits 0 to 3 and
            // then bit 6, which makes 0x4F; a part that is no number is skipped and the rest still
            // counts.
            for (int i = std::max(0, from); i <= to && i < 32; ++i) mask |= 1u << i;
        } catch (...) {
        }
    }
    return mask;
}

std::string unquote(std::string v) {
    v = trim(v);
    // The length check keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

// Assigns the shared roots without a lock, so call it while no other thread reads facts.
void set_roots(const Roots& roots) {
    g_roots = roots;
}
const Roots& roots() {
    return g_roots;
}

int processor_count() {
    std::ifstream in(g_roots.proc / "cpuinfo");
    std::string line;
    int n = 0;
    // Reads past the blank lines between processor blocks, where cpuinfo_value stops at the first
    // one.
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && trim(line.substr(0, colon)) == "processor") ++n;
    }
    return n > 0 ? n : 1;
}

int32_t cpu_mhz() {
    if (auto mhz = cpuinfo_value("cpu MHz")) {
        try {
            return static_cast<int32_t>(std::lround(std::stod(*mhz)));
        } catch (...) {
        }
    }
    const auto freq = g_roots.sys / "devices/system/cpu/cpu0/cpufreq";
    // These files hold kHz, so 2400000 becomes 2400. The base frequency is preferred; the maximum
    // serves only when the base is missing or does not parse.
    for (const char* name : {"base_frequency", "cpuinfo_max_freq"}) {
        if (auto khz = read_text(freq / name)) {
            try {
                return static_cast<int32_t>(std::lround(std::stod(*khz) / 1000.0));
            } catch (...) {
            }
        }
    }
    return 0;
}

CpuId cpu_id() {
    return {to_int(cpuinfo_value("cpu family")), to_int(cpuinfo_value("model")),
            to_int(cpuinfo_value("stepping"))};
}

bool cpu_has_flag(const std::string& flag) {
    auto flags = cpuinfo_value("flags");
    if (!flags) flags = cpuinfo_value("Features");  // ARM
    if (!flags) return false;
    std::stringstream ss(*flags);
    std::string word;
    // Compares whole words, so asking for "lm" is not satisfied by "lahf_lm".
    while (ss >> word)
        if (word == flag) return true;
    return false;
}

uint32_t active_processor_mask() {
    if (auto online = read_text(g_roots.sys / "devices/system/cpu/online"))
        if (uint32_t m = mask_of_list(*online)) return m;
    const int n = processor_count();
    // Four processors give (1 << 4) - 1 = 0xF. From 32 on the full mask is written out, because
    // shifting a 32-bit value by 32 is undefined.
    return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
}

std::string machine() {
    if (!g_roots.machine.empty()) return g_roots.machine;
    struct utsname u {};
    if (::uname(&u) != 0) return {};
    return u.machine;
}

int os_address_width() {
    const std::string m = machine();
    for (const char* w : {"x86_64", "amd64", "aarch64", "arm64", "ppc64", "s390x", "riscv64",
                          "loongarch64", "mips64", "sparc64", "ia64", "alpha"})
        if (m.rfind(w, 0) == 0) return 64;
    return 32;
}

int cpu_data_width() {
    if (os_address_width() == 64) return 64;
    // A 32-bit system on a processor that can run 64-bit code.
    return cpu_has_flag("lm") ? 64 : 32;
}

Memory memory() {
    Memory m;
    std::ifstream in(g_roots.proc / "meminfo");
    std::string line;
    bool have_available = false;
    uint64_t free_kb = 0;
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string key;
        uint64_t kb = 0;
        // The key is read up to the first space and so keeps its colon, which the comparisons
        // below include.
        if (!(ss >> key >> kb)) continue;
        if (key == "MemTotal:")
            m.total = kb * 1024;
        else if (key == "MemAvailable:") {
            m.available = kb * 1024;
            have_available = true;
        } else if (key == "MemFree:")
            free_kb = kb;
    }
    if (!have_available) m.available = free_kb * 1024;  // kernels before 3.14
    return m;
}

std::optional<CpuTimes> cpu_times() {
    std::ifstream in(g_roots.proc / "stat");
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string label;
        ss >> label;
        // Only the summed line is wanted; "cpu0" and its like are other labels.
        if (label != "cpu") continue;
        std::vector<uint64_t> v;
        uint64_t x;
        while (ss >> x) v.push_back(x);
        // Idle time is the fourth number, so a shorter line cannot be split into busy and idle.
        if (v.size() < 4) return std::nullopt;
        CpuTimes t;
        // user nice system idle iowait irq softirq steal (guest times are in user already)
        for (size_t i = 0; i < v.size() && i < 8; ++i) {
            if (i == 3 || i == 4)
                t.idle += v[i];
            else
                t.busy += v[i];
        }
        return t;
    }
    return std::nullopt;
}

int32_t cpu_usage_between(const CpuTimes& a, const CpuTimes& b) {
    // The counters are unsigned, so a reading that went backwards would wrap to a huge difference.
    if (b.busy < a.busy || b.idle < a.idle) return 0;
    const uint64_t busy = b.busy - a.busy;
    const uint64_t total = busy + (b.idle - a.idle);
    if (total == 0) return 0;
    // Busy going from 150 to 180 and idle from 850 to 920 gives 30 of 100, so 30.
    return static_cast<int32_t>(
        std::nearbyint(100.0 * static_cast<double>(busy) / static_cast<double>(total)));
}

std::optional<MakerModel> maker_model() {
    const auto dir = g_roots.sys / "class/dmi/id";
    std::error_code ec;
    // The directory decides between nullopt and a result with empty texts. The error_code overload
    // reports a failed lookup as false instead of throwing.
    if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
    MakerModel mm;
    mm.manufacturer = trim(read_text(dir / "sys_vendor").value_or(""));
    mm.model = trim(read_text(dir / "product_name").value_or(""));
    return mm;
}

std::string os_caption() {
    const auto text = read_text(g_roots.etc / "os-release");
    if (!text) return {};
    std::string pretty, name, version;
    std::stringstream ss(*text);
    std::string line;
    while (std::getline(ss, line)) {
        // Splits at the first equals sign, so a value may contain more of them. When a key appears
        // twice, the later line wins.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        const std::string value = unquote(line.substr(eq + 1));
        if (key == "PRETTY_NAME")
            pretty = value;
        else if (key == "NAME")
            name = value;
        else if (key == "VERSION")
            version = value;
    }
    if (!pretty.empty()) return pretty;
    if (!version.empty() && !name.empty()) return name + " " + version;
    return name;
}

int monitor_count() {
    // The cast gives null both before an application object exists and for one without a GUI, so
    // screens() is asked only when there is a GUI application.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
    return static_cast<int>(QGuiApplication::screens().size());
}

int32_t page_size() {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<int32_t>(p) : 4096;
}

int64_t min_application_address() {
    if (auto t = read_text(g_roots.proc / "sys/vm/mmap_min_addr")) {
        try {
            const long long v = std::stoll(trim(*t));
            // A limit of 0 is not passed on; like an unreadable one, it gives the default below.
            if (v > 0) return v;
        } catch (...) {
        }
    }
    return 65536;
}

}  // namespace platform::system_facts
