/*
 * Checks the text form of millisecond times, the rounding and comparison helpers, and the texts
 * made from the clock. The first two groups are tables of inputs and expected results and need no
 * set-up. The clock group runs on the fixture, whose clock is set to a fixed moment first, so that
 * whole texts can be compared.
 */
#include "core/time_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

#include "platform/vb_error.h"
#include "tests/support/fixture.h"

namespace {

using TimeUtils = kw::test::Fixture;

// Unstripped texts keep a column for the sign, a space or a minus; stripping drops the space and
// leading zeros but leaves one digit before the comma. The sign outlives a carry to zero:
// -86399999 rounds to a full day, wraps to 0 and still reads "-0,00".
TEST(DisplayMillTime, FormatsAndStrips) {
    const struct {
        int32_t ms;
        bool strip;
        const char* text;
    } cases[] = {
        {83450, false, " 01:23,45"},
        {83450, true, "1:23,45"},
        {5300, true, "5,30"},
        {0, true, "0,00"},
        {0, false, " 00:00,00"},
        {3723450, false, " 1:02:03,45"},
        {-5300, true, "-5,30"},
        {-5300, false, "-00:05,30"},
        {15, false, " 00:00,02"},   // 1.5 hundredths to even
        {25, false, " 00:00,02"},   // 2.5 hundredths to even
        {999, false, " 00:01,00"},  // hundredths carry: never a three-digit field
        {995, false, " 00:01,00"},  // 99.5 to even
        {1985, true, "1,98"},       // 98.5 to even
        {59995, true, "1:00,00"},   // carries into the minute; the stripping rule leaves no zero
        {59995, false, " 01:00,00"},
        {3599995, false, " 1:00:00,00"},
        {86400000, false, " 00:00,00"},
        {86399995, false, " 00:00,00"},  // the carry wraps at midnight
        {-86399999, true, "-0,00"},
        {86399994, false, " 23:59:59,99"},
        {10000, true, "10,00"},
        {61000, true, "1:01,00"},
        {INT32_MIN, false, "-20:31:23,65"},  // no overflow: the day's part of 2^31 ms
    };
    for (const auto& c : cases)
        EXPECT_EQ(Display_Mill_Time(c.ms, c.strip), c.text) << c.ms << " strip " << c.strip;
}

TEST(NumberUtils, RoundingFieldsAndComparisons) {
    // The quotient is rounded half to even, then multiplied back: 20/40 = 0.5 gives 0, 60/40 = 1.5
    // gives 2 and so 80, 100/40 = 2.5 gives 2 and again 80.
    EXPECT_EQ(Round_To_Multiple(20, 40), 0);
    EXPECT_EQ(Round_To_Multiple(60, 40), 80);
    EXPECT_EQ(Round_To_Multiple(100, 40), 80);
    EXPECT_EQ(Round_To_Multiple(-60, 40), -80);
    // Pairs of field and frame: fields 1 and 2 make frame 1, 3 and 4 frame 2, and field 0 stays 0.
    const int32_t frames[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}};
    for (const auto& f : frames) EXPECT_EQ(Frame_Of_Field(f[0]), f[1]) << f[0];
    // Odd fields give 1 and even ones 2, below zero too, where C++'s % yields -1 for an odd
    // number.
    EXPECT_EQ(Field_Parity(-3), 1);
    EXPECT_EQ(Field_Parity(3), 1);
    EXPECT_EQ(Field_Parity(-4), 2);
    EXPECT_TRUE(Is_Odd(-3));
    EXPECT_FALSE(Is_Odd(0));
    EXPECT_EQ(Min_Long(-2, 5), -2);
    EXPECT_EQ(Max_Long(2.5, 1), 2);
    EXPECT_EQ(Max_Long(3.5, 1), 4);
    EXPECT_EQ(Max_Long(-1, 7), 7);
    // What has no 32-bit answer fails as the arithmetic does, with its number.
    const struct {
        // Number 11 is division by zero, 6 overflow. 2147483647/3000 rounds to 715828, and times
        // 3000 that is 2147484000, just past INT32_MAX.
        std::function<void()> call;
        int32_t number;
    } failures[] = {
        {[] { Round_To_Multiple(5, 0); }, 11},  {[] { Round_To_Multiple(INT32_MAX, 3000); }, 6},
        {[] { Max_Long(1e12, 0); }, 6},         {[] { Max_Long(-3e9, -4e9); }, 6},
        {[] { Max_Long(2147483647.5, 0); }, 6},
    };
    for (size_t i = 0; i < std::size(failures); ++i) {
        try {
            failures[i].call();
            // Reached only when the call returned normally; it does not end the test, so the
            // remaining cases still run.
            ADD_FAILURE() << "case " << i << " did not fail";
        } catch (const platform::VbError& e) {
            EXPECT_EQ(e.number(), failures[i].number) << "case " << i;
        }
    }
    // Only the larger value has to fit: -3e9 is out of range but loses the comparison.
    EXPECT_EQ(Max_Long(-2147483648.0, -3e9), INT32_MIN);
    // Past the 64-bit range (once converted before any check: undefined) the range's
    // nearer end; NaN the low end.
    const struct {
        double v;
        int64_t rounded;
    } rounding[] = {
        {2.5, 2},
        {-2.5, -2},
        {-3.5, -4},
        {1e30, INT64_MAX},
        {9223372036854775808.0, INT64_MAX},
        {-1e30, INT64_MIN},
        {-9223372036854775808.0, INT64_MIN},
        {std::numeric_limits<double>::infinity(), INT64_MAX},
        {std::nan(""), INT64_MIN},
    };
    for (const auto& r : rounding) EXPECT_EQ(kw::round_half_even(r.v), r.rounded) << r.v;
}

TEST_F(TimeUtils, ClockTexts) {
    platform::clock::DateTime dt;
    dt.year = 2026;
    dt.month = 3;
    dt.day = 7;
    dt.hour = 9;
    dt.minute = 5;
    dt.second = 3;
    dt.millisecond = 250;
    clock.set_now(dt);
    EXPECT_EQ(Today_Text(), "2026-03-07");
    EXPECT_EQ(Now_Date_Time_Text(), "2026-03-07 09:05:03");
    EXPECT_EQ(Now_Time_Text(), "09:05:03");
    EXPECT_EQ(Get_Local_Mill_Time(), 9 * 3600000 + 5 * 60000 + 3000 + 250);
    EXPECT_EQ(kw::now_text(), "7 Mar 2026 09:05:03");  // C locale short date, long time
    // The tick is a signed 32-bit count, so a negative one must come back unchanged.
    clock.set_tick(-5);
    EXPECT_EQ(Get_Mill_Time(), -5);
    EXPECT_EQ(Get_Computer_Uptime().front(), ' ');
}

}  // namespace
