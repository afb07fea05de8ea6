/*
 * Checks that reset_globals() clears changed globals and runs the resets added by other parts, and
 * that the command line is split into a development switch and a recording path.
 */
#include "core/globals.h"

#include <gtest/gtest.h>

#include "core/app_args.h"

namespace {

TEST(Globals, ResetPutsCellsBackToTheirStartValues) {
    g_Exiting = true;
    g_JPG_Quality = 85;
    g_Program_Name = "x";
    g_Pop_Sound = {1, 2};
    // Static, so that the lambda can set it without a capture.
    static bool extra = false;
    add_globals_reset([] { extra = true; });
    reset_globals();
    EXPECT_FALSE(g_Exiting);
    EXPECT_EQ(g_JPG_Quality, 0);
    EXPECT_TRUE(g_Program_Name.empty());
    EXPECT_TRUE(g_Pop_Sound.empty());
    EXPECT_TRUE(extra) << "later subsystems reset their own cells with the rest";
}

// A path with a space may arrive in two pieces; "/data/heat" and "1.qx3" are joined with one space
// again.
TEST(AppArgs, DevelopmentSwitchAndRecordingPath) {
    struct Case {
        std::vector<std::string> args;
        bool dev;
        std::string path;
    } cases[] = {
        {{}, false, ""},
        {{"--dev"}, true, ""},
        {{"/data/heat 1.qx3"}, false, "/data/heat 1.qx3"},
        {{"--dev", "/data/heat", "1.qx3"}, true, "/data/heat 1.qx3"},
    };
    for (const auto& c : cases) {
        const auto a = kw::parse_args(c.args);
        EXPECT_EQ(a.development_run, c.dev);
        EXPECT_EQ(a.recording_path, c.path);
    }
}

}  // namespace
