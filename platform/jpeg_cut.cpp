// JpegCutter: the entropy data is read once, MCU by MCU, in a plain copy without its
// stuffed bytes. A block outside the cut costs one table look-up per few coefficient
// codes (codes and value bits are stepped over together); a block inside keeps its AC
// bits as they are and gets its DC difference coded again against the block before it
// in the cut. The small JPEG keeps the whole picture's tables and markers, with only
// its size changed, so libjpeg decodes its blocks exactly as in the whole picture.
#include "platform/jpeg_cut.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace platform::video {
namespace {

constexpr int kLutBits = 11;
constexpr size_t kPadding = 1024;  // zero bytes after the data: more than one block can read

uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint64_t be64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// How far an AC code moves along its block: past its run and its coefficient, 16 for a
// run of zeros, 64 (to the end) for an end of block.
constexpr int ac_move(int code) {
    const int run = code >> 4, size = code & 15;
    return size ? run + 1 : (run == 15 ? 16 : 64);
}

struct Huffman {
    bool present = false;
    std::vector<uint8_t> source;  // the counts and values it was built from
    // Decoding: codes of up to kLutBits bits in one look-up, longer ones by length.
    std::array<uint8_t, 1 << kLutBits> lut_len{};  // 0: a longer code
    std::array<uint8_t, 1 << kLutBits> lut_sym{};
    // Stepping over an AC code: its length with its value bits, and how far it moves
    // along the block (64 ends it).
    // Stepping over AC codes, as many whole codes (with their value bits) as the look-up
    // holds: their bits, how far along the block those that are not an end of block
    // move, whether one is, and the bits and move of the first code alone. 0: a longer
    // code.
    std::array<uint32_t, 1 << kLutBits> skip{};
    std::array<int32_t, 18> maxcode{};
    std::array<int32_t, 17> valoffset{};
    std::array<uint8_t, 256> values{};
    // Coding (DC tables): code and length of each symbol, length 0 when it has none.
    std::array<uint16_t, 16> code{};
    std::array<uint8_t, 16> size{};

    // As libjpeg derives its tables; false for a table libjpeg refuses too.
    bool build(const uint8_t* counts, const uint8_t* vals, int n, bool dc) {
        std::array<uint8_t, 257> sizes{};
        std::array<uint32_t, 257> codes{};
        int p = 0;
        for (int l = 1; l <= 16; ++l)
            for (int i = 0; i < counts[l - 1]; ++i)
                sizes[static_cast<size_t>(p++)] = static_cast<uint8_t>(l);
        if (p != n || n > 256) return false;
        uint32_t c = 0;
        int si = sizes[0];
        p = 0;
        while (sizes[static_cast<size_t>(p)]) {
            while (sizes[static_cast<size_t>(p)] == si) codes[static_cast<size_t>(p++)] = c++;
            if (c >= (1u << si)) return false;
            c <<= 1;
            ++si;
        }
        p = 0;
        for (int l = 1; l <= 16; ++l) {
            if (counts[l - 1]) {
                valoffset[static_cast<size_t>(l)] =
                    p - static_cast<int32_t>(codes[static_cast<size_t>(p)]);
                p += counts[l - 1];
                maxcode[static_cast<size_t>(l)] =
                    static_cast<int32_t>(codes[static_cast<size_t>(p - 1)]);
            } else {
                maxcode[static_cast<size_t>(l)] = -1;
            }
        }
        maxcode[17] = 0x7FFFFFFF;
        std::memcpy(values.data(), vals, static_cast<size_t>(n));
        lut_len.fill(0);
        skip.fill(0);
        size.fill(0);
        for (int i = 0; i < n; ++i) {
            const uint8_t sym = vals[i];
            if (dc) {
                if (sym > 15) return false;
                code[sym] = static_cast<uint16_t>(codes[static_cast<size_t>(i)]);
                size[sym] = sizes[static_cast<size_t>(i)];
            }
            const int l = sizes[static_cast<size_t>(i)];
            if (l > kLutBits) continue;
            const uint32_t first = codes[static_cast<size_t>(i)] << (kLutBits - l);
            const uint32_t last = first + (1u << (kLutBits - l));
            for (uint32_t k = first; k < last; ++k) {
                lut_len[k] = static_cast<uint8_t>(l);
                lut_sym[k] = sym;
            }
        }
        if (!dc) make_skip();
        source.assign(counts, counts + 16);
        source.insert(source.end(), vals, vals + n);
        present = true;
        return true;
    }

