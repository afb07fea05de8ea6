#pragma once
// Our graphics routines for 24-bit pictures in the device-independent layout (blue,
// green, red; rows bottom-up, each padded to a multiple of 4 bytes): the 90-degree
// turn, de-interlacing, blends, mirroring and the processor's cycle counter. Source and
// destination are distinct buffers of the sizes stated; nothing is checked here.
#include <cstdint>
#include <functional>

namespace platform::graphics {

// Bytes of one row of a 24-bit picture width pixels wide.
constexpr int64_t row_bytes(int64_t width) {
    return (width * 3 + 3) & ~int64_t{3};
}

// Turns a width x height picture clockwise into a height x width one: the top row of
// the source becomes the right-hand column of the destination. The same turn is used
// wherever the system turns pictures. `reserved` is ignored (null or a 32-bit 0).
void Rotate90(const void* src, void* dst, int32_t width, int32_t height,
              int32_t* reserved = nullptr);
// Tests: the widest tiles Rotate90 may use (2 AVX-512, 1 AVX2, 0 pixel by pixel), so
// that each is checked on a processor that has the wider; returns the previous limit.
int limit_rotate_tiles(int level);

// Builds a full-height picture from one field of src by line doubling. Selector 2
// (field 1) keeps the odd rows counted from 0 at the top, selector 1 (field 2) the even
// rows; each kept row also fills the row below it (the top row, with field 1, takes the
// row under it). src and dst may be the same buffer.
void deinterlaceFrame2(const void* src, void* dst, int32_t width, int32_t height,
                       int32_t field_selector);
// The row of src (counted from 0 at the top) that deinterlaceFrame2 puts in row top_row
// of dst, so that a field can be drawn straight from its frame.
constexpr int32_t deinterlaced_row(int32_t top_row, int32_t height, int32_t field_selector) {
    const int32_t first = field_selector == 2 ? 1 : 0;
    if (top_row < first) return height > 1 ? 1 : 0;
    return top_row - ((top_row - first) & 1);
}

// Lays the moving parts of src over target: where src differs from first (the still
// background) by more than factor in any colour byte, target takes src's pixel.
void ABlend(const void* src, void* target, const void* first, int32_t width, int32_t height,
            int32_t factor);

// Trail blends of src into target, byte by byte: mode 1 keeps the lighter byte, mode 2
// the darker one; other modes leave target alone.
void LBlend(const void* src, void* target, int32_t width, int32_t height, int32_t mode);

// Mirrors the picture left to right, in place.
void FlipImageRGB24(void* pixels, int32_t width, int32_t height);

// 64 bytes of Windows-1252 text naming this library's version, space padded (a NUL
// follows the 64 bytes).
const char* BlendVersion();

// The processor's cycle counter (a steady nanosecond count where there is none).
int64_t GetCycleCount();
// Replaces the counter (tests); nullptr restores the processor's.
void set_cycle_counter(std::function<int64_t()> counter);

}  // namespace platform::graphics
