#include "tests/race_day/x_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace race_day::x_input {
namespace {

Display* display() {
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

}  // namespace

bool available() {
    int event = 0, error = 0, major = 0, minor = 0;
    return display() && XTestQueryExtension(display(), &event, &error, &major, &minor);
}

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
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XFlush(d);
}

void button(unsigned int number, bool down) {
    Display* d = display();
    XTestFakeButtonEvent(d, number, down ? True : False, CurrentTime);
    XFlush(d);
}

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
    XSync(d, False);
    return w;
}

void close_other_window(unsigned long window) {
    Display* d = other_display();
    if (!d || !window) return;
    XDestroyWindow(d, window);
    XSync(d, False);
}

}  // namespace race_day::x_input

namespace race_day::x_input {

void sync() {
    if (Display* d = display()) XSync(d, False);
}

}  // namespace race_day::x_input
