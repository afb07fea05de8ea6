#include "viewer/replay_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLockFile>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "capture/dib_section.h"
#include "capture/jpeg_codec.h"
#include "core/app_args.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "core/part_hooks.h"
#include "core/settings_file.h"
#include "marathon/settime_window.h"
#include "platform/form.h"
#include "platform/keys.h"
#include "platform/screens.h"
#include "platform/twips.h"
#include "race/overlay.h"
#include "recording/qx3_format.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "shell/startup.h"
#include "station/capture_window.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fixture.h"
#include "tests/support/menu_title.h"
#include "tests/support/recordings.h"
#include "tests/support/replay_fixture.h"

namespace {

namespace fs = std::filesystem;
using kw::test::read_file;
using kw::test::write_file;

constexpr int32_t kStartMill = 7000000;
constexpr int32_t kStartLocal = ((9 * 60 + 23) * 60 + 45) * 1000 + 670;  // 09:23:45.67
constexpr int32_t kStartEvents = 500;

struct RecordingSpec {
    int frames = 6;
    int width = 40;
    int height = 80;
    bool rotated = false;
    bool with_start = true;
    int32_t first_ms = 1234;  // capture time of frame 1 after the start
};

// A recording as the capture station makes it: frame f (from 1) is captured
// first_ms + 40 (f - 1) ms after the start, first_ms / 40 + (f - 1) capture frames after it
// (the start a frame of the same camera run, the stamps a few ms off the grid).
void write_recording(const std::string& path, const RecordingSpec& spec = {}) {
    kw::test::RecordingSpec r;
    r.frames = spec.frames;
    r.width = spec.width;
    r.height = spec.height;
    r.rotated = spec.rotated;
    r.interlaced = true;  // 25 frames a second
    r.room = 20000;
    r.first_mill = kStartMill + spec.first_ms;
    r.first_local = kStartLocal + spec.first_ms;
    r.first_counter = kStartEvents + static_cast<int32_t>(std::lround(spec.first_ms / 40.0));
    if (spec.with_start)
        r.start = kw::test::HeatStart{kStartMill, kStartLocal, kStartEvents, "Heat 7"};
    kw::test::make_recording(path, r);
}

// Replaces the header text of a recording by hand, keeping its frame records.
void rewrite_header(const std::string& path, const std::string& text) {
    std::string bytes = read_file(path);
    const auto block = kw::qx3::build_header_block(text);
    bytes.replace(0, block.size(), reinterpret_cast<const char*>(block.data()), block.size());
    write_file(path, bytes);
}

std::string header_text(const std::string& path) {
    kw::qx3::HeaderBlock block;
    const std::string bytes = read_file(path);
    EXPECT_TRUE(kw::qx3::parse_header_block(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            bytes.size(), block));
    return block.text;
}

void replace_once(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// A key pressed and released on a widget, modifiers pressed around it, as the keyboard
// sends them.
void key_click(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(w, key, mods);
}

// One notch of the mouse wheel over a widget (120 away from the user, -120 towards).
void wheel(QWidget* w, int delta) {
    QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// Files (or, with none, a text) dragged over the window and dropped, as the window
// system's drag manager hands the events to it (it takes no events sent otherwise).
// Returns whether the window accepted the drag.
bool drop(QWidget* w, const std::vector<std::string>& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& f : files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f)));
    if (urls.isEmpty())
        data.setText("no file");
    else
        data.setUrls(urls);
    QObject& target = *w;
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    target.event(&enter);
    if (!enter.isAccepted()) return false;
    QDropEvent e(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    target.event(&e);
    return true;
}

// A common monitor, whatever the test machine's screen.
platform::ScreenArea full_hd(const QWidget&) {
    return {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)};
}

class ReplayWindow : public kw::test::ReplayFixture {
  protected:
    void SetUp() override {
        ReplayFixture::SetUp();
        platform::set_screen_area_source(full_hd);
        g_JPG_Quality = 80;
    }
    void TearDown() override {
        platform::set_screen_area_source(nullptr);
        ReplayFixture::TearDown();
    }

    Frm_vazad_2& window() { return platform::form<Frm_vazad_2>(); }
    std::string path(const char* name = "heat.qx3") const { return (temp_dir() / name).string(); }
    std::string text(QLabel* l) const { return l->text().toStdString(); }

    // Opens a recording written by the writer through the file dialog.
    Frm_vazad_2& open(const RecordingSpec& spec = {}) {
        write_recording(path(), spec);
        return open_existing(path());
    }
    // Opens a file through "Open File" and its dialog; messages is the number of
    // message boxes the open is to show (answered OK).
    Frm_vazad_2& open_existing(const std::string& file, int messages = 0) {
        Frm_vazad_2& w = window();
        dialogs.answer_open_file(file);
        for (int i = 0; i < messages; ++i) dialogs.answer_msgbox();
        w.item_open->trigger();
        return w;
    }
};

TEST_F(ReplayWindow, OpeningByDialogShowsTheRecordingAndItsFirstField) {
    Frm_vazad_2& w = open();
    const auto& shown = dialogs.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].prompt, "Open");
    // No folder stored yet: the capture folder, else the data folder.
    EXPECT_EQ(shown[0].initial, kw::settings::start_folder());
    EXPECT_TRUE(std::filesystem::is_directory(shown[0].initial));
    EXPECT_EQ(shown[0].filter, "Kelpwave Files (*.qx3)|*.qx3");

    EXPECT_TRUE(obj_QX3_Player->File_open());
    EXPECT_EQ(w.current_file(), path());
    EXPECT_EQ(g_Run_Mode, 10);
    EXPECT_EQ(w.Caption(), "Kelpwave Video Replay heat.qx3");
    EXPECT_EQ(text(w.Label_heatID), "Heat 7");
    EXPECT_EQ(w.Label_heatID->toolTip().toStdString(), path());
    EXPECT_EQ(text(w.Label_start_time), " 9:23:45,");
    EXPECT_EQ(text(w.Lbl_Frame_size), "40*80");
    EXPECT_EQ(text(w.Lbl_filesize), "1/0.1 MB");
    EXPECT_EQ(w.Slider_play->minimum(), 1);
    EXPECT_EQ(w.Slider_play->maximum(), 12);
    EXPECT_EQ(w.Slider_play->value(), 1);
    EXPECT_EQ(text(w.Lbl_frameno), "0001");
    EXPECT_EQ(text(w.lbl_elapsed_time), " 00:01,24");
    EXPECT_EQ(text(w.Lbl_delta_time), " 00:00,00");
    EXPECT_EQ(Read_Ini_Value("Dedoz", "last_dir", g_Ini_file_path, ""), temp_dir().string());
    EXPECT_EQ(g_Display_Crop_Width, 40);
    EXPECT_EQ(g_Display_Crop_Height, 80);

    // The next open asks in the folder of this one.
    dialogs.answer_open_file("");
    w.item_open->trigger();
    EXPECT_EQ(dialogs.shown().back().initial, temp_dir().string());
    EXPECT_TRUE(obj_QX3_Player->File_open()) << "a cancelled dialog keeps the recording shown";
    EXPECT_EQ(w.current_file(), path());
}

