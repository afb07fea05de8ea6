#pragma once
// The keyboard as the X server has it, asked on the program's own connection. Off X
// (offscreen, Wayland) nothing is known.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::x11 {

// Asks the server to send a held key's repeats as presses alone (detectable
// auto-repeat), so that every release the program gets is the key let go. False off X
// or when the server cannot.
bool detectable_auto_repeat();

// Every key held down now, by virtual-key code (letters, digits, F-keys, Esc, Space, the
// modifiers, the keys of movement and editing); false off X.
bool keys_down(std::array<bool, 256>& down);

// The key codes of a virtual-key code on this server; none off X.
std::vector<uint8_t> key_codes(int vk);

// The name of the display the program runs on, for a connection of another thread; empty
// off X.
std::string display_name();

}  // namespace platform::x11
