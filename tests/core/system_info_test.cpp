// Machine facts from fixture copies of /proc, /sys and /etc.
#include "core/system_info.h"

#include <filesystem>

#include "core/globals.h"
#include "core/system_info.h"
#include "tests/support/fixture.h"

namespace facts = platform::system_facts;

namespace {

class SystemInfo : public kw::test::Fixture {
  protected:
    // Points the fact readers at a recorded folder tree. The machine name is passed separately
    // because it is not read from those files.
    void use(const std::string& folder, const std::string& machine = "x86_64") {
        const auto root = data_file(folder);
        facts::set_roots({root / "proc", root / "sys", root / "etc", machine});
    }
    void TearDown() override {
        // Empty roots end the redirection; without this, later tests in the same process would go
        // on reading the fixture folder.
        facts::set_roots({});
        Fixture::TearDown();
    }
};

TEST_F(SystemInfo, FactsTextsFromAFullMachine) {
    use("facts");
    // The two calls leave their results in globals, so they must come before the comparisons.
    Get_CPU_Info();
    Get_Memory_Info();
    EXPECT_EQ(g_CPU_Text, "CPU= 8664 4 core 3.4GHz");
    EXPECT_EQ(g_OS_Caption, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(g_RAM_Text, "16 GB (50% Free)");
    EXPECT_EQ(Get_Computer_Model(), "Kelp Boards Ltd.,Finish Line 3000");
    EXPECT_EQ(GetManufacturer(), "Kelp Boards Ltd.");
    EXPECT_EQ(GetOsBitness(), "64");
    EXPECT_EQ(GetCpuBitness(), "64");

    const Class_CPUInfo cpu;
    EXPECT_EQ(cpu.NumberOrfProcessors(), 4);
    EXPECT_EQ(cpu.OemID(), 9);  // 64-bit x86
    // One bit per processor, so four processors give binary 1111.
    EXPECT_EQ(cpu.ActiveProcessorMask(), 0xF);
    // The parts are packed into 0x9E090006: 158 (0x9E) in the top byte, 9 below it and 6 in the
    // low half. Bit 31 is set, so the value is negative as a 32-bit int.
    EXPECT_EQ(cpu.Reserved(), (((158 << 8) | 9) << 16) | 6);
    EXPECT_EQ(cpu.GetCPUSpeed(), 3400);
}

TEST_F(SystemInfo, AMachineThatReportsLittle) {
    // No DMI data, no os-release, no clock, no MemAvailable, a 32-bit system on a
    // processor that can run 64-bit code.
    use("facts_bare", "i686");
    Get_CPU_Info();
    EXPECT_EQ(g_CPU_Text, "CPU= 586 2 core 0GHz");
    EXPECT_EQ(g_OS_Caption, "Unknown OS");
    EXPECT_EQ(Get_Computer_Model(), "");
    EXPECT_EQ(GetManufacturer(), "");
    EXPECT_EQ(GetOsBitness(), "32");
    // The processor's bitness is independent of the system's: the i686 name makes the system
    // 32-bit while the processor still counts as 64-bit.
    EXPECT_EQ(GetCpuBitness(), "64");
    EXPECT_EQ(Class_Memstatus_2().Mem_Tot_phys(), "976.56 MB (25% Free)");
}

TEST_F(SystemInfo, MemoryTexts) {
    const uint64_t KB = 1024, MB = KB * KB, GB = MB * KB, TB = GB * KB;
    // The unit is chosen before rounding, so one byte under 1 MB stays in KB although it rounds to
    // 1024. Sizes keep up to two decimals without trailing zeros, and the share is rounded: 1 of
    // 3.25 GB is 30.8 and shows as 31%. A total of zero gives 0% instead of a division by zero.
    const struct {
        uint64_t total, available;
        const char* text;
    } cases[] = {
        {16 * GB, 8 * GB, "16 GB (50% Free)"},
        {MB - 1, 0, "1024 KB (0% Free)"},  // rounded, not 1 MB
        {1023, 1023, "1023 bytes (100% Free)"},
        {7680, 1920, "7.5 KB (25% Free)"},
        {3 * GB + GB / 4, GB, "3.25 GB (31% Free)"},
        {TB, TB / 2, " (50% Free)"},  // beyond the size table: no size part
        {0, 0, "0 bytes (0% Free)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Class_Memstatus_2(c.total, c.available).Mem_Tot_phys(), c.text) << c.total;
}

TEST_F(SystemInfo, ProcessorUsage) {
    // From a to b the busy count grows by 250 and the idle count by 750, so 250 of 1000 is 25%.
    const facts::CpuTimes a{1000, 9000}, b{1250, 9750};
    EXPECT_EQ(facts::cpu_usage_between(a, b), 25);
    EXPECT_EQ(facts::cpu_usage_between(a, a), 0);  // no time passed
    EXPECT_EQ(facts::cpu_usage_between(b, a), 0);  // counters went back
    use("facts");
    const auto t = facts::cpu_times();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->busy, 1500u);
    EXPECT_EQ(t->idle, 8500u);
    // The fixture does not move between the two readings.
    EXPECT_EQ(Get_CPU_Usage(), 0);
}

TEST_F(SystemInfo, DiskRateTexts) {
    // A megabyte is 1048576 bytes here: 375000000 bytes in one second are 357.6 of them, and
    // 50000000 bytes in a quarter of a second are 190.7 per second.
    EXPECT_EQ(kw::disk_rate_text(375000000, 1000), "357.6 MBytes/sec");
    EXPECT_EQ(kw::disk_rate_text(50000000, 250), "190.7 MBytes/sec");
    EXPECT_EQ(kw::disk_rate_text(1048576, 0), "1000 MBytes/sec");  // 0 ms counts as 1 ms
}

TEST_F(SystemInfo, DiskTestsWriteUnderTheDataFolder) {
    g_Data_Folder = temp_dir().string();
    Class_disk_mem_perf perf;
    // The speed depends on the machine, so only the unit is checked. The empty-folder check has to
    // stay ahead of testperf.txt below, which remains on disk.
    EXPECT_NE(perf.DiskPerf().find(" MBytes/sec"), std::string::npos);
    // Its temporary folder is gone again.
    EXPECT_TRUE(std::filesystem::is_empty(temp_dir()));

    // The old file shows that DiskPerf2 replaces existing content: the size afterwards is exactly
    // the 50000000 bytes written.
    kw::test::write_file(temp_dir() / "testperf.txt", "old");
    EXPECT_NE(perf.DiskPerf2().find(" MBytes/sec"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(temp_dir() / "testperf.txt"), 50000000u);
}

TEST_F(SystemInfo, DiskTestInAMissingFolderSaysWhy) {
    g_Data_Folder = (temp_dir() / "missing").string();
    dialogs.answer_msgbox();
    // The failure comes back as an empty text plus one message box, not as an exception; 2 is the
    // code for a file or folder not found.
    EXPECT_EQ(Class_disk_mem_perf().DiskPerf2(), "");
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Last error = 2"});
}

}  // namespace
