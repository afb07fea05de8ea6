/*
 * Converts camera-style frames (YUYV, packed 24-bit RGB or BGR, MJPG) to BGR pixels, whole or by
 * rectangle, and also between YUYV or BGR and other YUV layouts. Whole BGR pictures are stored
 * bottom row first, while rectangles are written top row first with a signed stride that may run
 * backwards. The span helpers handle one row each, and the functions above them check sizes and
 * walk the rows. The pixel classes take a frame through set(), keep just its pointer, and convert
 * on demand, so the frame bytes must stay in place while they are used. YUYV and MJPG frames keep
 * their converted whole picture until the next set() and cut later BGR rectangles from it.
 */
#include "platform/video_convert.h"

#include <jpeglib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Compiles the vector paths on x86 whatever the build's instruction set flags are. Each such
// function carries its own target attribute, so it may run only after the matching CPU check.
#define KW_YUYV_SSSE3 1
#endif

namespace platform::video {

namespace {

inline uint8_t clamp8(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// One BT.601 video-range pixel into blue, green, red.
inline void yuv_pixel(int y, int u, int v, uint8_t* out) {
    // Fixed point with 8 fraction bits, where the 128 added before each shift rounds to nearest.
    // With neutral chroma, y = 235 gives (298 * 219 + 128) >> 8 = 255 and y = 16 gives 0. Luma
    // above 235 overshoots, as y = 255 gives 278, so each result goes through clamp8.
    const int c = 298 * (y - 16);
    const int d = u - 128, e = v - 128;
    out[0] = clamp8((c + 516 * d + 128) >> 8);
    out[1] = clamp8((c - 100 * d - 208 * e + 128) >> 8);
    out[2] = clamp8((c + 409 * e + 128) >> 8);
}

// Tells whether a buffer holds height rows, where the last row needs just its pixels and not the
// padding up to the stride. For stride 1344, 1280 bytes a row and 480 rows, that is 1344 * 479 +
// 1280 = 645056 bytes. The height test must come first, because height - 1 would turn into a huge
// unsigned number for a height of 0.
bool fits(size_t src_size, int height, int stride, int row_bytes) {
    if (height <= 0 || row_bytes <= 0 || stride < row_bytes) return false;
    return src_size >= static_cast<size_t>(stride) * (height - 1) + static_cast<size_t>(row_bytes);
}

// Copies packed 24-bit rows in reverse order, so source row 0 lands in destination row height - 1.
// Swap exchanges the first and third byte of each pixel. A source stride of 0 means rows without
// padding, and dst must have room for height rows of dst_stride bytes, as only the source size is
// checked.
template <bool Swap>
bool packed24(const uint8_t* src, size_t src_size, int width, int height, int src_stride,
              uint8_t* dst, int dst_stride) {
    const int row_bytes = width * 3;
    if (src_stride == 0) src_stride = row_bytes;
    if (!fits(src_size, height, src_stride, row_bytes)) return false;
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = src + static_cast<size_t>(y) * src_stride;
        uint8_t* d = dst + static_cast<size_t>(height - 1 - y) * dst_stride;
        if constexpr (Swap) {
            for (int x = 0; x < width; ++x) {
                d[3 * x] = s[3 * x + 2];
                d[3 * x + 1] = s[3 * x + 1];
                d[3 * x + 2] = s[3 * x];
            }
        } else {
            std::memcpy(d, s, static_cast<size_t>(row_bytes));
        }
    }
    return true;
}

}  // namespace

namespace {

// Whether a rectangle lies inside a width x height picture.
bool inside(int width, int height, int x, int y, int w, int h) {
    // The size is subtracted from the picture instead of added to the position, so a large x or y
    // can't overflow the sum. An empty rectangle counts as outside.
    return w > 0 && h > 0 && x >= 0 && y >= 0 && x <= width - w && y <= height - h;
}

// Pixels [x, x + n) of one YUYV row, one at a time.
void yuyv_span_plain(const uint8_t* row, int x, int n, uint8_t* d) {
    for (int i = 0; i < n; ++i, d += 3) {
        // Two pixels share four bytes laid out Y0 U Y1 V. Pixel 5 is in group 5 >> 1 = 2, at bytes
        // 8 to 11, and being odd takes its luma from byte 10.
        const uint8_t* p = row + 4 * ((x + i) >> 1);
        yuv_pixel(p[((x + i) & 1) * 2], p[1], p[3], d);
    }
}

#ifdef KW_YUYV_SSSE3
// pshufb masks that lay 16 blue, green and red bytes out as 48 bytes of BGR pixels.
struct Interleave {
    // The 16-byte alignment is needed by the aligned loads in the span functions, which also walk
    // this table as nine consecutive vectors, indexed 3 * block + channel.
    alignas(16) uint8_t m[3][3][16];  // [output block][channel][byte]
    Interleave() {
        for (int o = 0; o < 3; ++o)
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 16; ++i) {
                    // k is the byte's place among the 48 output bytes, so k % 3 is its channel and
                    // k / 3 its pixel. Block 1, byte 0 has k = 16, which is the green of pixel 5.
                    // A mask byte with the top bit set makes pshufb write zero, so the three
                    // shuffled channels can simply be ORed together.
                    const int k = 16 * o + i;
                    m[o][c][i] = (k % 3 == c) ? static_cast<uint8_t>(k / 3) : 0x80;
                }
    }
};
// Filled once during static initialisation and shared, read-only, by the SSSE3 and AVX2 spans.
const Interleave g_interleave;

// Eight pixels' blue, green and red from eight Y and their U and V, all 16-bit. The
// terms are kept in quarter units (each coefficient x 8, multiplied by (value << 7) and
// the high 16 bits taken), so the sum rounds as the plain conversion does but for an
// occasional 1.
__attribute__((target("ssse3"))) inline void yuv8(__m128i y, __m128i u, __m128i v, __m128i& b,
                                                  __m128i& g, __m128i& r) {
    // A shift of 7 is the most that fits, since 255 - 16 = 239 becomes 30592 in a signed 16-bit
    // lane and one more bit would overflow. For y = 235 this gives (219 * 128 * 2384) >> 16 = 1019
    // quarter units.
    const __m128i yt = _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(y, _mm_set1_epi16(16)), 7),
                                       _mm_set1_epi16(298 * 8));
    const __m128i d = _mm_slli_epi16(_mm_sub_epi16(u, _mm_set1_epi16(128)), 7);
    const __m128i e = _mm_slli_epi16(_mm_sub_epi16(v, _mm_set1_epi16(128)), 7);
    // Half of one unit when counted in quarters, so the final shift by 2 rounds to nearest: (1019
    // + 2) >> 2 = 255. The results can still lie outside 0 to 255, and the caller's unsigned pack
    // clamps them.
    const __m128i two = _mm_set1_epi16(2);
    b = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(yt, _mm_mulhi_epi16(d, _mm_set1_epi16(516 * 8))), two), 2);
    g = _mm_srai_epi16(
        _mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(yt, _mm_mulhi_epi16(d, _mm_set1_epi16(100 * 8))),
                                    _mm_mulhi_epi16(e, _mm_set1_epi16(208 * 8))),
                      two),
        2);
    r = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(yt, _mm_mulhi_epi16(e, _mm_set1_epi16(409 * 8))), two), 2);
}

