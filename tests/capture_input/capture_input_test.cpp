// The Capture button and the keys as a desktop drives them (tests/support/x_test_run.sh runs this
// under Xvfb and openbox): keys and mouse buttons come through the X server (XTEST) with
// its key repeat on, the camera delivers in real time on its own thread, and the window
// thread is at times held while input and frames queue behind it.
#include <X11/keysym.h>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/globals.h"
#include "core/window_utils.h"
#include "platform/clock.h"
#include "platform/control_box.h"
#include "platform/dialogs.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "recording/video_file_handler.h"
#include "station/capture_window.h"
#include "tests/race_day/x_input.h"
#include "tests/station/station_fixture.h"
#include "tests/support/fake_shell.h"
#include "viewer/replay_window.h"

namespace video = platform::video;
namespace cb = platform::control_box;
namespace dlg = platform::dialogs;
namespace xi = race_day::x_input;

namespace {

using namespace std::chrono_literals;

// A top-level window of another program.
class OtherProgram {
  public:
    OtherProgram() : win_(xi::other_window(1300, 700, 250, 250)) {}
    ~OtherProgram() { xi::close_other_window(win_); }
    bool ok() const { return win_ != 0; }
    // Shown by the window manager, its frame made.
    bool shown() const {
        return xi::wait_until([&] { return xi::framed(win_); });
    }
    // It takes the keyboard, as a click on it gives it.
    bool focus() { return xi::click_middle(win_); }

  private:
    unsigned long win_;
};

class CaptureInput : public kw::test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        ASSERT_TRUE(xi::available()) << "no X server with XTEST";
        set_up_station("event_name=Cup\r\n");
        g_Data_Folder = (xdg_data_home() / "Kelpwave").string();
        // The moments are the X server's: its event times and the camera's frames are on
        // the real tick.
        platform::clock::set_source(nullptr);
        shell.on_stop_capture = [] {
            if (auto* cw = kw::station::capture_window_if_loaded()) cw->Stop_Capture();
        };
        cb::set_kit_factory([] { return std::make_shared<cb::InterfaceKit>("2.1.6"); });
        cb::box().attach(4711);
        kw::station::show_capture_window();
        w = kw::station::capture_window_if_loaded();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->obj_Capture_HDMI() && w->obj_Capture_HDMI()->Running());
        ASSERT_TRUE(kw::test::pump_until([&] { return w->isActiveWindow(); }, 30000));
        ASSERT_TRUE(keyboard_here());
        ASSERT_NO_FATAL_FAILURE(camera_live(3));
        p(0).Text_Heat_ID->setText("X");
        QTest::mouseClick(p(0).Command_newFile, Qt::LeftButton);
        QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
        ASSERT_NE(w->start_pc_mill(0), 0);
        delivered = 0;
    }
    void TearDown() override {
        // Nothing left held for the next case.
        xi::key(XK_space, false);
        xi::key(XK_Control_L, false);
        xi::button(1, false);
        QApplication::processEvents();
        tear_down_station();
        kw::release_instance_lock();
        StationFixture::TearDown();
        cb::reset();
        cb::set_kit_factory(nullptr);
    }
    // The camera delivers n frames 20 ms apart; the window thread does nothing meanwhile.
    void camera(int n) {
        for (int k = 0; k < n; ++k) {
            std::this_thread::sleep_for(20ms);
            ASSERT_EQ(video::simulate_frames_on_camera_thread(1), 1);
            ++delivered;
        }
    }
    // The same, the window thread handling its events between the frames.
    void camera_live(int n) {
        for (int k = 0; k < n; ++k) {
            ASSERT_NO_FATAL_FAILURE(camera(1));
            QApplication::processEvents();
        }
    }
    // Every queued frame handled and the capture over.
    bool capture_ended(int limit_ms = 5000) {
        return kw::test::pump_until(
            [&] { return !w->capturing() && !w->obj_Capture_HDMI()->frames_queued(); }, limit_ms);
    }
    int32_t header_num(const char* what) {
        cls_VideoFile_handler f;
        f.File_name(path(0));
        EXPECT_TRUE(f.Open_RGB_File());
        const int32_t v = std::string(what) == "frames" ? f.Num_Frames() : f.Segments_Num();
        f.Close_File();
        return v;
    }
    QPoint centre(QWidget* c) { return c->mapToGlobal(c->rect().center()); }
    // The server sends the keys to the capture window (asked for again while it does not).
    bool keyboard_here() { return xi::wait_keyboard_in(xi::window_of(*w)); }
    // The server shows the widget's window on top at the point.
    bool shown_at(QWidget* c, const QPoint& at) {
        return xi::wait_until(
            [&] { return xi::top_at(at.x(), at.y()) == xi::top_of(xi::window_of(*c)); });
    }

    kw::test::FakeShell shell;
    int delivered = 0;
};

