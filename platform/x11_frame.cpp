#include "platform/x11_frame.h"

#include <QtGui/qguiapplication_platform.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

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

xcb_window_t root_of(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The window right under the root that holds the window: its frame once framed.
xcb_window_t top_of(xcb_connection_t* c, xcb_window_t win) {
    for (int depth = 0; depth < 16; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, win), nullptr));
        if (!tree) return XCB_WINDOW_NONE;
        if (tree->parent == tree->root || win == tree->root) return win;
        win = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

// Hears, on the program's own connection, what the window manager does to the root's
// children. Qt selects on the root only what it needs; the bits added here are Qt's to
// never see.
class StackingWatch : public QAbstractNativeEventFilter {
  public:
    static StackingWatch* get(xcb_connection_t* c) {
        static StackingWatch* watch = nullptr;
        if (!watch) watch = new StackingWatch(c);
        return watch;
    }
    void add(QObject& owner, std::function<void()> changed) {
        watchers_.push_back({&owner, std::move(changed)});
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        // The event's window (the one whose children changed) sits at the same place in
        // every substructure event: right after the sequence number.
        xcb_window_t parent = 0;
        bool restack = false;
        switch (e->response_type & 0x7f) {
            case XCB_CLIENT_MESSAGE: {
                // The root's substructure also brings every request sent to the window
                // manager through it (the program's own activation requests among them),
                // which Qt would take as done: an activation asked would count as the
                // focus before the window manager gives it, or does not.
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                return added_ && std::find(requests_.begin(), requests_.end(), m->type) !=
                                     requests_.end();
            }
            case XCB_CONFIGURE_NOTIFY:
            case XCB_MAP_NOTIFY:
            case XCB_UNMAP_NOTIFY:
            case XCB_CIRCULATE_NOTIFY:
                restack = true;
                [[fallthrough]];
            case XCB_CREATE_NOTIFY:
            case XCB_DESTROY_NOTIFY:
            case XCB_REPARENT_NOTIFY:
            case XCB_GRAVITY_NOTIFY:
                parent = reinterpret_cast<const xcb_configure_notify_event_t*>(e)->event;
                break;
            default:
                return false;
        }
        const xcb_window_t child =
            reinterpret_cast<const xcb_configure_notify_event_t*>(e)->window;
        if (parent != root_ || child == root_) return false;
        if (restack && !pending_) {
            pending_ = true;
            QTimer::singleShot(0, qApp, [this] { tell(); });
        }
        return added_;  // asked for here only: Qt never hears of them
    }

  private:
    explicit StackingWatch(xcb_connection_t* c) : root_(root_of(c)) {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root_), nullptr));
        const uint32_t had = a ? a->your_event_mask : 0;
        added_ = !(had & XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
        const uint32_t mask = had | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        for (const char* name :
             {"_NET_ACTIVE_WINDOW", "_NET_WM_STATE", "WM_CHANGE_STATE", "_KDE_WM_CHANGE_STATE",
              "_NET_CLOSE_WINDOW", "_NET_MOVERESIZE_WINDOW", "_NET_WM_MOVERESIZE",
              "_NET_RESTACK_WINDOW", "_NET_REQUEST_FRAME_EXTENTS", "_NET_WM_DESKTOP",
              "_NET_CURRENT_DESKTOP", "_NET_NUMBER_OF_DESKTOPS", "_NET_SHOWING_DESKTOP",
              "_NET_DESKTOP_VIEWPORT", "_NET_DESKTOP_GEOMETRY"}) {
            Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr));
            if (r) requests_.push_back(r->atom);
        }
        xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        qApp->installNativeEventFilter(this);
    }
    void tell() {
        pending_ = false;
        std::vector<std::function<void()>> calls;
        for (auto it = watchers_.begin(); it != watchers_.end();) {
            if (!it->owner) {
                it = watchers_.erase(it);
                continue;
            }
            calls.push_back(it->changed);
            ++it;
        }
        for (auto& call : calls) call();
    }
    struct Watcher {
        QPointer<QObject> owner;
        std::function<void()> changed;
    };
    xcb_window_t root_;
    std::vector<xcb_atom_t> requests_;  // client messages meant for the window manager
    bool added_ = false;
    bool pending_ = false;
    std::vector<Watcher> watchers_;
};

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

