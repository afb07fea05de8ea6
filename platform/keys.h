#pragma once
// Which keys are held down, as the program asks it (the system's key state by
// virtual-key code). Under X the server's own key map answers, at the moment of asking:
// a key held across a modal box, or let go in another program's window, is as the
// keyboard has it. Elsewhere (offscreen, tests) an application event filter tracks
// letters, digits, F-keys, Esc and the modifiers.
#include <array>
#include <cstdint>

namespace platform::keys {

enum VirtualKey : int {
    VK_LBUTTON = 0x01,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,  // Alt
    VK_PAUSE = 0x13,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_F1 = 0x70,  // .. VK_F12 = 0x7B
    VK_F12 = 0x7B,
};

// Starts tracking (installs the event filter on the application); safe to call again.
// Under X it also asks the server for detectable auto-repeat: a held key repeats as
// presses alone, so a release the program sees is the key let go.
void install();
// True while the key with this virtual-key code is down now.
bool is_down(int vk);
// Every key's state at once (one question to the server), by virtual-key code.
std::array<bool, 256> down_now();
// Sets a key's state by hand (tests, synthesized key events); the tracker's state,
// which answers off X.
void set_down(int vk, bool down);
// Forgets every held key of the tracker (when the program loses the keyboard to another
// program, and between tests).
void clear();
// Whether the X server's key map answers is_down (the program runs on X).
bool server_answers();
// A held key repeats as presses alone (the X server's detectable auto-repeat is on).
bool repeats_detectable();
// How many times the key has gone down (auto-repeats not counted): who acts once per
// press compares it with the count it acted on.
unsigned presses(int vk);
// The virtual-key code of a Qt key, or 0.
int vk_from_qt(int qt_key);

}  // namespace platform::keys
