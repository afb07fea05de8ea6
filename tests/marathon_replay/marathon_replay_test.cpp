// Every way into the replay window in marathon mode leaves the judge where he sets finish
// times: the Set Time window mapped beside the replay window, the server's keyboard in the
// replay window, and a Right key stepping one field of the recording he expects. The
// program wired over the simulated camera and driven through the X server
// (support/x_test_run.sh runs this under Xvfb and openbox). And a marathon recording opened
// in sprint mode says what it is and how to judge it, and its fields step.
#include <X11/keysym.h>

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/window_font.h"
#include "marathon/registration_window.h"
#include "marathon/settime_window.h"
#include "platform/control_box.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/video_simulated.h"
#include "race/marathon_plan.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "shell/start_window.h"
#include "station/capture_window.h"
#include "tests/race_day/x_input.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"
#include "tests/support/station_settings.h"
#include "tests/support/wired_program.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;
namespace cb = platform::control_box;
namespace xi = race_day::x_input;

namespace {

// The control box's input that switches the capture on and off.
constexpr int kCaptureSwitch = 5;

struct Answers : platform::dialogs::Backend {
    platform::dialogs::Answer ask(const platform::dialogs::Request& r, QWidget*) override {
        if (r.kind == platform::dialogs::Kind::OpenFile) return {platform::dialogs::vbOK, open};
        if (r.kind == platform::dialogs::Kind::MsgBox) messages.push_back(r.prompt);
        return {platform::dialogs::vbOK, ""};
    }
    std::string said() const {
        std::string all;
        for (const std::string& m : messages) all += "\n  " + m;
        return all;
    }
    bool told(const std::string& part) const {
        for (const std::string& m : messages)
            if (m.find(part) != std::string::npos) return true;
        return false;
    }
    std::string open;
    std::vector<std::string> messages;
};

// A recording whose header says it is a marathon recording.
void make_marathon_recording(const std::string& path) {
    kw::test::RecordingSpec spec;
    spec.frames = 60;
    kw::test::make_recording(path, spec);
    ASSERT_NO_FATAL_FAILURE(kw::test::mark_marathon(path));
}

class MarathonReplay : public kw::test::Fixture {
  protected:
    void start(bool marathon) {
        ASSERT_TRUE(xi::available()) << "no X server with XTEST";
        kw::use_window_fonts();
        platform::dialogs::set_backend(&answers);
        platform::forms::set_modal_handler([](platform::Form& f) { f.hide(); });
        last = (temp_dir() / "last.qx3").string();
        answers.open = last;
        // The capture window right of the replay window, as far as it fits, so that each
        // shows a part beside the other.
        const fs::path data = kw::test::set_up_station(
            xdg_data_home(), temp_dir(), marathon, "Form_capture_multi_file=24000,2250\r\n", last);
        g_Marathon_Folder = data.string();
        g_Marathon_XML_Path = (data / "marathon.xml").string();
        g_Monitor_Count = 1;
        g_Capture_Crop_Width = 80;
        g_Capture_Crop_Height = 240;
        g_JPG_Quality = 80;
        kw::marathon::Marathon_Plan plan;
        plan.Create_Kelpwave_Marathon_File("x");
        plan.Write(1, kw::marathon::Marathon_Plan::kHeatNum, "M1");
        plan.Write(1, kw::marathon::Marathon_Plan::kHeatStart, "09:00:00");
        ASSERT_TRUE(plan.Save(g_Marathon_XML_Path));
        // The last heat finished, which Ctrl+L opens (a recording of at least 1 MB).
        if (marathon) {
            kw::test::RecordingSpec spec;
            spec.frames = 60;
            kw::test::make_recording(last, spec);
        } else {
            ASSERT_NO_FATAL_FAILURE(make_marathon_recording(last));
        }
        ASSERT_GE(fs::file_size(last), 1048576u);
        cb::set_kit_factory([] { return std::make_shared<cb::InterfaceKit>("2.1.6"); });
        cb::box().attach(4711);
        kw::test::wire_with_simulated_camera();
        started = true;
    }
    void TearDown() override {
        xi::key(XK_Control_L, false);
        if (started) kw::test::unwire_with_simulated_camera();
        cb::reset();
        cb::set_kit_factory(nullptr);
        platform::forms::set_modal_handler(nullptr);
        platform::dialogs::set_backend(nullptr);
        Fixture::TearDown();
    }

