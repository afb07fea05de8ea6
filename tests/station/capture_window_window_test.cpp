// The capture window driven as the operator drives it: heats from New file to Finish
// with the simulated camera and a fake clock, the recordings read back byte by byte.
#include <QTest>
#include <cstring>
#include <filesystem>
#include <functional>
#include <pugixml.hpp>

#include "core/error_report.h"
#include "core/globals.h"
#include "core/part_hooks.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "race/lane_setup.h"
#include "recording/video_file_handler.h"
#include "station/capture_window.h"
#include "tests/station/station_fixture.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;
namespace video = platform::video;

namespace {

int32_t i32(const std::string& b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A recording read from its bytes: a 32016-byte header block ("QXZ3", block length,
// text length, the XML text, "QXZX") and records of 58 + N bytes ("RGBS", capture
// tick at 8, delta at 12, local at 16, quality at 24, JPEG size at 32, counter at 36,
// "RGBE" at 40, N at 46, the JPEG at 54, "RGBF" after the room).
struct Read {
    pugi::xml_document doc;
    struct Frame {
        int32_t mill, delta, local, size, counter, room;
        bool jpeg;
    };
    std::vector<Frame> frames;
    int32_t num(const char* xpath) const {
        const auto n = doc.select_node(xpath);
        return n ? std::stoi(n.node().child_value()) : -1;
    }
    std::string text(const char* xpath) const {
        const auto n = doc.select_node(xpath);
        return n ? n.node().child_value() : "<missing>";
    }
};

Read read_recording(const fs::path& path) {
    Read r;
    const std::string b = kw::test::read_file(path);
    EXPECT_GE(b.size(), 32016u);
    if (b.size() < 32016) return r;
    EXPECT_EQ(b.substr(0, 4), "QXZ3");
    EXPECT_EQ(b.substr(32012, 4), "QXZX");
    EXPECT_EQ(i32(b, 4), 32016);
    const int32_t len = i32(b, 8);
    EXPECT_TRUE(r.doc.load_string(b.substr(12, static_cast<size_t>(len)).c_str()));
    size_t at = 32016;
    while (at + 58 <= b.size()) {
        EXPECT_EQ(b.substr(at, 4), "RGBS") << at;
        const int32_t room = i32(b, at + 46);
        if (room <= 0 || at + 58 + static_cast<size_t>(room) > b.size()) {
            ADD_FAILURE() << "record at " << at << " has room " << room;
            break;
        }
        EXPECT_EQ(b.substr(at + 40, 4), "RGBE");
        EXPECT_EQ(b.substr(at + 54 + static_cast<size_t>(room), 4), "RGBF");
        const int32_t size = i32(b, at + 32);
        r.frames.push_back({i32(b, at + 8), i32(b, at + 12), i32(b, at + 16), size, i32(b, at + 36),
                            room,
                            size > 2 && static_cast<uint8_t>(b[at + 54]) == 0xFF &&
                                static_cast<uint8_t>(b[at + 55]) == 0xD8});
        at += 58 + static_cast<size_t>(room);
    }
    EXPECT_EQ(at, b.size()) << "bytes after the last whole record";
    return r;
}

class CaptureWindow : public kw::test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        set_up_station("event_name=Cup\r\n");
        platform::clock::DateTime dt;
        dt.year = 2024, dt.month = 6, dt.day = 1, dt.hour = 10, dt.minute = 20, dt.second = 30;
        clock.set_now(dt);
        activate_window();
        ASSERT_NE(w->obj_Capture_HDMI(), nullptr);
        ASSERT_TRUE(w->obj_Capture_HDMI()->Running());
    }
    void TearDown() override {
        tear_down_station();
        StationFixture::TearDown();
    }
    void capture_on() { QTest::mousePress(w->Command_Capture, Qt::LeftButton); }
    void capture_off() { QTest::mouseRelease(w->Command_Capture, Qt::LeftButton); }
    // The control box's capture switch: it stays on while the operator clicks elsewhere
    // (a held Capture button would be let go by such a click).
    void switch_on() { w->Handle_Capture_Start(w->active_heat()); }
    void switch_off() { w->Handle_Capture_End(w->active_heat()); }
};

TEST_F(CaptureWindow, AWholeHeatFromNewFileToFinishMatchesTheFormat) {
    frames(3);
    new_file(0, "12");
    const std::string file = path(0);
    // 10:20:30 and the 3.06 s the clock has moved (the load's pause of 0.5 s included).
    EXPECT_EQ(file, (folder / "CupHeat12 2024_06_01 10_20_33.qx3").string());
    ASSERT_TRUE(fs::exists(file));
    frames(2);
    const int32_t events = w->obj_Capture_HDMI()->HDMI_events();
    clock.advance(9);  // the click comes between two frames
    const int32_t click = platform::clock::tick_ms();
    const int32_t local_now = Get_Local_Mill_Time();
    QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
    EXPECT_EQ(w->start_pc_mill(0), click);
    EXPECT_TRUE(p(0).Command_start->font().italic());
    capture_on();
    ASSERT_TRUE(w->capturing());
    frames(10);
    capture_off();
    EXPECT_FALSE(w->capturing());
    frames(2);  // not recorded
    QTest::mouseClick(p(0).Command_Finish, Qt::LeftButton);
    EXPECT_EQ(path(0), file + " finished");
    EXPECT_FALSE(w->file_initiated(0));
    EXPECT_EQ(Read_Ini_Value("active_heats", "Heat0", g_Ini_file_path), file + " finished");
    EXPECT_TRUE(dialogs.messages().empty());

    const Read r = read_recording(file);
    ASSERT_EQ(r.frames.size(), 10u);
    EXPECT_EQ(r.num("//num_frames"), 10);
    EXPECT_EQ(r.num("//num_segments"), 1);
    EXPECT_EQ(r.num("//heat_record[@id='1']/start_pc_mill"), click);
    EXPECT_EQ(r.num("//heat_record[@id='1']/start_local_mill"), local_now);
    EXPECT_EQ(r.num("//heat_record[@id='1']/start_hdmi_events"), 0);
    EXPECT_EQ(r.text("//heat_record[@id='1']/heat_ID"), "12");
    EXPECT_EQ(r.text("//event_name"), "Cup");
    const int32_t room = r.num("//RGB_compressed_buffer_size");
    EXPECT_GT(room, 0);
    for (size_t k = 0; k < r.frames.size(); ++k) {
        const auto& f = r.frames[k];
        EXPECT_EQ(f.room, room);
        EXPECT_EQ(f.mill, click + 20 * static_cast<int32_t>(k + 1)) << k;
        EXPECT_NEAR(f.local, local_now + 20 * static_cast<int32_t>(k + 1), 1000) << k;
        EXPECT_EQ(f.counter, events + static_cast<int32_t>(k + 1));
        EXPECT_TRUE(f.jpeg);
        EXPECT_GT(f.size, 0);
        EXPECT_LE(f.size, room);
        if (k > 0) {
            EXPECT_EQ(f.delta, 20);
        }
    }
}

// A click anywhere in a heat's panel makes it the capture heat and the start target, its
// captions, Active frame and message line too; Ctrl+click on its "Start" label moves the
// start target alone.
TEST_F(CaptureWindow, AClickAnywhereInAPanelSelectsItsHeatCtrlOnStartTheStartTargetAlone) {
    using Panel = Form_capture_multi_file::Panel;
    struct Case {
        const char* what;
        std::function<QWidget*(Panel&)> control;
        Qt::KeyboardModifiers keys;
        int16_t active, start_target;
    };
    const std::vector<Case> cases = {
        {"Start label", [](Panel& q) { return q.Label_active_start; }, Qt::NoModifier, 1, 1},
        {"Start label with Ctrl", [](Panel& q) { return q.Label_active_start; },
         Qt::ControlModifier, 0, 1},
        {"File name label", [](Panel& q) { return q.Lbl_file_name; }, Qt::NoModifier, 1, 1},
        {"Active frame", [](Panel& q) { return q.Frame_active; }, Qt::NoModifier, 1, 1},
        {"message line", [](Panel& q) { return q.Label_camera_message; }, Qt::NoModifier, 1, 1},
        {"Heat ID label", [](Panel& q) { return q.Lbl_heat_ID; }, Qt::NoModifier, 1, 1},
        {"Capture label", [](Panel& q) { return q.Label_active_capture; }, Qt::NoModifier, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w->Set_Active_heat(2);
        w->Set_Active_heat(0);
        ASSERT_EQ(w->active_heat(), 0);
        ASSERT_EQ(w->active_start_heat(), 0);
        QTest::mouseClick(c.control(p(1)), Qt::LeftButton, c.keys);
        EXPECT_EQ(w->active_heat(), c.active);
        EXPECT_EQ(w->active_start_heat(), c.start_target);
    }
}

TEST_F(CaptureWindow, AHeatMadeBeforeTheRateIsMeasuredTakesTheCamerasOwnRate) {
    // The rate is measured over frames 31 to 131; a heat made sooner is still one of 50
    // whole frames a second, not interlaced (its replay times would go on a 40 ms grid).
    frames(3);
    ASSERT_EQ(w->obj_Capture_HDMI()->Measured_fps(), 0.0f);
    new_file(0, "1");
    EXPECT_EQ(read_recording(path(0)).text("//RGB_interlaced"), "False");
    frames(140);
    ASSERT_EQ(w->obj_Capture_HDMI()->Measured_fps(), 50.0f);
    new_file(1, "2");
    EXPECT_EQ(read_recording(path(1)).text("//RGB_interlaced"), "False");
}

TEST_F(CaptureWindow, RefusedStartsLeaveThePanelNotStarted) {
    frames(2);
    // Not initiated.
    dialogs.answer_msgbox();
    QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages().back(), "File not initiated!");

    // The recording was deleted after New file.
    new_file(0, "1");
    fs::remove(path(0));
    dialogs.answer_msgbox();
    QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages().back(), "Error! Can't find file!");
    EXPECT_EQ(w->start_pc_mill(0), 0);
    EXPECT_EQ(w->start_local_mill(0), 0);
    EXPECT_FALSE(p(0).Command_start->font().italic());
    dialogs.answer_msgbox();
    capture_on();
    capture_off();
    EXPECT_EQ(dialogs.messages().back(), "Heat not started!");
    EXPECT_FALSE(w->capturing());