TEST_F(ReplayWindow, SteppingBySliderKeysAndWheelRedrawsTheFieldAndItsTimes) {
    Frm_vazad_2& w = open();
    w.Show();
    w.activateWindow();
    w.Slider_play->setFocus();
    QApplication::processEvents();

    w.Slider_play->setValue(2);  // as the slider's own mouse or keys do
    EXPECT_EQ(text(w.Lbl_frameno), "0002");
    EXPECT_EQ(text(w.lbl_elapsed_time), " 00:01,26");
    EXPECT_EQ(text(w.Lbl_delta_time), " 00:00,02");
    EXPECT_EQ(obj_QX3_Player->Field_To_Show(), 2);

    key_click(w.Slider_play, Qt::Key_Right);
    EXPECT_EQ(w.Slider_play->value(), 3);
    EXPECT_EQ(text(w.lbl_elapsed_time), " 00:01,28") << "frame 2 at 1274 ms lies on 1280";
    EXPECT_EQ(obj_QX3_Player->QX3_Displayed_Frame(), 2);

    // With Ctrl held at the redraw the next arrow moves four fields.
    key_click(w.Slider_play, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(w.Slider_play->value(), 4);
    EXPECT_EQ(w.Slider_play->singleStep(), 4);
    key_click(w.Slider_play, Qt::Key_Right);
    EXPECT_EQ(w.Slider_play->value(), 8);
    EXPECT_EQ(text(w.Lbl_frameno), "0008");
    EXPECT_EQ(w.Slider_play->singleStep(), 1);
    key_click(w.Slider_play, Qt::Key_Left);
    EXPECT_EQ(w.Slider_play->value(), 7);

    w.item("item_wheelhook")->trigger();
    ASSERT_TRUE(w.wheel_hooked());
    ASSERT_EQ(QApplication::focusWidget(), w.Slider_play);
    wheel(w.Slider_play, -240);
    EXPECT_EQ(w.Slider_play->value(), 8) << "one message moves one field forward";
    wheel(w.Slider_play, 120);
    EXPECT_EQ(w.Slider_play->value(), 7);
    EXPECT_EQ(text(w.Lbl_frameno), "0007");
    w.Cmd_play->setFocus();
    QApplication::processEvents();
    wheel(w.Cmd_play, -120);
    EXPECT_EQ(w.Slider_play->value(), 7) << "only the focused slider follows the wheel";
    w.item("item_wheelunhook")->trigger();
    EXPECT_FALSE(w.wheel_hooked());
    // Unhooked, the slider's own wheel steps the same way: one field a turn, forward
    // towards the user.
    wheel(w.Slider_play, -120);
    EXPECT_EQ(w.Slider_play->value(), 8) << "the wheel turned towards the user";
    EXPECT_EQ(text(w.Lbl_frameno), "0008");
    wheel(w.Slider_play, 240);
    EXPECT_EQ(w.Slider_play->value(), 7) << "the wheel turned away from the user";

    // Stepping past either end neither fails nor leaves the range.
    key_click(w.Slider_play, Qt::Key_End);
    EXPECT_EQ(w.Slider_play->value(), 12);
    w.item("item_step_forward")->trigger();
    EXPECT_EQ(w.Slider_play->value(), 12);
    EXPECT_EQ(text(w.Lbl_frameno), "0012");
}

TEST_F(ReplayWindow, TimingMethodRecomputesTheShownFieldAndIsStored) {
    Frm_vazad_2& w = open();
    w.Set_Timing_Frametimestamp();
    w.item_timing_framecount->trigger();
    EXPECT_TRUE(w.item_timing_framecount->isChecked());
    EXPECT_FALSE(w.item_timing_frametimestamp->isChecked());
    EXPECT_EQ(Read_Ini_Value("Settings", "timing", g_Ini_file_path, ""), "framecount");
    // 31 frames counted from the start, a frame of the same camera run.
    EXPECT_EQ(text(w.lbl_elapsed_time), " 00:01,24");
    key_click(w.Slider_play, Qt::Key_Right);
    EXPECT_EQ(text(w.lbl_elapsed_time), " 00:01,26");

    w.item_timing_frametimestamp->trigger();
    EXPECT_EQ(Read_Ini_Value("Settings", "timing", g_Ini_file_path, ""), "frametimestamp");
    EXPECT_EQ(text(w.lbl_elapsed_time), " 00:01,26");

    // Without a start the methods show the sample's own count and stamp: the switch
    // shows the other at once.
    {
        Frm_vazad_2& bare = open({.with_start = false});
        bare.item_timing_framecount->trigger();
        EXPECT_EQ(text(bare.lbl_elapsed_time), " 00:21,24");  // counter 531
        bare.item_timing_frametimestamp->trigger();
        EXPECT_EQ(text(bare.lbl_elapsed_time), " 1:56:41,24");  // stamp 7001234 on the grid
        bare.Slider_play->setValue(2);
    }

    // The delta label counts from the field where it was clicked.
    QTest::mouseClick(w.Lbl_delta_time, Qt::LeftButton);
    EXPECT_EQ(text(w.Lbl_delta_time), " 00:00,00");
    key_click(w.Slider_play, Qt::Key_Left);
    EXPECT_EQ(text(w.Lbl_delta_time), "---");
}

TEST_F(ReplayWindow, LaneKeysMarkOrJumpToFinishes) {
    Frm_vazad_2& w = open();
    cls_VideoFile_handler& f = *obj_QX3_Player;

    w.Slider_play->setValue(9);
    key_click(w.Slider_play, Qt::Key_3, Qt::KeypadModifier);  // lane 3 finishes at field 9
    EXPECT_EQ(w.Slider_play->value(), 9) << "marking does not move the slider";
    w.Slider_play->setValue(4);
    key_click(w.Slider_play, Qt::Key_F11);  // lane 11 at field 4: the winner
    EXPECT_EQ(f.Heat_Goalfield(1, 3), 9);
    EXPECT_EQ(f.Heat_Goalfield(1, 11), 4);
    EXPECT_GT(f.Heat_time(1, 3), f.Heat_time(1, 11));
    w.Slider_play->setValue(1);

    key_click(w.Slider_play, Qt::Key_3, Qt::AltModifier);  // lane 3's finish
    EXPECT_EQ(w.Slider_play->value(), 9);
    EXPECT_EQ(text(w.Lbl_frameno), "0009");
    key_click(w.Slider_play, Qt::Key_5, Qt::AltModifier);  // no time for lane 5
    EXPECT_EQ(w.Slider_play->value(), 1);
    key_click(w.Slider_play, Qt::Key_F10, Qt::ControlModifier);  // tenth place, none
    EXPECT_EQ(w.Slider_play->value(), 1);
    key_click(w.Slider_play, Qt::Key_2, Qt::ControlModifier);  // second place
    EXPECT_EQ(w.Slider_play->value(), 9);
    key_click(w.Slider_play, Qt::Key_1, Qt::ControlModifier);  // first place
    EXPECT_EQ(w.Slider_play->value(), 4);
}

TEST_F(ReplayWindow, PlaybackRunsInRealTimeToTheEndAndStopsOnAKey) {
    Frm_vazad_2& w = open();
    const int32_t start = clock.tick_ms();
    w.Cmd_play->click();
    ASSERT_TRUE(kw::test::pump_until([&] { return !w.playing(); }, 60000));
    EXPECT_EQ(w.Slider_play->value(), 12) << "the second field of the last frame";
    EXPECT_GE(clock.tick_ms() - start, 5 * obj_QX3_Player->mill_per_frame());
    EXPECT_TRUE(w.Cmd_play->isEnabled());
    EXPECT_EQ(text(w.Lbl_frameno), "0012");

    // Ctrl held does not stop it; "Play" in the menu plays as the button does.
    QTest::keyPress(&w, Qt::Key_Control);
    w.item_play->trigger();
    ASSERT_TRUE(kw::test::pump_until([&] { return !w.playing(); }, 60000));
    EXPECT_EQ(w.Slider_play->value(), 12);
    QTest::keyRelease(&w, Qt::Key_Control);

    // Shift pressed while the first frame shows stops it there.
    QTimer::singleShot(0, [&w] { QTest::keyPress(&w, Qt::Key_Shift); });
    w.Cmd_play->click();
    ASSERT_TRUE(kw::test::pump_until([&] { return !w.playing(); }, 60000));
    QTest::keyRelease(&w, Qt::Key_Shift);
    EXPECT_EQ(w.Slider_play->value(), 2);
    EXPECT_EQ(text(w.lbl_elapsed_time), " 00:01,26");
    EXPECT_TRUE(w.Cmd_play->isEnabled());
    EXPECT_FALSE(w.playing());
}

TEST_F(ReplayWindow, CheckTimingStopsAtAFrameWhoseTimeDoesNotMoveOn) {
    write_recording(path());
    // Frame 4 stamped with frame 3's time: a timing fault of the capture.
    std::string bytes = read_file(path());
    const int64_t record = (static_cast<int64_t>(bytes.size()) - 32016) / 6;
    const auto at = [&](int frame) {
        return static_cast<size_t>(32016 + (frame - 1) * record + 6);
    };
    bytes.replace(at(4), 4, bytes.substr(at(3), 4));
    write_file(path(), bytes);
    Frm_vazad_2& w = window();
    w.item_check_timing->trigger();
    ASSERT_TRUE(w.item_check_timing->isChecked());
    open_existing(path());
    w.Cmd_play->click();
    ASSERT_TRUE(kw::test::pump_until([&] { return !w.playing(); }, 60000));
    EXPECT_EQ(w.Slider_play->value(), 6) << "frame 4 never reached the slider";
    EXPECT_TRUE(w.Cmd_play->isEnabled());

    // Times that rise through the start (-80, -40, 0, 40 ...) are in order.
    write_recording(path("through_start.qx3"), {.first_ms = -90});
    open_existing(path("through_start.qx3"));
    w.Cmd_play->click();
    ASSERT_TRUE(kw::test::pump_until([&] { return !w.playing(); }, 60000));
    EXPECT_EQ(w.Slider_play->value(), 12);
}

TEST_F(ReplayWindow, CloseFileResetsTheWindow) {
    Write_Ini_Value("Dedoz", "event_name", "N/A", g_Ini_file_path);
    Frm_vazad_2& w = open();
    w.Slider_play->setValue(5);
    w.item_close->trigger();
    EXPECT_FALSE(obj_QX3_Player->File_open());
    EXPECT_EQ(obj_QX3_Player->File_name(), "");
    EXPECT_EQ(w.current_file(), "");
    EXPECT_EQ(w.Slider_play->value(), 1);
    EXPECT_EQ(w.Caption(), "Kelpwave Video Replay N/A") << "the name as set";
    // The results window is emptied: no heat, the start times back to 00.
    Frm_results& results = platform::form<Frm_results>();
    EXPECT_EQ(results.Lbl_heat->text().toStdString(), "");
    for (QLabel* l : results.Lbl_hms) EXPECT_EQ(l->text().toStdString(), "00");
    w.Slider_play->setValue(3);  // nothing open: no drawing, no failure
    EXPECT_EQ(text(w.Lbl_frameno), "") << "no field drawn: the closed heat's is not named";
    EXPECT_EQ(text(w.Lbl_Frame_size), "40*80") << "the sizes keep their values until the next open";
    w.Cmd_play->click();
    ASSERT_TRUE(kw::test::pump_until([&] { return !w.playing(); }, 60000));
    EXPECT_TRUE(w.Cmd_play->isEnabled());

    // With nothing open it still empties the results window.
    results.Lbl_result_rank[0]->setText("1");
    w.item_close->trigger();
    EXPECT_EQ(results.Lbl_result_rank[0]->text().toStdString(), "");
}

TEST_F(ReplayWindow, CommandLineOpensAPathWithOrWithoutQuotes) {
    write_recording(path("heat 12.qx3"));
    kw::app_args().recording_path = "\"" + path("heat 12.qx3") + "\"";
    Frm_vazad_2& w = window();
    EXPECT_EQ(w.current_file(), path("heat 12.qx3"));
    EXPECT_EQ(w.Caption(), "Kelpwave Video Replay heat 12.qx3");
    EXPECT_EQ(text(w.Label_heatID), "Heat 7") << "the load keeps the labels of its recording";
    EXPECT_EQ(text(w.Lbl_Frame_size), "40*80");
    platform::Unload(w);

    kw::app_args().recording_path = path("heat 12.qx3");
    EXPECT_EQ(window().current_file(), path("heat 12.qx3")) << "a Linux path comes without quotes";
    platform::Unload(window());


    // A name relative to the shell's folder opens as its full path, without a message,
    // and its folder is remembered as the last one.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(temp_dir());
    kw::app_args().recording_path = "heat 12.qx3";
    const std::string opened = window().current_file();
    std::filesystem::current_path(cwd);
    EXPECT_EQ(opened, path("heat 12.qx3"));
    EXPECT_EQ(Read_Ini_Value("Dedoz", "last_dir", g_Ini_file_path, ""), temp_dir().string());
    EXPECT_TRUE(dialogs.shown().empty());
}

// Refused at the load, before Go!: said as any open's refusal, and the window says what
// to do once it shows.
TEST_F(ReplayWindow, ACommandLineRecordingRefusedSaysWhatToDoOnceShown) {
    namespace fs = std::filesystem;
    fs::create_directory(path("folder.qx3"));
    write_recording(path("empty.qx3"), {.frames = 0, .with_start = false});
    const std::pair<std::string, std::string> cases[] = {
        {path("missing.qx3"), "File does not exist!\r\n" + path("missing.qx3")},
        {path("folder.qx3"), path("folder.qx3") + "\r\nis a folder, not a recording file!"},
        {path("empty.qx3"), path("empty.qx3") + "\r\nNo video frames in this file!"},
    };
    for (const auto& [file, said] : cases) {
        SCOPED_TRACE(file);
        kw::app_args().recording_path = file;
        dialogs.clear();
        dialogs.answer_msgbox();
        Frm_vazad_2& w = window();
        EXPECT_EQ(dialogs.messages(), std::vector<std::string>{said});
        EXPECT_EQ(w.current_file(), "");
        w.Show();
        QCoreApplication::processEvents();
        EXPECT_EQ(w.what_to_do(), Frm_vazad_2::kWhatToDo);
        const QImage& picture = w.Picture_large->image();
        bool drawn = false;
        for (int y = 0; y < picture.height() && !drawn; ++y)
            for (int x = 0; x < picture.width() && !drawn; ++x)
                drawn = picture.pixel(x, y) != picture.pixel(0, 0);
        EXPECT_TRUE(drawn) << "the picture says it";
        platform::Unload(w);
    }
}

TEST_F(ReplayWindow, DropOpensTheFirstFileOnly) {
    write_recording(path("a.qx3"));
    write_recording(path("b.qx3"));
    Frm_vazad_2& w = window();
    EXPECT_FALSE(drop(&w, {})) << "a drop of text is not taken";
    EXPECT_EQ(w.current_file(), "");
    EXPECT_TRUE(drop(&w, {path("a.qx3"), path("b.qx3"), path("c.qx3")}));
    EXPECT_EQ(w.current_file(), path("a.qx3"));
}

TEST_F(ReplayWindow, RefusedRecordingsAreReportedAndStayClosed) {
    kw::test::set_run_mode(kw::test::RunMode::development);  // written for that run
    Frm_vazad_2& w = window();
    // Missing.
    open_existing(path("gone.qx3"), 1);
    // Of another product, whatever its suffix.
    write_recording(path("other.qx3"), {.frames = 1});
    rewrite_header(path("other.qx3"), "<?xml version=\"1.0\"?><other_product/>");
    open_existing(path("other.qx3"), 1);
    EXPECT_EQ(Read_Ini_Value("Dedoz", "last_dir", g_Ini_file_path, ""), temp_dir().string());
    // No frames.
    write_recording(path("empty.qx3"), {.frames = 0, .with_start = false});
    open_existing(path("empty.qx3"), 1);

    EXPECT_EQ(dialogs.messages(),
              (std::vector<std::string>{"File does not exist!\r\n" + path("gone.qx3"),
                                        "Not a valid kelpWave file!",
                                        path("empty.qx3") + "\r\nNo video frames in this file!"}));
    EXPECT_FALSE(obj_QX3_Player->File_open());
    EXPECT_EQ(w.current_file(), "");
}

// An open that is refused leaves the heat as it was, whichever way it came: the same
// recording at the same field, its results rows, the keys stepping it, and the reason said
// once. With nothing open, the picture says what to do.
TEST_F(ReplayWindow, ARefusedOpenLeavesTheHeatShownAsItWas) {
    kw::test::set_run_mode(kw::test::RunMode::development);
    struct Kind {
        const char* name;
        std::function<std::string()> make;  // the file, made; its refusal's message
        std::function<std::string(const std::string&)> said;
    };
    int n = 0;
    const auto fresh = [&](const char* stem) {
        return path((std::string(stem) + std::to_string(++n) + ".qx3").c_str());
    };
    const Kind kinds[] = {
        {"missing", [&] { return fresh("gone"); },
         [](const std::string& p) { return "File does not exist!\r\n" + p; }},
        {"a folder",
         [&] {
             const std::string p = fresh("folder");
             fs::create_directory(p);
             return p;
         },
         [](const std::string& p) { return p + "\r\nis a folder, not a recording file!"; }},
        {"another product's",
         [&] {
             const std::string p = fresh("other");
             write_recording(p, {.frames = 1});
             rewrite_header(p, "<?xml version=\"1.0\"?><other_product/>");
             return p;
         },
         [](const std::string&) { return std::string("Not a valid kelpWave file!"); }},
        {"no frames",
         [&] {
             const std::string p = fresh("empty");
             write_recording(p, {.frames = 0, .with_start = false});
             return p;
         },
         [](const std::string& p) { return p + "\r\nNo video frames in this file!"; }},
        {"a damaged header without a whole frame",
         [&] {
             const std::string p = fresh("cut");
             write_recording(p, {.frames = 2});
             std::string header = header_text(p);
             const auto from = header.find("<RGB_X>");
             header.erase(from, header.find("</RGB_X>") + 8 - from);
             rewrite_header(p, header);
             write_file(p, read_file(p).substr(0, 32016 + 100));
             return p;
         },
         [](const std::string& p) {
             return p + "\r\nThe header of this file is damaged, and the file holds no whole "
                        "frame!";
         }},
    };
    struct Way {
        const char* name;
        std::function<void(Frm_vazad_2&, const std::string&)> open;
    };
    const Way ways[] = {
        {"Ctrl+O", [](Frm_vazad_2& w, const std::string&) { w.item_open->trigger(); }},
        {"Ctrl+L",
         [](Frm_vazad_2& w, const std::string& p) {
             g_Last_Captured_File = p;
             w.item_open_last->trigger();
         }},
        {"a drop", [](Frm_vazad_2& w, const std::string& p) { drop(&w, {p}); }},
        // As the capture window's Finish with Ctrl and Set Time's earlier entry call it.
        {"Handle_Open_File",
         [](Frm_vazad_2& w, const std::string& p) { w.Handle_Open_File(p); }},
    };
    Frm_results& results = platform::form<Frm_results>();
    const auto rows = [&] {
        std::vector<std::string> shown;
        for (size_t r = 0; r < results.Lbl_result_time.size(); ++r)
            shown.push_back(results.Lbl_result_rank[r]->text().toStdString() + " " +
                            results.Lbl_result_time[r]->text().toStdString());
        return shown;
    };

    Frm_vazad_2& w = open();
    w.Show();
    w.Slider_play->setValue(9);
    key_click(w.Slider_play, Qt::Key_3, Qt::KeypadModifier);  // lane 3 at field 9
    w.Slider_play->setValue(5);
    const std::vector<std::string> rows_before = rows();
    ASSERT_NE(rows_before[0], " ") << "a result row to keep";
    const int32_t frames = obj_QX3_Player->Num_Frames();
    for (const Way& way : ways) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + " by " + way.name);
            const std::string p = kind.make();
            dialogs.clear();
            if (&way == &ways[0]) dialogs.answer_open_file(p);
            dialogs.answer_msgbox();
            way.open(w, p);
            EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kind.said(p)});
            ASSERT_TRUE(obj_QX3_Player->File_open());
            EXPECT_EQ(w.current_file(), path());
            EXPECT_EQ(obj_QX3_Player->File_name(), path());
            EXPECT_EQ(obj_QX3_Player->Num_Frames(), frames);
            EXPECT_EQ(w.Slider_play->maximum(), 12);
            EXPECT_EQ(w.Slider_play->value(), 5);
            EXPECT_EQ(text(w.Lbl_frameno), "0005");
            EXPECT_EQ(rows(), rows_before);
            EXPECT_EQ(w.what_to_do(), "") << "a recording is open";
            key_click(w.Slider_play, Qt::Key_Right);
            EXPECT_EQ(text(w.Lbl_frameno), "0006") << "the keys step it";
            w.Slider_play->setValue(5);
        }
    }
    // The open dialog cancelled: nothing said, nothing changed.
    dialogs.clear();
    dialogs.answer_open_file("");
    w.item_open->trigger();
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(w.current_file(), path());
    EXPECT_EQ(w.Slider_play->value(), 5);
    EXPECT_EQ(rows(), rows_before);

    // Nothing open before: the reason, then the picture says what to do, until an open.
    // The closed heat is not named in the panel; its sizes and times stay until an open.
    const std::string file_size = text(w.Lbl_filesize);
    w.item_close->trigger();
    EXPECT_EQ(text(w.Label_heatID), "");
    EXPECT_EQ(w.Label_heatID->toolTip().toStdString(), "");
    EXPECT_EQ(text(w.Lbl_frameno), "");
    EXPECT_EQ(text(w.Lbl_filesize), file_size);
    EXPECT_EQ(w.what_to_do(), Frm_vazad_2::kWhatToDo) << "Close File left a dead picture";
    // Shown again with nothing open (Go! without a recording, back from the capture
    // window): the same.
    w.hide();
    w.Show();
    EXPECT_EQ(w.what_to_do(), Frm_vazad_2::kWhatToDo);
    for (const Way& way : ways) {
        SCOPED_TRACE(std::string("nothing open, by ") + way.name);
        const std::string p = kinds[3].make();
        dialogs.clear();
        if (&way == &ways[0]) dialogs.answer_open_file(p);
        dialogs.answer_msgbox();
        way.open(w, p);
        EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kinds[3].said(p)});
        EXPECT_FALSE(obj_QX3_Player->File_open());
        EXPECT_EQ(w.what_to_do(), Frm_vazad_2::kWhatToDo);
    }
    for (const auto& [said, set] :
         std::vector<std::pair<std::string, std::string>>{{"Sorry, no last capture info stored!", "N/A"},
                                                          {"No last file known!", path("none.qx3")}}) {
        SCOPED_TRACE(said);
        g_Last_Captured_File = set;
        dialogs.clear();
        dialogs.answer_msgbox();
        if (set == "N/A")
            w.item_open_last->trigger();
        else
            w.Open_last_File();
        EXPECT_EQ(dialogs.messages(), std::vector<std::string>{said});
        EXPECT_EQ(w.what_to_do(), Frm_vazad_2::kWhatToDo);
    }
    open_existing(path());
    EXPECT_EQ(w.current_file(), path());
    EXPECT_EQ(w.what_to_do(), "");
}

