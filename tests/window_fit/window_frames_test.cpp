// The windows as a real window manager frames them (two_screens_run.sh runs this under
// Xvfb and openbox on a 1366 x 768 and a 1920 x 1080 screen): each window's frame, title
// bar included, lies on the screen when the program shows it, the position it stores is
// that frame's, a window that restores its position opens there again, and a change of
// flags leaves the frame where it was. A window that belongs to another is owned by it
// and stays in front of it, and a window that finds no free place, or was stored over
// its owner's bars, leaves the others' title and menu bars uncovered. Every control of
// the capture window scrolls into view, and the judge's keys reach the replay window
// after Set time.
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "capture/diagnostics_windows.h"
#include "core/app_args.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "core/program_shell.h"
#include "core/settings_file.h"
#include "core/step_job.h"
#include "core/window_font.h"
#include "core/window_place.h"
#include "core/window_utils.h"
#include "marathon/registration_window.h"
#include "marathon/settime_window.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/printer.h"
#include "race/marathon_plan.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "shell/start_window.h"
#include "station/capture_window.h"
#include "station/live_preview.h"
#include "tests/race_day/x_input.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"
#include "tests/support/station_settings.h"
#include "tests/support/wired_program.h"
#include "viewer/auto_detect_window.h"
#include "viewer/diagnostics_windows.h"
#include "viewer/printing.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;
namespace xi = race_day::x_input;

namespace {

std::string text(const QRect& r) {
    std::ostringstream o;
    o << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return o.str();
}

QRect screen_rect() {
    return QGuiApplication::primaryScreen()->geometry();
}

// Runs window events until pred holds or 30 s of real time pass (a loaded machine's).
bool wait_for(const std::function<bool()>& pred) {
    return race_day::x_input::wait_until(pred);
}

// The frame the window manager made around the window, as the X server has it (the
// window holding the window's own right under the root, mapped); none before it is
// framed. Asked of the server itself, not of what Qt believes the frame to be.
xcb_connection_t* xc() {
    static xcb_connection_t* const c = xcb_connect(nullptr, nullptr);
    return c;
}

// The window system's window as it is now: QWidget::winId() may still name the one Qt
// made before a change of flags.
xcb_window_t x_id(const QWidget& w) {
    return w.windowHandle() ? static_cast<xcb_window_t>(w.windowHandle()->winId()) : 0;
}

// The window right under the root that holds the window's own (the frame, once framed).
xcb_window_t x_top(xcb_window_t own) {
    xcb_window_t win = own;
    for (int depth = 0; depth < 16; ++depth) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(xc(), xcb_query_tree(xc(), win), nullptr);
        if (!tree) return 0;
        const bool top = tree->parent == tree->root;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (top) return win;
        win = parent;
    }
    return 0;
}

std::optional<QRect> x_client(const QWidget& w);

std::optional<QRect> x_frame(const QWidget& w) {
    xcb_connection_t* const c = xc();
    if (!w.isVisible() || !w.windowHandle() || xcb_connection_has_error(c)) return std::nullopt;
    const xcb_window_t own = x_id(w);
    const xcb_window_t win = x_top(own);
    if (!win || win == own) return std::nullopt;
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, win), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    if (!viewable) return std::nullopt;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, win), nullptr);
    if (!g) return std::nullopt;
    const QRect r(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    std::free(g);
    return r;
}

// The window the X server says this one belongs to (WM_TRANSIENT_FOR); 0 for none.
xcb_window_t x_owner(const QWidget& w) {
    if (!w.windowHandle()) return 0;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        xc(), xcb_get_property(xc(), 0, x_id(w), XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    xcb_window_t owner = 0;
    if (r && r->format == 32 && xcb_get_property_value_length(r) == 4)
        owner = *static_cast<const xcb_window_t*>(xcb_get_property_value(r));
    std::free(r);
    return owner;
}

// Whether a's frame lies above b's in the X server's stacking order.
bool stacked_above(const QWidget& a, const QWidget& b) {
    const xcb_window_t ta = x_top(x_id(a)), tb = x_top(x_id(b));
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(
        xc(), xcb_query_tree(xc(), xcb_setup_roots_iterator(xcb_get_setup(xc())).data->root),
        nullptr);
    if (!tree) return false;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    int ia = -1, ib = -1;  // bottom first
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        if (kids[i] == ta) ia = i;
        if (kids[i] == tb) ib = i;
    }
    std::free(tree);
    return ia >= 0 && ib >= 0 && ia > ib;
}

// A drag with the button held, in steps as a hand drags, the server's state awaited after
// each: the window manager follows the pointer's motions.
void drag(QPoint from, QPoint to, unsigned int button = 1) {
    xi::move_to(from.x(), from.y());
    xi::button(button, true);
    xi::sync();
    ASSERT_TRUE(xi::wm_sync());
    for (int i = 1; i <= 12; ++i) {
        const QPoint at = from + (to - from) * i / 12;
        xi::move_to(at.x(), at.y());
        xi::sync();
        ASSERT_TRUE(xi::wm_sync());
    }
    xi::button(button, false);
    xi::sync();
}

// The window's title bar and menu bar as the X server has them: what no other window may
// cover.
std::optional<QRect> x_head(const QMainWindow& w) {
    const auto f = x_frame(w);
    if (!f) return std::nullopt;
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        xc(),
        xcb_translate_coordinates(xc(), x_id(w),
                                  xcb_setup_roots_iterator(xcb_get_setup(xc())).data->root, 0, 0),
        nullptr);
    if (!at) return std::nullopt;
    const int client_top = at->dst_y;
    std::free(at);
    const QWidget* menu = w.menuWidget();
    const int bar = menu && menu->isVisible() ? menu->height() : 0;
    return QRect(f->x(), f->y(), f->width(), client_top - f->y() + bar);
}

// A point of the widget in root coordinates, as the X server places its window.
QPoint x_point(const QWidget& widget, const QPoint& p) {
    const QWidget& top = *widget.window();
    const QPoint in_top = widget.mapTo(&top, p);
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        xc(),
        xcb_translate_coordinates(
            xc(), x_id(top), xcb_setup_roots_iterator(xcb_get_setup(xc())).data->root,
            static_cast<int16_t>(in_top.x()), static_cast<int16_t>(in_top.y())),
        nullptr);
    if (!at) return {};
    const QPoint r(at->dst_x, at->dst_y);
    std::free(at);
    return r;
}

// A widget's rectangle in root coordinates, as the X server places its window.
QRect x_rect(const QWidget& widget) {
    return QRect(x_point(widget, QPoint(0, 0)), widget.size());
}

// Where the program believes the frame is.
QRect frame_known(const QWidget& w) {
    return static_cast<const platform::Form&>(w).frame_rect();
}

QPoint frame_corner(const QWidget& w) {
    const auto f = x_frame(w);
    return f ? f->topLeft() : QPoint(-99999, -99999);
}

// Answers every dialog: the windows' loads may warn, which is not what this test checks.
// With `on_box` set, a message is a real box on the screen, modal as the program's are,
// owned by the window the program gives it; on_box answers it, through the X server.
struct AnyAnswer : platform::dialogs::Backend {
    platform::dialogs::Answer ask(const platform::dialogs::Request& r, QWidget* owner) override {
        if (r.kind == platform::dialogs::Kind::OpenFile) return {platform::dialogs::vbOK, open};
        if (r.kind == platform::dialogs::Kind::MsgBox && on_box) {
            QMessageBox box(owner);
            box.setText(QString::fromStdString(r.prompt));
            box.setWindowModality(Qt::ApplicationModal);
            box.show();
            said.push_back(r.prompt);
            on_box(box);
            EXPECT_TRUE(wait_for([&] { return !box.isVisible(); })) << "the box stays";
        }
        return {platform::dialogs::vbOK, ""};
    }
    std::string open;  // the file the Open dialog chooses
    std::function<void(QMessageBox&)> on_box;
    std::vector<std::string> said;  // what the real boxes said
};

// Shows window T as the program does and returns it.
template <class T>
platform::Form& show_form() {
    auto& f = platform::form<T>();
    f.Show();
    return f;
}

struct Window {
    const char* name;
    bool marathon;
    // Shows the window as the program does and returns it.
    std::function<platform::Form&()> show;
    bool restores;  // opens at its stored position
};

const Window kWindows[] = {
    {"Frm_vazad_2", false, show_form<Frm_vazad_2>, true},
    {"Form_HDMI_marathon_Startup", false, show_form<Form_HDMI_marathon_Startup>, true},
    {"Frm_results", false,
     []() -> platform::Form& {
         // Once the replay window is framed and the program knows where: the results
         // window is docked by that frame, not moved there while the test moves it.
         const platform::Form& replay = show_form<Frm_vazad_2>();
         EXPECT_TRUE(wait_for([&] {
             const auto f = x_frame(replay);
             return f && frame_known(replay) == *f;
         }));
         EXPECT_TRUE(race_day::x_input::wm_sync());
         return show_form<Frm_results>();
     },
     false},
    {"Form_HDMI_performance", false,
     []() -> platform::Form& {
         // As the capture window's "HDMI Performance" item shows it.
         auto& f = platform::form<Form_HDMI_performance>();
         f.TopMost(true);
         f.Show();
         return f;
     },
     false},
    {"QXZ_error_form", false,
     []() -> platform::Form& {
         QXZ_Error_Handler("Type mismatch", 13, 0, "Load_Lanes of Form Frm_vazad", "");
         return platform::form<QXZ_error_form>();
     },
     false},
    // Made (its close box taken away) before its first move: X11's static gravity.
    {"Form_capture_multi_file", false, show_form<Form_capture_multi_file>, true},
    {"Form_Kelpwave_marathon", true,
     []() -> platform::Form& {
         platform::form<Frm_vazad_2>().Show();
         Show_Marathon_Forms(true);
         return platform::form<Form_Kelpwave_marathon>();
     },
     true},
    {"Frm_Kelpwave_Marathon_settime", true,
     []() -> platform::Form& {
         platform::form<Frm_vazad_2>().Show();
         Show_Marathon_Forms(true);
         return platform::form<Frm_Kelpwave_Marathon_settime>();
     },
     true},
};

void PrintTo(const Window& w, std::ostream* os) {
    *os << w.name;
}

// The program wired over the simulated camera, in sprint or marathon mode, with the
// settings file's [windowpos] lines (CR LF each) as given.
class ProgramOnX : public kw::test::Fixture {
  protected:
    void start_program(bool marathon, const std::string& windowpos = "") {
        kw::use_window_fonts();
        platform::dialogs::set_backend(&any_answer);
        platform::forms::set_modal_handler([](platform::Form& f) { f.hide(); });
        kw::test::set_up_station(xdg_data_home(), temp_dir(), marathon, windowpos);
        g_Monitor_Count = 1;
        kw::test::wire_with_simulated_camera();
        started_ = true;
    }
    void TearDown() override {
        if (started_) kw::test::unwire_with_simulated_camera();
        platform::forms::set_modal_handler(nullptr);
        Fixture::TearDown();
        platform::dialogs::set_backend(nullptr);
    }
    // The frame lies on the screen, its title bar included.
    static ::testing::AssertionResult on_screen(const QWidget& w) {
        const QRect screen = screen_rect();
        if (!wait_for([&] { return x_frame(w).has_value(); }))
            return ::testing::AssertionFailure() << "not framed, client " << text(w.geometry());
        // And the program knows where it is (the window system's events came in).
        if (wait_for([&] {
                const auto f = x_frame(w);
                return f && screen.contains(*f) && frame_known(w) == *f;
            }))
            return ::testing::AssertionSuccess();
        const auto f = x_frame(w);
        const auto client = x_client(w);
        return ::testing::AssertionFailure()
               << "frame " << (f ? text(*f) : "gone") << " (the server's client "
               << (client ? text(*client) : "gone") << ", Qt's client " << text(w.geometry())
               << ", the program's frame " << text(frame_known(w)) << ") not inside the screen "
               << text(screen);
    }
    // The replay window shown with a recording of the spec opened from its menu, and the
    // docked results window beside it.
    void open_in_replay(const kw::test::RecordingSpec& spec) {
        any_answer.open = (temp_dir() / "finish.qx3").string();
        kw::test::make_recording(any_answer.open, spec);
        auto& replay = platform::form<Frm_vazad_2>();
        replay.Show();
        replay.item_open->trigger();
        ASSERT_EQ(obj_QX3_Player->File_name(), any_answer.open);
        ASSERT_TRUE(on_screen(replay));
        ASSERT_TRUE(on_screen(platform::form<Frm_results>()));
    }
    // The program in sprint mode, the replay window with a recording of the frames open.
    void open_sprint_recording(int frames) {
        start_program(false);
        kw::test::RecordingSpec spec;
        spec.frames = frames;
        ASSERT_NO_FATAL_FAILURE(open_in_replay(spec));
    }
    // Clicked once the window manager has handled what came before and the server shows
    // the window at the point.
    static void click(QWidget& w, const QPoint& at) {
        ASSERT_TRUE(xi::wm_sync());
        const QPoint p = x_point(w, at);
        ASSERT_TRUE(xi::click_in(xi::window_of(w), p.x(), p.y()))
            << w.objectName().toStdString() << " is not on top at " << p.x() << "," << p.y()
            << ": the server shows " << xi::top_at(p.x(), p.y()) << " there, its window is "
            << xi::top_of(xi::window_of(w)) << " framed at "
            << (x_frame(*w.window()) ? text(*x_frame(*w.window())) : "nowhere") << "; "
            << shown_windows();
    }
    // Every window of the program the server shows: its name, top window and frame.
    static std::string shown_windows() {
        std::ostringstream s;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->isVisible())
                s << " "
                  << (t->objectName().isEmpty() ? t->metaObject()->className()
                                                : t->objectName().toStdString())
                  << " " << xi::top_of(xi::window_of(*t)) << " "
                  << (x_frame(*t) ? text(*x_frame(*t)) : "not framed");
        return s.str();
    }
    // "Print single picture" chosen with the mouse from the results window's "Form" menu.
    static void print_single_picture(Frm_results& results) {
        QMenuBar* bar = results.menuBar();
        ASSERT_NO_FATAL_FAILURE(
            click(*bar, bar->actionGeometry(results.menu_form->menuAction()).center()));
        ASSERT_TRUE(wait_for([&] { return results.menu_form->isVisible(); }))
            << "the menu did not open";
        // The menu is a window no window manager frames: clicked once the server shows it
        // at the item.
        const QPoint item = x_point(*results.menu_form,
                                    results.menu_form->actionGeometry(results.item_print).center());
        ASSERT_TRUE(wait_for([&] {
            return xi::top_at(item.x(), item.y()) == xi::window_of(*results.menu_form);
        })) << "the menu is not shown at its item";
        xi::move_to(item.x(), item.y());
        xi::button(1, true);
        xi::button(1, false);
    }
    // The preview shown with its page.
    static bool previewed() {
        return wait_for([] {
            return platform::forms::IsLoaded("Form_LCS_preview") &&
                   !platform::form<Form_LCS_preview>().page().isNull();
        });
    }
    // The preview closed by its close box.
    static void close_preview() {
        xi::close_window(xi::window_of(platform::form<Form_LCS_preview>()));
        // Closed by its box the preview may be unloaded: asked by name, not held.
        ASSERT_TRUE(wait_for([] {
            return !platform::forms::IsLoaded("Form_LCS_preview") ||
                   !platform::form<Form_LCS_preview>().isVisible();
        }));
    }
    AnyAnswer any_answer;
    bool started_ = false;
};

class WindowFrames : public ProgramOnX, public ::testing::WithParamInterface<Window> {
  protected:
    void SetUp() override {
        ProgramOnX::SetUp();
        start_program(GetParam().marathon);
    }
    // On the screen where the program has put it: after a show an arrangement of the windows
    // shown with it may be on its way (at 1366x768 the registration window is narrowed and
    // moved beside the replay window and Set Time). Read before, the place is not its own.
    static bool settled(const QWidget& w) {
        return on_screen(w) && wait_for([&] { return kw::windows_settled() && on_screen(w); });
    }
};

TEST_P(WindowFrames, TheFrameIsOnTheScreenAndItsPositionIsStoredAndRestored) {
    const Window& c = GetParam();
    platform::Form& first = c.show();
    ASSERT_TRUE(on_screen(first));
    ASSERT_TRUE(settled(first));
    const QPoint at = frame_corner(first);

    // Closing stores the frame's position, which is on the screen.
    const std::string name = c.name;
    platform::unload_all();
    const std::string stored = Read_Ini_Value("windowpos", name, g_Ini_file_path, "none");
    if (c.restores || name == "Frm_results") {
        int32_t left = -1, top = -1;
        ASSERT_EQ(std::sscanf(stored.c_str(), "%d,%d", &left, &top), 2) << stored;
        EXPECT_EQ(QPoint(left, top), QPoint(at.x() * 15, at.y() * 15)) << stored;
    }
    if (!c.restores) return;
    platform::Form& again = c.show();
    ASSERT_TRUE(on_screen(again));
    EXPECT_TRUE(wait_for([&] { return frame_corner(again) == at; }))
        << "opens at " << text(x_frame(again).value_or(QRect())) << ", closed at " << at.x() << ","
        << at.y();
}

// A window that was moved by the operator comes back where he left it.
TEST_P(WindowFrames, AMovedWindowComesBackWhereItWasLeft) {
    const Window& c = GetParam();
    if (!c.restores) GTEST_SKIP() << "does not restore its position";
    platform::Form& first = c.show();
    ASSERT_TRUE(on_screen(first));
    ASSERT_TRUE(settled(first));
    const QRect screen = screen_rect();
    // Further in, as a drag by the title bar leaves it, where the window fits also with
    // the frame a window is assumed to get before it is framed (kw::outer_rect), and, where
    // there is such a place near, on no other window shown with it (a marathon window left
    // on another's controls is moved off them at its next show).
    // The frame the window manager drew counts too: its title bar may be taller than the
    // one assumed.
    const QRect frame = *x_frame(first);
    const int room_w =
        screen.width() - std::max(frame.width(), first.width() + 2 * kw::kAssumedBorder);
    const int room_h =
        screen.height() -
        std::max(frame.height(), first.height() + kw::kAssumedTitleBar + kw::kAssumedBorder);
    std::vector<QRect> others;
    for (platform::Form* f : platform::forms::loaded())
        if (f != &first)
            if (const auto r = x_frame(*f)) others.push_back(*r);
    std::optional<QPoint> wanted_clear;
    const QPoint further[] = {{37, 41},  {0, 41},  {37, 0},  {-37, 41},
                              {37, -41}, {0, -41}, {-37, 0}, {-37, -41}};
    const auto moved_by = [&](const QPoint& d) {
        return QPoint(std::clamp(frame.x() + d.x(), 0, std::max(0, room_w)),
                      std::clamp(frame.y() + d.y(), 0, std::max(0, room_h)));
    };
    for (const QPoint& d : further) {
        const QRect r(moved_by(d), frame.size());
        if (!wanted_clear && r.topLeft() != frame.topLeft() &&
            std::none_of(others.begin(), others.end(),
                         [&](const QRect& o) { return o.intersects(r); }))
            wanted_clear = r.topLeft();
    }
    const QPoint wanted = wanted_clear.value_or(moved_by(further[0]));
    first.move(wanted);
    ASSERT_TRUE(wait_for([&] { return frame_corner(first) == wanted; }))
        << text(x_frame(first).value_or(QRect()));
    platform::unload_all();
    platform::Form& again = c.show();
    ASSERT_TRUE(on_screen(again));
    EXPECT_TRUE(wait_for([&] { return frame_corner(again) == wanted; }))
        << "opens at " << text(x_frame(again).value_or(QRect())) << ", stored "
        << Read_Ini_Value("windowpos", c.name, g_Ini_file_path, "none");
}

