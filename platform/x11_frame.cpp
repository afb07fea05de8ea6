#include "platform/x11_frame.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace platform::x11 {
namespace {

xcb_connection_t* connection() {
    auto* x = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x ? x->connection() : nullptr;
}

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// The window's own X window, when it has one and is shown.
std::optional<xcb_window_t> own_window(const QWidget& window) {
    if (!window.isVisible() || !window.testAttribute(Qt::WA_WState_Created) ||
        !window.windowHandle())
        return std::nullopt;
    return static_cast<xcb_window_t>(window.windowHandle()->winId());
}

// The atom of _NET_FRAME_EXTENTS, asked of the server once: the connection is Qt's for
// the program's life, and the frame is asked for at every move and expose.
xcb_atom_t frame_extents_atom(xcb_connection_t* c) {
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (atom == XCB_ATOM_NONE) {
        Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 18, "_NET_FRAME_EXTENTS"), nullptr));
        if (r) atom = r->atom;
    }
    return atom;
}

constexpr uint32_t kWinGravityFlag = 1u << 9;  // PWinGravity of WM_NORMAL_HINTS
constexpr uint32_t kStaticGravity = 10;

}  // namespace

bool available() {
    return connection() != nullptr;
}

bool connection_lost() {
    xcb_connection_t* c = connection();
    return c && xcb_connection_has_error(c) != 0;
}

std::optional<Frame> frame(const QWidget& window) {
    xcb_connection_t* c = connection();
    const auto own = own_window(window);
    if (!c || !own || xcb_connection_has_error(c)) return std::nullopt;
    xcb_window_t win = *own, root = 0;
    for (int depth = 0;; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, win), nullptr));
        if (!tree || depth > 16) return std::nullopt;
        root = tree->root;
        if (tree->parent == tree->root) break;
        win = tree->parent;
    }
    if (win == *own) return std::nullopt;  // not framed (yet)
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, win), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
    Reply<xcb_get_geometry_reply_t> outer(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, win), nullptr));
    Reply<xcb_get_geometry_reply_t> inner(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, *own), nullptr));
    Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, *own, root, 0, 0), nullptr));
    if (!outer || !inner || !at) return std::nullopt;
    const QRect o(outer->x, outer->y, outer->width + 2 * outer->border_width,
                  outer->height + 2 * outer->border_width);
    const QRect i(at->dst_x, at->dst_y, inner->width, inner->height);
    // The extents the window manager tells; the frame's and the client's sizes may be
    // caught between the two steps of a resize.
    QMargins m(i.left() - o.left(), i.top() - o.top(), o.right() - i.right(),
               o.bottom() - i.bottom());
    if (const xcb_atom_t atom = frame_extents_atom(c); atom != XCB_ATOM_NONE) {
        Reply<xcb_get_property_reply_t> extents(xcb_get_property_reply(
            c, xcb_get_property(c, 0, *own, atom, XCB_ATOM_CARDINAL, 0, 4), nullptr));
        if (extents && extents->format == 32 &&
            xcb_get_property_value_length(extents.get()) == 16) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(extents.get()));
            m = QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                         static_cast<int>(v[3]));
        }
    }
    return Frame{o, m};
}

bool move_frame(const QWidget& window, const Frame& now, const QPoint& at) {
    xcb_connection_t* c = connection();
    const auto own = own_window(window);
    if (!c || !own) return false;
    // The window manager takes the position asked for as the frame's (north-west
    // gravity, the default) or as the client's (static gravity, which Qt sets on a
    // window made before its first move).
    uint32_t gravity = 1;
    Reply<xcb_get_property_reply_t> hints(xcb_get_property_reply(
        c, xcb_get_property(c, 0, *own, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
        nullptr));
    if (hints && hints->format == 32 && xcb_get_property_value_length(hints.get()) >= 18 * 4) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(hints.get()));
        if (v[0] & kWinGravityFlag) gravity = v[17];
    }
    const QPoint asked =
        gravity == kStaticGravity ? at + QPoint(now.margins.left(), now.margins.top()) : at;
    const uint32_t values[] = {static_cast<uint32_t>(asked.x()), static_cast<uint32_t>(asked.y())};
    xcb_configure_window(c, *own, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(c);
    return true;
}

bool reset_screen_saver() {
    xcb_connection_t* c = connection();
    if (!c || xcb_connection_has_error(c)) return false;
    xcb_force_screen_saver(c, XCB_SCREEN_SAVER_RESET);
    xcb_flush(c);
    return true;
}

bool set_owner(const QWidget& window, const QWidget& owner) {
    xcb_connection_t* c = connection();
    const auto own = own_window(window);
    if (!c || !own || !owner.windowHandle()) return false;
    const auto target = static_cast<xcb_window_t>(owner.windowHandle()->winId());
    if (target == *own) return false;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, *own, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW,
                        32, 1, &target);
    xcb_flush(c);
    return true;
}

bool ask_activation(const QWidget& window, bool for_user) {
    xcb_connection_t* c = connection();
    const auto own = own_window(window);
    if (!c || !own || xcb_connection_has_error(c)) return false;
    // A program's own request for a window not mapped (minimised, or not shown yet) is
    // left to Qt: asked of the window manager, a minimised one would be restored. The
    // user's command asks in any case: it is what brings the window up.
    if (!for_user) {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, *own), nullptr));
        if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    }
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (atom == XCB_ATOM_NONE) {
        Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr));
        if (!r) return false;
        atom = r->atom;
    }
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = *own;
    e.type = atom;
    // 2: from a pager or task bar, the user's own request; 1: from an application.
    e.data.data32[0] = for_user ? 2 : 1;
    e.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c);
    return true;
}

}  // namespace platform::x11