    unsigned long win(const QWidget& w) const { return xi::window_of(w); }
    Frm_Kelpwave_Marathon_settime& settime() {
        return platform::form<Frm_Kelpwave_Marathon_settime>();
    }
    bool camera_on() const {
        return capture && capture->obj_Capture_HDMI() && capture->obj_Capture_HDMI()->Running();
    }
    void frames(int n) { kw::test::camera_frames(*capture, clock, n); }
    void catch_up() { kw::test::camera_catch_up(*capture, clock); }
    // "Video Capture" from the replay window: the capture window with its camera, the
    // Set Time window hidden as it is while the capture window is in front.
    void to_the_capture_window() {
        replay->item_video_capture->trigger();
        capture = kw::station::capture_window_if_loaded();
        ASSERT_NE(capture, nullptr);
        ASSERT_TRUE(xi::wait_keyboard_in(win(*capture)));
        ASSERT_TRUE(xi::wait_until([&] { return camera_on(); })) << answers.said();
        ASSERT_TRUE(xi::wait_until([&] { return !settime().isVisible(); }));
    }
    // A marathon heat in panel 0 with a capture of 4 frames in it.
    void capture_a_heat(const std::string& id) {
        clock.advance(5001);  // past the control box's lock-out and New file's guard
        ASSERT_NO_FATAL_FAILURE(catch_up());
        capture->panel[0].Text_Heat_ID->setText(QString::fromStdString(id));
        QTest::mouseClick(capture->panel[0].Command_newFile, Qt::LeftButton);
        ASSERT_TRUE(capture->file_initiated(0)) << answers.said();
        heat = capture->file_name_text(0);
        ASSERT_NO_FATAL_FAILURE(catch_up());
        cb::box().set_input(kCaptureSwitch, true);
        ASSERT_TRUE(kw::test::pump_until([&] { return capture->capturing(); }));
        ASSERT_NO_FATAL_FAILURE(frames(4));
        cb::box().set_input(kCaptureSwitch, false);
        ASSERT_TRUE(kw::test::pump_until([&] { return !capture->capturing(); }));
    }
    // Where the judge sets times: Set Time mapped beside the replay window, which has the
    // server's keyboard, the recording expected open, and a Right key one field on.
    void judge_here(const std::string& recording) {
        EXPECT_TRUE(xi::wait_until([&] { return xi::framed(win(settime())); }))
            << "the Set Time window is not mapped" << answers.said();
        ASSERT_TRUE(xi::wm_sync());
        EXPECT_TRUE(xi::wait_until([&] {
            return xi::keyboard_in(win(*replay)) && replay->isActiveWindow();
        })) << "the window manager's active window is "
            << xi::active_window() << ", the replay window is " << win(*replay) << ", Set Time "
            << win(settime()) << " (state " << xi::wm_state(win(*replay)) << ", minimised "
            << replay->isMinimized() << "), the registration window "
            << win(platform::form<Form_Kelpwave_marathon>()) << ", the capture window "
            << (capture ? win(*capture) : 0);
        EXPECT_EQ(replay->current_file(), recording) << answers.said();
        if (!obj_QX3_Player || !obj_QX3_Player->File_open()) {
            ADD_FAILURE() << "no recording open: nothing to step";
            return;
        }
        EXPECT_TRUE(xi::wait_until([] { return !g_Capture_Running; }));
        const int field = replay->Slider_play->value();
        xi::press(XK_Right);
        EXPECT_TRUE(xi::wait_until([&] { return replay->Slider_play->value() == field + 1; }))
            << "the field went from " << field << " to " << replay->Slider_play->value() << " of "
            << replay->Slider_play->maximum();
    }

