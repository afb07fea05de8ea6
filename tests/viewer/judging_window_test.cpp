#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <filesystem>

#include "core/app_args.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "platform/form.h"
#include "platform/keys.h"
#include "race/lane_results.h"
#include "race/overlay.h"
#include "recording/qx3_format.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"
#include "tests/support/replay_fixture.h"
#include "viewer/replay_window.h"

namespace {

namespace fs = std::filesystem;
using platform::dialogs::vbCancel;
using platform::dialogs::vbOK;

constexpr int32_t kStartMill = 7000000;

// A recording of 120 x 80 with its heat started, two lanes locked at (60, 20) and (60, 50).
void write_judged_recording(const std::string& path, bool marathon = false) {
    kw::test::RecordingSpec r;
    r.frames = 8;
    r.width = 120;
    r.height = 80;
    r.first_mill = kStartMill + 1000;
    r.first_local = 36001000;
    r.first_counter = 26;
    r.start = kw::test::HeatStart{kStartMill, 36000000, 1, "A-1"};
    kw::test::make_recording(path, r);
    cls_VideoFile_handler f;
    f.File_name(path);
    ASSERT_TRUE(f.Open_RGB_File());
    f.Num_Lanes(2);
    f.File_Lane_Pos(1, 60, 20);
    f.File_Lane_Pos(2, 60, 50);
    f.Lanes_locked(true);
    f.Close_File();
    if (marathon) {
        std::string bytes = kw::test::read_file(path);
        kw::qx3::HeaderBlock block;
        ASSERT_TRUE(kw::qx3::parse_header_block(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                bytes.size(), block));
        std::string text = block.text;
        const std::string from = "<marathon_mode>n</marathon_mode>";
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), "<marathon_mode>y</marathon_mode>");
        const auto built = kw::qx3::build_header_block(text);
        bytes.replace(0, built.size(), reinterpret_cast<const char*>(built.data()), built.size());
        kw::test::write_file(path, bytes);
    }
}

// Lane results of heat 1 as the file holds them, read by a fresh file object.
struct Stored {
    int32_t time, field;
};
Stored stored(const std::string& path, int16_t lane) {
    cls_VideoFile_handler f;
    f.File_name(path);
    EXPECT_TRUE(f.Open_RGB_File());
    Stored s{f.Heat_time(1, lane), f.Heat_Goalfield(1, lane)};
    f.Close_File();
    return s;
}

class Judging : public kw::test::ReplayFixture {
  protected:
    Frm_vazad_2& open(bool marathon = false) {
        write_judged_recording(path(), marathon);
        Frm_vazad_2& w = platform::form<Frm_vazad_2>();
        dialogs.answer_open_file(path());
        w.item_open->trigger();
        EXPECT_TRUE(obj_QX3_Player->File_open());
        return w;
    }
    // A press of the mouse on the picture at frame point (x, y), the F key held or not.
    void click(Frm_vazad_2& w, int x, int y, Qt::MouseButton button = Qt::LeftButton,
               bool f_held = false) {
        platform::keys::set_down('F', f_held);
        QTest::mouseClick(w.Picture_large, button, Qt::NoModifier, QPoint(x, y));
        platform::keys::set_down('F', false);
    }
    static std::string text(QLabel* l) { return l->text().toStdString(); }
    Frm_results& results() { return platform::form<Frm_results>(); }
};

