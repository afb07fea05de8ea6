#pragma once
// Whether the mouse button or the key that holds something down is still down, asked of
// the X server on a connection and a thread of their own: the release may go where the
// program's windows never see it (a window the window manager minimised, a pointer grab
// lost, another program with the keyboard), and the window thread may be busy when it
// comes. Off X (offscreen) nothing is watched.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

class HeldInputWatch {
  public:
    // `released` runs on the watch's thread, once a watch, with that watch's number and
    // the tick at which the server had the input let go (where the server cannot tell,
    // the tick at which it was first asked and answered up).
    explicit HeldInputWatch(std::function<void(unsigned watch, int32_t tick)> released);
    ~HeldInputWatch();
    HeldInputWatch(const HeldInputWatch&) = delete;
    HeldInputWatch& operator=(const HeldInputWatch&) = delete;

    // The program runs on an X server that can be asked, and the watch's connection to it
    // holds.
    bool available() const { return connection_ != nullptr && !lost_; }
    // Watches the left mouse button, or a key by virtual-key code, under this number from
    // now on, instead of what was watched before. Its release counts only once the server
    // has had it down: a press that a program made (no button went down) ends by its own
    // release event.
    void watch_button(unsigned watch);
    void watch_key(int vk, unsigned watch);
    void stop();
    // The watch's connection broke (Xlib's I/O error, on the watch's thread): nothing more
    // is asked of it, and no release is noticed from here on.
    void mark_lost();
    // The questions asked of the server so far (while something is held, one at the
    // watch's start and one after each raw event the server sends, where it sends them).
    unsigned questions() const { return questions_; }
    // Runs on the watch's thread after each answer of the server, before the events that
    // came meanwhile are read: a test lets the input go exactly there.
    void after_each_answer(std::function<void()> hook) {
        const std::lock_guard<std::mutex> lock(m_);
        after_answer_ = std::move(hook);
    }

  private:
    void run();
    // Wakes the thread from a wait for the server's input.
    void wake();
    // Returns when the server has sent something, or when woken.
    void wait_for_input();
    // The input as the server has it now: 1 down, 0 up, -1 not known.
    int ask(bool button, const std::vector<uint8_t>& codes);
    // The server's raw key and button events, asked for while something is held.
    void select_raw(bool on);
    // The server's time of the last release of the input among the events read so far;
    // a press after it clears it. `moved` is set when an event of the input was read.
    std::optional<unsigned long> read_releases(bool button, const std::vector<uint8_t>& codes,
                                               std::optional<unsigned long> last, bool& moved);

    std::function<void(unsigned, int32_t)> released_;
    void* connection_ = nullptr;  // an Xlib Display of its own
    unsigned long root_ = 0;
    int xi_opcode_ = -1;  // the input extension's, where it sends raw events
    unsigned left_button_ = 1;
    std::atomic<bool> lost_ = false;
    std::atomic<unsigned> questions_ = 0;
    int wake_ = -1;  // an eventfd
    std::mutex m_;
    std::condition_variable cv_;
    bool quit_ = false;
    bool armed_ = false;
    bool button_ = false;
    bool seen_down_ = false;
    std::vector<uint8_t> codes_;
    std::function<void()> after_answer_;
    unsigned watch_ = 0;
    std::thread thread_;
};

}  // namespace platform
