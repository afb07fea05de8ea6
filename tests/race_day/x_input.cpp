/*
 * Drives and watches windows on an X server on behalf of tests: it injects keys, motion and clicks
 * through XTest, sends requests to the window manager by way of the root window, and reads window
 * trees and properties back to see the result. Nearly all of it shares one lazily opened
 * connection, separate from the one Qt uses; a second connection owns windows that stand for
 * another program. Requests take effect asynchronously, so the waiting functions poll a predicate
 * and run a pump between looks. The last functions join Qt's view of its widgets with the server's
 * view of the stack before they click.
 */
#include "tests/race_day/x_input.h"

// Qt before X11, whose headers define Bool, Status and the like as macros.
// clang-format off
#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

#include <cstdio>
#include <thread>
#include <vector>

namespace race_day::x_input {
namespace {

// A window may go between two questions about it: its error is no failure of the test.
int ignore_gone_window(Display* d, XErrorEvent* e) {
    if (e->error_code == BadWindow || e->error_code == BadMatch || e->error_code == BadDrawable)
        return 0;
    // Other errors are printed and survived as well: Xlib ignores the value returned here, and it
    // is its default handler that would end the process.
    char text[256] = {};
    XGetErrorText(d, e->error_code, text, sizeof text);
    fprintf(stderr, "X error: %s (request %d)\n", text, e->request_code);
    return 0;
}

// Opened on the first call and kept for the life of the process; a failed open is kept too, as
// null, and not retried. The error handler is process-wide, so it goes in before the first request
// and also covers the second connection.
Display* display() {
    static Display* d = [] {
        XSetErrorHandler(ignore_gone_window);
        return XOpenDisplay(nullptr);
    }();
    return d;
}

}  // namespace

// Ask this before injecting input: key(), type() and the rest hand display() straight to Xlib. The
// && keeps the extension query from running on a null connection.
bool available() {
    int event = 0, error = 0, major = 0, minor = 0;
    return display() && XTestQueryExtension(display(), &event, &error, &major, &minor);
}

// XTest works on physical keys, so the symbol is first mapped to a keycode and no modifier is
// added. A key sent down stays down until a matching call releases it.
void key(unsigned long keysym, bool down) {
    Display* d = display();
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, keysym), down ? True : False, CurrentTime);
    XFlush(d);
}

void type(const std::string& text) {
    Display* d = display();
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    for (const char c : text) {
        // Printable ASCII characters are their own key symbols.
        const auto sym = static_cast<KeySym>(static_cast<unsigned char>(c));
        const KeyCode code = XKeysymToKeycode(d, sym);
        // Shift is needed when the key's unshifted symbol differs from the wanted one. On a US
        // layout 'a' equals its key's plain symbol and goes alone, while 'A' sits on the key whose
        // plain symbol is 'a', so Shift is held around it.
        const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
        if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
    }
    XFlush(d);
}

void move_to(int x, int y) {
    Display* d = display();
    // Screen -1 means the one the pointer is on; x and y are absolute root coordinates, not an
    // offset.
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XFlush(d);
}

void button(unsigned int number, bool down) {
    Display* d = display();
    XTestFakeButtonEvent(d, number, down ? True : False, CurrentTime);
    XFlush(d);
}

// Asks the window manager to close the window instead of destroying it, so the owning program can
// still answer or refuse.
void close_window(unsigned long window) {
    Display* d = display();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2;  // from a pager or task bar: the user's own request
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
    XFlush(d);
}

namespace {
// A connection of its own makes the server and the window manager see these windows as belonging
// to a different client.
Display* other_display() {
    static Display* d = XOpenDisplay(nullptr);
    return d;
}
}  // namespace

unsigned long other_window(int x, int y, int width, int height) {
    Display* d = other_display();
    if (!d) return 0;
    const Window w =
        XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, 0, WhitePixel(d, DefaultScreen(d)));
    XSelectInput(d, w, ButtonPressMask | KeyPressMask | KeyReleaseMask | FocusChangeMask);
    XMapWindow(d, w);
    // The other connection may be handed this id next, so the server must have processed the
    // creation first. The window manager may still be framing the window when this returns.
    XSync(d, False);
    return w;
}