// A recording reopened after a full disk, its last record cut off (16 482 bytes of it
// written): every whole record is shown, without a message, and the file stays as it is.
TEST_F(ReplayWindow, APartialLastRecordIsLeftOutWithoutAMessage) {
    write_recording(path(), {.frames = 6});
    const std::string whole = read_file(path());
    const size_t record = (whole.size() - kw::qx3::kHeaderBlockSize) / 6;
    ASSERT_GT(record, 16482u);
    write_file(path(), whole + whole.substr(whole.size() - record, 16482));
    Frm_vazad_2& w = open_existing(path());
    EXPECT_TRUE(dialogs.messages().empty());
    const platform::Form* report = platform::forms::find("QXZ_error_form");
    EXPECT_TRUE(!report || !report->Visible());
    EXPECT_EQ(w.current_file(), path());
    EXPECT_EQ(w.Slider_play->maximum(), 12);
    w.Slider_play->setValue(12);
    EXPECT_EQ(text(w.Lbl_frameno), "0012");
    EXPECT_EQ(obj_QX3_Player->QX3_Capture_mill(), kStartMill + 1234 + 5 * 40);
    EXPECT_EQ(std::filesystem::file_size(path()), whole.size() + 16482);
}

// A header that lacks a value the window reads (its lane count) is damage, never a
// failure of the open: the recording opens read-only with its own data and the value
// named, and nothing of the previous recording stays.
TEST_F(ReplayWindow, AHeaderLackingAValueOpensReadOnlyWithNothingOfThePreviousRecording) {
    g_Error_Trapping = true;  // as built: a failure would go to the error report
    Frm_vazad_2& w = open();
    ASSERT_EQ(w.Slider_play->maximum(), 12);
    write_recording(path("broken.qx3"), {.frames = 2});
    std::string header = header_text(path("broken.qx3"));
    const auto from = header.find("<num_lanes>");
    const auto to = header.find("</num_lanes>");
    ASSERT_NE(from, std::string::npos);
    header.erase(from, to + 12 - from);
    rewrite_header(path("broken.qx3"), header);
    const std::string bytes = read_file(path("broken.qx3"));

    open_existing(path("broken.qx3"), 1);
    EXPECT_EQ(dialogs.messages().back(),
              path("broken.qx3") +
                  "\r\nThe header value num_lanes is missing: a new recording's value is used in "
                  "its place. The recording is shown read-only.");
    const platform::Form* report = platform::forms::find("QXZ_error_form");
    EXPECT_TRUE(!report || !report->Visible());
    ASSERT_TRUE(obj_QX3_Player->File_open());
    EXPECT_TRUE(obj_QX3_Player->Read_only());
    EXPECT_EQ(w.current_file(), path("broken.qx3"));
    EXPECT_EQ(w.Slider_play->maximum(), 4) << "its own two frames";
    EXPECT_NE(w.Caption().find("broken"), std::string::npos);
    w.item_close->trigger();
    EXPECT_TRUE(read_file(path("broken.qx3")) == bytes) << "nothing written";
}