// 16 pixels a step from an even pixel; returns the pixels done (a multiple of 16).
__attribute__((target("ssse3"))) int yuyv_span_ssse3(const uint8_t* s, int n, uint8_t* d) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    const auto* mk = reinterpret_cast<const __m128i*>(&g_interleave.m[0][0][0]);
    int done = 0;
    for (; done + 16 <= n; done += 16, s += 32, d += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        // Each 16-bit word holds luma in its low byte and chroma in its high byte, so the shift
        // leaves the words U0 V0 U1 V1 and so on.
        const __m128i uva = _mm_srli_epi16(a, 8), uvc = _mm_srli_epi16(c, 8);
        // Doubles the chroma across its pixel pair: kU turns U0 V0 U1 V1 into U0 U0 U1 U1, and kV
        // turns it into V0 V0 V1 V1. Each is applied to the low and then the high four words.
        constexpr int kU = _MM_SHUFFLE(2, 2, 0, 0), kV = _MM_SHUFFLE(3, 3, 1, 1);
        const __m128i ua = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uva, kU), kU);
        const __m128i va = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uva, kV), kV);
        const __m128i uc = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uvc, kU), kU);
        const __m128i vc = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uvc, kV), kV);
        __m128i b0, g0, r0, b1, g1, r1;
        yuv8(_mm_and_si128(a, low), ua, va, b0, g0, r0);
        yuv8(_mm_and_si128(c, low), uc, vc, b1, g1, r1);
        // Narrows two groups of eight to 16 bytes and saturates to 0 to 255, doing the work of
        // clamp8.
        const __m128i b = _mm_packus_epi16(b0, b1);
        const __m128i g = _mm_packus_epi16(g0, g1);
        const __m128i r = _mm_packus_epi16(r0, r1);
        for (int o = 0; o < 3; ++o) {
            const __m128i out =
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, _mm_load_si128(mk + 3 * o)),
                                          _mm_shuffle_epi8(g, _mm_load_si128(mk + 3 * o + 1))),
                             _mm_shuffle_epi8(r, _mm_load_si128(mk + 3 * o + 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * o), out);
        }
    }
    return done;
}

// The same with 256-bit registers, 32 pixels a step. The packs work within each
// 128-bit lane, so the lanes are put back in pixel order before the interleave.
__attribute__((target("avx2"))) inline void yuv16(__m256i y, __m256i u, __m256i v, __m256i& b,
                                                  __m256i& g, __m256i& r) {
    // Same arithmetic and quarter units as yuv8, on sixteen pixels. A change to a coefficient or
    // to the rounding must be made in both, and in yuv_pixel, or a row would show steps where one
    // path hands over to the next.
    const __m256i yt =
        _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(y, _mm256_set1_epi16(16)), 7),
                           _mm256_set1_epi16(298 * 8));
    const __m256i d = _mm256_slli_epi16(_mm256_sub_epi16(u, _mm256_set1_epi16(128)), 7);
    const __m256i e = _mm256_slli_epi16(_mm256_sub_epi16(v, _mm256_set1_epi16(128)), 7);
    const __m256i two = _mm256_set1_epi16(2);
    b = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(yt, _mm256_mulhi_epi16(d, _mm256_set1_epi16(516 * 8))),
                         two),
        2);
    g = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_sub_epi16(_mm256_sub_epi16(yt, _mm256_mulhi_epi16(
                                                                   d, _mm256_set1_epi16(100 * 8))),
                                          _mm256_mulhi_epi16(e, _mm256_set1_epi16(208 * 8))),
                         two),
        2);
    r = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(yt, _mm256_mulhi_epi16(e, _mm256_set1_epi16(409 * 8))),
                         two),
        2);
}

