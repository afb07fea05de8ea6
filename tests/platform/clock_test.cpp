/*
 * Checks tick arithmetic that survives 32-bit wrap, then sleeps and time of day on the fixture's
 * settable clock, and last the same calls without the fixture, where only bounds can be asserted.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "tests/support/fixture.h"

namespace {

namespace clk = platform::clock;

TEST(TickDiff, WrapsAcrossThe32BitBoundary) {
    struct Case {
        int32_t later, earlier, want;
    } cases[] = {
        {100, 40, 60},
        {INT32_MIN + 10, INT32_MAX - 9, 20},  // across the signed wrap
        {5, -5, 10},                          // across zero
        {40, 100, -60},
    };
    for (const auto& c : cases) EXPECT_EQ(clk::tick_diff(c.later, c.earlier), c.want);
}

class ClockTest : public kw::test::Fixture {};

TEST_F(ClockTest, FakeClockAdvancesTickAndTimeOfDayTogether) {
    // Both values sit just short of a rollover: 20 ms takes the tick to INT32_MIN + 14 and
    // 23:59:59.990 to 00:00:00.010 on the 15th.
    clock.set_tick(INT32_MAX - 5);
    clock.set_now({2026, 12, 14, 23, 59, 59, 990, 1});
    const int32_t t0 = clk::tick_ms();
    clk::sleep_plain(20);
    EXPECT_EQ(clk::tick_diff(clk::tick_ms(), t0), 20);
    EXPECT_LT(clk::tick_ms(), 0) << "the tick wraps to negative values";
    const auto d = clk::now();
    EXPECT_EQ(d.day, 15);
    EXPECT_EQ(clk::local_ms_since_midnight(), 10);
}

TEST_F(ClockTest, PumpingSleepRunsQueuedEventsAndPlainSleepDoesNot) {
    bool ran = false;
    // A zero timer still needs the event loop, so it stays pending until a sleep processes events.
    QTimer::singleShot(0, [&] { ran = true; });
    clk::sleep_plain(10);
    EXPECT_FALSE(ran);
    clk::sleep_pumping(10);
    EXPECT_TRUE(ran);
}

TEST(RealClock, TickMovesForwardAndTimeOfDayIsInRange) {
    const int32_t a = clk::tick_ms();
    clk::sleep_plain(15);
    EXPECT_GE(clk::tick_diff(clk::tick_ms(), a), 14);
    const int32_t ms = clk::local_ms_since_midnight();
    EXPECT_GE(ms, 0);
    // A day has 24 * 60 * 60 * 1000 ms; midnight itself reads 0, so the bound is strict.
    EXPECT_LT(ms, 86400000);
}

}  // namespace