// A header without lanes has no markers of its own and keeps the count drawn so far:
// closed, the settings' markers show again as many as before.
TEST_F(ReplayWindow, AHeaderWithoutLanesKeepsTheCountOfMarkersDrawn) {
    write_recording(path());
    {
        cls_VideoFile_handler f;
        f.File_name(path());
        ASSERT_TRUE(f.Open_RGB_File());
        f.Num_Lanes(6);
        f.Write_XML_Header();
        f.Close_File();
    }
    Frm_vazad_2& w = open_existing(path());
    const int16_t lanes = g_Lanes_Drawn;
    ASSERT_EQ(lanes, 6);
    write_recording(path("no_lanes.qx3"));  // a new header's own count: 0
    open_existing(path("no_lanes.qx3"));
    ASSERT_EQ(obj_QX3_Player->Lane_count(), 0);
    EXPECT_TRUE(g_Lanes.empty()) << "no markers of its own";
    EXPECT_EQ(g_Lanes_Drawn, lanes);
    w.item_close->trigger();
    EXPECT_EQ(g_Lanes.size(), 16u) << "the settings' markers";
    EXPECT_EQ(g_Lanes_Drawn, lanes);
}

TEST_F(ReplayWindow, RotatedAndMarathonRecordings) {
    Frm_vazad_2& w = open({.width = 40, .height = 80, .rotated = true});
    EXPECT_EQ(text(w.Lbl_Frame_size), "80*40R");
    EXPECT_EQ(g_Display_Crop_Width, 80);
    EXPECT_EQ(g_Display_Crop_Height, 40);
    EXPECT_TRUE(w.rotated_layout());
    const int16_t lanes = obj_QX3_Player->Lane_count();
    EXPECT_EQ(g_Lanes.size(), static_cast<size_t>(lanes)) << "the recording's own markers";
    EXPECT_EQ(g_Lanes_Drawn, lanes);

    // A marathon recording, its header written by hand.
    write_recording(path("mara.qx3"));
    std::string header = header_text(path("mara.qx3"));
    replace_once(header, "<marathon_mode>n</marathon_mode>", "<marathon_mode>y</marathon_mode>");
    rewrite_header(path("mara.qx3"), header);
    open_existing(path("mara.qx3"), 1);
    EXPECT_TRUE(g_File_Marathon_Mode);
    // In sprint mode it says what it is and where its times are set.
    EXPECT_NE(dialogs.messages().back().find("is a marathon recording"), std::string::npos);
    EXPECT_NE(dialogs.messages().back().find("\"Marathon\""), std::string::npos);
    EXPECT_EQ(g_Lanes.size(), 16u) << "a marathon recording keeps the settings' markers";
    EXPECT_FALSE(w.Chk_Show_lanemarks->isChecked());
    EXPECT_EQ(text(w.Label_heatID), "Heat 7");
    EXPECT_EQ(text(w.Label_start_time), " 9:23:45,");
}

