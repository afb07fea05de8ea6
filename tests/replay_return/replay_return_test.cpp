// The judge back in the replay window from the capture window, the program wired over the
// simulated camera and driven through the X server (support/x_test_run.sh runs this under
// Xvfb and openbox). Every way into the capture window (a click on it, the window manager's
// focus once the replay window is minimised, "Video Capture", Ctrl+K) and every way back
// (a click, a restore, Ctrl+L, the menu, Ctrl+Finish), with the camera idle, a heat
// started or a capture on: back in the replay window the server's keyboard is there and a
// Right key steps the field. The camera is stopped there unless a capture is on; that
// capture goes on with every frame and is said once.
#include <X11/keysym.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/window_font.h"
#include "platform/clock.h"
#include "platform/control_box.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/video_simulated.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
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

enum class In { click, minimise, video_capture, ctrl_k };
enum class Back { click, restore, ctrl_l, menu, ctrl_finish };
enum class State { idle, heat_started, capture_on };

const char* name(In i) {
    const char* n[] = {"click on the capture window", "the window manager's focus after a minimise",
                       "\"Video Capture\"", "Ctrl+K"};
    return n[static_cast<int>(i)];
}
const char* name(Back b) {
    const char* n[] = {"click", "restore", "Ctrl+L", "the menu's \"View last Finished heat\"",
                       "Ctrl+Finish"};
    return n[static_cast<int>(b)];
}
const char* name(State s) {
    const char* n[] = {"camera idle", "heat started", "capture on"};
    return n[static_cast<int>(s)];
}

struct Row {
    In in;
    Back back;
    State state;
};

// Every way back each way in leaves: the replay window is clicked only where it is shown,
// restored only where it was minimised. Ctrl+Finish needs a heat to finish.
std::vector<Row> table() {
    std::vector<Row> rows;
    for (const State s : {State::idle, State::heat_started, State::capture_on})
        for (const In in : {In::click, In::minimise, In::video_capture, In::ctrl_k})
            for (const Back b :
                 {Back::click, Back::restore, Back::ctrl_l, Back::menu, Back::ctrl_finish}) {
                if (b == Back::click && in != In::click) continue;
                if (b == Back::restore && in != In::minimise) continue;
                if (b == Back::ctrl_finish && s == State::idle) continue;
                rows.push_back({in, b, s});
            }
    return rows;
}

const char kCaptureOn[] = "A capture is on";
// The control box's input that switches the capture on and off.
constexpr int kCaptureSwitch = 5;

// Answers every dialog with OK (the Open dialog with the recording) and keeps the
// message boxes' texts.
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
    int told_capture_on() const {
        int n = 0;
        for (const std::string& m : messages) n += m.rfind(kCaptureOn, 0) == 0;
        return n;
    }
    std::string open;
    std::vector<std::string> messages;
};

