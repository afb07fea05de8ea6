#include "platform/held_input.h"

// Qt-free, but X11's headers define Bool, Status and the like as macros: they come last.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/event_time.h"
#include "platform/thread_priority.h"
#include "platform/x11_keys.h"

namespace platform {
namespace {

// Without the server's raw events: often enough that a release noticed here lies well
// inside a frame period.
constexpr auto kPoll = std::chrono::milliseconds(4);

Display* dpy(void* d) {
    return static_cast<Display*>(d);
}

// Xlib's default for a broken connection, and Qt's handler for its own, is exit(1) on the
// thread that met it: here the watch's, while the window thread runs on and meets the
// same loss on its own connection. A watch's connection is only marked lost; the window
// thread's end closes the program. The handler is the process's: other connections keep
// the one that was there.
std::mutex g_watched_m;
std::vector<Display*> g_watched;
XIOErrorHandler g_before = nullptr;

int connection_broke(Display* d) {
    {
        const std::lock_guard<std::mutex> lock(g_watched_m);
        if (std::find(g_watched.begin(), g_watched.end(), d) != g_watched.end()) return 0;
    }
    return g_before ? g_before(d) : 0;
}

// Called by Xlib after the handler above returns; returning goes on without the exit.
void watch_lost(Display*, void* watch) {
    static_cast<HeldInputWatch*>(watch)->mark_lost();
}

void watch_connection(Display* d, bool on) {
    const std::lock_guard<std::mutex> lock(g_watched_m);
    if (on) {
        static const bool installed = [] {
            g_before = XSetIOErrorHandler(connection_broke);
            return true;
        }();
        (void)installed;
        g_watched.push_back(d);
    } else {
        g_watched.erase(std::remove(g_watched.begin(), g_watched.end(), d), g_watched.end());
    }
}

}  // namespace

HeldInputWatch::HeldInputWatch(std::function<void(unsigned, int32_t)> released)
    : released_(std::move(released)) {
    const std::string display = x11::display_name();
    if (display.empty()) return;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    connection_ = d;
    watch_connection(d, true);
    XSetIOErrorExitHandler(d, watch_lost, this);
    root_ = DefaultRootWindow(d);
    // The server's own record of the release: its raw events (from version 2.1 on) come
    // to every client that asks, wherever the keyboard and the pointer are and whatever
    // grabs them, each with the moment the server had the input.
    int event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(d, "XInputExtension", &xi_opcode_, &event, &error) ||
        XIQueryVersion(d, &major, &minor) != Success || (major == 2 && minor < 1))
        xi_opcode_ = -1;
    // The physical button that is the left one (raw events carry the physical number).
    unsigned char map[32] = {};
    const int n = XGetPointerMapping(d, map, sizeof map);
    for (int i = 0; i < n; ++i)
        if (map[i] == 1) left_button_ = static_cast<unsigned>(i + 1);
    XSync(d, False);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
}

HeldInputWatch::~HeldInputWatch() {
    {
        const std::lock_guard<std::mutex> lock(m_);
        quit_ = true;
    }
    cv_.notify_all();
    wake();
    if (thread_.joinable()) thread_.join();
    if (wake_ >= 0) ::close(wake_);
    // A lost connection is left as it is: Xlib may keep its lock for the thread that met
    // the loss, and closing would wait for it.
    if (!connection_) return;
    if (!lost_) XCloseDisplay(dpy(connection_));
    watch_connection(dpy(connection_), false);
}

void HeldInputWatch::mark_lost() {
    lost_ = true;
}

void HeldInputWatch::wake() {
    const uint64_t one = 1;
    if (wake_ < 0) return;
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
}

void HeldInputWatch::wait_for_input() {
    Display* d = dpy(connection_);
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_, POLLIN, 0}};
    // Events already read from the connection are not seen by the poll.
    if (XPending(d) == 0) ::poll(fds, wake_ >= 0 ? 2 : 1, -1);
    uint64_t n = 0;
    while (wake_ >= 0 && ::read(wake_, &n, sizeof n) > 0) {
    }
}

void HeldInputWatch::watch_button(unsigned watch) {
    {
        const std::lock_guard<std::mutex> lock(m_);
        armed_ = available();
        button_ = true;
        codes_.clear();
        seen_down_ = false;
        watch_ = watch;
    }
    cv_.notify_all();
    wake();
}