// Space held on Capture through the keyboard's repeat (a release and a press a repeat, or
// presses alone), with the window thread at times behind: one segment, every frame.
TEST_F(CaptureInput, SpaceHeldThroughTheKeyboardsRepeatIsOneSegmentWithEveryFrame) {
    // Every Space release the program is given is the key let go.
    struct Releases : QObject {
        int seen = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyRelease &&
                static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space)
                ++seen;
            return false;
        }
    } releases;
    w->Command_Capture->setFocus();
    ASSERT_TRUE(keyboard_here());
    xi::key(XK_space, true);
    ASSERT_TRUE(kw::test::pump_until([&] { return w->capturing(); }));
    qApp->installEventFilter(&releases);
    ASSERT_NO_FATAL_FAILURE(camera_live(40));
    ASSERT_NO_FATAL_FAILURE(camera(20));  // repeats queue up behind a busy window thread
    ASSERT_NO_FATAL_FAILURE(camera_live(20));
    ASSERT_TRUE(w->capturing());
    qApp->removeEventFilter(&releases);
    EXPECT_EQ(releases.seen, 0) << "the keyboard's repeats came as releases";
    xi::key(XK_space, false);
    ASSERT_TRUE(capture_ended());
    EXPECT_EQ(header_num("segments"), 1);
    EXPECT_EQ(header_num("frames"), delivered);
}

// Space pressed and let go while the window thread is held: the capture is the frames
// taken from the press to the release, by the moments the keyboard gave.
TEST_F(CaptureInput, ASpaceCaptureHandledLateKeepsTheMomentsOfPressAndRelease) {
    w->Command_Capture->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(keyboard_here());
    xi::key(XK_space, true);
    std::this_thread::sleep_for(5ms);
    ASSERT_NO_FATAL_FAILURE(camera(5));
    xi::key(XK_space, false);
    std::this_thread::sleep_for(5ms);
    ASSERT_NO_FATAL_FAILURE(camera(3));
    ASSERT_TRUE(capture_ended());
    // A frame event may come in before the press is read: it finds the capture off.
    EXPECT_GE(header_num("frames"), 4);
    EXPECT_LE(header_num("frames"), 5);
}

// Space let go in another program's window (it took the keyboard meanwhile): the capture
// ends then, not when Space is next pressed here.
TEST_F(CaptureInput, SpaceLetGoInAnotherProgramsWindowEndsTheCapture) {
    OtherProgram other;
    ASSERT_TRUE(other.ok());
    // The window manager may give the new window the keyboard: the operator comes back.
    ASSERT_TRUE(other.shown());
    ASSERT_TRUE(xi::wm_sync());
    ASSERT_TRUE(keyboard_here());
    ASSERT_TRUE(kw::test::pump_until([&] { return w->isActiveWindow(); }));
    w->Command_Capture->setFocus();
    xi::key(XK_space, true);
    ASSERT_TRUE(kw::test::pump_until([&] { return w->capturing(); }));
    ASSERT_NO_FATAL_FAILURE(camera_live(10));
    ASSERT_TRUE(other.focus());
    ASSERT_TRUE(kw::test::pump_until([] { return QGuiApplication::focusWindow() == nullptr; }));
    ASSERT_NO_FATAL_FAILURE(camera_live(10));
    EXPECT_TRUE(w->capturing()) << "Space is still held";
    xi::key(XK_space, false);
    ASSERT_TRUE(capture_ended(2000));
    ASSERT_NO_FATAL_FAILURE(camera_live(5));
    EXPECT_EQ(header_num("frames"), 20);
    EXPECT_FALSE(w->Command_Capture->isDown());
}

