/*
 * Formats millisecond times and clock readings as text, and does the half-to-even arithmetic that
 * goes with them. Durations go through Display_Mill_Time, which rounds to hundredths, while clock
 * moments go through Get_Time_Part or plain division, which cut. Both reduce their input to one
 * day first. Doubles are rounded by kw::round_half_even, and where the result may not fit 32 bits
 * to_long then raises error 6. Nothing here keeps state: the clock is read on each call, and
 * program uptime is measured against g_Start_Tick, which must be set beforehand.
 */
#include "core/time_utils.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "core/globals.h"
#include "platform/vb_error.h"

namespace {

constexpr int64_t kDayMs = 86400000;

std::string two(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// The locale's long time format without its time-zone field: logs carry local time.
QString long_time_format(const QLocale& loc) {
    QString f = loc.timeFormat(QLocale::LongFormat);
    // Removing the zone letter can leave a blank at the end, hence the trim.
    f.remove(QLatin1Char('t'));
    return f.trimmed();
}

// A whole number that must fit 32 bits; one that does not is an overflow.
int32_t to_long(double v, const char* where) {
    // Written as a negated range test so that NaN, which fails both comparisons, raises the
    // overflow too.
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) throw platform::VbError(6, where, "Overflow");
    return static_cast<int32_t>(v);
}

}  // namespace

std::string Display_Mill_Time(int32_t ms, bool strip) {
    // 64-bit, so that the most negative value has its counterpart.
    int64_t v = ms;
    const bool negative = v < 0;
    if (negative) v = -v;
    v %= kDayMs;
    int64_t hundredths = v / 10;
    const int64_t rest = v % 10;
    // Half to even on the last digit: 83455 ms gives 8345 rest 5, odd, so 8346 (01:23,46); 83445
    // ms stays at 8344 (01:23,44). Rounding comes before the split into parts so that a carry
    // reaches seconds, minutes and hours.
    if (rest > 5 || (rest == 5 && (hundredths & 1))) ++hundredths;
    hundredths %= kDayMs / 10;  // the carry of the day's last 5 ms wraps to midnight
    const int64_t hours = hundredths / 360000;
    const int minutes = static_cast<int>((hundredths / 6000) % 60);
    const int seconds = static_cast<int>((hundredths / 100) % 60);
    const int hund = static_cast<int>(hundredths % 100);

    std::string text;
    if (hours > 0) text = std::to_string(hours) + ":";
    text += two(minutes) + ":" + two(seconds) + "," + two(hund);
    if (strip) {
        // At least four characters stay, so 00:05,30 becomes 5,30 and zero becomes 0,00.
        size_t cut = 0;
        while (text.size() - cut >= 5 && (text[cut] == '0' || text[cut] == ':')) ++cut;
        text.erase(0, cut);
        return negative ? "-" + text : text;
    }
    return (negative ? "-" : " ") + text;
}

int16_t Get_Time_Part(char part, int32_t ms) {
    // The remainder keeps the sign of ms, so a negative time gives parts that are zero or
    // negative.
    const int32_t d = ms % static_cast<int32_t>(kDayMs);
    switch (part) {
        case 'h':
            return static_cast<int16_t>(d / 3600000);
        case 'm':
            return static_cast<int16_t>((d % 3600000) / 60000);
        case 's':
            return static_cast<int16_t>((d % 60000) / 1000);
        case 't': {
            // The hundredths without rounding: floored, also below zero.
            const int32_t r = d % 1000;
            // Division truncates toward zero, so negative values are pushed down by hand: -5 gives
            // -(14 / 10) = -1, and -10 also gives -1.
            return static_cast<int16_t>(r >= 0 ? r / 10 : -((-r + 9) / 10));
        }
        default:
            return 0;
    }
}