// Accepts 0, so the result of a failed other_window() can be passed on unchecked.
void close_other_window(unsigned long window) {
    Display* d = other_display();
    if (!d || !window) return;
    XDestroyWindow(d, window);
    XSync(d, False);
}

// --- the server's state ---------------------------------------------------------------

namespace {

Atom atom(const char* name) {
    // False creates a missing atom, so a name nobody has used yields a fresh atom that matches
    // nothing, not None.
    return XInternAtom(display(), name, False);
}

// The window's 32-bit property as a list of values; empty when it has none.
std::vector<unsigned long> property(unsigned long window, const char* name, Atom type) {
    Display* d = display();
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    // Reads at most 64 values; a longer list is cut there. A property of a different type comes
    // back with a count of zero, so it reads as empty, like a missing one.
    if (XGetWindowProperty(d, window, atom(name), 0, 64, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
        // Xlib delivers 32-bit items as an array of C longs, which are 8 bytes each on 64-bit
        // Linux, so the cast must be to long and not to a 32-bit type.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
}

// IsViewable needs every ancestor mapped too, so a mapped window inside an unmapped frame does not
// count.
bool viewable(Window w) {
    XWindowAttributes a{};
    return w && XGetWindowAttributes(display(), w, &a) && a.map_state == IsViewable;
}

// The event goes to the root window with the masks a window manager selects there, while the
// window field names the target. It is only flushed: on return the window manager may not have
// acted, so callers must wait for the effect.
void send_to_root(unsigned long window, const char* message, long l0, long l1 = 0, long l2 = 0,
                  long l3 = 0, long l4 = 0) {
    Display* d = display();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = atom(message);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
    XFlush(d);
}

// Waits on pred, running ask at once and again each second while it does not hold.
bool asking_until(const std::function<bool()>& pred, const std::function<void()>& ask,
                  const Pump& pump, std::chrono::milliseconds timeout) {
    // Starting at the present makes the first unfulfilled look ask at once; if pred already holds,
    // ask never runs. With an ask at 0 s and pred true at 0.3 s there is no second one. Since ask
    // may run many times, it must be harmless to repeat.
    auto next = std::chrono::steady_clock::now();
    return wait_until(
        [&] {
            if (pred()) return true;
            if (std::chrono::steady_clock::now() >= next) {
                ask();
                next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            }
            return false;
        },
        pump, timeout);
}

}  // namespace

// The handle belongs to the top-level window, whatever child is passed in. It is null until Qt has
// made the native window, and the result is then 0.
unsigned long window_of(const QWidget& widget) {
    const QWindow* handle = widget.window()->windowHandle();
    return handle ? static_cast<unsigned long>(handle->winId()) : 0;
}

// Climbs from the window to the ancestor whose parent is the root. A client inside a frame gives
// the frame on the second pass; an unframed window gives itself. The result is 0 for the root, for
// a window that has gone, or beyond 16 levels.
unsigned long top_of(unsigned long window) {
    Display* d = display();
    Window w = window;
    for (int depth = 0; w && depth < 16; ++depth) {
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
        if (kids) XFree(kids);
        if (parent == root) return w;
        w = parent;
    }
    return 0;
}

// A top that differs from the window shows that a window manager has reparented it, so this holds
// only under one that does so.
bool framed(unsigned long window) {
    const Window top = top_of(window);
    return top && top != window && viewable(top) && viewable(window);
}

unsigned long active_window() {
    const auto v = property(DefaultRootWindow(display()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return v.empty() ? 0 : v[0];
}

bool has_input_focus(unsigned long window) {
    Display* d = display();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // None and PointerRoot are markers and not windows, hence the comparison. The climb starts at
    // the focused window because focus may rest on a descendant of the one asked about.
    for (int depth = 0; focus > PointerRoot && depth < 16; ++depth) {
        if (focus == window) return true;
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, focus, &root, &parent, &kids, &n)) return false;
        if (kids) XFree(kids);
        if (parent == root) return false;
        focus = parent;
    }
    return false;
}

// The window manager's announced active window and the server's real focus can change at different
// moments, so both must agree.
bool keyboard_in(unsigned long window) {
    return framed(window) && active_window() == window && has_input_focus(window);
}

// The property's type is the atom of the same name. The 0 for a missing property equals
// WithdrawnState, so the two cannot be told apart.
long wm_state(unsigned long window) {
    const auto v = property(window, "WM_STATE", atom("WM_STATE"));
    return v.empty() ? 0 : static_cast<long>(v[0]);
}

bool net_wm_state(unsigned long window, const char* state) {
    const Atom wanted = atom(state);
    for (const unsigned long a : property(window, "_NET_WM_STATE", XA_ATOM))
        if (a == wanted) return true;
    return false;
}

std::vector<std::string> allowed_actions(unsigned long window) {
    std::vector<std::string> names;
    for (const unsigned long a : property(window, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM)) {
        char* name = XGetAtomName(display(), a);
        if (!name) continue;
        names.emplace_back(name);
        XFree(name);
    }
    return names;
}

unsigned long top_at(int x, int y) {
    Display* d = display();
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return 0;
    unsigned long found = 0;
    // The server lists children from bottom to top, so the walk runs backwards and stops at the
    // first hit. Decrementing inside the test keeps the unsigned index right even when n is 0.
    for (unsigned int i = n; i-- > 0 && !found;) {  // top first
        XWindowAttributes a{};
        // Input-only windows show nothing and are passed over, as are windows that vanished since
        // the list was taken.
        if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable ||
            a.c_class == InputOnly)
            continue;
        // Width and height leave out the border: a window at x 100, 200 wide with a border of 1,
        // covers 100 to 301.
        const int w = a.width + 2 * a.border_width, h = a.height + 2 * a.border_width;
        if (x >= a.x && x < a.x + w && y >= a.y && y < a.y + h) found = kids[i];
    }
    if (kids) XFree(kids);
    return found;
}

// Failure gives (0, 0), which is also the answer for a window in the screen's corner.
QPoint origin(unsigned long window) {
    Display* d = display();
    int x = 0, y = 0;
    Window child = 0;
    if (!window || !XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        return {};
    return {x, y};
}

Rect frame_rect(unsigned long window) {
    Display* d = display();
    const unsigned long top = window ? top_of(window) : 0;
    XWindowAttributes a{};
    if (!top || !XGetWindowAttributes(d, top, &a)) return {};
    // The top window's parent is the root, so its position is already in screen coordinates.
    return {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

void ask_iconify(unsigned long window) {
    send_to_root(window, "WM_CHANGE_STATE", IconicState);
}

void ask_activate(unsigned long window) {
    // From a pager or task bar: the user's own request, which the window manager obeys.
    send_to_root(window, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0);
}

void ask_maximise(unsigned long window) {
    // One message carries two state atoms, so both directions change together; the closing 2 marks
    // the request as the user's own.
    send_to_root(window, "_NET_WM_STATE", 1 /* add */,
                 static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                 static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_HORZ")), 2);
}

void ask_keyboard_resize(unsigned long window) {
    // The leading zeros are the pointer position and the one after the direction is the button,
    // none of which a keyboard resize uses.
    send_to_root(window, "_NET_WM_MOVERESIZE", 0, 0, 9 /* _NET_WM_MOVERESIZE_SIZE_KEYBOARD */, 0,
                 2);
}

void ask_keyboard_move(unsigned long window) {
    send_to_root(window, "_NET_WM_MOVERESIZE", 0, 0, 10 /* _NET_WM_MOVERESIZE_MOVE_KEYBOARD */, 0,
                 2);
}

void ask_state(unsigned long window, const char* state) {
    send_to_root(window, "_NET_WM_STATE", 1 /* add */, static_cast<long>(atom(state)), 0, 2);
}

void ask_desktop(unsigned long window, unsigned long desktop) {
    send_to_root(window, "_NET_WM_DESKTOP", static_cast<long>(desktop), 2);
}

long desktop_of(unsigned long window) {
    const auto v = property(window, "_NET_WM_DESKTOP", XA_CARDINAL);
    // -1 stands for no answer because 0 is a valid desktop.
    return v.empty() ? -1 : static_cast<long>(v[0]);
}

long current_desktop() {
    const auto v = property(DefaultRootWindow(display()), "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    return v.empty() ? -1 : static_cast<long>(v[0]);
}

void show_desktop(long desktop) {
    send_to_root(DefaultRootWindow(display()), "_NET_CURRENT_DESKTOP", desktop, CurrentTime);
}

// --- waits ---------------------------------------------------------------------------------

void pump_qt() {
    // Works without a Qt application too, when it merely sleeps. The sleep keeps a polling loop
    // from spinning.
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

bool wait_until(const std::function<bool()>& pred, const Pump& pump,
                std::chrono::milliseconds timeout) {
    // The predicate is tested before the clock, so it runs at least once even with a zero timeout,
    // and once more after the last pump. The wait can overrun by the length of one pump.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        pump();
    }
    return true;
}

// Uses a question as a barrier: a window manager that handles events in order answers only after
// it has got through the messages sent earlier on this connection. The probe is never mapped and
// is reused by later calls.
bool wm_sync(const Pump& pump, std::chrono::milliseconds timeout) {
    Display* d = display();
    static const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    // Without this, the answer to an earlier call would still be there and end the wait at once.
    XDeleteProperty(d, probe, atom("_NET_FRAME_EXTENTS"));
    XSync(d, False);
    send_to_root(probe, "_NET_REQUEST_FRAME_EXTENTS", 0);
    return wait_until([&] { return !property(probe, "_NET_FRAME_EXTENTS", XA_CARDINAL).empty(); },
                      pump, timeout);
}

bool wait_keyboard_in(unsigned long window, const Pump& pump, std::chrono::milliseconds timeout) {
    return asking_until([&] { return keyboard_in(window); },
                        [&] {
                            // No activation is sent until the window has its frame; until then the
                            // wait merely keeps looking.
                            if (framed(window)) ask_activate(window);
                        },
                        pump, timeout);
}

bool minimise(unsigned long window, const Pump& pump, std::chrono::milliseconds timeout) {
    // The state property and the actual unmapping may arrive at different times, so both are
    // required.
    return asking_until([&] { return wm_state(window) == IconicState && !viewable(window); },
                        [&] { ask_iconify(window); }, pump, timeout);
}

bool restore(unsigned long window, const Pump& pump, std::chrono::milliseconds timeout) {
    return asking_until([&] { return wm_state(window) == NormalState && framed(window); },
                        [&] { ask_activate(window); }, pump, timeout);
}

bool click_in(unsigned long window, int x, int y, const Pump& pump,
              std::chrono::milliseconds timeout) {
    // Waits until the window's frame is topmost at the root point, so the click does not land on
    // something covering it. True means the click was sent, not that the program has handled it.
    if (!wait_until([&] { return framed(window) && top_at(x, y) == top_of(window); }, pump,
                    timeout))
        return false;
    move_to(x, y);
    button(1, true);
    button(1, false);
    return true;
}

bool click_middle(unsigned long window, const Pump& pump, std::chrono::milliseconds timeout) {
    Display* d = display();
    int x = 0, y = 0;
    // Recomputed at each look, as the window may still be moving, and x and y keep the last values
    // for the click. A 400 by 300 window at (100, 50) gives (300, 200).
    const auto middle = [&] {
        XWindowAttributes a{};
        Window child = 0;
        if (!framed(window) || !XGetWindowAttributes(d, window, &a) ||
            !XTranslateCoordinates(d, window, DefaultRootWindow(d), a.width / 2, a.height / 2, &x,
                                   &y, &child))
            return false;
        return top_at(x, y) == top_of(window);
    };
    if (!wait_until(middle, pump, timeout)) return false;
    move_to(x, y);
    button(1, true);
    button(1, false);
    return true;
}

}  // namespace race_day::x_input

namespace race_day::x_input {

// Returns once the server has processed everything sent on this connection; other clients may not
// have handled the resulting events yet.
void sync() {
    if (Display* d = display()) XSync(d, False);
}

// While the grab lasts the server serves no other connection, so Qt and the window manager stall,
// and a wait that depends on them cannot succeed until it is released.
void grab_server(bool grab) {
    Display* d = display();
    if (!d) return;
    if (grab)
        XGrabServer(d);
    else
        XUngrabServer(d);
    XSync(d, False);
}

void press(unsigned long keysym, bool ctrl) {
    if (ctrl) key(XK_Control_L, true);
    key(keysym, true);
    key(keysym, false);
    if (ctrl) key(XK_Control_L, false);
    sync();
}

QPoint bare_point(const QMainWindow& w) {
    QPoint found(-1, -1);
    // Compares exact class names, so a QLabel, which derives from QFrame, does not pass as bare.
    const auto bare = [&](const QPoint& at) {
        const QWidget* c = QApplication::widgetAt(at);
        return c && c->window() == &w &&
               (c == w.centralWidget() || QString(c->metaObject()->className()) == "QGroupBox" ||
                QString(c->metaObject()->className()) == "QFrame");
    };
    wait_until([&] {
        const unsigned long top = top_of(window_of(w));
        const QRect f = w.frameGeometry();
        // Halfway down the title bar: a frame top of 100 and a content top of 130 give 115.
        const int bar = f.top() + (w.geometry().top() - f.top()) / 2;
        for (int x = f.left() + 60; x < f.right() - 60; x += 15)
            if (top_at(x, bar) == top) {
                found = QPoint(x, bar);
                return true;
            }
        // Fallback when no title bar point is free. The server rules out other programs' windows
        // over the point, and Qt rules out the window's own controls.
        for (int y = w.geometry().top() + 40; y < f.bottom() - 4; y += 9)
            for (int x = f.left() + 8; x < f.right() - 8; x += 9)
                if (top_at(x, y) == top && bare(QPoint(x, y))) {
                    found = QPoint(x, y);
                    return true;
                }
        return false;
    });
    return found;
}

bool click_bare(const QMainWindow& w) {
    const QPoint at = bare_point(w);
    // A negative x is bare_point()'s sign that nothing was found in time.
    return at.x() >= 0 && click_in(window_of(w), at.x(), at.y());
}

MessageAnswered answer_message(const std::function<void()>& ask,
                               const std::function<QPoint(const QAbstractButton&)>& where) {
    MessageAnswered r;
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + kServerWait;
    QTimer poll;
    // A message box may run its own event loop inside ask(), which then does not return until the
    // box closes. The timer has to be started before ask() so that it fires within that loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (answered || !box || !box->isVisible()) continue;
            // Past the deadline the box is rejected instead of clicked, so that a blocked ask()
            // can return and the test go on.
            if (std::chrono::steady_clock::now() > deadline) {
                r.given_up = answered = true;
                r.said = box->text().toStdString();
                box->reject();
                return;
            }
            // The program's boxes have buttons of their own text (no standard OK).
            QAbstractButton* ok = nullptr;
            for (QAbstractButton* b : box->buttons())
                if (b->text() == "OK") ok = b;
            const unsigned long win = window_of(*box);
            if (!ok || !ok->isVisible() || !framed(win)) continue;
            const QPoint at = where ? where(*ok) : ok->mapToGlobal(ok->rect().center());
            // The server's window at the point is the box's frame (not its own window).
            if (top_at(at.x(), at.y()) != top_of(win)) continue;
            r.said = box->text().toStdString();
            // Set before the click so that later ticks, which may still see the box closing, do
            // not click again.
            answered = true;
            move_to(at.x(), at.y());
            button(1, true);
            button(1, false);
            sync();
        }
    });
    poll.start(20);
    ask();
    // A click alone is not enough: closed needs every visible message box gone, and stays false if
    // none was ever answered.
    r.closed = wait_until([&] {
        if (!answered) return false;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible()) return false;
        return true;
    });
    poll.stop();
    return r;
}

}  // namespace race_day::x_input