bool resize_client(const QWidget& window, const QSize& size) {
    xcb_connection_t* c = connection();
    const auto own = own_window(window);
    if (!c || !own || size.isEmpty()) return false;
    const uint32_t values[] = {static_cast<uint32_t>(size.width()),
                               static_cast<uint32_t>(size.height())};
    xcb_configure_window(c, *own, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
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

namespace {

unsigned long g_delivered_time = 0;  // server time of the last input Qt delivered

// Later in the server's time (which wraps every 49 days).
bool after(unsigned long a, unsigned long b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)) > 0;
}

// The official's input the server sent to the modal window the program shows (a box), not
// yet delivered by Qt, and the window manager's focus for another window of the program
// that came after it: Qt takes a focus event and a "take the focus" at once, before the
// input queued in the same read, and activates the box again for the window blocked by it,
// although the key that answered the box came first. Held until that input is delivered:
// the focus event then reaches Qt again (sent by the server, where the window still has
// the X focus), and a box still up is activated again.
unsigned long g_modal_input_time = 0;
bool g_modal_input = false;
xcb_window_t g_modal_input_window = XCB_WINDOW_NONE;  // the box it went to
bool g_modal_relay_owed = false;
std::vector<xcb_focus_in_event_t> g_held_focus;  // focus-ins and focus-outs, in order

void release_held_focus() {
    if (g_modal_input) return;  // more of the official's input for the box came since
    xcb_connection_t* c = connection();
    if (!g_held_focus.empty() && c && !xcb_connection_has_error(c)) {
        Reply<xcb_get_input_focus_reply_t> now(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        const xcb_window_t top = now ? top_of(c, now->focus) : xcb_window_t{XCB_WINDOW_NONE};
        // Sent again in their order, by the server to the program: a focus-in only for the
        // window that still has the keys.
        for (xcb_focus_in_event_t f : g_held_focus) {
            if ((f.response_type & 0x7f) == XCB_FOCUS_IN &&
                (!now || (now->focus != f.event && top_of(c, f.event) != top)))
                continue;
            xcb_send_event(c, 0, f.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&f));
        }
        xcb_flush(c);
    }
    g_held_focus.clear();
    if (std::exchange(g_modal_relay_owed, false)) {
        QWindow* modal = QGuiApplication::modalWindow();
        if (modal && modal->isVisible() && modal->isExposed()) modal->requestActivate();
    }
}

// The time of every key and button press or release Qt delivers, in its order: the time
// of the input whose command is being run.
class DeliveredInput : public QObject {
  public:
    DeliveredInput() : QObject(qApp) { qApp->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                if (event->spontaneous()) {
                    const auto t = static_cast<QInputEvent*>(event)->timestamp();
                    if (t != 0) g_delivered_time = t;
                    if (g_modal_input && !after(g_modal_input_time, g_delivered_time)) {
                        g_modal_input = false;
                        if (g_modal_relay_owed || !g_held_focus.empty())
                            QMetaObject::invokeMethod(qApp, [] { release_held_focus(); },
                                                      Qt::QueuedConnection);
                    }
                }
                break;
            default:
                break;
        }
        return false;
    }
};

QWidget* program_window(xcb_window_t win) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const auto own = own_window(*w);
        if (own && *own == win) return w;
    }
    return nullptr;
}

// XISelectEvents on the root for the master devices: raw events come to every client that
// selects them, whoever grabs the device.
void select_raw_events(xcb_connection_t* c, uint32_t mask) {
    static xcb_extension_t xi = {"XInputExtension", 0};
    struct {
        uint8_t major = 0, minor = 0;
        uint16_t length = 0;
        uint32_t window = 0;
        uint16_t num_masks = 1, pad = 0;
        uint16_t deviceid = 1;  // XIAllMasterDevices
        uint16_t mask_len = 1;
        uint32_t mask = 0;
    } request;
    request.window = root_of(c);
    request.mask = mask;
    iovec parts[3];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    xcb_protocol_request_t protocol = {1, &xi, 46 /* XISelectEvents */, 1};
    xcb_send_request(c, 0, parts + 2, &protocol);
    xcb_flush(c);
}

// The official's presses and the window manager's activations, in the order the X server
// sent them to the program, and the one hand-back under way.
class InputOrder : public QAbstractNativeEventFilter, public QObject {
  public:
    static InputOrder* get() {
        static InputOrder* order = nullptr;
        xcb_connection_t* c = connection();
        if (!order && c && !xcb_connection_has_error(c)) order = new InputOrder(c);
        return order;
    }
    unsigned long last_press() const { return last_press_; }
    void at_release(QObject* context, std::function<void()> f) {
        releases_.emplace_back(context, std::move(f));
    }
    bool pressed_after(unsigned long t) const { return clicked_ && after(last_click_, t); }