// A place left on a larger screen (far right and low on this one, the title bar's left end
// still on it) shows the whole window: every control on the screen it opens on. Every
// window that opens at its saved place.
class PlaceFromALargerScreen : public WindowFrames {};

TEST_P(PlaceFromALargerScreen, ShowsTheWholeWindow) {
    const Window& c = GetParam();
    if (!c.restores) GTEST_SKIP() << "does not restore its position";
    const QRect screen = screen_rect();
    Write_Ini_Value("windowpos", c.name,
                    std::to_string((screen.width() - 160) * 15) + "," +
                        std::to_string((screen.height() - 200) * 15) + ",0,0",
                    g_Ini_file_path);
    ASSERT_TRUE(on_screen(c.show()));
}

// Qt hides a shown window to change its flags and shows it anew: it comes back with its
// frame where it was, and the program knows where that is.
TEST_P(WindowFrames, AWindowWhoseFlagsChangeStaysWhereItWas) {
    platform::Form& w = GetParam().show();
    ASSERT_TRUE(on_screen(w));
    ASSERT_TRUE(settled(w));
    const QPoint at = frame_corner(w);
    Remove_Close_Menu(w);
    ASSERT_TRUE(on_screen(w));
    EXPECT_TRUE(wait_for([&] { return frame_corner(w) == at; }))
        << "after the close box went: " << text(x_frame(w).value_or(QRect())) << ", was at "
        << at.x() << "," << at.y();
    Set_Topmost(w);
    ASSERT_TRUE(on_screen(w));
    EXPECT_TRUE(wait_for([&] { return frame_corner(w) == at; }))
        << "set on top: " << text(x_frame(w).value_or(QRect())) << ", was at " << at.x() << ","
        << at.y();
}

INSTANTIATE_TEST_SUITE_P(, WindowFrames, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<Window>& info) {
                             return std::string(info.param.name);
                         });

std::vector<Window> placed_windows() {
    std::vector<Window> placed;
    for (const Window& w : kWindows)
        if (w.restores) placed.push_back(w);
    placed.push_back({"Frm_export", false, show_form<Frm_export>, true});
    placed.push_back({"Form_Auto_detect", false, show_form<Form_Auto_detect>, true});
    return placed;
}

INSTANTIATE_TEST_SUITE_P(, PlaceFromALargerScreen, ::testing::ValuesIn(placed_windows()),
                         [](const ::testing::TestParamInfo<Window>& info) {
                             return std::string(info.param.name);
                         });

// A window the window manager minimised is not closed: the job of the window (playback,
// the export, a Print wait) goes on; hidden, it ends. The window stays minimised.
TEST_F(ProgramOnX, AJobGoesOnWhileTheWindowManagerHasItsWindowMinimised) {
    ASSERT_TRUE(xi::available());
    start_program(false);
    platform::Form& w = show_form<Frm_vazad_2>();
    ASSERT_TRUE(on_screen(w));
    int steps = 0;
    bool ended = false;
    // Gone before the locals it counts into, however the test ends.
    const auto job = std::make_unique<kw::StepJob>(w);
    ASSERT_TRUE(job->start([&] { return ++steps, 10; }, [&] { ended = true; }));
    ASSERT_TRUE(wait_for([&] { return steps > 3; }));
    ASSERT_TRUE(xi::minimise(xi::window_of(w))) << "the window manager did not minimise the window";
    ASSERT_TRUE(wait_for([&] { return w.isMinimized(); }));
    const int at = steps;
    EXPECT_TRUE(wait_for([&] { return steps > at + 10 || !job->running(); }));
    EXPECT_TRUE(job->running()) << "the minimise ended the job after " << steps << " steps";
    ASSERT_TRUE(xi::wm_sync());
    EXPECT_EQ(xi::wm_state(xi::window_of(w)), 3) << "the window did not stay minimised";
    EXPECT_FALSE(ended);
    w.hide();
    EXPECT_FALSE(job->running());
    EXPECT_TRUE(wait_for([&] { return ended; }));
}

// The replay window minimised through the window manager stays minimised, still and during
// playback, its docked results window hidden with it; restored, both come back where they
// were and the keys are in the replay window. Checked from the X server's state.
TEST_F(ProgramOnX, TheReplayWindowStaysMinimisedAndItsResultsWindowWithIt) {
    ASSERT_TRUE(xi::available());
    ASSERT_NO_FATAL_FAILURE(open_sprint_recording(250));  // 10 s of playback
    auto& replay = platform::form<Frm_vazad_2>();
    auto& results = platform::form<Frm_results>();
    const unsigned long win = xi::window_of(replay);
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "during playback" : "still");
        const QRect was = *x_frame(replay), results_was = *x_frame(results);
        if (playing) {
            replay.Cmd_play->click();
            ASSERT_TRUE(replay.playing());
        }
        const int field = replay.Slider_play->value();
        ASSERT_TRUE(xi::minimise(win)) << "the window manager did not minimise the window";
        ASSERT_TRUE(wait_for([&] { return replay.isMinimized(); }));
        if (playing) {
            ASSERT_TRUE(wait_for([&] { return replay.Slider_play->value() > field + 20; }));
        }
        // What the program asked meanwhile has reached the window manager, twice over.
        ASSERT_TRUE(xi::wm_sync());
        ASSERT_TRUE(xi::wm_sync());
        EXPECT_EQ(xi::wm_state(win), 3) << "the window came back";
        EXPECT_TRUE(xi::net_wm_state(win, "_NET_WM_STATE_HIDDEN"));
        EXPECT_FALSE(xi::framed(xi::window_of(results))) << "the results window stayed shown";
        if (playing) {
            EXPECT_TRUE(replay.playing()) << "the minimise ended playback";
        }
        ASSERT_TRUE(xi::restore(win));
        ASSERT_TRUE(on_screen(replay));
        ASSERT_TRUE(on_screen(results));
        EXPECT_TRUE(wait_for([&] { return x_frame(replay) == was; }))
            << "restored at " << text(*x_frame(replay)) << ", was at " << text(was);
        // Its place (a window held to a low screen is sized anew at every show).
        EXPECT_TRUE(wait_for([&] {
            const auto f = x_frame(results);
            return f && f->topLeft() == results_was.topLeft() && f->width() == results_was.width();
        })) << "the results window at "
            << text(*x_frame(results)) << ", was at " << text(results_was);
        // The keys are in the replay window again, as the server has it (nothing asked of
        // the window manager once the restore is done), and the judge's Right steps.
        ASSERT_TRUE(xi::wm_sync());
        EXPECT_TRUE(wait_for([&] {
            return xi::keyboard_in(win) && QApplication::activeWindow() == &replay;
        })) << "the window manager's active window is "
            << xi::active_window() << ", the replay window is " << win << ", the results window "
            << xi::window_of(results);
        if (!playing) {
            const int at = replay.Slider_play->value();
            xi::key(XK_Right, true);
            xi::key(XK_Right, false);
            EXPECT_TRUE(wait_for([&] { return replay.Slider_play->value() == at + 1; }))
                << "the field stayed " << replay.Slider_play->value();
        }
    }
    replay.item_close->trigger();
    EXPECT_TRUE(wait_for([&] { return !replay.playing(); }));
}

// The ways the replay window comes up for the judge: Go!, Go! with a recording on the
// command line, and back from the capture window ("Video Capture", then "View recording").
class ReplayComesUp : public ProgramOnX, public ::testing::WithParamInterface<const char*> {};

// The docked results window comes up beside the replay window with its show, and the
// keyboard is in the replay window: the judge's keys step the field. Checked from the X
// server's state.
TEST_P(ReplayComesUp, TheDockedResultsWindowComesBesideItAndTheKeysStayInIt) {
    ASSERT_TRUE(xi::available());
    const std::string how = GetParam();
    start_program(false);
    const bool recording = how == "GoWithARecording";
    if (recording) {
        const std::string path = (temp_dir() / "finish.qx3").string();
        kw::test::RecordingSpec spec;
        spec.frames = 12;
        kw::test::make_recording(path, spec);
        kw::app_args().recording_path = path;
    }
    auto& start = platform::form<Form_HDMI_marathon_Startup>();
    start.Show();
    ASSERT_TRUE(on_screen(start));
    start.Command_Go->click();
    auto& replay = platform::form<Frm_vazad_2>();
    if (how == "BackFromTheCaptureWindow") {
        ASSERT_TRUE(on_screen(replay));
        replay.item_video_capture->trigger();
        auto& capture = platform::form<Form_capture_multi_file>();
        ASSERT_TRUE(on_screen(capture));
        ASSERT_TRUE(wait_for([&] { return !replay.isVisible(); }));
        capture.item_view_recording->trigger();
    }
    ASSERT_TRUE(on_screen(replay));
    ASSERT_EQ(obj_QX3_Player && obj_QX3_Player->File_open(), recording);
    ASSERT_TRUE(platform::forms::IsLoaded("Frm_results"));
    auto& results = platform::form<Frm_results>();
    ASSERT_TRUE(wait_for([&] { return xi::framed(xi::window_of(results)); }))
        << "the results window is not shown";
    ASSERT_TRUE(on_screen(results));
    EXPECT_TRUE(wait_for([&] {
        const auto r = x_frame(replay), f = x_frame(results);
        return r && f && f->top() == r->top() && f->left() > r->right();
    })) << "results "
        << text(x_frame(results).value_or(QRect())) << ", replay "
        << text(x_frame(replay).value_or(QRect()));
    // Once the window manager has handled all that the shows asked of it.
    ASSERT_TRUE(xi::wm_sync());
    ASSERT_TRUE(wait_for([&] {
        return xi::keyboard_in(xi::window_of(replay)) && QApplication::activeWindow() == &replay;
    })) << "the window manager's active window is "
        << xi::active_window() << ", the replay window is " << xi::window_of(replay)
        << ", the results window " << xi::window_of(results);
    if (!recording) return;
    const int field = replay.Slider_play->value();
    for (int i = 0; i < 3; ++i) {
        xi::key(XK_Right, true);
        xi::key(XK_Right, false);
    }
    EXPECT_TRUE(wait_for([&] { return replay.Slider_play->value() == field + 3; }))
        << "the field went from " << field << " to " << replay.Slider_play->value();
}

INSTANTIATE_TEST_SUITE_P(, ReplayComesUp,
                         ::testing::Values("Go", "GoWithARecording", "BackFromTheCaptureWindow"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// The controls shown in a window's scrolled content: what the operator reads or uses.
std::vector<QWidget*> controls_in(const QScrollArea& scroll, const QWidget& window) {
    std::vector<QWidget*> controls;
    for (QWidget* c : scroll.widget()->findChildren<QWidget*>()) {
        const bool control =
            qobject_cast<QAbstractButton*>(c) || qobject_cast<QGroupBox*>(c) ||
            qobject_cast<QPlainTextEdit*>(c) || qobject_cast<QComboBox*>(c) ||
            qobject_cast<QAbstractSpinBox*>(c) ||
            (qobject_cast<QLabel*>(c) && !qobject_cast<QLabel*>(c)->text().isEmpty()) ||
            (qobject_cast<QLineEdit*>(c) && !qobject_cast<QAbstractSpinBox*>(c->parent()) &&
             !qobject_cast<QComboBox*>(c->parent()));
        if (control && c->isVisibleTo(&window)) controls.push_back(c);
    }
    return controls;
}

// "Print single picture" chosen with the mouse from the results window's "Form" menu, to
// the preview (closed by its close box) and to a PDF file, leaves the replay picture as it
// was, also once the judge clicks the replay window's panel to go back to it: the field
// shown before, nothing drawn over it. A click on the window's own surface still lays it
// out anew and shows the scale. Checked from the picture's pixels.
TEST_F(ProgramOnX, APrintedSinglePictureLeavesTheReplayPictureAsItWas) {
    ASSERT_TRUE(xi::available());
    start_program(false);
    kw::test::RecordingSpec spec;
    spec.frames = 12;
    spec.height = 1080;  // taller than either screen allows: the picture is scaled down
    ASSERT_NO_FATAL_FAILURE(open_in_replay(spec));
    auto& replay = platform::form<Frm_vazad_2>();
    auto& results = platform::form<Frm_results>();
    const unsigned long replay_win = xi::window_of(replay);
    // The keys go to the replay window once the server and the program both have it active.
    const auto keys_to_replay = [&] {
        ASSERT_TRUE(xi::wait_keyboard_in(replay_win));
        ASSERT_TRUE(wait_for([&] {
            return QApplication::activeWindow() == &replay && xi::keyboard_in(replay_win);
        }));
    };
    // Sees the release of a click reach a widget (and whatever Qt passes it on to).
    struct SeenRelease : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonRelease) seen = true;
            return false;
        }
    } label_release;
    replay.Lbl_frameno->installEventFilter(&label_release);
    // The open has shown and docked the results window and given the keys back to the
    // replay window: the clicks below come after that, as the judge's do.
    ASSERT_NO_FATAL_FAILURE(keys_to_replay());
    ASSERT_TRUE(wait_for([&] { return !results.redock_pending(); }));
    for (const bool preview : {true, false}) {
        SCOPED_TRACE(preview ? "to the preview" : "to a PDF file");
        click(*results.Opt_printer[preview ? 0 : 1],
              results.Opt_printer[preview ? 0 : 1]->rect().center());
        // The click gave the results window the keyboard and chose the printer.
        ASSERT_TRUE(wait_for([&] {
            return QApplication::activeWindow() == &results &&
                   xi::keyboard_in(xi::window_of(results)) && g_Print_Preview == preview;
        })) << "printer to preview "
            << g_Print_Preview;
        // A field step: the picture shows the field alone.
        ASSERT_NO_FATAL_FAILURE(keys_to_replay());
        const int field = replay.Slider_play->value();
        xi::key(XK_Right, true);
        xi::key(XK_Right, false);
        ASSERT_TRUE(wait_for([&] { return replay.Slider_play->value() == field + 1; }));
        const QImage before = replay.Picture_large->image().copy();

        ASSERT_NO_FATAL_FAILURE(print_single_picture(results));
        if (preview) {
            ASSERT_TRUE(previewed()) << "nothing was previewed";
            ASSERT_TRUE(on_screen(platform::form<Form_LCS_preview>()));
            ASSERT_NO_FATAL_FAILURE(close_preview());
        } else {
            ASSERT_TRUE(wait_for([&] { return results.Frm_export_mess->isVisible(); }))
                << "nothing was printed";
        }
        EXPECT_TRUE(replay.Picture_large->image() == before) << "the printout changed the picture";
        // Back to the replay window by a click on its panel (a label, as a judge's click
        // lands), which is no click on the window itself.
        label_release.seen = false;
        click(*replay.Lbl_frameno, replay.Lbl_frameno->rect().center());
        ASSERT_TRUE(wait_for([&] { return label_release.seen; })) << "the click did not arrive";
        EXPECT_EQ(replay.Slider_play->value(), field + 1);
        EXPECT_TRUE(replay.Picture_large->image() == before)
            << "the click on the panel changed the picture";
    }
    // A click on the window's own surface (left of the picture) lays it out: the scale.
    ASSERT_NO_FATAL_FAILURE(keys_to_replay());
    const int at = replay.Slider_play->value();
    xi::key(XK_Left, true);
    xi::key(XK_Left, false);
    ASSERT_TRUE(wait_for([&] { return replay.Slider_play->value() == at - 1; }));
    const QImage field = replay.Picture_large->image().copy();
    click(replay.client(), QPoint(2, replay.Picture_large->height() / 2));
    EXPECT_TRUE(wait_for([&] { return replay.Picture_large->image() != field; }))
        << "a click on the window drew no scale";
}

