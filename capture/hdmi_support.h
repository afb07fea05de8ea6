#pragma once
// Module_HDMI_Support: the text of a video format, as the source lists and the saved
// source show it.
#include <string>

#include "platform/video.h"

// "width*height/rate": the rate in frames a second from the frame duration, rounded to
// one decimal (halves to even) and written without trailing zeros ("1920*1080/25",
// "1920*1080/59.9"). "Corrupt data!" when the format block is missing; a frame duration
// of 0 is reported as "Process_AMT of Module Module_HDMI_Support" and gives "".
std::string Process_AMT(const platform::video::MediaType* amt);

namespace kw {

// Frames a second of a frame duration (100-ns units) rounded to one decimal, as text
// with the locale's decimal point and no trailing zeros; "" for a duration <= 0.
std::string rate_text(int64_t avg_time_per_frame);

}  // namespace kw
