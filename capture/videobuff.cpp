/*
 * Holds captured frames in memory, either with a head in front of the pixels in one block or as a
 * plain block of fixed size. For the former, set the length first, then fill in data and
 * timestamps, because setting the length clears everything.
 */
#include "capture/videobuff.h"

#include <algorithm>
#include <cstring>

#include "core/globals.h"

// Owns its frames: clearing it, as the registered globals reset does, destroys them and ends every
// pointer into them.
std::vector<std::unique_ptr<CVideobuff_RGB>> g_Frame_Collection;

namespace {

// Writes the lowest byte first whatever the machine's byte order: 1000 becomes E8 03 00 00. The
// unsigned copy keeps the shifts well defined for negative values.
void put32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t get32(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

const bool registered = [] {
    add_globals_reset([] { g_Frame_Collection.clear(); });
    return true;
}();

}  // namespace

CVideobuff_RGB::CVideobuff_RGB() : bytes_(kHeadSize, 0) {
    (void)registered;
    std::memcpy(bytes_.data(), "RGBS", 4);
    bytes_[4] = kHeadSize;
    std::memcpy(bytes_.data() + 40, "RGBE", 4);
}

// A negative length counts as 0 and leaves just the head. Addresses taken earlier may no longer be
// valid, and the timestamps and flag are back at zero.
void CVideobuff_RGB::RGB_Length(int32_t n) {
    bytes_.assign(kHeadSize + static_cast<size_t>(std::max(n, 0)), 0);
    // The head is part of the same memory: written again after the reallocation.
    std::memcpy(bytes_.data(), "RGBS", 4);
    bytes_[4] = kHeadSize;
    std::memcpy(bytes_.data() + 40, "RGBE", 4);
}

void CVideobuff_RGB::FillData_RGB(const uint8_t* in, int32_t available) {
    // Copies the smaller of the two lengths; with a shorter input, the rest of the buffer keeps
    // its earlier bytes.
    const int32_t n = std::min(RGB_Length(), std::max(available, 0));
    if (in && n > 0) std::memcpy(RGB_Buffer_Address(), in, static_cast<size_t>(n));
    const uint8_t flag = g_Store_Compressed != 0 ? 0xFF : 0;
    bytes_[6] = flag;
    bytes_[7] = flag;
}

// The stored order differs from the parameters: Delta goes to offset 12, ahead of Time_Local at
// 16. The getters below read the same offsets.
void CVideobuff_RGB::PutTimestamp(int32_t Tstamp, int32_t Time_Local, int32_t Delta) {
    put32(bytes_.data() + 8, Tstamp);
    put32(bytes_.data() + 12, Delta);
    put32(bytes_.data() + 16, Time_Local);
}

int32_t CVideobuff_RGB::Capture_Mill() const {
    return get32(bytes_.data() + 8);
}
int32_t CVideobuff_RGB::Capture_Delta() const {
    return get32(bytes_.data() + 12);
}
int32_t CVideobuff_RGB::Capture_Local() const {
    return get32(bytes_.data() + 16);
}

CVideobuff::CVideobuff() : data_(kFrameBytes, 0) {}

// Reads exactly kFrameBytes from frame, so the caller must supply at least that many.
void CVideobuff::FillData(const uint8_t* frame) {
    std::memcpy(data_.data(), frame, kFrameBytes);
}

void CVideobuff::FillBuffer() {
    std::fill(data_.begin(), data_.end(), static_cast<uint8_t>(23));
}

void CVideobuff::GetData(uint8_t* out) const {
    std::memcpy(out, data_.data(), kFrameBytes);
}
