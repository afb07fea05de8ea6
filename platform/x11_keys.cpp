/*
 * Translates between X key codes and virtual-key codes. A table from key code to virtual-key code
 * is filled from the server's keyboard mapping on first use and shared by two queries: keys_down
 * runs the server's bitmap of pressed keys through it, and key_codes searches it backwards. Both
 * give up when there is no X connection or it has an error. The auto-repeat setting and the
 * display name go through the Xlib display instead and do not need the table.
 */
#include "platform/x11_keys.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <vector>

// After Qt's headers: Xlib's macros (KeyPress, None) would clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "platform/keys.h"

namespace platform::x11 {
namespace {

// Null before the QGuiApplication exists or when Qt runs on another platform, so each caller tests
// it before asking for a connection or display.
QNativeInterface::QX11Application* native() {
    return qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

// xcb hands out replies allocated with malloc, so a unique_ptr holding one must free it, not
// delete it.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};

// The key symbols that stand for a virtual-key code (either side of a modifier).
std::vector<xcb_keysym_t> symbols_of(int vk) {
    namespace k = platform::keys;
    // Either case of the letter will do to find its key: for 'C' these are XK_a + 2 and XK_A + 2.
    if (vk >= 'A' && vk <= 'Z')
        return {static_cast<xcb_keysym_t>(XK_a + (vk - 'A')),
                static_cast<xcb_keysym_t>(XK_A + (vk - 'A'))};
    if (vk >= '0' && vk <= '9') return {static_cast<xcb_keysym_t>(XK_0 + (vk - '0'))};
    if (vk >= k::VK_F1 && vk <= k::VK_F12)
        return {static_cast<xcb_keysym_t>(XK_F1 + (vk - k::VK_F1))};
    switch (vk) {
        case k::VK_ESCAPE:
            return {XK_Escape};
        case k::VK_SHIFT:
            return {XK_Shift_L, XK_Shift_R};
        case k::VK_CONTROL:
            return {XK_Control_L, XK_Control_R};
        case k::VK_MENU:
            return {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R};
        case k::VK_SPACE:
            return {XK_space};
        case k::VK_RETURN:
            return {XK_Return, XK_KP_Enter};
        case k::VK_TAB:
            return {XK_Tab, XK_ISO_Left_Tab};
        case k::VK_BACK:
            return {XK_BackSpace};
        case k::VK_LEFT:
            return {XK_Left};
        case k::VK_RIGHT:
            return {XK_Right};
        case k::VK_UP:
            return {XK_Up};
        case k::VK_DOWN:
            return {XK_Down};
        case k::VK_PRIOR:
            return {XK_Prior};
        case k::VK_NEXT:
            return {XK_Next};
        case k::VK_HOME:
            return {XK_Home};
        case k::VK_END:
            return {XK_End};
        case k::VK_INSERT:
            return {XK_Insert};
        case k::VK_DELETE:
            return {XK_Delete};
        case k::VK_PAUSE:
            return {XK_Pause};
        default:
            return {};
    }
}

// The virtual-key code of each key code, from the server's keyboard mapping (read once:
// the program's keyboard layout does not change under it during a race).
struct KeyTable {
    std::array<uint8_t, 256> vk_of_code{};
    bool read = false;
};

KeyTable& table(xcb_connection_t* c) {
    static KeyTable t;
    if (t.read) return t;
    t.read = true;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const uint8_t first = setup->min_keycode, last = setup->max_keycode;
    // The count fits in a byte because X key codes start at 8 or above: 8 to 255 makes 248.
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, FreeReply> map(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, first, static_cast<uint8_t>(last - first + 1)), nullptr));
    if (!map) return t;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    // Virtual-key codes are tried in rising order and the first match keeps the key code, so a key
    // whose columns hold symbols of two of them goes to the lower one. Several key codes may share
    // a virtual-key code, as left and right Shift do.
    for (int vk = 1; vk < 256; ++vk) {
        const std::vector<xcb_keysym_t> wanted = symbols_of(vk);
        if (wanted.empty()) continue;
        for (int code = first; code <= last; ++code)
            for (int col = 0; col < per; ++col) {
                // Each key code has a row of `per` symbols: with first 8 and per 7, the row of key
                // code 38 starts at index 210.
                const xcb_keysym_t s = syms[(code - first) * per + col];
                for (const xcb_keysym_t w : wanted)
                    if (s == w && t.vk_of_code[static_cast<size_t>(code)] == 0)
                        t.vk_of_code[static_cast<size_t>(code)] = static_cast<uint8_t>(vk);
            }
    }
    return t;
}

}  // namespace

bool detectable_auto_repeat() {
    auto* x = native();
    Display* d = x ? x->display() : nullptr;
    if (!d) return false;
    Bool supported = False;
    XkbSetDetectableAutoRepeat(d, True, &supported);
    return supported == True;
}

bool keys_down(std::array<bool, 256>& down) {
    auto* x = native();
    xcb_connection_t* c = x ? x->connection() : nullptr;
    if (!c || xcb_connection_has_error(c)) return false;
    const KeyTable& t = table(c);
    std::unique_ptr<xcb_query_keymap_reply_t, FreeReply> keymap(
        xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    if (!keymap) return false;
    // Cleared only once the reply is in, so a false return leaves the caller's array as it was.
    down.fill(false);
    // The bitmap has one bit per key code, lowest bit first: code 38 is bit 6 of byte 4.
    for (size_t code = 0; code < 256; ++code)
        if ((keymap->keys[code / 8] >> (code % 8)) & 1)
            if (const uint8_t vk = t.vk_of_code[code]) down[vk] = true;
    return true;
}

std::vector<uint8_t> key_codes(int vk) {
    auto* x = native();
    xcb_connection_t* c = x ? x->connection() : nullptr;
    // 0 marks an unmapped key code in the table, so a vk of 0 must be turned away or it would
    // match all of those.
    if (!c || xcb_connection_has_error(c) || vk <= 0 || vk >= 256) return {};
    const KeyTable& t = table(c);
    std::vector<uint8_t> codes;
    for (size_t code = 0; code < t.vk_of_code.size(); ++code)
        if (t.vk_of_code[code] == vk) codes.push_back(static_cast<uint8_t>(code));
    return codes;
}

std::string display_name() {
    auto* x = native();
    Display* d = x ? x->display() : nullptr;
    return d ? DisplayString(d) : std::string();
}

}  // namespace platform::x11