    // The header already holds a start: the camera stops, the panel stays as it was.
    new_file(1, "2");
    ASSERT_NO_FATAL_FAILURE(start_in_recording(1));
    dialogs.answer_msgbox();
    QTest::mouseClick(p(1).Command_start, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages().back(), "Heat already started! (m2)");
    EXPECT_EQ(w->start_pc_mill(1), 0);
    EXPECT_FALSE(w->obj_Capture_HDMI()->Running());
}

TEST_F(CaptureWindow, StartingAnotherHeatDuringCaptureKeepsTheCapturedFileWhole) {
    frames(2);
    new_file(1, "B");
    new_file(0, "A");
    QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
    const int32_t room_a = w->obj_Capture_HDMI()->JPG_Compression_Threshold();
    ASSERT_EQ(w->active_heat(), 0);
    switch_on();
    frames(4);
    // The B panel becomes active and its heat starts while A is captured.
    frames(3);  // larger JPEGs may come
    QTest::mouseClick(p(1).Command_start, Qt::LeftButton);
    ASSERT_GT(w->start_pc_mill(1), 0);
    frames(4);
    // The release ends A's capture, though B is the active heat now.
    EXPECT_EQ(w->active_heat(), 1);
    switch_off();
    EXPECT_FALSE(w->capture_file_handler().File_open());

    const Read a = read_recording(path(0));
    ASSERT_EQ(a.frames.size(), 11u);
    EXPECT_EQ(a.num("//num_frames"), 11);
    for (const auto& f : a.frames) EXPECT_EQ(f.room, room_a);
    const Read b = read_recording(path(1));
    EXPECT_EQ(b.frames.size(), 0u);
    EXPECT_EQ(b.num("//RGB_compressed_buffer_size"),
              w->obj_Capture_HDMI()->JPG_Compression_Threshold());
    EXPECT_GT(b.num("//heat_record[@id='1']/start_pc_mill"), 0);
}

