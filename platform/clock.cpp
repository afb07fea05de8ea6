/*
 * The time and sleep functions forward to whichever Source is installed, so callers read time
 * through one pointer that a test can swap. The real source takes its tick from the steady clock
 * and its date from Qt's local time. The fake one keeps a tick and an offset from a base date, and
 * advance() moves both together. The installed object stays the caller's and must outlive its use
 * here.
 */
#include "platform/clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <ctime>

namespace platform::clock {
namespace {

DateTime from_qt(const QDateTime& q) {
    DateTime d;
    const QDate date = q.date();
    const QTime time = q.time();
    d.year = date.year();
    d.month = date.month();
    d.day = date.day();
    d.hour = time.hour();
    d.minute = time.minute();
    d.second = time.second();
    d.millisecond = time.msec();
    // Qt numbers Monday 1 to Sunday 7, so the remainder turns Sunday into 0 and leaves the other
    // days as they are.
    d.day_of_week = date.dayOfWeek() % 7;
    return d;
}

class RealClock : public Source {
  public:
    int32_t tick_ms() override {
        using namespace std::chrono;
        const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        // Keeps the low 32 bits: 2147483648 ms becomes -2147483648, so two ticks must be compared
        // with tick_diff.
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ms)));
    }
    DateTime now() override { return from_qt(QDateTime::currentDateTime()); }
    bool servers_clock() override { return true; }
    void sleep(int32_t ms, bool pumping) override {
        if (ms <= 0) {
            if (pumping) pump_events();
            return;
        }
        if (!pumping) {
            QThread::msleep(static_cast<unsigned long>(ms));
            return;
        }
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            if (QCoreApplication::instance())
                QCoreApplication::processEvents(QEventLoop::AllEvents,
                                                static_cast<int>(ms - timer.elapsed()));
            // Keeps the loop from spinning when no event is queued.
            QThread::msleep(1);
        }
    }
};

// Never destroyed: threads that stamp what they see (the frame intake, the event log's
// writer) may still read the tick while the statics are destroyed at an exit.
RealClock& real() {
    static auto* clock = new RealClock();
    return *clock;
}
// Read by those threads while a test installs its clock.
std::atomic<Source*> g_source{&real()};

}  // namespace

int64_t Source::uptime_ms() {
    // On Linux this clock also counts time spent suspended, which the steady clock behind the tick
    // leaves out.
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int32_t tick_ms() {
    return g_source.load()->tick_ms();
}
bool tick_is_monotonic() {
    return g_source.load() == &real();
}
bool tick_is_servers() {
    return g_source.load()->servers_clock();
}
int64_t uptime_ms() {
    return g_source.load()->uptime_ms();
}
DateTime now() {
    return g_source.load()->now();
}
int32_t local_ms_since_midnight() {
    const DateTime d = now();
    // 10:02:03.004 gives 36123004. The largest value, 86399999, fits in 32 bits.
    return ((d.hour * 60 + d.minute) * 60 + d.second) * 1000 + d.millisecond;
}
void sleep_plain(int32_t ms) {
    g_source.load()->sleep(ms, false);
}
void sleep_pumping(int32_t ms) {
    g_source.load()->sleep(ms, true);
}
void pump_events() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}
int32_t timer_delay(int32_t ms) {
    return g_source.load()->timer_delay(ms);
}
void set_source(Source* source) {
    // The pointer is never null, so the functions above use it unchecked.
    g_source = source ? source : &real();
}

FakeClock::FakeClock() {
    base_.year = 2026;
    base_.month = 6;
    base_.day = 13;
    base_.hour = 10;
    base_.day_of_week = 6;
}

void FakeClock::advance(int32_t ms) {
    tick_ = tick_diff(tick_, -ms);  // wrapping add
    ms_since_base_ += ms;
}

void FakeClock::set_now(const DateTime& dt) {
    base_ = dt;
    ms_since_base_ = 0;
}

DateTime FakeClock::now() {
    QDateTime q(QDate(base_.year, base_.month, base_.day),
                QTime(base_.hour, base_.minute, base_.second, base_.millisecond));
    // The date carries over: 23:59:59.900 advanced by 200 ms reads 00:00:00.100 on the next day.
    return from_qt(q.addMSecs(ms_since_base_));
}

void FakeClock::sleep(int32_t ms, bool pumping) {
    // Events already queued run at the old time; the second pump runs what is due after the move.
    if (pumping) pump_events();
    if (ms > 0) advance(ms);
    if (pumping) pump_events();
}

}  // namespace platform::clock
