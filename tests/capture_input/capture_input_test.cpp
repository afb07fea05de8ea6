// The Capture button and the keys as a desktop drives them (tests/support/x_test_run.sh runs this
// under Xvfb and openbox): keys and mouse buttons come through the X server (XTEST) with
// its key repeat on, the camera delivers in real time on its own thread, and the window
// thread is at times held while input and frames queue behind it.
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "core/globals.h"
#include "core/window_utils.h"
#include "platform/clock.h"
#include "platform/control_box.h"
#include "platform/dialogs.h"
#include "platform/held_input.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "platform/x11_keys.h"
#include "recording/video_file_handler.h"
#include "shell/shutdown.h"
#include "station/capture_window.h"
#include "tests/race_day/x_input.h"
#include "tests/station/station_fixture.h"
#include "tests/support/fake_shell.h"
#include "tests/support/record_ticks.h"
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
    unsigned long window() const { return win_; }
    // Shown by the window manager, its frame made.
    bool shown() const {
        return xi::wait_until([&] { return xi::framed(win_); });
    }
    // It takes the keyboard, as a click on it gives it.
    bool focus() { return xi::click_middle(win_); }

  private:
    unsigned long win_;
};

// The X server's own state, asked on a connection of the test's own: what the window
// manager has done is waited for here before the next input is sent.
xcb_connection_t* server() {
    static xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    return c;
}
xcb_window_t root() {
    return xcb_setup_roots_iterator(xcb_get_setup(server())).data->root;
}
bool viewable(unsigned long window) {
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
        server(), xcb_get_window_attributes(server(), static_cast<xcb_window_t>(window)), nullptr);
    const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return shown;
}
bool has_focus(unsigned long window) {
    xcb_get_input_focus_reply_t* f =
        xcb_get_input_focus_reply(server(), xcb_get_input_focus(server()), nullptr);
    const bool has = f && f->focus == window;
    std::free(f);
    return has;
}
// Asks the window manager to minimise a top-level window, as its title bar's button does
// (the ICCCM's WM_CHANGE_STATE to the iconic state).
void minimise(unsigned long window) {
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        server(), xcb_intern_atom(server(), 0, 15, "WM_CHANGE_STATE"), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = static_cast<xcb_window_t>(window);
    e.type = atom->atom;
    e.data.data32[0] = 3;  // IconicState
    std::free(atom);
    xcb_send_event(server(), 0, root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(server());
}
// The server has the key (a virtual-key code) up.
bool key_up_on_server(int vk) {
    xcb_query_keymap_reply_t* k =
        xcb_query_keymap_reply(server(), xcb_query_keymap(server()), nullptr);
    bool up = k != nullptr;
    for (const uint8_t code : platform::x11::key_codes(vk))
        if (k && ((k->keys[code / 8] >> (code % 8)) & 1)) up = false;
    std::free(k);
    return up;
}
// The server has the left mouse button, or Space, up.
bool let_go_on_server(bool button) {
    if (button) {
        xcb_query_pointer_reply_t* p =
            xcb_query_pointer_reply(server(), xcb_query_pointer(server(), root()), nullptr);
        const bool up = p && !(p->mask & XCB_BUTTON_MASK_1);
        std::free(p);
        return up;
    }
    return key_up_on_server(platform::keys::VK_SPACE);
}
// Gives the keyboard to a window, as another program taking it does.
void give_keyboard(unsigned long window) {
    xcb_set_input_focus(server(), XCB_INPUT_FOCUS_POINTER_ROOT, static_cast<xcb_window_t>(window),
                        XCB_CURRENT_TIME);
    xcb_flush(server());
}

class CaptureInput : public kw::test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        ASSERT_TRUE(xi::available()) << "no X server with XTEST";
        set_up_station("event_name=Cup\r\n");
        g_Data_Folder = (xdg_data_home() / "Kelpwave").string();
        use_clock();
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
    // The moments are the X server's: its event times and the camera's frames are on the
    // real tick.
    virtual void use_clock() { platform::clock::set_source(nullptr); }
    // The camera delivers n frames 20 ms apart; the window thread does nothing meanwhile.
    void camera(int n) {
        for (int k = 0; k < n; ++k) {
            std::this_thread::sleep_for(20ms);
            if (!platform::clock::tick_is_monotonic()) clock.advance(20);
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
    // A left click through the server, once the program has handled it (its release
    // delivered): a later key comes after it.
    bool click_handled(const QPoint& at) {
        xi::Releases releases;
        qApp->installEventFilter(&releases);
        const bool clicked = xi::click_in(xi::window_of(*w), at.x(), at.y()) &&
                             kw::test::pump_until([&] { return releases.seen > 0; });
        qApp->removeEventFilter(&releases);
        return clicked;
    }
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

// Every hold of Capture ends at its release, wherever the release goes: the mouse, Space
// and a double-click's second press, with the window shown, minimised by the window
// manager (its unmap ends the pointer grab), under a modal box (a release over the
// window the box blocks is dropped), and with another program holding the keyboard.
// Every frame of the hold is recorded and none from the release on, the window thread
// held while the frame after the release is taken.
enum class Hold { mouse, space, double_click };
enum class While { shown, minimised, under_a_box, keyboard_elsewhere };
struct HoldCase {
    Hold hold;
    While state;
};
std::string hold_name(const testing::TestParamInfo<HoldCase>& info) {
    const char* hold[] = {"Mouse", "Space", "DoubleClick"};
    const char* state[] = {"Shown", "Minimised", "UnderABox", "KeyboardElsewhere"};
    return std::string(hold[static_cast<int>(info.param.hold)]) +
           state[static_cast<int>(info.param.state)];
}

class CaptureHolds : public CaptureInput, public testing::WithParamInterface<HoldCase> {};

TEST_P(CaptureHolds, TheCaptureEndsAtTheRelease) {
    const HoldCase c = GetParam();
    const std::string file = path(0);
    const unsigned long window = w->winId();
    std::unique_ptr<OtherProgram> other;
    if (c.state == While::keyboard_elsewhere) {
        other = std::make_unique<OtherProgram>();
        ASSERT_TRUE(other->ok());
        ASSERT_TRUE(kw::test::pump_until([&] { return viewable(other->window()); }));
        // The window manager may give the new window the keyboard: the operator comes back.
        w->activateWindow();
        ASSERT_TRUE(kw::test::pump_until([&] { return has_focus(window) && w->isActiveWindow(); }));
    }
    const QPoint at = centre(w->Command_Capture);
    if (c.hold == Hold::space) {
        w->Command_Capture->setFocus();
        ASSERT_TRUE(kw::test::pump_until(
            [&] { return has_focus(window) && w->Command_Capture->hasFocus(); }));
    } else {
        xi::move_to(at.x(), at.y());
        ASSERT_TRUE(kw::test::pump_until([&] { return QCursor::pos() == at; }));
    }
    if (c.hold == Hold::double_click) {
        const auto segments = g_Captured_Segments;
        xi::button(1, true);
        xi::button(1, false);
        ASSERT_TRUE(kw::test::pump_until(
            [&] { return g_Captured_Segments > segments && !w->Command_Capture->isDown(); }));
    }
    const size_t before = kw::test::record_ticks(file).size();
    const int32_t segments = header_num("segments");
    if (c.hold == Hold::space)
        xi::key(XK_space, true);
    else
        xi::button(1, true);
    ASSERT_TRUE(kw::test::pump_until([&] { return w->capturing(); }));
    ASSERT_NO_FATAL_FAILURE(camera_live(5));

    QWidget box;
    switch (c.state) {
        case While::shown:
            break;
        case While::minimised:
            ASSERT_NO_FATAL_FAILURE(minimise(window));
            ASSERT_TRUE(kw::test::pump_until([&] { return !viewable(window); }));
            break;
        case While::under_a_box:
            box.setWindowModality(Qt::ApplicationModal);
            box.setGeometry(at.x() - 400, at.y() + 150, 200, 100);
            box.show();
            ASSERT_TRUE(kw::test::pump_until([&] {
                return viewable(box.winId()) && has_focus(box.winId()) && box.isActiveWindow();
            }));
            break;
        case While::keyboard_elsewhere:
            give_keyboard(other->window());
            ASSERT_TRUE(kw::test::pump_until([&] {
                return has_focus(other->window()) && QGuiApplication::focusWindow() == nullptr;
            }));
            break;
    }
    ASSERT_NO_FATAL_FAILURE(camera_live(5));
    ASSERT_TRUE(w->capturing()) << "the capture ended while the button was held";

    if (c.hold == Hold::space)
        xi::key(XK_space, false);
    else
        xi::button(1, false);
    // Let go by the moment the server has it up (a loaded server takes its time).
    QElapsedTimer asked;
    asked.start();
    while (!let_go_on_server(c.hold != Hold::space) && asked.elapsed() < 5000) {
    }
    const int32_t let_go = platform::clock::tick_ms();
    ASSERT_TRUE(let_go_on_server(c.hold != Hold::space));
    // The frame after the release is taken while the window thread is still held.
    ASSERT_NO_FATAL_FAILURE(camera(1));
    ASSERT_TRUE(capture_ended(3000)) << "the capture ran on after the release";
    ASSERT_NO_FATAL_FAILURE(camera_live(3));

    const std::vector<int32_t> ticks = kw::test::record_ticks(file);
    EXPECT_EQ(header_num("segments"), segments + 1);
    ASSERT_GT(ticks.size(), before);
    EXPECT_EQ(ticks.size() - before, 10u) << "frames of the hold, ms before the release: " << [&] {
        std::string at;
        for (size_t k = before; k < ticks.size(); ++k)
            at += std::to_string(platform::clock::tick_diff(let_go, ticks[k])) + " ";
        return at;
    }();
    EXPECT_LE(platform::clock::tick_diff(ticks.back(), let_go), 0)
        << "a frame recorded after the release";
    EXPECT_FALSE(w->Command_Capture->isDown());
    if (c.state == While::minimised) {
        w->showNormal();
        EXPECT_TRUE(kw::test::pump_until([&] { return viewable(window); }));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryHoldEverywhere, CaptureHolds,
                         testing::Values(HoldCase{Hold::mouse, While::shown},
                                         HoldCase{Hold::mouse, While::minimised},
                                         HoldCase{Hold::mouse, While::under_a_box},
                                         HoldCase{Hold::mouse, While::keyboard_elsewhere},
                                         HoldCase{Hold::space, While::shown},
                                         HoldCase{Hold::space, While::minimised},
                                         HoldCase{Hold::space, While::under_a_box},
                                         HoldCase{Hold::space, While::keyboard_elsewhere},
                                         HoldCase{Hold::double_click, While::shown},
                                         HoldCase{Hold::double_click, While::minimised},
                                         HoldCase{Hold::double_click, While::under_a_box},
                                         HoldCase{Hold::double_click, While::keyboard_elsewhere}),
                         hold_name);

// A machine up for less than ten minutes, its tick and the server's times small. A hold
// made in the program (a test's press and release, whose time stamps are a counter of
// their own) is taken as happening when it is handled, whatever the server's clock could
// have read then: every frame of the hold is kept.
class FreshMachine : public CaptureInput {
  protected:
    void use_clock() override {
        clock.set_tick(9 * 60 * 1000 + 20 * 1000);
        clock.set_servers_clock(true);
        platform::clock::set_source(&clock);
    }
};

TEST_F(FreshMachine, AHoldMadeInTheProgramKeepsEveryFrameOfIt) {
    const std::string file = path(0);
    for (const Hold hold : {Hold::mouse, Hold::space}) {
        SCOPED_TRACE(hold == Hold::mouse ? "mouse" : "Space");
        const size_t before = kw::test::record_ticks(file).size();
        if (hold == Hold::mouse) {
            QTest::mousePress(w->Command_Capture, Qt::LeftButton);
        } else {
            w->Command_Capture->setFocus();
            QTest::keyPress(w->Command_Capture, Qt::Key_Space);
        }
        ASSERT_TRUE(kw::test::pump_until([&] { return w->capturing(); }));
        ASSERT_NO_FATAL_FAILURE(camera_live(10));
        if (hold == Hold::mouse)
            QTest::mouseRelease(w->Command_Capture, Qt::LeftButton);
        else
            QTest::keyRelease(w->Command_Capture, Qt::Key_Space);
        ASSERT_TRUE(capture_ended());
        EXPECT_EQ(kw::test::record_ticks(file).size() - before, 10u);
        ASSERT_NO_FATAL_FAILURE(camera_live(3));
    }
}

// A held button is watched by the server's raw events: the watch asks the server once
// at its start and once after each event, not again and again through the hold.
TEST_F(CaptureInput, AHeldButtonIsWatchedWithoutAskingTheServerAgainAndAgain) {
    std::atomic<int> released = 0;
    platform::HeldInputWatch watch([&](unsigned, int32_t) { ++released; });
    ASSERT_TRUE(watch.available());
    // Over the bare desktop, where a left press does nothing.
    xi::move_to(1590, 990);
    xi::button(1, true);
    xi::sync();
    watch.watch_button(1);
    ASSERT_TRUE(kw::test::pump_until([&] { return watch.questions() >= 1; }));
    ASSERT_NO_FATAL_FAILURE(camera_live(25));  // half a second of a hold
    const unsigned asked = watch.questions();
    xi::button(1, false);
    ASSERT_TRUE(kw::test::pump_until([&] { return released == 1; }));
    EXPECT_LE(asked, 2u);
    EXPECT_LE(watch.questions(), asked + 2);
}

// The button let go just after the server answered that it is down, as the watch, woken by
// another key (Esc tapped as the abort question comes up), reads what came meanwhile: that
// release is the last event the server sends, and the watch sees it rather than waiting on.
TEST_F(CaptureInput, AReleaseJustAfterTheServersAnswerEndsTheWatch) {
    std::mutex m;
    std::condition_variable cv;
    bool asked = false, let_go = false;
    std::atomic<int> released = 0;
    platform::HeldInputWatch watch([&](unsigned, int32_t) { ++released; });
    ASSERT_TRUE(watch.available());
    // Never left waiting in its hook, whatever fails.
    struct Go {
        std::function<void()> go;
        ~Go() { go(); }
    } go{[&] {
        const std::lock_guard<std::mutex> lock(m);
        let_go = true;
        cv.notify_all();
    }};
    xi::move_to(1590, 990);
    xi::button(1, true);
    xi::sync();
    watch.watch_button(1);
    ASSERT_TRUE(kw::test::pump_until([&] { return watch.questions() >= 1; }));
    watch.after_each_answer([&] {
        std::unique_lock<std::mutex> lock(m);
        asked = true;
        cv.notify_all();
        cv.wait(lock, [&] { return let_go; });
    });
    {
        // Tapped again until the watch answers: a tap made before the watch took the raw
        // input of its connection reaches nobody.
        std::unique_lock<std::mutex> lock(m);
        bool woke = false;
        for (int tap = 0; tap < 10 && !woke; ++tap) {
            lock.unlock();
            xi::press(XK_Shift_L);
            lock.lock();
            woke = cv.wait_for(lock, 1s, [&] { return asked; });
        }
        ASSERT_TRUE(woke) << "the watch asked nothing";
    }
    xi::button(1, false);
    xi::sync();
    go.go();
    EXPECT_TRUE(kw::test::pump_until([&] { return released == 1; }, 3000))
        << "the release that came just after the answer was waited past";
    watch.after_each_answer(nullptr);
}

// A release the program hears of only from the server (the window minimised: no release
// event reaches it) keeps the moment the server had it, however late the server answers
// the program's question about it: the frame taken just before the release is the hold's.
TEST_F(CaptureInput, AReleaseTheServerAnswersLateKeepsTheMomentOfTheRelease) {
    const std::string file = path(0);
    const unsigned long window = w->winId();
    const QPoint at = centre(w->Command_Capture);
    for (const bool mouse : {true, false}) {
        SCOPED_TRACE(mouse ? "held by the mouse" : "held by Space");
        if (mouse) {
            xi::move_to(at.x(), at.y());
            ASSERT_TRUE(kw::test::pump_until([&] { return QCursor::pos() == at; }));
        } else {
            w->activateWindow();
            ASSERT_TRUE(keyboard_here());
            w->Command_Capture->setFocus();
            ASSERT_TRUE(kw::test::pump_until(
                [&] { return has_focus(window) && w->Command_Capture->hasFocus(); }));
        }
        const size_t before = kw::test::record_ticks(file).size();
        if (mouse)
            xi::button(1, true);
        else
            xi::key(XK_space, true);
        ASSERT_TRUE(kw::test::pump_until([&] { return w->capturing(); }));
        ASSERT_NO_FATAL_FAILURE(camera_live(3));
        ASSERT_NO_FATAL_FAILURE(minimise(window));
        ASSERT_TRUE(kw::test::pump_until([&] { return !viewable(window); }));
        ASSERT_NO_FATAL_FAILURE(camera_live(2));
        // The program asks the server every few ms whether the input is still down: held
        // here, the question waits there while a frame comes and then the release.
        xi::grab_server(true);
        std::this_thread::sleep_for(30ms);
        ASSERT_NO_FATAL_FAILURE(camera(1));
        if (mouse)
            xi::button(1, false);
        else
            xi::key(XK_space, false);
        xi::grab_server(false);
        ASSERT_NO_FATAL_FAILURE(camera(1));  // after the release
        ASSERT_TRUE(capture_ended(3000)) << "the capture ran on after the release";
        ASSERT_NO_FATAL_FAILURE(camera_live(2));
        EXPECT_EQ(kw::test::record_ticks(file).size() - before, 6u)
            << "the frame taken just before the release is missing, or the one after it kept";
        w->showNormal();
        ASSERT_TRUE(kw::test::pump_until([&] { return viewable(window); }));
    }
}

// Ctrl+L ("View last Finished heat") while the Capture button is held leaves nothing: the
// window stays, and the capture goes on to the release with every frame.
TEST_F(CaptureInput, ViewLastWhileCaptureIsHeldKeepsTheCapture) {
    const std::string file = path(0);
    const unsigned long window = w->winId();
    const QPoint at = centre(w->Command_Capture);
    for (const bool mouse : {true, false}) {
        SCOPED_TRACE(mouse ? "held by the mouse" : "held by Space");
        ASSERT_TRUE(keyboard_here());
        if (mouse) {
            xi::move_to(at.x(), at.y());
            ASSERT_TRUE(kw::test::pump_until([&] { return QCursor::pos() == at; }));
        } else {
            w->Command_Capture->setFocus();
            ASSERT_TRUE(kw::test::pump_until(
                [&] { return has_focus(window) && w->Command_Capture->hasFocus(); }));
        }
        const size_t before = kw::test::record_ticks(file).size();
        if (mouse)
            xi::button(1, true);
        else
            xi::key(XK_space, true);
        ASSERT_TRUE(kw::test::pump_until([&] { return w->capturing(); }));
        ASSERT_NO_FATAL_FAILURE(camera_live(3));
        xi::press(XK_l, true);
        ASSERT_NO_FATAL_FAILURE(camera_live(3));
        EXPECT_EQ(QToolTip::text().toStdString(), Form_capture_multi_file::kHeldNoReplay)
            << "nothing says why the replay window did not open";
        EXPECT_TRUE(w->isVisible() && viewable(window));
        EXPECT_TRUE(w->capturing()) << "the capture ended at Ctrl+L";
        if (mouse)
            xi::button(1, false);
        else
            xi::key(XK_space, false);
        ASSERT_TRUE(capture_ended(3000));
        ASSERT_NO_FATAL_FAILURE(camera_live(2));
        EXPECT_EQ(kw::test::record_ticks(file).size() - before, 6u);
        if (HasFailure()) return;
    }
}

// A point of the widget where a click reaches no control of its own.
QPoint bare_in(QWidget* area) {
    for (int y = area->height() - 4; y > 20; y -= 3)
        for (int x = area->width() - 4; x > 4; x -= 3)
            if (!area->childAt(x, y)) return area->mapToGlobal(QPoint(x, y));
    return {-1, -1};
}

// Space holds Capture: whatever is clicked in the window meanwhile (a Finish, an Abort,
// another heat's New file, a Heat ID box, a bare part), Tab or a shortcut of the window
// takes neither the keys nor the capture from the button, and nothing else runs (a heat's
// buttons say under Capture why they wait); every frame until Space is let go is kept.
// A heat's Start is the one click that acts (below).
TEST_F(CaptureInput, SpaceHeldKeepsTheCaptureWhateverIsClickedInTheWindow) {
    const std::string file = path(0);
    const unsigned long window = xi::window_of(*w);
    const auto click_at = [&](std::function<QPoint()> at) {
        return [&, at] {
            const QPoint p = at();
            ASSERT_GE(p.x(), 0);
            ASSERT_TRUE(xi::click_in(window, p.x(), p.y()));
        };
    };
    const struct {
        const char* name;
        std::function<void()> act;
        bool waits;  // a heat's button: it says why under Capture
    } rows[] = {
        {"the heat's Finish", click_at([&] { return centre(p(0).Command_Finish); }), true},
        {"the heat's Abort", click_at([&] { return centre(p(0).Command_abort); }), true},
        {"another heat's New file", click_at([&] { return centre(p(1).Command_newFile); }), true},
        {"another heat's Heat ID box", click_at([&] { return centre(p(1).Text_Heat_ID); }), true},
        {"a bare part of a heat's panel", click_at([&] { return bare_in(p(1).Frame_capture); }),
         true},
        {"Tab", [] { xi::press(XK_Tab); }, false},
        {"Ctrl+H (a window of its own)", [] { xi::press(XK_h, true); }, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        w->Command_Capture->setFocus();
        ASSERT_TRUE(keyboard_here());
        ASSERT_TRUE(kw::test::pump_until([&] { return w->Command_Capture->hasFocus(); }));
        const size_t before = kw::test::record_ticks(file).size();
        const size_t said = dialogs.messages().size();
        xi::key(XK_space, true);
        ASSERT_TRUE(kw::test::pump_until([&] { return w->capturing(); }));
        ASSERT_NO_FATAL_FAILURE(camera_live(3));
        ASSERT_NO_FATAL_FAILURE(r.act());
        ASSERT_TRUE(xi::wm_sync());
        ASSERT_NO_FATAL_FAILURE(camera_live(3));
        EXPECT_TRUE(w->capturing()) << "the capture ended before Space was let go";
        EXPECT_TRUE(w->Command_Capture->hasFocus()) << "the keys left Capture";
        EXPECT_EQ(QApplication::activeWindow(), w) << "another window took the keys";
        EXPECT_EQ(w->Label_capture_held->isVisible(), r.waits)
            << "nothing says why the click did nothing";
        EXPECT_EQ(w->Label_capture_held->text().toStdString(), Form_capture_multi_file::kHeldWaits);
        xi::key(XK_space, false);
        ASSERT_TRUE(kw::test::pump_until([&] { return let_go_on_server(false); }));
        ASSERT_TRUE(capture_ended(3000));
        EXPECT_FALSE(w->Label_capture_held->isVisible()) << "said after Capture was let go";
        EXPECT_EQ(kw::test::record_ticks(file).size() - before, 6u);
        EXPECT_NE(w->start_pc_mill(0), 0);
        EXPECT_EQ(dialogs.messages().size(), said) << "the click ran something";
        EXPECT_EQ(w->start_pc_mill(1), 0);
        EXPECT_FALSE(w->file_initiated(1));
        EXPECT_FALSE(w->heat_state(0).finished);
        EXPECT_TRUE(p(1).Text_Heat_ID->text().isEmpty());
        if (HasFailure()) return;
    }
    // Its Finish untouched, the heat goes on.
    EXPECT_TRUE(p(0).Command_Finish->isEnabled());
}

// Capture held by Space and by the mouse together: the capture runs while either holds,
// whichever lets go first.
TEST_F(CaptureInput, SpaceLetGoWhileTheMouseHoldsCaptureKeepsTheCaptureToTheMousesRelease) {
    const std::string file = path(0);
    const QPoint at = centre(w->Command_Capture);
    ASSERT_TRUE(shown_at(w->Command_Capture, at));
    w->Command_Capture->setFocus();
    ASSERT_TRUE(keyboard_here());
    xi::move_to(at.x(), at.y());
    ASSERT_TRUE(kw::test::pump_until([&] { return QCursor::pos() == at; }));
    const size_t before = kw::test::record_ticks(file).size();
    const int32_t segments = header_num("segments");
    xi::key(XK_space, true);
    ASSERT_TRUE(kw::test::pump_until([&] { return w->capturing(); }));
    ASSERT_NO_FATAL_FAILURE(camera_live(2));
    xi::button(1, true);
    xi::sync();
    ASSERT_NO_FATAL_FAILURE(camera_live(2));
    xi::key(XK_space, false);
    ASSERT_TRUE(kw::test::pump_until([&] { return let_go_on_server(false); }));
    ASSERT_NO_FATAL_FAILURE(camera_live(3));
    EXPECT_TRUE(w->capturing()) << "Space's release ended the capture the mouse holds";
    xi::button(1, false);
    ASSERT_TRUE(kw::test::pump_until([&] { return let_go_on_server(true); }));
    ASSERT_TRUE(capture_ended(3000));
    ASSERT_NO_FATAL_FAILURE(camera_live(1));
    EXPECT_EQ(kw::test::record_ticks(file).size() - before, 7u);
    EXPECT_EQ(header_num("segments"), segments + 1);
    EXPECT_FALSE(w->Command_Capture->isDown());
}

// With no box and no start PC the next heat's start is a click on its Start, and it may
// come while Space holds Capture for the heat finishing: that heat starts at the click's
// moment (the release, however late the window handles it), and the capture goes on with
// every frame to Space's release, the keys on Capture.
TEST_F(CaptureInput, AStartClickedWhileSpaceHoldsCaptureStartsThatHeatAndTheCaptureGoesOn) {
    const std::string file = path(0);
    p(1).Text_Heat_ID->setText("B");
    // New file takes one click in two seconds: the one of the set-up is past.
    ASSERT_TRUE(kw::test::pump_until([&] {
        QTest::mouseClick(p(1).Command_newFile, Qt::LeftButton);
        return w->file_initiated(1);
    }));
    // The finishing heat is the capture heat again.
    w->Set_Active_heat(0);
    ASSERT_TRUE(keyboard_here());
    w->Command_Capture->setFocus();
    ASSERT_TRUE(kw::test::pump_until([&] { return w->Command_Capture->hasFocus(); }));
    const QPoint at = centre(p(1).Command_start);
    xi::move_to(at.x(), at.y());
    ASSERT_TRUE(kw::test::pump_until([&] { return QCursor::pos() == at; }));
    ASSERT_TRUE(shown_at(p(1).Command_start, at));
    const size_t before = kw::test::record_ticks(file).size();
    const size_t said = dialogs.messages().size();
    xi::key(XK_space, true);
    ASSERT_TRUE(kw::test::pump_until([&] { return w->capturing(); }));
    ASSERT_NO_FATAL_FAILURE(camera_live(3));
    xi::button(1, true);
    xi::sync();
    ASSERT_NO_FATAL_FAILURE(camera_live(1));
    xi::button(1, false);
    xi::sync();
    const int32_t released = platform::clock::tick_ms();
    // Frames after the click, the window thread not yet at it.
    ASSERT_NO_FATAL_FAILURE(camera(2));
    ASSERT_TRUE(kw::test::pump_until([&] { return w->start_pc_mill(1) != 0; }, 3000))
        << "the Start clicked during the hold started nothing";
    EXPECT_LE(platform::clock::tick_diff(w->start_pc_mill(1), released), 0)
        << "the start is not the click's moment";
    EXPECT_TRUE(w->capturing()) << "the capture ended at the click";
    EXPECT_EQ(w->active_heat(), 0) << "the click took the capture heat";
    EXPECT_TRUE(w->Command_Capture->hasFocus()) << "the keys left Capture";
    ASSERT_NO_FATAL_FAILURE(camera_live(2));
    xi::key(XK_space, false);
    ASSERT_TRUE(kw::test::pump_until([&] { return let_go_on_server(false); }));
    ASSERT_TRUE(capture_ended(3000));
    ASSERT_NO_FATAL_FAILURE(camera_live(1));
    EXPECT_EQ(kw::test::record_ticks(file).size() - before, 8u);
    EXPECT_TRUE(kw::test::record_ticks(w->heat_state(1).path).empty());
    EXPECT_EQ(dialogs.messages().size(), said);
    // The heat started is in its recording.
    cls_VideoFile_handler f;
    f.File_name(w->heat_state(1).path);
    ASSERT_TRUE(f.Open_RGB_File());
    EXPECT_EQ(f.Start_PC_Mill_time(1), w->start_pc_mill(1));
    f.Close_File();
}

// After a click on another button of the window, on a bare part of it, or a menu opened
// and closed by Esc, Space captures: the keys stay on Capture.
TEST_F(CaptureInput, AfterAClickOnAnotherButtonOrAMenuSpaceCaptures) {
    const std::string file = path(0);
    const unsigned long window = xi::window_of(*w);
    const QPoint form_title = [&] {
        const QRect r = w->menuBar()->actionGeometry(w->menu_form->menuAction());
        return w->menuBar()->mapToGlobal(r.center());
    }();
    const struct {
        const char* name;
        std::function<void()> act;
    } rows[] = {
        {"Start of the started heat (its refusal answered)",
         [&] {
             dialogs.answer_msgbox();
             const size_t said = dialogs.messages().size();
             const QPoint at = centre(p(0).Command_start);
             ASSERT_TRUE(xi::click_in(window, at.x(), at.y()));
             ASSERT_TRUE(kw::test::pump_until([&] { return dialogs.messages().size() > said; }));
         }},
        {"a bare part of the heat's panel",
         [&] {
             const QPoint at = bare_in(p(0).Frame_capture);
             ASSERT_GE(at.x(), 0);
             ASSERT_TRUE(xi::click_in(window, at.x(), at.y()));
             ASSERT_TRUE(xi::wm_sync());
         }},
        {"the Form menu, closed by Esc",
         [&] {
             ASSERT_TRUE(xi::click_in(window, form_title.x(), form_title.y()));
             ASSERT_TRUE(kw::test::pump_until([&] { return w->menu_form->isVisible(); }));
             xi::press(XK_Escape);
             ASSERT_TRUE(kw::test::pump_until([&] { return !w->menu_form->isVisible(); }));
             ASSERT_TRUE(xi::wm_sync());
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(keyboard_here());
        ASSERT_NO_FATAL_FAILURE(r.act());
        ASSERT_TRUE(keyboard_here());
        const size_t before = kw::test::record_ticks(file).size();
        xi::key(XK_space, true);
        const bool captured = kw::test::pump_until([&] { return w->capturing(); }, 3000);
        if (captured) {
            ASSERT_NO_FATAL_FAILURE(camera_live(3));
        }
        xi::key(XK_space, false);
        ASSERT_TRUE(kw::test::pump_until([&] { return let_go_on_server(false); }));
        EXPECT_TRUE(captured) << "Space did not capture; the keys are in "
                              << (QApplication::focusWidget()
                                      ? QApplication::focusWidget()->objectName().toStdString()
                                      : std::string("no control"));
        ASSERT_TRUE(capture_ended(3000));
        if (captured) {
            EXPECT_EQ(kw::test::record_ticks(file).size() - before, 3u);
        }
        EXPECT_FALSE(w->menu_form->isVisible());
        if (HasFailure()) return;
    }
}

// The frames each heat's recording holds.
std::vector<size_t> frames_per_heat(Form_capture_multi_file& w) {
    std::vector<size_t> out;
    for (int16_t i = 0; i < Form_capture_multi_file::kPanels; ++i) {
        const std::string& file = w.heat_state(i).path;
        out.push_back(std::filesystem::exists(file) ? kw::test::record_ticks(file).size() : 0);
    }
    return out;
}

// Space captures, whatever was prepared, clicked or started last: every way the keys can
// move in the capture window, walked as an official does it, each followed by Space held
// for the finish. The capture goes into the capture heat (the active one) and no heat is
// started, finished or typed into by Space; a heat starts only by its Start clicked, Enter
// on it, the start PC or the box.
TEST_F(CaptureInput, SpaceCapturesWhateverWasPreparedClickedOrStartedLast) {
    const unsigned long window = xi::window_of(*w);
    const auto tick_now = [] { return platform::clock::tick_ms(); };
    const int32_t made = tick_now();
    const auto click = [&](QWidget* c) {
        ASSERT_TRUE(click_handled(centre(c)));
        ASSERT_TRUE(xi::wm_sync());
    };
    const auto click_panel = [&](int i) {
        const QPoint at = bare_in(p(i).Frame_capture);
        ASSERT_GE(at.x(), 0);
        ASSERT_TRUE(click_handled(at));
        ASSERT_EQ(w->active_heat(), i);
    };
    // Tab (the server's key) until the control has the keys.
    const auto tab_to = [&](QWidget* c) {
        for (int k = 0; k < 40 && !c->hasFocus(); ++k) {
            QWidget* was = QApplication::focusWidget();
            xi::press(XK_Tab);
            ASSERT_TRUE(kw::test::pump_until([&] { return QApplication::focusWidget() != was; }))
                << "Tab left the keys in " << (was ? was->objectName().toStdString() : "nothing");
        }
        ASSERT_TRUE(c->hasFocus());
    };
    // Another heat made the capture heat, then a part of the racing heat's panel clicked.
    const auto click_part_of_panel_0 = [&](QWidget* part) {
        ASSERT_NO_FATAL_FAILURE(click_panel(1));
        const QPoint at = part == p(0).Frame_active
                              ? bare_in(part)
                              : part->mapToGlobal(QPoint(part->width() - 8, part->height() / 2));
        ASSERT_GE(at.x(), 0);
        ASSERT_EQ(QApplication::widgetAt(at), part);
        ASSERT_TRUE(click_handled(at));
        EXPECT_EQ(w->active_heat(), 0) << "the click did not make the racing heat the capture heat";
    };
    // What every text box of the window holds.
    const auto texts = [&] {
        std::vector<QString> out;
        for (const QLineEdit* e : w->findChildren<QLineEdit*>()) out.push_back(e->text());
        return out;
    };
    // A box of the window (the real one) opened by `open`: Space, Down and Space again reach
    // it through the server and it stays open; then a click answers it (Cancel where it
    // has one).
    enum class Box { not_yet, keys_sent, kept, answered_by_space };
    Box box_state = Box::not_yet;
    const auto box_done = [&] {
        return box_state == Box::kept || box_state == Box::answered_by_space;
    };
    const auto box_keeps_through_space = [&](const std::function<void()>& open) {
        struct SpaceReleases : QObject {
            int seen = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::KeyRelease &&
                    static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space)
                    ++seen;
                return false;
            }
        } releases;
        box_state = Box::not_yet;
        QPointer<QMessageBox> shown;
        dlg::set_backend(nullptr);
        QTimer t;
        t.setInterval(20);
        QObject::connect(&t, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box_state == Box::keys_sent && (!shown || !shown->isVisible())) {
                box_state = Box::answered_by_space;
                return;
            }
            if (!box || !box->isActiveWindow() || !xi::keyboard_in(xi::window_of(*box))) return;
            if (box_state == Box::not_yet) {
                shown = box;
                qApp->installEventFilter(&releases);
                xi::press(XK_space);
                xi::press(XK_Down);
                xi::press(XK_space);
                box_state = Box::keys_sent;
            } else if (box_state == Box::keys_sent && releases.seen >= 2) {
                // Both Spaces handled: the box is still up.
                QAbstractButton* answer = box->buttons().front();
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == "Cancel") answer = b;
                const QPoint at = centre(answer);
                if (xi::top_at(at.x(), at.y()) != xi::top_of(xi::window_of(*box))) return;
                box_state = Box::kept;
                xi::move_to(at.x(), at.y());
                xi::button(1, true);
                xi::button(1, false);
            }
        });
        t.start();
        open();
        const bool closed = kw::test::pump_until(
            [&] { return box_done() && !QApplication::activeModalWidget(); }, 20000);
        t.stop();
        qApp->removeEventFilter(&releases);
        dlg::set_backend(&dialogs);
        ASSERT_TRUE(closed) << "the box never came or was never answered";
        ASSERT_EQ(box_state, Box::kept) << "Space answered the box";
        ASSERT_TRUE(xi::wm_sync());
    };
    const struct {
        const char* name;
        std::function<void()> act;
    } rows[] = {
        {"New file for the next heat, the racing heat's panel clicked again",
         [&] {
             click(p(1).Text_Heat_ID);
             ASSERT_TRUE(kw::test::pump_until([&] { return p(1).Text_Heat_ID->hasFocus(); }));
             xi::type("B");
             ASSERT_TRUE(kw::test::pump_until([&] { return p(1).Text_Heat_ID->text() == "B"; }));
             // New file takes one click in two seconds: the one of the set-up is past.
             ASSERT_TRUE(kw::test::pump_until(
                 [&] { return platform::clock::tick_diff(tick_now(), made) > 2100; }));
             click(p(1).Command_newFile);
             ASSERT_TRUE(kw::test::pump_until([&] { return w->file_initiated(1); }));
             ASSERT_NO_FATAL_FAILURE(click_panel(0));
         }},
        {"a heat's panel clicked while a Heat ID box has the keys",
         [&] {
             click(p(2).Text_Heat_ID);
             ASSERT_TRUE(kw::test::pump_until([&] { return p(2).Text_Heat_ID->hasFocus(); }));
             xi::type("C");
             ASSERT_TRUE(kw::test::pump_until([&] { return p(2).Text_Heat_ID->text() == "C"; }));
             ASSERT_NO_FATAL_FAILURE(click_panel(0));
         }},
        {"the next heat's Start reached by Tab", [&] { tab_to(p(1).Command_start); }},
        {"Enter on the next heat's Start (it starts)",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tab_to(p(1).Command_start));
             ASSERT_EQ(w->start_pc_mill(1), 0);
             xi::press(XK_Return);
             const int32_t pressed = tick_now();
             // Frames after the Enter, the window thread not yet at it.
             ASSERT_NO_FATAL_FAILURE(camera(3));
             ASSERT_TRUE(kw::test::pump_until([&] { return w->start_pc_mill(1) != 0; }, 3000))
                 << "Enter on a Start that has the keys started nothing";
             EXPECT_LE(platform::clock::tick_diff(w->start_pc_mill(1), pressed), 0)
                 << "the start is not the Enter's moment";
             ASSERT_NO_FATAL_FAILURE(click_panel(0));
         }},
        {"a start from the start PC while a Finish has the keys",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tab_to(p(0).Command_Finish));
             w->Handle_Abort(1, Form_capture_multi_file::Origin::remote);
             ASSERT_EQ(w->start_pc_mill(1), 0);
             w->Handle_Start_Event(1, Form_capture_multi_file::Origin::remote);
             ASSERT_NE(w->start_pc_mill(1), 0);
         }},
        {"a Finish reached by Tab", [&] { tab_to(p(2).Command_Finish); }},
        {"the racing heat's own Heat ID box clicked into",
         [&] {
             click(p(0).Text_Heat_ID);
             ASSERT_TRUE(kw::test::pump_until([&] { return w->active_heat() == 0; }));
         }},
        {"the next heat's Heat ID box reached by Tab",
         [&] {
             ASSERT_NO_FATAL_FAILURE(click_panel(0));
             ASSERT_NO_FATAL_FAILURE(tab_to(p(1).Text_Heat_ID));
         }},
        {"the event name box clicked into",
         [&] {
             click(w->Text_Event_name);
             ASSERT_TRUE(kw::test::pump_until([&] { return w->Text_Event_name->hasFocus(); }));
         }},
        {"the racing heat's panel clicked on its message line",
         [&] { ASSERT_NO_FATAL_FAILURE(click_part_of_panel_0(p(0).Label_camera_message)); }},
        {"the racing heat's panel clicked in its Active frame",
         [&] { ASSERT_NO_FATAL_FAILURE(click_part_of_panel_0(p(0).Frame_active)); }},
        {"the racing heat's panel clicked on its File name caption",
         [&] { ASSERT_NO_FATAL_FAILURE(click_part_of_panel_0(p(0).Lbl_file_name)); }},
        {"the racing heat's panel clicked on its Start label (no Ctrl)",
         [&] { ASSERT_NO_FATAL_FAILURE(click_part_of_panel_0(p(0).Label_active_start)); }},
        {"the abort question (Esc) given Space, Down and Space, answered by a click",
         [&] {
             ASSERT_NO_FATAL_FAILURE(click_panel(0));
             ASSERT_NO_FATAL_FAILURE(box_keeps_through_space([&] {
                 const unsigned presses = platform::keys::presses(platform::keys::VK_ESCAPE);
                 xi::press(XK_Escape);
                 ASSERT_TRUE(kw::test::pump_until(
                     [&] { return platform::keys::presses(platform::keys::VK_ESCAPE) > presses; }));
                 ASSERT_NO_FATAL_FAILURE(camera_live(1));  // the frame event asks
             }));
             EXPECT_NE(w->start_pc_mill(0), 0) << "the abort question was answered OK";
         }},
        {"a refusal (the racing heat's Start again) given Space, answered by a click",
         [&] {
             ASSERT_NO_FATAL_FAILURE(box_keeps_through_space(
                 [&] { ASSERT_TRUE(click_handled(centre(p(0).Command_start))); }));
         }},
        {"the Form menu left open",
         [&] {
             const QRect r = w->menuBar()->actionGeometry(w->menu_form->menuAction());
             const QPoint at = w->menuBar()->mapToGlobal(r.center());
             ASSERT_TRUE(xi::click_in(window, at.x(), at.y()));
             ASSERT_TRUE(kw::test::pump_until([&] { return w->menu_form->isVisible(); }));
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(keyboard_here());
        ASSERT_NO_FATAL_FAILURE(r.act());
        if (HasFatalFailure()) return;
        ASSERT_TRUE(keyboard_here());
        const int16_t active = w->active_heat();
        const std::vector<size_t> before = frames_per_heat(*w);
        const int32_t start1 = w->start_pc_mill(1);
        const std::vector<QString> typed = texts();
        // A text box keeps the keys through the capture; any other control hands them over.
        QWidget* had = QApplication::focusWidget();
        const auto* box = qobject_cast<QLineEdit*>(had);
        QWidget* keys_after = box && !box->isReadOnly() ? had : w->Command_Capture;
        xi::key(XK_space, true);
        const bool captured = kw::test::pump_until([&] { return w->capturing(); }, 3000);
        if (captured) {
            ASSERT_NO_FATAL_FAILURE(camera_live(3));
        }
        xi::key(XK_space, false);
        ASSERT_TRUE(kw::test::pump_until([&] { return let_go_on_server(false); }));
        ASSERT_TRUE(capture_ended(3000));
        ASSERT_NO_FATAL_FAILURE(camera_live(1));
        EXPECT_TRUE(captured) << "Space did not capture; the keys are in "
                              << (QApplication::focusWidget()
                                      ? QApplication::focusWidget()->objectName().toStdString()
                                      : std::string("no control"));
        std::vector<size_t> expected = before;
        expected[static_cast<size_t>(active)] += 3;
        EXPECT_EQ(frames_per_heat(*w), expected) << "the capture heat is " << active;
        EXPECT_EQ(w->start_pc_mill(1), start1) << "Space started or restarted a heat";
        EXPECT_EQ(w->start_pc_mill(2), 0);
        EXPECT_FALSE(w->heat_state(0).finished) << "Space finished the racing heat";
        EXPECT_EQ(texts(), typed) << "Space went into a text box";
        EXPECT_TRUE(keys_after->hasFocus())
            << "the keys are not in " << keys_after->objectName().toStdString();
        EXPECT_FALSE(w->menu_form->isVisible());
        if (HasFailure()) return;
    }
}

