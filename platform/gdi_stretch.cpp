// StretchWhole: a 24-bit picture over a whole 32-bit surface in one pass. Which source
// pixel lands on each target pixel is taken from StretchBlt itself: a picture whose
// pixels hold their own column and row is drawn once per size through it, and the
// columns and rows it picked are kept. The pictures are thereby the same as
// StretchBlt's, whatever rounding the painter uses.
#include <QImage>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/gdi.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform::gdi {
namespace {

// A picture side the probe can number (12 bits for the column and 12 for the row).
constexpr int kMaxProbeSide = 4096;

struct SampleMap {
    int src_w = 0, src_h = 0, dst_w = 0, dst_h = 0;
    bool bottom_up = false;
    QImage::Format dst_format = QImage::Format_Invalid;
    bool usable = false;          // the painter's choice is one column per x and one row per y
    bool same_columns = false;    // column x of the target is column x of the source
    std::vector<int> column;      // source column of each target column
    std::vector<int32_t> offset;  // its byte offset in a source row (3 per column)
    std::vector<int> row;         // source image row (memory order) of each target row
    // Each group of four target columns takes its pixels from 16 bytes of the source row
    // starting at group_base: one shuffle by group_mask (16 bytes a group) draws it.
    bool expand = false;
    int32_t src_line = 0;             // bytes of a source row
    std::vector<int32_t> group_base;  // first source byte of each whole group of four
    std::vector<uint8_t> group_mask;  // where each of its 16 target bytes comes from
    int groups_in_line = 0;           // leading groups whose 16 bytes stay in their row
};

// Plans the shuffle of each group of four target columns; a map whose groups reach over
// more than 16 source bytes (a picture shrunk to less than about three quarters) does
// without.
void plan_groups(SampleMap& m, int32_t src_line) {
    m.src_line = src_line;
    const int groups = m.dst_w / 4;
    m.group_base.assign(static_cast<size_t>(groups), 0);
    m.group_mask.assign(static_cast<size_t>(groups) * 16, 0x80);
    m.expand = groups > 0;
    m.groups_in_line = 0;
    for (int g = 0; g < groups && m.expand; ++g) {
        const int32_t base = m.offset[static_cast<size_t>(4 * g)];
        m.group_base[static_cast<size_t>(g)] = base;
        for (int i = 0; i < 4; ++i) {
            const int32_t at = m.offset[static_cast<size_t>(4 * g + i)] - base;
            if (at < 0 || at + 3 > 16) {
                m.expand = false;
                break;
            }
            for (int b = 0; b < 3; ++b)
                m.group_mask[static_cast<size_t>(16 * g + 4 * i + b)] =
                    static_cast<uint8_t>(at + b);
        }
        if (base + 16 <= src_line) m.groups_in_line = g + 1;
    }
}

// Draws a numbered picture of src's size and orientation through StretchBlt and reads
// back where each target pixel came from.
SampleMap probe(const Surface& src, const Surface& dst) {
    SampleMap m;
    m.src_w = src.width();
    m.src_h = src.height();
    m.dst_w = dst.width();
    m.dst_h = dst.height();
    m.bottom_up = src.bottom_up();
    m.dst_format = dst.image().format();
    QImage numbered(m.src_w, m.src_h, QImage::Format_BGR888);
    for (int y = 0; y < m.src_h; ++y) {
        uint8_t* p = numbered.scanLine(y);
        for (int x = 0; x < m.src_w; ++x, p += 3) {
            p[0] = static_cast<uint8_t>(x & 0xFF);  // blue
            p[1] = static_cast<uint8_t>(((x >> 8) & 0xF) | ((y & 0xF) << 4));
            p[2] = static_cast<uint8_t>(y >> 4);  // red
        }
    }
    QImage drawn(m.dst_w, m.dst_h, m.dst_format);
    Surface from(&numbered, m.bottom_up), to(&drawn, false);
    StretchBlt(to, 0, 0, m.dst_w, m.dst_h, from, 0, 0, m.src_w, m.src_h);
    const auto origin = [&](int x, int y, int& sx, int& sy) {
        const QRgb c = reinterpret_cast<const QRgb*>(drawn.constScanLine(y))[x];
        sx = qBlue(c) | ((qGreen(c) & 0xF) << 8);
        sy = (qGreen(c) >> 4) | (qRed(c) << 4);
    };
    m.column.resize(static_cast<size_t>(m.dst_w));
    m.row.resize(static_cast<size_t>(m.dst_h));
    int sx = 0, sy = 0;
    for (int x = 0; x < m.dst_w; ++x) {
        origin(x, 0, sx, sy);
        m.column[static_cast<size_t>(x)] = sx;
    }
    for (int y = 0; y < m.dst_h; ++y) {
        origin(0, y, sx, sy);
        m.row[static_cast<size_t>(y)] = sy;
    }
    m.usable = true;
    for (int y = 0; y < m.dst_h && m.usable; ++y)
        for (int x = 0; x < m.dst_w; ++x) {
            origin(x, y, sx, sy);
            if (sx != m.column[static_cast<size_t>(x)] || sy != m.row[static_cast<size_t>(y)] ||
                sx >= m.src_w || sy >= m.src_h) {
                m.usable = false;
                break;
            }
        }
    m.offset.resize(m.column.size());
    for (size_t x = 0; x < m.column.size(); ++x) m.offset[x] = 3 * m.column[x];
    m.same_columns = m.dst_w == m.src_w;
    for (int x = 0; x < m.dst_w && m.same_columns; ++x)
        m.same_columns = m.column[static_cast<size_t>(x)] == x;
    plan_groups(m, static_cast<int32_t>(src.image().bytesPerLine()));
    return m;
}

// One row of BGR pixels as opaque 32-bit pixels (blue, green, red, 255 in memory).
void convert_row_plain(const uint8_t* in, uint32_t* out, int n) {
    for (int x = 0; x < n; ++x, in += 3)
        out[x] = 0xFF000000u | (uint32_t{in[2]} << 16) | (uint32_t{in[1]} << 8) | in[0];
}

#if defined(__x86_64__)
// Eight pixels at a time: two 16-byte loads, each holding four pixels and four bytes
// more of the row.
__attribute__((target("avx2"))) void convert_row_avx2(const uint8_t* in, uint32_t* out, int n,
                                                      uint32_t* also) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                            1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 10 <= n; x += 8) {
        const uint8_t* p = in + 3 * x;
        const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 12),
                                              reinterpret_cast<const __m128i*>(p));
        const __m256i r = _mm256_or_si256(_mm256_shuffle_epi8(v, spread), opaque);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), r);
        if (also) _mm256_storeu_si256(reinterpret_cast<__m256i*>(also + x), r);
    }
    convert_row_plain(in + 3 * x, out + x, n - x);
    if (also) convert_row_plain(in + 3 * x, also + x, n - x);
}