void HeldInputWatch::watch_key(int vk, unsigned watch) {
    // Read on the caller's thread: the key table is the program's connection's.
    std::vector<uint8_t> codes = x11::key_codes(vk);
    {
        const std::lock_guard<std::mutex> lock(m_);
        armed_ = available() && !codes.empty();
        button_ = false;
        codes_ = std::move(codes);
        seen_down_ = false;
        watch_ = watch;
    }
    cv_.notify_all();
    wake();
}

void HeldInputWatch::stop() {
    {
        const std::lock_guard<std::mutex> lock(m_);
        armed_ = false;
    }
    wake();
}

int HeldInputWatch::ask(bool button, const std::vector<uint8_t>& codes) {
    Display* d = dpy(connection_);
    ++questions_;
    if (button) {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(d, root_, &root, &child, &rx, &ry, &wx, &wy, &mask)) return -1;
        return (mask & Button1Mask) ? 1 : 0;
    }
    char keys[32] = {};
    XQueryKeymap(d, keys);
    for (const uint8_t code : codes)
        if ((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1) return 1;
    return 0;
}

void HeldInputWatch::select_raw(bool on) {
    Display* d = dpy(connection_);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
    }
    XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(d, root_, &mask, 1);
    if (!on) {
        // None of them is kept while nothing is held.
        XSync(d, False);
        bool moved = false;
        read_releases(false, {}, std::nullopt, moved);
    }
}

std::optional<unsigned long> HeldInputWatch::read_releases(bool button,
                                                           const std::vector<uint8_t>& codes,
                                                           std::optional<unsigned long> last,
                                                           bool& moved) {
    Display* d = dpy(connection_);
    // Every event the server sent before the last answer is here by now.
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        XGenericEventCookie& cookie = e.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != xi_opcode_ ||
            !XGetEventData(d, &cookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
        const bool ours = button ? static_cast<unsigned>(raw->detail) == left_button_
                                 : std::find(codes.begin(), codes.end(),
                                             static_cast<uint8_t>(raw->detail)) != codes.end();
        if (ours) {
            moved = true;
            if (cookie.evtype == XI_RawKeyRelease || cookie.evtype == XI_RawButtonRelease)
                last = raw->time;
            else
                last.reset();  // pressed again: a later release ends the hold
        }
        XFreeEventData(d, &cookie);
    }
    return last;
}

void HeldInputWatch::run() {
    // A poll that comes late stamps the release late: ahead of the machine's other work.
    raise_this_thread("the hold watch");
    std::unique_lock<std::mutex> lock(m_);
    std::optional<unsigned long> released_at;  // the server's time of the last release
    unsigned watched = 0;
    bool selected = false;
    while (!quit_) {
        if (lost_) {
            // Nothing more is asked of a lost connection: Xlib would meet the loss again.
            armed_ = false;
            cv_.wait(lock, [this] { return quit_; });
            break;
        }
        if (!armed_) {
            if (selected) {
                lock.unlock();
                select_raw(false);
                lock.lock();
                selected = false;
                continue;
            }
            cv_.wait(lock, [this] { return quit_ || armed_; });
            continue;
        }
        const unsigned watch = watch_;
        const bool button = button_;
        const std::vector<uint8_t> codes = codes_;
        const std::function<void()> after_answer = after_answer_;
        if (watch != watched) {
            watched = watch;
            released_at.reset();
        }
        lock.unlock();
        if (!selected && xi_opcode_ >= 0) {
            select_raw(true);
            selected = true;
        }
        // Without the server's record, the moment the question was asked: a loaded
        // server's late answer must not move the release on.
        const int32_t asked = clock::tick_ms();
        const int down = ask(button, codes);
        if (after_answer) after_answer();
        // An event of the input read here may have come after the answer (a release just
        // after it was down): nothing more is sent for it, so the server is asked again.
        bool moved = false;
        if (xi_opcode_ >= 0) released_at = read_releases(button, codes, released_at, moved);
        lock.lock();
        if (lost_ || !armed_ || watch != watch_) continue;
        if (down == 1) {
            seen_down_ = true;
        } else if (down == 0 && seen_down_) {
            armed_ = false;
            // The server's moment: the question may have waited there past the release.
            const int32_t at = released_at ? server_tick(*released_at) : asked;
            lock.unlock();
            released_(watch, at);
            lock.lock();
            continue;
        }
        if (moved) continue;
        if (selected && down != -1) {
            // The server sends the input's raw events: the next question waits for one
            // (or for a new watch), not for a poll's period.
            lock.unlock();
            wait_for_input();
            lock.lock();
            continue;
        }
        cv_.wait_for(lock, kPoll, [this, watch] { return quit_ || !armed_ || watch != watch_; });
    }
}

}  // namespace platform