// Every answer on the export and print paths the judge reaches from the results window ends
// with the keyboard back in the replay window, as the X server has it, and a Right key steps
// the field (nothing asked of the window manager by the test): the real messages "Nothing to
// export!", "Result export folder not found!" and "A write-protected file already exists!"
// answered by a click on their OK, the print preview closed by its close box, and an export's
// notice answered by a click on its OK and by Return, Space and Esc.
TEST_F(ProgramOnX, AfterAPrintPreviewAndAnExportsNoticeTheKeysAreInTheReplayWindow) {
    ASSERT_TRUE(xi::available());
    ASSERT_NO_FATAL_FAILURE(open_sprint_recording(12));
    auto& replay = platform::form<Frm_vazad_2>();
    auto& results = platform::form<Frm_results>();
    const unsigned long replay_win = xi::window_of(replay);
    const fs::path exports = temp_dir() / "export";
    fs::create_directories(exports);
    g_Export_Folder = exports.string();
    const auto click_control = [&](QWidget& w) { click(w, w.rect().center()); };
    // The keys are in the replay window (the server's focus and the program's active
    // window, nothing asked), and a Right steps one field.
    const auto keys_in_replay = [&](const char* after) {
        ASSERT_TRUE(xi::wm_sync());
        ASSERT_TRUE(wait_for([&] {
            return QApplication::activeWindow() == &replay && xi::keyboard_in(replay_win);
        })) << "after "
            << after << " the window manager's active window is " << xi::active_window()
            << ", the replay window is " << replay_win << ", the results window "
            << xi::window_of(results);
        const int field = replay.Slider_play->value();
        xi::key(XK_Right, true);
        xi::key(XK_Right, false);
        EXPECT_TRUE(wait_for([&] { return replay.Slider_play->value() == field + 1; }))
            << "after " << after << " the field stayed " << replay.Slider_play->value();
    };
    // A real message box of the program, asked by the judge's clicks in the results window,
    // answered by a click on its OK once the server shows the button on top; then the keys.
    const auto message_answered = [&](const std::string& expected,
                                      const std::function<void()>& ask) {
        platform::dialogs::set_backend(nullptr);
        const xi::MessageAnswered box = xi::answer_message(
            ask, [](const QAbstractButton& ok) { return x_point(ok, ok.rect().center()); });
        platform::dialogs::set_backend(&any_answer);
        ASSERT_TRUE(box.closed) << "no message was answered (expected \"" << expected << "\")";
        ASSERT_FALSE(box.given_up) << "\"" << box.said << "\" was never shown on top";
        ASSERT_EQ(box.said, expected);
        ASSERT_NO_FATAL_FAILURE(keys_in_replay(expected.c_str()));
    };
    const auto export_csv = [&] {
        ASSERT_NO_FATAL_FAILURE(click_control(*results.Opt_exp_format[1]));
        ASSERT_NO_FATAL_FAILURE(click_control(*results.Cmd_export));
    };
    // The replay window active as the server has it and as the program has handled it (the
    // judge's notices give the keys to a replay window the program has activated).
    ASSERT_TRUE(xi::wait_keyboard_in(replay_win));
    ASSERT_TRUE(wait_for([&] { return QApplication::activeWindow() == &replay; }));
    // No result yet.
    ASSERT_NO_FATAL_FAILURE(message_answered("Nothing to export!", export_csv));
    // A result to export: lane 1 at the field shown.
    xi::key(XK_Right, true);
    xi::key(XK_Right, false);
    xi::key(XK_1, true);
    xi::key(XK_1, false);
    ASSERT_TRUE(wait_for([&] { return !results.shown_rows().empty(); })) << "no result stored";
    // The export folder gone.
    g_Export_Folder = (temp_dir() / "gone").string();
    ASSERT_NO_FATAL_FAILURE(message_answered("Result export folder not found!", export_csv));
    g_Export_Folder = exports.string();

    // The preview chosen, "Print single picture" from the results window's menu, the
    // preview closed by its close box.
    ASSERT_NO_FATAL_FAILURE(click_control(*results.Opt_printer[0]));
    ASSERT_TRUE(wait_for([&] { return results.Opt_printer[0]->isChecked(); }));
    ASSERT_NO_FATAL_FAILURE(print_single_picture(results));
    ASSERT_TRUE(previewed()) << "nothing was previewed";
    ASSERT_TRUE(xi::wait_until(
        [&] { return xi::framed(xi::window_of(platform::form<Form_LCS_preview>())); }));
    ASSERT_NO_FATAL_FAILURE(close_preview());
    ASSERT_NO_FATAL_FAILURE(keys_in_replay("the print preview"));

    // The export from the results window, its notice answered by a click on its OK or, the
    // keyboard in the results window as the server has it, by a message box's keys.
    const struct {
        const char* name;
        unsigned long key;  // 0: clicked
    } answers[] = {{"the export's notice clicked", 0},
                   {"the export's notice answered by Return", XK_Return},
                   {"the export's notice answered by Space", XK_space},
                   {"the export's notice answered by Esc", XK_Escape}};
    // The format chosen once: its click hands the keys to the replay window, a request that
    // could otherwise reach the window manager after the export's click.
    ASSERT_NO_FATAL_FAILURE(click_control(*results.Opt_exp_format[1]));
    ASSERT_TRUE(xi::wait_until([&] { return xi::keyboard_in(replay_win); }));
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.name);
        ASSERT_NO_FATAL_FAILURE(click_control(*results.Cmd_export));
        ASSERT_TRUE(wait_for([&] { return results.Frm_export_mess->isVisible(); }))
            << "nothing was exported";
        if (answer.key == 0) {
            ASSERT_NO_FATAL_FAILURE(click_control(*results.Cmd_result_export_OK));
        } else {
            ASSERT_TRUE(xi::wait_until([&] { return xi::keyboard_in(xi::window_of(results)); }))
                << "the keys are not in the results window";
            xi::key(answer.key, true);
            xi::key(answer.key, false);
        }
        ASSERT_TRUE(wait_for([&] { return !results.Frm_export_mess->isVisible(); }))
            << "the notice stayed";
        ASSERT_NO_FATAL_FAILURE(keys_in_replay(answer.name));
    }
    // The same export again over its file made read-only.
    fs::permissions(g_Export_File,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_NO_FATAL_FAILURE(message_answered("A write-protected file already exists!", export_csv));
}

// Three Rights typed as a click's button is let go (the program handles the click with
// them on their way: the X server sends them where the keys were then).
struct RightsAtRelease : QObject {
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease && armed) {
            armed = false;
            for (int i = 0; i < 3; ++i) {
                xi::key(XK_Right, true);
                xi::key(XK_Right, false);
            }
            xi::sync();
        }
        return false;
    }
    bool armed = true;
};

// Keys typed at once after the input that answers a box reach the window the box came
// from, whatever the X server did with them before the program had handled the answer:
// "Override existing result?", asked by a lane's key in the replay window and answered
// by Return or by a click on its button, each followed at once by three Rights.
TEST_F(ProgramOnX, KeysTypedAtOnceAfterABoxIsAnsweredReachTheWindowItCameFrom) {
    ASSERT_TRUE(xi::available());
    ASSERT_NO_FATAL_FAILURE(open_sprint_recording(12));
    auto& replay = platform::form<Frm_vazad_2>();
    auto& results = platform::form<Frm_results>();
    const unsigned long replay_win = xi::window_of(replay);
    ASSERT_TRUE(xi::wait_keyboard_in(replay_win));
    xi::press(XK_Right);
    xi::press(XK_1);
    ASSERT_TRUE(wait_for([&] { return !results.shown_rows().empty(); })) << "no result stored";
    RightsAtRelease rights;
    for (const bool enter : {true, false, true, false}) {
        SCOPED_TRACE(enter ? "answered by Return" : "answered by a click");
        const int field = replay.Slider_play->value();
        any_answer.on_box = [&](QMessageBox& box) {
            ASSERT_TRUE(xi::wait_until([&] { return xi::keyboard_in(xi::window_of(box)); }))
                << "the box did not get the keys";
            if (enter) {
                xi::key(XK_Return, true);
                xi::key(XK_Return, false);
                for (int i = 0; i < 3; ++i) {
                    xi::key(XK_Right, true);
                    xi::key(XK_Right, false);
                }
                return;
            }
            ASSERT_FALSE(box.buttons().isEmpty());
            QAbstractButton& ok = *box.buttons().front();
            ok.installEventFilter(&rights);
            rights.armed = true;
            const QPoint at = x_point(ok, ok.rect().center());
            ASSERT_TRUE(xi::click_in(xi::window_of(box), at.x(), at.y()));
        };
        const size_t before = any_answer.said.size();
        xi::press(XK_1);
        ASSERT_TRUE(wait_for([&] { return any_answer.said.size() == before + 1; }));
        any_answer.on_box = nullptr;
        EXPECT_EQ(any_answer.said.back(), "Override existing result?");
        EXPECT_TRUE(wait_for([&] { return replay.Slider_play->value() == field + 3; }))
            << "the field went from " << field << " to " << replay.Slider_play->value()
            << "; the server's active window is " << xi::active_window() << ", the replay window "
            << replay_win;
        ASSERT_TRUE(xi::wait_until([&] { return xi::keyboard_in(replay_win); }));
    }
}

// "Clear all results" chosen from the results window's menu, its question answered by a
// click on OK: the box's give-back to the results window yields to the command's own move
// of the keys to the replay window's field slider, and a Right steps the field.
TEST_F(ProgramOnX, AfterClearAllResultsTheKeysAreInTheReplayWindow) {
    ASSERT_TRUE(xi::available());
    ASSERT_NO_FATAL_FAILURE(open_sprint_recording(12));
    auto& replay = platform::form<Frm_vazad_2>();
    auto& results = platform::form<Frm_results>();
    const unsigned long replay_win = xi::window_of(replay);
    ASSERT_TRUE(xi::wait_keyboard_in(replay_win));
    xi::press(XK_Right);
    xi::press(XK_1);
    ASSERT_TRUE(wait_for([&] { return !results.shown_rows().empty(); })) << "no result stored";
    const auto clear_from_menu = [&] {
        QMenuBar* bar = results.menuBar();
        ASSERT_NO_FATAL_FAILURE(
            click(*bar, bar->actionGeometry(results.menu_form->menuAction()).center()));
        ASSERT_TRUE(wait_for([&] { return results.menu_form->isVisible(); }))
            << "the menu did not open";
        const QPoint item =
            x_point(*results.menu_form,
                    results.menu_form->actionGeometry(results.item_clear_all_results).center());
        ASSERT_TRUE(wait_for([&] {
            return xi::top_at(item.x(), item.y()) == xi::window_of(*results.menu_form);
        })) << "the menu is not shown at its item";
        xi::move_to(item.x(), item.y());
        xi::button(1, true);
        xi::button(1, false);
    };
    platform::dialogs::set_backend(nullptr);
    const xi::MessageAnswered box = xi::answer_message(
        clear_from_menu, [](const QAbstractButton& ok) { return x_point(ok, ok.rect().center()); });
    platform::dialogs::set_backend(&any_answer);
    ASSERT_TRUE(box.closed);
    ASSERT_FALSE(box.given_up) << "\"" << box.said << "\" was never shown on top";
    EXPECT_EQ(box.said, "This will clear all stored results for this heat, are you sure?");
    EXPECT_TRUE(wait_for([&] { return results.shown_rows().empty(); })) << "nothing was cleared";
    ASSERT_TRUE(xi::wm_sync());
    ASSERT_TRUE(xi::wait_until([&] {
        return xi::keyboard_in(replay_win) && QApplication::activeWindow() == &replay;
    })) << "the server's active window is "
        << xi::active_window() << ", the results window " << xi::window_of(results)
        << ", the replay window " << replay_win;
    const int field = replay.Slider_play->value();
    xi::press(XK_Right);
    EXPECT_TRUE(wait_for([&] { return replay.Slider_play->value() == field + 1; }))
        << "the field stayed " << replay.Slider_play->value();
}

// With "Activate tcp" the capture window holds the remote panel below the heat panels:
// where the screen is too low for the window, every control scrolls into view, wholly
// on the screen.
TEST_F(ProgramOnX, EveryControlOfTheCaptureWindowWithTheRemotePanelScrollsIntoView) {
    start_program(false);
    auto& capture = static_cast<Form_capture_multi_file&>(show_form<Form_capture_multi_file>());
    ASSERT_TRUE(on_screen(capture));
    capture.item_tcp->trigger();
    ASSERT_TRUE(capture.Frame_Remote->isVisible());
    ASSERT_TRUE(on_screen(capture));
    auto* scroll = qobject_cast<QScrollArea*>(capture.centralWidget());
    ASSERT_NE(scroll, nullptr);
    const QRect screen = screen_rect();
    const std::vector<QWidget*> controls = controls_in(*scroll, capture);
    for (QWidget* named :
         {static_cast<QWidget*>(capture.Text_from_client),
          static_cast<QWidget*>(capture.Text_To_Client),
          static_cast<QWidget*>(capture.Text_to_send), static_cast<QWidget*>(capture.Command_send),
          static_cast<QWidget*>(capture.Label_tcp_status)})
        ASSERT_NE(std::find(controls.begin(), controls.end(), named), controls.end())
            << named->objectName().toStdString();
    for (QWidget* c : controls) {
        scroll->ensureWidgetVisible(c, 0, 0);
        QApplication::processEvents();
        QWidget* view = scroll->viewport();
        const QRect shown(view->mapToGlobal(QPoint(0, 0)), view->size());
        const QRect at(c->mapToGlobal(QPoint(0, 0)), c->size());
        EXPECT_TRUE(shown.contains(at) && screen.contains(at))
            << c->metaObject()->className() << " " << c->objectName().toStdString() << " \""
            << c->property("text").toString().toStdString()
            << c->property("title").toString().toStdString() << "\" at " << text(at)
            << ", the window shows " << text(shown);
    }
}

// On either screen the official sees every control the race needs in the capture window
// without scrolling: the heat panels, Capture, the camera monitor and PC time, and with
// "Activate tcp" the whole remote panel. The box's validation panel, a test, covers none
// of them when shown. Checked where the X server shows the window.
TEST_F(ProgramOnX, EveryControlTheRaceNeedsShowsInTheCaptureWindowWithoutScrolling) {
    start_program(false);
    auto& capture = static_cast<Form_capture_multi_file&>(show_form<Form_capture_multi_file>());
    ASSERT_TRUE(on_screen(capture));
    auto* scroll = qobject_cast<QScrollArea*>(capture.centralWidget());
    ASSERT_NE(scroll, nullptr);
    const QRect screen = screen_rect();
    // The controls outside the window's view or off the screen, as "name at x,y wxh".
    const auto hidden_controls = [&] {
        std::string out;
        const QRect shown = x_rect(*scroll->viewport()).intersected(screen);
        for (QWidget* c : controls_in(*scroll, capture)) {
            if (c == capture.Frame_Control_box || capture.Frame_Control_box->isAncestorOf(c))
                continue;
            const QRect at = x_rect(*c);
            if (!shown.contains(at))
                out += c->objectName().toStdString() + " \"" +
                       c->property("text").toString().toStdString() +
                       c->property("title").toString().toStdString() + "\" at " + text(at) + "; ";
        }
        return out;
    };
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "with the remote panel" : "without the remote panel");
        if (tcp) {
            capture.item_tcp->trigger();
            ASSERT_TRUE(capture.Frame_Remote->isVisible());
        }
        ASSERT_TRUE(xi::wm_sync());
        EXPECT_TRUE(wait_for([&] { return x_frame(capture) && hidden_controls().empty(); }))
            << "not in view: " << hidden_controls() << "the window shows "
            << text(x_rect(*scroll->viewport())) << ", frame "
            << text(x_frame(capture).value_or(QRect()));
    }
    capture.item_test_control_box->trigger();
    ASSERT_TRUE(capture.Frame_Control_box->isVisible());
    const QRect box = capture.Frame_Control_box->geometry();
    for (QWidget* other : controls_in(*scroll, capture)) {
        if (other == capture.Frame_Control_box || capture.Frame_Control_box->isAncestorOf(other) ||
            other->isAncestorOf(capture.Frame_Control_box))
            continue;
        const QRect at(other->mapTo(scroll->widget(), QPoint(0, 0)), other->size());
        EXPECT_FALSE(box.intersects(at)) << "the validation panel " << text(box) << " covers "
                                         << other->objectName().toStdString() << " at " << text(at);
    }
}

// The docked results window shows every control at once, beside the replay window and on
// the screen, on a 1366 x 768 screen too: nothing to scroll to, Export among them.
TEST_F(ProgramOnX, EveryControlOfTheDockedResultsWindowIsInViewWithoutScrolling) {
    start_program(false);
    auto& replay = static_cast<Frm_vazad_2&>(show_form<Frm_vazad_2>());
    replay.Do_Resize();  // as after a recording is opened: the results window docks
    auto& results = platform::form<Frm_results>();
    ASSERT_TRUE(on_screen(replay));
    ASSERT_TRUE(on_screen(results));
    auto* scroll = qobject_cast<QScrollArea*>(results.centralWidget());
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(wait_for([&] {
        return !scroll->horizontalScrollBar()->isVisible() &&
               !scroll->verticalScrollBar()->isVisible();
    })) << "scroll bars: horizontal "
        << scroll->horizontalScrollBar()->isVisible() << ", vertical "
        << scroll->verticalScrollBar()->isVisible() << "; the window " << text(*x_frame(results));
    std::vector<QWidget*> controls = controls_in(*scroll, results);
    ASSERT_NE(std::find(controls.begin(), controls.end(), results.Cmd_export), controls.end());
    controls.push_back(results.Pict_export_folder);
    controls.push_back(results.Pict_remote);
    const QRect shown = x_rect(*scroll->viewport());
    const QRect screen = screen_rect();
    for (QWidget* c : controls) {
        const QRect at = x_rect(*c);
        EXPECT_TRUE(shown.contains(at) && screen.contains(at))
            << c->metaObject()->className() << " " << c->objectName().toStdString() << " \""
            << c->property("text").toString().toStdString()
            << c->property("title").toString().toStdString() << "\" at " << text(at)
            << ", the window shows " << text(shown);
    }
    EXPECT_FALSE(x_frame(results)->intersects(*x_frame(replay)))
        << "results " << text(*x_frame(results)) << ", replay " << text(*x_frame(replay));
}

