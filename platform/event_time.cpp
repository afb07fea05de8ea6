#include "platform/event_time.h"

#include <QGuiApplication>

#include "platform/clock.h"

namespace platform {

int32_t event_tick(unsigned long long timestamp) {
    const int32_t now = clock::tick_ms();
    if (!clock::tick_is_monotonic() || QGuiApplication::platformName() != "xcb") return now;
    const auto at = static_cast<int32_t>(static_cast<uint32_t>(timestamp));
    // The server may read a coarse monotonic clock, a little behind ours; a time far off
    // was not taken on this clock (an event sent with a time of its own).
    const int32_t age = clock::tick_diff(now, at);
    if (age < -50 || age > 10 * 60 * 1000) return now;
    return age < 0 ? now : at;
}

}  // namespace platform