// Like the SSSE3 span it needs an even first pixel and returns the pixels done, here a multiple of
// 32, leaving up to 31 to the caller.
__attribute__((target("avx2"))) int yuyv_span_avx2(const uint8_t* s, int n, uint8_t* d) {
    const __m256i low = _mm256_set1_epi16(0x00FF);
    const auto* mk = reinterpret_cast<const __m128i*>(&g_interleave.m[0][0][0]);
    __m256i masks[9];
    // The byte shuffle works inside each 128-bit lane, so both lanes get the same mask and
    // interleave their own 16 pixels independently.
    for (int i = 0; i < 9; ++i) masks[i] = _mm256_broadcastsi128_si256(_mm_load_si128(mk + i));
    int done = 0;
    for (; done + 32 <= n; done += 32, s += 64, d += 96) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
        const __m256i uva = _mm256_srli_epi16(a, 8), uvc = _mm256_srli_epi16(c, 8);
        constexpr int kU = _MM_SHUFFLE(2, 2, 0, 0), kV = _MM_SHUFFLE(3, 3, 1, 1);
        const __m256i ua = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(uva, kU), kU);
        const __m256i va = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(uva, kV), kV);
        const __m256i uc = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(uvc, kU), kU);
        const __m256i vc = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(uvc, kV), kV);
        __m256i b0, g0, r0, b1, g1, r1;
        yuv16(_mm256_and_si256(a, low), ua, va, b0, g0, r0);
        yuv16(_mm256_and_si256(c, low), uc, vc, b1, g1, r1);
        // Packed lanes hold pixels 0-7, 16-23 | 8-15, 24-31: reorder to 0-15 | 16-31.
        constexpr int kOrder = _MM_SHUFFLE(3, 1, 2, 0);
        const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(b0, b1), kOrder);
        const __m256i g = _mm256_permute4x64_epi64(_mm256_packus_epi16(g0, g1), kOrder);
        const __m256i r = _mm256_permute4x64_epi64(_mm256_packus_epi16(r0, r1), kOrder);
        __m256i out[3];
        for (int o = 0; o < 3; ++o)
            out[o] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, masks[3 * o]),
                                                     _mm256_shuffle_epi8(g, masks[3 * o + 1])),
                                     _mm256_shuffle_epi8(r, masks[3 * o + 2]));
        // After the interleave, the low lanes of the three blocks hold pixels 0-15 and the high
        // lanes pixels 16-31. The low ones therefore fill the first 48 bytes and the high ones the
        // next 48.
        for (int o = 0; o < 3; ++o) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * o),
                             _mm256_castsi256_si128(out[o]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48 + 16 * o),
                             _mm256_extracti128_si256(out[o], 1));
        }
    }
    return done;
}

const bool g_have_ssse3 = __builtin_cpu_supports("ssse3");
const bool g_have_avx2 = __builtin_cpu_supports("avx2");
#endif

// Pixels [x, x + n) of one YUYV row into n BGR pixels at d.
void yuyv_span(const uint8_t* row, int x, int n, uint8_t* d) {
#ifdef KW_YUYV_SSSE3
    // With 17 pixels there are still 16 for a vector step after an odd first pixel has been taken
    // off. Shorter spans go straight to the plain loop.
    if (g_have_ssse3 && n >= 17) {
        if (x & 1) {  // the first pixel shares its chroma with the one left of the span
            yuyv_span_plain(row, x, 1, d);
            ++x, --n, d += 3;
        }
        // Each stage moves x, n and d on by what it did, in multiples of 16, so x stays even for
        // the next one. For x = 3 and n = 120, one plain pixel leaves 119, AVX2 takes 96, SSSE3
        // takes 16 and the plain loop the last 7.
        if (g_have_avx2) {
            const int done = yuyv_span_avx2(row + 2 * x, n, d);
            x += done, n -= done, d += 3 * done;
        }
        const int done = yuyv_span_ssse3(row + 2 * x, n, d);
        x += done, n -= done, d += 3 * done;
    }
#endif
    yuyv_span_plain(row, x, n, d);
}

// Converts a rectangle after checking that the whole source picture fits its buffer, not just the
// rows it reads. Plain picks the one-pixel-at-a-time span at compile time. The first rectangle row
// goes to dst, and a negative dst_stride stores the following rows at lower addresses.
template <bool Plain>
bool yuyv_rect(const uint8_t* src, size_t src_size, int width, int height, int src_stride, int x,
               int y, int w, int h, uint8_t* dst, std::ptrdiff_t dst_stride) {
    // An odd width still occupies a full group for its last pixel, so 5 pixels take 12 bytes.
    const int row_bytes = ((width + 1) / 2) * 4;
    if (src_stride == 0) src_stride = row_bytes;
    if (!src || !dst || width <= 0 || !fits(src_size, height, src_stride, row_bytes) ||
        !inside(width, height, x, y, w, h))
        return false;
    for (int r = 0; r < h; ++r) {
        const uint8_t* s = src + static_cast<size_t>(y + r) * src_stride;
        uint8_t* d = dst + r * dst_stride;
        if constexpr (Plain)
            yuyv_span_plain(s, x, w, d);
        else
            yuyv_span(s, x, w, d);
    }
    return true;
}

}  // namespace