// The docked results window is of the fixed size its controls ask (fitted to a screen too
// small for it) and stays where the docking put it, whatever the judge or another program
// asks of the window manager: a double click on its title, a maximise asked by a task bar,
// its title dragged (docked, it goes back once let go), its frame's edges and corner dragged, Alt
// with the right button dragged in it, Alt+F8 and the arrow keys, a keyboard resize asked of the
// window manager, and the program's own dockings (the replay window restored, "Dock results" off
// and on, back from the capture window). After each, the frame the X server has is the docked one,
// not maximised, and the replay window's frame is uncovered.
TEST_F(ProgramOnX, TheDockedResultsWindowKeepsItsSizeAndPlaceWhateverAsksToChangeThem) {
    ASSERT_TRUE(xi::available());
    ASSERT_NO_FATAL_FAILURE(open_sprint_recording(12));
    auto& replay = platform::form<Frm_vazad_2>();
    auto& results = platform::form<Frm_results>();
    const unsigned long own = xi::window_of(results);
    ASSERT_TRUE(xi::wm_sync());
    const QRect docked = *x_frame(results);
    const QRect replay_at = *x_frame(replay);
    ASSERT_TRUE(screen_rect().contains(docked)) << text(docked);
    ASSERT_FALSE(docked.intersects(replay_at));
    // Where the client area starts in the frame: the title bar above it.
    const QPoint client = x_point(results, QPoint(0, 0)) - docked.topLeft();
    const int title_y = docked.top() + client.y() / 2;
    // Each way's first key picks the edge (openbox's keyboard resize), the next ones move it.
    const auto arrows_and_return = [] {
        for (const unsigned long k : {XK_Right, XK_Down})
            for (int i = 0; i < 6; ++i) {
                xi::key(k, true);
                xi::key(k, false);
            }
        xi::key(XK_Return, true);
        xi::key(XK_Return, false);
        xi::sync();
    };
    const struct {
        const char* what;
        std::function<void()> act;
    } ways[] = {
        {"a double click on its title",
         [&] {
             xi::move_to(docked.left() + docked.width() / 3, title_y);
             for (int i = 0; i < 2; ++i) {
                 xi::button(1, true);
                 xi::button(1, false);
             }
         }},
        {"a maximise asked by a task bar (_NET_WM_STATE)", [&] { xi::ask_maximise(own); }},
        {"its title dragged over the replay window",
         [&] {
             drag({docked.left() + docked.width() / 3, title_y},
                  {docked.left() + docked.width() / 3 - 300, title_y + 100}, 1);
         }},
        {"its frame's bottom edge dragged down",
         [&] {
             drag({docked.center().x(), docked.bottom()},
                  {docked.center().x(), docked.bottom() + 200}, 1);
         }},
        {"its frame's left edge dragged over the replay window",
         [&] {
             drag({docked.left(), docked.center().y()}, {docked.left() - 300, docked.center().y()},
                  1);
         }},
        {"its frame's bottom right corner dragged",
         [&] { drag(docked.bottomRight(), docked.bottomRight() + QPoint(200, 200), 1); }},
        {"Alt with the right button dragged in it",
         [&] {
             xi::key(XK_Alt_L, true);
             drag(docked.center(), docked.center() + QPoint(-250, 150), 3);
             xi::key(XK_Alt_L, false);
         }},
        {"Alt+F8 and the arrow keys",
         [&] {
             ASSERT_TRUE(xi::wait_keyboard_in(own));
             xi::key(XK_Alt_L, true);
             xi::key(XK_F8, true);
             xi::key(XK_F8, false);
             xi::key(XK_Alt_L, false);
             xi::sync();
             ASSERT_TRUE(xi::wm_sync());
             arrows_and_return();
         }},
        {"a keyboard resize asked of the window manager (_NET_WM_MOVERESIZE)",
         [&] {
             ASSERT_TRUE(xi::wait_keyboard_in(own));
             xi::ask_keyboard_resize(own);
             ASSERT_TRUE(xi::wm_sync());
             arrows_and_return();
         }},
        {"the replay window minimised and restored",
         [&] {
             ASSERT_TRUE(xi::minimise(xi::window_of(replay)));
             ASSERT_TRUE(wait_for([&] { return replay.isMinimized() && !x_frame(results); }));
             ASSERT_TRUE(xi::restore(xi::window_of(replay)));
             ASSERT_TRUE(wait_for([&] { return x_frame(results).has_value(); }));
         }},
        {"\"Dock results\" off and on",
         [&] {
             replay.item_dock_results->trigger();
             ASSERT_TRUE(xi::wm_sync());
             replay.item_dock_results->trigger();
         }},
        {"back from the capture window",
         [&] {
             replay.item_video_capture->trigger();
             auto* capture = kw::station::capture_window_if_loaded();
             ASSERT_NE(capture, nullptr);
             ASSERT_TRUE(wait_for([&] { return x_frame(*capture) && !x_frame(results); }));
             capture->item_view_last->trigger();
             ASSERT_TRUE(wait_for([&] { return x_frame(replay) && x_frame(results); }));
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        ASSERT_NO_FATAL_FAILURE(way.act());
        xi::sync();
        ASSERT_TRUE(xi::wm_sync());
        // What the window manager did is done; the program's answer to it may follow.
        const bool kept = wait_for([&] {
            const auto now = x_frame(results), replay_now = x_frame(replay);
            return now && replay_now && *now == docked && *replay_now == replay_at &&
                   !xi::net_wm_state(own, "_NET_WM_STATE_MAXIMIZED_VERT") &&
                   !xi::net_wm_state(own, "_NET_WM_STATE_MAXIMIZED_HORZ");
        });
        const auto now = x_frame(results);
        EXPECT_TRUE(kept) << "the results window " << (now ? text(*now) : "not shown")
                          << ", docked " << text(docked) << ", maximised "
                          << xi::net_wm_state(own, "_NET_WM_STATE_MAXIMIZED_VERT");
        if (now && x_frame(replay)) {
            EXPECT_FALSE(now->intersects(*x_frame(replay)))
                << "the replay window is covered: results " << text(*now) << ", replay "
                << text(*x_frame(replay));
        }
    }
}

// Whatever the window manager offers for the results window (_NET_WM_ALLOWED_ACTIONS), the
// actions that would take it away, each asked of the window manager as its title bar, its
// key bindings, a pager or a task bar ask them, leave it shown exactly while the replay
// window is: shown beside it, unshaded, on its desktop and above it, or, where the window
// manager takes the replay window with it, both gone and both back with the replay
// window's restore. Checked from the X server's state.
TEST_F(ProgramOnX, TheResultsWindowIsShownExactlyWhileTheReplayWindowIsWhateverTheWMOffers) {
    ASSERT_TRUE(xi::available());
    ASSERT_NO_FATAL_FAILURE(open_sprint_recording(12));
    auto& replay = platform::form<Frm_vazad_2>();
    auto& results = platform::form<Frm_results>();
    const unsigned long own = xi::window_of(results), judge = xi::window_of(replay);
    ASSERT_TRUE(xi::wm_sync());
    const QRect docked = *x_frame(results);
    const int title_y = docked.top() + (x_point(results, QPoint(0, 0)) - docked.topLeft()).y() / 2;
    const long desktop = xi::current_desktop();
    const std::vector<std::string> offered = xi::allowed_actions(own);
    std::string listed;
    for (const std::string& a : offered) listed += a + " ";
    const struct {
        const char* action;
        const char* way;
        std::function<void()> ask;
    } ways[] = {
        {"_NET_WM_ACTION_MINIMIZE", "WM_CHANGE_STATE Iconic", [&] { xi::ask_iconify(own); }},
        {"_NET_WM_ACTION_CLOSE", "WM_DELETE_WINDOW", [&] { xi::close_window(own); }},
        // Openbox's binding: the wheel turned up on a title bar shades and lowers the window.
        {"_NET_WM_ACTION_SHADE", "the wheel turned up on its title",
         [&] {
             xi::move_to(docked.left() + docked.width() / 3, title_y);
             xi::button(4, true);
             xi::button(4, false);
         }},
        {"_NET_WM_ACTION_SHADE", "_NET_WM_STATE_SHADED",
         [&] { xi::ask_state(own, "_NET_WM_STATE_SHADED"); }},
        {"_NET_WM_ACTION_BELOW", "_NET_WM_STATE_BELOW",
         [&] { xi::ask_state(own, "_NET_WM_STATE_BELOW"); }},
        {"_NET_WM_ACTION_CHANGE_DESKTOP", "_NET_WM_DESKTOP the next desktop",
         [&] { xi::ask_desktop(own, static_cast<unsigned long>(desktop + 1)); }},
        {"_NET_WM_ACTION_CHANGE_DESKTOP", "_NET_WM_DESKTOP all desktops",
         [&] { xi::ask_desktop(own, 0xFFFFFFFFul); }},
        // Openbox's binding: Shift+Alt+Right sends the window holding the keys to the next
        // desktop.
        {"_NET_WM_ACTION_CHANGE_DESKTOP", "Shift+Alt+Right in it",
         [&] {
             xi::ask_activate(own);
             ASSERT_TRUE(xi::wait_keyboard_in(own));
             xi::key(XK_Shift_L, true);
             xi::key(XK_Alt_L, true);
             xi::key(XK_Right, true);
             xi::key(XK_Right, false);
             xi::key(XK_Alt_L, false);
             xi::key(XK_Shift_L, false);
         }},
    };
    int tried = 0;
    for (const auto& way : ways) {
        if (std::find(offered.begin(), offered.end(), way.action) == offered.end()) continue;
        SCOPED_TRACE(way.way);
        ++tried;
        ASSERT_NO_FATAL_FAILURE(way.ask());
        xi::sync();
        ASSERT_TRUE(xi::wm_sync());
        ASSERT_TRUE(xi::wm_sync());
        // Both shown, the results window docked, unshaded, on the replay window's desktop
        // and above it; or both gone.
        const auto exactly = [&] {
            const bool judge_shown = xi::framed(judge) && xi::wm_state(judge) == 1;
            const bool shown = xi::framed(own) && xi::wm_state(own) == 1;
            if (judge_shown != shown) return false;
            // Both gone: minimised together, or both on a desktop the screen does not show.
            if (!shown)
                return xi::wm_state(own) == 0 || xi::desktop_of(own) == xi::desktop_of(judge);
            const auto now = x_frame(results);
            return now && *now == docked && !results.redock_pending() &&
                   !xi::net_wm_state(own, "_NET_WM_STATE_SHADED") &&
                   !xi::net_wm_state(own, "_NET_WM_STATE_BELOW") &&
                   xi::desktop_of(own) == xi::desktop_of(judge) && stacked_above(results, replay);
        };
        const auto now = [&] {
            const auto f = x_frame(results);
            std::ostringstream o;
            o << "replay framed " << xi::framed(judge) << " state " << xi::wm_state(judge)
              << " desktop " << xi::desktop_of(judge) << "; results framed " << xi::framed(own)
              << " state " << xi::wm_state(own) << " desktop " << xi::desktop_of(own) << " shaded "
              << xi::net_wm_state(own, "_NET_WM_STATE_SHADED") << " below "
              << xi::net_wm_state(own, "_NET_WM_STATE_BELOW") << " above the replay window "
              << stacked_above(results, replay) << " frame " << (f ? text(*f) : "none")
              << " docked " << text(docked) << "; showing desktop " << xi::current_desktop()
              << "; offered " << listed;
            return o.str();
        };
        EXPECT_TRUE(wait_for(exactly)) << now();
        if (!xi::framed(judge)) {
            // The official brings the replay window back: its desktop shown again (openbox
            // follows a window sent on by Shift+Alt+Right), or restored.
            if (xi::current_desktop() != xi::desktop_of(judge)) {
                xi::show_desktop(xi::desktop_of(judge));
                ASSERT_TRUE(wait_for([&] { return xi::framed(judge); })) << now();
            } else {
                ASSERT_TRUE(xi::restore(judge));
            }
            EXPECT_TRUE(wait_for(exactly))
                << "the results window did not come back with the replay window: " << now();
        }
    }
    EXPECT_GT(tried, 0) << "offered " << listed;
}

// The results window docked beside the replay window, as the X server has both frames: just
// right of it, level with its top as far as the screen lets the whole of it be.
bool docked_beside(const QRect& replay, const QRect& results) {
    const QRect screen = screen_rect();
    return results.left() > replay.right() && results.left() - replay.right() <= 10 &&
           results.top() == std::max(screen.top(), std::min(replay.top(), screen.bottom() + 1 -
                                                                              results.height()));
}

// The replay window moved by the window manager as the judge moves it: its title dragged,
// Alt with the left button dragged in it, and a keyboard move (the window menu's "Move":
// the arrow keys, Return). While "Dock results" is on, the results window follows each move
// and stays docked beside it, both whole on the screen; the replay window is where the
// move left it, or pulled back as far as the docked pair needs to be on the screen.
TEST_F(ProgramOnX, TheDockedResultsWindowFollowsEveryMoveOfTheReplayWindow) {
    ASSERT_TRUE(xi::available());
    start_program(false);
    kw::test::RecordingSpec spec;
    spec.frames = 12;
    ASSERT_NO_FATAL_FAILURE(open_in_replay(spec));
    auto& replay = platform::form<Frm_vazad_2>();
    auto& results = platform::form<Frm_results>();
    const unsigned long own = xi::window_of(replay);
    const QRect screen = screen_rect();
    ASSERT_TRUE(xi::wm_sync());
    // Room to move in: the pair further in from the screen's right and bottom edges, as a
    // judge leaves it on a screen wider than the pair (on a screen the pair fills, moves
    // that the pull-back undoes are met as well).
    replay.resize(replay.width() - 120, replay.height() - 90);
    ASSERT_TRUE(xi::wm_sync());
    ASSERT_TRUE(wait_for([&] {
        const auto r = x_frame(replay), d = x_frame(results);
        return r && d && docked_beside(*r, *d) && !results.redock_pending();
    }));
    const struct {
        const char* what;
        QPoint by;  // the move asked
        std::function<void(QPoint)> act;
    } ways[] = {
        {"its title dragged", QPoint(60, 40),
         [&](QPoint by) {
             const QRect f = *x_frame(replay);
             const QPoint from(f.left() + f.width() / 3,
                               f.top() + (x_point(replay, QPoint(0, 0)).y() - f.top()) / 2);
             ASSERT_EQ(xi::top_at(from.x(), from.y()), xi::top_of(own));
             drag(from, from + by, 1);
         }},
        {"Alt with the left button dragged in its picture", QPoint(-30, -20),
         [&](QPoint by) {
             const QPoint from = x_point(*replay.Picture_large, QPoint(80, 80));
             ASSERT_EQ(xi::top_at(from.x(), from.y()), xi::top_of(own));
             xi::key(XK_Alt_L, true);
             drag(from, from + by, 1);
             xi::key(XK_Alt_L, false);
             xi::sync();
         }},
        {"a keyboard move (the window menu's Move, arrows, Return)", QPoint(1, 1),
         [&](QPoint) {
             xi::ask_keyboard_move(own);
             ASSERT_TRUE(xi::wm_sync());
             for (const unsigned long k : {XK_Right, XK_Down})
                 for (int i = 0; i < 3; ++i) {
                     xi::key(k, true);
                     xi::key(k, false);
                     xi::sync();
                     ASSERT_TRUE(xi::wm_sync());
                 }
             xi::key(XK_Return, true);
             xi::key(XK_Return, false);
             xi::sync();
         }},
        {"its title dragged towards the screen's bottom right corner", QPoint(400, 300),
         [&](QPoint by) {
             const QRect f = *x_frame(replay);
             const QPoint from(f.left() + f.width() / 3,
                               f.top() + (x_point(replay, QPoint(0, 0)).y() - f.top()) / 2);
             drag(from, from + by, 1);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        const QRect before = *x_frame(replay);
        ASSERT_NO_FATAL_FAILURE(way.act(way.by));
        ASSERT_TRUE(xi::wm_sync());
        // The window manager really moved the replay window (the server says so), in the
        // direction asked.
        ASSERT_TRUE(wait_for([&] {
            const auto r = x_frame(replay);
            return r && r->topLeft() != before.topLeft();
        })) << "the replay window did not move from "
            << text(before);
        // Then the results window docks beside it, both whole on the screen, and the pair
        // stands still.
        const auto docked_pair = [&] {
            const auto r = x_frame(replay), d = x_frame(results);
            return r && d && docked_beside(*r, *d) && screen.contains(*r) && screen.contains(*d) &&
                   !results.redock_pending();
        };
        const bool followed = wait_for(docked_pair);
        const auto r = x_frame(replay), d = x_frame(results);
        EXPECT_TRUE(followed) << "replay " << text(r.value_or(QRect())) << " (was " << text(before)
                              << "), results " << text(d.value_or(QRect())) << ", screen "
                              << text(screen);
        if (r && d) {
            EXPECT_FALSE(d->intersects(*r))
                << "the replay window is covered: results " << text(*d) << ", replay " << text(*r);
        }
    }
}

// Places left on a screen of the other size (on a 1366 x 768 screen those of a 1920 x 1080
// one, far right; on a 1920 x 1080 screen those of a 1366 x 768 one): every show of the
// docked results window shows it whole on this screen, beside the replay window: Go!
// without a recording, the replay window restored, "Dock results" off and on, a recording
// opened, restored again.
TEST_F(ProgramOnX, EveryShowOfTheDockedResultsWindowIsWholeOnTheScreenWithPlacesFromAnother) {
    ASSERT_TRUE(xi::available());
    const QRect screen = screen_rect();
    const auto place = [](const char* name, int x, int y) {
        return std::string(name) + "=" + std::to_string(x * 15) + "," + std::to_string(y * 15) +
               ",0,0\r\n";
    };
    const bool small = screen.width() < 1920;
    start_program(false, small ? place("Frm_vazad_2", 1180, 120) + place("Frm_results", 1650, 120)
                               : place("Frm_vazad_2", 560, 0) + place("Frm_results", 880, 0));
    auto& replay = platform::form<Frm_vazad_2>();
    auto& results = platform::form<Frm_results>();
    const auto whole_and_docked = [&](const char* after) {
        const auto pair = [&] {
            const auto r = x_frame(replay), d = x_frame(results);
            return r && d && screen.contains(*r) && screen.contains(*d) && docked_beside(*r, *d) &&
                   !results.redock_pending();
        };
        const bool whole = wait_for(pair);
        const auto r = x_frame(replay), d = x_frame(results);
        EXPECT_TRUE(whole) << after << ": replay " << text(r.value_or(QRect())) << ", results "
                           << text(d.value_or(QRect())) << ", screen " << text(screen);
    };
    auto& start = platform::form<Form_HDMI_marathon_Startup>();
    start.Show();
    ASSERT_TRUE(on_screen(start));
    start.Command_Go->click();
    ASSERT_TRUE(xi::wm_sync());
    whole_and_docked("Go! without a recording");
    const auto minimise_restore = [&] {
        ASSERT_TRUE(xi::minimise(xi::window_of(replay)));
        ASSERT_TRUE(wait_for([&] { return replay.isMinimized() && !x_frame(results); }));
        ASSERT_TRUE(xi::restore(xi::window_of(replay)));
        ASSERT_TRUE(xi::wm_sync());
    };
    ASSERT_NO_FATAL_FAILURE(minimise_restore());
    whole_and_docked("the replay window restored, no recording");
    replay.item_dock_results->trigger();
    ASSERT_TRUE(xi::wm_sync());
    replay.item_dock_results->trigger();
    ASSERT_TRUE(xi::wm_sync());
    whole_and_docked("\"Dock results\" off and on, no recording");
    kw::test::RecordingSpec spec;
    spec.frames = 12;
    any_answer.open = (temp_dir() / "finish.qx3").string();
    kw::test::make_recording(any_answer.open, spec);
    replay.item_open->trigger();
    ASSERT_EQ(obj_QX3_Player->File_name(), any_answer.open);
    ASSERT_TRUE(xi::wm_sync());
    whole_and_docked("a recording opened");
    ASSERT_NO_FATAL_FAILURE(minimise_restore());
    whole_and_docked("the replay window restored with the recording");
}

// A recording as the station makes it with one of the crops the settings offer, turned or
// not: the shown picture is the crop, width and height swapped when turned.
struct Crop {
    const char* name;
    int32_t width, height;
    bool rotated;
};

void PrintTo(const Crop& c, std::ostream* os) {
    *os << c.name;
}

class DockedBesideAnyPicture : public ProgramOnX, public ::testing::WithParamInterface<Crop> {};

// Whatever the recording's size and turn, the replay window and its docked results window
// lie whole on the screen side by side at every show: Go! with the recording on the command
// line, the replay window restored, the picture stretched to "1/2" and back to "1/1", the
// recording opened again from the menu. The picture is scaled to leave the results window
// its room. Checked from the frames the X server has.
TEST_P(DockedBesideAnyPicture, ThePairLiesWholeOnTheScreenSideBySide) {
    ASSERT_TRUE(xi::available());
    const Crop& crop = GetParam();
    const QRect screen = screen_rect();
    start_program(false);
    const std::string path = (temp_dir() / "finish.qx3").string();
    kw::test::RecordingSpec spec;
    spec.frames = 4;
    spec.width = crop.width;
    spec.height = crop.height;
    spec.rotated = crop.rotated;
    kw::test::make_recording(path, spec);
    kw::app_args().recording_path = path;
    auto& replay = platform::form<Frm_vazad_2>();
    const auto pair_whole = [&](const char* after) {
        ASSERT_TRUE(xi::wm_sync());
        const bool whole = wait_for([&] {
            if (!platform::forms::IsLoaded("Frm_results")) return false;
            const auto& results = platform::form<Frm_results>();
            const auto r = x_frame(replay), d = x_frame(results);
            return r && d && screen.contains(*r) && screen.contains(*d) && docked_beside(*r, *d) &&
                   !results.redock_pending();
        });
        const auto r = x_frame(replay);
        const auto d = platform::forms::IsLoaded("Frm_results")
                           ? x_frame(platform::form<Frm_results>())
                           : std::nullopt;
        EXPECT_TRUE(whole) << after << ": replay " << text(r.value_or(QRect())) << ", results "
                           << text(d.value_or(QRect())) << ", screen " << text(screen);
    };
    auto& start = platform::form<Form_HDMI_marathon_Startup>();
    start.Show();
    ASSERT_TRUE(on_screen(start));
    start.Command_Go->click();
    ASSERT_TRUE(wait_for([] { return obj_QX3_Player && obj_QX3_Player->File_open(); }));
    ASSERT_NO_FATAL_FAILURE(pair_whole("Go! with the recording"));
    ASSERT_TRUE(xi::minimise(xi::window_of(replay)));
    ASSERT_TRUE(wait_for([&] { return replay.isMinimized(); }));
    ASSERT_TRUE(xi::restore(xi::window_of(replay)));
    ASSERT_NO_FATAL_FAILURE(pair_whole("the replay window restored"));
    replay.Item_extension[2]->trigger();
    ASSERT_NO_FATAL_FAILURE(pair_whole("stretched 1/2"));
    replay.Item_extension[0]->trigger();
    ASSERT_NO_FATAL_FAILURE(pair_whole("back to 1/1"));
    any_answer.open = path;
    replay.item_open->trigger();
    ASSERT_EQ(obj_QX3_Player->File_name(), path);
    ASSERT_NO_FATAL_FAILURE(pair_whole("opened again from the menu"));
}

INSTANTIATE_TEST_SUITE_P(, DockedBesideAnyPicture,
                         ::testing::Values(Crop{"Portrait332x756", 332, 756, false},
                                           Crop{"Portrait332x880", 332, 880, false},
                                           Crop{"Portrait440x1080", 440, 1080, false},
                                           Crop{"Portrait400x1400Turned", 1400, 400, true},
                                           Crop{"Portrait600x1600Turned", 1600, 600, true},
                                           Crop{"Landscape756x332", 756, 332, false},
                                           Crop{"Landscape1080x440", 1080, 440, false},
                                           Crop{"Shown1080x440Turned", 440, 1080, true},
                                           Crop{"Shown1200x442Turned", 442, 1200, true}),
                         [](const ::testing::TestParamInfo<Crop>& info) {
                             return std::string(info.param.name);
                         });

// The client area of a framed window as the X server has it, in root coordinates.
std::optional<QRect> x_client(const QWidget& w) {
    if (!x_frame(w)) return std::nullopt;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(xc(), xcb_get_geometry(xc(), x_id(w)), nullptr);
    if (!g) return std::nullopt;
    const QRect r(x_point(w, QPoint(0, 0)), QSize(g->width, g->height));
    std::free(g);
    return r;
}

class PreviewMarkers : public ProgramOnX, public ::testing::WithParamInterface<QSize> {};

// The live preview opened from the capture window with no lanes stored: every marker's
// handle, where the X server shows the picture, lies wholly on the picture inside the
// window's client area, at a crop shown at its size and at one scaled to the screen; and a
// real drag from the top of marker 1's handle moves the marker, not the window.
TEST_P(PreviewMarkers, EveryHandleStartsInsideTheClientAreaAndADragMovesTheMarker) {
    ASSERT_TRUE(xi::available());
    start_program(false);
    g_Display_Crop_Width = GetParam().width();
    g_Display_Crop_Height = GetParam().height();
    // As the official comes to it: Go! shows the replay window, "Video Capture" the capture
    // window, whose "Video preview" the preview.
    auto& replay = platform::form<Frm_vazad_2>();
    replay.Show();
    ASSERT_TRUE(on_screen(replay));
    replay.item_video_capture->trigger();
    auto* capture = kw::station::capture_window_if_loaded();
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(on_screen(*capture));
    capture->item_preview->trigger();
    auto& pv = platform::form<Frm_fullscreen>();
    ASSERT_TRUE(pv.isVisible());
    // Placed where the program puts it (its title bar on the screen, the frame's left border
    // may lie a pixel past the edge), and the program knows where.
    ASSERT_TRUE(wait_for([&] {
        const auto f = x_frame(pv);
        const auto c = x_client(pv);
        return f && c && f->top() >= screen_rect().top() && frame_known(pv) == *f &&
               screen_rect().contains(*c) && xi::wm_sync();
    })) << "the preview is not framed with its client area on the screen";
    const QRect window = *x_frame(pv);
    const QRect client = *x_client(pv);
    const QRect picture = x_rect(*pv.Picture_preview);
    ASSERT_TRUE(client.contains(picture)) << text(picture) << " in " << text(client);
    const double s = pv.scale();
    // A marker's handle in root coordinates, as the preview draws it.
    const auto handle = [&](const Cls_lane& lane) {
        return QRectF(picture.left() + (lane.X() - 12.5) * s, picture.top() + (lane.Y() - 12.5) * s,
                      25 * s, 25 * s);
    };
    ASSERT_FALSE(g_Lanes.empty());
    for (const Cls_lane& lane : g_Lanes)
        EXPECT_TRUE(QRectF(picture).contains(handle(lane)))
            << "marker " << lane.Lane_number() << " at " << lane.X() << "," << lane.Y()
            << ": handle " << handle(lane).x() << "," << handle(lane).y() << ", picture "
            << text(picture) << ", client area " << text(client) << ", scale " << s;
    const auto one = std::find_if(g_Lanes.begin(), g_Lanes.end(),
                                  [](const Cls_lane& l) { return l.Lane_number() == 1; });
    ASSERT_NE(one, g_Lanes.end());
    const size_t index = static_cast<size_t>(one - g_Lanes.begin());
    const QPoint was(one->X(), one->Y());
    const QRectF h = handle(*one);
    const QPoint from(static_cast<int>(std::lround(h.center().x())), static_cast<int>(h.top()) + 3);
    ASSERT_EQ(xi::top_at(from.x(), from.y()), xi::top_of(xi::window_of(pv)));
    const int down = 40;
    xi::move_to(from.x(), from.y());
    xi::button(1, true);
    xi::sync();
    for (int i = 1; i <= 8; ++i) {
        xi::move_to(from.x(), from.y() + down * i / 8);
        xi::sync();
        ASSERT_TRUE(xi::wm_sync());
    }
    xi::button(1, false);
    xi::sync();
    ASSERT_TRUE(xi::wm_sync());
    const Cls_lane& moved = g_Lanes.at(index);
    EXPECT_TRUE(wait_for([&] { return std::abs(moved.Y() - was.y() - down / s) <= 2; }))
        << "marker 1 from " << was.x() << "," << was.y() << " to " << moved.X() << ","
        << moved.Y() << " after a drag of " << down << " px at scale " << s;
    EXPECT_LE(std::abs(moved.X() - was.x()), 1);
    EXPECT_EQ(x_frame(pv).value_or(QRect()), window) << "the window moved";
}

INSTANTIATE_TEST_SUITE_P(, PreviewMarkers,
                         ::testing::Values(QSize(332, 756), QSize(440, 1080), QSize(756, 332)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return "Crop" + std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

// The windows that belong to another, as the X server and the window manager have them.
class OwnedWindows : public ProgramOnX {
  protected:
    // A point of the control that the server shows as its window's own, clicked there.
    static void click_shown(QWidget& control) {
        ASSERT_TRUE(xi::wm_sync());
        const unsigned long top = xi::top_of(xi::window_of(*control.window()));
        for (int y = 3; y < control.height() - 3; y += 4)
            for (int x = 4; x < control.width() - 4; x += 6) {
                const QPoint p = x_point(control, QPoint(x, y));
                if (xi::top_at(p.x(), p.y()) != top) continue;
                ASSERT_TRUE(xi::click_in(xi::window_of(*control.window()), p.x(), p.y()));
                return;
            }
        FAIL() << control.objectName().toStdString() << " is not in view";
    }
    // Go! on the start window, as the judge starts a marathon day.
    void go_marathon() {
        auto& start = platform::form<Form_HDMI_marathon_Startup>();
        start.Show();
        ASSERT_TRUE(on_screen(start));
        start.Command_Go->click();
    }
    // A marathon day with a plan of one heat (M1 from 09:00:00) where the start-up looks
    // for the front office's, a recording of 12 fields to open, and Go! pressed; the
    // settings' [windowpos] lines as given. With a highest competitor, the heat is the one
    // Find Heat finds for the numbers below it.
    void start_marathon_with_a_recording(const std::string& windowpos = "",
                                         const std::string& high_competitor = "") {
        start_program(true, windowpos);
        kw::marathon::Marathon_Plan plan;
        plan.Create_Kelpwave_Marathon_File("x");
        plan.Write(1, kw::marathon::Marathon_Plan::kHeatNum, "M1");
        plan.Write(1, kw::marathon::Marathon_Plan::kHeatStart, "09:00:00");
        if (!high_competitor.empty())
            plan.Write(1, kw::marathon::Marathon_Plan::kHighCompetitor, high_competitor);
        g_Marathon_Folder = g_Data_Folder;
        g_Marathon_XML_Path = (fs::path(g_Marathon_Folder) / "marathon.xml").string();
        ASSERT_TRUE(plan.Save(g_Marathon_XML_Path));
        kw::test::RecordingSpec spec;
        spec.frames = 12;
        any_answer.open = (temp_dir() / "finish.qx3").string();
        kw::test::make_recording(any_answer.open, spec);
        go_marathon();
    }
    // That day with its recording open from the replay window's menu, the replay window
    // and Set Time on the screen.
    void open_marathon_recording() {
        ASSERT_TRUE(xi::available());
        ASSERT_NO_FATAL_FAILURE(start_marathon_with_a_recording("", "500"));
        auto& replay = platform::form<Frm_vazad_2>();
        ASSERT_TRUE(on_screen(replay));
        ASSERT_TRUE(on_screen(platform::form<Frm_Kelpwave_Marathon_settime>()));
        replay.item_open->trigger();
        ASSERT_EQ(obj_QX3_Player->File_name(), any_answer.open);
    }
    // A point of the replay picture that no other window covers, clicked through the
    // X server as the judge's mouse does.
    void click_the_picture() {
        auto& replay = platform::form<Frm_vazad_2>();
        QWidget& picture = *replay.Picture_large;
        std::vector<QRect> others;
        for (platform::Form* f : platform::forms::loaded())
            if (f != &replay)
                if (const auto r = x_frame(*f)) others.push_back(*r);
        for (int y = 10; y < picture.height(); y += 20)
            for (int x = 10; x < picture.width(); x += 20) {
                const QPoint p = x_point(picture, QPoint(x, y));
                if (std::any_of(others.begin(), others.end(),
                                [&](const QRect& r) { return r.contains(p); }))
                    continue;
                ASSERT_TRUE(xi::wm_sync());
                ASSERT_TRUE(xi::click_in(xi::window_of(replay), p.x(), p.y()))
                    << "the picture is not on top at " << p.x() << "," << p.y();
                return;
            }
        FAIL() << "no free point on the picture";
    }
};

// Set Time belongs to the replay window however the marathon windows were shown: the
// window manager keeps it in front of the picture the judge clicks.
TEST_F(OwnedWindows, SetTimeIsOwnedByTheReplayWindowAndStaysInFrontOfIt) {
    ASSERT_TRUE(race_day::x_input::available());
    start_program(true);
    const struct {
        const char* path;
        std::function<void()> open;
    } paths[] = {
        {"Go!", [this] { go_marathon(); }},
        {"Video Capture, then Video Replay",
         [] {
             auto& replay = platform::form<Frm_vazad_2>();
             replay.item_video_capture->trigger();
             auto& capture = platform::form<Form_capture_multi_file>();
             ASSERT_TRUE(wait_for([&] { return capture.isVisible(); }));
             capture.Command_marathon_replay->click();
         }},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p.path);
        p.open();
        auto& replay = platform::form<Frm_vazad_2>();
        auto& settime = platform::form<Frm_Kelpwave_Marathon_settime>();
        ASSERT_TRUE(on_screen(replay));
        ASSERT_TRUE(on_screen(settime));
        EXPECT_TRUE(wait_for([&] { return x_owner(settime) == x_id(replay); }))
            << "owned by " << x_owner(settime) << ", the replay window is " << x_id(replay);
        click_the_picture();
        // The window manager raises the window it gives the keyboard to.
        ASSERT_TRUE(wait_for([&] { return QApplication::activeWindow() == &replay; }));
        EXPECT_TRUE(stacked_above(settime, replay)) << "Set Time went behind the replay window";
    }
}

// The export window (Debug > "Export form") belongs to the replay window: a click in its
// In box, which hands the keys back to the replay window, leaves it in front of it.
TEST_F(OwnedWindows, TheExportWindowStaysInFrontOfTheReplayWindowAtAClickInItsInBox) {
    ASSERT_TRUE(xi::available());
    ASSERT_NO_FATAL_FAILURE(open_sprint_recording(12));
    auto& replay = platform::form<Frm_vazad_2>();
    replay.item("item_export_form")->trigger();
    auto& exporter = platform::form<Frm_export>();
    ASSERT_TRUE(on_screen(exporter));
    EXPECT_TRUE(wait_for([&] { return x_owner(exporter) == x_id(replay); }))
        << "owned by " << x_owner(exporter) << ", the replay window is " << x_id(replay);
    ASSERT_NO_FATAL_FAILURE(click(*exporter.Lbl_inpoint, exporter.Lbl_inpoint->rect().center()));
    ASSERT_TRUE(wait_for([&] { return exporter.Lbl_inpoint->text() == "1"; }));
    // Once the window manager has handled the click and the replay window's activation.
    ASSERT_TRUE(xi::wm_sync());
    ASSERT_TRUE(xi::wm_sync());
    EXPECT_TRUE(stacked_above(exporter, replay))
        << "the export window went behind the replay window";
}

// After "Set time" the judge steps on through the fields with the arrow keys: the
// replay window gets the keyboard with its field slider, Set Time stays in front of it.
TEST_F(OwnedWindows, RightAfterSetTimeStepsTheReplay) {
    ASSERT_TRUE(race_day::x_input::available());
    ASSERT_NO_FATAL_FAILURE(start_marathon_with_a_recording());
    auto& replay = platform::form<Frm_vazad_2>();
    auto& settime = platform::form<Frm_Kelpwave_Marathon_settime>();
    ASSERT_TRUE(on_screen(replay));
    ASSERT_TRUE(on_screen(settime));
    replay.item_open->trigger();
    ASSERT_EQ(obj_QX3_Player->File_name(), any_answer.open);
    ASSERT_EQ(settime.Lbl_heatID->text(), "M1");
    // Clicked once the window manager has handled what the program asked of it (the
    // open's activation among it) and the server shows the window at the point.
    const auto click = [](QWidget& w) {
        ASSERT_TRUE(xi::wm_sync());
        const QPoint p = x_point(w, w.rect().center());
        ASSERT_TRUE(xi::click_in(xi::window_of(w), p.x(), p.y()))
            << w.objectName().toStdString() << " is not on top at " << p.x() << "," << p.y();
    };
    click(*settime.Text_kanoe_num);
    ASSERT_TRUE(wait_for([&] { return settime.Text_kanoe_num->hasFocus(); }));
    ASSERT_TRUE(xi::wait_keyboard_in(xi::window_of(settime)));
    race_day::x_input::type("7");
    ASSERT_TRUE(wait_for([&] { return settime.Text_kanoe_num->text() == "7"; }));
    const int field = replay.Slider_play->value();
    click(*settime.Command_XML);
    ASSERT_TRUE(wait_for([&] { return settime.Result_XML.Count_Competitor_Nodes() == 1; }));
    // The program asks for the activation; the server shows where the keys go.
    EXPECT_TRUE(xi::wait_until([&] {
        return QApplication::activeWindow() == &replay && xi::keyboard_in(xi::window_of(replay));
    })) << "the keyboard is in "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString()
                                         : std::string("no window"));
    for (int i = 0; i < 5; ++i) {
        race_day::x_input::key(XK_Right, true);
        race_day::x_input::key(XK_Right, false);
    }
    EXPECT_TRUE(wait_for([&] { return replay.Slider_play->value() == field + 5; }))
        << "the field went from " << field << " to " << replay.Slider_play->value();
    EXPECT_EQ(settime.Text_kanoe_num->text(), "7");
    EXPECT_TRUE(stacked_above(settime, replay)) << "Set Time went behind the replay window";
}

// A click on the title bar of the registration window right after "Set time" (the window
// manager handles it alone: no press reaches the program) gives that window the keys for
// good: the hand-back that Set time made never takes them from there, while the official
// waits nor when he types (each key waited for in the registration window's event name
// box).
TEST_F(OwnedWindows, AClickOnTheRegistrationWindowsTitleBarAfterSetTimeKeepsTheKeysThere) {
    ASSERT_NO_FATAL_FAILURE(open_marathon_recording());
    auto& replay = platform::form<Frm_vazad_2>();
    auto& settime = platform::form<Frm_Kelpwave_Marathon_settime>();
    auto& registration = platform::form<Form_Kelpwave_marathon>();
    ASSERT_TRUE(on_screen(registration));
    const unsigned long reg = xi::window_of(registration);
    ASSERT_NO_FATAL_FAILURE(click_shown(*registration.Text_racename));
    ASSERT_TRUE(wait_for([&] { return registration.Text_racename->hasFocus(); }));
    ASSERT_NO_FATAL_FAILURE(click_shown(*settime.Text_kanoe_num));
    ASSERT_TRUE(wait_for([&] { return settime.Text_kanoe_num->hasFocus(); }));
    ASSERT_TRUE(xi::wait_keyboard_in(xi::window_of(settime)));
    xi::type("7");
    ASSERT_TRUE(wait_for([&] { return settime.Text_kanoe_num->text() == "7"; }));
    // The title bar's point, found before Set time so that the click follows it at once.
    const auto f = x_frame(registration);
    ASSERT_TRUE(f);
    const int title_y = f->top() + (x_point(registration, QPoint(0, 0)).y() - f->top()) / 2;
    std::optional<QPoint> title;
    for (int x = f->left() + 30; x < f->right() - 30 && !title; x += 10)
        if (xi::top_at(x, title_y) == xi::top_of(reg)) title = QPoint(x, title_y);
    ASSERT_TRUE(title) << "the registration window's title bar is not in view";
    const auto set_at = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(click_shown(*settime.Command_XML));
    ASSERT_TRUE(wait_for([&] { return settime.Result_XML.Count_Competitor_Nodes() == 1; }));
    ASSERT_TRUE(xi::wait_until([&] { return xi::keyboard_in(xi::window_of(replay)); }))
        << "Set time did not hand the keys to the replay window";
    ASSERT_TRUE(xi::click_in(reg, title->x(), title->y()));
    ASSERT_TRUE(xi::wait_until([&] { return xi::keyboard_in(reg); }))
        << "the title bar's click did not give the registration window the keys";
    // No input of the official follows for a while (he reads the screen): the keyboard
    // stays where he clicked, on past the moments the timed retries came.
    const auto watched = std::chrono::duration_cast<std::chrono::milliseconds>(
        set_at + std::chrono::milliseconds(2500) - std::chrono::steady_clock::now());
    EXPECT_FALSE(xi::wait_until([&] { return !xi::keyboard_in(reg); }, xi::pump_qt,
                                std::max(watched, std::chrono::milliseconds(1))))
        << "the keyboard left the registration window for " << xi::active_window()
        << " (the replay window " << xi::window_of(replay) << ")";
    std::string typed = registration.Text_racename->text().toStdString();
    for (int n = 0; n < 3; ++n) {
        xi::press(XK_k);
        typed += "k";
        ASSERT_TRUE(wait_for([&] {
            return registration.Text_racename->text().toStdString() == typed;
        })) << "key "
            << n + 1 << " after the title bar's click went elsewhere: the event name "
            << "box has \"" << registration.Text_racename->text().toStdString()
            << "\"; the server's active window is " << xi::active_window()
            << ", the registration window " << reg << ", the replay window "
            << xi::window_of(replay) << ", Set Time " << xi::window_of(settime);
    }
    EXPECT_TRUE(xi::keyboard_in(reg));
}

// A click on a title bar at once after the Return that answers a box of Set Time ("No
// competitor entered!"), both sent before the program has handled either: the keys go to
// the window clicked, whichever of the box's give-back and the window manager's answer to
// the click reaches the server first: the registration window, Set Time itself and the
// replay window (openbox gives a click on a window the box belongs to the box itself), 3 ms
// after the Return, and 20 ms after it (the box's give-back then already on its way). The
// next key is waited for there.
TEST_F(OwnedWindows, ATitleBarClickedAtOnceAfterABoxsReturnKeepsTheKeys) {
    ASSERT_NO_FATAL_FAILURE(open_marathon_recording());
    auto& replay = platform::form<Frm_vazad_2>();
    auto& settime = platform::form<Frm_Kelpwave_Marathon_settime>();
    auto& registration = platform::form<Form_Kelpwave_marathon>();
    ASSERT_TRUE(on_screen(registration));
    ASSERT_NO_FATAL_FAILURE(click_shown(*registration.Text_racename));
    ASSERT_TRUE(wait_for([&] { return registration.Text_racename->hasFocus(); }));
    const auto racename = [&] { return static_cast<int>(registration.Text_racename->text().size()); };
    struct Case {
        const char* name;
        QWidget* window;
        std::function<int()> seen;  // what the next key changes there
        unsigned long key;
        bool lock_out;  // the box: "Not entered: less than 2 seconds…" (the judge's keys after it)
        int after_ms;   // from the Return to the click
    };
    const Case cases[] = {
        {"the registration window", &registration, racename, XK_k, false, 3},
        {"Set Time", &settime,
         [&] { return static_cast<int>(settime.Text_kanoe_num->text().size()); }, XK_4, false, 3},
        {"the replay window", &replay, [&] { return replay.Slider_play->value(); }, XK_Right, false, 3},
        {"the registration window, 20 ms after the Return", &registration, racename, XK_k, false, 20},
        {"the registration window after the lock-out", &registration, racename, XK_k, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("a click on the title bar of ") + c.name);
        const unsigned long target = xi::window_of(*c.window);
        ASSERT_NO_FATAL_FAILURE(click_shown(*settime.Text_kanoe_num));
        ASSERT_TRUE(wait_for([&] { return settime.Text_kanoe_num->hasFocus(); }));
        settime.Text_kanoe_num->clear();
        if (c.lock_out) {
            // An entry, then Set time again within 2 s of it.
            clock.advance(3000);
            const int entries = settime.Result_XML.Count_Competitor_Nodes();
            settime.Text_kanoe_num->setText("7");
            settime.Command_XML->click();
            ASSERT_TRUE(wait_for(
                [&] { return settime.Result_XML.Count_Competitor_Nodes() == entries + 1; }));
            ASSERT_TRUE(xi::wait_until([&] { return xi::keyboard_in(xi::window_of(replay)); }))
                << "Set time did not hand the keys to the replay window";
            clock.set_tick(settime.Last_Entry_Tick + 500);
            settime.Text_kanoe_num->setText("77");
        }
        const auto f = x_frame(*c.window);
        ASSERT_TRUE(f);
        const int title_y = f->top() + (x_point(*c.window, QPoint(0, 0)).y() - f->top()) / 2;
        // The box answered from its own event loop once the server gives it the keys: the
        // Return and the click on the title bar (where the box leaves it in view) go out
        // together.
        platform::dialogs::set_backend(nullptr);
        std::string said;
        std::optional<QPoint> title;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                // As the official sees it: drawn, the program's window with the keys.
                if (!said.empty() || !box || !box->isVisible() || !box->isActiveWindow() ||
                    !xi::keyboard_in(xi::window_of(*box)))
                    continue;
                for (int x = f->left() + 30; x < f->right() - 30 && !title; x += 10)
                    if (xi::top_at(x, title_y) == xi::top_of(target)) title = QPoint(x, title_y);
                said = box->text().toStdString();
                if (!title) {
                    box->reject();
                    return;
                }
                xi::key(XK_Return, true);
                xi::key(XK_Return, false);
                // A hand's click comes a few milliseconds after the key at the least.
                xi::sync();
                std::this_thread::sleep_for(std::chrono::milliseconds(c.after_ms));
                xi::move_to(title->x(), title->y());
                xi::button(1, true);
                xi::button(1, false);
                xi::sync();
            }
        });
        poll.start(10);
        // The lock-out as the official meets it: his second click on Set time.
        if (c.lock_out)
            ASSERT_NO_FATAL_FAILURE(click_shown(*settime.Command_XML));
        else
            settime.Command_XML->click();
        const bool closed = wait_for([&] { return !said.empty() && !QApplication::activeModalWidget(); });
        poll.stop();
        platform::dialogs::set_backend(&any_answer);
        ASSERT_TRUE(closed) << "the box was not answered";
        ASSERT_TRUE(title) << "the title bar is not in view beside the box";
        ASSERT_EQ(said, c.lock_out ? "Not entered: less than 2 seconds after the last entry!"
                                   : "No competitor entered!");
        ASSERT_TRUE(xi::wm_sync());
        ASSERT_TRUE(xi::wait_until([&] { return xi::keyboard_in(target); }))
            << "the title bar's click did not give the window the keys: the active window is "
            << xi::active_window() << ", Set Time " << xi::window_of(settime)
            << ", the registration window " << xi::window_of(registration)
            << ", the replay window " << xi::window_of(replay);
        EXPECT_FALSE(xi::wait_until([&] { return !xi::keyboard_in(target); }, xi::pump_qt,
                                    std::chrono::milliseconds(500)))
            << "the keyboard left the window clicked for " << xi::active_window();
        const int before = c.seen();
        xi::press(c.key);
        EXPECT_TRUE(wait_for([&] { return c.seen() != before; }))
            << "the key after the title bar's click went elsewhere; the active window is "
            << xi::active_window();
    }
}

// The marathon windows shown with the replay window (Go!, back from the capture window) come
// up beside it without taking its keys: a window that asked for them would get them when the
// window manager maps it, which under load comes after the official's next click elsewhere.
class MarathonComesUp : public OwnedWindows, public ::testing::WithParamInterface<const char*> {};

TEST_P(MarathonComesUp, TheMarathonWindowsShownWithTheReplayWindowLeaveItTheKeys) {
    ASSERT_TRUE(xi::available());
    ASSERT_NO_FATAL_FAILURE(start_marathon_with_a_recording());
    auto& replay = platform::form<Frm_vazad_2>();
    if (std::string(GetParam()) == "BackFromTheCaptureWindow") {
        ASSERT_TRUE(on_screen(replay));
        replay.item_video_capture->trigger();
        auto& capture = platform::form<Form_capture_multi_file>();
        ASSERT_TRUE(wait_for([&] { return x_frame(capture).has_value(); }));
        ASSERT_TRUE(wait_for([&] { return !replay.isVisible(); }));
        ASSERT_TRUE(capture.Command_marathon_replay->isVisible());
        capture.Command_marathon_replay->click();  // "Video Replay"
    }
    auto& settime = platform::form<Frm_Kelpwave_Marathon_settime>();
    auto& registration = platform::form<Form_Kelpwave_marathon>();
    ASSERT_TRUE(on_screen(replay));
    ASSERT_TRUE(on_screen(settime));
    ASSERT_TRUE(on_screen(registration));
    // Once the window manager has handled all that the shows asked of it.
    ASSERT_TRUE(xi::wm_sync());
    EXPECT_TRUE(wait_for([&] {
        return xi::keyboard_in(xi::window_of(replay)) && QApplication::activeWindow() == &replay;
    })) << "the window manager's active window is "
        << xi::active_window() << ": Set Time " << xi::window_of(settime) << ", registration "
        << xi::window_of(registration) << ", replay " << xi::window_of(replay);
    EXPECT_TRUE(stacked_above(settime, replay)) << "Set Time went behind the replay window";
}

INSTANTIATE_TEST_SUITE_P(, MarathonComesUp, ::testing::Values("Go", "BackFromTheCaptureWindow"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// After every "Set time" the judge steps on through the fields from the keyboard, whatever
// was clicked before it: only Set Time's own box, Find Heat (which makes the replay window
// active) or the replay picture. The click on Set time makes Set Time the active window; the window
// manager may do so only after the program has heard the click, so the program's own idea of which
// window is active cannot tell whether the keys still need to be taken back.
TEST_F(OwnedWindows, TheKeysAreInTheReplayWindowAfterEverySetTime) {
    ASSERT_NO_FATAL_FAILURE(open_marathon_recording());
    auto& replay = platform::form<Frm_vazad_2>();
    auto& settime = platform::form<Frm_Kelpwave_Marathon_settime>();
    // Clicked where the official sees it: a point of the first of the controls that no
    // other window covers.
    const auto click = [](std::initializer_list<QWidget*> controls) {
        ASSERT_TRUE(xi::wm_sync());
        for (QWidget* w : controls) {
            const unsigned long top = xi::top_of(xi::window_of(*w));
            for (int y = 3; y < w->height() - 3; y += 4)
                for (int x = 4; x < w->width() - 4; x += 6) {
                    const QPoint p = x_point(*w, QPoint(x, y));
                    if (xi::top_at(p.x(), p.y()) != top) continue;
                    ASSERT_TRUE(xi::click_in(xi::window_of(*w), p.x(), p.y()));
                    return;
                }
        }
        FAIL() << "covered by other windows: " << (*controls.begin())->objectName().toStdString();
    };
    const auto keys_in = [](QWidget& w) {
        return xi::wait_until([&] {
            return QApplication::activeWindow() == &w && xi::keyboard_in(xi::window_of(w));
        });
    };
    const auto press = [](unsigned long key) {
        xi::key(key, true);
        xi::key(key, false);
    };
    const struct {
        const char* before;
        std::function<void()> click_it;
    } cases[] = {
        {"nothing", [] {}},
        {"Find Heat",
         [&] {
             click({settime.Command_find_heat});
             ASSERT_TRUE(keys_in(replay)) << "Find Heat left the keys out of the replay window";
         }},
        {"the replay picture",
         [&] {
             click_the_picture();
             ASSERT_TRUE(keys_in(replay));
         }},
    };
    int competitor = 1;
    for (int round = 0; round < 3; ++round)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string("clicked before Set time: ") + c.before);
            const std::string number = std::to_string(competitor++);
            click({settime.Text_kanoe_num});
            ASSERT_TRUE(keys_in(settime));
            xi::key(XK_Control_L, true);
            press(XK_a);
            xi::key(XK_Control_L, false);
            xi::type(number);
            ASSERT_TRUE(
                wait_for([&] { return settime.Text_kanoe_num->text().toStdString() == number; }));
            ASSERT_NO_FATAL_FAILURE(c.click_it());
            clock.advance(3000);  // an entry within 2 s of the last one is refused
            const int entries = settime.Result_XML.Count_Competitor_Nodes();
            click({settime.Command_XML});
            ASSERT_TRUE(wait_for(
                [&] { return settime.Result_XML.Count_Competitor_Nodes() == entries + 1; }));
            EXPECT_TRUE(keys_in(replay))
                << "the program's active window is "
                << (QApplication::activeWindow()
                        ? QApplication::activeWindow()->objectName().toStdString()
                        : std::string("none"))
                << "; the server's " << xi::active_window() << " (Set Time "
                << xi::window_of(settime) << ", replay " << xi::window_of(replay) << ")";
            // The judge's next keys step the replay, none goes into the competitor's box.
            const int field = replay.Slider_play->value();
            const int step = field + 2 < replay.Slider_play->maximum() ? 1 : -1;
            press(step > 0 ? XK_Right : XK_Left);
            press(step > 0 ? XK_Right : XK_Left);
            EXPECT_TRUE(wait_for([&] { return replay.Slider_play->value() == field + 2 * step; }))
                << "the field went from " << field << " to " << replay.Slider_play->value();
            EXPECT_EQ(settime.Text_kanoe_num->text().toStdString(), number);
            if (HasFailure()) return;
        }
}

// The same competitor entered twice: the "Duplicate entry" window answered by Return ("Do
// nothing") and arrows typed at once, before the program has handled the answer: every arrow
// steps the replay window's field, none reaches the dialog or Set Time.
TEST_F(OwnedWindows, KeysTypedAtOnceAfterTheDuplicateEntryWindowStepTheField) {
    ASSERT_NO_FATAL_FAILURE(open_marathon_recording());
    auto& replay = platform::form<Frm_vazad_2>();
    auto& settime = platform::form<Frm_Kelpwave_Marathon_settime>();
    const auto enter_5 = [&] {
        ASSERT_NO_FATAL_FAILURE(click_shown(*settime.Text_kanoe_num));
        ASSERT_TRUE(xi::wait_until([&] { return xi::keyboard_in(xi::window_of(settime)); }));
        ASSERT_TRUE(wait_for([&] { return settime.Text_kanoe_num->hasFocus(); }));
        settime.Text_kanoe_num->selectAll();
        xi::type("5");
        ASSERT_TRUE(wait_for([&] { return settime.Text_kanoe_num->text() == "5"; }));
        clock.advance(3000);  // an entry within 2 s of the last one is refused
        ASSERT_NO_FATAL_FAILURE(click_shown(*settime.Command_XML));
    };
    ASSERT_NO_FATAL_FAILURE(enter_5());
    ASSERT_TRUE(wait_for([&] { return settime.Result_XML.Count_Competitor_Nodes() == 1; }));
    ASSERT_TRUE(xi::wait_until([&] { return xi::keyboard_in(xi::window_of(replay)); }));
    // The dialog shown for real, answered once the server gives it the keys.
    platform::forms::set_modal_handler(nullptr);
    auto& dual = platform::form<frm_dualentry>();
    int field = -1;
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (answered || !dual.isVisible() || !dual.isActiveWindow() ||
            !xi::keyboard_in(xi::window_of(dual)))
            return;
        answered = true;
        field = replay.Slider_play->value();
        for (unsigned long key : {XK_Return, XK_Right, XK_Right, XK_Right}) xi::press(key);
        xi::sync();
    });
    poll.start(10);
    ASSERT_NO_FATAL_FAILURE(enter_5());
    const bool gone = wait_for([&] { return answered && !dual.isVisible(); });
    poll.stop();
    platform::forms::set_modal_handler([](platform::Form& f) { f.hide(); });
    ASSERT_TRUE(gone) << "the Duplicate entry window was not answered";
    EXPECT_TRUE(wait_for([&] { return replay.Slider_play->value() == field + 3; }))
        << "the field went from " << field << " to " << replay.Slider_play->value();
    EXPECT_EQ(settime.Text_kanoe_num->text().toStdString(), "5");
    EXPECT_EQ(settime.Result_XML.Count_Competitor_Nodes(), 1);
}

