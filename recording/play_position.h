#pragma once
// Where the recording file object is in the open recording: the frame and field shown
// last, the time they stand at, and how a position is asked for.
#include <cstdint>

namespace kw::rec {

struct PlayPosition {
    int32_t shown_frame = 0;      // the QX3 frame of the field shown last
    int32_t field_to_show = 0;    // which field of its frame: 1 or 2
    int32_t displayed_field = 0;  // the field and frame drawn last
    int32_t displayed_frame = 0;
    int32_t eff_frameno = 0;   // the frame a time or percentage asked for
    int32_t target_field = 0;  // the field a time or percentage asked for
    // The held sample's capture time on the 40 ms grid, less 10.
    int32_t rounded_frame_time = 0;
    float effective_time = 0;  // ms of the shown field or frame from the clip start
    float player_time = 0;     // ms of the frame read last from the clip start
    float base_time = 0;       // the player time kept as the base (Set_Base_time)
    int32_t percentage = 0;    // the frame read last, in percent of the clip
    int16_t video_offset = 0;
    int16_t synch_type = 0;
    int32_t flip = 0;
};

}  // namespace kw::rec