bool yuyv_to_bgr(const uint8_t* src, size_t src_size, int width, int height, int src_stride,
                 uint8_t* dst, int dst_stride) {
    // Both tests must come before the call, since the row offset is added to dst there and would
    // hide a null pointer from the check in yuyv_rect.
    if (!dst || height <= 0) return false;
    // Top-down rows into a bottom-up picture: start at its last row and go back.
    return yuyv_rect<false>(src, src_size, width, height, src_stride, 0, 0, width, height,
                            dst + static_cast<std::ptrdiff_t>(height - 1) * dst_stride,
                            -static_cast<std::ptrdiff_t>(dst_stride));
}

bool yuyv_rect_to_bgr(const uint8_t* src, size_t src_size, int width, int height, int src_stride,
                      int x, int y, int w, int h, uint8_t* dst, std::ptrdiff_t dst_stride) {
    return yuyv_rect<false>(src, src_size, width, height, src_stride, x, y, w, h, dst, dst_stride);
}

// Takes the scalar path even where vector code is available, giving the exact rounding of
// yuv_pixel.
bool yuyv_rect_to_bgr_plain(const uint8_t* src, size_t src_size, int width, int height,
                            int src_stride, int x, int y, int w, int h, uint8_t* dst,
                            std::ptrdiff_t dst_stride) {
    return yuyv_rect<true>(src, src_size, width, height, src_stride, x, y, w, h, dst, dst_stride);
}

namespace {

// Video-range luma (16..235) and chroma (16..240) to the full range of JPEG, with the
// coefficients of the BGR conversion, so both give the same colours.
inline uint8_t full_luma(int y) {
    // Stretches 16 to 0 and 235 to 255, and clamps luma outside that range.
    return clamp8((298 * (y - 16) + 128) >> 8);
}
// c is the sum of n chroma samples.
inline uint8_t full_chroma(int sum, int n) {
    // Averages with rounding before stretching about the neutral 128. A mean of 240 gives ((291 *
    // 112 + 128) >> 8) + 128 = 255, and 128 stays 128.
    const int c = (sum + n / 2) / n;
    return clamp8(((291 * (c - 128) + 128) >> 8) + 128);  // 255 / 224 in 1/256
}

#ifdef KW_YUYV_SSSE3
// 8 luma samples a step (any first pixel: luma sits at every second byte).
__attribute__((target("ssse3"))) int luma_span_ssse3(const uint8_t* s, int n, uint8_t* d) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    int done = 0;
    for (; done + 8 <= n; done += 8, s += 16, d += 8) {
        const __m128i y = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), low);
        // The same quarter-unit scaling as yuv8, so full_luma and this span agree except for an
        // occasional 1.
        const __m128i t = _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(y, _mm_set1_epi16(16)), 7),
                                          _mm_set1_epi16(298 * 8));
        const __m128i v = _mm_srai_epi16(_mm_add_epi16(t, _mm_set1_epi16(2)), 2);
        // Only the low 8 bytes are stored, so nothing is written past the pixels counted in done.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
    }
    return done;
}

// From an even first pixel, 4 Cb and 4 Cr samples a step out of two rows (a and b; the
// same row for a last odd row).
__attribute__((target("ssse3"))) int chroma_span_ssse3(const uint8_t* a, const uint8_t* b, int n,
                                                       uint8_t* cb, uint8_t* cr) {
    // The packed bytes alternate Cb and Cr. This gathers the four Cb into the low 4 bytes and the
    // four Cr into the next 4, so they can be split as two 32-bit halves.
    const __m128i split = _mm_setr_epi8(0, 2, 4, 6, 1, 3, 5, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    int done = 0;  // chroma samples
    for (; done + 4 <= n; done += 4, a += 16, b += 16) {
        // 16 source bytes cover 8 pixels, which is four U and V pairs. Horizontal averaging isn't
        // needed, because both pixels of an output sample use the same pair.
        const __m128i ca = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)), 8);
        const __m128i cb2 = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 8);
        // Mean of the two rows, rounded as full_chroma does.
        const __m128i c =
            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(ca, cb2), _mm_set1_epi16(1)), 1);
        const __m128i t = _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(c, _mm_set1_epi16(128)), 7),
                                          _mm_set1_epi16(291 * 8));
        const __m128i v = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(t, _mm_set1_epi16(2)), 2),
                                        _mm_set1_epi16(128));
        const __m128i bytes = _mm_shuffle_epi8(_mm_packus_epi16(v, v), split);
        const uint64_t both = static_cast<uint64_t>(_mm_cvtsi128_si64(bytes));
        const uint32_t u = static_cast<uint32_t>(both), w = static_cast<uint32_t>(both >> 32);
        std::memcpy(cb + done, &u, 4);
        std::memcpy(cr + done, &w, 4);
    }
    return done;
}
#endif

}  // namespace

