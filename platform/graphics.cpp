#include "platform/graphics.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform::graphics {
namespace {

// Address of memory row r (0 = bottom row) of a picture with the given stride.
template <class T>
T* row_at(T* base, int64_t stride, int64_t r) {
    return base + r * stride;
}

}  // namespace

namespace {

// Source memory row r, columns x0 .. x1 - 1, one pixel at a time: destination row
// width - 1 - x, column r.
void rotate_pixels(const uint8_t* s, uint8_t* d, int32_t width, int64_t s_stride, int64_t d_stride,
                   int32_t r0, int32_t r1, int32_t x0, int32_t x1) {
    for (int32_t r = r0; r < r1; ++r)
        for (int32_t x = x0; x < x1; ++x)
            std::memcpy(row_at(d, d_stride, width - 1 - x) + 3 * int64_t{r},
                        row_at(s, s_stride, r) + 3 * int64_t{x}, 3);
}

#if defined(__x86_64__)
// Bands of this many source rows keep the lines a band reads in the first-level cache
// while the tiles walk along them.
constexpr int32_t kBandRows = 64;

// Four pixels of source row p and four of row q (12 bytes each) as one register of
// 32-bit pixels: row p in the low lane, row q in the high lane (the fourth byte of
// each pixel is whatever lay there). Each lane is one 16-byte load that ends with the
// run, starting 4 bytes before it; FromP: the low lane starts at its run instead (the
// picture's first memory row, which has nothing before it but has a row after it).
template <bool FromP>
__attribute__((target("avx2"))) inline __m256i widen_runs(const uint8_t* p, const uint8_t* q) {
    const __m256i from =
        FromP ? _mm256_setr_epi8(0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0, 4, 5, 6, 0, 7, 8,
                                 9, 0, 10, 11, 12, 0, 13, 14, 15, 0)
              : _mm256_setr_epi8(4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0, 4, 5, 6, 0,
                                 7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0);
    return _mm256_shuffle_epi8(
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(q - 4),
                            reinterpret_cast<const __m128i*>(FromP ? p : p - 4)),
        from);
}

// Narrows a column of eight 32-bit pixels (rows 0-3 in the low lane, 4-7 in the high
// one) to a run of 24 bytes at p. Not last: 28 bytes are written, the 4 past the run
// belong to the next tile of the row and are written again by it; last: exactly 24.
template <bool Last>
__attribute__((target("avx2"))) inline void narrow_run(uint8_t* p, __m256i v) {
    const __m256i to = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                        1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    v = _mm256_shuffle_epi8(v, to);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    const __m128i hi = _mm256_extracti128_si256(v, 1);
    if constexpr (Last) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 12), hi);
        const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(hi, 8));
        std::memcpy(p + 20, &tail, 4);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 12), hi);
    }
}

// One tile of 8 x 8 pixels: source rows from `in` (stride s_stride), destination rows
// from `out` downwards in memory (stride d_stride), 24 bytes each. Rows i and i + 4 share
// a register, so the 4 x 4 transposes in each lane leave whole columns.
template <bool Inside, bool Last>
__attribute__((target("avx2"))) inline void rotate_tile_avx2(const uint8_t* in, uint8_t* out,
                                                             int64_t s_stride, int64_t d_stride) {
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        const uint8_t* p = in + 12 * half;
        const __m256i a0 = widen_runs<!Inside>(p, p + 4 * s_stride);
        const __m256i a1 = widen_runs<false>(p + s_stride, p + 5 * s_stride);
        const __m256i a2 = widen_runs<false>(p + 2 * s_stride, p + 6 * s_stride);
        const __m256i a3 = widen_runs<false>(p + 3 * s_stride, p + 7 * s_stride);
        const __m256i t0 = _mm256_unpacklo_epi32(a0, a1), t1 = _mm256_unpackhi_epi32(a0, a1);
        const __m256i t2 = _mm256_unpacklo_epi32(a2, a3), t3 = _mm256_unpackhi_epi32(a2, a3);
        // Column 4 * half + j goes to destination row width - 1 - x - 4 * half - j.
        uint8_t* o = out - 4 * half * d_stride;
        narrow_run<Last>(o, _mm256_unpacklo_epi64(t0, t2));
        narrow_run<Last>(o - d_stride, _mm256_unpackhi_epi64(t0, t2));
        narrow_run<Last>(o - 2 * d_stride, _mm256_unpacklo_epi64(t1, t3));
        narrow_run<Last>(o - 3 * d_stride, _mm256_unpackhi_epi64(t1, t3));
    }
}