TEST_F(ReplayWindow, LastFinishedHeat) {
    Frm_vazad_2& w = window();
    g_Last_Captured_File = "N/A";
    dialogs.answer_msgbox();
    w.item_open_last->trigger();
    g_Last_Captured_File = path("short.qx3");
    write_file(g_Last_Captured_File, std::string(1048575, '\0'));
    dialogs.answer_msgbox();
    w.Open_last_File();
    g_Last_Captured_File = path("none.qx3");
    dialogs.answer_msgbox();
    w.Open_last_File();
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"Sorry, no last capture info stored!",
                                                            "Empty file!", "No last file known!"}));
}

TEST_F(ReplayWindow, LoadCaptionsMenusAndStoredPosition) {
    Write_Ini_Value("settings", "resultsdocked", "False", g_Ini_file_path);
    Write_Ini_Value("Dedoz", "last_captured_file", "/races/last.qx3", g_Ini_file_path);
    Write_Ini_Value("Dedoz", "event_name", "N/A", g_Ini_file_path);
    g_Error_Trapping = true;
    Frm_vazad_2& w = window();
    EXPECT_EQ(w.Caption(), "Kelpwave Video Replay N/A") << "the name as set";
    EXPECT_TRUE(w.item_dock_results->isChecked()) << "docked at every start";
    EXPECT_EQ(g_Last_Captured_File, "/races/last.qx3");
    EXPECT_EQ(w.Left(), 0);
    EXPECT_EQ(w.Top(), 0);
    EXPECT_EQ(text(w.Label_Program_version), "1.2.3");
    EXPECT_EQ(g_Display_Crop_Width, 400);
    EXPECT_EQ(g_Display_Crop_Height, 800);
    EXPECT_FALSE(w.menu_extras->menuAction()->isVisible());
    EXPECT_FALSE(w.menu_debug->menuAction()->isVisible());
    EXPECT_FALSE(w.menu_specials->menuAction()->isVisible());
    EXPECT_FALSE(w.menu_Result->menuAction()->isVisible());

    // Alt on the Form menu toggles Extras and Debug; Ctrl on Help shows Specials.
    w.menu_debug->menuAction()->setVisible(true);
    kw::test::click_menu_title(w, w.menu_form, Qt::AltModifier);
    EXPECT_TRUE(w.menu_extras->menuAction()->isVisible());
    EXPECT_FALSE(w.menu_debug->menuAction()->isVisible());
    kw::test::click_menu_title(w, w.menu_form);
    EXPECT_TRUE(w.menu_extras->menuAction()->isVisible());
    kw::test::click_menu_title(w, w.menu_help);
    EXPECT_FALSE(w.menu_specials->menuAction()->isVisible());
    kw::test::click_menu_title(w, w.menu_help, Qt::ControlModifier);
    EXPECT_TRUE(w.menu_specials->menuAction()->isVisible());

    // Menus in the bar's order.
    std::vector<std::string> bar;
    for (QAction* a : w.menuBar()->actions()) bar.push_back(a->text().toStdString());
    EXPECT_EQ(bar,
              (std::vector<std::string>{"Form", "Settings", "Diagnostics", "Under construction",
                                        "Extras", "Debug", "Help", "Specials", "Result"}));

    dialogs.answer_input("Nationals 2026");
    w.item_ange_match->trigger();
    EXPECT_EQ(w.Caption(), "Kelpwave Video Replay Nationals 2026");
    EXPECT_EQ(Read_Ini_Value("Dedoz", "event_name", g_Ini_file_path, ""), "Nationals 2026");

    // Where the whole frame (title bar and borders included) fits on the screen.
    w.Move(1500, 1500);
    platform::Unload(w);
    EXPECT_EQ(
        Read_Ini_Value("windowpos", "Frm_vazad_2", g_Ini_file_path, "").rfind("1500,1500,", 0), 0u);
    EXPECT_EQ(window().Left(), 1500);
    EXPECT_EQ(window().Top(), 1500);
}