    void start(QWidget& target, unsigned long cause) {
        end(0);
        target_ = &target;
        cause_ = cause;
        ended_at_ = 0;
        asks_ = 0;
        forwarded_.clear();
        redirected_.clear();
        held_.clear();
        awaiting_show_ = !target.isVisible() && !target.isMinimized();
        on_ = true;
    }
    void end(unsigned long at) {
        if (!on_) return;
        on_ = false;
        ended_at_ = at ? at : last_press_;
        // Keys for a window that never came up go nowhere.
        if (!target_ || !target_->isVisible()) held_.clear();
    }
    const QWidget* target() const { return on_ ? target_.data() : nullptr; }
    // The window the program activated last, until the server reports it active or the
    // official clicks: the keys are on their way there.
    void going_to(const QWidget& window) {
        going_ = window.isActiveWindow() ? nullptr : const_cast<QWidget*>(&window);
    }
    const QWidget* going() const { return going_.data(); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        switch (e->response_type & 0x7f) {
            case XCB_GE_GENERIC: {
                const auto* g = static_cast<const uint8_t*>(message);
                if (g[1] != xi_opcode_) return false;
                uint16_t kind = 0;
                uint32_t time = 0;
                std::memcpy(&kind, g + 8, 2);
                std::memcpy(&time, g + 12, 4);
                if (kind == kRawButtonRelease) {
                    for (const auto& [context, f] : releases_)
                        if (context) QMetaObject::invokeMethod(context, f, Qt::QueuedConnection);
                    return true;
                }
                if (kind != kRawKeyPress && kind != kRawButtonPress) return raw_added(kind);
                last_press_ = time;
                if (kind == kRawButtonPress) {
                    going_.clear();
                    clicked_ = true;
                    last_click_ = time;
                    // The official's click chooses where the keys go.
                    if (on_ && after(time, cause_)) end(time);
                }
                return true;  // selected here only: Qt never hears of them
            }
            case XCB_KEY_PRESS:
            case XCB_KEY_RELEASE: {
                auto& k = *static_cast<xcb_key_press_event_t*>(message);
                to_modal(k.event, k.time);
                redirect(k, (e->response_type & 0x7f) == XCB_KEY_PRESS);
                return false;
            }
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE: {
                const auto* b = reinterpret_cast<const xcb_button_press_event_t*>(e);
                to_modal(b->event, b->time);
                return false;
            }
            case XCB_CLIENT_MESSAGE:
                return take_focus_held(*reinterpret_cast<const xcb_client_message_event_t*>(e));
            case XCB_FOCUS_OUT: {
                // The window manager takes the keyboard for its own keys (Alt+Tab).
                const auto* f = reinterpret_cast<const xcb_focus_out_event_t*>(e);
                if (focus_held(*reinterpret_cast<const xcb_focus_in_event_t*>(e))) return true;
                if (on_ && f->mode == XCB_NOTIFY_MODE_GRAB) end(0);
                return false;
            }
            case XCB_FOCUS_IN: {
                const auto& f = *reinterpret_cast<const xcb_focus_in_event_t*>(e);
                if (focus_held(f)) return true;
                focus_in(f);
                return false;
            }
            default:
                return false;
        }
    }