class ReplayReturn : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        ASSERT_TRUE(xi::available()) << "no X server with XTEST";
        kw::use_window_fonts();
        platform::dialogs::set_backend(&answers);
        platform::forms::set_modal_handler([](platform::Form& f) { f.hide(); });
        recording = (temp_dir() / "last.qx3").string();
        answers.open = recording;
        // The capture window right of the docked results window, as far as it fits, so
        // that a part shows beside the replay window.
        kw::test::set_up_station(xdg_data_home(), temp_dir(), false,
                                 "Form_capture_multi_file=24000,2250\r\n", recording);
        g_Monitor_Count = 1;
        g_Capture_Crop_Width = 80;
        g_Capture_Crop_Height = 240;
        g_JPG_Quality = 80;
        // The last heat captured, which Ctrl+L opens (a recording of at least 1 MB).
        kw::test::RecordingSpec spec;
        spec.frames = 60;
        spec.room = 20000;
        kw::test::make_recording(recording, spec);
        ASSERT_GE(fs::file_size(recording), 1048576u);
        cb::set_kit_factory([] { return std::make_shared<cb::InterfaceKit>("2.1.6"); });
        cb::box().attach(4711);
        kw::test::wire_with_simulated_camera();
        started = true;
        replay = &platform::form<Frm_vazad_2>();
        replay->Show();
        ASSERT_TRUE(xi::wait_keyboard_in(xi::window_of(*replay)));
        // The judge goes to the capture window, which starts the camera.
        replay->item_video_capture->trigger();
        capture = kw::station::capture_window_if_loaded();
        ASSERT_NE(capture, nullptr);
        ASSERT_TRUE(xi::wait_keyboard_in(xi::window_of(*capture)));
        ASSERT_TRUE(xi::wait_until([&] { return camera_on(); }));
        ASSERT_NO_FATAL_FAILURE(frames(3));
        clock.advance(5001);  // past the control box's lock-out after the load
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

    bool camera_on() const {
        return capture->obj_Capture_HDMI() && capture->obj_Capture_HDMI()->Running();
    }
    Form_capture_multi_file::Panel& panel0() { return capture->panel[0]; }
    unsigned long win(const QWidget& w) const { return xi::window_of(w); }
    // The keys go to the window, as the server has it (nothing asked of the window manager).
    bool keyboard_in(const QWidget& w) {
        return xi::wait_until([&] { return xi::keyboard_in(win(w)) && w.isActiveWindow(); });
    }
    void frames(int n) { kw::test::camera_frames(*capture, clock, n); }
    void catch_up() {
        kw::test::camera_catch_up(*capture, clock, [&] { return answers.said(); });
    }
    int32_t frames_in(const std::string& path) {
        cls_VideoFile_handler f;
        f.File_name(path);
        if (!f.Open_RGB_File()) return -1;
        const int32_t n = f.Num_Frames();
        f.Close_File();
        return n;
    }
    static std::string where(const QWidget& w) {
        std::ostringstream o;
        const QRect f = w.frameGeometry();
        o << f.x() << "," << f.y() << " " << f.width() << "x" << f.height()
          << (w.isVisible() ? "" : " hidden");
        return o.str();
    }

    // A heat on the panel: New file and start, then as many frames captured (none: a
    // recording without frames). Returns its recording.
    std::string heat_on(int i, const QString& id, int captured) {
        Form_capture_multi_file::Panel& p = capture->panel[static_cast<size_t>(i)];
        clock.advance(2500);  // past New file's double-click guard
        catch_up();
        p.Text_Heat_ID->setText(id);
        QTest::mouseClick(p.Command_newFile, Qt::LeftButton);
        clock.advance(100);
        QTest::mouseClick(p.Command_start, Qt::LeftButton);
        EXPECT_NE(capture->start_pc_mill(static_cast<int16_t>(i)), 0);
        const std::string path = capture->file_name_text(static_cast<int16_t>(i));
        if (captured > 0) {
            catch_up();
            cb::box().set_input(kCaptureSwitch, true);
            EXPECT_TRUE(kw::test::pump_until([&] { return capture->capturing(); }));
            frames(captured);
            cb::box().set_input(kCaptureSwitch, false);
            EXPECT_TRUE(kw::test::pump_until([&] { return !capture->capturing(); }));
        }
        return path;
    }
    // Ctrl+Finish as a hand does it: Ctrl held, a click on the panel's Finish button where
    // the server shows it, Ctrl let go once the click is handled; a quick hand lets Ctrl go
    // right after the click, before the program (busy) has handled it.
    void ctrl_finish(int i, bool quick = false) {
        QPushButton* finish = capture->panel[static_cast<size_t>(i)].Command_Finish;
        xi::Releases released;
        finish->installEventFilter(&released);
        const QPoint at = finish->mapToGlobal(finish->rect().center());
        xi::key(XK_Control_L, true);
        xi::sync();
        const bool clicked = xi::click_in(win(*capture), at.x(), at.y());
        if (quick) {
            xi::key(XK_Control_L, false);
            xi::sync();
        }
        const bool handled = clicked && xi::wait_until([&] { return released.seen > 0; });
        finish->removeEventFilter(&released);
        xi::key(XK_Control_L, false);
        xi::sync();
        ASSERT_TRUE(clicked) << "the Finish button is not shown on top";
        ASSERT_TRUE(handled) << "the click on Finish was not handled";
    }

    void run(const Row& row, int number);

    Answers answers;
    std::string recording;
    bool started = false;
    Frm_vazad_2* replay = nullptr;
    Form_capture_multi_file* capture = nullptr;
};