// A text box takes a space by Shift+Space (Space alone captures). A started heat's Heat ID
// takes no typing (its recording, its [active_heats] entry and the start PC's messages name
// it) until the start is taken back.
TEST_F(CaptureInput, ShiftSpaceTypesASpaceAndAStartedHeatsIdTakesNoTyping) {
    const auto click_into = [&](QLineEdit* e) {
        ASSERT_TRUE(click_handled(centre(e)));
        ASSERT_TRUE(e->hasFocus());
    };
    // Keys typed into a started heat's box, then "2" into the next heat's: once that is
    // there, the keys before it have been handled.
    const auto type_into_started = [&](unsigned long keysym) {
        // Read-only while started: the click leaves the keys on Capture.
        ASSERT_TRUE(click_handled(centre(p(0).Text_Heat_ID)));
        xi::press(XK_BackSpace);
        xi::press(keysym);
        ASSERT_NO_FATAL_FAILURE(click_into(p(1).Text_Heat_ID));
        const QString before = p(1).Text_Heat_ID->text();
        xi::type("2");
        ASSERT_TRUE(kw::test::pump_until([&] { return p(1).Text_Heat_ID->text() == before + "2"; }))
            << p(0).Text_Heat_ID->text().toStdString() << " | "
            << p(1).Text_Heat_ID->text().toStdString() << " | "
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString()
                    : "none");
    };
    // Space captures from the event name box into the racing heat; the box keeps the keys,
    // and Shift+Space types a space there after the capture.
    ASSERT_NO_FATAL_FAILURE(click_into(w->Text_Event_name));
    xi::press(XK_End);
    xi::key(XK_space, true);
    ASSERT_TRUE(kw::test::pump_until([&] { return w->capturing(); }));
    ASSERT_NO_FATAL_FAILURE(camera_live(2));
    xi::key(XK_space, false);
    ASSERT_TRUE(kw::test::pump_until([&] { return let_go_on_server(false); }));
    ASSERT_TRUE(capture_ended(3000));
    EXPECT_TRUE(w->Text_Event_name->hasFocus()) << "the capture took the keys from the box";
    xi::key(XK_Shift_L, true);
    xi::press(XK_space);
    xi::key(XK_Shift_L, false);
    xi::type("B");
    EXPECT_TRUE(kw::test::pump_until([&] { return w->Text_Event_name->text() == "Cup B"; }, 3000))
        << "typed \"" << w->Text_Event_name->text().toStdString() << "\"";
    EXPECT_FALSE(w->capturing());

    ASSERT_NO_FATAL_FAILURE(click_into(p(1).Text_Heat_ID));
    xi::type("K");
    xi::key(XK_Shift_L, true);
    xi::press(XK_space);
    xi::key(XK_Shift_L, false);
    xi::type("1");
    EXPECT_TRUE(kw::test::pump_until([&] { return p(1).Text_Heat_ID->text() == "K 1"; }, 3000))
        << "typed \"" << p(1).Text_Heat_ID->text().toStdString() << "\"";
    EXPECT_FALSE(w->capturing());

    ASSERT_NO_FATAL_FAILURE(type_into_started(XK_y));
    EXPECT_EQ(p(0).Text_Heat_ID->text(), "X") << "a started heat's ID was typed over";
    dialogs.answer_msgbox(dlg::vbOK);
    w->Handle_Abort(0);
    ASSERT_EQ(w->start_pc_mill(0), 0);
    ASSERT_NO_FATAL_FAILURE(type_into_started(XK_y));
    EXPECT_EQ(p(0).Text_Heat_ID->text(), "y") << "an aborted heat's ID takes no typing";
}

