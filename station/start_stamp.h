#pragma once
// When a start came: what the heat's start is stamped with. A start handled late (its
// box change or message waited behind a message box or a busy link) keeps the stamp of
// the moment it came, not the one of the moment it was handled.
#include <cstdint>

namespace kw::station {

struct StartStamp {
    // Local milliseconds since midnight.
    int32_t local_mill = 0;
    // Capture tick of the newest frame then; 0 when the camera was not delivering then
    // (stopped, not started, or its newest frame older than two frame periods).
    int32_t frame_mill = 0;
    // Frames the camera had delivered by then.
    int32_t frame_events = 0;
    // The system tick then: the start's moment, stored as the heat's start.
    int32_t tick = 0;
};

}  // namespace kw::station