void ReplayReturn::run(const Row& row, int number) {
    // --- In the capture window: the state of the row.
    ASSERT_TRUE(xi::wait_keyboard_in(win(*capture)));
    ASSERT_TRUE(xi::wait_until([&] { return camera_on() && g_Capture_Running; }))
        << "the camera is off in the capture window: running " << camera_on() << ", for it "
        << g_Capture_Running << answers.said() << " "
        << capture->panel[0].Label_camera_message->text().toStdString();
    std::string heat;
    if (row.state != State::idle) {
        clock.advance(2500);  // past New file's double-click guard
        // A heat starts with the camera's frames seen.
        ASSERT_NO_FATAL_FAILURE(catch_up());
        panel0().Text_Heat_ID->setText(QString("H%1").arg(number));
        QTest::mouseClick(panel0().Command_newFile, Qt::LeftButton);
        clock.advance(100);
        QTest::mouseClick(panel0().Command_start, Qt::LeftButton);
        ASSERT_NE(capture->start_pc_mill(0), 0);
        heat = capture->file_name_text(0);
        // A first capture, so that the heat has fields to step through.
        ASSERT_NO_FATAL_FAILURE(catch_up());
        cb::box().set_input(kCaptureSwitch, true);
        ASSERT_TRUE(kw::test::pump_until([&] { return capture->capturing(); }));
        ASSERT_NO_FATAL_FAILURE(frames(4));
        cb::box().set_input(kCaptureSwitch, false);
        ASSERT_TRUE(kw::test::pump_until([&] { return !capture->capturing(); }));
        ASSERT_EQ(frames_in(heat), 4)
            << "written " << capture->Label_num_written->text().toStdString() << ", camera at "
            << capture->obj_Capture_HDMI()->last_Capture_mill() << ", clock " << clock.tick_ms();
    }
    if (row.state == State::capture_on) {
        // The control box's switch: the next heat is recorded while the judge replays.
        ASSERT_NO_FATAL_FAILURE(catch_up());
        cb::box().set_input(kCaptureSwitch, true);
        ASSERT_TRUE(kw::test::pump_until([&] { return capture->capturing(); }));
    }
    const int told_before = answers.told_capture_on();

    // --- The replay window over the capture window, as a heat opened from it leaves it,
    // the last heat opened from its menu.
    capture->item_view_recording->trigger();
    replay->item_open->trigger();
    ASSERT_TRUE(obj_QX3_Player && obj_QX3_Player->File_open()) << answers.said();
    ASSERT_TRUE(keyboard_in(*replay));
    ASSERT_TRUE(xi::wait_until([] { return !g_Capture_Running; }));

    // --- Into the capture window, which starts the camera for itself.
    switch (row.in) {
        case In::click:
            ASSERT_TRUE(xi::click_bare(*capture))
                << "the capture window is nowhere shown: " << where(*capture) << ", replay "
                << where(*replay) << ", results " << where(platform::form<Frm_results>())
                << "; at 1000,160 " << xi::top_at(1000, 160) << ", capture's "
                << xi::top_of(win(*capture)) << ", replay's " << xi::top_of(win(*replay));
            break;
        case In::minimise:
            ASSERT_TRUE(xi::minimise(win(*replay)));
            break;
        case In::video_capture:
            replay->item_video_capture->trigger();
            break;
        case In::ctrl_k:
            xi::press(XK_k, true);
            break;
    }
    ASSERT_TRUE(keyboard_in(*capture));
    ASSERT_TRUE(xi::wait_until([] { return g_Capture_Running; }))
        << "the capture window's activation did not start the camera";
    if (row.state == State::capture_on) {
        ASSERT_NO_FATAL_FAILURE(frames(2));
    }

    // --- Back to the replay window.
    switch (row.back) {
        case Back::click:
            ASSERT_TRUE(xi::click_bare(*replay)) << "the replay window is nowhere shown";
            break;
        case Back::restore:
            ASSERT_TRUE(xi::restore(win(*replay)));
            break;
        case Back::ctrl_l:
            xi::press(XK_l, true);
            break;
        case Back::menu:
            capture->item_view_last->trigger();
            break;
        case Back::ctrl_finish: {
            QPushButton* finish = panel0().Command_Finish;
            xi::Releases released;
            finish->installEventFilter(&released);
            const QPoint at = finish->mapToGlobal(finish->rect().center());
            xi::key(XK_Control_L, true);
            xi::sync();
            ASSERT_TRUE(xi::click_in(win(*capture), at.x(), at.y()));
            // Ctrl held until the click is handled, as a hand holds it.
            ASSERT_TRUE(xi::wait_until([&] { return released.seen > 0; }));
            finish->removeEventFilter(&released);
            xi::key(XK_Control_L, false);
            xi::sync();
            if (row.state == State::capture_on) {
                // Refused while a capture is on (a beep): the judge goes back by Ctrl+L.
                ASSERT_TRUE(xi::wm_sync());
                ASSERT_TRUE(capture->capturing());
                ASSERT_TRUE(keyboard_in(*capture));
                xi::press(XK_l, true);
            }
            break;
        }
    }
    // With its docked results window, once the window manager has handled its show.
    ASSERT_TRUE(xi::wait_until([&] { return xi::framed(win(platform::form<Frm_results>())); }));
    ASSERT_TRUE(xi::wm_sync());
    ASSERT_TRUE(keyboard_in(*replay))
        << "the window manager's active window is " << xi::active_window()
        << ", the replay window is " << win(*replay) << " (state " << xi::wm_state(win(*replay))
        << ", minimised " << replay->isMinimized() << "), the capture window " << win(*capture)
        << ", the results window " << win(platform::form<Frm_results>()) << " shown "
        << xi::framed(win(platform::form<Frm_results>())) << "; panel 0 "
        << capture->file_name_text(0) << ", open " << obj_QX3_Player->File_name();
    // The replay works: the camera keeps it still no longer, and a Right key steps.
    ASSERT_TRUE(obj_QX3_Player && obj_QX3_Player->File_open()) << answers.said();
    EXPECT_TRUE(xi::wait_until([] { return !g_Capture_Running; }))
        << "the camera still runs for the capture window";
    // The keys step the field, one a Right, also where Ctrl+Finish opened the heat with
    // Ctrl held.
    const int field = replay->Slider_play->value();
    xi::press(XK_Right);
    EXPECT_TRUE(xi::wait_until([&] { return replay->Slider_play->value() == field + 1; }))
        << "the field went from " << field << " to " << replay->Slider_play->value() << " of "
        << replay->Slider_play->maximum() << ", the camera for the capture window "
        << g_Capture_Running;
    if (row.state == State::capture_on) {
        // The capture goes on with every frame, and the judge is told so once.
        EXPECT_TRUE(capture->capturing());
        EXPECT_TRUE(camera_on());
        ASSERT_NO_FATAL_FAILURE(frames(3));
        EXPECT_EQ(answers.told_capture_on() - told_before, 1);
    } else {
        EXPECT_FALSE(camera_on()) << "the camera runs on in the replay window";
        EXPECT_EQ(answers.told_capture_on(), told_before);
    }

    // --- Back to the capture window for the next row: the capture off, the heat finished.
    replay->item_video_capture->trigger();
    ASSERT_TRUE(xi::wait_keyboard_in(win(*capture)));
    if (row.state == State::capture_on) {
        cb::box().set_input(kCaptureSwitch, false);
        ASSERT_TRUE(kw::test::pump_until([&] { return !capture->capturing(); }));
        EXPECT_EQ(frames_in(heat), 4 + 2 + 3) << "frames of the capture were lost";
    }
    if (row.state != State::idle && capture->start_pc_mill(0) != 0 &&
        capture->file_name_text(0).find("finished") == std::string::npos)
        QTest::mouseClick(panel0().Command_Finish, Qt::LeftButton);
}

