#pragma once
// Reading and writing bitmap pixels by their top-down position, from the bitmap's own
// memory, so that tests check the layout rather than the drawing calls.
#include <array>
#include <cstdint>

#include "capture/dib_section.h"

namespace kw::test {

using Bgr = std::array<uint8_t, 3>;

inline uint8_t* pixel_at(cDIBSection& dib, int x, int y) {
    return dib.DIBSectionBitsPtr() + (dib.Height() - 1 - y) * dib.BytesPerScanLine() + 3 * x;
}
inline Bgr bgr(cDIBSection& dib, int x, int y) {
    const uint8_t* p = pixel_at(dib, x, y);
    return {p[0], p[1], p[2]};
}
inline void set_bgr(cDIBSection& dib, int x, int y, Bgr c) {
    uint8_t* p = pixel_at(dib, x, y);
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
}

}  // namespace kw::test
