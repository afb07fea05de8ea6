#include "race/field_time.h"

#include <cstdio>
#include <cstdlib>

#include "core/time_utils.h"
#include "platform/clock.h"

namespace kw::viewer {

namespace {

// Wrapping 32-bit arithmetic: counters and ticks from a file may be anything.
int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

bool start_is_frame_of_run(const FieldTimeInput& in) {
    // Both counters count one camera run's frames: the start is a frame of the sample's
    // run when the frames counted between them took the time their stamps say. A run
    // started since counts from 1 again, so the stamps run seconds ahead of the count, as
    // they do by whole frames where frames were lost between the two; a quarter period
    // takes the stamps' jitter and keeps a half-period offset apart.
    if (in.start_hdmi_events <= 0 || in.capture_hdmi_events <= 0) return false;
    const int32_t period = in.whole_frames ? 20 : 40;
    const int64_t counted = static_cast<int64_t>(platform::clock::tick_diff(in.capture_hdmi_events,
                                                                            in.start_hdmi_events)) *
                            period;
    const int64_t stamped = platform::clock::tick_diff(in.capture_mill, in.start_mill);
    return std::llabs(stamped - counted) <= period / 4;
}

FieldTime compute_field_time(const FieldTimeInput& in) {
    FieldTime t;
    t.elapsed_hdmi_events =
        platform::clock::tick_diff(in.capture_hdmi_events, in.start_hdmi_events);
    t.elapsed_hdmi_events_mill = wrap_mul(t.elapsed_hdmi_events, in.whole_frames ? 20 : 40);
    t.elapsed_mill = platform::clock::tick_diff(in.capture_mill, in.start_mill);
    t.elapsed_rounded_mill = static_cast<int32_t>(kw::round_half_even(t.elapsed_mill / 40.0) * 40);
    t.rounding_mill = t.elapsed_rounded_mill - t.elapsed_mill;
    t.capture_local = in.capture_local;
    const bool no_start = in.start_mill == 0 && in.start_hdmi_events == 0;
    if (!no_start && !start_is_frame_of_run(in))
        // The start is no frame of this camera run (stamped at its own moment, or the
        // camera or the program started again since): no grid or count spans the two, and
        // the sample's own stamp less the start's moment is the time, under both methods.
        t.heat_time_mill = t.elapsed_mill;
    else if (in.frame_count)
        t.heat_time_mill = t.elapsed_hdmi_events_mill;
    else
        // A whole frame is one moment, 20 ms from the next: the 40 ms grid would move it
        // by up to 20 ms.
        t.heat_time_mill = in.whole_frames ? t.elapsed_mill : t.elapsed_rounded_mill;
    // The second field of a whole frame is the same picture at the same moment.
    if (!in.whole_frames && in.field_to_show == 2) {
        t.heat_time_mill = wrap_add(t.heat_time_mill, 20);
        t.capture_local = wrap_add(t.capture_local, 20);
    }
    return t;
}

std::string elapsed_text(int32_t heat_time_mill) {
    return Display_Mill_Time(heat_time_mill, false);
}

std::string delta_text(int32_t heat_time_mill, int32_t reference_mill) {
    const int64_t delta = static_cast<int64_t>(heat_time_mill) - reference_mill;
    if (delta < 0) return "---";
    if (delta > INT32_MAX) return Display_Mill_Time(INT32_MAX, false);
    return Display_Mill_Time(static_cast<int32_t>(delta), false);
}

std::string start_time_text(int32_t local_mill) {
    // The first nine characters of the unstripped heat-time text: the hours without a
    // leading zero, so a morning start keeps the comma of its hundredths (" 9:23:45,").
    return Display_Start_Time(local_mill).substr(0, 9);
}

std::string frame_size_text(int32_t width, int32_t height, bool rotated) {
    return std::to_string(width) + "*" + std::to_string(height) + (rotated ? "R" : "");
}

std::string file_size_text(int32_t segments, int64_t bytes) {
    const double mib = static_cast<double>(bytes) / 1048576.0;
    const int64_t tenths = kw::round_half_even(mib * 10);
    return std::to_string(segments) + "/" + std::to_string(tenths / 10) + "." +
           std::to_string(tenths % 10) + " MB";
}

std::string field_number_text(int32_t field) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", static_cast<int>(field));
    return buf;
}

std::string command_line_path(const std::string& command_line) {
    const auto first = command_line.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const auto last = command_line.find_last_not_of(" \t");
    std::string path = command_line.substr(first, last - first + 1);
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    return path;
}

}  // namespace kw::viewer