    Answers answers;
    std::string last, heat;
    bool started = false;
    Frm_vazad_2* replay = nullptr;
    Form_capture_multi_file* capture = nullptr;
};

// The table of ways into the replay window in marathon mode, walked in one day's order.
TEST_F(MarathonReplay, EveryWayIntoTheReplayWindowLeavesTheJudgeWhereHeSetsTimes) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    // --- Go! from the intro, then the recording opened with Ctrl+O.
    {
        SCOPED_TRACE("Go! from the intro");
        auto& intro = platform::form<Form_HDMI_marathon_Startup>();
        intro.Show();
        ASSERT_TRUE(xi::wait_until([&] { return xi::framed(win(intro)); }));
        QTest::mouseClick(intro.Command_Go, Qt::LeftButton);
        replay = &platform::form<Frm_vazad_2>();
        ASSERT_TRUE(xi::wait_keyboard_in(win(*replay)));
        xi::press(XK_o, true);
        ASSERT_NO_FATAL_FAILURE(judge_here(last));
    }
    ASSERT_NO_FATAL_FAILURE(to_the_capture_window());
    ASSERT_NO_FATAL_FAILURE(capture_a_heat("M1"));
    {
        SCOPED_TRACE("the capture window's \"Video   Replay\" after a capture");
        QTest::mouseClick(capture->Command_marathon_replay, Qt::LeftButton);
        ASSERT_NO_FATAL_FAILURE(judge_here(heat));
        if (replay->current_file() == heat) {
            EXPECT_GE(replay->Slider_play->maximum(), 4) << "the capture's frames are not there";
        }
    }
    {
        SCOPED_TRACE("Ctrl+L in the capture window");
        ASSERT_NO_FATAL_FAILURE(to_the_capture_window());
        xi::press(XK_l, true);
        ASSERT_NO_FATAL_FAILURE(judge_here(last));
    }
    {
        SCOPED_TRACE("the capture window's menu \"View last Finished heat\"");
        ASSERT_NO_FATAL_FAILURE(to_the_capture_window());
        capture->item_view_last->trigger();
        ASSERT_NO_FATAL_FAILURE(judge_here(last));
    }
    {
        SCOPED_TRACE("Ctrl+Finish on the heat's panel");
        ASSERT_NO_FATAL_FAILURE(to_the_capture_window());
        QPushButton* finish = capture->panel[0].Command_Finish;
        xi::Releases released;
        finish->installEventFilter(&released);
        const QPoint at = finish->mapToGlobal(finish->rect().center());
        xi::key(XK_Control_L, true);
        xi::sync();
        ASSERT_TRUE(xi::click_in(win(*capture), at.x(), at.y()));
        ASSERT_TRUE(xi::wait_until([&] { return released.seen > 0; }));
        finish->removeEventFilter(&released);
        xi::key(XK_Control_L, false);
        xi::sync();
        ASSERT_NO_FATAL_FAILURE(judge_here(heat));
    }
    // The capture window stays shown behind the heat Ctrl+Finish opened.
    {
        SCOPED_TRACE("back by a click on the replay window");
        ASSERT_TRUE(capture->isVisible());
        ASSERT_TRUE(xi::click_bare(*capture)) << "the capture window is nowhere shown";
        ASSERT_TRUE(xi::wait_keyboard_in(win(*capture)));
        ASSERT_TRUE(xi::wait_until([&] { return !settime().isVisible(); }));
        ASSERT_TRUE(xi::click_bare(*replay)) << "the replay window is nowhere shown";
        ASSERT_NO_FATAL_FAILURE(judge_here(heat));
    }
    {
        SCOPED_TRACE("back by a restore of the minimised replay window");
        ASSERT_TRUE(xi::minimise(win(*replay)));
        ASSERT_TRUE(xi::wait_keyboard_in(win(*capture)));
        ASSERT_TRUE(xi::wait_until([&] { return !settime().isVisible(); }));
        ASSERT_TRUE(xi::restore(win(*replay)));
        ASSERT_NO_FATAL_FAILURE(judge_here(heat));
    }
}

// A marathon recording opened in sprint mode: no lanes, no results to show. The judge is
// told what the recording is and how its finish times are set; the results window does not
// stand there empty, and the fields step.
TEST_F(MarathonReplay, AMarathonRecordingInSprintModeSaysSoAndSteps) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    replay = &platform::form<Frm_vazad_2>();
    replay->Show();
    ASSERT_TRUE(xi::wait_keyboard_in(win(*replay)));
    for (const bool from_capture : {false, true}) {
        SCOPED_TRACE(from_capture ? "Ctrl+L in the capture window" : "Ctrl+L in the replay window");
        answers.messages.clear();
        if (from_capture) {
            replay->item_video_capture->trigger();
            capture = kw::station::capture_window_if_loaded();
            ASSERT_NE(capture, nullptr);
            ASSERT_TRUE(xi::wait_keyboard_in(win(*capture)));
        }
        xi::press(XK_l, true);
        ASSERT_TRUE(xi::wait_until([&] { return replay->current_file() == last; }))
            << answers.said();
        EXPECT_TRUE(answers.told("is a marathon recording")) << "said:" << answers.said();
        EXPECT_TRUE(answers.told("\"Marathon\"")) << "said:" << answers.said();
        ASSERT_TRUE(xi::wm_sync());
        EXPECT_FALSE(platform::form<Frm_results>().isVisible())
            << "the results window stands there empty";
        ASSERT_TRUE(xi::wait_until(
            [&] { return xi::keyboard_in(win(*replay)) && replay->isActiveWindow(); }));
        const int field = replay->Slider_play->value();
        xi::press(XK_Right);
        EXPECT_TRUE(xi::wait_until([&] { return replay->Slider_play->value() == field + 1; }))
            << "the field went from " << field << " to " << replay->Slider_play->value();
    }
}

}  // namespace
