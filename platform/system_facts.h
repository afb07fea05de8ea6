#pragma once
// Facts of the machine from Linux's own sources: /proc (processors, memory, processor
// times), /sys (maker and model, processor clock), /etc/os-release, uname and Qt's
// screens. Tests point the roots at fixture copies of those files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::system_facts {

// Where the facts are read from.
struct Roots {
    std::filesystem::path proc = "/proc";
    std::filesystem::path sys = "/sys";
    std::filesystem::path etc = "/etc";
    // The machine name uname reports (e.g. "x86_64"); empty asks uname.
    std::string machine;
};

// Replaces the roots (tests); set_roots({}) restores the real ones.
void set_roots(const Roots& roots);
const Roots& roots();

// Processors listed in <proc>/cpuinfo (at least 1).
int processor_count();
// Clock of processor 0 in MHz, rounded: "cpu MHz" of <proc>/cpuinfo, else the
// cpufreq maximum under <sys>; 0 when neither can be read.
int32_t cpu_mhz();
// Family, model and stepping of processor 0 from <proc>/cpuinfo (0 when missing).
struct CpuId {
    int family = 0, model = 0, stepping = 0;
};
CpuId cpu_id();
// The processor flags of processor 0 contain this word ("lm" for 64-bit on x86).
bool cpu_has_flag(const std::string& flag);
// Online processors as a bit mask (bit n for processor n, up to 32).
uint32_t active_processor_mask();

// The machine name of the running kernel ("x86_64", "aarch64", ...).
std::string machine();
// Width in bits of the operating system's addresses (64 or 32).
int os_address_width();
// Width in bits of the processor's data (64 when it can run 64-bit code).
int cpu_data_width();

// Total and available physical memory in bytes from <proc>/meminfo (0 when unknown).
struct Memory {
    uint64_t total = 0;
    uint64_t available = 0;
};
Memory memory();

// The summed processor times of the "cpu" line of <proc>/stat.
struct CpuTimes {
    uint64_t busy = 0;
    uint64_t idle = 0;  // idle + iowait
};
std::optional<CpuTimes> cpu_times();
// Percentage of busy time between two readings (0 when no time passed).
int32_t cpu_usage_between(const CpuTimes& earlier, const CpuTimes& later);

// The computer's maker and model from <sys>/class/dmi/id; nullopt when the machine
// has no DMI data at all, an empty text for a single value that is missing.
struct MakerModel {
    std::string manufacturer;
    std::string model;
};
std::optional<MakerModel> maker_model();

// PRETTY_NAME of <etc>/os-release (else NAME and VERSION); empty when unreadable.
std::string os_caption();

// Number of screens Qt knows (0 without a GUI application).
int monitor_count();

// Page size in bytes.
int32_t page_size();
// Lowest address a program may map (<proc>/sys/vm/mmap_min_addr, else 65536).
int64_t min_application_address();

}  // namespace platform::system_facts
