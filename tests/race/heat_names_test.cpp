// The recording's name from typed or received texts, and the [active_heats] entry.
#include "race/heat_names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/fixture.h"

namespace fs = std::filesystem;
using namespace kw::station;

namespace {

// Separators, dots, dashes, commas, colons and control characters in the event and the heat each
// become one underscore, while spaces stay: "../../etc/x" gives six underscores before "etc_x".
// The folder keeps its own dash and comma, because only the file name is rewritten.
TEST(HeatNames, NameStaysInTheFolderAndOnlyTheFileNameIsReplaced) {
    const std::string folder = "/tmp/race-day,1";
    struct Case {
        const char* event;
        const char* heat;
        const char* file;
    } cases[] = {
        {"Cup", "12", "CupHeat12 2024_06_01 10_20_30.qx3"},
        {"Cup", "../../etc/x", "CupHeat______etc_x 2024_06_01 10_20_30.qx3"},
        {"a/b\\c", "1\n2\t", "a_b_cHeat1_2_ 2024_06_01 10_20_30.qx3"},
        {"..", "..", "__Heat__ 2024_06_01 10_20_30.qx3"},
        {"K-1, men", "A:1", "K_1_ menHeatA_1 2024_06_01 10_20_30.qx3"},
    };
    for (const Case& c : cases) {
        const std::string path = recording_path(folder, c.event, c.heat, "2024-06-01 10:20:30");
        EXPECT_EQ(path, folder + "/" + c.file) << c.event << " / " << c.heat;
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(folder));
    }
}

// The fields are path, "started", local start, heat ID and room. Commas in the path and the heat
// ID make seven pieces of these five fields, so a plain split at commas would misplace them.
// 37230000 is 10:20:30 in milliseconds from midnight.
TEST(HeatNames, StartedEntrySurvivesCommasAndTestsTheStartedField) {
    const std::string path = "/data/cap,1/CupHeat1 2024_06_01 10_20_30.qx3";
    const auto h = parse_started_entry(started_entry(path, 37230000, "Final, A", 4800));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->path, path);
    EXPECT_EQ(h->start_local, 37230000);
    EXPECT_EQ(h->heat_id, "Final, A");
    EXPECT_EQ(h->room, 4800);

    EXPECT_TRUE(parse_started_entry(started_entry(path, 1, "", 9)));
    // "started" is a field, not a piece of the path or of another field.
    EXPECT_FALSE(parse_started_entry("/data/restarted,1,2,3"));
    // A finished mark, a longer word ending in "started" and a start that is not wholly a number
    // are each refused.
    EXPECT_FALSE(parse_started_entry("/data/x.qx3 finished"));
    EXPECT_FALSE(parse_started_entry("/data/x.qx3,notstarted,1,H,2"));
    EXPECT_FALSE(parse_started_entry("/data/x.qx3,started,12a,H,2"));
    EXPECT_FALSE(parse_started_entry(""));
}

}  // namespace