// One row through the column map. A gather reads four bytes at each pixel, one past it:
// `tail_room` tells whether the byte after the row's last pixel may be read (a row
// follows it in memory); without it the gather stops short of the last pixel's column.
__attribute__((target("avx2"))) void gather_row_avx2(const uint8_t* in, uint32_t* out,
                                                     const int32_t* offset, int n,
                                                     int32_t row_bytes, bool tail_room) {
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offset + x));
        if (!tail_room && offset[x + 7] + 4 > row_bytes) break;  // offsets never decrease
        const __m256i v = _mm256_i32gather_epi32(reinterpret_cast<const int*>(in), at, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_or_si256(_mm256_and_si256(v, rgb), opaque));
    }
    for (; x < n; ++x) {
        const uint8_t* p = in + offset[x];
        out[x] = 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
}

// One row through the group plan: eight target pixels from two 16-byte loads and one
// shuffle. Only the first `groups` groups are drawn so; the rest of the row goes pixel
// by pixel.
__attribute__((target("avx2"))) void expand_row_avx2(const uint8_t* in, uint32_t* out,
                                                     const SampleMap& m, int groups,
                                                     uint32_t* also) {
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const int32_t* base = m.group_base.data();
    const uint8_t* mask = m.group_mask.data();
    int g = 0;
    for (; g + 2 <= groups; g += 2) {
        const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + base[g + 1]),
                                              reinterpret_cast<const __m128i*>(in + base[g]));
        const __m256i pick = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + 16 * g));
        const __m256i r = _mm256_or_si256(_mm256_shuffle_epi8(v, pick), opaque);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * g), r);
        if (also) _mm256_storeu_si256(reinterpret_cast<__m256i*>(also + 4 * g), r);
    }
    for (int x = 4 * g; x < m.dst_w; ++x) {
        const uint8_t* p = in + m.offset[static_cast<size_t>(x)];
        out[x] = 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
        if (also) also[x] = out[x];
    }
}

bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

void convert_row(const uint8_t* in, uint32_t* out, int n, uint32_t* also) {
#if defined(__x86_64__)
    if (has_avx2()) return convert_row_avx2(in, out, n, also);
#endif
    convert_row_plain(in, out, n);
    if (also) std::memcpy(also, out, static_cast<size_t>(n) * 4);
}