// Esc held as another program takes the keyboard and let go there: back here, the next
// Esc is a press (one abort question), not a repeat of the one let go elsewhere.
TEST_F(CaptureInput, AnEscLetGoInAnotherProgramLeavesTheNextPressHereAPress) {
    OtherProgram other;
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(kw::test::pump_until([&] { return viewable(other.window()); }));
    const unsigned long window = w->winId();
    w->activateWindow();
    ASSERT_TRUE(kw::test::pump_until([&] { return has_focus(window) && w->isActiveWindow(); }));
    namespace keys = platform::keys;
    const unsigned presses = keys::presses(keys::VK_ESCAPE);
    xi::key(XK_Escape, true);
    ASSERT_TRUE(kw::test::pump_until([&] { return keys::presses(keys::VK_ESCAPE) > presses; }));
    give_keyboard(other.window());
    ASSERT_TRUE(kw::test::pump_until(
        [&] { return has_focus(other.window()) && QGuiApplication::focusWindow() == nullptr; }));
    xi::key(XK_Escape, false);
    ASSERT_TRUE(kw::test::pump_until([&] { return !keys::is_down(keys::VK_ESCAPE); }));
    w->activateWindow();
    ASSERT_TRUE(kw::test::pump_until([&] { return has_focus(window) && w->isActiveWindow(); }));
    xi::key(XK_Escape, true);
    xi::key(XK_Escape, false);
    EXPECT_TRUE(
        kw::test::pump_until([&] { return keys::presses(keys::VK_ESCAPE) == presses + 2; }, 2000))
        << "the press after coming back counted as a repeat";
}

