#pragma once
// The byte layout of the older multi-stream recordings (QX1, QX2): a 20-byte fixed
// header, the header XML text, an end mark at 99999, then DV frames of 144000 bytes of
// every stream, interleaved frame by frame.
#include <array>
#include <cstdint>

namespace kw::qxz {

constexpr int64_t kFixedSize = 20;
constexpr int64_t kZeroPad = 100;
constexpr int64_t kEndMarkOffset = 99999;
constexpr const char* kEndMark = "hdrend";
constexpr int64_t kFramesOffset = 100005;
constexpr int64_t kFrameSize = 144000;
constexpr int kMaxStreams = 5;

struct FixedHeader {
    char magic[4] = {0, 0, 0, 0};
    int32_t header_length = 0;  // offset of the first frame
    int32_t reserved1 = 0;
    int32_t text_length = 0;
    int32_t reserved2 = 0;
};

FixedHeader parse_fixed(const uint8_t* bytes);
std::array<uint8_t, kFixedSize> build_fixed(const FixedHeader& h);

// Offset of frame n (from 1) of stream s (from 1) among S streams.
inline int64_t frame_offset(int64_t header_length, int s, int streams, int64_t n) {
    return header_length + kFrameSize * ((s - 1) + static_cast<int64_t>(streams) * (n - 1));
}

}  // namespace kw::qxz