// With a recording open, a click in an empty row's Heat ID box of the registration window
// keeps the keyboard there: what the official types goes into the box, not to the replay
// (where "4" is a lane key).
TEST_F(OwnedWindows, TypingGoesIntoTheHeatIdBoxClickedInTheRegistrationWindow) {
    ASSERT_TRUE(xi::available());
    ASSERT_NO_FATAL_FAILURE(start_marathon_with_a_recording());
    auto& replay = platform::form<Frm_vazad_2>();
    auto& registration = platform::form<Form_Kelpwave_marathon>();
    ASSERT_TRUE(on_screen(replay));
    ASSERT_TRUE(on_screen(registration));
    replay.item_open->trigger();
    ASSERT_EQ(obj_QX3_Player->File_name(), any_answer.open);
    const int field = replay.Slider_play->value();
    QLineEdit& box = *registration.Text_heat[2];
    ASSERT_TRUE(box.text().isEmpty());
    ASSERT_TRUE(xi::wm_sync());
    const QPoint p = x_point(box, box.rect().center());
    ASSERT_TRUE(xi::click_in(xi::window_of(registration), p.x(), p.y()))
        << "the registration window is not on top at its row 2";
    ASSERT_TRUE(wait_for([&] { return box.hasFocus(); }))
        << "the program's active window is "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString()
                                         : std::string("none"))
        << ", the focus in "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : std::string("nothing"))
        << "; the server's active window " << xi::active_window() << " (registration "
        << xi::window_of(registration) << ", replay " << xi::window_of(replay) << ")";
    // Whatever the click set going has reached the window manager.
    ASSERT_TRUE(xi::wm_sync());
    ASSERT_TRUE(wait_for([&] { return xi::keyboard_in(xi::window_of(registration)); }))
        << "the keyboard went to window " << xi::active_window() << ", the registration window is "
        << xi::window_of(registration);
    xi::type("X4");
    EXPECT_TRUE(wait_for([&] { return box.text() == "X4"; }))
        << "the box holds \"" << box.text().toStdString() << "\"";
    EXPECT_EQ(replay.Slider_play->value(), field);
}