// "Restart camera" starts a running camera anew (its frame count from 0), but leaves
// it running as it is while a capture writes its frames.
TEST_F(CaptureWindow, RestartCameraStartsARunningCameraAnewButNotUnderACapture) {
    frames(3);
    ASSERT_GT(w->obj_Capture_HDMI()->HDMI_events(), 0);
    w->item_restart_camera->trigger();
    EXPECT_TRUE(w->obj_Capture_HDMI()->Running());
    EXPECT_TRUE(g_Capture_Running);
    EXPECT_EQ(w->obj_Capture_HDMI()->HDMI_events(), 0);
    frames(2);
    new_file(0, "A");
    QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
    switch_on();
    frames(3);
    const int32_t events = w->obj_Capture_HDMI()->HDMI_events();
    w->item_restart_camera->trigger();
    EXPECT_EQ(w->obj_Capture_HDMI()->HDMI_events(), events);
    frames(2);
    switch_off();
    EXPECT_EQ(read_recording(path(0)).frames.size(), 5u);
}

TEST_F(CaptureWindow, NewFileAndASecondCaptureOnAreRefusedWhileCapturing) {
    frames(2);
    new_file(0, "A");
    QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
    switch_on();
    frames(3);
    new_file(1, "B");
    EXPECT_EQ(path(1), "");
    EXPECT_EQ(fs::directory_iterator(folder)->path().string(), path(0));
    // The control box's capture switch on top of the button.
    w->Handle_Capture_Start(w->active_heat());
    frames(3);
    switch_off();
    const Read a = read_recording(path(0));
    EXPECT_EQ(a.frames.size(), 6u);
    EXPECT_EQ(a.num("//num_frames"), 6);
}

