// A heat recorded before the lane set-up was saved has the default set-up (five markers
// in the picture's corner, lanes locked). "Save lanes" of the replay window's Settings
// menu gives it the saved set-up, after which the judge marks all eight lanes.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <cstdio>

#include "core/globals.h"
#include "core/settings_file.h"
#include "race/lane_results.h"
#include "race/overlay.h"
#include "platform/keys.h"
#include "recording/video_file_handler.h"
#include "tests/support/recordings.h"
#include "tests/support/replay_fixture.h"
#include "viewer/replay_window.h"

namespace {

using platform::dialogs::vbOK;

// Eight lanes, 25 pixels apart down column 60 of a 120 x 240 picture.
constexpr int kLaneX = 60;
// Lanes count from 1: lane 1 gives y = 20 and lane 8 gives 20 + 25 * 7 = 195, so all eight lie
// inside the 240-pixel height.
int lane_y(int lane) {
    return 20 + 25 * (lane - 1);
}

class SavedLaneSetup : public kw::test::ReplayFixture {
  protected:
    void SetUp() override {
        ReplayFixture::SetUp();
        kw::test::RecordingSpec r;
        r.frames = 8;
        r.width = 120;
        r.height = 240;
        r.start = kw::test::HeatStart{7000000, 36000000, 1, "H8"};
        r.first_mill = 7001000;
        kw::test::make_recording(path(), r);
        // What New file gave a heat while no set-up was saved.
        cls_VideoFile_handler f;
        f.File_name(path());
        // A failure here is fatal: it ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(f.Open_RGB_File());
        f.Num_Lanes(5);
        for (int16_t lane = 1; lane <= 5; ++lane)
            f.File_Lane_Pos(lane, 15 * (lane - 1), 20 * (lane - 1));
        f.Set_Goal_Line(100, 100, 505, 100);
        f.Lanes_locked(true);
        f.Close_File();
        // The set-up saved in the live preview since.
        std::string lanes;
        // Sixteen groups of x and y, four digits each: lane 1 gives "00600020", and the eight
        // groups past lane 8 are parked at y = 230, clear of the real lanes. The zero padding
        // keeps each group at eight characters, since nothing separates them.
        for (int i = 0; i < 16; ++i) {
            char group[16];
            std::snprintf(group, sizeof group, "%04d%04d", kLaneX, i < 8 ? lane_y(i + 1) : 230);
            lanes += group;
        }
        Write_Ini_Value("Dedoz", "Lanes", lanes, g_Ini_file_path);
        Write_Ini_Value("Dedoz", "Lane_num", "8", g_Ini_file_path);
        Write_Ini_Value("Dedoz", "Goalline_spri", "060,005,060,235", g_Ini_file_path);
    }
    // Uses EXPECT, not ASSERT, because gtest's fatal checks need a function returning void. The
    // dialog's answer is queued before the trigger that asks for it.
    Frm_vazad_2& open() {
        Frm_vazad_2& w = platform::form<Frm_vazad_2>();
        dialogs.answer_open_file(path());
        w.item_open->trigger();
        EXPECT_TRUE(obj_QX3_Player->File_open());
        return w;
    }
    // The F key state is set apart from Qt's mouse event, so the click must fall between the two
    // calls; clearing it keeps later clicks from seeing F held.
    void mark(Frm_vazad_2& w, int lane) {
        platform::keys::set_down('F', true);
        QTest::mouseClick(w.Picture_large, Qt::LeftButton, Qt::NoModifier,
                          QPoint(kLaneX, lane_y(lane)));
        platform::keys::set_down('F', false);
    }
    // Reads through a handler of its own, so the time comes from the recording and not from the
    // window's results in memory.
    int32_t stored_time(int16_t lane) {
        cls_VideoFile_handler f;
        f.File_name(path());
        EXPECT_TRUE(f.Open_RGB_File());
        const int32_t t = f.Heat_time(1, lane);
        f.Close_File();
        return t;
    }
};

TEST_F(SavedLaneSetup, SaveLanesInTheSettingsMenuLetsTheJudgeMarkEveryLane) {
    Frm_vazad_2& w = open();
    // Opening alone must not apply the saved set-up, or the later count of eight would prove
    // nothing.
    ASSERT_EQ(g_Lanes.size(), 5u);
    QAction* save = w.item("item_save_lanes");
    ASSERT_NE(save, nullptr);
    // Triggering the action directly would work even if no menu held it, so its place in the menu
    // is checked separately.
    ASSERT_TRUE(w.menu_settings->actions().contains(save)) << "reachable as built";
    dialogs.answer_msgbox(vbOK);
    save->trigger();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    ASSERT_EQ(g_Lanes.size(), 8u);
    EXPECT_EQ(g_Lanes[7].Y(), lane_y(8));
    for (int lane = 1; lane <= 8; ++lane) {
        // Lanes 1 to 8 go to positions 3, 4, 5, 6, 7, 2, 3, 4, so neighbouring lanes are marked on
        // different fields.
        w.Slider_play->setValue(2 + lane % 6);
        mark(w, lane);
    }
    for (int16_t lane = 1; lane <= 8; ++lane) EXPECT_GT(stored_time(lane), 0) << lane;
    cls_VideoFile_handler f;
    f.File_name(path());
    ASSERT_TRUE(f.Open_RGB_File());
    EXPECT_EQ(f.Lane_count(), 8) << "the recording keeps the set-up";
    EXPECT_EQ(f.LaneY(8), lane_y(8));
    f.Close_File();
}

TEST_F(SavedLaneSetup, WithoutASavedSetUpNothingChanges) {
    // Lane_num still says 8, so the count staying at five shows that it has no effect without the
    // positions.
    Delete_Ini_Key("Dedoz", "Lanes", g_Ini_file_path);
    Frm_vazad_2& w = open();
    dialogs.answer_msgbox();
    w.item("item_save_lanes")->trigger();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(dialogs.messages().back().rfind("No lane set-up saved yet!", 0), 0u);
    EXPECT_EQ(g_Lanes.size(), 5u);
}

}  // namespace