// The results window docked to the replay window belongs to it.
TEST_F(OwnedWindows, TheDockedResultsWindowIsOwnedByTheReplayWindow) {
    start_program(false);
    auto& replay = platform::form<Frm_vazad_2>();
    replay.Show();
    replay.Do_Resize();  // as after a recording is opened: the results window docks
    auto& results = platform::form<Frm_results>();
    ASSERT_TRUE(on_screen(replay));
    ASSERT_TRUE(on_screen(results));
    EXPECT_TRUE(wait_for([&] { return x_owner(results) == x_id(replay); }))
        << "owned by " << x_owner(results) << ", the replay window is " << x_id(replay);
}

// A message that comes while the keyboard is in another program still belongs to the
// program's window, not to no one.
TEST_F(OwnedWindows, AMessageBoxIsOwnedByTheProgramsWindowAlsoWhenNoneIsActive) {
    start_program(false);
    auto& replay = platform::form<Frm_vazad_2>();
    replay.Show();
    ASSERT_TRUE(on_screen(replay));
    ASSERT_TRUE(wait_for([&] { return QApplication::activeWindow() == &replay; }));
    // Another program's window takes the keyboard, once the window manager has mapped it
    // (the keyboard cannot go to a window not shown), until the program hears of it.
    xcb_connection_t* c = xc();
    const xcb_window_t other = xcb_generate_id(c);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, other, screen->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(c, other);
    xcb_flush(c);
    const auto viewable = [&] {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, other), nullptr);
        const bool v = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return v;
    };
    ASSERT_TRUE(wait_for(viewable));
    ASSERT_TRUE(wait_for([&] {
        if (QApplication::activeWindow() == nullptr) return true;
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, other, XCB_CURRENT_TIME);
        xcb_flush(c);
        return false;
    }));

    platform::dialogs::set_backend(nullptr);  // the real message box
    xcb_window_t box_owner = 0;
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible() || !x_frame(*box)) continue;
            box_owner = x_owner(*box);
            seen = true;
            box->done(0);
        }
    });
    poll.start(20);
    platform::dialogs::MsgBox("A peer connected");
    poll.stop();
    xcb_destroy_window(c, other);
    xcb_flush(c);
    ASSERT_TRUE(seen);
    EXPECT_EQ(box_owner, x_id(replay));
}

// A window that finds no place clear of the others leaves their title bars and menu
// bars free: the judge can still move and use each of them. Fresh, and with places
// stored beyond the screen, which the settings pull back onto it.
class MarathonPlaces : public OwnedWindows, public ::testing::WithParamInterface<const char*> {};