// File names are to the second. A clock stepped back names a second heat with the
// same Heat ID as the first: the captured recording keeps every byte, and the new one is
// made beside it under a name that says so; both panels write their own file.
TEST_F(CaptureWindow, NewFileNeverEmptiesOrSharesAnExistingRecording) {
    platform::clock::DateTime back;
    back.year = 2024, back.month = 6, back.day = 1, back.hour = 10, back.minute = 20;
    back.second = 30;
    frames(3);
    clock.set_now(back);
    new_file(0, "7");
    const std::string first = path(0);
    QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
    capture_on();
    frames(5);
    capture_off();
    const std::string bytes = kw::test::read_file(first);
    ASSERT_EQ(read_recording(first).frames.size(), 5u);

    clock.set_now(back);  // stepped back: new_file adds its 2.5 s, the first one's second
    new_file(1, "7");
    EXPECT_EQ(kw::test::read_file(first), bytes) << "the first recording is untouched";
    const std::string second = path(1);
    EXPECT_EQ(second, first.substr(0, first.size() - 4) + "_2.qx3");
    ASSERT_TRUE(fs::exists(second));
    EXPECT_EQ(read_recording(second).frames.size(), 0u);
    EXPECT_EQ(read_recording(second).text("//heat_record[@id='1']/heat_ID"), "7");
    // Each panel captures into its own recording.
    QTest::mouseClick(p(1).Command_start, Qt::LeftButton);
    capture_on();
    frames(2);
    capture_off();
    EXPECT_EQ(read_recording(second).frames.size(), 2u);
    EXPECT_EQ(kw::test::read_file(first), bytes);
}

