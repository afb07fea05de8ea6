#pragma once
// Cuts a rectangle of MCUs out of a baseline JPEG into a small JPEG of its own, so that
// a few columns of a frame can be decoded without decoding the rest: the entropy data
// of the MCUs around them is only stepped over (no coefficients, no IDCT), and the
// MCUs inside are copied bit for bit, with only their DC differences coded anew.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::video {

class JpegCutter {
  public:
    JpegCutter();
    ~JpegCutter();
    JpegCutter(const JpegCutter&) = delete;
    JpegCutter& operator=(const JpegCutter&) = delete;

    // Where the cut picture lies in the whole one, in pixels.
    struct Placement {
        int x = 0, y = 0, width = 0, height = 0;
    };

    // Makes `out` a JPEG of the MCUs that hold the rectangle (x, y, w, h) of the picture
    // in src and the chroma samples next to it, so that every pixel of the rectangle
    // decodes exactly as in the whole picture. False when src is not a
    // picture this can cut (not baseline, restart intervals, several scans, damaged or
    // short entropy data, a DC difference its table cannot code): decode src itself.
    bool cut(const uint8_t* src, size_t size, int x, int y, int w, int h, std::vector<uint8_t>& out,
             Placement& where);

  private:
    struct Tables;
    std::unique_ptr<Tables> tables_;  // built once for the tables a run of frames shares
    std::vector<uint8_t> plain_;      // the entropy data with its stuffed zero bytes taken out
};

}  // namespace platform::video