TEST_F(Judging, ClickOnALaneEndsInTheHeaderAndTheRows) {
    Frm_vazad_2& w = open();
    ASSERT_EQ(g_Lanes.size(), 2u);
    EXPECT_EQ(g_Lanes[0].Lane_number(), 1);
    EXPECT_EQ(w.Picture_large->ScaleHeight(), 80) << "the frame at its own size";

    w.Slider_play->setValue(5);
    const int32_t t5 = w.heat_time_mill();
    click(w, 60, 20, Qt::LeftButton, true);  // F held: lane 1 finishes in field 5
    EXPECT_EQ(stored(path(), 1).time, t5);
    EXPECT_EQ(stored(path(), 1).field, 5);
    EXPECT_EQ(text(results().Lbl_result_rank[0]), "1");
    EXPECT_EQ(text(results().Lbl_result_lane[0]), "1");
    EXPECT_EQ(text(results().Lbl_result_time[0]), Display_Mill_Time(t5, false));
    EXPECT_EQ(text(results().Lbl_result_delta_time[0]), "+0,00");
    EXPECT_EQ(text(results().Lbl_heat), "A-1");
    EXPECT_EQ(w.Timed_Boat_Count, 1);
    EXPECT_EQ(g_Lanes[0].time(), t5) << "the marker shows its result";

    // A left click on a timed lane goes to its finish field.
    w.Slider_play->setValue(1);
    click(w, 60, 20);
    EXPECT_EQ(w.Slider_play->value(), 5);
    click(w, 60, 50);  // no result: nothing
    EXPECT_EQ(w.Slider_play->value(), 5);
    click(w, 10, 70, Qt::RightButton);  // away from every marker: no popup
    EXPECT_FALSE(w.menu_result->isVisible());

    // The popup over lane 2: disqualified.
    click(w, 61, 49, Qt::RightButton);
    EXPECT_TRUE(w.menu_result->isVisible());
    w.item("item_set_disq")->trigger();
    w.menu_result->hide();
    EXPECT_EQ(stored(path(), 2).time, Result_DSQ);
    EXPECT_EQ(stored(path(), 2).field, 0);
    EXPECT_EQ(text(results().Lbl_result_rank[1]), "2");
    EXPECT_EQ(text(results().Lbl_result_lane[1]), "2");
    EXPECT_EQ(text(results().Lbl_result_time[1]), "DSQ");
    EXPECT_EQ(text(results().Lbl_result_delta_time[1]), "");

    // Override asked; Cancel keeps the stored result.
    w.Slider_play->setValue(7);
    dialogs.answer_msgbox(vbCancel);
    click(w, 60, 20, Qt::LeftButton, true);
    EXPECT_EQ(dialogs.messages().back(), "Override existing result?");
    EXPECT_EQ(stored(path(), 1).time, t5);

    // "Clear this lane" answered Cancel leaves every marker with its result.
    click(w, 60, 20, Qt::RightButton);
    dialogs.answer_msgbox(vbCancel);
    w.item("item_clear_lane")->trigger();
    w.menu_result->hide();
    EXPECT_EQ(g_Lanes[0].time(), t5);
    EXPECT_EQ(g_Lanes[1].time(), Result_DSQ);
    EXPECT_EQ(stored(path(), 1).time, t5);
    // Confirmed, it clears the lane.
    click(w, 60, 20, Qt::RightButton);
    dialogs.answer_msgbox(vbOK);
    w.item("item_clear_lane")->trigger();
    w.menu_result->hide();
    EXPECT_EQ(stored(path(), 1).time, Result_None);
    EXPECT_EQ(g_Lanes[0].time(), 0);
    EXPECT_EQ(text(results().Lbl_result_time[0]), "DSQ");
    EXPECT_EQ(text(results().Lbl_result_rank[1]), "");
}

TEST_F(Judging, PlusOneHundredthAndTiesByClickOrder) {
    Frm_vazad_2& w = open();
    w.Slider_play->setValue(3);
    const int32_t t = w.heat_time_mill();
    click(w, 60, 50, Qt::RightButton);
    w.item("item_set_time_plus")->trigger();
    w.menu_result->hide();
    EXPECT_EQ(stored(path(), 2).time, t + 10);
    clock.advance(100);
    w.Slider_play->setValue(3);
    click(w, 60, 50, Qt::RightButton);
    dialogs.answer_msgbox(vbOK);
    w.item("item_set_time")->trigger();
    w.menu_result->hide();
    EXPECT_EQ(stored(path(), 2).time, t);
    // Lane 1 gets the same time, clicked later: it ranks behind lane 2.
    clock.advance(100);
    click(w, 60, 20, Qt::LeftButton, true);
    EXPECT_EQ(text(results().Lbl_result_lane[0]), "2");
    EXPECT_EQ(text(results().Lbl_result_lane[1]), "1");
    EXPECT_EQ(text(results().Lbl_result_delta_time[1]), "+0,00");
}

