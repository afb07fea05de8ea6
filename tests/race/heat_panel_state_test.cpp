// A heat panel's state through its life, and the [active_heats] entry written from it.
#include "race/heat_panel_state.h"

#include <gtest/gtest.h>

#include "race/heat_names.h"

namespace {

using kw::station::HeatPanelState;

TEST(HeatPanelState, FromNewFileToFinishEachStepWritesItsEntry) {
    // The Heat ID and the folder hold "finished": the mark is the state's, not the text's.
    const std::string path = "/races/finished/CupHeatA finished 2024_06_01 10_20_30.qx3";
    // Without a file the entry is empty, whatever heat ID is passed.
    HeatPanelState h;
    EXPECT_EQ(h.active_heats_entry("A finished"), "");
    h.made(path);
    EXPECT_TRUE(h.created);
    EXPECT_FALSE(h.started());
    EXPECT_EQ(h.file_name_text(), path);

    // The arguments are the PC tick, the local start and the room. Only the last two go into the
    // entry; the tick 5000 does not appear in it.
    h.start(5000, 36000000, 9000);
    const std::string entry = h.active_heats_entry("A finished");
    EXPECT_EQ(entry, path + ",started,36000000,A finished,9000");
    EXPECT_TRUE(kw::station::claims_start(entry));
    const auto back = kw::station::parse_started_entry(entry);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, path);
    EXPECT_EQ(back->start_local, 36000000);
    EXPECT_EQ(back->room, 9000);

    // Aborting takes back the start but keeps the file, so the same recording can be started again
    // below.
    h.abort();
    EXPECT_FALSE(h.started());
    EXPECT_TRUE(h.created);
    EXPECT_EQ(h.active_heats_entry("A finished"), path) << "an aborted heat claims no start";
    EXPECT_FALSE(kw::station::claims_start(h.active_heats_entry("A finished")));

    // Finishing clears both created and started, and the mark is then added to the stored path.
    h.start(7000, 36100000, 9000);
    h.finish();
    EXPECT_FALSE(h.created);
    EXPECT_FALSE(h.started());
    EXPECT_TRUE(h.finished);
    EXPECT_EQ(h.file_name_text(), path + " finished");
    EXPECT_EQ(h.active_heats_entry("A finished"), path + " finished");

    // A new file drops the finished mark of the heat before it.
    h.made(path + "2");
    EXPECT_FALSE(h.finished);
    EXPECT_EQ(h.file_name_text(), path + "2");

    HeatPanelState empty;
    empty.finish();
    EXPECT_FALSE(empty.finished) << "an empty panel stays empty";
    EXPECT_EQ(empty.active_heats_entry(""), "");
}

// The entry holds no PC tick, so it stays 0 after a reload, and started() must not depend on it.
// The entry written afterwards again holds the reloaded values.
TEST(HeatPanelState, AReloadedHeatIsStartedOnItsLocalClockOnly) {
    HeatPanelState h;
    h.reload("/r/b.qx3", 36000000, 8000);
    EXPECT_TRUE(h.created);
    EXPECT_TRUE(h.started());
    EXPECT_EQ(h.start_pc_mill, 0);
    EXPECT_EQ(h.jpeg_room, 8000);
    EXPECT_EQ(h.active_heats_entry("B"), "/r/b.qx3,started,36000000,B,8000");
}

// Finding ",started," somewhere in the text is not enough, because a folder name can contain it.
// The test is looser than parse_started_entry, though: a start that is no number still counts as a
// claim.
TEST(HeatPanelState, OnlyAStartedFieldClaimsAStart) {
    struct Case {
        const char* entry;
        bool claims;
    } cases[] = {
        {"/r/a.qx3,started,36000000,A,9000", true},
        {"/r/a.qx3,started,x,A,9000", true},  // damaged: reported at the reload
        {"/r/started/a.qx3 finished", false},
        {"/r,started,/a.qx3 finished", false},
        {"/r/a.qx3", false},
        {"N/A", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(kw::station::claims_start(c.entry), c.claims) << c.entry;
}

}  // namespace