    void make_skip() {
        constexpr uint32_t kMask = (1u << kLutBits) - 1;
        for (uint32_t i = 0; i <= kMask; ++i) {
            int at = 0, adv = 0, first_bits = 0, first_adv = 0;
            bool eob = false;
            while (at < kLutBits) {
                const uint32_t top = (i << at) & kMask;
                const int l = lut_len[top];
                if (l == 0 || at + l > kLutBits) break;  // the code is not all in the window
                const int size = lut_sym[top] & 15, move = ac_move(lut_sym[top]);
                const bool end = move == 64;
                if (at == 0) {
                    first_bits = l + size;
                    first_adv = move;
                }
                if (at + l + size > kLutBits) {
                    if (at == 0) {  // the first code alone: its value bits follow
                        at = l + size;
                        adv = move;
                    }
                    break;
                }
                at += l + size;
                if (end) {
                    eob = true;
                    break;
                }
                adv += move;
                if (adv >= 64) break;
            }
            skip[i] = at == 0 ? 0
                              : static_cast<uint32_t>(at) | static_cast<uint32_t>(adv) << 8 |
                                    (eob ? 1u << 15 : 0) | static_cast<uint32_t>(first_bits) << 16 |
                                    static_cast<uint32_t>(first_adv) << 24;
        }
    }
};

// A code by its length, for codes longer than the look-up's; -1 for no code.
int slow_symbol(const Huffman& h, uint64_t acc, int& len) {
    const uint32_t v = static_cast<uint32_t>(acc >> 48);
    for (int l = kLutBits + 1; l <= 16; ++l) {
        const int32_t c = static_cast<int32_t>(v >> (16 - l));
        if (c <= h.maxcode[static_cast<size_t>(l)]) {
            len = l;
            const int idx = c + h.valoffset[static_cast<size_t>(l)];
            return idx >= 0 && idx < 256 ? h.values[static_cast<size_t>(idx)] : -1;
        }
    }
    return -1;
}

class BitWriter {
  public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // Up to 32 bits, right-aligned in v.
    void put(uint32_t v, int n) {
        if (n == 0) return;
        acc_ = (acc_ << n) | (v & ((n == 32) ? 0xFFFFFFFFu : ((1u << n) - 1)));
        bits_ += n;
        while (bits_ >= 8) {
            bits_ -= 8;
            const uint8_t b = static_cast<uint8_t>(acc_ >> bits_);
            out_.push_back(b);
            if (b == 0xFF) out_.push_back(0);
        }
    }
    // Bits [from, from + n) of plain data.
    void copy(const uint8_t* data, uint64_t from, uint64_t n) {
        while (n > 0) {
            const int take = static_cast<int>(std::min<uint64_t>(n, 32));
            const uint64_t w = be64(data + (from >> 3)) << (from & 7);
            put(static_cast<uint32_t>(w >> (64 - take)), take);
            from += static_cast<uint64_t>(take);
            n -= static_cast<uint64_t>(take);
        }
    }
    void finish() {
        if (bits_ > 0) put((1u << (8 - bits_)) - 1, 8 - bits_);  // padded with ones
    }

  private:
    std::vector<uint8_t>& out_;
    uint64_t acc_ = 0;
    int bits_ = 0;
};

struct Component {
    int id = 0, h = 1, v = 1;
    int dc = 0, ac = 0;  // table numbers
};

}  // namespace

struct JpegCutter::Tables {
    std::array<Huffman, 4> dc, ac;
};

JpegCutter::JpegCutter() : tables_(std::make_unique<Tables>()) {}
JpegCutter::~JpegCutter() = default;

