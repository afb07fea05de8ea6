// The judge's windows under a real window manager (tests/support/x_test_run.sh runs this
// under Xvfb and openbox). The docked results window: fixed, without minimise and
// maximise buttons, refusing a close, so neither its title bar nor Alt+F4 (also during a
// held correction button) makes it show or store another start correction than the one
// the judge saw. The replay window restored draws no scale over its picture. The capture
// window gives its Capture button the keyboard at every show and Tab goes round its
// controls. Input through the X server (XTEST), state asked of the server.
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/globals.h"
#include "core/program_shell.h"
#include "core/window_font.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/picture_box.h"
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
namespace xi = race_day::x_input;

namespace {

// The test's own connection to the server, for what x_input does not ask.
xcb_connection_t* server() {
    static xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    return c;
}

template <class T>
struct Freed {
    T* p;
    explicit Freed(T* r) : p(r) {}
    ~Freed() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

xcb_atom_t atom(const char* name) {
    Freed<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        server(), xcb_intern_atom(server(), 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The frame the window manager made around the widget's window, in root coordinates, and
// the client's top left corner in it.
struct XFrame {
    QRect outer;
    QPoint client;
};
std::optional<XFrame> x_frame(const QWidget& w) {
    const auto own = static_cast<xcb_window_t>(xi::window_of(w));
    if (!own || !xi::framed(own)) return std::nullopt;
    const auto top = static_cast<xcb_window_t>(xi::top_of(own));
    Freed<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(server(), xcb_get_geometry(server(), top), nullptr));
    Freed<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
        server(), xcb_translate_coordinates(server(), own, top, 0, 0), nullptr));
    if (!g || !t) return std::nullopt;
    return XFrame{QRect(g->x, g->y, g->width, g->height), QPoint(t->dst_x, t->dst_y)};
}

// A close sent to the window by another program (WM_DELETE_WINDOW), as a window manager
// that overlooks the window's hints sends it.
void send_delete_window(unsigned long window) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = static_cast<xcb_window_t>(window);
    e.type = atom("WM_PROTOCOLS");
    e.data.data32[0] = atom("WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(server(), 0, e.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(server());
}

void alt_f4() {
    xi::key(XK_Alt_L, true);
    xi::key(XK_F4, true);
    xi::key(XK_F4, false);
    xi::key(XK_Alt_L, false);
    xi::sync();
}

// What the results window shows of the start and its correction, and the event.
struct Shown {
    std::string original, correction, corrected, event;
    bool operator==(const Shown&) const = default;
};
std::string digits(const std::array<QLabel*, 4>& boxes) {
    std::string s;
    for (QLabel* l : boxes) s += l->text().toStdString() + " ";
    return s;
}
Shown shown(const Frm_results& r) {
    return {digits(r.Lbl_hms),
            (r.Lbl_Minus->isVisibleTo(&r) ? "-" : "+") + digits(r.Lbl_hms_correction),
            digits(r.Lbl_hms_corrected), r.lbl_event_name->text().toStdString()};
}
std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << "start " << s.original << "correction " << s.correction << "corrected "
              << s.corrected << "event \"" << s.event << "\"";
}
// The correction the window shows, in ms.
int32_t shown_correction(const Frm_results& r) {
    const int h = r.Lbl_hms_correction[0]->text().toInt(),
              m = r.Lbl_hms_correction[1]->text().toInt(),
              s = r.Lbl_hms_correction[2]->text().toInt(),
              t = r.Lbl_hms_correction[3]->text().toInt();
    const int32_t ms = h * 3600000 + m * 60000 + s * 1000 + t * 10;
    return r.Lbl_Minus->isVisibleTo(&r) ? -ms : ms;
}

struct AnyAnswer : platform::dialogs::Backend {
    platform::dialogs::Answer ask(const platform::dialogs::Request& r, QWidget*) override {
        if (r.kind == platform::dialogs::Kind::OpenFile) return {platform::dialogs::vbOK, open};
        return {platform::dialogs::vbOK, ""};
    }
    std::string open;
};

constexpr int32_t kStart = 37425670;  // 10:23:45.67

