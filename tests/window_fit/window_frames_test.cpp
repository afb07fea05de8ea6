// The windows as a real window manager frames them (window_frames.sh runs this under
// Xvfb and openbox on a 1366 x 768 and a 1920 x 1080 screen): each window's frame, title
// bar included, lies on the screen when the program shows it, the position it stores is
// that frame's, a window that restores its position opens there again, and a change of
// flags leaves the frame where it was.
#include <xcb/xcb.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "capture/diagnostics_windows.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "core/program_shell.h"
#include "core/settings_file.h"
#include "core/window_font.h"
#include "core/window_place.h"
#include "core/window_utils.h"
#include "marathon/registration_window.h"
#include "marathon/settime_window.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "results/results_window.h"
#include "shell/start_window.h"
#include "station/capture_window.h"
#include "tests/support/fixture.h"
#include "tests/support/wired_program.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;

namespace {

std::string text(const QRect& r) {
    std::ostringstream o;
    o << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return o.str();
}

QRect screen_rect() {
    return QGuiApplication::primaryScreen()->geometry();
}

// Runs window events until pred holds or 10 s of real time pass.
bool wait_for(const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The frame the window manager made around the window, as the X server has it (the
// window holding the window's own right under the root, mapped); none before it is
// framed. Asked of the server itself, not of what Qt believes the frame to be.
std::optional<QRect> x_frame(const QWidget& w) {
    static xcb_connection_t* const c = xcb_connect(nullptr, nullptr);
    if (!w.isVisible() || !w.windowHandle() || xcb_connection_has_error(c)) return std::nullopt;
    // The window system's window as it is now: QWidget::winId() may still name the one Qt
    // made before a change of flags.
    const auto own = static_cast<xcb_window_t>(w.windowHandle()->winId());
    xcb_window_t win = own;
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, win), nullptr);
        if (!tree) return std::nullopt;
        const bool top = tree->parent == tree->root;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (top) break;
        win = parent;
    }
    if (win == own) return std::nullopt;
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

// Where the program believes the frame is.
QRect frame_known(const QWidget& w) {
    return static_cast<const platform::Form&>(w).frame_rect();
}

QPoint frame_corner(const QWidget& w) {
    const auto f = x_frame(w);
    return f ? f->topLeft() : QPoint(-99999, -99999);
}

// Answers every dialog: the windows' loads may warn, which is not what this test checks.
struct AnyAnswer : platform::dialogs::Backend {
    platform::dialogs::Answer ask(const platform::dialogs::Request&, QWidget*) override {
        return {platform::dialogs::vbOK, ""};
    }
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
         show_form<Frm_vazad_2>();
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

class WindowFrames : public kw::test::Fixture, public ::testing::WithParamInterface<Window> {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        kw::use_window_fonts();
        platform::dialogs::set_backend(&any_answer);
        platform::forms::set_modal_handler([](platform::Form& f) { f.hide(); });
        fs::create_directories(xdg_data_home() / "Kelpwave");
        g_Data_Folder = (xdg_data_home() / "Kelpwave").string();
        g_Ini_file_path = (xdg_data_home() / "Kelpwave" / "Kelpwave_HDMI.ini").string();
        fs::create_directories(temp_dir() / "capture");
        const bool marathon = GetParam().marathon;
        kw::test::write_file(g_Ini_file_path,
                             "[Dedoz]\r\nsave_folder1=" + (temp_dir() / "capture").string() +
                                 "\r\n[capturesettings]\r\nfriendlyname=Simulated finish "
                                 "camera\r\nvideoproperty=0\r\n[settings]\r\noperatingmode=" +
                                 (marathon ? "Marathon" : "Sprint") + "\r\n");
        g_Init_Done = true;
        g_Monitor_Count = 1;
        g_Program_Name = "Kelpwave_HDMI, Full v.";
        g_Program_Version = "1.2.3";
        g_Kelpwave_Mode = true;
        g_Marathon_Mode = marathon;
        g_Direct_Compression = true;
        kw::test::wire_with_simulated_camera();
    }
    void TearDown() override {
        kw::test::unwire_with_simulated_camera();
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
        return ::testing::AssertionFailure()
               << "frame " << (f ? text(*f) : "gone") << " (client " << text(w.geometry())
               << ", the program's frame " << text(frame_known(w)) << ") not inside the screen "
               << text(screen);
    }
    AnyAnswer any_answer;
};

TEST_P(WindowFrames, TheFrameIsOnTheScreenAndItsPositionIsStoredAndRestored) {
    const Window& c = GetParam();
    platform::Form& first = c.show();
    ASSERT_TRUE(on_screen(first));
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
    const QRect screen = screen_rect();
    // Further in, as a drag by the title bar leaves it, where the window fits also with
    // the frame a window is assumed to get before it is framed (kw::outer_rect).
    const QRect frame = *x_frame(first);
    const int room_w = screen.width() - (first.width() + 2 * kw::kAssumedBorder);
    const int room_h =
        screen.height() - (first.height() + kw::kAssumedTitleBar + kw::kAssumedBorder);
    const QPoint wanted(std::clamp(frame.x() + 37, 0, std::max(0, room_w)),
                        std::clamp(frame.y() + 41, 0, std::max(0, room_h)));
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

// Qt hides a shown window to change its flags and shows it anew: it comes back with its
// frame where it was, and the program knows where that is.
TEST_P(WindowFrames, AWindowWhoseFlagsChangeStaysWhereItWas) {
    platform::Form& w = GetParam().show();
    ASSERT_TRUE(on_screen(w));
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

}  // namespace
