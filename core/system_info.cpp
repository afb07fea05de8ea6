/*
 * Turns machine readings from platform::system_facts into numbers and display texts, and measures
 * processor load and disk write speed. Class_CPUInfo and Class_Memstatus_2 take their readings in
 * the constructor, so later getters answer from that snapshot; the clock speed is the exception
 * and is asked for again on the call. Get_CPU_Info and Get_Memory_Info build such an object,
 * format it and store the result in the g_ text globals. Both disk tests go through disk_test,
 * which times the writes and hands bytes and milliseconds to disk_rate_text.
 */
#include "core/system_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <QLocale>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/text_utils.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

namespace facts = platform::system_facts;
namespace fs = std::filesystem;

namespace {

// Processor type and architecture numbers as the system information record gives them.
struct Arch {
    int32_t type;
    int32_t architecture;
};

// The order of the tests matters: i386 and i486 have their own numbers and must be met before the
// general i?86 pattern, which gives 586, and arm64 must be met before the "arm" prefix test, which
// would give it 5 instead of 12.
Arch arch_of(const std::string& m) {
    if (m == "x86_64" || m == "amd64") return {8664, 9};
    if (m == "i386") return {386, 0};
    if (m == "i486") return {486, 0};
    if (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86") return {586, 0};  // i586, i686
    if (m == "ia64") return {2200, 6};
    if (m == "aarch64" || m == "arm64") return {0, 12};
    if (m.rfind("arm", 0) == 0) return {0, 5};
    return {0, 0xFFFF};  // unknown architecture
}

}  // namespace

int32_t Get_Monitor_Count() {
    return facts::monitor_count();
}

Class_CPUInfo::Class_CPUInfo() {
    const Arch a = arch_of(facts::machine());
    processor_type_ = a.type;
    number_of_processors_ = facts::processor_count();
    page_size_ = facts::page_size();
    allocation_granularity_ = page_size_;
    min_address_ =
        static_cast<int32_t>(std::min<int64_t>(facts::min_application_address(), 0x7FFFFFFF));
    // The highest address a 32-bit value can name, less the guard region.
    max_address_ = 0x7FFEFFFF;
    oem_id_ = a.architecture;
    const facts::CpuId id = facts::cpu_id();
    // The model fills the high byte and the stepping the low one; the next statement moves the
    // pair above the family. Model 0x9E, stepping 0x0A and family 6 give revision 0x9E0A and
    // reserved_ 0x9E0A0006, which reads as a negative int32_t.
    const uint32_t revision =
        static_cast<uint32_t>(((id.model & 0xFF) << 8) | (id.stepping & 0xFF));
    reserved_ = static_cast<int32_t>((revision << 16) | static_cast<uint32_t>(id.family & 0xFFFF));
    active_mask_ = static_cast<int32_t>(facts::active_processor_mask());
}

int32_t Class_CPUInfo::GetCPUSpeed() const {
    return facts::cpu_mhz();
}

std::string GetOsBitness() {
    std::string text;
    try {
        text = std::to_string(facts::os_address_width());
    } catch (...) {
        kw::report_or_rethrow("GetOsBitness of Module Module_OS_Version");
    }
    return text;
}

std::string GetCpuBitness() {
    return std::to_string(facts::cpu_data_width());
}

std::string GetManufacturer() {
    const auto mm = facts::maker_model();
    return mm ? mm->manufacturer : std::string();
}

std::string Get_OS_Caption() {
    try {
        const std::string caption = facts::os_caption();
        return caption.empty() ? "Unknown OS" : caption;
    } catch (...) {
        // With error trapping off the exception goes on to the caller; with it on, a failed query
        // ends in the same text as an empty caption.
        if (!g_Error_Trapping) throw;
        return "Unknown OS";
    }
}

std::string Get_Computer_Model() {
    const auto mm = facts::maker_model();
    if (!mm) return {};  // the query returned no object
    return mm->manufacturer + "," + mm->model;
}

Class_Memstatus_2::Class_Memstatus_2() {
    const facts::Memory m = facts::memory();
    *this = Class_Memstatus_2(m.total, m.available);
}

Class_Memstatus_2::Class_Memstatus_2(uint64_t total, uint64_t available)
    : total_low_(static_cast<uint32_t>(total)),
      total_high_(static_cast<uint32_t>(total >> 32)),
      avail_low_(static_cast<uint32_t>(available)),
      avail_high_(static_cast<uint32_t>(available >> 32)) {}

// The high half counts in units of 2^32: high 4 and low 0 give 17179869184. A double holds whole
// numbers exactly up to 2^53, so byte counts below that lose nothing.
double Class_Memstatus_2::Combine_Halves(uint32_t low, uint32_t high) {
    return static_cast<double>(high) * 4294967296.0 + static_cast<double>(low);
}

std::string Class_Memstatus_2::Format_Bytes(double n) {
    // The limits are strict, so a value equal to one moves on to the next unit: 1023 gives "1023
    // bytes" and 1024 gives "1 KB".
    const double k = 1024.0;
    if (n < k) return kw::number_text(n, 0) + " bytes";
    if (n < k * k) return kw::number_text(n / k, 1) + " KB";
    if (n < k * k * k) return kw::number_text(n / (k * k), 2) + " MB";
    if (n < k * k * k * k) return kw::number_text(n / (k * k * k), 2) + " GB";
    return {};
}

std::string Class_Memstatus_2::Mem_Tot_phys() const {
    const double total = Combine_Halves(total_low_, total_high_);
    const double avail = Combine_Halves(avail_low_, avail_high_);
    // A machine that reports no memory shows 0% rather than a division by zero.
    const double percent = total > 0 ? avail / total * 100.0 : 0.0;
    return Format_Bytes(total) + " (" + kw::number_text(percent, 0) + "% Free)";
}

int32_t Get_CPU_Usage() {
    // The load comes from the difference between two readings, so the calling thread is held for
    // the pause between them.
    const auto first = facts::cpu_times();
    if (!first) return 0;
    platform::clock::sleep_plain(250);
    const auto second = facts::cpu_times();
    if (!second) return 0;
    return facts::cpu_usage_between(*first, *second);
}

namespace {

constexpr size_t kDiskBuffer = 5000000;

// Writes the zero buffer rounds times to path; returns the rate text, or "" after the
// message "Last error = <errno>" when the file cannot be made or written.
std::string disk_test(const fs::path& path, int rounds) {
    const std::vector<char> buffer(kDiskBuffer, 0);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        platform::dialogs::MsgBox("Last error = " + std::to_string(errno));
        return {};
    }
    double bytes = 0;
    const int32_t t1 = platform::clock::tick_ms();
    for (int i = 0; i < rounds; ++i) {
        // write may take fewer bytes than asked for, so done marks where the next call goes on in
        // the buffer.
        size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
            // A signal can interrupt the call before a byte is written; the same stretch is then
            // tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // errno is saved before close, which may change it. A write of 0 bytes sets no
                // errno and is reported as a full disk.
                const int err = n < 0 ? errno : ENOSPC;
                ::close(fd);
                platform::dialogs::MsgBox("Last error = " + std::to_string(err));
                return {};
            }
            done += static_cast<size_t>(n);
        }
        bytes += static_cast<double>(done);
    }
    // Read before the file is closed, so the time covers the write loop but not the close.
    const int32_t t2 = platform::clock::tick_ms();
    ::close(fd);
    return kw::disk_rate_text(bytes, platform::clock::tick_diff(t2, t1));
}

}  // namespace