// A double-click held on Capture: its second press is a press, stamped when it was made,
// and its hold is watched; let go while a modal box is up, the capture ends there.
TEST_F(CaptureInput, ADoubleClickHeldOnCaptureIsAPressAndEndsWhereItIsLetGo) {
    const QPoint at = centre(w->Command_Capture);
    ASSERT_TRUE(shown_at(w->Command_Capture, at));
    xi::move_to(at.x(), at.y());
    ASSERT_TRUE(kw::test::pump_until([&] { return QCursor::pos() == at; }));
    const auto segments = g_Captured_Segments;
    xi::button(1, true);
    xi::button(1, false);
    ASSERT_TRUE(kw::test::pump_until(
        [&] { return g_Captured_Segments > segments && !w->Command_Capture->isDown(); }));
    // The second press comes while the window thread is behind.
    xi::button(1, true);
    std::this_thread::sleep_for(5ms);
    ASSERT_NO_FATAL_FAILURE(camera(3));
    ASSERT_TRUE(kw::test::pump_until([&] { return w->capturing(); }));
    ASSERT_NO_FATAL_FAILURE(camera_live(5));
    QWidget box;
    box.setWindowModality(Qt::ApplicationModal);
    box.setGeometry(at.x() - 100, at.y() + 60, 200, 100);
    box.show();
    ASSERT_TRUE(kw::test::pump_until([&] { return box.isVisible(); }));
    ASSERT_TRUE(xi::wait_until([&] { return xi::framed(xi::window_of(box)); }));
    ASSERT_NO_FATAL_FAILURE(camera_live(2));
    xi::move_to(at.x(), at.y() + 110);
    xi::button(1, false);
    std::this_thread::sleep_for(10ms);
    ASSERT_NO_FATAL_FAILURE(camera_live(3));
    box.close();
    ASSERT_TRUE(capture_ended(2000));
    ASSERT_NO_FATAL_FAILURE(camera_live(3));
    // The first frame after the release is the one that finds the mouse let go.
    EXPECT_EQ(header_num("frames"), 3 + 5 + 2);
}

// A key test answers whether the key is held now: Ctrl held while a box is opened and
// closed with the mouse is still held after it, and up once it is let go.
TEST_F(CaptureInput, AKeyHeldAcrossAModalBoxIsStillDownAfterIt) {
    xi::key(XK_Control_L, true);
    ASSERT_TRUE(kw::test::pump_until([] { return Ctrl_Is_Down(); }));
    dlg::set_backend(nullptr);
    QTimer click;
    click.setInterval(50);
    QObject::connect(&click, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isActiveWindow() || box->buttons().isEmpty()) return;
        const QPoint ok = centre(box->buttons().front());
        if (!xi::keyboard_in(xi::window_of(*box)) ||
            xi::top_at(ok.x(), ok.y()) != xi::top_of(xi::window_of(*box)))
            return;  // not yet where the server shows it
        click.stop();
        xi::move_to(ok.x(), ok.y());
        xi::button(1, true);
        xi::button(1, false);
    });
    click.start();
    dlg::MsgBox("Held across me");
    dlg::set_backend(&dialogs);
    EXPECT_TRUE(Ctrl_Is_Down()) << "Ctrl was never let go";
    xi::key(XK_Control_L, false);
    EXPECT_TRUE(kw::test::pump_until([] { return !Ctrl_Is_Down(); }));
}

}  // namespace
