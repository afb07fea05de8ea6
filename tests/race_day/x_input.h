#pragma once
#include <QEvent>
#include <QObject>
#include <QPoint>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QMainWindow;
class QWidget;

// Real input for the race day: key and mouse events made by the X server (XTEST), so that
// they reach the program as a user's do, through the window manager's focus and Qt's
// window system events (a window blocked by a modal box does not get them).
namespace race_day::x_input {

// Connects to the display once; false when the server has no XTEST.
bool available();
// A key by its X key symbol (XK_Escape, XK_Right, ...), down or up.
void key(unsigned long keysym, bool down);
// Types printable ASCII text, Shift held where the keyboard needs it, every key sent at
// once with no pause between them, as keys queued on a busy machine arrive.
void type(const std::string& text);
// The pointer to a point of the screen.
void move_to(int x, int y);
// A key pressed and let go, Ctrl held with it when asked, the server through with it.
void press(unsigned long keysym, bool ctrl = false);
// A mouse button (1 = left), down or up, where the pointer is.
void button(unsigned int number, bool down);
// Asks the window manager to close a top-level window, as its close box does.
void close_window(unsigned long window);

// A top-level window of another program (on a connection of its own), shown at x, y;
// 0 when it could not be made. It is gone with close_other_window.
unsigned long other_window(int x, int y, int width, int height);
void close_other_window(unsigned long window);

// Returns once the server has handled every request sent so far (the input sent has its
// time).
void sync();
// Holds the server for every other connection (the program's among them) until let go:
// what they ask waits there, while the input sent from here is still made.
void grab_server(bool grab);

// --- The X server's own state, which decides where input goes --------------------------
// Every X-driven test waits on it before it sends input (not on what the program believes,
// nor on a sleep). Windows are the program's own X windows (QWindow::winId()).

// The X window of the widget's top-level window as it is now (0 before it has one).
unsigned long window_of(const QWidget& widget);
// The window right under the root that holds the window: its frame, once framed.
unsigned long top_of(unsigned long window);
// Mapped and viewable in a frame the window manager made.
bool framed(unsigned long window);
// The window manager's active window (_NET_ACTIVE_WINDOW); 0 for none.
unsigned long active_window();
// The X input focus is on the window or inside it.
bool has_input_focus(unsigned long window);
// Keys go to the window: framed, the active window and holding the input focus.
bool keyboard_in(unsigned long window);
// The window's WM_STATE as the window manager set it: 1 normal, 3 iconic, 0 none.
long wm_state(unsigned long window);
// The window's _NET_WM_STATE holds the state (as "_NET_WM_STATE_HIDDEN").
bool net_wm_state(unsigned long window, const char* state);
// The actions the window manager offers for the window (_NET_WM_ALLOWED_ACTIONS), by name
// ("_NET_WM_ACTION_CLOSE").
std::vector<std::string> allowed_actions(unsigned long window);
// The top-level window the server shows at a point of the screen (a frame), 0 for none.
unsigned long top_at(int x, int y);

// Where the server shows the window's top left corner on the root, and the rectangle of
// the frame holding it (top_of); an empty point and rectangle when it has none.
QPoint origin(unsigned long window);
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};
Rect frame_rect(unsigned long window);
// Requests to the window manager, as its title bar and a task bar make them.
void ask_iconify(unsigned long window);   // WM_CHANGE_STATE, Iconic
void ask_activate(unsigned long window);  // _NET_ACTIVE_WINDOW: also restores a minimised one
// _NET_WM_STATE: maximised both ways, as a task bar's or a pager's menu asks.
void ask_maximise(unsigned long window);
// _NET_WM_MOVERESIZE: a resize by the keyboard's arrow keys (Return ends it), as a window
// menu's "Resize" starts it.
void ask_keyboard_resize(unsigned long window);
// _NET_WM_MOVERESIZE: a move by the keyboard's arrow keys (Return ends it), as a window
// menu's "Move" starts it.
void ask_keyboard_move(unsigned long window);
// _NET_WM_STATE: a state added to the window (as "_NET_WM_STATE_SHADED"), as a pager or a
// window menu asks it.
void ask_state(unsigned long window, const char* state);
// _NET_WM_DESKTOP: the window sent to a desktop (0xFFFFFFFF: all), as a pager asks it.
void ask_desktop(unsigned long window, unsigned long desktop);
// The desktop the window is on (_NET_WM_DESKTOP), -1 for none set.
long desktop_of(unsigned long window);
// The desktop the screen shows (_NET_CURRENT_DESKTOP), and the screen switched to another,
// as a pager or openbox's desktop keys ask it.
long current_desktop();
void show_desktop(long desktop);