bool JpegCutter::cut(const uint8_t* src, size_t size, int x, int y, int w, int h,
                     std::vector<uint8_t>& out, Placement& where) {
    if (!src || size < 4 || src[0] != 0xFF || src[1] != 0xD8 || w <= 0 || h <= 0 || x < 0 || y < 0)
        return false;
    // The tables of this picture: those of the one before where they are the same.
    std::array<Huffman, 4>& dc_tables = tables_->dc;
    std::array<Huffman, 4>& ac_tables = tables_->ac;
    for (Huffman& t : dc_tables) t.present = false;
    for (Huffman& t : ac_tables) t.present = false;
    std::array<Component, 4> comps;
    int ncomp = 0, width = 0, height = 0;
    size_t sof = 0, pos = 2, data = 0;
    std::array<int, 4> scan{};  // component index of each scan component
    int nscan = 0;
    // The markers up to the scan.
    while (data == 0) {
        if (pos + 4 > size || src[pos] != 0xFF) return false;
        const uint8_t m = src[pos + 1];
        if (m == 0xFF) {
            ++pos;  // fill byte
            continue;
        }
        const size_t len = be16(src + pos + 2);
        if (len < 2 || pos + 2 + len > size) return false;
        const uint8_t* seg = src + pos + 4;
        const size_t body = len - 2;
        if (m == 0xC0 || m == 0xC1) {
            if (sof || body < 6 || seg[0] != 8) return false;
            height = be16(seg + 1);
            width = be16(seg + 3);
            ncomp = seg[5];
            if (ncomp < 1 || ncomp > 4 || body < 6 + 3 * static_cast<size_t>(ncomp) || width == 0 ||
                height == 0)
                return false;
            for (int i = 0; i < ncomp; ++i) {
                Component& c = comps[static_cast<size_t>(i)];
                c.id = seg[6 + 3 * i];
                c.h = seg[7 + 3 * i] >> 4;
                c.v = seg[7 + 3 * i] & 15;
                if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return false;
            }
            sof = pos;
        } else if ((m >= 0xC2 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) || m == 0xDC ||
                   m == 0xD8 || m == 0xD9 || (m >= 0xD0 && m <= 0xD7)) {
            return false;  // another coding, a DNL, or a marker out of place
        } else if (m == 0xDD) {
            if (body < 2 || be16(seg) != 0) return false;  // restart intervals: not cut
        } else if (m == 0xC4) {
            size_t i = 0;
            while (i < body) {
                if (i + 17 > body) return false;
                const int cls = seg[i] >> 4, id = seg[i] & 15;
                if (cls > 1 || id > 3) return false;
                int n = 0;
                for (int k = 1; k <= 16; ++k) n += seg[i + static_cast<size_t>(k)];
                if (i + 17 + static_cast<size_t>(n) > body) return false;
                Huffman& t = (cls == 0 ? dc_tables : ac_tables)[static_cast<size_t>(id)];
                const uint8_t* def = seg + i + 1;
                if (t.source.size() == 16 + static_cast<size_t>(n) &&
                    std::memcmp(t.source.data(), def, t.source.size()) == 0)
                    t.present = true;
                else if (!t.build(def, def + 16, n, cls == 0)) {
                    t.source.clear();
                    return false;
                }
                i += 17 + static_cast<size_t>(n);
            }
        } else if (m == 0xDA) {
            if (!sof || body < 1) return false;
            nscan = seg[0];
            if (nscan != ncomp || body != 4 + 2 * static_cast<size_t>(nscan)) return false;
            for (int i = 0; i < nscan; ++i) {
                const int id = seg[1 + 2 * i];
                int k = 0;
                while (k < ncomp && comps[static_cast<size_t>(k)].id != id) ++k;
                if (k == ncomp) return false;
                for (int j = 0; j < i; ++j)
                    if (scan[static_cast<size_t>(j)] == k) return false;
                scan[static_cast<size_t>(i)] = k;
                Component& c = comps[static_cast<size_t>(k)];
                c.dc = seg[2 + 2 * i] >> 4;
                c.ac = seg[2 + 2 * i] & 15;
                if (c.dc > 3 || c.ac > 3 || !dc_tables[static_cast<size_t>(c.dc)].present ||
                    !ac_tables[static_cast<size_t>(c.ac)].present)
                    return false;
            }
            const uint8_t* tail = seg + 1 + 2 * nscan;
            if (tail[0] != 0 || tail[1] != 63 || tail[2] != 0) return false;  // not sequential
            data = pos + 2 + len;
        }
        pos += 2 + len;
    }

    // The MCU grid.
    int hmax = 1, vmax = 1;
    for (int i = 0; i < ncomp; ++i) {
        hmax = std::max(hmax, comps[static_cast<size_t>(i)].h);
        vmax = std::max(vmax, comps[static_cast<size_t>(i)].v);
    }
    int blocks_h[4] = {1, 1, 1, 1}, blocks_v[4] = {1, 1, 1, 1};
    int mcu_w = 8, mcu_h = 8, per_mcu = 1;
    if (ncomp > 1) {
        mcu_w = 8 * hmax;
        mcu_h = 8 * vmax;
        per_mcu = 0;
        for (int i = 0; i < ncomp; ++i) {
            blocks_h[i] = comps[static_cast<size_t>(i)].h;
            blocks_v[i] = comps[static_cast<size_t>(i)].v;
            per_mcu += blocks_h[i] * blocks_v[i];
        }
        if (per_mcu > 10) return false;
    }
    const int cols = (width + mcu_w - 1) / mcu_w, rows = (height + mcu_h - 1) / mcu_h;
    if (x + static_cast<int64_t>(w) > width || y + static_cast<int64_t>(h) > height) return false;
    // A pixel's colour is made from its chroma sample and the next one on each side, so
    // the cut reaches one chroma sample (of the most subsampled component) past the
    // rectangle; where the sampling is not a whole ratio, one MCU.
    int min_h = hmax, min_v = vmax;
    bool whole_ratio = true;
    for (int i = 0; i < ncomp; ++i) {
        const Component& cp = comps[static_cast<size_t>(i)];
        min_h = std::min(min_h, cp.h);
        min_v = std::min(min_v, cp.v);
        whole_ratio = whole_ratio && hmax % cp.h == 0 && vmax % cp.v == 0;
    }
    const int fx = whole_ratio ? hmax / min_h : mcu_w, fy = whole_ratio ? vmax / min_v : mcu_h;
    const auto span = [](int from, int to, int f, int unit, int last) {
        const int lo = std::max(0, (from / f - 1) * f), hi = (to / f + 1) * f + f - 1;
        return std::pair<int, int>(lo / unit, std::min(last, hi / unit));
    };
    auto [c0, c1] = span(x, x + w - 1, fx, mcu_w, cols - 1);
    auto [r0, r1] = span(y, y + h - 1, fy, mcu_h, rows - 1);
    // libjpeg upsamples a component of very few samples by plain repetition, so each
    // component keeps a whole block of samples each way, or all it has.
    const auto widen = [&](int& lo, int& hi, int unit, int full, int last, int max_f, bool across) {
        for (;;) {
            const int px = std::min(full, (hi + 1) * unit) - lo * unit;
            bool small = false;
            for (int i = 0; i < ncomp; ++i) {
                const int f =
                    across ? comps[static_cast<size_t>(i)].h : comps[static_cast<size_t>(i)].v;
                small = small || (static_cast<int64_t>(px) * f + max_f - 1) / max_f < 8;
            }
            if (!small || (lo == 0 && hi == last)) return;
            if (lo > 0)
                --lo;
            else
                ++hi;
        }
    };
    widen(c0, c1, mcu_w, width, cols - 1, hmax, true);
    widen(r0, r1, mcu_h, height, rows - 1, vmax, false);
    where.x = c0 * mcu_w;
    where.y = r0 * mcu_h;
    where.width = std::min(width, (c1 + 1) * mcu_w) - where.x;
    where.height = std::min(height, (r1 + 1) * mcu_h) - where.y;

    // The entropy data without its stuffing, up to the first marker.
    plain_.clear();
    plain_.reserve(size - data + kPadding);
    size_t at = data;
    while (at < size) {
        const void* ff = std::memchr(src + at, 0xFF, size - at);
        const size_t stop = ff ? static_cast<size_t>(static_cast<const uint8_t*>(ff) - src) : size;
        plain_.insert(plain_.end(), src + at, src + stop);
        if (!ff || stop + 1 >= size || src[stop + 1] != 0x00) break;
        plain_.push_back(0xFF);
        at = stop + 2;
    }
    const uint64_t data_bits = static_cast<uint64_t>(plain_.size()) * 8;
    plain_.insert(plain_.end(), kPadding, 0);

    // The small picture: the same markers with its own size, then its blocks.
    out.clear();
    out.reserve(data +
                (size - data) * static_cast<size_t>(c1 - c0 + 1) / static_cast<size_t>(cols) + 64);
    out.insert(out.end(), src, src + data);
    out[sof + 5] = static_cast<uint8_t>(where.height >> 8);
    out[sof + 6] = static_cast<uint8_t>(where.height & 0xFF);
    out[sof + 7] = static_cast<uint8_t>(where.width >> 8);
    out[sof + 8] = static_cast<uint8_t>(where.width & 0xFF);
    BitWriter writer(out);

    // The tables of each block of an MCU, in the order the MCU holds them.
    struct BlockTables {
        const Huffman* dc;
        const Huffman* ac;
        int comp;
    };
    std::array<BlockTables, 10> mcu{};
    int nblocks = 0;
    for (int s = 0; s < nscan; ++s) {
        const int ci = scan[static_cast<size_t>(s)];
        const Component& comp = comps[static_cast<size_t>(ci)];
        for (int b = blocks_h[ci] * blocks_v[ci]; b > 0; --b)
            mcu[static_cast<size_t>(nblocks++)] = {&dc_tables[static_cast<size_t>(comp.dc)],
                                                   &ac_tables[static_cast<size_t>(comp.ac)], ci};
    }

    // The reading state in locals, so that the loops run in registers.
    const uint8_t* const base = plain_.data();
    const uint8_t* const limit = base + data_bits / 8 + kPadding / 2;
    const uint8_t* p = base;
    uint64_t acc = 0;
    int bits = 0;
    // Tops the window up to 56 bits or more without a branch: the bits of a partly taken
    // byte come in twice, as the same bits, and the byte is counted the second time.
    const auto refill = [&] {
        acc |= be64(p) >> bits;
        p += (63 - bits) >> 3;
        bits |= 56;
    };
    const auto position = [&] {
        return static_cast<uint64_t>(p - base) * 8 - static_cast<uint64_t>(bits);
    };
    int pred[4] = {0, 0, 0, 0}, cut_pred[4] = {0, 0, 0, 0};
    for (int r = 0; r <= r1; ++r) {
        for (int c = 0; c < cols; ++c) {
            const bool keep = r >= r0 && c >= c0 && c <= c1;
            for (int i = 0; i < nblocks; ++i) {
                const BlockTables& t = mcu[static_cast<size_t>(i)];
                // The DC difference.
                refill();
                const uint32_t top = static_cast<uint32_t>(acc >> (64 - kLutBits));
                int len = t.dc->lut_len[top], sym = t.dc->lut_sym[top];
                if (len == 0) {
                    sym = slow_symbol(*t.dc, acc, len);
                    if (sym < 0) return false;
                }
                acc <<= len;
                bits -= len;
                {
                    // Without a branch, as a zero difference is as common as any other:
                    // no value bits give 0.
                    const int v = static_cast<int>((acc >> 1) >> (63 - sym));
                    acc <<= sym;
                    bits -= sym;
                    const int half = (1 << sym) >> 1;
                    pred[t.comp] += v + (((v - half) >> 31) & (1 - (1 << sym)));
                }
                const uint64_t ac_from = keep ? position() : 0;
                // The AC codes, stepped over.
                const uint32_t* skip = t.ac->skip.data();
                for (int k = 1; k < 64;) {
                    refill();
                    if (const uint32_t e = skip[acc >> (64 - kLutBits)]) {
                        const int moved = k + static_cast<int>((e >> 8) & 0x7F);
                        if (moved < 64) {
                            // Every code of the entry lies in this block.
                            acc <<= (e & 0xFF);
                            bits -= static_cast<int>(e & 0xFF);
                            if (e & (1u << 15)) break;
                            k = moved;
                        } else {
                            acc <<= (e >> 16) & 0xFF;
                            bits -= static_cast<int>((e >> 16) & 0xFF);
                            k += static_cast<int>(e >> 24);
                        }
                        continue;
                    }
                    int l = 0;
                    const int code = slow_symbol(*t.ac, acc, l);
                    if (code < 0) return false;
                    const int size = code & 15;
                    acc <<= l + size;
                    bits -= l + size;
                    k += ac_move(code);
                }
                if (p > limit) return false;  // far past the data
                if (!keep) continue;
                const int d = pred[t.comp] - cut_pred[t.comp];
                cut_pred[t.comp] = pred[t.comp];
                const int mag = d < 0 ? -d : d;
                const int cat = mag ? 32 - __builtin_clz(static_cast<unsigned>(mag)) : 0;
                if (cat > 15 || t.dc->size[static_cast<size_t>(cat)] == 0) return false;
                writer.put(t.dc->code[static_cast<size_t>(cat)],
                           t.dc->size[static_cast<size_t>(cat)]);
                writer.put(static_cast<uint32_t>(d < 0 ? d - 1 : d), cat);
                writer.copy(base, ac_from, position() - ac_from);
            }
        }
    }
    if (position() > data_bits) return false;  // the data ended before the last block
    writer.finish();
    out.push_back(0xFF);
    out.push_back(0xD9);
    return true;
}

}  // namespace platform::video