    // A key delivered by Qt to another window of the program during the hand-back (or
    // pressed before its end) is the official's for the window handed the keys; a window
    // the program is about to show for him (the replay window, left for while the camera
    // stops) gets those typed meanwhile once it is shown.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type t = event->type();
        if (t == QEvent::Show && target_ && watched == target_.data()) {
            awaiting_show_ = false;
            if (!held_.empty())
                QMetaObject::invokeMethod(
                    this, [this] { deliver_held(); }, Qt::QueuedConnection);
        }
        if ((t != QEvent::KeyPress && t != QEvent::KeyRelease) || !event->spontaneous() ||
            !target_ || !watched->isWindowType())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == static_cast<QObject*>(target_->windowHandle())) {
            if (!held_.empty() && target_->isVisible()) deliver_held();
            return false;
        }
        const quint32 code = key->nativeScanCode();
        const bool waiting = awaiting_show_ && !target_->isVisible();
        if (t == QEvent::KeyRelease) {
            // The release of a key whose press went there.
            const auto it = std::find(forwarded_.begin(), forwarded_.end(), code);
            if (it == forwarded_.end()) return false;
            forwarded_.erase(it);
        } else {
            const unsigned long at = key->timestamp();
            // Delivered after the input it answers, a key of the same millisecond came
            // after it in the server's order.
            if (after(cause_, at) || (!on_ && !after(ended_at_, at)) ||
                QApplication::activeModalWidget() || !(target_->isVisible() || waiting) ||
                target_->isMinimized() || (waiting && !on_))
                return false;
            forwarded_.push_back(code);
        }
        auto again = std::make_unique<QKeyEvent>(
            t, key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
            key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
        held_.push_back(std::move(again));
        if (!waiting) deliver_held();
        return true;
    }

  private:
    void to_modal(xcb_window_t window, xcb_timestamp_t time) {
        const QWindow* modal = QGuiApplication::modalWindow();
        if (!modal || !modal->handle() || static_cast<xcb_window_t>(modal->winId()) != window)
            return;
        g_modal_input = true;
        g_modal_input_time = time;
        g_modal_input_window = window;
    }
    // Another window of the program than the box, while input the server sent the modal
    // window shown now waits for Qt (a box gone since leaves nothing waiting: its input was
    // delivered, or dropped with it).
    static bool behind_box_input(xcb_window_t window) {
        const QWindow* modal = QGuiApplication::modalWindow();
        return g_modal_input && modal && modal->handle() && modal->isVisible() &&
               static_cast<xcb_window_t>(modal->winId()) == g_modal_input_window &&
               g_modal_input_window != window && program_window(window);
    }
    // "Take the focus": the window manager has given the window the X focus itself.
    bool take_focus_held(const xcb_client_message_event_t& m) {
        if (m.format != 32 || m.type != protocols_ || m.data.data32[0] != take_focus_ ||
            !behind_box_input(m.window))
            return false;
        g_modal_relay_owed = true;
        return true;
    }
    // The focus coming to or leaving another window of the program than the box: Qt would
    // answer either by activating the box again. The box's own pass: Qt, told the box has
    // not the keys, sends the keys that come meanwhile to the window the server sent them.
    bool focus_held(const xcb_focus_in_event_t& f) {
        if (f.mode != XCB_NOTIFY_MODE_NORMAL || !behind_box_input(f.event)) return false;
        g_held_focus.push_back(f);
        g_modal_relay_owed = true;
        return true;
    }

    // The keys taken for the target, in their order, to its focus widget once it is shown.
    void deliver_held() {
        while (target_ && target_->isVisible() && !held_.empty()) {
            QWidget* to = target_->focusWidget() ? target_->focusWidget() : target_.data();
            const std::unique_ptr<QKeyEvent> key = std::move(held_.front());
            held_.erase(held_.begin());
            QApplication::sendEvent(to, key.get());
        }
    }

    // A key the X server sent to another window of the program (a box just answered, even
    // one already gone) while the keys are handed to the target, pressed after the input
    // the hand-back answers: Qt delivers it to the target as if the server had. A key of
    // the official that reached the target ends the hand-back: the keys are where they
    // belong.
    void redirect(xcb_key_press_event_t& k, bool press) {
        if (!target_) return;
        const auto own = own_window(*target_);
        if (!own) return;
        if (k.event == *own) {
            if (press && !held_.empty() && target_->isVisible()) deliver_held();
            if (press && on_ && after(k.time, cause_)) end(k.time);
            return;
        }
        if (press) {
            if (after(cause_, k.time) || (!on_ && !after(ended_at_, k.time)) ||
                QApplication::activeModalWidget() || !target_->isVisible() ||
                target_->isMinimized())
                return;
            redirected_.push_back(k.detail);
        } else {
            // The release of a key whose press went there.
            const auto it = std::find(redirected_.begin(), redirected_.end(), k.detail);
            if (it == redirected_.end()) return;
            redirected_.erase(it);
        }
        k.event = *own;
        k.child = XCB_WINDOW_NONE;
    }

    static constexpr uint16_t kRawKeyPress = 13, kRawKeyRelease = 14, kRawButtonPress = 15,
                              kRawButtonRelease = 16;
    static constexpr int kAsksAgain = 3;

    explicit InputOrder(xcb_connection_t* c)
        : protocols_(atom_of(c, "WM_PROTOCOLS")), take_focus_(atom_of(c, "WM_TAKE_FOCUS")) {
        Reply<xcb_query_extension_reply_t> ext(
            xcb_query_extension_reply(c, xcb_query_extension(c, 15, "XInputExtension"), nullptr));
        if (ext && ext->present) {
            xi_opcode_ = ext->major_opcode;
            select_raw_events(
                c, (1u << kRawKeyPress) | (1u << kRawButtonPress) | (1u << kRawButtonRelease));
        }
        qApp->installNativeEventFilter(this);
        qApp->installEventFilter(this);
    }
    bool raw_added(uint16_t kind) const {
        return kind == kRawKeyRelease || kind == kRawButtonRelease;
    }
    void focus_in(const xcb_focus_in_event_t& f) {
        if (going_ && f.mode == XCB_NOTIFY_MODE_NORMAL && own_window(*going_) == f.event)
            going_.clear();
        if (!on_ || !target_) return;
        if (f.mode == XCB_NOTIFY_MODE_GRAB || f.mode == XCB_NOTIFY_MODE_UNGRAB) return;
        // Not shown yet: its show asks for the keys.
        if (awaiting_show_ && !target_->isVisible()) return;
        if (f.detail == XCB_NOTIFY_DETAIL_INFERIOR || f.detail == XCB_NOTIFY_DETAIL_POINTER ||
            f.detail == XCB_NOTIFY_DETAIL_POINTER_ROOT || f.detail == XCB_NOTIFY_DETAIL_NONE)
            return;
        if (!target_->isVisible() || target_->isMinimized()) {
            end(0);
            return;
        }
        QWidget* w = program_window(f.event);
        if (!w || w == target_) return;
        // A window opened for the official (a box, a dialog) has the keys for him.
        if (w->isModal() || qobject_cast<QDialog*>(w) || QApplication::activeModalWidget() ||
            (w->windowType() != Qt::Window && w->windowType() != Qt::Tool)) {
            end(0);
            return;
        }
        // No click of the official before it (that one ended the hand-back): the window
        // manager's own choice, or its late answer to the input this answers.
        if (asks_ >= kAsksAgain) return;
        ++asks_;
        ask_activation(*target_, true);
    }

    static xcb_atom_t atom_of(xcb_connection_t* c, const char* name) {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr));
        return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    const xcb_atom_t protocols_;
    const xcb_atom_t take_focus_;
    uint8_t xi_opcode_ = 0;
    unsigned long last_press_ = 0;
    unsigned long last_click_ = 0;
    bool clicked_ = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> releases_;
    QPointer<QWidget> target_;
    unsigned long cause_ = 0;
    unsigned long ended_at_ = 0;  // the server time the hand-back ended at
    bool on_ = false;
    int asks_ = 0;
    std::vector<quint32> forwarded_;  // keys pressed and delivered to the target
    std::vector<uint8_t> redirected_;  // key codes whose press the server sent elsewhere
    std::vector<std::unique_ptr<QKeyEvent>> held_;  // taken for the target, not delivered yet
    bool awaiting_show_ = false;                    // handed the keys before the program shows it
    QPointer<QWidget> going_;                       // activated by the program, not yet active
};