TEST_F(ReplayReturn, BackFromTheCaptureWindowTheReplayWorksAndARunningCaptureGoesOn) {
    int number = 0;
    for (const Row& row : table()) {
        std::ostringstream what;
        what << "row " << ++number << ": " << name(row.in) << ", back by " << name(row.back) << ", "
             << name(row.state);
        SCOPED_TRACE(what.str());
        run(row, number);
        if (HasFatalFailure()) return;
    }
}

// A heat whose recording has no frames refused by Ctrl+Finish ("No video frames in this
// file!", the real message answered by a click on its OK), the judge back in the capture
// window by Ctrl+K: the next Ctrl+Finish on a heat with frames opens it, the replay and
// results windows shown, the keys in the replay window and a Right key stepping the field.
TEST_F(ReplayReturn, AfterARefusedCtrlFinishTheNextOpensTheHeat) {
    const std::string good = heat_on(1, "Good", 4);
    const std::string empty = heat_on(0, "Empty", 0);
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(good, empty);
    ASSERT_EQ(frames_in(good), 4);
    ASSERT_EQ(frames_in(empty), 0);

    // The real message box, answered once the server shows its OK on top.
    platform::dialogs::set_backend(nullptr);
    const xi::MessageAnswered box = xi::answer_message([&] { ctrl_finish(0); });
    platform::dialogs::set_backend(&answers);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(box.closed) << "no message was answered";
    ASSERT_FALSE(box.given_up) << "the message was never shown on top";
    EXPECT_NE(box.said.find("No video frames in this file!"), std::string::npos) << box.said;
    ASSERT_TRUE(!obj_QX3_Player || !obj_QX3_Player->File_open());

    ASSERT_TRUE(xi::wm_sync());
    ASSERT_NO_FATAL_FAILURE(ctrl_finish(1, true));
    ASSERT_TRUE(xi::wait_until([&] {
        return obj_QX3_Player && obj_QX3_Player->File_open() && obj_QX3_Player->File_name() == good;
    })) << "the heat with frames did not open: "
        << answers.said();
    Frm_results& results = platform::form<Frm_results>();
    ASSERT_TRUE(xi::wait_until([&] {
        return xi::framed(win(*replay)) && xi::framed(win(results));
    })) << "replay "
        << where(*replay) << " framed " << xi::framed(win(*replay)) << ", results "
        << where(results) << " framed " << xi::framed(win(results));
    ASSERT_TRUE(xi::wm_sync());
    ASSERT_TRUE(keyboard_in(*replay))
        << "the window manager's active window is " << xi::active_window() << ", the replay window "
        << win(*replay) << ", the results window " << win(results);
    const int field = replay->Slider_play->value();
    xi::press(XK_Right);
    EXPECT_TRUE(xi::wait_until([&] { return replay->Slider_play->value() == field + 1; }))
        << "the field went from " << field << " to " << replay->Slider_play->value();
}

