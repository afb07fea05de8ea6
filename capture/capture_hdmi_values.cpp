// The capture object's read-only values (the source's names, the crop, the rates
// measured) and the values it only stores.
#include <algorithm>

#include "capture/capture_hdmi.h"
#include "capture/capture_hdmi_internal.h"
#include "capture/frame_intake.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "platform/clock.h"
#include "platform/vb_error.h"

using kw::capture_hdmi::round_even;
using platform::clock::tick_diff;

std::string cls_Capture_HDMI::Current_FriendlyName() const {
    return g_Current_FriendlyName;
}

std::string cls_Capture_HDMI::Current_PropertyString() const {
    return g_Current_PropertyString;
}

// Gives the size as it looks after the turn: a 640 x 480 crop with rotate on reads "480*640".
std::string cls_Capture_HDMI::Current_crop() const {
    return crop_.rotate ? std::to_string(crop_.h) + "*" + std::to_string(crop_.w)
                        : std::to_string(crop_.w) + "*" + std::to_string(crop_.h);
}

// A failing component yields an empty name instead of an error; on_source_lost relies on this to
// fall back to g_Current_FriendlyName.
std::string cls_Capture_HDMI::FriendlyName() {
    try {
        return comp().GetProperty("sourceFriendlyName");
    } catch (...) {
        return "";
    }
}

std::string cls_Capture_HDMI::Description() {
    try {
        return comp().GetProperty("sourceDescription");
    } catch (...) {
        return "";
    }
}

std::string cls_Capture_HDMI::DevicePath() {
    try {
        return comp().GetProperty("sourceDevicePath");
    } catch (...) {
        return "";
    }
}

// The result is 16 bits wide, so larger crops raise error 6: 100 x 100 gives 30000 and passes, 105
// x 105 would be 33075 and throws.
int16_t cls_Capture_HDMI::RGB_size() const {
    if (crop_.bytes > 32767) throw platform::VbError(6, "cls_Capture_HDMI", "Overflow");
    return static_cast<int16_t>(crop_.bytes);
}

// A distance that is negative or over ten seconds, such as one across a long stop, reads as 0.
int32_t cls_Capture_HDMI::last_Capture_delta() const {
    return (frame_.delta < 0 || frame_.delta > 10000) ? 0 : frame_.delta;
}

int16_t cls_Capture_HDMI::Running_Fps() const {
    return static_cast<int16_t>(std::clamp(round_even(frame_.running_rate), -32768, 32767));
}

// Frames 31 to 131 span 100 frame periods, so 2000 ms between them gives 50. It stays 0 until a
// 131st frame has been stamped.
float cls_Capture_HDMI::Measured_fps() const {
    if (frame_.tick131 == 0) return 0;
    const int32_t span = tick_diff(frame_.tick131, frame_.tick31);
    if (span == 0) {
        QXZ_Error_Handler("Division by zero", 11, 0,
                          "Measured_fps of Class Module cls_Capture_HDMI");
        return 0;
    }
    return static_cast<float>(round_even(100.0 / (span / 1000.0)));
}

// AvgTimePerFrame counts units of 100 ns: 400000 gives 25 frames a second. 0 means unknown, for
// which the callers here assume a 40 ms period.
float cls_Capture_HDMI::Format_fps() const {
    const int64_t period = source_.format.AvgTimePerFrame;
    return source_.format_read && period > 0 ? static_cast<float>(1e7 / static_cast<double>(period))
                                             : 0;
}

int32_t cls_Capture_HDMI::HDMI_10_mill() const {
    return tick_diff(frame_.tick31, frame_.tick21);
}

std::string cls_Capture_HDMI::HDMI_Sample_Dimensions() const {
    return std::to_string(source_.w) + "*" + std::to_string(source_.h);
}

// While a queued frame is being announced, its own count is given, so the event does not see
// losses that came later. Otherwise the component's drops and the intake's refusals are added.
uint32_t cls_Capture_HDMI::Lost_Frame_Num() const {
    if (queue_.own_lost) return queue_.frame_lost;
    return (component_ ? component_->lost_frames() : 0) + (intake_ ? intake_->refused() : 0);
}

// Two fields make a frame, the odd one first: field 5 gives 2.75, so frame 3 with parity 1, and
// field 6 gives 3.25, so frame 3 with parity 2.
void cls_Capture_HDMI::Calculate_field(int32_t in_field) {
    stored_.calc_frame = round_even((in_field + 0.5) / 2);
    stored_.calc_parity = (in_field % 2 != 0) ? 1 : 2;
}

void cls_Capture_HDMI::Set_Display_Rect(int16_t bottom, int16_t left, int16_t right, int16_t top) {
    stored_.rect_bottom = bottom;
    stored_.rect_left = left;
    stored_.rect_right = right;
    stored_.rect_top = top;
}

void cls_Capture_HDMI::Heat_Start_Milltime(int32_t hs_time) {
    if (id_ == "Goal") Clear_Buffers();
    stored_.heat_start = hs_time;
}