// The official's clicks as the X server ordered them against the program's requests, up
// to the moment asked: raw presses on a connection of the program's own, read after a
// round trip (every press the server had handled by then is in its queue), not waiting
// for the window thread's turn through Qt's.
class ClickLedger {
  public:
    static ClickLedger* get() {
        static ClickLedger* ledger = nullptr;
        static bool tried = false;
        if (!tried) {
            tried = true;
            xcb_connection_t* c = xcb_connect(nullptr, nullptr);
            if (c && !xcb_connection_has_error(c)) {
                Reply<xcb_query_extension_reply_t> ext(xcb_query_extension_reply(
                    c, xcb_query_extension(c, 15, "XInputExtension"), nullptr));
                if (ext && ext->present) {
                    ledger = new ClickLedger(c, ext->major_opcode);
                    return ledger;
                }
            }
            if (c) xcb_disconnect(c);
        }
        return ledger;
    }
    bool clicked_after(unsigned long t) {
        Reply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        while (xcb_generic_event_t* e = xcb_poll_for_queued_event(c_)) {
            const auto* g = reinterpret_cast<const uint8_t*>(e);
            uint16_t kind = 0;
            uint32_t time = 0;
            if ((e->response_type & 0x7f) == XCB_GE_GENERIC && g[1] == opcode_) {
                std::memcpy(&kind, g + 8, 2);
                std::memcpy(&time, g + 12, 4);
                if (kind == kRawButtonPress && (!clicked_ || after(time, last_))) {
                    clicked_ = true;
                    last_ = time;
                }
            }
            std::free(e);
        }
        return clicked_ && after(last_, t);
    }