std::string Class_disk_mem_perf::DiskPerf() {
    // A folder of our own under the data folder, never a fixed path.
    std::error_code ec;
    const fs::path dir = fs::path(g_Data_Folder) / "perftest.tmp";
    fs::remove_all(dir, ec);
    // Errors in ec are not looked at here: without the folder, the open in disk_test fails and
    // shows the message.
    fs::create_directories(dir, ec);
    const std::string rate = disk_test(dir / "perftest", 75);
    fs::remove_all(dir, ec);
    return rate;
}

std::string Class_disk_mem_perf::DiskPerf2() {
    const fs::path path = fs::path(g_Data_Folder) / "testperf.txt";
    Kill_File(path.string());
    return disk_test(path, 10);
}

namespace kw {

std::string number_text(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // Rounding before printing leaves snprintf no tie to decide: 0.25 at one decimal becomes 2.5,
    // then 2, then "0.2".
    const double rounded = std::nearbyint(value * scale) / scale;  // ties to even
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, rounded);
    std::string s = buf;
    // Zeros are cut only behind a decimal point, so "16.0" becomes "16" while "100" keeps its
    // zeros.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // -0.04 at one decimal prints as "-0.0", which the cut above leaves as "-0".
    if (s == "-0") s = "0";
    const auto dot = s.find('.');
    if (dot != std::string::npos) s.replace(dot, 1, QLocale().decimalPoint().toStdString());
    return s;
}

std::string disk_rate_text(double bytes, int32_t elapsed_ms) {
    // 50,000,000 bytes in 500 ms are 100,000,000 bytes per second; divided by 1048576 that shows
    // as 95.4.
    const float seconds = static_cast<float>(std::max<int32_t>(elapsed_ms, 1)) / 1000.0f;
    const float rate = static_cast<float>(bytes) / seconds / 1048576.0f;
    return number_text(rate, 1) + " MBytes/sec";
}

}  // namespace kw

void Get_CPU_Info() {
    try {
        const Class_CPUInfo cpu;
        g_CPU_Text = "CPU= " + std::to_string(cpu.ProcessorType()) + " " +
                     std::to_string(cpu.NumberOrfProcessors()) + " core" + " " +
                     kw::number_text(cpu.GetCPUSpeed() / 1000.0, 1) + "GHz";
        // Stored after g_CPU_Text, which therefore keeps its new value when reading the caption
        // throws.
        g_OS_Caption = Get_OS_Caption();
    } catch (...) {
        kw::report_or_rethrow("Get_CPU_Info of Module Module_Kelpwave");
    }
}

void Get_Memory_Info() {
    g_RAM_Text = Class_Memstatus_2().Mem_Tot_phys();
}
