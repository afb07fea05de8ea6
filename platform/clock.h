#pragma once
// The program's clocks: the wrapping millisecond tick, local time of day, sleeps.
// Tests install a FakeClock and advance it by hand.
#include <atomic>
#include <cstdint>

namespace platform::clock {

struct DateTime {
    int year = 0, month = 0, day = 0;  // month 1..12, day 1..31
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int day_of_week = 0;  // 0 Sunday .. 6 Saturday
};

// What a clock offers; the real one and the fake one implement it.
class Source {
  public:
    virtual ~Source() = default;
    // Milliseconds since an arbitrary start, wrapping as a signed 32-bit value.
    virtual int32_t tick_ms() = 0;
    // The local date and time now.
    virtual DateTime now() = 0;
    // Blocks for ms milliseconds; pumping lets queued window events run meanwhile.
    virtual void sleep(int32_t ms, bool pumping) = 0;
    // Milliseconds since the computer started.
    virtual int64_t uptime_ms();
    // The timer interval for a wait of ms that the event loop drives (a job's next step).
    virtual int32_t timer_delay(int32_t ms) { return ms; }
    // The tick is the clock of the X server's event times (the system's monotonic clock).
    virtual bool servers_clock() { return false; }
};

int32_t tick_ms();
// later - earlier across the 32-bit wrap.
inline int32_t tick_diff(int32_t later, int32_t earlier) {
    return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}
// Milliseconds since local midnight.
int32_t local_ms_since_midnight();
// Milliseconds since the computer started.
int64_t uptime_ms();
DateTime now();
// Plain sleep: window events wait until it returns.
void sleep_plain(int32_t ms);
// Pumping sleep: queued window events run while it waits.
void sleep_pumping(int32_t ms);
// Lets queued window events run once (DoEvents).
void pump_events();
// The timer interval for a wait of ms driven by the event loop; a test clock moves by ms
// at once and gives 0.
int32_t timer_delay(int32_t ms);

// Installs a clock (nullptr restores the real one); the caller keeps ownership.
void set_source(Source* source);
// The real clock is installed: the tick is the system's monotonic clock in milliseconds
// (CLOCK_MONOTONIC, as the X server's event times are).
bool tick_is_monotonic();
// The tick is the X server's clock: the real one, or a test's that stands for it.
bool tick_is_servers();

// A clock that moves only when told; its sleeps advance it and, when pumping, run events.
class FakeClock : public Source {
  public:
    FakeClock();
    int32_t tick_ms() override { return tick_; }
    DateTime now() override;
    // The tick read as the time since start, as the system's own tick is.
    int64_t uptime_ms() override { return static_cast<uint32_t>(tick_); }
    void sleep(int32_t ms, bool pumping) override;
    int32_t timer_delay(int32_t ms) override {
        advance(ms);
        return 0;
    }

    void advance(int32_t ms);
    void set_tick(int32_t tick) { tick_ = tick; }
    // The tick stands for the system's monotonic clock, which the X server's event times
    // read: set_tick then says how long the machine has been up.
    void set_servers_clock(bool on) { servers_ = on; }
    bool servers_clock() override { return servers_; }
    // Sets the local date and time; the milliseconds of the day then move with advance().
    void set_now(const DateTime& dt);

  private:
    // Read by the threads that stamp what they see (the camera's, the box's, the link's).
    std::atomic<int32_t> tick_ = 1000;
    std::atomic<bool> servers_ = false;
    DateTime base_{};
    int64_t ms_since_base_ = 0;
};

}  // namespace platform::clock