__attribute__((target("avx2"))) void rotate_tiles_avx2(const uint8_t* s, uint8_t* d, int32_t width,
                                                       int32_t rows, int32_t cols, int64_t s_stride,
                                                       int64_t d_stride) {
    for (int32_t r0 = 0; r0 < rows; r0 += kBandRows) {
        const int32_t r1 = std::min(rows, r0 + kBandRows);
        for (int32_t x = 0; x < cols; x += 8) {
            const uint8_t* in = row_at(s, s_stride, r0) + 3 * int64_t{x};
            uint8_t* out = row_at(d, d_stride, width - 1 - x) + 3 * int64_t{r0};
            for (int32_t r = r0; r < r1; r += 8, in += 8 * s_stride, out += 24) {
                const bool inside = r > 0;
                if (r + 8 >= rows)  // the runs end here: nothing past them is written
                    inside ? rotate_tile_avx2<true, true>(in, out, s_stride, d_stride)
                           : rotate_tile_avx2<false, true>(in, out, s_stride, d_stride);
                else
                    inside ? rotate_tile_avx2<true, false>(in, out, s_stride, d_stride)
                           : rotate_tile_avx2<false, false>(in, out, s_stride, d_stride);
            }
        }
    }
}

// The same tiles with AVX-512 byte permutes (VBMI), in three rounds that each merge
// pairs of registers: rows into pairs of rows, pairs into fours, fours into the eight
// pixels of each column. Loads and the last tile of a run are masked to the run's 24
// bytes; other stores write 32, the 8 past the run belonging to the next tile, which
// writes them again.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void rotate_tiles_vbmi(
    const uint8_t* s, uint8_t* d, int32_t width, int32_t rows, int32_t cols, int64_t s_stride,
    int64_t d_stride) {
    // Indices into two registers (0-31 the first, 32-63 the second) of 3-byte pixels.
    alignas(32) uint8_t ix[6][32] = {};
    for (int c = 0; c < 4; ++c)  // round 1: columns 0-3 (4-7) of rows r, r + 1
        for (int rr = 0; rr < 2; ++rr)
            for (int b = 0; b < 3; ++b) {
                ix[0][6 * c + 3 * rr + b] = static_cast<uint8_t>(32 * rr + 3 * c + b);
                ix[1][6 * c + 3 * rr + b] = static_cast<uint8_t>(32 * rr + 3 * (c + 4) + b);
            }
    for (int c = 0; c < 2; ++c)  // round 2: columns 0-1 (2-3) of four rows
        for (int rr = 0; rr < 4; ++rr)
            for (int b = 0; b < 3; ++b) {
                ix[2][12 * c + 3 * rr + b] =
                    static_cast<uint8_t>(32 * (rr / 2) + 6 * c + 3 * (rr % 2) + b);
                ix[3][12 * c + 3 * rr + b] =
                    static_cast<uint8_t>(32 * (rr / 2) + 6 * (c + 2) + 3 * (rr % 2) + b);
            }
    for (int rr = 0; rr < 8; ++rr)  // round 3: one column (and the next) of eight rows
        for (int b = 0; b < 3; ++b) {
            ix[4][3 * rr + b] = static_cast<uint8_t>(32 * (rr / 4) + 3 * (rr % 4) + b);
            ix[5][3 * rr + b] = static_cast<uint8_t>(32 * (rr / 4) + 12 + 3 * (rr % 4) + b);
        }
    const __m256i i1lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(ix[0]));
    const __m256i i1hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(ix[1]));
    const __m256i i2lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(ix[2]));
    const __m256i i2hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(ix[3]));
    const __m256i i3lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(ix[4]));
    const __m256i i3hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(ix[5]));
    const __mmask32 run = 0x00FFFFFF;
    for (int32_t r0 = 0; r0 < rows; r0 += kBandRows) {
        const int32_t r1 = std::min(rows, r0 + kBandRows);
        for (int32_t x = 0; x < cols; x += 8) {
            const uint8_t* in = row_at(s, s_stride, r0) + 3 * int64_t{x};
            uint8_t* out = row_at(d, d_stride, width - 1 - x) + 3 * int64_t{r0};
            for (int32_t r = r0; r < r1; r += 8, in += 8 * s_stride, out += 24) {
                __m256i a[8], p[8], u[8], c[8];
#pragma GCC unroll 8
                for (int i = 0; i < 8; ++i) a[i] = _mm256_maskz_loadu_epi8(run, in + i * s_stride);
#pragma GCC unroll 4
                for (int i = 0; i < 4;
                     ++i) {  // p[2i], p[2i + 1]: columns 0-3, 4-7 of rows 2i, 2i + 1
                    p[2 * i] = _mm256_permutex2var_epi8(a[2 * i], i1lo, a[2 * i + 1]);
                    p[2 * i + 1] = _mm256_permutex2var_epi8(a[2 * i], i1hi, a[2 * i + 1]);
                }
#pragma GCC unroll 2
                for (int i = 0; i < 2; ++i) {  // u[4i + k]: columns 2k, 2k + 1 of rows 4i to 4i + 3
                    u[4 * i] = _mm256_permutex2var_epi8(p[4 * i], i2lo, p[4 * i + 2]);
                    u[4 * i + 1] = _mm256_permutex2var_epi8(p[4 * i], i2hi, p[4 * i + 2]);
                    u[4 * i + 2] = _mm256_permutex2var_epi8(p[4 * i + 1], i2lo, p[4 * i + 3]);
                    u[4 * i + 3] = _mm256_permutex2var_epi8(p[4 * i + 1], i2hi, p[4 * i + 3]);
                }
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k) {  // c[j]: column j of the eight rows
                    c[2 * k] = _mm256_permutex2var_epi8(u[k], i3lo, u[k + 4]);
                    c[2 * k + 1] = _mm256_permutex2var_epi8(u[k], i3hi, u[k + 4]);
                }
                // Column j goes to destination row width - 1 - x - j.
                if (r + 8 >= rows) {
#pragma GCC unroll 8
                    for (int j = 0; j < 8; ++j)
                        _mm256_mask_storeu_epi8(out - j * d_stride, run, c[j]);
                } else {
#pragma GCC unroll 8
                    for (int j = 0; j < 8; ++j)
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out - j * d_stride), c[j]);
                }
            }
        }
    }
}