// Finish asks the recording's size; a recording deleted meanwhile has none: the failure
// is reported and the panel keeps its heat, which a new file may then replace.
TEST_F(CaptureWindow, FinishOnADeletedRecordingIsReportedAndKeepsThePanel) {
    new_file(0, "1");
    const std::string file = path(0);
    fs::remove(file);
    const std::string entry = Read_Ini_Value("active_heats", "Heat0", g_Ini_file_path);
    QTest::mouseClick(p(0).Command_Finish, Qt::LeftButton);
    auto* report = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
    ASSERT_NE(report, nullptr);
    EXPECT_NE(report->report_text().find("Clear_Heat of Form Form_capture_multi_file"),
              std::string::npos);
    platform::Unload(*report);
    EXPECT_EQ(path(0), file);
    EXPECT_TRUE(w->file_initiated(0));
    EXPECT_EQ(Read_Ini_Value("active_heats", "Heat0", g_Ini_file_path), entry);
    // The panel takes a new heat: its file name names no file.
    new_file(0, "2");
    EXPECT_TRUE(w->file_initiated(0));
    EXPECT_NE(path(0), file);
}

// A panel's next heat starts unfinished to the eye: the green of the last heat's Finish
// goes with New file.
TEST_F(CaptureWindow, NewFileTakesTheGreenOffTheLastHeatsFinish) {
    new_file(0, "1");
    QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
    QTest::mouseClick(p(0).Command_Finish, Qt::LeftButton);
    ASSERT_TRUE(w->heat_state(0).finished);
    ASSERT_NE(p(0).Command_Finish->styleSheet(), "");
    new_file(0, "2");
    ASSERT_TRUE(w->file_initiated(0));
    ASSERT_FALSE(w->heat_state(0).finished);
    EXPECT_EQ(p(0).Command_Finish->styleSheet(), "");
}

// Ctrl+Finish on a heat without frames: the replay window refuses the recording and
// keeps the judge's heat as it was, with no scale drawn over its picture (no resize was
// the judge's).
TEST_F(CaptureWindow, ARefusedCtrlFinishDrawsNothingOverTheJudgesPicture) {
    const std::string judged = (folder / "Judged.qx3").string();
    kw::test::make_recording(judged);
    auto& replay = platform::form<Frm_vazad_2>();
    replay.Show();
    replay.Handle_Open_File(judged);
    ASSERT_EQ(replay.current_file(), judged);
    activate_window();
    new_file(0, "E");
    QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
    const QImage before = replay.Picture_large->image().copy();
    dialogs.answer_msgbox();  // "No video frames in this file!"
    QTest::mouseClick(p(0).Command_Finish, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_TRUE(w->heat_state(0).finished);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_NE(dialogs.messages().back().find("No video frames"), std::string::npos);
    EXPECT_EQ(replay.current_file(), judged);
    EXPECT_TRUE(replay.Picture_large->image() == before) << "drawn over the picture";
}

TEST_F(CaptureWindow, NewFileCopiesTheSetUpOfTheSettingsFile) {
    Write_Ini_Value("Dedoz", "Lanes", "00100020003000400050006000000000", g_Ini_file_path);
    Write_Ini_Value("Dedoz", "Lane_num", "3", g_Ini_file_path);
    Write_Ini_Value("Dedoz", "Goalline_spri", "40,5,41,230", g_Ini_file_path);
    // What a recording judged last left in the program's set-up.
    g_Goalline_X1 = 999, g_Goalline_Y1 = 999, g_Goalline_X2 = 999, g_Goalline_Y2 = 999;
    g_Lane_Count = 9;
    g_JPG_Bench_Text = "Computer name = RACE-PC\r\n\r\n332*756 =  4ms\r\n---Report end---";
    new_file(0, "1");
    cls_VideoFile_handler f;
    f.File_name(path(0));
    ASSERT_TRUE(f.Open_RGB_File());
    EXPECT_EQ(f.File_comment1(), g_JPG_Bench_Text) << "the speed report whole";
    EXPECT_EQ(f.Lane_count(), 3);
    EXPECT_EQ(f.LaneX(1), 10);
    EXPECT_EQ(f.LaneY(1), 20);
    EXPECT_EQ(f.LaneX(3), 50);
    EXPECT_EQ(f.LaneY(3), 60);
    int16_t x1, y1, x2, y2;
    f.Get_Goalline(x1, y1, x2, y2);
    EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({40, 5, 41, 230}));
}