// A heat open in the replay window at a field of the judge's, then in the capture window
// (clicked) a Ctrl+Finish on a heat whose recording has no frames: the message (the real
// box, answered by its OK), and back in the replay window (a click) the same heat at the
// same field, the keys there and a Right key stepping it.
TEST_F(ReplayReturn, ARefusedCtrlFinishLeavesTheHeatShownAtItsField) {
    const std::string empty = heat_on(0, "Empty", 0);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(frames_in(empty), 0);
    capture->item_view_recording->trigger();
    replay->item_open->trigger();
    ASSERT_TRUE(obj_QX3_Player && obj_QX3_Player->File_open()) << answers.said();
    ASSERT_TRUE(keyboard_in(*replay));
    const int32_t frames = obj_QX3_Player->Num_Frames();
    replay->Slider_play->setValue(17);
    const std::string field = replay->Lbl_frameno->text().toStdString();
    ASSERT_EQ(field, "0017");

    // Into the capture window by a click on it ("Video Capture" would close the heat).
    ASSERT_TRUE(xi::click_bare(*capture)) << "the capture window is nowhere shown";
    ASSERT_TRUE(keyboard_in(*capture));
    platform::dialogs::set_backend(nullptr);
    const xi::MessageAnswered box = xi::answer_message([&] { ctrl_finish(0); });
    platform::dialogs::set_backend(&answers);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(box.closed) << "no message was answered";
    ASSERT_FALSE(box.given_up) << "the message was never shown on top";
    EXPECT_NE(box.said.find("No video frames in this file!"), std::string::npos) << box.said;

    // Back in the replay window by a click on it, as the judge goes back.
    ASSERT_TRUE(xi::wm_sync());
    ASSERT_TRUE(xi::click_bare(*replay)) << "the replay window is nowhere shown";
    ASSERT_TRUE(xi::wm_sync());
    ASSERT_TRUE(keyboard_in(*replay))
        << "the window manager's active window is " << xi::active_window() << ", the replay window "
        << win(*replay) << ", the capture window " << win(*capture);
    ASSERT_TRUE(obj_QX3_Player->File_open());
    EXPECT_EQ(obj_QX3_Player->File_name(), recording);
    EXPECT_EQ(replay->current_file(), recording);
    EXPECT_EQ(obj_QX3_Player->Num_Frames(), frames);
    EXPECT_EQ(replay->Lbl_frameno->text().toStdString(), field);
    EXPECT_EQ(replay->what_to_do(), "");
    xi::press(XK_Right);
    EXPECT_TRUE(xi::wait_until([&] { return replay->Lbl_frameno->text() == "0018"; }))
        << "the field shown is " << replay->Lbl_frameno->text().toStdString();
}

