#pragma once
// Facts of the machine that every recording, the error report and the event log
// carry: monitors, processor, memory, operating system, maker and model, and two
// diagnostic measurements (processor usage, disk write speed).
#include <cstdint>
#include <string>

#include "platform/system_facts.h"

// Number of display monitors.
int32_t Get_Monitor_Count();

// The processor facts, taken once when the object is made.
class Class_CPUInfo {
  public:
    Class_CPUInfo();
    int32_t ProcessorType() const { return processor_type_; }
    int32_t NumberOrfProcessors() const { return number_of_processors_; }
    int32_t MaximumApplicationAddress() const { return max_address_; }
    int32_t MinimumApplicationAddress() const { return min_address_; }
    int32_t PageSize() const { return page_size_; }
    // Processor architecture in the low 16 bits.
    int32_t OemID() const { return oem_id_; }
    // Processor level (low 16 bits) and revision (high 16 bits).
    int32_t Reserved() const { return reserved_; }
    int32_t AllocationGranularity() const { return allocation_granularity_; }
    int32_t ActiveProcessorMask() const { return active_mask_; }
    // Clock of processor 0 in MHz, read afresh; 0 when it cannot be read.
    int32_t GetCPUSpeed() const;

  private:
    int32_t processor_type_ = 0, number_of_processors_ = 0, max_address_ = 0, min_address_ = 0,
            page_size_ = 0, oem_id_ = 0, reserved_ = 0, allocation_granularity_ = 0,
            active_mask_ = 0;
};

// Address width of the operating system ("64"); on failure the error report and "".
std::string GetOsBitness();
// Data width of the processor ("64").
std::string GetCpuBitness();
// The computer's maker; "" when the machine reports none.
std::string GetManufacturer();
// The operating system's caption ("Debian GNU/Linux 12 (bookworm)"), else "Unknown OS".
std::string Get_OS_Caption();
// Maker and model joined by "," ("" when the machine reports neither).
std::string Get_Computer_Model();

// The physical memory, taken once when the object is made.
class Class_Memstatus_2 {
  public:
    Class_Memstatus_2();
    // A snapshot of the given byte counts (tests, diagnostics).
    Class_Memstatus_2(uint64_t total, uint64_t available);
    // "16 GB (50% Free)"
    std::string Mem_Tot_phys() const;

  private:
    static double Combine_Halves(uint32_t low, uint32_t high);
    static std::string Format_Bytes(double n);
    uint32_t total_low_ = 0, total_high_ = 0, avail_low_ = 0, avail_high_ = 0;
};

// Processor usage in percent over a short sample (about 250 ms); 0 when unknown.
int32_t Get_CPU_Usage();

// Disk write speed tests; each returns "<rate> MBytes/sec", or "" after a message when
// its file cannot be written.
class Class_disk_mem_perf {
  public:
    // 375,000,000 bytes into a temporary folder under the data folder, removed after.
    std::string DiskPerf();
    // 50,000,000 bytes into "testperf.txt" in the data folder, left in place.
    std::string DiskPerf2();
};

namespace kw {

// value rounded half to even to decimals places, without trailing zeros, with the
// user's decimal separator ("3.4", "16", "7.5").
std::string number_text(double value, int decimals);
// The rate text of a disk test: bytes in ms as "<MB/s to one decimal> MBytes/sec";
// an elapsed time of 0 counts as 1 ms.
std::string disk_rate_text(double bytes, int32_t elapsed_ms);

}  // namespace kw

// g_CPU_Text ("CPU= 8664 8 core 2.1GHz") and g_OS_Caption.
void Get_CPU_Info();
// g_RAM_Text ("16 GB (50% Free)").
void Get_Memory_Info();