// Esc tapped and let go before the next frame comes (a short tap, or one made while the
// window thread is busy): the abort question comes once, whether the mouse holds Capture
// or not, and the capture goes on while the button is held. A tap in another window of
// the program asks nothing, then or once the capture window has the keys again.
enum class EscIn { capture_window_held, capture_window, another_window };
class EscTaps : public CaptureInput, public testing::WithParamInterface<EscIn> {};
std::string esc_in_name(const testing::TestParamInfo<EscIn>& info) {
    const char* name[] = {"CaptureWindowCaptureHeld", "CaptureWindow", "AnotherWindow"};
    return name[static_cast<int>(info.param)];
}

TEST_P(EscTaps, ATapLetGoBeforeTheNextFrameAsksOnceInTheCaptureWindow) {
    namespace keys = platform::keys;
    const EscIn where = GetParam();
    const bool held = where == EscIn::capture_window_held;
    const size_t asked = dialogs.messages().size();
    QWidget other;
    if (held) {
        const QPoint at = centre(w->Command_Capture);
        ASSERT_TRUE(shown_at(w->Command_Capture, at));
        xi::move_to(at.x(), at.y());
        ASSERT_TRUE(kw::test::pump_until([&] { return QCursor::pos() == at; }));
        xi::button(1, true);
        ASSERT_TRUE(kw::test::pump_until([&] { return w->capturing(); }));
        ASSERT_NO_FATAL_FAILURE(camera_live(3));
    }
    if (where == EscIn::another_window) {
        other.setGeometry(1100, 600, 300, 200);
        other.show();
        other.activateWindow();
        ASSERT_TRUE(xi::wait_keyboard_in(xi::window_of(other)));
    } else {
        ASSERT_TRUE(keyboard_here());
        dialogs.answer_msgbox(dlg::vbCancel);
    }
    const unsigned presses = keys::presses(keys::VK_ESCAPE);
    xi::key(XK_Escape, true);
    xi::key(XK_Escape, false);
    // Both the press and the release are in before the next frame.
    ASSERT_TRUE(kw::test::pump_until([&] {
        return keys::presses(keys::VK_ESCAPE) > presses && key_up_on_server(keys::VK_ESCAPE);
    }));
    QApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(camera_live(5));
    if (where == EscIn::another_window) {
        other.hide();
        w->activateWindow();
        ASSERT_TRUE(keyboard_here());
        ASSERT_NO_FATAL_FAILURE(camera_live(5));
        EXPECT_EQ(dialogs.messages().size(), asked) << "a tap elsewhere asked to abort";
        return;
    }
    ASSERT_EQ(dialogs.messages().size(), asked + 1) << "the tap asked nothing";
    EXPECT_EQ(dialogs.messages().back(), "Aborting heat X , are you sure?");
    EXPECT_NE(w->start_pc_mill(0), 0) << "Cancel did not keep the heat started";
    if (held) {
        EXPECT_TRUE(w->capturing()) << "the question ended the held capture";
        xi::button(1, false);
        ASSERT_TRUE(kw::test::pump_until([&] { return let_go_on_server(true); }));
        ASSERT_NO_FATAL_FAILURE(camera(1));
        ASSERT_TRUE(capture_ended());
    }
}

