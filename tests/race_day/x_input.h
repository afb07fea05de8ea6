#pragma once
#include <string>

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

}  // namespace race_day::x_input