// Writes a w x h luma plane and two chroma planes of (w + 1) / 2 by (h + 1) / 2 samples, in full
// range. Source checks match those of the BGR path, but the caller must size the planes and
// strides. Luma and chroma are done in separate passes, since one chroma row draws on two source
// rows.
bool yuyv_rect_to_yuv420(const uint8_t* src, size_t src_size, int width, int height, int src_stride,
                         int x, int y, int w, int h, uint8_t* const planes[3],
                         const int strides[3]) {
    const int row_bytes = ((width + 1) / 2) * 4;
    if (src_stride == 0) src_stride = row_bytes;
    if (!src || !planes[0] || !planes[1] || !planes[2] || width <= 0 ||
        !fits(src_size, height, src_stride, row_bytes) || !inside(width, height, x, y, w, h))
        return false;
    auto row = [&](int r) { return src + static_cast<size_t>(y + r) * src_stride; };
    for (int r = 0; r < h; ++r) {
        const uint8_t* s = row(r) + 2 * static_cast<size_t>(x);
        uint8_t* d = planes[0] + static_cast<size_t>(r) * strides[0];
        int i = 0;
#ifdef KW_YUYV_SSSE3
        if (g_have_ssse3) i = luma_span_ssse3(s, w, d);
#endif
        // Finishes what the vector loop left, or does the whole row when i is still 0.
        for (; i < w; ++i) d[i] = full_luma(s[2 * i]);
    }
    const int cw = (w + 1) / 2;
    for (int r = 0; r < (h + 1) / 2; ++r) {
        const uint8_t* a = row(2 * r);
        // With an odd height the last chroma row has one source row, which then counts twice and
        // leaves the mean unchanged.
        const uint8_t* b = 2 * r + 1 < h ? row(2 * r + 1) : a;
        uint8_t* cb = planes[1] + static_cast<size_t>(r) * strides[1];
        uint8_t* cr = planes[2] + static_cast<size_t>(r) * strides[2];
        int i = 0;
#ifdef KW_YUYV_SSSE3
        // From an even first pixel each sample's two pixels share one YUYV pair.
        if (g_have_ssse3 && !(x & 1) && (w & 1) == 0)
            i = chroma_span_ssse3(a + 2 * static_cast<size_t>(x), b + 2 * static_cast<size_t>(x),
                                  cw, cb, cr);
#endif
        for (; i < cw; ++i) {
            // The pairs of the sample's two pixels (one pixel at an odd right edge).
            const int p0 = (x + 2 * i) >> 1;
            // For an odd x the two pixels lie in different groups: x = 3, i = 0 gives p0 = 1 and
            // p1 = 2, so both are averaged. For an even x, p0 and p1 are equal. The min keeps the
            // last sample of an odd width from reaching beyond the rectangle.
            const int p1 = (x + std::min(2 * i + 1, w - 1)) >> 1;
            const uint8_t* a0 = a + 4 * p0;
            const uint8_t* a1 = a + 4 * p1;
            const uint8_t* b0 = b + 4 * p0;
            const uint8_t* b1 = b + 4 * p1;
            cb[i] = full_chroma(a0[1] + a1[1] + b0[1] + b1[1], 4);
            cr[i] = full_chroma(a0[3] + a1[3] + b0[3] + b1[3], 4);
        }
    }
    return true;
}

// Expects full-range planes such as yuyv_rect_to_yuv420 writes, and repeats each chroma sample
// over its 2 x 2 pixels without smoothing. Nothing is checked, so the planes must cover w x h and
// the stride may be negative for a bottom-up picture.
void yuv420_to_bgr(const uint8_t* const planes[3], const int strides[3], int w, int h, uint8_t* dst,
                   std::ptrdiff_t dst_stride) {
    // The JPEG decoder's conversion (JFIF), in 16.16 fixed point.
    for (int r = 0; r < h; ++r) {
        const uint8_t* y = planes[0] + static_cast<size_t>(r) * strides[0];
        const uint8_t* cb = planes[1] + static_cast<size_t>(r / 2) * strides[1];
        const uint8_t* cr = planes[2] + static_cast<size_t>(r / 2) * strides[2];
        uint8_t* d = dst + r * dst_stride;
        for (int i = 0; i < w; ++i, d += 3) {
            // Factors are scaled by 65536, for example 1.402 becomes 91881, and adding 32768
            // rounds to nearest. The largest sums stay well inside 32 bits.
            const int l = y[i] << 16, u = cb[i / 2] - 128, v = cr[i / 2] - 128;
            d[0] = clamp8((l + 116130 * u + 32768) >> 16);
            d[1] = clamp8((l - 22554 * u - 46802 * v + 32768) >> 16);
            d[2] = clamp8((l + 91881 * v + 32768) >> 16);
        }
    }
}