class ResultsOnX : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        ASSERT_TRUE(xi::available()) << "no X server with XTEST";
        ASSERT_EQ(xcb_connection_has_error(server()), 0);
        kw::use_window_fonts();
        platform::dialogs::set_backend(&answer);
        platform::forms::set_modal_handler([](platform::Form& f) { f.hide(); });
        kw::test::set_up_station(xdg_data_home(), temp_dir(), false);
        g_Monitor_Count = 1;
        kw::test::wire_with_simulated_camera();
        wired = true;
        // The replay window with a recording opened from its menu, its results beside it.
        answer.open = (temp_dir() / "finish.qx3").string();
        kw::test::RecordingSpec spec;
        spec.frames = 20;
        spec.start = kw::test::HeatStart{40, kStart, 0, "A1"};
        kw::test::make_recording(answer.open, spec);
        replay().Show();
        replay().item_open->trigger();
        ASSERT_TRUE(obj_QX3_Player && obj_QX3_Player->File_open());
        ASSERT_TRUE(framed(replay()));
        ASSERT_TRUE(framed(results()));
        ASSERT_TRUE(xi::wm_sync());
        ASSERT_EQ(shown(results()).original, "10 23 45 67 ");
    }
    void TearDown() override {
        xi::button(1, false);
        xi::key(XK_Alt_L, false);
        xi::sync();
        if (wired) kw::test::unwire_with_simulated_camera();
        platform::forms::set_modal_handler(nullptr);
        Fixture::TearDown();
        platform::dialogs::set_backend(nullptr);
    }
    static Frm_vazad_2& replay() { return platform::form<Frm_vazad_2>(); }
    // The loaded results window (made anew, and shown with the replay window, when gone).
    static Frm_results& results() { return platform::form<Frm_results>(); }
    static bool framed(const QWidget& w) {
        return xi::wait_until([&] { return x_frame(w).has_value(); });
    }
    // A left click on a control where the server shows it.
    static bool click(QWidget* c) {
        // A move the window manager made (an earlier row's title bar) is docked back
        // first: the control is clicked where it stays.
        if (!xi::wait_until([] {
                return !platform::forms::IsLoaded("Frm_results") || !results().redock_pending();
            }) ||
            !xi::wm_sync())
            return false;
        const QPoint at = c->mapToGlobal(c->rect().center());
        return xi::click_in(xi::window_of(*c), at.x(), at.y());
    }
    // The replay window minimised and restored through the window manager: its results
    // window comes back with it.
    static void back_with_the_replay_window() {
        const unsigned long win = xi::window_of(replay());
        ASSERT_TRUE(xi::minimise(win));
        ASSERT_TRUE(xi::wait_until([&] { return replay().isMinimized(); }));
        ASSERT_TRUE(xi::restore(win));
        ASSERT_TRUE(xi::wait_until([&] {
            return !replay().isMinimized() && platform::forms::IsLoaded("Frm_results") &&
                   x_frame(results()).has_value();
        })) << "the results window did not come back";
        ASSERT_TRUE(xi::wm_sync());
    }
    // The seconds selected and "+" clicked: a correction the judge set.
    static void set_a_correction() {
        ASSERT_TRUE(click(results().Lbl_hms_correction[2]));
        ASSERT_TRUE(xi::wait_until([] { return results().correction_step() == 1000; }));
        ASSERT_TRUE(click(results().Cmd_time[0]));
        ASSERT_TRUE(xi::wait_until([] {
            return !results().repeating() && g_Start_Correction >= 1000 &&
                   obj_QX3_Player->Heat_Start_Correction(1) == g_Start_Correction;
        }));
    }
    // Shown, stored and in force are one correction.
    static ::testing::AssertionResult one_correction() {
        if (!platform::forms::IsLoaded("Frm_results"))
            return ::testing::AssertionFailure() << "no results window";
        const int32_t on_screen = shown_correction(results());
        const int32_t stored = obj_QX3_Player->Heat_Start_Correction(1);
        if (on_screen == g_Start_Correction && stored == g_Start_Correction)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "shown " << on_screen << ", stored " << stored
                                             << ", in force " << g_Start_Correction;
    }

    AnyAnswer answer;
    bool wired = false;
};