std::string Display_Start_Time(int32_t local_ms) {
    // Adding a day before the second remainder brings negative times into 0 to 86399999, so no
    // part has a sign: -1000 shows as 23:59:59,00.
    const auto v = static_cast<int32_t>((local_ms % kDayMs + kDayMs) % kDayMs);
    const int hours = Get_Time_Part('h', v);
    std::string text = " ";
    if (hours > 0) text += std::to_string(hours) + ":";
    return text + two(Get_Time_Part('m', v)) + ":" + two(Get_Time_Part('s', v)) + "," +
           two(Get_Time_Part('t', v));
}

int32_t Get_Mill_Time() {
    return platform::clock::tick_ms();
}

int32_t Get_Local_Mill_Time() {
    return platform::clock::local_ms_since_midnight();
}

std::string Today_Text() {
    const auto n = platform::clock::now();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", n.year, n.month, n.day);
    return buf;
}

std::string Now_Date_Time_Text() {
    const auto n = platform::clock::now();
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", n.year, n.month, n.day, n.hour,
                  n.minute, n.second);
    return buf;
}

std::string Now_Time_Text() {
    const auto n = platform::clock::now();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", n.hour, n.minute, n.second);
    return buf;
}

std::string Local_Mill_Time_Text(int32_t local_mill) {
    const auto s = static_cast<int32_t>(((local_mill % kDayMs + kDayMs) % kDayMs) / 1000);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

std::string Get_Computer_Uptime() {
    // The remainder is taken before the cast, so an uptime of many days still fits 32 bits.
    return Display_Mill_Time(static_cast<int32_t>(platform::clock::uptime_ms() % kDayMs), false);
}

int32_t Round_To_Multiple(int32_t value, int16_t step) {
    // A step of 0 and a product past 32 bits fail as the arithmetic does, never as a
    // cast out of range.
    if (step == 0) throw platform::VbError(11, "Round_To_Multiple", "Division by zero");
    // 25 with step 10 gives 2.5, then 2, so 20; 35 gives 40. 2147483647 with step 2 rounds up to
    // 2147483648 and raises the overflow.
    return to_long(kw::round_half_even(static_cast<double>(value) / step) * step,
                   "Round_To_Multiple");
}

int32_t Frame_Of_Field(int32_t field) {
    // The 0.4 avoids ties, which half-to-even would settle unevenly: field 1 gives 0.9 and field 2
    // gives 1.4, both frame 1; field 3 gives 1.9, frame 2.
    return static_cast<int32_t>(kw::round_half_even(field / 2.0 + 0.4));
}

int16_t Field_Parity(int32_t field) {
    // Compared with 0, not 1, because the remainder of a negative odd number is -1.
    return field % 2 != 0 ? 1 : 2;
}

bool Is_Odd(int32_t value) {
    return value % 2 != 0;
}

int32_t Min_Long(int32_t a, int32_t b) {
    return a < b ? a : b;
}

int32_t Max_Long(double a, double b) {
    return to_long(kw::round_half_even(a >= b ? a : b), "Max_Long");
}

namespace kw {

std::string short_date_long_time(const platform::clock::DateTime& dt) {
    const QLocale loc;
    const QDateTime qdt(QDate(dt.year, dt.month, dt.day),
                        QTime(dt.hour, dt.minute, dt.second, dt.millisecond));
    return (loc.toString(qdt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
            loc.toString(qdt.time(), long_time_format(loc)))
        .toStdString();
}

std::string now_text() {
    return short_date_long_time(platform::clock::now());
}

int64_t round_half_even(double v) {
    // nearbyint follows the current floating-point rounding mode; halves go to even (2.5 to 2, 3.5
    // to 4) only while that is the default one.
    const double r = std::nearbyint(v);
    // Converting a value outside the range is undefined: the range's nearer end, which
    // the callers' own checks refuse; nothing for NaN, the low end.
    if (!(r >= -9223372036854775808.0)) return std::numeric_limits<int64_t>::min();
    if (r >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(r);
}

}  // namespace kw

std::string Get_Program_Uptime() {
    // tick_diff rather than a plain subtraction, because the tick wraps.
    return Display_Mill_Time(platform::clock::tick_diff(Get_Mill_Time(), g_Start_Tick), false);
}
