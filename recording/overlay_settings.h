#pragma once
// How the recording file object lays one picture over another when it draws the older
// formats: the overlay's mode and blend, the colour tolerances and luminance bounds.
#include <cstdint>

namespace kw::rec {

struct OverlaySettings {
    int16_t mode = 0;
    int16_t blend_factor = 0;
    int16_t tolerance[3] = {0, 0, 0};  // hue, saturation, luminance
    int16_t luminance_colour[2][3] = {{0, 0, 0}, {0, 0, 0}};
    int32_t luminance_bound[2] = {0, 0};
};

}  // namespace kw::rec
