#pragma once
// A rectangle of a shown field decoded on its own: the automatic finish detection reads
// a few columns along the goal line, and decodes no more of each frame than those.
#include <cstdint>
#include <memory>
#include <vector>

namespace kw::rec {

// A rectangle of the shown picture (the turned picture of a recording made on its side).
struct PictureRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// The pixels of a rectangle of a shown field, clipped to the picture: top-down rows of
// 3 * rect.w bytes (blue, green, red).
struct FieldRectPixels {
    PictureRect rect;
    int32_t width = 0, height = 0;  // the whole shown picture
    std::vector<uint8_t> bgr;
};

// The frame rows and columns last decoded for a rectangle, and the decoder (one per
// recording file object).
struct FieldRectCache;

}  // namespace kw::rec