INSTANTIATE_TEST_SUITE_P(Where, EscTaps,
                         testing::Values(EscIn::capture_window_held, EscIn::capture_window,
                                         EscIn::another_window),
                         esc_in_name);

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

// Every way the judge may end the program from the capture window, by real input: the
// Exit item and its Ctrl+X run the shutdown, which asks first (Cancel: the capture window,
// its camera and its started heat go on); its close box and Alt+F4 end nothing (the window
// is hidden and shown, never closed).
TEST_F(CaptureInput, EveryWayToEndTheProgramFromTheCaptureWindowAsksFirst) {
    g_Error_Trapping = true;  // as built: Exit asks
    shell.on_exit = [] { Kelpwave_exit(); };
    shell.on_close_box_exit = [](int& cancel, int mode) { Close_Box_Exit(cancel, mode); };
    enum class Way { menu_exit, ctrl_x, ctrl_x_held, close_box, alt_f4 };
    struct Row {
        const char* name;
        Way way;
        bool asks;
    };
    const Row rows[] = {{"Form menu, Exit", Way::menu_exit, true},
                        {"Ctrl+X", Way::ctrl_x, true},
                        {"Ctrl+X held until the question shows", Way::ctrl_x_held, true},
                        {"the close box", Way::close_box, false},
                        {"Alt+F4", Way::alt_f4, false}};
    // The program's own question box, answered Cancel by a click once the server shows it;
    // keys held for the row are let go when it shows.
    dlg::set_backend(nullptr);
    std::vector<std::string> questions;
    QPointer<QMessageBox> seen;
    QTimer answer;
    answer.setInterval(50);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (box != seen) {
            seen = box;
            questions.push_back(box->text().toStdString());
            xi::key(XK_x, false);
            xi::key(XK_Control_L, false);
        }
        QAbstractButton* cancel = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "Cancel") cancel = b;
        if (!cancel || !box->isActiveWindow()) return;
        const QPoint at = centre(cancel);
        if (!xi::keyboard_in(xi::window_of(*box)) ||
            xi::top_at(at.x(), at.y()) != xi::top_of(xi::window_of(*box)))
            return;  // not yet where the server shows it
        xi::move_to(at.x(), at.y());
        xi::button(1, true);
        xi::button(1, false);
    });
    answer.start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(keyboard_here());
        const size_t asked = questions.size();
        const auto exits = std::count(shell.calls.begin(), shell.calls.end(), "exit");
        switch (row.way) {
            case Way::menu_exit: {
                QMenuBar* bar = w->menuBar();
                const QRect title = bar->actionGeometry(w->menu_form->menuAction());
                const QPoint at = bar->mapToGlobal(title.center());
                ASSERT_TRUE(xi::click_in(xi::window_of(*w), at.x(), at.y()));
                ASSERT_TRUE(kw::test::pump_until([&] { return w->menu_form->isVisible(); }));
                const QPoint item =
                    w->menu_form->mapToGlobal(w->menu_form->actionGeometry(w->item_exit).center());
                // The menu is a popup the window manager does not frame: clicked once the
                // server shows it at the item.
                ASSERT_TRUE(xi::wait_until([&] {
                    const unsigned long menu = xi::window_of(*w->menu_form);
                    return menu != 0 && xi::top_at(item.x(), item.y()) == xi::top_of(menu);
                }));
                xi::move_to(item.x(), item.y());
                xi::button(1, true);
                xi::button(1, false);
                break;
            }
            case Way::ctrl_x:
                xi::key(XK_Control_L, true);
                xi::key(XK_x, true);
                xi::key(XK_x, false);
                xi::key(XK_Control_L, false);
                break;
            case Way::ctrl_x_held:  // let go by the answer once the question shows
                xi::key(XK_Control_L, true);
                xi::key(XK_x, true);
                break;
            case Way::close_box:
                xi::close_window(xi::window_of(*w));
                break;
            case Way::alt_f4:
                xi::key(XK_Alt_L, true);
                xi::key(XK_F4, true);
                xi::key(XK_F4, false);
                xi::key(XK_Alt_L, false);
                break;
        }
        xi::sync();
        if (row.asks) {
            const bool answered = kw::test::pump_until(
                [&] { return questions.size() > asked && !QApplication::activeModalWidget(); },
                30000);
            xi::key(XK_x, false);
            xi::key(XK_Control_L, false);
            ASSERT_TRUE(answered) << "no question answered";
            EXPECT_EQ(questions.size(), asked + 1);
            EXPECT_EQ(questions.back().rfind("Exiting ", 0), 0u) << questions.back();
            EXPECT_EQ(std::count(shell.calls.begin(), shell.calls.end(), "exit"), exits + 1)
                << "not through Exit";
        } else {
            // The window manager has handled the request and the program what it got.
            ASSERT_TRUE(xi::wm_sync());
            ASSERT_TRUE(xi::wm_sync());
            EXPECT_EQ(questions.size(), asked);
        }
        EXPECT_FALSE(g_Exiting);
        ASSERT_TRUE(kw::station::capture_window_if_loaded() == w) << "the window was unloaded";
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(xi::framed(xi::window_of(*w)));
        EXPECT_TRUE(w->obj_Capture_HDMI() && w->obj_Capture_HDMI()->Running());
        EXPECT_NE(w->start_pc_mill(0), 0) << "the heat is still started";
        w->activateWindow();
    }
    answer.stop();
    dlg::set_backend(&dialogs);
}
}  // namespace