// With no goal line stored, New file fits one to the picture the camera records, whatever
// size of recording the replay window opened last.
TEST_F(CaptureWindow, AnUnstoredGoalLineFitsTheCapturedPicture) {
    g_Display_Crop_Width = 440, g_Display_Crop_Height = 1080;  // a recording opened to judge
    new_file(0, "1");
    cls_VideoFile_handler f;
    f.File_name(path(0));
    ASSERT_TRUE(f.Open_RGB_File());
    int16_t x1, y1, x2, y2;
    f.Get_Goalline(x1, y1, x2, y2);
    EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({40, 24, 40, 216}));
}

TEST_F(CaptureWindow, AbortAsksAndClearsTheStartInTheRecording) {
    frames(2);
    new_file(0, "7");
    QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
    dialogs.answer_msgbox(platform::dialogs::vbCancel);
    QTest::mouseClick(p(0).Command_abort, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages().back(), "Aborting heat 7 , are you sure?");
    EXPECT_GT(w->start_pc_mill(0), 0);

    switch_on();
    frames(2);
    dialogs.answer_msgbox(platform::dialogs::vbOK);
    QTest::mouseClick(p(0).Command_abort, Qt::LeftButton);
    EXPECT_EQ(w->start_pc_mill(0), 0);
    EXPECT_EQ(p(0).Label_start_time->text(), "Aborted");
    frames(2);
    switch_off();
    const Read r = read_recording(path(0));
    EXPECT_EQ(r.frames.size(), 4u);
    EXPECT_EQ(r.num("//heat_record[@id='1']/start_pc_mill"), 0);
    EXPECT_EQ(r.num("//heat_record[@id='1']/start_local_mill"), 0);
}

TEST_F(CaptureWindow, ALostCameraShowsOnTheActiveHeatAndKeepsItsFrames) {
    frames(2);
    new_file(1, "9");
    QTest::mouseClick(p(1).Command_start, Qt::LeftButton);
    capture_on();
    video::fail_simulated_cameras_after(3, "unplugged");
    frames(5);
    EXPECT_FALSE(w->capturing());
    EXPECT_NE(p(1).Label_camera_message->text().toStdString().find("Camera lost: "),
              std::string::npos);
    EXPECT_TRUE(p(0).Label_camera_message->text().isEmpty());
    capture_off();
    const Read r = read_recording(path(1));
    EXPECT_EQ(r.num("//num_frames"), static_cast<int>(r.frames.size()));
    EXPECT_EQ(r.frames.size(), 3u);
}

TEST_F(CaptureWindow, SelectDoneOfTheSourceWindowReachesTheCaptureWindow) {
    kw::part_hooks().set_source_and_property.connect(
        [] { platform::form<Form_capture_multi_file>().Set_Source_and_Property(); });
    w->Terminate_obj_Capture_HDMI();
    kw::part_hooks().set_source_and_property();
    ASSERT_NE(w->obj_Capture_HDMI(), nullptr);
    EXPECT_EQ(w->obj_Capture_HDMI()->Current_FriendlyName(), "Simulated finish camera");
    EXPECT_EQ(w->obj_Capture_HDMI()->Current_crop(), "80*240");
    EXPECT_TRUE(w->Found_Friendly());
    kw::part_hooks().set_source_and_property.disconnect();
}

}  // namespace