// The widest tiles this processor takes (2 AVX-512 VBMI, 1 AVX2, 0 none), at most the
// level set for tests.
int g_rotate_limit = 2;
int rotate_level() {
    static const int level = __builtin_cpu_supports("avx512vbmi") &&
                                     __builtin_cpu_supports("avx512vl") &&
                                     __builtin_cpu_supports("avx512bw")
                                 ? 2
                             : __builtin_cpu_supports("avx2") ? 1
                                                              : 0;
    return std::min(level, g_rotate_limit);
}

#endif

}  // namespace

void Rotate90(const void* src, void* dst, int32_t width, int32_t height, int32_t* /*reserved*/) {
    if (!src || !dst || width <= 0 || height <= 0) return;
    const auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    const int64_t s_stride = row_bytes(width), d_stride = row_bytes(height);
    // In memory (rows bottom-up) source row r, column x lands in destination row
    // width - 1 - x, column r.
    int32_t rows = 0, cols = 0;  // the part done in tiles
#if defined(__x86_64__)
    const int level = rotate_level();
    if (level > 0) {
        rows = height & ~7;
        cols = width & ~7;
        if (rows > 0 && cols > 0)
            (level == 2 ? rotate_tiles_vbmi : rotate_tiles_avx2)(s, d, width, rows, cols, s_stride,
                                                                 d_stride);
    }
#endif
    if (rows == 0 || cols == 0) rows = cols = 0;
    rotate_pixels(s, d, width, s_stride, d_stride, 0, height, cols, width);
    rotate_pixels(s, d, width, s_stride, d_stride, rows, height, 0, cols);
}

int limit_rotate_tiles(int level) {
#if defined(__x86_64__)
    const int previous = g_rotate_limit;
    g_rotate_limit = level;
    return previous;
#else
    return level;
#endif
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