TEST_P(MarathonPlaces, SetTimeLeavesTheOthersTitleAndMenuBarsFree) {
    start_program(true, GetParam());
    go_marathon();
    auto& replay = platform::form<Frm_vazad_2>();
    auto& registration = platform::form<Form_Kelpwave_marathon>();
    auto& settime = platform::form<Frm_Kelpwave_Marathon_settime>();
    for (platform::Form* w :
         {static_cast<platform::Form*>(&replay), static_cast<platform::Form*>(&registration),
          static_cast<platform::Form*>(&settime)})
        ASSERT_TRUE(on_screen(*w)) << w->Name();
    const auto covers = [](const QMainWindow& top, const QMainWindow& below) {
        const auto f = x_frame(top);
        const auto h = x_head(below);
        return f && h && f->intersects(*h);
    };
    EXPECT_FALSE(covers(settime, replay)) << "Set Time " << text(*x_frame(settime))
                                          << ", the replay window's bars " << text(*x_head(replay));
    EXPECT_FALSE(covers(settime, registration))
        << "Set Time " << text(*x_frame(settime)) << ", the registration window's bars "
        << text(*x_head(registration));
}

// Set Time lands where it covers none of the replay window's controls (the picture the
// judge clicks, the panel column, the title and menu bar) while the screen has room.
TEST_P(MarathonPlaces, SetTimeCoversNoControlOfTheReplayWindow) {
    start_program(true, GetParam());
    go_marathon();
    auto& replay = platform::form<Frm_vazad_2>();
    auto& settime = platform::form<Frm_Kelpwave_Marathon_settime>();
    ASSERT_TRUE(on_screen(replay));
    ASSERT_TRUE(on_screen(settime));
    ASSERT_TRUE(on_screen(platform::form<Form_Kelpwave_marathon>()));
    const QRect set = *x_frame(settime);
    const std::pair<const char*, QRect> controls[] = {
        {"title and menu bar", *x_head(replay)},
        {"picture", x_rect(*replay.Picture_large)},
        {"panel column", x_rect(*replay.Frame_Controls)},
    };
    for (const auto& [name, at] : controls)
        EXPECT_FALSE(set.intersects(at))
            << "Set Time " << text(set) << " covers the replay window's " << name << " " << text(at)
            << " (the replay window " << text(*x_frame(replay)) << ", the registration window "
            << text(*x_frame(platform::form<Form_Kelpwave_marathon>())) << ")";
}

// A window the program opens shows every control on the screen it opens on, and the
// registration window, shown beside the capture window (by "Video Capture") or raised
// there by a Ctrl+click on a start box, covers none of the capture window's controls:
// its Capture button stays on top. Where the screen has room the registration window
// shows all its rows without scroll bars. Fresh, and with places left on the other
// screen size.
TEST_P(MarathonPlaces, TheMarathonWindowsShowWholeAndLeaveTheCaptureWindowsControlsFree) {
    ASSERT_TRUE(xi::available());
    ASSERT_NO_FATAL_FAILURE(start_marathon_with_a_recording(GetParam()));
    auto& replay = platform::form<Frm_vazad_2>();
    auto& registration = platform::form<Form_Kelpwave_marathon>();
    auto& settime = platform::form<Frm_Kelpwave_Marathon_settime>();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto whole = [&](const QWidget& w) {
        EXPECT_TRUE(wait_for([&] {
            const auto f = x_frame(w);
            return f && area.contains(*f);
        })) << w.objectName().toStdString()
            << " " << (x_frame(w) ? text(*x_frame(w)) : "not framed") << " not inside the area "
            << text(area);
    };
    for (const QWidget* w : {static_cast<QWidget*>(&replay), static_cast<QWidget*>(&registration),
                             static_cast<QWidget*>(&settime)}) {
        ASSERT_TRUE(on_screen(*w));
        whole(*w);
    }
    // All rows at once where the screen is tall enough for them.
    auto* scroll = qobject_cast<QScrollArea*>(registration.centralWidget());
    ASSERT_NE(scroll, nullptr);
    const int needed =
        scroll->widget()->minimumHeight() + (x_frame(registration)->height() - scroll->height());
    if (needed <= area.height()) {
        EXPECT_TRUE(wait_for([&] {
            return !scroll->verticalScrollBar()->isVisible() &&
                   !scroll->horizontalScrollBar()->isVisible();
        })) << "the registration window "
            << text(*x_frame(registration)) << " scrolls its rows, " << needed
            << " pixels would show them on the area " << text(area);
    }

    replay.item_video_capture->trigger();
    auto& capture = platform::form<Form_capture_multi_file>();
    ASSERT_TRUE(wait_for([&] { return x_frame(capture).has_value(); }));
    // What the capture window shows of its controls (they scroll on a low screen) lies on
    // the area, its Capture button among it.
    ASSERT_TRUE(xi::wm_sync());
    auto* capture_scroll = qobject_cast<QScrollArea*>(capture.centralWidget());
    ASSERT_NE(capture_scroll, nullptr);
    for (QWidget* c : {static_cast<QWidget*>(capture_scroll->viewport()),
                       static_cast<QWidget*>(capture.Command_Capture)})
        EXPECT_TRUE(wait_for([&] { return area.contains(x_rect(*c)); }))
            << c->objectName().toStdString() << " " << text(x_rect(*c)) << " not inside the area "
            << text(area);
    ASSERT_TRUE(wait_for([&] { return registration.isVisible() && x_frame(registration); }));
    const auto capture_free = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(xi::wm_sync());
        // Its controls and its menu's titles, as the server places them.
        std::vector<std::pair<std::string, QRect>> controls;
        for (QWidget* c : capture.client().findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (c->isVisibleTo(&capture))
                controls.emplace_back(c->objectName().toStdString(), x_rect(*c));
        QMenuBar* bar = capture.menuBar();
        for (QAction* a : bar->actions())
            if (a->isVisible()) {
                const QRect g = bar->actionGeometry(a);
                controls.emplace_back(a->text().toStdString(),
                                      QRect(x_point(*bar, g.topLeft()), g.size()));
            }
        const auto covered = [&]() -> std::string {
            const auto f = x_frame(registration);
            if (!f) return "no frame";
            for (const auto& [name, at] : controls)
                if (f->intersects(at)) return name + " " + text(at);
            return "";
        };
        EXPECT_TRUE(wait_for([&] { return covered().empty(); }))
            << "the registration window " << text(*x_frame(registration)) << " covers " << covered()
            << " of the capture window " << text(*x_frame(capture));
        whole(registration);
        const QPoint button =
            x_point(*capture.Command_Capture, capture.Command_Capture->rect().center());
        EXPECT_TRUE(wait_for([&] {
            return xi::top_at(button.x(), button.y()) == xi::top_of(xi::window_of(capture));
        })) << "the Capture button is covered at "
            << button.x() << "," << button.y();
    };
    ASSERT_NO_FATAL_FAILURE(capture_free("beside the capture window"));
    // A Ctrl+click on a start box the official sees raises the registration window.
    std::optional<QPoint> start;
    for (int r = 1; r <= Form_Kelpwave_marathon::kRows && !start; ++r) {
        QLineEdit& box = *registration.Text_start[r];
        if (!box.isVisibleTo(&registration)) continue;
        const QPoint p = x_point(box, box.rect().center());
        if (area.contains(p) && xi::top_at(p.x(), p.y()) == xi::top_of(xi::window_of(registration)))
            start = p;
    }
    ASSERT_TRUE(start) << "no start box of the registration window is in view";
    xi::key(XK_Control_L, true);
    ASSERT_TRUE(xi::click_in(xi::window_of(registration), start->x(), start->y()));
    xi::key(XK_Control_L, false);
    ASSERT_TRUE(wait_for([&] {
        for (int r = 1; r <= Form_Kelpwave_marathon::kRows; ++r)
            if (!registration.Text_start[r]->text().isEmpty()) return true;
        return false;
    })) << "the Ctrl+click stamped no start";
    ASSERT_NO_FATAL_FAILURE(capture_free("after a Ctrl+click on a start box"));
}

// Set Time is used on every entry: whatever the official clicks in the registration window
// (a Heat ID box, a Ctrl+click on a start box, its menu's "Create marathon file") and Find
// Heat, which selects a row there, its Competitor box and Set time button stay on top, as
// the server shows them, and take the next clicks.
TEST_P(MarathonPlaces, SetTimesControlsStayInViewWhateverIsClickedInTheRegistrationWindow) {
    ASSERT_TRUE(xi::available());
    ASSERT_NO_FATAL_FAILURE(start_marathon_with_a_recording(GetParam(), "500"));
    auto& replay = platform::form<Frm_vazad_2>();
    auto& registration = platform::form<Form_Kelpwave_marathon>();
    auto& settime = platform::form<Frm_Kelpwave_Marathon_settime>();
    for (const QWidget* w : {static_cast<QWidget*>(&replay), static_cast<QWidget*>(&registration),
                             static_cast<QWidget*>(&settime)})
        ASSERT_TRUE(on_screen(*w));
    replay.item_open->trigger();
    ASSERT_EQ(obj_QX3_Player->File_name(), any_answer.open);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto frames = [&] {
        std::ostringstream s;
        for (const QWidget* w :
             {static_cast<QWidget*>(&replay), static_cast<QWidget*>(&registration),
              static_cast<QWidget*>(&settime)})
            s << " " << w->objectName().toStdString() << " "
              << (x_frame(*w) ? text(*x_frame(*w)) : "not framed");
        return s.str();
    };
    // Every point of the control (corners and middle) is Set Time's on the server (or,
    // given, a message box's that stands over it).
    const auto shown = [&](QWidget& control, unsigned long box = 0) -> std::string {
        const QRect r = control.rect().adjusted(2, 2, -2, -2);
        const unsigned long top = xi::top_of(xi::window_of(settime));
        for (const QPoint& p :
             {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(), r.center()}) {
            const QPoint at = x_point(control, p);
            const unsigned long there = area.contains(at) ? xi::top_at(at.x(), at.y()) : 0;
            if (there != top && (box == 0 || there != xi::top_of(box)))
                return control.objectName().toStdString() + " covered at " +
                       std::to_string(at.x()) + "," + std::to_string(at.y());
        }
        return "";
    };
    // A point of the registration window's control that the server shows as its own.
    const auto reg_point = [&](QWidget& control) -> std::optional<QPoint> {
        const unsigned long top = xi::top_of(xi::window_of(registration));
        for (int y = 3; y < control.height() - 3; y += 4)
            for (int x = 4; x < control.width() - 4; x += 6) {
                const QPoint p = x_point(control, QPoint(x, y));
                if (area.contains(p) && xi::top_at(p.x(), p.y()) == top) return p;
            }
        return std::nullopt;
    };
    const auto press = [](unsigned long key) {
        xi::key(key, true);
        xi::key(key, false);
    };
    int competitor = 1;
    int set_time_clicks = 0;
    QObject::connect(settime.Command_XML, &QPushButton::clicked, [&] { ++set_time_clicks; });
    // After the click: both controls in view, and they take the next clicks and keys.
    const auto settime_works = [&](const char* after) {
        SCOPED_TRACE(after);
        ASSERT_TRUE(xi::wm_sync());
        for (QWidget* c : {static_cast<QWidget*>(settime.Text_kanoe_num),
                           static_cast<QWidget*>(settime.Command_XML)})
            EXPECT_TRUE(wait_for([&] { return shown(*c).empty(); })) << shown(*c) << frames();
        if (HasFailure()) return;
        const QPoint box =
            x_point(*settime.Text_kanoe_num, settime.Text_kanoe_num->rect().center());
        struct Presses : QObject {
            std::string seen;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::MouseButtonPress)
                    seen += " " + o->objectName().toStdString();
                return false;
            }
        } presses;
        qApp->installEventFilter(&presses);
        ASSERT_TRUE(xi::click_in(xi::window_of(settime), box.x(), box.y()));
        const bool focused = wait_for([&] { return settime.Text_kanoe_num->hasFocus(); });
        qApp->removeEventFilter(&presses);
        ASSERT_TRUE(focused)
            << "the Competitor box did not get the click; presses:" << presses.seen
            << "; the program's active window "
            << (QApplication::activeWindow()
                    ? QApplication::activeWindow()->objectName().toStdString()
                    : std::string("none"))
            << ", modal " << (QApplication::activeModalWidget() != nullptr) << ", focus in "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : std::string("nothing"))
            << "; the server's active window " << xi::active_window() << ", Set Time "
            << xi::window_of(settime) << " (input focus "
            << xi::has_input_focus(xi::window_of(settime)) << ")" << frames();
        ASSERT_TRUE(xi::wait_keyboard_in(xi::window_of(settime)));
        xi::key(XK_Control_L, true);
        press(XK_a);
        xi::key(XK_Control_L, false);
        const std::string number = std::to_string(competitor++);
        xi::type(number);
        ASSERT_TRUE(
            wait_for([&] { return settime.Text_kanoe_num->text().toStdString() == number; }))
            << "typed " << number << ", the Competitor box has \""
            << settime.Text_kanoe_num->text().toStdString() << "\"; the server's active window "
            << xi::active_window() << ", Set Time " << xi::window_of(settime) << ", the replay window "
            << xi::window_of(replay) << ", the program's focus in "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : std::string("nothing"));
        const int before = set_time_clicks;
        const QPoint button = x_point(*settime.Command_XML, settime.Command_XML->rect().center());
        ASSERT_TRUE(xi::click_in(xi::window_of(settime), button.x(), button.y()));
        EXPECT_TRUE(wait_for([&] { return set_time_clicks == before + 1; }))
            << "Set time did not get the click" << frames();
    };
    ASSERT_NO_FATAL_FAILURE(settime_works("as the windows come up"));
    // The rows nearest Set Time first: the likeliest to lie under it.
    const auto click_registration = [&](QWidget& control, bool ctrl) {
        ASSERT_TRUE(xi::wm_sync());
        const auto p = reg_point(control);
        ASSERT_TRUE(p) << control.objectName().toStdString() << " is not in view" << frames();
        if (ctrl) xi::key(XK_Control_L, true);
        ASSERT_TRUE(xi::click_in(xi::window_of(registration), p->x(), p->y()));
        if (ctrl) xi::key(XK_Control_L, false);
        ASSERT_TRUE(wait_for([&] { return xi::keyboard_in(xi::window_of(registration)); }));
    };
    // Of the boxes of a column (the Heat IDs) in view, the one nearest Set Time.
    const auto row_nearest_settime =
        [&](const std::array<QLineEdit*, Form_Kelpwave_marathon::kRows + 1>& column) {
        const QPoint s = x_frame(settime)->center();
        int best = 1, distance = INT_MAX;
        for (int r = 1; r <= Form_Kelpwave_marathon::kRows; ++r) {
            const auto p = reg_point(*column[r]);
            if (p && (*p - s).manhattanLength() < distance) {
                best = r;
                distance = (*p - s).manhattanLength();
            }
        }
        return best;
    };
    ASSERT_NO_FATAL_FAILURE(
        click_registration(*registration.Text_heat[row_nearest_settime(registration.Text_heat)], false));
    ASSERT_NO_FATAL_FAILURE(settime_works("a click on a Heat ID box"));
    ASSERT_NO_FATAL_FAILURE(click_registration(*registration.Text_start[1], true));
    ASSERT_TRUE(wait_for([&] { return registration.Text_start[1]->text() != "09:00:00"; }))
        << "the Ctrl+click stamped no start";
    ASSERT_NO_FATAL_FAILURE(settime_works("a Ctrl+click on a start box"));
    ASSERT_NO_FATAL_FAILURE(click_registration(*registration.Text_racename, false));
    ASSERT_NO_FATAL_FAILURE(settime_works("a click on the event name box"));
    // Find Heat selects the competitor's row in the registration window.
    const QPoint find =
        x_point(*settime.Command_find_heat, settime.Command_find_heat->rect().center());
    int find_clicks = 0;
    QObject::connect(settime.Command_find_heat, &QPushButton::clicked, [&] { ++find_clicks; });
    ASSERT_TRUE(xi::click_in(xi::window_of(settime), find.x(), find.y()));
    // Find Heat hands the keys to the replay window (where they were before it: only once
    // the program has handled the click does that say anything).
    ASSERT_TRUE(wait_for([&] { return find_clicks == 1; })) << "Find Heat did not get the click";
    ASSERT_TRUE(xi::wait_until([&] {
        return QApplication::activeWindow() == &replay && xi::keyboard_in(xi::window_of(replay));
    })) << "after Find Heat the window manager's active window is "
        << xi::active_window() << ", the replay window " << xi::window_of(replay)
        << " (input focus " << xi::has_input_focus(xi::window_of(replay)) << "), Set Time "
        << xi::window_of(settime) << " (input focus " << xi::has_input_focus(xi::window_of(settime))
        << "), the registration window " << xi::window_of(registration)
        << "; the program's active window "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString()
                                         : "none")
        << "; row " << registration.last_Selected_Heat << " selected" << frames();
    ASSERT_NO_FATAL_FAILURE(settime_works("Find Heat"));

    // What only the window manager sees: a press on the title bar of the registration
    // window while it is active raises it, and no event of it reaches the program.
    const unsigned long reg = xi::window_of(registration);
    const auto title_point = [&]() -> std::optional<QPoint> {
        const auto f = x_frame(registration);
        if (!f) return std::nullopt;
        const int y = f->top() + (x_point(registration, QPoint(0, 0)).y() - f->top()) / 2;
        for (int x = f->left() + 30; x < f->right() - 30; x += 10)
            if (xi::top_at(x, y) == xi::top_of(reg)) return QPoint(x, y);
        return std::nullopt;
    };
    {
        SCOPED_TRACE("a click on the title bar of the active registration window");
        ASSERT_NO_FATAL_FAILURE(
            click_registration(*registration.Text_heat[row_nearest_settime(registration.Text_heat)], false));
        ASSERT_TRUE(xi::wm_sync());
        const auto title = title_point();
        ASSERT_TRUE(title) << "the registration window's title bar is not in view" << frames();
        ASSERT_TRUE(xi::click_in(reg, title->x(), title->y()));
        ASSERT_NO_FATAL_FAILURE(settime_works("a click on the title bar"));
    }

    // The message boxes of the marathon windows: while one of the registration window is
    // up, Set Time's controls stay in view over that window; once a box is answered (by
    // Enter, by a click on OK) the keys are back where the official was typing.
    const auto answer = [&](QMessageBox& box, bool enter) {
        ASSERT_TRUE(wait_for([&] { return xi::keyboard_in(xi::window_of(box)); }))
            << "the box did not get the keys";
        if (enter) {
            press(XK_Return);
            return;
        }
        ASSERT_FALSE(box.buttons().isEmpty());
        QAbstractButton& ok = *box.buttons().front();
        const QPoint at = x_point(ok, ok.rect().center());
        ASSERT_TRUE(xi::click_in(xi::window_of(box), at.x(), at.y()))
            << "the box's OK is not on top at " << at.x() << "," << at.y();
    };
    const auto keys_are_in = [&](const QWidget& window) {
        return wait_for([&] {
            return xi::keyboard_in(xi::window_of(window)) && QApplication::focusWidget() &&
                   QApplication::focusWidget()->window() == &window;
        });
    };
    const auto where_keys_are = [&] {
        std::ostringstream s;
        s << ": the active window is " << xi::active_window() << ", the registration window "
          << reg << ", Set Time " << xi::window_of(settime) << ", the replay window "
          << xi::window_of(replay);
        return s.str();
    };
    // A start time that cannot be read, the box left by Tab or by a click on another box
    // of the window (its box is asked during that press): the keys stay in the
    // registration window, where the official was typing or clicked.
    for (const bool by_click : {false, true})
        for (const bool enter : {true, false}) {
            SCOPED_TRACE(std::string(by_click ? "a start box left by a click on another box"
                                              : "a start box left by Tab") +
                         (enter ? ", its box answered by Enter" : ", its box answered by a click on OK"));
            const int row = row_nearest_settime(registration.Text_start);
            ASSERT_NO_FATAL_FAILURE(click_registration(*registration.Text_start[row], false));
            ASSERT_TRUE(wait_for([&] { return registration.Text_start[row]->hasFocus(); }));
            xi::key(XK_Control_L, true);
            press(XK_a);
            xi::key(XK_Control_L, false);
            xi::type("9x9");
            ASSERT_TRUE(wait_for([&] { return registration.Text_start[row]->text() == "9x9"; }));
            const auto other = reg_point(*registration.Text_competitor[row]);
            ASSERT_TRUE(other || !by_click) << "the competitor box is not in view" << frames();
            any_answer.on_box = [&](QMessageBox& box) {
                ASSERT_TRUE(xi::wm_sync());
                answer(box, enter);
            };
            const size_t before = any_answer.said.size();
            if (by_click)
                ASSERT_TRUE(xi::click_in(reg, other->x(), other->y()));
            else
                press(XK_Tab);
            ASSERT_TRUE(wait_for([&] { return any_answer.said.size() == before + 1; }));
            EXPECT_EQ(any_answer.said.back(), "Can't read start time 9x9! Type it as hh:mm:ss.");
            EXPECT_TRUE(keys_are_in(registration))
                << "the keys are not back in the registration window" << where_keys_are();
            ASSERT_NO_FATAL_FAILURE(settime_works("after the registration window's box"));
        }
    for (const bool enter : {true, false}) {
        SCOPED_TRACE(enter ? "a box of Set Time answered by Enter"
                           : "a box of Set Time answered by a click on OK");
        any_answer.on_box = [&](QMessageBox& box) { answer(box, enter); };
        const QPoint button = x_point(*settime.Command_XML, settime.Command_XML->rect().center());
        // Set time pressed again within 2 s of the last entry: the lock-out keeps the
        // number, and the judge goes on in the field for good. Digits typed at once after
        // the answer never reach the kept number.
        clock.set_tick(settime.Last_Entry_Tick + 500);
        settime.Text_kanoe_num->setText("77");
        any_answer.on_box = [&](QMessageBox& box) {
            answer(box, enter);
            xi::type("74");
        };
        size_t before = any_answer.said.size();
        ASSERT_TRUE(xi::click_in(xi::window_of(settime), button.x(), button.y()));
        ASSERT_TRUE(wait_for([&] { return any_answer.said.size() == before + 1; }));
        any_answer.on_box = [&](QMessageBox& box) { answer(box, enter); };
        EXPECT_EQ(any_answer.said.back(), "Not entered: less than 2 seconds after the last entry!");
        EXPECT_TRUE(keys_are_in(replay)) << "the keys are not back in the replay window" << where_keys_are();
        xi::wait_until([] { return false; }, xi::pump_qt, std::chrono::milliseconds(800));
        EXPECT_TRUE(keys_are_in(replay))
            << "the keys went back to Set Time after the lock-out" << where_keys_are();
        EXPECT_EQ(settime.Text_kanoe_num->text().toStdString(), "77");
        // Past the lock-out, no number: the official types it in Set Time at once.
        clock.set_tick(settime.Last_Entry_Tick + 2100);
        settime.Text_kanoe_num->clear();
        before = any_answer.said.size();
        ASSERT_TRUE(xi::click_in(xi::window_of(settime), button.x(), button.y()));
        ASSERT_TRUE(wait_for([&] { return any_answer.said.size() == before + 1; }));
        EXPECT_EQ(any_answer.said.back(), "No competitor entered!");
        xi::type("42");
        EXPECT_TRUE(wait_for([&] { return settime.Text_kanoe_num->text() == "42"; }))
            << "typed at once after the answer, Set Time's Competitor box got \""
            << settime.Text_kanoe_num->text().toStdString() << "\"" << where_keys_are();
        EXPECT_TRUE(keys_are_in(settime)) << "the keys are not back in Set Time" << where_keys_are();
        ASSERT_NO_FATAL_FAILURE(settime_works("after Set Time's box"));
    }
    any_answer.on_box = nullptr;

    // A double-click on the title maximises the registration window (where the window
    // manager lets it): Set Time stays over it.
    {
        SCOPED_TRACE("a double-click on the registration window's title");
        ASSERT_NO_FATAL_FAILURE(click_registration(*registration.Text_racename, false));
        ASSERT_TRUE(xi::wm_sync());
        const auto title = title_point();
        ASSERT_TRUE(title) << "the registration window's title bar is not in view" << frames();
        ASSERT_TRUE(xi::click_in(reg, title->x(), title->y()));
        xi::button(1, true);
        xi::button(1, false);
        xi::wait_until([&] { return xi::net_wm_state(reg, "_NET_WM_STATE_MAXIMIZED_VERT"); },
                       xi::pump_qt, std::chrono::milliseconds(3000));
        ASSERT_NO_FATAL_FAILURE(settime_works("a double-click on the title"));
    }
}