namespace {

// Two heats left started at the last shutdown, as the settings file keeps them.
class Recovery : public CaptureWindow {
  protected:
    void SetUp() override {
        CaptureWindow::SetUp();
        frames(3);
        new_file(0, "A1");
        QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
        new_file(2, "C,3");  // a comma in the Heat ID does not shift the fields
        QTest::mouseClick(p(2).Command_start, Qt::LeftButton);
        paths = {path(0), path(2)};
        starts = {w->start_local_mill(0), w->start_local_mill(2)};
        room = w->capture_file_handler().RGB_Compressed_buffer_Size();
        // The program ends without Finish and starts again.
        w->Terminate_obj_Capture_HDMI();
        platform::forms::reset();
        w = &platform::form<Form_capture_multi_file>();
    }
    std::array<std::string, 2> paths;
    std::array<int32_t, 2> starts{};
    int32_t room = 0;
};

TEST_F(Recovery, OkReloadsBothStartedHeatsIntoTheirPanels) {
    dialogs.answer_msgbox(platform::dialogs::vbOK);
    activate_window();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].rfind("Kelpwave has detected one ore more started heats", 0),
              0u);
    EXPECT_EQ(path(0), paths[0]);
    EXPECT_EQ(path(2), paths[1]);
    EXPECT_TRUE(w->file_initiated(0));
    EXPECT_FALSE(w->file_initiated(1));
    EXPECT_TRUE(w->file_initiated(2));
    EXPECT_EQ(w->start_local_mill(2), starts[1]);
    EXPECT_EQ(w->start_pc_mill(2), 0);
    EXPECT_EQ(p(2).Text_Heat_ID->text(), "C,3");
    EXPECT_EQ(w->active_heat(), 2);
    EXPECT_EQ(p(0).Label_filename->property("kw_colour").toString(), "red");
    EXPECT_TRUE(w->first_activation_done());
    // A reloaded heat can be captured; its records keep the room of its start.
    frames(2);
    capture_on();
    frames(3);
    capture_off();
    const Read r = read_recording(paths[1]);
    ASSERT_EQ(r.frames.size(), 3u);
    // A reloaded heat is a started one: its abort asks (Cancel keeps the start).
    dialogs.answer_msgbox(platform::dialogs::vbCancel);
    w->Handle_Abort(2);
    EXPECT_EQ(dialogs.messages().back(), "Aborting heat C,3 , are you sure?");
    EXPECT_EQ(w->start_local_mill(2), starts[1]);
    // The question is asked once a run.
    activate_again();
    EXPECT_EQ(dialogs.messages().size(), 2u);
}

TEST_F(Recovery, CancelForgetsTheStartedHeats) {
    dialogs.answer_msgbox(platform::dialogs::vbCancel);
    activate_window();
    EXPECT_FALSE(w->file_initiated(0));
    EXPECT_EQ(path(0), "");
    for (const char* key : {"Heat0", "Heat1", "Heat2"})
        EXPECT_EQ(Read_Ini_Value("active_heats", key, g_Ini_file_path), "N/A");
    platform::forms::reset();
    activate_window();  // no question now
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

TEST_F(CaptureWindow, ComingBackDuringACaptureKeepsTheCameraAndItsCounters) {
    frames(3);
    new_file(0, "1");
    QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
    switch_on();
    frames(4);
    const int32_t events = w->obj_Capture_HDMI()->HDMI_events();
    activate_again();
    EXPECT_EQ(w->obj_Capture_HDMI()->HDMI_events(), events);
    frames(2);
    switch_off();
    EXPECT_EQ(read_recording(path(0)).frames.size(), 6u);
}

}  // namespace