// A heat started and one finished, the finished one opened by Ctrl+Finish (the replay
// and results windows over the capture window, which stays shown): back in the capture
// window whatever way, the server's keyboard is there on the Capture button, not on the
// Finish button clicked, and Space held captures into the started heat.
TEST_F(ReplayReturn, BackFromAHeatOpenedByCtrlFinishSpaceCaptures) {
    const std::string done = heat_on(0, "Done", 4);
    QTest::mouseClick(panel0().Command_Finish, Qt::LeftButton);
    ASSERT_NE(capture->file_name_text(0).find("finished"), std::string::npos);
    const std::string next = heat_on(1, "Next", 0);
    ASSERT_FALSE(HasFailure());
    // A text box of the capture window and a point of it the server shows beside the
    // replay window.
    const auto shown_box = [&]() -> std::pair<QWidget*, QPoint> {
        QWidget* boxes[] = {capture->Text_Event_name, panel0().Text_Heat_ID,
                            capture->panel[1].Text_Heat_ID};
        for (QWidget* b : boxes)
            for (const int x : {b->width() / 10, b->width() / 2, b->width() * 9 / 10}) {
                const QPoint at = b->mapToGlobal(QPoint(x, b->height() / 2));
                if (xi::top_at(at.x(), at.y()) == xi::top_of(win(*capture))) return {b, at};
            }
        return {nullptr, {}};
    };
    const auto to_the_finished_heat = [&] {
        ASSERT_TRUE(keyboard_in(*capture));
        ASSERT_NO_FATAL_FAILURE(ctrl_finish(0));
        ASSERT_TRUE(xi::wait_until([&] {
            return obj_QX3_Player && obj_QX3_Player->File_open() &&
                   obj_QX3_Player->File_name() == done;
        })) << answers.said();
        ASSERT_TRUE(xi::wm_sync());
        ASSERT_TRUE(keyboard_in(*replay));
        ASSERT_TRUE(capture->isVisible());
    };
    for (const In in : {In::click, In::minimise, In::video_capture, In::ctrl_k}) {
        SCOPED_TRACE(name(in));
        ASSERT_NO_FATAL_FAILURE(to_the_finished_heat());

        switch (in) {
            case In::click:
                ASSERT_TRUE(xi::click_bare(*capture)) << "the capture window is nowhere shown";
                break;
            case In::minimise:
                ASSERT_TRUE(xi::minimise(win(*replay)));
                break;
            case In::video_capture:
                replay->item_video_capture->trigger();
                break;
            case In::ctrl_k:
                xi::press(XK_k, true);
                break;
        }
        ASSERT_TRUE(keyboard_in(*capture));
        ASSERT_TRUE(xi::wait_until([] { return g_Capture_Running; }));
        QWidget* focus = QApplication::focusWidget();
        EXPECT_EQ(focus, capture->Command_Capture)
            << "the keyboard is on " << (focus ? focus->objectName().toStdString() : "nothing");
        EXPECT_TRUE(capture->testAttribute(Qt::WA_KeyboardFocusChange)) << "no focus drawn";

        // Space held captures into the started heat, which stays started.
        ASSERT_NO_FATAL_FAILURE(catch_up());
        const int32_t before = frames_in(next);
        xi::key(XK_space, true);
        xi::sync();
        const bool on = xi::wait_until([&] { return capture->capturing(); });
        if (on) {
            ASSERT_NO_FATAL_FAILURE(frames(3));
        }
        xi::key(XK_space, false);
        xi::sync();
        EXPECT_TRUE(on) << "Space captured nothing";
        ASSERT_TRUE(xi::wait_until([&] { return !capture->capturing(); }));
        if (on) {
            EXPECT_GT(frames_in(next), before) << "no frames recorded";
        }
        EXPECT_NE(capture->start_pc_mill(1), 0);
        EXPECT_EQ(capture->file_name_text(1).find("finished"), std::string::npos)
            << "the started heat was finished";
    }
    // A click on a control of the capture window gives that control the keys.
    SCOPED_TRACE("a click on a control");
    ASSERT_NO_FATAL_FAILURE(to_the_finished_heat());
    const auto [box, at] = shown_box();
    if (!box) {
        // A small screen: the replay and results windows cover every text box.
        std::cout << "No text box of the capture window shown (capture " << where(*capture)
                  << ", replay " << where(*replay) << ", results "
                  << where(platform::form<Frm_results>()) << "): no click on a control\n";
        return;
    }
    ASSERT_TRUE(xi::click_in(win(*capture), at.x(), at.y()));
    ASSERT_TRUE(keyboard_in(*capture));
    EXPECT_TRUE(xi::wait_until([&] { return box->hasFocus(); }))
        << "the click left the keys on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : "nothing");
}

// Ctrl+L in the capture window with nothing open and the last heat's recording gone: the
// message, and the replay window, which has the keys, says what to do.
TEST_F(ReplayReturn, ARefusedCtrlLWithNothingOpenSaysWhatToDo) {
    ASSERT_TRUE(!obj_QX3_Player || !obj_QX3_Player->File_open());
    g_Last_Captured_File = (temp_dir() / "gone.qx3").string();
    answers.messages.clear();
    ASSERT_TRUE(keyboard_in(*capture));
    xi::press(XK_l, true);
    ASSERT_TRUE(xi::wait_until([&] { return !answers.messages.empty(); }));
    EXPECT_EQ(answers.messages, std::vector<std::string>{"No last file known!"});
    ASSERT_TRUE(xi::wait_until([&] { return xi::framed(win(*replay)); }));
    ASSERT_TRUE(xi::wm_sync());
    EXPECT_TRUE(keyboard_in(*replay));
    EXPECT_EQ(replay->what_to_do(), Frm_vazad_2::kWhatToDo);
}

}  // namespace