// --- Waits on that state ------------------------------------------------------------------
// Lets the test program's own events through while it waits (the window system's events of
// its windows among them).
using Pump = std::function<void()>;
// Processes the Qt events of this process for a moment.
void pump_qt();
constexpr std::chrono::milliseconds kServerWait{30000};  // a loaded machine's worst

// Runs pump until pred holds; false when the time is up.
bool wait_until(const std::function<bool()>& pred, const Pump& pump = pump_qt,
                std::chrono::milliseconds timeout = kServerWait);
// A round trip through the window manager: true once it has handled what reached the
// server before (it answers a request for frame extents of a window of this connection).
bool wm_sync(const Pump& pump = pump_qt, std::chrono::milliseconds timeout = kServerWait);
// Until the window is framed, active and holds the input focus; the activation asked again
// each second, as a window manager under load may lose or overrule the request.
bool wait_keyboard_in(unsigned long window, const Pump& pump = pump_qt,
                      std::chrono::milliseconds timeout = kServerWait);
// Until the server shows the window minimised (WM_STATE Iconic, unmapped), the request asked
// again each second.
bool minimise(unsigned long window, const Pump& pump = pump_qt,
              std::chrono::milliseconds timeout = kServerWait);
// Until the server shows the window restored (WM_STATE Normal, framed), the request asked
// again each second.
bool restore(unsigned long window, const Pump& pump = pump_qt,
             std::chrono::milliseconds timeout = kServerWait);
// A left click at a point of the screen, once the server shows the window there (its frame
// on top at that point); false, and nothing clicked, when it never does.
bool click_in(unsigned long window, int x, int y, const Pump& pump = pump_qt,
              std::chrono::milliseconds timeout = kServerWait);
// The same at the middle of the window, where the server shows it (the window manager may
// have placed it elsewhere than it asked).
bool click_middle(unsigned long window, const Pump& pump = pump_qt,
                  std::chrono::milliseconds timeout = kServerWait);

// A point of the window that the server shows on top and where a click does nothing but
// bring the window up: its title bar, else a bare spot of its surface (its central widget,
// a group box or a frame; no control). None found in the wait: (-1,-1).
QPoint bare_point(const QMainWindow& window);
// A left click there (click_in); false, and nothing clicked, when there is no such point.
bool click_bare(const QMainWindow& window);

// A real message box of the program, asked by `ask` and answered by a click on its
// button "OK" once the server shows that button on top (at the root point `where` gives
// for its middle; Qt's global point when none is given). The box runs its own event loop: it is
// answered from there. One never shown on top is closed at the deadline, so that the test fails
// instead of waiting for ever.
struct MessageAnswered {
    bool closed = false;    // a box was answered and none is left shown
    bool given_up = false;  // closed at the deadline, never shown on top
    std::string said;       // the box's text
};
MessageAnswered answer_message(const std::function<void()>& ask,
                               const std::function<QPoint(const QAbstractButton&)>& where = {});

// Counts the releases of the left mouse button on a widget it filters: its clicks as the
// widget got them.
struct Releases : QObject {
    int seen = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease) ++seen;
        return false;
    }
};

}  // namespace race_day::x_input
