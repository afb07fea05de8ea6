#pragma once
// The heat time of the field shown in the replay window, and the small texts the
// window shows about a recording. Plain values in, plain values out.
#include <cstdint>
#include <string>

namespace kw::viewer {

// What the heat time of a field is computed from: the heat's start and the sample read.
struct FieldTimeInput {
    int32_t start_hdmi_events = 0;    // capture frame counter at the heat's start
    int32_t capture_hdmi_events = 0;  // capture frame counter of the sample
    int32_t start_mill = 0;           // heat start on the PC millisecond tick
    int32_t capture_mill = 0;         // the sample's PC millisecond tick
    int32_t capture_local = 0;        // the sample's ms since local midnight
    int16_t field_to_show = 1;        // 1 or 2
    bool frame_count = false;         // frame-count timing instead of time stamps
    // Each frame a whole picture of one moment (a progressive recording, frame period
    // 20 ms), rather than two fields 20 ms apart on the 40 ms grid of an interlaced one.
    bool whole_frames = false;
};

// The times of one field, in ms (counts for the events).
struct FieldTime {
    int32_t elapsed_hdmi_events = 0;
    int32_t elapsed_hdmi_events_mill = 0;  // elapsed events x the frame period (40, 20)
    int32_t elapsed_mill = 0;              // capture tick - start tick, across the tick's wrap
    int32_t elapsed_rounded_mill = 0;      // on the 40 ms grid, halves to even
    int32_t rounding_mill = 0;             // rounded - elapsed
    int32_t heat_time_mill = 0;            // by the chosen method (or the stamps where the
                                           // start is no frame of the sample's camera run),
                                           // +20 for field 2 (interlaced)
    int32_t capture_local = 0;             // +20 for field 2 (interlaced)
};

// The heat time of a field is its own moment less the start's moment. A start is stored
// at its own moment, with no count: the field's stamp less the start's, under both
// methods. Where the start is a frame of the field's camera run (a recording written when
// a start took the newest frame's tick and count), the counted frames or the run's grid
// give it (the stamps' jitter gone), as they did.
FieldTime compute_field_time(const FieldTimeInput& in);
// The start is a frame of the camera run the sample is of: the frames counted between
// them took the time their stamps say, within a quarter of the frame period (the stamps'
// jitter). A start stamped at its own moment has no count (0) and is no frame.
bool start_is_frame_of_run(const FieldTimeInput& in);

// The elapsed-time label: the heat time, unstripped (" 00:01,24", "-00:01,20").
std::string elapsed_text(int32_t heat_time_mill);
// The delta label: "---" for a negative delta, else the delta unstripped.
std::string delta_text(int32_t heat_time_mill, int32_t reference_mill);
// The start-time label: the first nine characters of the unstripped clock time
// (" 10:23:45", " 9:23:45,").
std::string start_time_text(int32_t local_mill);
// The frame-size label: "1080*440R" for a rotated recording, "440*1080" otherwise.
std::string frame_size_text(int32_t width, int32_t height, bool rotated);
// The file-size label: segments, "/", MiB to one decimal, " MB" ("3/118.4 MB").
std::string file_size_text(int32_t segments, int64_t bytes);
// The field-number label: at least four digits ("0001").
std::string field_number_text(int32_t field);
// The recording path of a command line: quotes are stripped only when both ends are
// quotes; surrounding blanks go.
std::string command_line_path(const std::string& command_line);

}  // namespace kw::viewer