// Reads a bottom-up BGR picture and writes top-down YUYV in video range. dst_stride 0 means rows
// without padding, with an odd width rounded up to a whole pair.
void bgr_to_yuyv(const uint8_t* src, int width, int height, uint8_t* dst, int dst_stride) {
    const int src_stride = bgr_stride(width);
    if (dst_stride == 0) dst_stride = ((width + 1) / 2) * 4;
    auto luma = [](const uint8_t* p) {
        // White gives ((220 * 255 + 128) >> 8) + 16 = 235 and black gives 16, so no clamp is
        // needed.
        return static_cast<uint8_t>(((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16);
    };
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = src + static_cast<size_t>(height - 1 - y) * src_stride;
        uint8_t* d = dst + static_cast<size_t>(y) * dst_stride;
        for (int x = 0; x < width; x += 2, d += 4) {
            const uint8_t* p0 = s + 3 * x;
            // At an odd right edge the last pixel stands in for its missing partner.
            const uint8_t* p1 = x + 1 < width ? p0 + 3 : p0;
            // These are sums of two pixels, so the chroma shift is 9 instead of 8 and the rounding
            // term 256. A pure blue pair has b = 510 and gives U = ((112 * 510 + 256) >> 9) + 128
            // = 240. Each row of factors adds up to 0, which keeps greys at 128.
            const int b = p0[0] + p1[0], g = p0[1] + p1[1], r = p0[2] + p1[2];
            d[0] = luma(p0);
            d[1] = clamp8(((-38 * r - 74 * g + 112 * b + 256) >> 9) + 128);
            d[2] = luma(p1);
            d[3] = clamp8(((112 * r - 94 * g - 18 * b + 256) >> 9) + 128);
        }
    }
}

bool rgb24_to_bgr(const uint8_t* src, size_t src_size, int width, int height, int src_stride,
                  uint8_t* dst, int dst_stride) {
    return packed24<true>(src, src_size, width, height, src_stride, dst, dst_stride);
}

bool bgr24_to_bgr(const uint8_t* src, size_t src_size, int width, int height, int src_stride,
                  uint8_t* dst, int dst_stride) {
    return packed24<false>(src, src_size, width, height, src_stride, dst, dst_stride);
}

// A failed start leaves a null handle, which check() reports on each use instead of the
// constructor failing.
MjpegDecoder::MjpegDecoder() : handle_(tjInitDecompress()) {}

MjpegDecoder::~MjpegDecoder() {
    if (handle_) tjDestroy(static_cast<tjhandle>(handle_));
}

// Reads just the JPEG header and compares its size with the expected one. decode() depends on
// this, because its output buffer is laid out for the expected width and height.
bool MjpegDecoder::check(const uint8_t* src, size_t src_size, int width, int height,
                         std::string& error) {
    auto* h = static_cast<tjhandle>(handle_);
    if (!h) {
        error = "The JPEG decoder could not be started";
        return false;
    }
    if (!src || src_size < 4 || src_size > 0x7FFFFFFF) {
        error = "Empty MJPG frame";
        return false;
    }
    int w = 0, hh = 0, sub = 0, cs = 0;
    if (tjDecompressHeader3(h, src, static_cast<unsigned long>(src_size), &w, &hh, &sub, &cs) !=
        0) {
        error = std::string("MJPG frame unreadable: ") + tjGetErrorStr2(h);
        return false;
    }
    if (w != width || hh != height) {
        error = "MJPG frame is " + std::to_string(w) + "x" + std::to_string(hh) + ", expected " +
                std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    return true;
}

bool MjpegDecoder::decode(const uint8_t* src, size_t src_size, int width, int height, uint8_t* dst,
                          int dst_stride, std::string& error) {
    if (!check(src, src_size, width, height, error)) return false;
    auto* h = static_cast<tjhandle>(handle_);
    // TurboJPEG also returns non-zero for damage it could decode past. Such a frame is accepted
    // with whatever pixels it produced, and only a fatal error is reported.
    if (tjDecompress2(h, src, static_cast<unsigned long>(src_size), dst, width, dst_stride, height,
                      TJPF_BGR, TJFLAG_BOTTOMUP) != 0 &&
        tjGetErrorCode(h) != TJERR_WARNING) {
        error = std::string("MJPG frame undecodable: ") + tjGetErrorStr2(h);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- rectangle decode

struct MjpegRectDecoder::State {
    jpeg_decompress_struct cinfo{};
    struct Errors {
        // Must stay the first member: jpeg_fail turns the manager's address back into the address
        // of the whole Errors.
        jpeg_error_mgr mgr;
        std::jmp_buf jump;
        char text[JMSG_LENGTH_MAX];
    } errors{};
    std::vector<uint8_t> row;  // one decoded row of the cropped columns
    // Stays false if creating the decompressor failed, and then neither decode() nor the
    // destructor touches cinfo.
    bool created = false;
};

namespace {

// libjpeg requires that its fatal error handler doesn't return. The message is saved first, then
// control jumps to the most recent setjmp, which must belong to a function that is still running.
void jpeg_fail(j_common_ptr c) {
    auto* e = reinterpret_cast<MjpegRectDecoder::State::Errors*>(c->err);
    (*c->err->format_message)(c, e->text);
    std::longjmp(e->jump, 1);
}

// Damaged data is decoded past, as the whole decode does; nothing goes to stderr.
void jpeg_note(j_common_ptr c, int level) {
    // libjpeg passes a negative level for corrupt data and zero or more for trace messages, which
    // are dropped.
    if (level < 0) ++c->err->num_warnings;
}

// A wrong size has its own outcome so that decode() can name both sizes. kRectFailed covers
// libjpeg errors as well as a row that couldn't be read.
enum RectOutcome { kRectOk, kRectFailed, kRectWrongSize };

// The libjpeg calls, in a function that holds nothing a longjmp could leak.
RectOutcome decode_rect_rows(MjpegRectDecoder::State& st, const uint8_t* src, size_t src_size,
                             int width, int height, int x, int y, int w, int h, uint8_t* dst,
                             std::ptrdiff_t dst_stride, int& got_w, int& got_h) {
    jpeg_decompress_struct& c = st.cinfo;
    // Any fatal error in the calls below comes back here with a non-zero value. Every exit aborts
    // the decompression, which returns the object to idle and keeps it for the next frame, even
    // with rows left unread.
    if (setjmp(st.errors.jump)) {
        jpeg_abort_decompress(&c);
        return kRectFailed;
    }
    jpeg_mem_src(&c, src, static_cast<unsigned long>(src_size));
    jpeg_read_header(&c, TRUE);
    got_w = static_cast<int>(c.image_width);
    got_h = static_cast<int>(c.image_height);
    if (got_w != width || got_h != height) {
        jpeg_abort_decompress(&c);
        return kRectWrongSize;
    }
    // Must be set after the header is read, which picks the defaults, and before the decompression
    // starts. It makes each decoded pixel three bytes in BGR order.
    c.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&c);
    // One MCU column more on each side where there is one (the crop widens to MCU
    // boundaries by itself), so the kept edge pixels see their real neighbours.
    const int mcu = c.max_h_samp_factor * DCTSIZE;
    JDIMENSION x0 = static_cast<JDIMENSION>(std::max(0, x - mcu));
    JDIMENSION cw = static_cast<JDIMENSION>(std::min(width, x + w + mcu)) - x0;
    // This may move x0 left and widen cw. With 16-pixel MCUs, x = 100 and w = 50 ask for 82
    // columns from 84 and get 86 columns from 80. It has to come after the start and before the
    // first row is read or skipped.
    if (static_cast<int>(cw) < width) jpeg_crop_scanline(&c, &x0, &cw);
    if (st.row.size() < static_cast<size_t>(cw) * 3)
        std::longjmp(st.errors.jump, 1);  // cannot happen: the row holds a whole frame's width
    if (y > 0) jpeg_skip_scanlines(&c, static_cast<JDIMENSION>(y));
    JSAMPROW row = st.row.data();
    // Computed from x0 as the crop left it, so the extra columns on the left are passed over. In
    // that example it is 20 pixels, or 60 bytes.
    const size_t from = static_cast<size_t>(x - static_cast<int>(x0)) * 3;
    for (int r = 0; r < h; ++r) {
        if (jpeg_read_scanlines(&c, &row, 1) != 1) {
            jpeg_abort_decompress(&c);
            return kRectFailed;
        }
        std::memcpy(dst + r * dst_stride, st.row.data() + from, static_cast<size_t>(w) * 3);
    }
    // The rows below the rectangle are never decoded.
    jpeg_abort_decompress(&c);
    return kRectOk;
}

}  // namespace

MjpegRectDecoder::MjpegRectDecoder() : state_(std::make_unique<State>()) {
    State& st = *state_;
    // The standard handlers are installed first, and then the two that would exit the process or
    // print are replaced. cinfo keeps a pointer into State, so State must stay at one address.
    st.cinfo.err = jpeg_std_error(&st.errors.mgr);
    st.errors.mgr.error_exit = jpeg_fail;
    st.errors.mgr.emit_message = jpeg_note;
    // Creating the decompressor can itself raise a fatal error, so the jump target has to be set
    // before it. A failure lands here with created still false.
    if (setjmp(st.errors.jump) == 0) {
        jpeg_create_decompress(&st.cinfo);
        st.created = true;
    }
}

MjpegRectDecoder::~MjpegRectDecoder() {
    if (state_->created) jpeg_destroy_decompress(&state_->cinfo);
}

// Checks the rectangle against the expected size, and the header must then match that size, so the
// rectangle also lies inside the real picture. The row buffer is grown before decode_rect_rows
// runs, which keeps allocation out of the code that longjmp can leave. On failure dst may already
// hold some rows.
bool MjpegRectDecoder::decode(const uint8_t* src, size_t src_size, int width, int height, int x,
                              int y, int w, int h, uint8_t* dst, std::ptrdiff_t dst_stride,
                              std::string& error) {
    State& st = *state_;
    if (!st.created) {
        error = "The JPEG decoder could not be started";
        return false;
    }
    if (!src || src_size < 4 || src_size > 0x7FFFFFFF) {
        error = "Empty MJPG frame";
        return false;
    }
    if (!dst || !inside(width, height, x, y, w, h)) {
        error = "The rectangle lies outside the MJPG frame";
        return false;
    }
    // Made once for the widest frame seen, never per frame.
    if (st.row.size() < static_cast<size_t>(width) * 3 + 64)
        st.row.resize(static_cast<size_t>(width) * 3 + 64);
    int got_w = 0, got_h = 0;
    // Cleared for each frame, so that a failure without a libjpeg message isn't reported with an
    // earlier frame's text.
    st.errors.text[0] = '\0';
    switch (decode_rect_rows(st, src, src_size, width, height, x, y, w, h, dst, dst_stride, got_w,
                             got_h)) {
        case kRectOk:
            return true;
        case kRectWrongSize:
            error = "MJPG frame is " + std::to_string(got_w) + "x" + std::to_string(got_h) +
                    ", expected " + std::to_string(width) + "x" + std::to_string(height);
            return false;
        default:
            error = st.errors.text[0] ? std::string("MJPG frame undecodable: ") + st.errors.text
                                      : std::string("MJPG frame ends before its rows");
            return false;
    }
}

// ---------------------------------------------------------------- frame pixels

void BgrPixels::set(const uint8_t* data, size_t size, int width, int height) {
    // Keeps the pointer without copying or checking. The size is tested when pixels are asked for.
    data_ = data;
    size_ = size;
    width_ = width;
    height_ = height;
}

const uint8_t* BgrPixels::whole() {
    if (!data_ || width_ <= 0 || height_ <= 0 ||
        size_ < static_cast<size_t>(bgr_frame_size(width_, height_))) {
        error_ = "Frame of " + std::to_string(size_) + " bytes is smaller than its format " +
                 std::to_string(width_) + "*" + std::to_string(height_);
        return nullptr;
    }
    return data_;
}

bool BgrPixels::rect(int x, int y, int w, int h, uint8_t* dst, std::ptrdiff_t dst_stride) {
    const uint8_t* all = whole();
    if (!all) return false;
    if (!dst || !inside(width_, height_, x, y, w, h)) {
        error_ = "The rectangle lies outside the frame";
        return false;
    }
    // The picture is stored bottom-up, so row y + r from the top is stored row height - 1 - (y +
    // r). In a 480-row frame, row 10 is stored row 469.
    const size_t stride = static_cast<size_t>(bgr_stride(width_));
    for (int r = 0; r < h; ++r)
        std::memcpy(
            dst + r * dst_stride,
            all + static_cast<size_t>(height_ - 1 - (y + r)) * stride + static_cast<size_t>(x) * 3,
            static_cast<size_t>(w) * 3);
    return true;
}

void YuyvPixels::set(const uint8_t* src, size_t size, int width, int height, int src_stride) {
    src_ = src;
    size_ = size;
    width_ = width;
    height_ = height;
    // A stride of 0 is resolved here to rows without padding, so the later calls get the actual
    // number.
    stride_ = src_stride ? src_stride : ((width + 1) / 2) * 4;
    // Drops the previous frame's picture while keeping its buffer for reuse.
    converted_ = false;
}

// Converts on the first call and returns the kept picture afterwards. The pointer leads into
// whole_, so its contents change when a later frame is converted. A failure leaves converted_
// false, and the next call tries again.
const uint8_t* YuyvPixels::whole() {
    if (converted_) return whole_.data();
    if (width_ <= 0 || height_ <= 0) {
        error_ = "YUYV frame without a size";
        return nullptr;
    }
    whole_.resize(static_cast<size_t>(bgr_frame_size(width_, height_)));
    if (!yuyv_to_bgr(src_, size_, width_, height_, stride_, whole_.data(), bgr_stride(width_))) {
        error_ = "YUYV frame of " + std::to_string(size_) + " bytes is smaller than its format " +
                 std::to_string(width_) + "*" + std::to_string(height_);
        return nullptr;
    }
    converted_ = true;
    return whole_.data();
}

bool YuyvPixels::rect(int x, int y, int w, int h, uint8_t* dst, std::ptrdiff_t dst_stride) {
    // With the whole picture at hand a copy is enough. Otherwise just the rectangle is converted,
    // and nothing is kept from it.
    if (converted_) {
        BgrPixels done;
        done.set(whole_.data(), whole_.size(), width_, height_);
        if (done.rect(x, y, w, h, dst, dst_stride)) return true;
        error_ = done.error();
        return false;
    }
    if (!dst || !inside(width_, height_, x, y, w, h)) {
        error_ = "The rectangle lies outside the frame";
        return false;
    }
    if (!yuyv_rect_to_bgr(src_, size_, width_, height_, stride_, x, y, w, h, dst, dst_stride)) {
        error_ = "YUYV frame of " + std::to_string(size_) + " bytes is smaller than its format " +
                 std::to_string(width_) + "*" + std::to_string(height_);
        return false;
    }
    return true;
}

// Works from the YUYV source even when the BGR picture exists, so the source bytes are still
// needed after whole().
bool YuyvPixels::rect_yuv420(int x, int y, int w, int h, uint8_t* const planes[3],
                             const int strides[3]) {
    if (!yuyv_rect_to_yuv420(src_, size_, width_, height_, stride_, x, y, w, h, planes, strides)) {
        error_ = "YUYV frame of " + std::to_string(size_) + " bytes is smaller than its format " +
                 std::to_string(width_) + "*" + std::to_string(height_);
        return false;
    }
    return true;
}

void MjpegPixels::set(const uint8_t* src, size_t size, int width, int height) {
    src_ = src;
    size_ = size;
    width_ = width;
    height_ = height;
    decoded_ = false;
}

// Decodes the frame once and keeps it for further calls. decode() fills error_ itself, and
// decoded_ is set only on success, so a partly written buffer isn't handed out.
const uint8_t* MjpegPixels::whole() {
    if (decoded_) return whole_.data();
    if (width_ <= 0 || height_ <= 0) {
        error_ = "MJPG frame without a size";
        return nullptr;
    }
    whole_.resize(static_cast<size_t>(bgr_frame_size(width_, height_)));
    if (!whole_decoder_.decode(src_, size_, width_, height_, whole_.data(), bgr_stride(width_),
                               error_))
        return nullptr;
    decoded_ = true;
    return whole_.data();
}

bool MjpegPixels::rect(int x, int y, int w, int h, uint8_t* dst, std::ptrdiff_t dst_stride) {
    if (decoded_) {
        BgrPixels done;
        done.set(whole_.data(), whole_.size(), width_, height_);
        if (done.rect(x, y, w, h, dst, dst_stride)) return true;
        error_ = done.error();
        return false;
    }
    // Doesn't set decoded_, so each rectangle taken this way decodes the frame again from its
    // header. Calling whole() first turns later rectangles into plain copies.
    return rect_decoder_.decode(src_, size_, width_, height_, x, y, w, h, dst, dst_stride, error_);
}

}  // namespace platform::video