  private:
    static constexpr uint16_t kRawButtonPress = 15;
    ClickLedger(xcb_connection_t* c, uint8_t opcode) : c_(c), opcode_(opcode) {
        select_raw_events(c, 1u << kRawButtonPress);
    }
    xcb_connection_t* c_;
    uint8_t opcode_;
    bool clicked_ = false;
    unsigned long last_ = 0;
};

}  // namespace

bool clicked_after(unsigned long t) {
    ClickLedger* ledger = ClickLedger::get();
    return ledger && ledger->clicked_after(t);
}

unsigned long delivered_time() { return g_delivered_time; }

QWidget* program_window_under_pointer() {
    xcb_connection_t* c = connection();
    if (!c || xcb_connection_has_error(c)) return nullptr;
    Reply<xcb_query_pointer_reply_t> p(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, root_of(c)), nullptr));
    if (!p || p->child == XCB_WINDOW_NONE) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const auto own = own_window(*w);
        if (own && w->isVisible() && !w->isMinimized() && top_of(c, *own) == p->child) return w;
    }
    return nullptr;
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
    keys_go_to(window);
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = *own;
    e.type = atom;
    // 2: from a pager or task bar, the user's own request; 1: from an application.
    e.data.data32[0] = for_user ? 2 : 1;
    // The current time, not the input's: openbox sets the focus with the request's time,
    // and the X server drops a focus change older than the last (a box's unmap since).
    // The hand-back keeps the official's order by its own check of his clicks.
    e.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c);
    return true;
}

bool watch_input() {
    static DeliveredInput* const delivered = new DeliveredInput;
    (void)delivered;
    // From the start: a ledger made at the first box's answer would not hold a click of the
    // official's made before it.
    ClickLedger::get();
    return InputOrder::get() != nullptr;
}

unsigned long last_press_time() {
    const InputOrder* order = InputOrder::get();
    return order ? order->last_press() : 0;
}

bool at_button_release(QObject* context, std::function<void()> f) {
    InputOrder* order = InputOrder::get();
    if (!order) return false;
    order->at_release(context, std::move(f));
    return true;
}

bool ask_size(const QWidget& window, const QSize& size) {
    xcb_connection_t* c = connection();
    const auto own = own_window(window);
    if (!c || !own) return false;
    const uint32_t values[] = {static_cast<uint32_t>(std::max(1, size.width())),
                               static_cast<uint32_t>(std::max(1, size.height()))};
    xcb_configure_window(c, *own, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(c);
    return true;
}

bool hand_keys_to(QWidget& window, bool ask, unsigned long cause) {
    watch_input();
    InputOrder* order = InputOrder::get();
    // A window the program is about to show again is handed the keys too.
    const bool coming = !window.isVisible() && !window.isMinimized() && window.windowHandle();
    if (!order || (!own_window(window) && !coming)) return false;
    if (cause == 0) cause = g_delivered_time;
    // The official clicked since: the server gave his click the keys first.
    if (cause != 0 && order->pressed_after(cause)) {
        order->end(0);
        return false;
    }
    order->start(window, cause);
    if (ask && !coming) ask_activation(window, true);
    return true;
}

void keys_go_to(const QWidget& window) {
    InputOrder* order = InputOrder::get();
    if (!order) return;
    if (order->target() != &window) order->end(0);
    order->going_to(window);
}

const QWidget* keys_handed_to() {
    const InputOrder* order = InputOrder::get();
    if (!order) return nullptr;
    return order->target() ? order->target() : order->going();
}

bool give_input_focus(const QWidget& window, bool dated) {
    xcb_connection_t* c = connection();
    const auto own = own_window(window);
    // Mapped as Qt has it, not asked of the server: a round trip there would leave the
    // keys that come meanwhile to the root.
    if (!c || !own || xcb_connection_has_error(c) || !window.isVisible() || window.isMinimized() ||
        !window.windowHandle()->isExposed())
        return false;
    // Dated, the server drops it where a focus change came after that input (the
    // window manager's answer to a click of the official's since).
    const uint32_t time = dated ? static_cast<uint32_t>(g_delivered_time) : XCB_CURRENT_TIME;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, *own, time);
    xcb_flush(c);
    return true;
}