TEST_F(Judging, MarathonRecordingsAreNotMarked) {
    Frm_vazad_2& w = open(true);
    ASSERT_TRUE(g_File_Marathon_Mode);
    ASSERT_FALSE(g_Lanes.empty()) << "the settings' markers stay in the collection";
    const Cls_lane hidden = g_Lanes[1];
    w.Slider_play->setValue(5);
    click(w, hidden.X(), hidden.Y(), Qt::LeftButton, true);
    click(w, hidden.X(), hidden.Y(), Qt::RightButton);
    EXPECT_FALSE(w.menu_result->isVisible());
    QTest::keyClick(w.Slider_play, Qt::Key_1);
    for (int16_t lane = 0; lane < 16; ++lane) EXPECT_EQ(stored(path(), lane).time, 0) << lane;
}

TEST_F(Judging, ReadOnlyRecordingRefusesMarks) {
    write_judged_recording(path());
    kw::test::NoAccess read_only(path(), fs::perms::owner_read);
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    dialogs.answer_open_file(path());
    w.item_open->trigger();
    ASSERT_TRUE(obj_QX3_Player->Read_only());
    dialogs.answer_msgbox();
    click(w, 60, 20, Qt::LeftButton, true);
    EXPECT_EQ(dialogs.messages().back(), "File is read-only!");
    EXPECT_EQ(g_Lane_Results[1].time, Result_None);
}

TEST_F(Judging, HeatStartsAreWrittenOnlyAfterTheJudgeConfirms) {
    Frm_vazad_2& w = open();
    for (const char* item : {"item_heat_start", "itemLocalheatstart"}) {
        dialogs.answer_msgbox(vbCancel);
        w.item(item)->trigger();
        const auto& asked = dialogs.shown().back();
        EXPECT_TRUE(asked.style & platform::dialogs::vbDefaultButton2) << "Cancel is the default";
        cls_VideoFile_handler f;
        f.File_name(path());
        ASSERT_TRUE(f.Open_RGB_File());
        EXPECT_EQ(f.Start_PC_Mill_time(1), kStartMill) << item;
        EXPECT_EQ(f.Start_local_Mill_Time(1), 36000000) << item;
    }
    dialogs.answer_msgbox(vbOK);
    w.item("itemLocalheatstart")->trigger();
    cls_VideoFile_handler f;
    f.File_name(path());
    ASSERT_TRUE(f.Open_RGB_File());
    EXPECT_EQ(f.Start_local_Mill_Time(1), 38793000);
}

TEST_F(Judging, CancelledNameEntriesChangeNothing) {
    Frm_vazad_2& w = open();
    const std::string before = obj_QX3_Player->Event_name();
    for (const char* item : {"item_set_event", "item_set_event_name", "item_update_event"}) {
        dialogs.answer_input("");
        w.item(item)->trigger();
    }
    EXPECT_EQ(obj_QX3_Player->Event_name(), before);
    dialogs.answer_input("Nationals");
    w.item("item_set_event")->trigger();
    EXPECT_EQ(obj_QX3_Player->Event_name(), "Nationals");

    g_Event_Name = "Regatta";
    dialogs.answer_input("");
    w.item_ange_match->trigger();  // "Give event name" cancelled
    EXPECT_EQ(g_Event_Name, "Regatta");

    dialogs.answer_input("350");
    w.item("item_lane_line_length")->trigger();
    EXPECT_EQ(g_Lane_Line_Length, 350);
    EXPECT_EQ(Read_Ini_Value("setting", "Lanelinelength", g_Ini_file_path, ""), "350");
}

}  // namespace
