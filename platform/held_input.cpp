#include "platform/held_input.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "platform/clock.h"
#include "platform/thread_priority.h"
#include "platform/x11_keys.h"

namespace platform {
namespace {

// Often enough that a release noticed here lies well inside a frame period.
constexpr auto kPoll = std::chrono::milliseconds(4);

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};

xcb_connection_t* xcb(void* c) {
    return static_cast<xcb_connection_t*>(c);
}

}  // namespace

HeldInputWatch::HeldInputWatch(std::function<void(unsigned, int32_t)> released)
    : released_(std::move(released)) {
    const std::string display = x11::display_name();
    if (display.empty()) return;
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return;
    }
    connection_ = c;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    thread_ = std::thread([this] { run(); });
}

HeldInputWatch::~HeldInputWatch() {
    {
        const std::lock_guard<std::mutex> lock(m_);
        quit_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (connection_) xcb_disconnect(xcb(connection_));
}

void HeldInputWatch::watch_button(unsigned watch) {
    {
        const std::lock_guard<std::mutex> lock(m_);
        armed_ = connection_ != nullptr;
        button_ = true;
        codes_.clear();
        seen_down_ = false;
        watch_ = watch;
    }
    cv_.notify_all();
}

void HeldInputWatch::watch_key(int vk, unsigned watch) {
    // Read on the caller's thread: the key table is the program's connection's.
    std::vector<uint8_t> codes = x11::key_codes(vk);
    {
        const std::lock_guard<std::mutex> lock(m_);
        armed_ = connection_ != nullptr && !codes.empty();
        button_ = false;
        codes_ = std::move(codes);
        seen_down_ = false;
        watch_ = watch;
    }
    cv_.notify_all();
}

void HeldInputWatch::stop() {
    const std::lock_guard<std::mutex> lock(m_);
    armed_ = false;
}

int HeldInputWatch::ask(bool button, const std::vector<uint8_t>& codes) {
    xcb_connection_t* c = xcb(connection_);
    if (xcb_connection_has_error(c)) return -1;
    if (button) {
        std::unique_ptr<xcb_query_pointer_reply_t, FreeReply> p(
            xcb_query_pointer_reply(c, xcb_query_pointer(c, root_), nullptr));
        if (!p) return -1;
        return (p->mask & XCB_BUTTON_MASK_1) ? 1 : 0;
    }
    std::unique_ptr<xcb_query_keymap_reply_t, FreeReply> keymap(
        xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    if (!keymap) return -1;
    for (const uint8_t code : codes)
        if ((keymap->keys[code / 8] >> (code % 8)) & 1) return 1;
    return 0;
}

void HeldInputWatch::run() {
    // A poll that comes late stamps the release late: ahead of the machine's other work.
    raise_this_thread("the hold watch");
    std::unique_lock<std::mutex> lock(m_);
    while (!quit_) {
        if (!armed_) {
            cv_.wait(lock, [this] { return quit_ || armed_; });
            continue;
        }
        const unsigned watch = watch_;
        const bool button = button_;
        const std::vector<uint8_t> codes = codes_;
        lock.unlock();
        // Stamped as asked: a loaded server's late answer must not move the release on.
        const int32_t at = clock::tick_ms();
        const int down = ask(button, codes);
        lock.lock();
        if (!armed_ || watch != watch_) continue;
        if (down == 1) {
            seen_down_ = true;
        } else if (down == 0 && seen_down_) {
            armed_ = false;
            lock.unlock();
            released_(watch, at);
            lock.lock();
            continue;
        }
        cv_.wait_for(lock, kPoll, [this, watch] { return quit_ || !armed_ || watch != watch_; });
    }
}

}  // namespace platform