TEST_F(ReplayWindow, VideoCaptureClosesHidesAndShowsTheCaptureWindow) {
    Frm_vazad_2& w = open();
    w.Show();
    platform::form<Frm_results>().Show();
    w.Command_resume_capture->click();
    EXPECT_FALSE(w.Visible());
    EXPECT_FALSE(obj_QX3_Player->File_open());
    ASSERT_NE(kw::station::capture_window_if_loaded(), nullptr);
    EXPECT_TRUE(kw::station::capture_window_if_loaded()->isVisible());
    EXPECT_FALSE(platform::form<Frm_results>().Visible());
}

TEST_F(ReplayWindow, MarathonModeShowsTheClockTimeAndArrangesThePanels) {
    g_Marathon_Mode = true;
    g_Data_Folder = temp_dir().string();
    dialogs.answer_msgbox();  // "Created a new Marathon result file"
    auto& settime = platform::form<Frm_Kelpwave_Marathon_settime>();
    settime.Set_Heat("7", "K1 men", "09:20:00");
    Frm_vazad_2& w = open();
    w.Show();
    key_click(w.Slider_play, Qt::Key_Right);
    const int32_t clock = kStartLocal + 1234 + 20;  // 09:23:46.924, the second field
    EXPECT_EQ(text(w.lbl_elapsed_time), " 9:23:46,92");
    EXPECT_EQ(text(settime.Label_heattime), " 9:23:46,92");
    EXPECT_EQ(settime.Heattime_Local_mill, clock);
    EXPECT_EQ(text(settime.Label_elapsed), " 03:46,92");

    EXPECT_EQ(text(w.Label_elapsed_time), "Clock time");
    EXPECT_EQ(text(w.Lbl_heatID), "File ID");
    EXPECT_EQ(w.Frm_time->title().toStdString(), "Video file");
    EXPECT_EQ(w.Frm_options->title().toStdString(), "Goalline options");
    for (QWidget* hidden :
         std::initializer_list<QWidget*>{w.Cmd_play, w.Lbl_delta_time, w.Label_start_time,
                                         w.Chk_Show_lanemarks, w.Chk_Flip_Lanemarks})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    const QRect play = w.Frm_play->geometry(), capture = w.Command_resume_capture->geometry();
    w.item("item_marathon_options")->trigger();
    EXPECT_EQ(w.Frm_play->geometry(), play) << "applying it again changes nothing";
    EXPECT_EQ(w.Command_resume_capture->geometry(), capture);
    EXPECT_EQ(capture.top() - (play.top() + play.height()), platform::twips_to_px(80));
}