void gather_row(const uint8_t* in, uint32_t* out, const int32_t* offset, int n, int32_t row_bytes,
                bool tail_room) {
#if defined(__x86_64__)
    if (has_avx2()) return gather_row_avx2(in, out, offset, n, row_bytes, tail_room);
#endif
    for (int x = 0; x < n; ++x) {
        const uint8_t* p = in + offset[x];
        out[x] = 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
}

bool fast_formats(const Surface& dst, const Surface& src) {
    const QImage::Format f = dst.image().format();
    return src.image().format() == QImage::Format_BGR888 && !dst.bottom_up() &&
           (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
            f == QImage::Format_ARGB32_Premultiplied) &&
           src.width() > 0 && src.height() > 0 && src.width() <= kMaxProbeSide &&
           src.height() <= kMaxProbeSide && dst.width() > 0 && dst.height() > 0;
}

// Draws every target row from source memory row source_row(map.row[y]) of src.
void draw_rows(Surface& dst, const Surface& src, const SampleMap& map,
               const std::function<int(int)>* source_row) {
    const QImage& from = src.image();
    const uint8_t* src_bits = from.constBits();
    const qsizetype src_line = from.bytesPerLine();
    uint8_t* dst_bits = dst.image().bits();  // detaches a shared image once, as a painter would
    const qsizetype dst_line = dst.image().bytesPerLine();
    const int w = map.dst_w;
    const int groups = static_cast<int>(map.group_base.size());
    const int64_t last_reach = groups > 0 ? map.group_base.back() + 16 : 0;
#if defined(__x86_64__)
    const bool vector = has_avx2();
#else
    const bool vector = false;
#endif
    // The source row of every target row, worked out first so that the rows ahead can
    // be fetched while this one is drawn (a picture just decoded has left the cache).
    static thread_local std::vector<int> rows;
    rows.resize(static_cast<size_t>(map.dst_h));
    for (int y = 0; y < map.dst_h; ++y) {
        const int r = map.row[static_cast<size_t>(y)];
        rows[static_cast<size_t>(y)] = source_row ? (*source_row)(r) : r;
    }
    const int64_t in_bytes = std::min<int64_t>(src_line, 3 * int64_t{map.src_w});
    const auto fetch = [&](int y) {
        const uint8_t* p = src_bits + rows[static_cast<size_t>(y)] * src_line;
        for (int64_t b = 0; b < in_bytes; b += 64) __builtin_prefetch(p + b, 0, 3);
    };
    constexpr int kAhead = 8;
    const auto fetch_ahead = [&](int y) {
        const int ahead = y + kAhead;
        if (ahead < map.dst_h &&
            rows[static_cast<size_t>(ahead)] != rows[static_cast<size_t>(ahead - 1)])
            fetch(ahead);
    };
    for (int y = 0; y < std::min(kAhead, map.dst_h); ++y)
        if (y == 0 || rows[static_cast<size_t>(y)] != rows[static_cast<size_t>(y - 1)]) fetch(y);
    const auto line = [&](int y) { return reinterpret_cast<uint32_t*>(dst_bits + y * dst_line); };
    for (int y = 0; y < map.dst_h; ++y) {
        const int sy = rows[static_cast<size_t>(y)];
        fetch_ahead(y);
        // A row the picture repeats (a field's doubled rows, a picture enlarged in
        // height) is converted once: stored twice as it is made, copied from the row
        // above beyond that.
        if (y > 0 && sy == rows[static_cast<size_t>(y - 1)]) {
            std::memcpy(line(y), line(y - 1), static_cast<size_t>(w) * 4);
            continue;
        }
        uint32_t* out = line(y);
        uint32_t* twin = nullptr;
        if (y + 1 < map.dst_h && rows[static_cast<size_t>(y + 1)] == sy) {
            twin = line(++y);
            fetch_ahead(y);
        }
        const uint8_t* in = src_bits + sy * src_line;
        if (map.same_columns) {
            convert_row(in, out, w, twin);
        } else if (vector && map.expand) {
#if defined(__x86_64__)
            // The 16-byte loads may run into the rows after this one, never past the image.
            const int64_t room = static_cast<int64_t>(map.src_h - sy) * src_line;
            expand_row_avx2(in, out, map, room >= last_reach ? groups : map.groups_in_line, twin);
#endif
        } else {
            gather_row(in, out, map.offset.data(), w, static_cast<int32_t>(src_line),
                       sy + 1 < map.src_h);
            if (twin) std::memcpy(twin, out, static_cast<size_t>(w) * 4);
        }
    }
    dst.changed();
}

// The map of the current sizes, or null when StretchBlt must draw.
const SampleMap* map_for(const Surface& dst, const Surface& src) {
    if (!fast_formats(dst, src)) return nullptr;
    // One map per size in use (a box is resized rarely), kept per drawing thread.
    static thread_local SampleMap kept;
    SampleMap& map = kept;
    if (map.src_w != src.width() || map.src_h != src.height() || map.dst_w != dst.width() ||
        map.dst_h != dst.height() || map.bottom_up != src.bottom_up() ||
        map.dst_format != dst.image().format() ||
        map.src_line != static_cast<int32_t>(src.image().bytesPerLine()))
        map = probe(src, dst);
    return map.usable ? &map : nullptr;
}

}  // namespace

void StretchWhole(Surface& dst, const Surface& src) {
    if (const SampleMap* map = map_for(dst, src)) return draw_rows(dst, src, *map, nullptr);
    StretchBlt(dst, 0, 0, dst.width(), dst.height(), src, 0, 0, src.width(), src.height());
}

bool StretchWholeRows(Surface& dst, const Surface& src, const std::function<int(int)>& source_row) {
    const SampleMap* map = map_for(dst, src);
    if (!map) return false;
    draw_rows(dst, src, *map, &source_row);
    return true;
}

}  // namespace platform::gdi
