#pragma once
// The window manager's frame around a top-level window, asked of the X server itself:
// Qt may not know it (yet), and a window must be placed by its frame. Off X (offscreen,
// Wayland) nothing is known and nothing is done.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <functional>
#include <optional>

class QObject;
class QWidget;

namespace platform::x11 {

// The frame the window manager made around the shown window: the window holding it
// right under the root, with the client's position in it; none before it is framed.
// Whether the program runs on an X server.
bool available();
// The program runs on an X server whose connection broke (the server died, the display
// went away): Qt ends the program with exit(1) at its next event.
bool connection_lost();

struct Frame {
    QRect outer;       // the frame, in root coordinates
    QMargins margins;  // from the frame's edges to the client's
};
std::optional<Frame> frame(const QWidget& window);

// Moves the frame of the framed window so that its top left corner comes to at, by a
// request to the window manager made as the window's gravity asks. False off X.
bool move_frame(const QWidget& window, const Frame& now, const QPoint& at);

// Asks the window manager for the client area of the window at that size, its place
// left as it is. False off X.
bool resize_client(const QWidget& window, const QSize& size);

// Resets the X server's screen saver and power saving timers, as user input does, on
// the program's own connection (no process is started). False off X.
bool reset_screen_saver();

// Tells the window manager that the shown window belongs to owner (WM_TRANSIENT_FOR),
// so that it keeps it in front of that window. Qt writes the hint only for dialogs and
// tool windows, and only when it maps one: a window owned after it was shown, or whose
// owner's X window was made anew, would keep the hint it had. False off X.
bool set_owner(const QWidget& window, const QWidget& owner);

// Asks the window manager to make the shown window the active one (_NET_ACTIVE_WINDOW, at
// the current time), in the order of the other requests and input it handles: a click
// it has not handled yet gives its window the keys first, this request then takes them.
// Qt sets the focus itself, past the window manager, when the active window is one this
// window owns; the window manager's own answer to that click may then come after it.
// `for_user`: the request stands for the user's own command given in another window of
// the program (as a task bar asks), which a window manager would otherwise refuse as focus
// stealing right after a click elsewhere; it asks also for a window not yet mapped. False
// off X and, for a program's own request, for a window not mapped (minimised, or not shown
// yet), which is left to Qt.
bool ask_activation(const QWidget& window, bool for_user = false);

// The X server's order of the official's input and of the window manager's activations,
// heard on the program's own connection: every key and button press of the server's
// devices (XInput2 raw events on the root, also a press the window manager handles alone,
// a click on a title bar) with its server time, and the focus changes of the program's
// windows. Started at start-up, so that the first hand-back knows the input before it.
// False off X.
bool watch_input();
// The server time of the official's last key or button press the X server reported; 0
// before any (and off X).
unsigned long last_press_time();
// Runs `f` on the window thread, queued, at each release of a button of the official the X
// server reports, also one the window manager handles alone (the end of its drag of a
// window's edge), while `context` lives. False off X.
bool at_button_release(QObject* context, std::function<void()> f);
// Asks the X server for the shown window's client size. Qt takes its own ask as granted:
// one the window manager dropped during its drag is asked again this way. False off X.
bool ask_size(const QWidget& window, const QSize& size);

// Hands the keyboard to `window` in answer to the official's input of server time `cause`
// (0: the last key or button press or release Qt delivered, the command being run):
// - nothing is done where the official has clicked anywhere since that input (the server
//   ordered his click first: the keys go where he put them);
// - else the window manager is asked (`ask` false: only where the window has not the
//   keys) as for the user's command;
// - until the official's next click, a key of his that reaches the window, a window the
//   program opens for him (a modal one) or another hand-back, each activation of another
//   of the program's windows that the window manager makes with no click of the official
//   before it (its late answer to the click that caused this, its fallback when a box
//   goes) is answered by the request again (three at most), and a key the X server
//   delivers to another window of the program (pressed after `cause`, before that end) is
//   delivered to the window's focus widget instead (also one the server sent to a box
//   already gone);
// - handed to a window not shown yet (the program shows it next), those keys wait for its
//   show and reach it then, in their order; gone if the window never comes.
// False off X and where nothing was done.
bool hand_keys_to(QWidget& window, bool ask = true, unsigned long cause = 0);
// Whether the X server had handled a button press of the official's (anywhere: a title
// bar too) later than server time `t` when asked: exact up to that moment, whatever the
// program has handled yet. False off X.
bool clicked_after(unsigned long t);
// The server time of the last key or button press or release Qt delivered (0 before any).
unsigned long delivered_time();
// The shown window of the program whose frame the X server has under the pointer now
// (where a click just made landed); none off X.
QWidget* program_window_under_pointer();
// The window a hand-back is under way to, else the window the program activated last
// while the server has not yet reported it active and the official has not clicked since;
// none else.
const QWidget* keys_handed_to();
// Sets the X input focus to the shown window itself, in the order of the program's other
// requests: sent with a box's unmap, the keys typed after the answer reach the window
// at once, never the root while the window manager has not yet chosen. `dated`: as of the
// input Qt is delivering (the box's answer), so that the server keeps a focus change made
// after it (the window manager's, for a click of the official's since) and drops this
// one. False off X and for a window not mapped.
bool give_input_focus(const QWidget& window, bool dated = false);
// The program gives `window` the keys itself (a window it shows, a modal one): a hand-back
// to another window is over.
void keys_go_to(const QWidget& window);

// Calls `changed` from the event loop, once for a burst, whenever a top-level window of
// the screen (a frame of the window manager) is restacked, moved, mapped or unmapped, as
// the X server tells it: the window manager raises a window on what only it sees (a
// press on a title bar). The watch ends with `owner`. False off X.
bool watch_stacking(QObject& owner, std::function<void()> changed);

// Calls `told` from the event loop, once Qt has handled it, with the client area's size
// of every configure notify the X server sends for the window: Qt passes on only those
// that change what it last heard, and a late one that tells the size before a resize
// the program asked for (Qt already has the new one) would go unheard. The watch ends
// with the window. False off X.
bool watch_configures(QWidget& window, std::function<void(const QSize&)> told);

// What the window manager made of a shown window beyond its frame, as the X server has it:
// shaded (only its title bar shown), kept below the other windows, and the desktop it is
// on (0xFFFFFFFF: every desktop; none where the window manager keeps no desktops).
struct WmPlace {
    bool shaded = false;
    bool below = false;
    std::optional<unsigned> desktop;
};
std::optional<WmPlace> wm_place(const QWidget& window);

// Calls `changed` from the event loop whenever the window manager changes the window's
// states or desktop (_NET_WM_STATE, _NET_WM_DESKTOP, WM_STATE), as the X server tells it.
// The watch ends with the window. False off X.
bool watch_wm_place(QWidget& window, std::function<void()> changed);

// Asks the window manager to take the shown window out of the shaded and the below state
// and onto the desktop given (as a pager asks them); false off X.
bool ask_unshaded_unlowered(const QWidget& window);
bool ask_desktop(const QWidget& window, unsigned desktop);

// Asks the window manager to stack the shown window's frame right above `sibling`'s (as a
// pager asks it; openbox raises the window with its owner); false off X.
bool ask_stacked_above(const QWidget& window, const QWidget& sibling);

// Whether no shown top-level window the window manager stacks lies above the frame of
// `window` but the frame of `except`; false when `window` is not shown, and off X.
bool on_top_but(const QWidget& window, const QWidget& except);

// Whether the frame of `a` lies above the frame of `b` in the X server's stacking order;
// false when either is not shown, and off X.
bool stacked_above(const QWidget& a, const QWidget& b);

// Where the X server has the keyboard: on no window (none, the root, a window no longer
// shown, a window of the window manager's own), on a top-level window of this program, or
// on another program's window.
struct Keyboard {
    enum Kind { Nowhere, Program, Other } kind = Nowhere;
    QWidget* window = nullptr;  // the program's window holding it
};
// Off X: the program's active window, as Qt knows it.
Keyboard keyboard();

}  // namespace platform::x11
