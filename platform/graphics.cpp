#include "platform/graphics.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace platform::graphics {
namespace {

// Address of memory row r (0 = bottom row) of a picture with the given stride.
template <class T>
T* row_at(T* base, int64_t stride, int64_t r) {
    return base + r * stride;
}

}  // namespace

void Rotate90(const void* src, void* dst, int32_t width, int32_t height, int32_t* /*reserved*/) {
    if (!src || !dst || width <= 0 || height <= 0) return;
    const auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    const int64_t s_stride = row_bytes(width), d_stride = row_bytes(height);
    // In memory (rows bottom-up) source row r, column x lands in destination row
    // width - 1 - x, column r. Blocks of kRows x kCols keep the source lines of a block
    // in the first-level cache while each destination row gets a contiguous run.
    // A pixel moves as one 4-byte load and store: the byte past it is overwritten by the
    // next pixel of the run, so the last pixel of a run, and the last column of the
    // source (whose next byte may lie past the picture), move as 3 bytes.
    constexpr int32_t kRows = 256, kCols = 8;
    for (int32_t x0 = 0; x0 < width; x0 += kCols) {
        const int32_t x1 = std::min(width, x0 + kCols);
        for (int32_t r0 = 0; r0 < height; r0 += kRows) {
            const int32_t r1 = std::min(height, r0 + kRows);
            for (int32_t x = x0; x < x1; ++x) {
                uint8_t* out = row_at(d, d_stride, width - 1 - x) + 3 * int64_t{r0};
                const uint8_t* in = row_at(s, s_stride, r0) + 3 * int64_t{x};
                int32_t r = r0;
                if (x + 1 < width) {
                    for (; r + 1 < r1; ++r, out += 3, in += s_stride) {
                        uint32_t v;
                        std::memcpy(&v, in, 4);
                        std::memcpy(out, &v, 4);
                    }
                }
                for (; r < r1; ++r, out += 3, in += s_stride) std::memcpy(out, in, 3);
            }
        }
    }
}

void deinterlaceFrame2(const void* src, void* dst, int32_t width, int32_t height,
                       int32_t field_selector) {
    if (!src || !dst || width <= 0 || height <= 0) return;
    const auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    const int64_t stride = row_bytes(width);
    const size_t line = static_cast<size_t>(width) * 3;
    // Rows are counted from the top; memory holds them bottom-up.
    auto src_row = [&](int32_t top_row) { return s + (height - 1 - top_row) * stride; };
    auto dst_row = [&](int32_t top_row) { return d + (height - 1 - top_row) * stride; };
    const int32_t first = field_selector == 2 ? 1 : 0;
    if (first == 1 && height > 1) std::memmove(dst_row(0), src_row(1), line);
    if (first == 1 && height == 1) std::memmove(dst_row(0), src_row(0), line);
    for (int32_t r = first; r < height; r += 2) {
        std::memmove(dst_row(r), src_row(r), line);
        if (r + 1 < height) std::memmove(dst_row(r + 1), src_row(r), line);
    }
}

void ABlend(const void* src, void* target, const void* first, int32_t width, int32_t height,
            int32_t factor) {
    if (!src || !target || !first || width <= 0 || height <= 0) return;
    const auto* s = static_cast<const uint8_t*>(src);
    const auto* f = static_cast<const uint8_t*>(first);
    auto* t = static_cast<uint8_t*>(target);
    const int64_t stride = row_bytes(width);
    for (int64_t r = 0; r < height; ++r) {
        const uint8_t* sp = s + r * stride;
        const uint8_t* fp = f + r * stride;
        uint8_t* tp = t + r * stride;
        for (int32_t x = 0; x < width; ++x, sp += 3, fp += 3, tp += 3) {
            const int diff = std::max(
                {std::abs(sp[0] - fp[0]), std::abs(sp[1] - fp[1]), std::abs(sp[2] - fp[2])});
            if (diff > factor) std::memcpy(tp, sp, 3);
        }
    }
}

void LBlend(const void* src, void* target, int32_t width, int32_t height, int32_t mode) {
    if (!src || !target || width <= 0 || height <= 0 || (mode != 1 && mode != 2)) return;
    const auto* s = static_cast<const uint8_t*>(src);
    auto* t = static_cast<uint8_t*>(target);
    const int64_t stride = row_bytes(width);
    const size_t line = static_cast<size_t>(width) * 3;
    for (int64_t r = 0; r < height; ++r) {
        const uint8_t* sp = s + r * stride;
        uint8_t* tp = t + r * stride;
        if (mode == 1)
            for (size_t i = 0; i < line; ++i) tp[i] = std::max(tp[i], sp[i]);
        else
            for (size_t i = 0; i < line; ++i) tp[i] = std::min(tp[i], sp[i]);
    }
}

void FlipImageRGB24(void* pixels, int32_t width, int32_t height) {
    if (!pixels || width <= 0 || height <= 0) return;
    auto* p = static_cast<uint8_t*>(pixels);
    const int64_t stride = row_bytes(width);
    for (int64_t r = 0; r < height; ++r) {
        uint8_t* row = p + r * stride;
        for (int32_t a = 0, b = width - 1; a < b; ++a, --b)
            std::swap_ranges(row + 3 * a, row + 3 * a + 3, row + 3 * b);
    }
}

const char* BlendVersion() {
    static const char* const text = [] {
        static char buf[65];
        std::memset(buf, ' ', 64);
        buf[64] = '\0';
        const char name[] = "Kelpwave graphics 1.0";
        std::memcpy(buf, name, sizeof name - 1);
        return buf;
    }();
    return text;
}

namespace {
std::function<int64_t()>& cycle_counter() {
    static std::function<int64_t()> counter;
    return counter;
}
}  // namespace

void set_cycle_counter(std::function<int64_t()> counter) {
    cycle_counter() = std::move(counter);
}

int64_t GetCycleCount() {
    if (cycle_counter()) return cycle_counter()();
#if defined(__x86_64__) || defined(__i386__)
    return static_cast<int64_t>(__rdtsc());
#else
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
#endif
}

}  // namespace platform::graphics
