#pragma once
// Time values and texts, and small rounding and comparison helpers. All times are
// signed 32-bit milliseconds.
#include <cstdint>
#include <string>

#include "platform/clock.h"

// Heat time text "[H:]mm:ss,hh" rounded to hundredths (halves to even). Without strip
// a blank or "-" leads; with strip leading zeros and colons go ("1:23,45", "-5,30").
std::string Display_Mill_Time(int32_t ms, bool strip);
// Part of a time: "h" hours, "m" minutes, "s" seconds, "t" hundredths (cut, not
// rounded) of the time modulo 24 hours; 0 for any other letter.
int16_t Get_Time_Part(char part, int32_t ms);
// A heat's start as every window and export shows it: the layout of Display_Mill_Time
// unstripped (a blank, [H:]mm:ss,hh) of the clock's parts (Get_Time_Part), the hundredths
// cut as a clock shows them, never rounded up: 10:23:45.059 is 10:23:45,05 and a start
// at 10:23:59.999 stays in its minute. A start is a moment on the clock; the one text of
// it is what the results window's start boxes show.
std::string Display_Start_Time(int32_t local_ms);
// The millisecond tick (wraps; use differences only).
int32_t Get_Mill_Time();
// Milliseconds since local midnight.
int32_t Get_Local_Mill_Time();
// "YYYY-MM-DD"
std::string Today_Text();
// "yyyy-mm-dd hh:nn:ss", 24-hour clock.
std::string Now_Date_Time_Text();
// "HH:MM:SS", 24-hour clock.
std::string Now_Time_Text();
// "HH:MM:SS" of a local time in milliseconds since midnight (the seconds rounded down).
std::string Local_Mill_Time_Text(int32_t local_mill);
// Time since the program started, as Display_Mill_Time gives it, unstripped.
std::string Get_Program_Uptime();
// Display_Mill_Time of the time since the computer started, within the current day.
std::string Get_Computer_Uptime();
// value rounded to the nearest multiple of step (halves to even).
int32_t Round_To_Multiple(int32_t value, int16_t step);
// Frame of a field: fields 1 and 2 are frame 1, 3 and 4 frame 2; field 0 is frame 0.
int32_t Frame_Of_Field(int32_t field);
// 1 for an odd field number (negative ones too), 2 for an even one.
int16_t Field_Parity(int32_t field);
bool Is_Odd(int32_t value);
int32_t Min_Long(int32_t a, int32_t b);
// The larger (a when equal), rounded to a 32-bit integer with halves to even.
int32_t Max_Long(double a, double b);

namespace kw {

// A date and time in the system's short date and long time format, as the logs and
// the error report write "now".
std::string short_date_long_time(const platform::clock::DateTime& dt);
// Now in that format.
std::string now_text();
// Rounds to the nearest integer, halves to the even one. Past the 64-bit range the
// range's nearer end; NaN the low end.
int64_t round_half_even(double v);

}  // namespace kw