namespace {
class ConfigureWatch : public QAbstractNativeEventFilter {
  public:
    static ConfigureWatch& get() {
        static auto* watch = new ConfigureWatch;
        return *watch;
    }
    void add(QWidget& window, std::function<void(const QSize&)> told) {
        watchers_.push_back({&window, std::move(told)});
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        if ((e->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY) return false;
        const auto* n = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
        if (n->event != n->window) return false;
        const QSize size(n->width, n->height);
        for (auto it = watchers_.begin(); it != watchers_.end();) {
            if (!it->window) {
                it = watchers_.erase(it);
                continue;
            }
            const auto own = own_window(*it->window);
            if (own && *own == n->window)
                QTimer::singleShot(0, it->window, [w = it->window, told = it->told, size] {
                    if (w) told(size);
                });
            ++it;
        }
        return false;
    }

  private:
    ConfigureWatch() { qApp->installNativeEventFilter(this); }
    struct Watcher {
        QPointer<QWidget> window;
        std::function<void(const QSize&)> told;
    };
    std::vector<Watcher> watchers_;
};
}  // namespace

bool watch_configures(QWidget& window, std::function<void(const QSize&)> told) {
    if (!available()) return false;
    ConfigureWatch::get().add(window, std::move(told));
    return true;
}

bool watch_stacking(QObject& owner, std::function<void()> changed) {
    xcb_connection_t* c = connection();
    if (!c || xcb_connection_has_error(c)) return false;
    StackingWatch::get(c)->add(owner, std::move(changed));
    return true;
}

bool stacked_above(const QWidget& a, const QWidget& b) {
    xcb_connection_t* c = connection();
    const auto own_a = own_window(a), own_b = own_window(b);
    if (!c || !own_a || !own_b || xcb_connection_has_error(c)) return false;
    const xcb_window_t ta = top_of(c, *own_a), tb = top_of(c, *own_b);
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, root_of(c)), nullptr));
    if (!tree || ta == XCB_WINDOW_NONE || tb == XCB_WINDOW_NONE) return false;
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    int ia = -1, ib = -1;  // bottom first
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (kids[i] == ta) ia = i;
        if (kids[i] == tb) ib = i;
    }
    return ia >= 0 && ib >= 0 && ia > ib;
}

Keyboard keyboard() {
    xcb_connection_t* c = connection();
    if (!c || xcb_connection_has_error(c)) {
        QWidget* w = QApplication::activeWindow();
        return w ? Keyboard{Keyboard::Program, w} : Keyboard{};
    }
    Reply<xcb_get_input_focus_reply_t> f(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!f || f->focus == XCB_WINDOW_NONE || f->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
        f->focus == root_of(c))
        return {};
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, f->focus), nullptr));
    if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) return {};
    const xcb_window_t top = top_of(c, f->focus);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const auto own = own_window(*w);
        if (own && (*own == f->focus || top_of(c, *own) == top))
            return {Keyboard::Program, w};
    }
    // Right under the root and none of ours: the window manager's own window (a frame
    // whose client went, the window it keeps the keys in while no client has them).
    if (top == f->focus) return {};
    return {Keyboard::Other, nullptr};
}

namespace {

xcb_atom_t atom_named(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

struct WmAtoms {
    xcb_atom_t state, shaded, below, desktop, wm_state, restack;
};

const WmAtoms& wm_atoms(xcb_connection_t* c) {
    static const WmAtoms atoms{atom_named(c, "_NET_WM_STATE"),
                               atom_named(c, "_NET_WM_STATE_SHADED"),
                               atom_named(c, "_NET_WM_STATE_BELOW"),
                               atom_named(c, "_NET_WM_DESKTOP"),
                               atom_named(c, "WM_STATE"),
                               atom_named(c, "_NET_RESTACK_WINDOW")};
    return atoms;
}

// A request to the window manager about the window, sent as a pager sends it.
void send_request(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type,
                  std::initializer_list<uint32_t> data) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = type;
    int i = 0;
    for (const uint32_t v : data) e.data.data32[i++] = v;
    xcb_send_event(c, 0, root_of(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c);
}

constexpr uint32_t kFromPager = 2;  // the user's own request, as a pager or task bar sends it

// Hears the property changes of one window's own X window (Qt selects them on every
// window it makes) and calls once the burst has been delivered, Qt's own handling of it
// included.
class WmPlaceWatch : public QObject, public QAbstractNativeEventFilter {
  public:
    WmPlaceWatch(QWidget& window, std::function<void()> changed, const WmAtoms& atoms)
        : QObject(&window), window_(window), changed_(std::move(changed)), atoms_(atoms) {
        qApp->installNativeEventFilter(this);
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        if (p->atom != atoms_.state && p->atom != atoms_.desktop && p->atom != atoms_.wm_state)
            return false;
        const auto own = own_window(window_);
        if (!own || *own != p->window || pending_) return false;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            changed_();
        });
        return false;
    }

