// The lane set-up as the settings file holds it: a goal line or top delimiter that is no
// list of 16-bit numbers is named with its default, which is then used; what New file
// reads of it; and the one record the program keeps it in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/globals.h"
#include "core/settings_file.h"
#include "platform/form.h"
#include "race/heat_names.h"
#include "race/lane_setup.h"
#include "race/overlay.h"
#include "tests/support/fixture.h"

namespace {

class LaneSettings : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        g_Ini_file_path = (temp_dir() / "Kelpwave_HDMI.ini").string();
    }
};

TEST_F(LaneSettings, DamagedGoalLineAndTopDelimiterAreNamedAndLeftOut) {
    const struct {
        const char* section;
        const char* key;
        const char* value;
        const char* message;
    } cases[] = {
        {"Dedoz", "Goalline_spri", "99999999999,1,2,3",
         "The setting \"Goalline_spri\" of section \"Dedoz\" holds \"99999999999,1,2,3\", which "
         "is not 4 numbers from -32768 to 32767 separated by commas; its default None is used."},
        {"Dedoz", "Goalline_spri", "1,2,40000,4", nullptr},
        {"Dedoz", "Goalline_spri", "1,2,3", nullptr},
        {"settings", "topdelim", "12,99999999999",
         "The setting \"topdelim\" of section \"settings\" holds \"12,99999999999\", which is not "
         "2 numbers from -32768 to 32767 separated by commas; its default N/A is used."},
        {"settings", "topdelim", "12", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        g_Goalline_X1 = g_Goalline_Y1 = g_Goalline_X2 = g_Goalline_Y2 = 7;
        g_Top_Delimiter_X = g_Top_Delimiter_Y = 7;
        Write_Ini_Value("Dedoz", "Goalline_spri", "None", g_Ini_file_path);
        Write_Ini_Value("settings", "topdelim", "N/A", g_Ini_file_path);
        Write_Ini_Value(c.section, c.key, c.value, g_Ini_file_path);
        dialogs.answer_msgbox();
        kw::judging::Load_Goalline();
        kw::judging::Load_Top_Delimiter();
        ASSERT_EQ(dialogs.messages().size(), 1u);
        if (c.message) {
            EXPECT_EQ(dialogs.messages().back(), c.message);
        }
        EXPECT_NE(dialogs.messages().back().find(c.key), std::string::npos);
        EXPECT_EQ(g_Goalline_X1, 7) << "no goal line from the settings";
        EXPECT_EQ(g_Top_Delimiter_X, 0);
        EXPECT_EQ(g_Top_Delimiter_Y, 0);
        EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form")) << "no error report";
        dialogs.clear();
    }
}

// A goal line of more than four parts takes the first four, a top delimiter of more
// than two the first two; what follows them is not read.
TEST_F(LaneSettings, PartsPastTheGoalLineAndTopDelimiterAreNotRead) {
    for (const char* goal : {"1,2,3,4,5", "1,2,3,4,x"}) {
        SCOPED_TRACE(goal);
        Write_Ini_Value("Dedoz", "Goalline_spri", goal, g_Ini_file_path);
        Write_Ini_Value("settings", "topdelim", "5,6,seven", g_Ini_file_path);
        kw::judging::Load_Goalline();
        kw::judging::Load_Top_Delimiter();
        EXPECT_TRUE(dialogs.messages().empty()) << "nothing to name";
        EXPECT_EQ(
            std::vector<int32_t>({g_Goalline_X1, g_Goalline_Y1, g_Goalline_X2, g_Goalline_Y2}),
            std::vector<int32_t>({1, 2, 3, 4}));
        EXPECT_EQ(g_Top_Delimiter_X, 5);
        EXPECT_EQ(g_Top_Delimiter_Y, 6);
    }
}

// What New file takes from the settings file, each key into its own cell of the set-up.
TEST_F(LaneSettings, TheSavedSetUpIsReadKeyByKey) {
    const kw::judging::LaneSetup none = kw::station::read_lane_setup(false);
    ASSERT_EQ(none.Lanes.size(), 16u);
    EXPECT_EQ(none.Lanes[15].Lane_number(), 15);
    EXPECT_EQ(none.Lanes[15].X(), 225);
    EXPECT_EQ(none.Lanes[15].Y(), 300);
    EXPECT_EQ(none.Lane_Count, 5);
    EXPECT_FALSE(none.Lane_Zero);
    EXPECT_EQ(std::vector<int32_t>(
                  {none.Goalline_X1, none.Goalline_Y1, none.Goalline_X2, none.Goalline_Y2}),
              std::vector<int32_t>({100, 100, 505, 100}));
    EXPECT_TRUE(none.Show_Lanes_Option);
    EXPECT_FALSE(none.Flip_Lanes);
    EXPECT_TRUE(none.Show_Goalline_Option);
    EXPECT_EQ(none.Top_Delimiter_Y, 0);

    Write_Ini_Value("Dedoz", "Lanes", "0010002000300040", g_Ini_file_path);
    Write_Ini_Value("Dedoz", "Lane_num", "2", g_Ini_file_path);
    Write_Ini_Value("Dedoz", "Lane_Zero", "True", g_Ini_file_path);
    Write_Ini_Value("Dedoz", "Goalline_spri", "1,2,3,4", g_Ini_file_path);
    Write_Ini_Value("Dedoz", "Goalline_mara", "5,6,7,8", g_Ini_file_path);
    Write_Ini_Value("Dedoz", "ShowLanes", "False", g_Ini_file_path);
    Write_Ini_Value("Dedoz", "FlipLanes", "True", g_Ini_file_path);
    Write_Ini_Value("Dedoz", "ShowGoalline", "False", g_Ini_file_path);
    Write_Ini_Value("settings", "topdelim", "12,41.6", g_Ini_file_path);
    for (const bool marathon : {false, true}) {
        const kw::judging::LaneSetup s = kw::station::read_lane_setup(marathon);
        ASSERT_EQ(s.Lanes.size(), 16u);
        EXPECT_EQ(s.Lanes[1].X(), 30);
        EXPECT_EQ(s.Lanes[1].Y(), 40);
        EXPECT_EQ(s.Lanes[2].X(), 20) << "a marker the text does not hold";
        EXPECT_EQ(s.Lane_Count, 2);
        EXPECT_TRUE(s.Lane_Zero);
        EXPECT_EQ(s.Goalline_X1, marathon ? 5 : 1);
        EXPECT_EQ(s.Goalline_Y2, marathon ? 8 : 4);
        EXPECT_FALSE(s.Show_Lanes_Option);
        EXPECT_TRUE(s.Flip_Lanes);
        EXPECT_FALSE(s.Show_Goalline_Option);
        EXPECT_EQ(s.Top_Delimiter_Y, 42);
    }
}

// New file in a frame too narrow for the built-in goal line puts it where its ends can be
// taken: down the middle. A wide frame keeps it, and a stored line stands as stored.
TEST_F(LaneSettings, AGoalLineNotStoredIsHeldInsideTheFrame) {
    const struct {
        int32_t w, h;
        const char* stored;
        std::vector<int32_t> line;
    } cases[] = {
        {440, 1080, nullptr, {220, 108, 220, 972}},
        {505, 400, nullptr, {252, 40, 252, 360}},  // the end at 505 is on the edge
        {640, 480, nullptr, {100, 100, 505, 100}},
        {0, 0, nullptr, {100, 100, 505, 100}},  // no frame known
        {440, 1080, "1,2,600,4", {1, 2, 600, 4}},
        {440, 1080, "1,2,x", {220, 108, 220, 972}},  // damaged: not stored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " +
                     (c.stored ? c.stored : "none stored"));
        Delete_Ini_Key("Dedoz", "Goalline_spri", g_Ini_file_path);
        if (c.stored) Write_Ini_Value("Dedoz", "Goalline_spri", c.stored, g_Ini_file_path);
        const kw::judging::LaneSetup s = kw::station::read_lane_setup(false, c.w, c.h);
        EXPECT_EQ(
            std::vector<int32_t>({s.Goalline_X1, s.Goalline_Y1, s.Goalline_X2, s.Goalline_Y2}),
            c.line);
    }
}

// The program's names are cells of the one set-up, and the reset of the global state puts
// all of it back.
TEST_F(LaneSettings, TheResetPutsTheWholeSetUpBack) {
    g_Lanes.assign(3, Cls_lane{});
    g_Lane_Count = 3;
    g_Lane_Zero = true;
    g_Goalline_Y2 = 9;
    g_Top_Delimiter_Y = 4;
    g_Show_Lanes_Option = g_Flip_Lanes = g_Show_Goalline_Option = g_Rotate_Option = true;
    EXPECT_EQ(g_Lane_Setup.Lanes.size(), 3u);
    EXPECT_EQ(g_Lane_Setup.Goalline_Y2, 9);
    EXPECT_TRUE(g_Lane_Setup.Flip_Lanes);
    reset_globals();
    EXPECT_TRUE(g_Lanes.empty());
    EXPECT_EQ(g_Lane_Count + g_Goalline_Y2 + g_Top_Delimiter_Y, 0);
    EXPECT_FALSE(g_Lane_Zero || g_Show_Lanes_Option || g_Flip_Lanes || g_Show_Goalline_Option ||
                 g_Rotate_Option);
}

}  // namespace