// Places as an official left them: on a 1920 x 1080 screen the registration window over
// the capture window's Capture button and Set Time far right; on a 1366 x 768 screen both
// at its right edge.
constexpr const char* kLeftOn1920 =
    "Form_capture_multi_file=0,0,0,0\r\nForm_Kelpwave_marathon=11010,1350,0,0\r\n"
    "Frm_Kelpwave_Marathon_settime=18030,9000,0,0\r\n";
constexpr const char* kLeftOn1366 =
    "Form_capture_multi_file=0,0,0,0\r\nForm_Kelpwave_marathon=13440,0,0,0\r\n"
    "Frm_Kelpwave_Marathon_settime=14925,6000,0,0\r\n";
// On a 1366 x 768 screen the replay window, the registration window and Set Time side by
// side; on a 1920 x 1080 screen the registration window there lies on the replay window's
// panel column.
constexpr const char* kSideBySideOn1366 =
    "Frm_vazad_2=0,0,0,0\r\nForm_Kelpwave_marathon=7035,0,0,0\r\n"
    "Frm_Kelpwave_Marathon_settime=14055,0,0,0\r\n";

// What the official uses of a window, as the X server places it: its title and menu bar
// and every control it shows (the part in view of a scrolled one), by name.
std::vector<std::pair<std::string, QRect>> used_parts(platform::Form& w) {
    std::vector<std::pair<std::string, QRect>> parts;
    const auto head = x_head(w);
    if (!head) return parts;
    parts.emplace_back("title and menu bar", *head);
    const QWidget* central = w.centralWidget();
    const QRect shown = central ? x_rect(*central) : QRect();
    for (QWidget* c : w.client().findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!c->isVisibleTo(&w) || c->isWindow()) continue;
        const QRect r = x_rect(*c) & shown;
        if (!r.isEmpty()) parts.emplace_back(c->objectName().toStdString(), r);
    }
    return parts;
}

// No window of the program lies on a control of another that is shown with it: whichever
// is in front, the official reaches every control of each. In the replay window as Go!
// brings the judge there, beside the capture window ("Video Capture") and back in the
// replay window ("Video   Replay"); fresh, and with places left on the other screen size.
// Message boxes are not windows the rule places.
TEST_P(MarathonPlaces, NoWindowCoversAControlOfAnother) {
    ASSERT_TRUE(xi::available());
    ASSERT_NO_FATAL_FAILURE(start_marathon_with_a_recording(GetParam()));
    auto& replay = platform::form<Frm_vazad_2>();
    auto& registration = platform::form<Form_Kelpwave_marathon>();
    auto& settime = platform::form<Frm_Kelpwave_Marathon_settime>();
    for (const QWidget* w : {static_cast<QWidget*>(&replay), static_cast<QWidget*>(&registration),
                             static_cast<QWidget*>(&settime)})
        ASSERT_TRUE(on_screen(*w));
    replay.item_open->trigger();
    ASSERT_EQ(obj_QX3_Player->File_name(), any_answer.open);
    const auto check = [&](const char* where, const std::vector<platform::Form*>& shown) {
        SCOPED_TRACE(where);
        for (platform::Form* w : shown) ASSERT_TRUE(on_screen(*w)) << w->Name();
        const auto frames = [&] {
            std::ostringstream s;
            for (platform::Form* w : shown)
                s << " " << w->Name() << " " << (x_frame(*w) ? text(*x_frame(*w)) : "not framed");
            return s.str();
        };
        // The first control of another window that a window's frame lies on; none: "".
        const auto covered = [&]() -> std::string {
            for (platform::Form* a : shown)
                for (platform::Form* b : shown) {
                    if (a == b) continue;
                    const auto f = x_frame(*a);
                    if (!f) return a->Name() + " not framed";
                    for (const auto& [name, at] : used_parts(*b))
                        if (f->intersects(at))
                            return a->Name() + " " + text(*f) + " lies on " + b->Name() + "'s " +
                                   name + " " + text(at);
                }
            return "";
        };
        EXPECT_TRUE(wait_for([&] { return xi::wm_sync() && covered().empty(); }))
            << covered() << ";" << frames();
    };
    ASSERT_NO_FATAL_FAILURE(check("in the replay window", {&replay, &registration, &settime}));
    // A saved place whole on this screen and clear of the others is kept.
    if (std::string(GetParam()) == kSideBySideOn1366) {
        EXPECT_TRUE(wait_for([&] {
            return (frame_corner(settime) - QPoint(937, 0)).manhattanLength() <= 4;
        })) << "Set Time left at 937,0 is at "
            << frame_corner(settime).x() << "," << frame_corner(settime).y();
    }
    replay.item_video_capture->trigger();
    auto& capture = platform::form<Form_capture_multi_file>();
    ASSERT_TRUE(wait_for([&] {
        return x_frame(capture) && registration.isVisible() && !settime.isVisible() &&
               capture.Command_marathon_replay->isVisible();
    }));
    ASSERT_NO_FATAL_FAILURE(check("beside the capture window", {&capture, &registration}));
    ASSERT_NO_FATAL_FAILURE(
        click(*capture.Command_marathon_replay, capture.Command_marathon_replay->rect().center()));
    ASSERT_TRUE(
        wait_for([&] { return x_frame(replay) && x_frame(settime) && !capture.isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(check("back in the replay window", {&replay, &registration, &settime}));
}

INSTANTIATE_TEST_SUITE_P(
    , MarathonPlaces,
    ::testing::Values("",
                      "Frm_vazad_2=99000,99000,0,0\r\nForm_Kelpwave_marathon=-90000,-90000,0,0\r\n"
                      "Frm_Kelpwave_Marathon_settime=99000,-90000,0,0\r\n",
                      "Frm_Kelpwave_Marathon_settime=0,0,0,0\r\n", kLeftOn1920, kLeftOn1366,
                      kSideBySideOn1366),
    [](const ::testing::TestParamInfo<const char*>& info) {
        const std::string p = info.param;
        return std::string(p.empty()                   ? "Fresh"
                           : p == kLeftOn1920          ? "LeftOnA1920x1080Screen"
                           : p == kLeftOn1366          ? "LeftOnA1366x768Screen"
                           : p == kSideBySideOn1366    ? "LeftSideBySideOnA1366x768Screen"
                           : p.find("99000") != p.npos ? "StoredBeyondTheScreen"
                                                       : "SetTimeStoredOnTheReplayWindowsBars");
    });

// The registration window narrowed beside the capture window, dragged by the official onto
// it and put back: the capture window gone ("Video   Replay"), it has the width the
// official gave it again, not the one the program narrowed it to.
TEST_F(OwnedWindows, TheRegistrationWindowDraggedBesideTheCaptureWindowGetsItsWidthBack) {
    ASSERT_TRUE(xi::available());
    ASSERT_NO_FATAL_FAILURE(start_marathon_with_a_recording());
    auto& replay = platform::form<Frm_vazad_2>();
    auto& registration = platform::form<Form_Kelpwave_marathon>();
    ASSERT_TRUE(on_screen(replay));
    replay.item_open->trigger();
    ASSERT_EQ(obj_QX3_Player->File_name(), any_answer.open);
    const auto placed = [&] { return kw::windows_settled() && xi::wm_sync(); };
    ASSERT_TRUE(wait_for([&] { return placed() && on_screen(registration); }));
    const int width = x_frame(registration)->width();
    replay.item_video_capture->trigger();
    auto& capture = platform::form<Form_capture_multi_file>();
    ASSERT_TRUE(wait_for([&] {
        return x_frame(capture) && capture.Command_marathon_replay->isVisible() &&
               registration.isVisible() && placed() && on_screen(registration);
    }));
    const QRect beside = *x_frame(registration);
    const int title_y = beside.top() + (x_point(registration, QPoint(0, 0)).y() - beside.top()) / 2;
    const QPoint title(beside.left() + beside.width() / 3, title_y);
    ASSERT_EQ(xi::top_at(title.x(), title.y()), xi::top_of(xi::window_of(registration)));
    ASSERT_NO_FATAL_FAILURE(drag(title, title - QPoint(300, 0)));
    // The capture window clicked, then the registration window's title where it still
    // shows: its activation puts it clear of the capture window again.
    const QRect c = *x_frame(capture);
    ASSERT_TRUE(xi::click_in(xi::window_of(capture), c.left() + 60, title_y));
    ASSERT_TRUE(xi::wait_keyboard_in(xi::window_of(capture)));
    ASSERT_TRUE(xi::wm_sync());
    const QRect dropped = *x_frame(registration);
    ASSERT_TRUE(xi::click_in(xi::window_of(registration), dropped.right() - 80, title_y))
        << "dropped at " << text(dropped) << ", the capture window at " << text(c);
    EXPECT_TRUE(wait_for([&] {
        return placed() && !x_frame(registration)->intersects(*x_frame(capture));
    })) << "the registration window at " << text(*x_frame(registration));
    ASSERT_NO_FATAL_FAILURE(
        click(*capture.Command_marathon_replay, capture.Command_marathon_replay->rect().center()));
    ASSERT_TRUE(wait_for([&] { return replay.isVisible() && !capture.isVisible(); }));
    EXPECT_TRUE(wait_for([&] {
        return placed() && on_screen(registration) && x_frame(registration)->width() == width;
    })) << "the registration window " << width << " wide in the replay window, "
        << beside.width() << " beside the capture window, back " << x_frame(registration)->width();
}

// With places stored beyond the screen, the results window still opens beside the replay
// window, not behind it.
TEST_F(OwnedWindows, TheResultsWindowPulledBackOpensBesideTheReplayWindow) {
    start_program(false, "Frm_vazad_2=99000,99000,0,0\r\nFrm_results=99000,99000,0,0\r\n");
    auto& replay = platform::form<Frm_vazad_2>();
    replay.Show();
    replay.Do_Resize();  // as after a recording is opened: the results window docks
    auto& results = platform::form<Frm_results>();
    ASSERT_TRUE(on_screen(replay));
    ASSERT_TRUE(on_screen(results));
    EXPECT_TRUE(wait_for([&] { return !x_frame(results)->intersects(*x_frame(replay)); }))
        << "results " << text(*x_frame(results)) << ", replay " << text(*x_frame(replay));
}

// A click on the registration window's "Form" title opens its menu and runs none of its
// items (a fresh data folder: no heat plan yet).
TEST_F(OwnedWindows, AClickOnTheFormMenuTitleOnlyOpensTheMenu) {
    ASSERT_TRUE(race_day::x_input::available());
    start_program(true);
    go_marathon();
    auto& registration = platform::form<Form_Kelpwave_marathon>();
    ASSERT_TRUE(on_screen(registration));
    ASSERT_TRUE(on_screen(platform::form<Frm_Kelpwave_Marathon_settime>()));
    ASSERT_FALSE(fs::exists(g_Marathon_XML_Path));
    QMenuBar* bar = registration.menuBar();
    // Where the server shows the title once the windows are placed beside one another.
    QPoint title;
    ASSERT_TRUE(xi::wait_until([&] {
        title = x_point(*bar, bar->actionGeometry(registration.menu_form->menuAction()).center());
        return xi::wm_sync() &&
               xi::top_at(title.x(), title.y()) == xi::top_of(xi::window_of(registration));
    })) << "the registration window is not on top at its Form title";
    race_day::x_input::move_to(title.x(), title.y());
    // Held until the menu is open, as a slow press is.
    race_day::x_input::button(1, true);
    EXPECT_TRUE(wait_for([&] { return registration.menu_form->isVisible(); }))
        << "the menu did not open";
    race_day::x_input::button(1, false);
    ASSERT_TRUE(wait_for([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }));
    EXPECT_TRUE(registration.menu_form->isVisible()) << "the release closed the menu";
    EXPECT_FALSE(fs::exists(g_Marathon_XML_Path)) << "the click made the heat plan";
    registration.menu_form->hide();
}

}  // namespace

// "Video Replay" clicked in the capture window of a marathon day, and keys typed at once
// after it: they reach the replay window, also those that came while the camera stopped
// and before the window manager had given it the keys.
TEST_F(OwnedWindows, KeysTypedRightAfterVideoReplayReachTheReplayWindow) {
    ASSERT_TRUE(xi::available());
    ASSERT_NO_FATAL_FAILURE(start_marathon_with_a_recording());
    auto& replay = platform::form<Frm_vazad_2>();
    ASSERT_TRUE(on_screen(replay));
    replay.item_open->trigger();
    ASSERT_EQ(obj_QX3_Player->File_name(), any_answer.open);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        replay.item_video_capture->trigger();
        auto& capture = platform::form<Form_capture_multi_file>();
        ASSERT_TRUE(on_screen(capture));
        ASSERT_TRUE(xi::wait_keyboard_in(xi::window_of(capture)));
        const int field = replay.Slider_play->value();
        RightsAtRelease rights;
        capture.Command_marathon_replay->installEventFilter(&rights);
        ASSERT_NO_FATAL_FAILURE(click(*capture.Command_marathon_replay,
                                      capture.Command_marathon_replay->rect().center()));
        ASSERT_TRUE(wait_for([&] { return replay.isVisible() && !capture.isVisible(); }));
        EXPECT_TRUE(wait_for([&] { return replay.Slider_play->value() == field + 3; }))
            << "the field went from " << field << " to " << replay.Slider_play->value();
        EXPECT_TRUE(xi::wait_until([&] { return xi::keyboard_in(xi::window_of(replay)); }))
            << "the server's active window is " << xi::active_window() << ", the replay window "
            << xi::window_of(replay);
        if (HasFailure()) return;
    }
}