  private:
    QWidget& window_;
    std::function<void()> changed_;
    const WmAtoms& atoms_;
    bool pending_ = false;
};

}  // namespace

std::optional<WmPlace> wm_place(const QWidget& window) {
    xcb_connection_t* c = connection();
    const auto own = own_window(window);
    if (!c || !own || xcb_connection_has_error(c)) return std::nullopt;
    const WmAtoms& a = wm_atoms(c);
    WmPlace place;
    Reply<xcb_get_property_reply_t> states(xcb_get_property_reply(
        c, xcb_get_property(c, 0, *own, a.state, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (states && states->format == 32) {
        const auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(states.get()));
        const int n = xcb_get_property_value_length(states.get()) / 4;
        for (int i = 0; i < n; ++i) {
            place.shaded = place.shaded || v[i] == a.shaded;
            place.below = place.below || v[i] == a.below;
        }
    }
    Reply<xcb_get_property_reply_t> desktop(xcb_get_property_reply(
        c, xcb_get_property(c, 0, *own, a.desktop, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (desktop && desktop->format == 32 && xcb_get_property_value_length(desktop.get()) == 4)
        place.desktop = *static_cast<const uint32_t*>(xcb_get_property_value(desktop.get()));
    return place;
}

bool watch_wm_place(QWidget& window, std::function<void()> changed) {
    xcb_connection_t* c = connection();
    if (!c || xcb_connection_has_error(c)) return false;
    new WmPlaceWatch(window, std::move(changed), wm_atoms(c));
    return true;
}

bool ask_unshaded_unlowered(const QWidget& window) {
    xcb_connection_t* c = connection();
    const auto own = own_window(window);
    if (!c || !own || xcb_connection_has_error(c)) return false;
    const WmAtoms& a = wm_atoms(c);
    send_request(c, *own, a.state, {0 /* remove */, a.shaded, a.below, kFromPager});
    return true;
}

bool ask_desktop(const QWidget& window, unsigned desktop) {
    xcb_connection_t* c = connection();
    const auto own = own_window(window);
    if (!c || !own || xcb_connection_has_error(c)) return false;
    send_request(c, *own, wm_atoms(c).desktop, {desktop, kFromPager});
    return true;
}

bool ask_stacked_above(const QWidget& window, const QWidget& sibling) {
    xcb_connection_t* c = connection();
    const auto own = own_window(window), other = own_window(sibling);
    if (!c || !own || !other || xcb_connection_has_error(c)) return false;
    send_request(c, *own, wm_atoms(c).restack, {kFromPager, *other, XCB_STACK_MODE_ABOVE});
    return true;
}

bool on_top_but(const QWidget& window, const QWidget& except) {
    xcb_connection_t* c = connection();
    const auto own = own_window(window);
    if (!c || !own || xcb_connection_has_error(c)) return false;
    const xcb_window_t top = top_of(c, *own);
    const auto other = own_window(except);
    const xcb_window_t skip = other ? top_of(c, *other) : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, root_of(c)), nullptr));
    if (!tree || top == XCB_WINDOW_NONE) return false;
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    for (int i = xcb_query_tree_children_length(tree.get()); i-- > 0;) {  // top first
        if (kids[i] == top) return true;
        if (kids[i] == skip) continue;
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr));
        // Override-redirect windows (menus, tips, Qt's own helpers) are no window manager's
        // to stack.
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE &&
            a->_class != XCB_WINDOW_CLASS_INPUT_ONLY && !a->override_redirect)
            return false;
    }
    return false;
}

}  // namespace platform::x11
