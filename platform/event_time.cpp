#include "platform/event_time.h"

#include <xcb/xcb.h>

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/x11_keys.h"

namespace platform {
namespace {

// The times of the input events the server sent lately, seen as they come in, before Qt
// hands them on: an event with one of these stamps is the server's.
class ServerInputTimes : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        // The high bit: sent by another program (SendEvent), with a time of its choosing.
        switch (e->response_type) {
            case XCB_KEY_PRESS:
            case XCB_KEY_RELEASE:
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE:
            case XCB_MOTION_NOTIFY:
                keep(reinterpret_cast<const xcb_key_press_event_t*>(e)->time);
                break;
            case XCB_GE_GENERIC: {
                // The input extension's device events (Qt's pointer and touch input).
                const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(e);
                if (ge->extension != input_opcode()) break;
                if (ge->event_type < 2 || (ge->event_type > 6 && ge->event_type < 18) ||
                    ge->event_type > 20)
                    break;
                uint32_t time = 0;  // after the type and the device's number
                std::memcpy(&time, reinterpret_cast<const char*>(e) + 12, sizeof time);
                keep(time);
                break;
            }
            default:
                break;
        }
        return false;
    }

    bool seen(uint32_t time) const {
        for (const uint32_t t : times_)
            if (t == time && t != 0) return true;
        return false;
    }

  private:
    void keep(uint32_t time) {
        if (time == 0 || (count_ > 0 && times_[(count_ - 1) % times_.size()] == time)) return;
        times_[count_++ % times_.size()] = time;
    }
    int input_opcode() {
        if (opcode_ == -2) {
            opcode_ = -1;
            auto* x =
                qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
            if (xcb_connection_t* c = x ? x->connection() : nullptr) {
                const char name[] = "XInputExtension";
                xcb_query_extension_reply_t* r = xcb_query_extension_reply(
                    c, xcb_query_extension(c, sizeof name - 1, name), nullptr);
                if (r && r->present) opcode_ = r->major_opcode;
                std::free(r);
            }
        }
        return opcode_;
    }

    // A release handled late comes after the events that queued behind it: enough for
    // a window thread held for seconds under a busy pointer.
    std::array<uint32_t, 512> times_{};
    size_t count_ = 0;
    int opcode_ = -2;
};

// Never destroyed: the event dispatcher may outlive the statics at an exit.
ServerInputTimes* g_times = nullptr;
QAbstractEventDispatcher* g_watched = nullptr;  // the dispatcher it is in

void watch_server_times() {
    QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || dispatcher == g_watched || !QCoreApplication::instance()) return;
    if (!g_times) g_times = new ServerInputTimes;
    g_watched = dispatcher;
    QCoreApplication::instance()->installNativeEventFilter(g_times);
}

// The server's times are the monotonic clock of the machine it runs on: this one's where
// the program reaches it by a local socket (no host in the display's name).
bool server_is_local() {
    static const bool local = [] {
        const std::string name = x11::display_name();
        const size_t colon = name.rfind(':');
        if (name.empty() || colon == std::string::npos) return false;
        const std::string host = name.substr(0, colon);
        return host.empty() || host == "unix" || host.rfind("unix/", 0) == 0 || host[0] == '/';
    }();
    return local;
}

}  // namespace

// Before the first event is read, in every program that asks for an event's moment.
Q_COREAPP_STARTUP_FUNCTION(watch_server_times)

int32_t server_tick(unsigned long long server_time) {
    const int32_t now = clock::tick_ms();
    if (!clock::tick_is_servers() || !server_is_local()) return now;
    const auto at = static_cast<int32_t>(static_cast<uint32_t>(server_time));
    // The server may read a coarse monotonic clock, a little behind ours.
    return clock::tick_diff(now, at) < 0 ? now : at;
}

int32_t event_tick(unsigned long long timestamp) {
    // Where the filter could not be put in at the start, from now on.
    watch_server_times();
    if (QGuiApplication::platformName() != "xcb" || !g_times ||
        !g_times->seen(static_cast<uint32_t>(timestamp)))
        return clock::tick_ms();
    return server_tick(timestamp);
}

}  // namespace platform
