/*
 * Writes a video format as text, its size followed by a frame rate worked out from the frame
 * duration.
 */
#include "capture/hdmi_support.h"

#include <QLocale>
#include <cmath>

#include "core/error_trap.h"

namespace kw {

std::string rate_text(int64_t avg_time_per_frame) {
    if (avg_time_per_frame <= 0) return "";
    // Units of 100 ns become milliseconds, then frames a second: 166833 gives 16.6833 ms, 59.94 a
    // second, 599 tenths and the text 59.9; 400000 gives 250 tenths and plain 25.
    const double fps = 1000.0 / (static_cast<double>(avg_time_per_frame) / 10000.0);
    const auto tenths = static_cast<int64_t>(std::nearbyint(fps * 10.0));
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0)
        text += QLocale().decimalPoint().toStdString() + std::to_string(tenths % 10);
    return text;
}

}  // namespace kw

std::string Process_AMT(const platform::video::MediaType* amt) {
    if (!amt || !amt->pbFormat) return "Corrupt data!";
    const platform::video::VideoInfoHeader& vih = *amt->pbFormat;
    if (vih.AvgTimePerFrame <= 0) {
        QXZ_Error_Handler("Division by zero", 11, 0, "Process_AMT of Module Module_HDMI_Support");
        return "";
    }
    return std::to_string(vih.bmiHeader.biWidth) + "*" + std::to_string(vih.bmiHeader.biHeight) +
           "/" + kw::rate_text(vih.AvgTimePerFrame);
}
