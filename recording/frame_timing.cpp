// Frame and field timing of the recording file object: counts, periods, the 40 ms
// grid, heat times and the conversions from times and percentages to pictures.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/error_trap.h"
#include "core/time_utils.h"
#include "platform/vb_error.h"
#include "recording/video_file_handler.h"

namespace {

// a - b and a + b on the wrapping millisecond tick.
int32_t tick_diff(int32_t a, int32_t b) {
    // Unsigned arithmetic wraps where signed overflow would be undefined. From 2147483647 to
    // -2147483648 is thus 1 ms.
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t tick_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Rounds halves to the even neighbour, so 2.5 gives 2 and 3.5 gives 4; a value outside 32 bits
// raises error 6.
int32_t to_i32(double v) {
    if (!std::isfinite(v) || v >= 2147483648.0 || v < -2147483648.0)
        throw platform::VbError(6, "cls_VideoFile_handler", "Overflow");
    // The range is tested again after rounding: 2147483647.5 passes the first test but rounds up
    // to 2147483648.
    const int64_t r = kw::round_half_even(v);
    if (r < INT32_MIN || r > INT32_MAX)
        throw platform::VbError(6, "cls_VideoFile_handler", "Overflow");
    return static_cast<int32_t>(r);
}

}  // namespace

namespace kw {

// Takes the nearest multiple of 40 less 10, with halves going to the even multiple: 1000 gives
// 990, while 1020 and 1060 both give 1030.
int32_t grid_time(int32_t capture_mill) {
    // The tick wraps, and so does its grid.
    const int64_t t = round_half_even(capture_mill / 40.0) * 40 - 10;
    // Near the lowest tick the result leaves 32 bits: -2147483648 gives -2147483650, which wraps
    // to 2147483646.
    return static_cast<int32_t>(static_cast<uint32_t>(t));
}

}  // namespace kw

int32_t cls_VideoFile_handler::QX3_Num_Frames() {
    int32_t frames = std::max<int32_t>(0, header().Frames_count());
    // A capture that ended without its close (power cut, crash) left whole records that
    // its header does not count: they belong to the heat.
    if (rec_.file.is_open() && qx3_or_none().sample_size > 0) {
        // The division drops an incomplete last record: ten and a half records count as 10. The
        // larger of this and the header's count wins, so a file shorter than its header says does
        // not lower the result.
        const int64_t records =
            (rec_.file.length() - static_cast<int64_t>(kw::qx3::kHeaderBlockSize)) /
            qx3_or_none().sample_size;
        if (records > frames) frames = static_cast<int32_t>(std::min<int64_t>(records, INT32_MAX));
    }
    return frames;
}

// Two fields per frame, doubled in 64 bits and then capped, so a huge count cannot wrap to a
// negative one.
int32_t cls_VideoFile_handler::QX3_Num_fields() {
    const int64_t fields = 2 * static_cast<int64_t>(QX3_Num_Frames());
    return static_cast<int32_t>(std::min<int64_t>(fields, INT32_MAX));
}

void cls_VideoFile_handler::Calculate_Number_of_Fields() {
    // The stream table follows the header the trim was just written into.
    if (kw::rec::QxFile* q = qx_if(); q && qx_is_open()) q->Read_Stream_Info();
    // With an end set, the count is end less start: 11 and 111 give 100. Without one, the start is
    // taken off the value already held, so num_fields must hold the untrimmed count at that point.
    if (rec_.timing.trimmed_end != 0)
        rec_.timing.num_fields = rec_.timing.trimmed_end - rec_.timing.trimmed_start;
    else
        rec_.timing.num_fields -= rec_.timing.trimmed_start;
}

// The time one shown picture lasts: half the frame period where fields are shown singly, so 40
// gives 20 and 33 gives 16, the even neighbour of 16.5.
int16_t cls_VideoFile_handler::mill_per_frame() const {
    const auto period =
        static_cast<int16_t>(std::clamp<int32_t>(rec_.timing.frame_period, INT16_MIN, INT16_MAX));
    const std::string& s = rec_.suffix;
    const bool by_fields = ((s == "avi" || s == "AVI") && !rec_.timing.deinterlaced) ||
                           s == "sdv" || s == "qx1" || s == "qx2";
    return by_fields ? static_cast<int16_t>(kw::round_half_even(period / 2.0)) : period;
}

// Assumes 25 frames a second and uses the header's count alone, without the uncounted records
// QX3_Num_Frames finds. Results above 32767 are held there.
int16_t cls_VideoFile_handler::Seconds() {
    const int64_t s = kw::round_half_even(header().Frames_count() / 25.0);
    return static_cast<int16_t>(std::clamp<int64_t>(s, INT16_MIN, INT16_MAX));
}

void cls_VideoFile_handler::Running_Fps(int16_t fps) {
    header().RGB_fps(std::to_string(fps));
}

// Milliseconds from the recording's start to the shown picture; the second field lies 20 ms after
// the first.
int32_t cls_VideoFile_handler::RGB_TimeStamp() {
    return tick_diff(pos_.rounded_frame_time, header().Start_PC_mill(1)) +
           (pos_.field_to_show == 2 ? 20 : 0);
}

int32_t cls_VideoFile_handler::RGB_startmill() {
    return header().Start_PC_mill(1);
}

int32_t cls_VideoFile_handler::Multi_TimeStamp(int32_t) const {
    int32_t t = tick_add(tick_diff(pos_.rounded_frame_time, Old_HeatStart()),
                         pos_.field_to_show == 2 ? 20 : 0);
    // A goal compensation of 500 or more is ignored. With 5000 ms since the heat start, field 2
    // and a compensation of 100, the result is 5000 + 20 - 100 = 4920.
    const int16_t compensation = dv_or_none().goal_compensation();
    if (compensation < 500) t = tick_diff(t, compensation);
    return t;
}

int32_t cls_VideoFile_handler::xCurrent() const {
    return rec_.timing.deinterlaced ? pos_.displayed_frame : pos_.displayed_field;
}

// Fields are counted from the trim, the first kept one as 1: with a trimmed start of 11, field 11
// gives 1. Deinterlaced recordings give the displayed frame unchanged.
int32_t cls_VideoFile_handler::Current_net() const {
    if (rec_.timing.deinterlaced) return pos_.displayed_frame;
    return static_cast<int32_t>(std::clamp<int64_t>(
        static_cast<int64_t>(pos_.displayed_field) - rec_.timing.trimmed_start + 1, INT32_MIN,
        INT32_MAX));
}

int16_t cls_VideoFile_handler::xTime_stamp() const {
    (void)File_open();
    return 0;
}

// Turns a time into a frame or a field and stores it as the new target. A zero period or an
// overflow raises before the assignment, so the earlier target stays.
int32_t cls_VideoFile_handler::Synch_time(float ms) {
    int32_t result = 0;
    kw::trapped("Synch_time of Class Module cls_AVI_handler", [&] {
        if (rec_.timing.deinterlaced) {
            // Without this test the floating-point division would give infinity or NaN, which
            // to_i32 would report as an overflow instead.
            if (rec_.timing.frame_period == 0)
                throw platform::VbError(11, "Synch_time", "Division by zero");
            pos_.eff_frameno = to_i32(static_cast<double>(ms) / rec_.timing.frame_period);
            result = pos_.eff_frameno;
        } else {
            if (rec_.timing.field_period == 0)
                throw platform::VbError(11, "Synch_time", "Division by zero");
            // Fields count from 1. At 20 ms a field, 200 ms gives 11, and a trimmed start of 11
            // moves that to 21. The 1 is added before rounding, which matters at halves: 10 ms
            // gives 1.5 and so 2.
            pos_.target_field = to_i32(static_cast<double>(ms) / rec_.timing.field_period + 1);
            if (rec_.timing.trimmed_start > 0) pos_.target_field += rec_.timing.trimmed_start - 1;
            result = pos_.target_field;
        }
    });
    return result;
}

// 25 percent of 300 fields targets field 75. An overflow gives the empty answer, which callers can
// tell from picture 0.
std::optional<int32_t> cls_VideoFile_handler::Synch_percentage(int16_t percent) {
    try {
        if (rec_.timing.deinterlaced) {
            pos_.eff_frameno =
                to_i32(static_cast<double>(percent) * rec_.timing.num_frames / 100.0);
            return pos_.eff_frameno;
        }
        pos_.target_field = to_i32(static_cast<double>(percent) * rec_.timing.num_fields / 100.0);
        return pos_.target_field;
    } catch (const platform::VbError& e) {
        // Trapped in every run, as the older clips' players expect an empty answer.
        QXZ_Error_Handler(e.description(), e.number(), 0,
                          "Synch_percentage of Class Module cls_AVI_handler");
        return std::nullopt;
    }
}

int16_t cls_VideoFile_handler::Synch_model(int16_t model_frame) const {
    // The sum must fit 16 bits or error 6 is raised; only then is it brought into the recording.
    // An offset of -5 with model frame 3 gives -2 and so frame 1.
    const int32_t sum = pos_.video_offset + model_frame;
    if (sum > INT16_MAX || sum < INT16_MIN) throw platform::VbError(6, "Synch_model", "Overflow");
    int32_t n = sum;
    if (n <= 0) n = 1;
    // The upper limit comes last, so a recording with no frames gives 0, not 1.
    if (n > rec_.timing.num_frames) n = rec_.timing.num_frames;
    return static_cast<int16_t>(std::clamp<int32_t>(n, INT16_MIN, INT16_MAX));
}

int32_t cls_VideoFile_handler::Effective_time() const {
    return to_i32(pos_.effective_time);
}

// Seconds with two decimals, from the time already rounded to whole milliseconds: 12340 gives
// "12.34". The longest 32-bit value fits the buffer easily.
std::string cls_VideoFile_handler::Formatted_Time() const {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", Effective_time() / 1000.0);
    return text;
}

// Keeping makes the player's present time the base; otherwise the base goes back to 0.
void cls_VideoFile_handler::Set_Base_time(bool keep) {
    pos_.base_time = keep ? pos_.player_time : 0;
}

// An AVI file answers 1 whatever trim is stored. Setting bit 0x20 folds ASCII capitals, so "Avi"
// matches too, and the size test comes first so that the three indexes exist.
int16_t cls_VideoFile_handler::Trimmed_Start() const {
    return rec_.suffix.size() == 3 && (rec_.suffix[0] | 0x20) == 'a' &&
                   (rec_.suffix[1] | 0x20) == 'v' && (rec_.suffix[2] | 0x20) == 'i'
               ? 1
               : rec_.timing.trimmed_start;
}