TEST_F(ReplayWindow, ASecondInstanceEndsAtOnceAfterItsMessage) {
    kw::release_instance_lock();
    QLockFile other((xdg_data_home().string() + "/Kelpwave.instance.lock").c_str());
    ASSERT_TRUE(other.tryLock(0));
    std::vector<int> ended;
    kw::set_end_program_handler([&](int code) { ended.push_back(code); });
    dialogs.answer_msgbox();
    window();
    kw::set_end_program_handler(nullptr);
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{"An instance of this program already running..."});
    EXPECT_EQ(ended, std::vector<int>{0});
    other.unlock();
    kw::release_instance_lock();
}

TEST_F(ReplayWindow, FramesAndOlderOptions) {
    Frm_vazad_2& w = window();
    w.EnableFrame(w.Frame_Controls, false);
    EXPECT_FALSE(w.Slider_play->isEnabled());
    w.EnableFrame(w.Frame_Controls, true);
    EXPECT_TRUE(w.Slider_play->isEnabled()) << "controls of frames within frames too";
    EXPECT_TRUE(w.Frm_play->isEnabled());

    Write_Ini_Value("Dedoz", "ShowLanes", "True", g_Ini_file_path);
    Write_Ini_Value("Dedoz", "FlipLanes", "Checked", g_Ini_file_path);
    // The boxes' handlers see the loading flag and leave the values alone.
    std::vector<bool> loading_seen;
    QObject::connect(w.Chk_Flip_Lanemarks, &QCheckBox::toggled,
                     [&] { loading_seen.push_back(g_Options_Loading); });
    g_Show_Lanes = true;
    w.Load_Options_from_ini();
    EXPECT_FALSE(w.Chk_Show_lanemarks->isChecked()) << "only the text Checked checks a box";
    EXPECT_TRUE(w.Chk_Flip_Lanemarks->isChecked());
    EXPECT_TRUE(w.Chk_Show_Goalline->isChecked());
    EXPECT_EQ(loading_seen, std::vector<bool>{true});
    EXPECT_FALSE(g_Options_Loading) << "cleared at the end";
    EXPECT_TRUE(g_Show_Lanes);
    // A click of the judge's is taken.
    w.Chk_Show_lanemarks->click();
    EXPECT_TRUE(w.Chk_Show_lanemarks->isChecked());
    w.Chk_Show_lanemarks->click();
    EXPECT_FALSE(g_Show_Lanes);
}

TEST_F(ReplayWindow, AnotherProductsFileIsRefusedAndAFaultInOneOfOursIsReportedInEveryMode) {
    // How each file is made from one of our recordings.
    const auto header_without = [&](const std::string& p, const char* element) {
        std::string header = header_text(p);
        const std::string open = std::string("<") + element + ">";
        const std::string close = std::string("</") + element + ">";
        const auto from = header.find(open);
        ASSERT_NE(from, std::string::npos) << element;
        header.erase(from, header.find(close) + close.size() - from);
        rewrite_header(p, header);
    };
    struct Case {
        const char* name;
        bool ours;
        std::function<void(const std::string&)> make;
        const char* said = nullptr;  // a damaged header of ours said in words
    };
    const Case cases[] = {
        {"another product's header", false,
         [](const std::string& p) {
             rewrite_header(p, "<?xml version=\"1.0\"?><other_product><x>1</x></other_product>");
         }},
        {"a sibling's complete header", false,
         [](const std::string& p) {
             std::string header = header_text(p);
             for (const char* ours : {"Kelpwave", "kelpwave"})
                 for (auto at = header.find(ours); at != std::string::npos; at = header.find(ours))
                     header.replace(at, 8, "Golfview");
             rewrite_header(p, header);
         }},
        {"a short text file", false, [](const std::string& p) { write_file(p, "plain text\n"); }},
        // Damaged headers of ours with no whole record to show instead (with whole
        // records they open read-only from those).
        {"ours without its frame width, its records cut", true,
         [&](const std::string& p) {
             header_without(p, "RGB_X");
             write_file(p, read_file(p).substr(0, 32016 + 100));
         },
         // A value that is missing is damage as well.
         "The header of this file is damaged, and the file holds no whole frame!"},
        {"ours with a frame height that is no number, its records cut", true,
         [](const std::string& p) {
             std::string header = header_text(p);
             const auto from = header.find("<RGB_Y>") + 7;
             ASSERT_NE(from, std::string::npos + 7);
             header.replace(from, header.find("</RGB_Y>") - from, "tall");
             rewrite_header(p, header);
             write_file(p, read_file(p).substr(0, 32016 + 100));
         },
         // A value that cannot be read is damage, never a fault of the program.
         "The header of this file is damaged, and the file holds no whole frame!"},
    };
    const std::string place = "Open_file of Class Module Class_RGB_file_handler";
    int n = 0;
    for (const bool trapping : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (trapping ? ", as built" : ", development run"));
            g_Error_Trapping = trapping;
            const std::string p = path(("f" + std::to_string(++n) + ".qx3").c_str());
            write_recording(p, {.frames = 2});
            c.make(p);
            Frm_vazad_2& w = window();
            dialogs.clear();
            if (!c.ours) {
                dialogs.answer_msgbox();
                EXPECT_NO_THROW(w.Handle_Open_File(p));
                EXPECT_EQ(dialogs.messages(),
                          std::vector<std::string>{"Not a valid kelpWave file!"});
                EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form") &&
                             platform::form<QXZ_error_form>().Visible());
            } else if (c.said) {
                dialogs.answer_msgbox();
                EXPECT_NO_THROW(w.Handle_Open_File(p));
                EXPECT_EQ(dialogs.messages(), std::vector<std::string>{p + "\r\n" + c.said});
                EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form") &&
                             platform::form<QXZ_error_form>().Visible());
            } else if (trapping) {
                w.Handle_Open_File(p);
                EXPECT_TRUE(dialogs.messages().empty()) << "no product refusal for our own file";
                ASSERT_TRUE(platform::form<QXZ_error_form>().Visible());
                EXPECT_NE(platform::form<QXZ_error_form>().report_text().find(place),
                          std::string::npos);
            } else {
                EXPECT_ANY_THROW(w.Handle_Open_File(p));
                EXPECT_TRUE(dialogs.messages().empty()) << "no product refusal for our own file";
            }
            if (platform::forms::IsLoaded("QXZ_error_form"))
                platform::Unload(platform::form<QXZ_error_form>());
            EXPECT_FALSE(obj_QX3_Player->File_open());
            EXPECT_EQ(w.current_file(), "");
        }
    }
}