// The results window's close box (the title bar's right end), a double click on its title
// (openbox's maximise), Alt+F4 and a close sent by another program leave it shown at its
// size, showing the start, the correction and
// the event as before, also once it is back with the replay window.
TEST_F(ResultsOnX, NeitherTheTitleBarNorAltF4NorACloseSentChangesWhatItShows) {
    ASSERT_NO_FATAL_FAILURE(set_a_correction());
    const QPointer<Frm_results> window(&results());
    const unsigned long own = xi::window_of(*window);
    const Shown before = shown(*window);
    const XFrame frame = *x_frame(*window);
    // Where the title bar's buttons stand (close at its right end) and its middle.
    const int title_y = frame.outer.top() + frame.client.y() / 2;
    const struct {
        const char* what;
        std::function<void()> act;
    } ways[] = {
        {"a click on the title bar's right end",
         [&] {
             xi::move_to(frame.outer.right() - frame.client.y() / 2, title_y);
             xi::button(1, true);
             xi::button(1, false);
         }},
        {"a double click on the title",
         [&] {
             xi::move_to(frame.outer.left() + frame.outer.width() / 3, title_y);
             for (int i = 0; i < 2; ++i) {
                 xi::button(1, true);
                 xi::button(1, false);
             }
         }},
        {"Alt+F4",
         [&] {
             ASSERT_TRUE(xi::wait_keyboard_in(own));
             alt_f4();
         }},
        {"a close sent by another program", [&] { send_delete_window(own); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        ASSERT_NO_FATAL_FAILURE(way.act());
        xi::sync();
        ASSERT_TRUE(xi::wm_sync());
        ASSERT_TRUE(xi::wm_sync());
        const bool kept = window && platform::forms::find("Frm_results") == window.data();
        EXPECT_TRUE(kept) << "the window was closed";
        if (kept) {
            EXPECT_TRUE(xi::framed(own)) << "the window is not shown";
            EXPECT_TRUE(xi::wait_until([&] {
                const auto now = x_frame(*window);
                return now && now->outer.size() == frame.outer.size();
            })) << "the window stays resized";
        } else {
            ASSERT_NO_FATAL_FAILURE(back_with_the_replay_window());
        }
        EXPECT_EQ(shown(results()), before);
        EXPECT_TRUE(one_correction());
    }
    ASSERT_NO_FATAL_FAILURE(back_with_the_replay_window());
    EXPECT_EQ(shown(results()), before);
    EXPECT_TRUE(one_correction());
}

// Alt+F4 while "+" is held: the correction stored when the button is let go is the one
// the window showed, and the next step adds one step to it.
TEST_F(ResultsOnX, AltF4DuringAHeldPlusStoresTheCorrectionShown) {
    ASSERT_TRUE(click(results().Lbl_hms_correction[2]));
    ASSERT_TRUE(xi::wait_until([] { return results().correction_step() == 1000; }));
    ASSERT_TRUE(xi::wait_keyboard_in(xi::window_of(results())));
    QPushButton* plus = results().Cmd_time[0];
    const QPoint at = plus->mapToGlobal(plus->rect().center());
    xi::move_to(at.x(), at.y());
    xi::button(1, true);
    xi::sync();
    ASSERT_TRUE(xi::wait_until([] { return g_Start_Correction >= 3000; }));
    alt_f4();
    ASSERT_TRUE(xi::wm_sync());
    xi::button(1, false);
    xi::sync();
    ASSERT_TRUE(xi::wm_sync());
    ASSERT_TRUE(xi::wait_until(
        [] { return !platform::forms::IsLoaded("Frm_results") || !results().repeating(); }));
    if (!xi::framed(xi::window_of(results()))) {
        ASSERT_NO_FATAL_FAILURE(back_with_the_replay_window());
    }
    EXPECT_TRUE(one_correction());
    EXPECT_EQ(shown(results()).original, "10 23 45 67 ");
    // One more step of a second, stored on top of the one shown.
    const int32_t was = obj_QX3_Player->Heat_Start_Correction(1);
    if (results().correction_step() != 1000) {
        ASSERT_TRUE(click(results().Lbl_hms_correction[2]));
        ASSERT_TRUE(xi::wait_until([] { return results().correction_step() == 1000; }));
    }
    ASSERT_TRUE(click(plus = results().Cmd_time[0]));
    ASSERT_TRUE(xi::wait_until(
        [&] { return !results().repeating() && obj_QX3_Player->Heat_Start_Correction(1) != was; }));
    EXPECT_TRUE(one_correction());
    EXPECT_EQ((obj_QX3_Player->Heat_Start_Correction(1) - was) % 1000, 0);
    EXPECT_GE(obj_QX3_Player->Heat_Start_Correction(1) - was, 1000);
}

// Restored through the window manager, the replay window shows its field as it was: the
// scale of the picture is drawn for a resize the judge makes, not over the field.
TEST_F(ResultsOnX, TheRestoredReplayWindowDrawsNoScaleOverThePicture) {
    // A field step: the picture shows the field alone.
    ASSERT_TRUE(xi::wait_keyboard_in(xi::window_of(replay())));
    const int field = replay().Slider_play->value();
    xi::key(XK_Right, true);
    xi::key(XK_Right, false);
    xi::sync();
    ASSERT_TRUE(xi::wait_until([&] { return replay().Slider_play->value() == field + 1; }));
    const QImage before = replay().Picture_large->image().copy();
    ASSERT_NO_FATAL_FAILURE(back_with_the_replay_window());
    // The restore's layout has run.
    ASSERT_TRUE(xi::wait_until([] { return replay().isVisible() && !replay().isMinimized(); }));
    QApplication::processEvents();
    EXPECT_TRUE(replay().Picture_large->image() == before)
        << "the picture changed with the restore (the scale drawn over it)";
}

// Shown by the program (its first show, and back from the replay window), the capture
// window has the keyboard on its Capture button with its focus drawn, and Space holds it
// down; Tab goes round the window's controls back to the button, from the event name and
// from a heat panel alike, past the read-only boxes of the start PC.
TEST_F(ResultsOnX, TheCaptureButtonHasTheKeysAtEveryShowAndTabGoesRound) {
    // "View last Finished heat" hides the capture window; "Video Capture" shows it again.
    for (const std::string show : {"first show", "back from the replay window"}) {
        SCOPED_TRACE(show);
        replay().item_video_capture->trigger();
        auto* capture = kw::station::capture_window_if_loaded();
        ASSERT_NE(capture, nullptr);
        ASSERT_TRUE(xi::wait_keyboard_in(xi::window_of(*capture)));
        QPushButton* button = capture->Command_Capture;
        EXPECT_TRUE(xi::wait_until([&] { return button->hasFocus(); }))
            << "the keyboard is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                            : QString("nothing"))
                   .toStdString();
        EXPECT_TRUE(capture->testAttribute(Qt::WA_KeyboardFocusChange)) << "no focus drawn";
        if (button->hasFocus()) {
            xi::key(XK_space, true);
            xi::sync();
            EXPECT_TRUE(xi::wait_until([&] { return button->isDown(); }))
                << "Space did not press Capture";
            xi::key(XK_space, false);
            xi::sync();
            EXPECT_TRUE(xi::wait_until([&] { return !button->isDown(); }));
        }
        // Tab from the event name box and from the first heat panel's Heat ID box.
        for (QWidget* from : {static_cast<QWidget*>(capture->Text_Event_name),
                              static_cast<QWidget*>(capture->panel[0].Text_Heat_ID)}) {
            SCOPED_TRACE(from->objectName().toStdString());
            ASSERT_TRUE(click(from));
            ASSERT_TRUE(xi::wait_until([&] { return from->hasFocus(); }));
            bool round = false;
            for (int i = 0; i < 80 && !round; ++i) {
                QWidget* before = QApplication::focusWidget();
                xi::key(XK_Tab, true);
                xi::key(XK_Tab, false);
                xi::sync();
                ASSERT_TRUE(xi::wait_until([&] { return QApplication::focusWidget() != before; },
                                           xi::pump_qt, std::chrono::seconds(5)))
                    << "Tab stays in " << before->objectName().toStdString();
                QWidget* now = QApplication::focusWidget();
                EXPECT_NE(now, capture->Text_from_client);
                EXPECT_NE(now, capture->Text_To_Client);
                round = now == button;
            }
            EXPECT_TRUE(round) << "Tab never came to Capture";
        }
        if (show != "first show") break;
        capture->item_view_last->trigger();
        ASSERT_TRUE(xi::wait_until([&] { return !capture->isVisible(); }));
        ASSERT_TRUE(framed(replay()));
        ASSERT_TRUE(xi::wait_keyboard_in(xi::window_of(replay())));
    }
}

}  // namespace
