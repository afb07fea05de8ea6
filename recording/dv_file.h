#pragma once
// Layouts of the DV-based recordings: the SDV header record and the extra data record
// that SDV, QX1 and QX2 frames carry. Plain byte layouts, shared by their readers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kw::dv {

// SDV header record: carried whole, these fields read or written.
constexpr size_t kSdvHeaderSize = 21974;
constexpr size_t kSdvDataOffset = 4;
constexpr size_t kSdvStreamCount = 28;
constexpr size_t kSdvFrameCount = 32;
constexpr size_t kSdvHasModel = 79;
constexpr size_t kSdvSelectionStart = 3615;
constexpr size_t kSdvSelectionEnd = 3617;
// Streams a multi-stream recording may hold (six camera positions); the drawing has
// pictures for the first three.
constexpr int kMaxStreams = 6;
constexpr int kDrawStreams = 3;

// Extra data record: 190 bytes in the file, a 192-byte copy in memory.
constexpr size_t kExtraSize = 190;
constexpr size_t kExtraCopySize = 192;
constexpr size_t kExtraTimestamp = 12;
constexpr size_t kExtraCaptureMill = 24;
constexpr size_t kExtraHeatStart = 28;
constexpr size_t kExtraFrameTime = 32;
constexpr size_t kExtraComment = 82;
constexpr size_t kExtraCommentSize = 80;
constexpr size_t kExtraLinearBuffer = 164;
constexpr size_t kExtraLapCount = 166;
constexpr size_t kExtraCamera = 170;
constexpr size_t kExtraGoalCompensation = 172;
// The signature is looked for from these indexes of a frame buffer. A record found
// anywhere there is taken on the read that found it: the older rule of taking one past
// index 15000 only from the next read on left the first frame with the times before it.
constexpr size_t kExtraSearchLast = 30000;

// The trace record legacy frames carry: 88 bytes at this offset of their frame data.
constexpr size_t kTraceOffset = 48008;
constexpr size_t kTraceSize = 88;
constexpr int kTraceChannels = 10;
using TraceRecord = std::array<uint8_t, kTraceSize>;

int32_t get32(const uint8_t* p);
int16_t get16(const uint8_t* p);
void put32(uint8_t* p, int32_t v);
void put16(uint8_t* p, int16_t v);

// Index of "SSCD" in buf (from 0 to kExtraSearchLast, the four bytes wholly inside buf),
// or -1.
int64_t find_extra_signature(const uint8_t* buf, size_t size);

}  // namespace kw::dv