TEST_F(ReplayWindow, CancellingTheEventNameChangesNothing) {
    Write_Ini_Value("Dedoz", "event_name", "Nationals", g_Ini_file_path);
    Frm_vazad_2& w = window();
    ASSERT_EQ(w.Caption(), "Kelpwave Video Replay Nationals");
    dialogs.answer_input("");  // Cancel
    w.item_ange_match->trigger();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].prompt, "Enter event name!");
    EXPECT_EQ(dialogs.shown()[0].title, "Kelpwave event name");
    EXPECT_EQ(dialogs.shown()[0].initial, "Nationals");
    EXPECT_EQ(g_Event_Name, "Nationals");
    EXPECT_EQ(Read_Ini_Value("Dedoz", "event_name", g_Ini_file_path, ""), "Nationals");
    EXPECT_EQ(w.Caption(), "Kelpwave Video Replay Nationals");
}

TEST_F(ReplayWindow, LoadPreparesTheGoalLineObjectAndTheOverlayState) {
    g_Dragged_Lane = 3;
    g_Key_Colour = 0;
    Frm_vazad_2& w = window();
    ASSERT_NE(w.goal_line(), nullptr);
    EXPECT_EQ(w.goal_line()->Start_X, 0);
    EXPECT_EQ(w.goal_line()->End_Y, 0);
    EXPECT_EQ(g_Dragged_Lane, -1) << "no lane marker dragged";
    EXPECT_EQ(g_Key_Colour, platform::gdi::RGB(128, 128, 128));
    EXPECT_TRUE(w.overlay_needs_redraw());

    // At every open judging fills the window's own goal line object from the header.
    write_recording(path());
    {
        cls_VideoFile_handler f;
        f.File_name(path());
        ASSERT_TRUE(f.Open_RGB_File());
        f.Set_Goal_Line(30, 5, 40, 70);
        f.Write_XML_Header();
        f.Close_File();
    }
    dialogs.answer_open_file(path());
    w.item_open->trigger();
    const Class_line& line = *w.goal_line();
    EXPECT_EQ(std::vector<int32_t>({line.Start_X, line.Start_Y, line.End_X, line.End_Y}),
              std::vector<int32_t>({30, 5, 40, 70}));
    EXPECT_EQ(line.Length, 65.0f);
}

TEST_F(ReplayWindow, AfterGoTheJudgesArrowKeysStepTheField) {
    // The recording is opened while the window is still hidden (the command line, or
    // "Go!" after the capture window's last heat), then "Go!" shows the window.
    write_recording(path());
    kw::app_args().recording_path = path();
    Frm_vazad_2& w = window();
    ASSERT_EQ(w.current_file(), path());
    w.Show();
    w.activateWindow();
    QApplication::processEvents();
    ASSERT_NE(QApplication::focusWidget(), nullptr);

    int field = 1;
    const auto press = [&](Qt::Key key, int step) {
        QTest::keyClick(QApplication::focusWidget(), key);
        field += step;
        EXPECT_EQ(w.Slider_play->value(), field);
        EXPECT_EQ(text(w.Lbl_frameno), kw::viewer::field_number_text(field));
    };
    for (int i = 0; i < 4; ++i) press(Qt::Key_Right, 1);
    press(Qt::Key_Left, -1);
    // Down and Page Down step forward, Up and Page Up back, as on the judge's old slider.
    press(Qt::Key_Down, 1);
    press(Qt::Key_Up, -1);
    w.Slider_play->setPageStep(3);
    press(Qt::Key_PageDown, 3);
    press(Qt::Key_PageUp, -3);

    // A box or button the judge clicked keeps its focus, and the arrows still step.
    for (QWidget* control :
         std::initializer_list<QWidget*>{w.Chk_Show_lanemarks, w.Chk_Flip_Lanemarks,
                                         w.Chk_Show_Goalline, w.Chk_invert_goalline, w.Cmd_play}) {
        SCOPED_TRACE(control->objectName().toStdString());
        control->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(w.windowHandle(), Qt::Key_Right);
        field += 1;
        EXPECT_EQ(w.Slider_play->value(), field);
        EXPECT_EQ(QApplication::focusWidget(), control);
    }
    EXPECT_EQ(text(w.Lbl_frameno), kw::viewer::field_number_text(field));
}

}  // namespace

TEST_F(ReplayWindow, ADamagedTopDelimiterSettingIsReportedAndTheWindowGoesOn) {
    const auto message = [](const std::string& bad) {
        return "The setting \"topdelim\" of section \"settings\" holds \"" + bad +
               "\", which is not 2 numbers from -32768 to 32767 separated by commas; its "
               "default N/A is used.";
    };
    Write_Ini_Value("settings", "topdelim", "40", g_Ini_file_path);  // no ","
    write_recording(path());
    kw::app_args().recording_path = path();
    dialogs.answer_msgbox();
    Frm_vazad_2& w = window();
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{message("40")});
    EXPECT_EQ(w.current_file(), path()) << "the load goes on to the command line's recording";
    EXPECT_TRUE(w.Timer_keyb_event->isActive());
    EXPECT_FALSE(w.menu_debug->menuAction()->isVisible());
    EXPECT_FALSE(w.menu_specials->menuAction()->isVisible());
    EXPECT_EQ(g_Top_Delimiter_X, 0);
    EXPECT_EQ(g_Top_Delimiter_Y, 0);

    // "Close File" reads the setting again: a message, and the window goes on.
    Write_Ini_Value("settings", "topdelim", "abc,12", g_Ini_file_path);
    g_Top_Delimiter_X = g_Top_Delimiter_Y = 5;
    dialogs.answer_msgbox();
    EXPECT_NO_THROW(w.item_close->trigger());
    EXPECT_EQ(dialogs.messages().back(), message("abc,12"));
    EXPECT_FALSE(obj_QX3_Player->File_open());
    EXPECT_EQ(g_Top_Delimiter_X, 0);
    EXPECT_EQ(g_Top_Delimiter_Y, 0);
    EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form") &&
                 platform::form<QXZ_error_form>().Visible());
    // A good value is taken as it stands.
    Write_Ini_Value("settings", "topdelim", "12,34", g_Ini_file_path);
    open_existing(path());
    w.item_close->trigger();
    EXPECT_EQ(g_Top_Delimiter_Y, 34);
    EXPECT_EQ(dialogs.messages().size(), 2u);
}
