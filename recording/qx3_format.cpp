/*
 * Encodes and decodes the two byte layouts of a recording, the header block and the frame record,
 * at fixed offsets through the little-endian put and get helpers. FrameRecord builds a record in
 * one reused buffer: set_room lays out tags and array descriptor, then the head setters and
 * copy_jpeg fill it. Reading goes through parse_header_block and parse_frame_head, which hand back
 * tags as found. records_own_length relies on the latter, together with the end tag, to find the
 * record length without consulting the header block.
 */
#include "recording/qx3_format.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace kw::qx3 {

void put_i16(uint8_t* p, int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
}

void put_i32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((u >> (8 * i)) & 0xFF);
}

int16_t get_i16(const uint8_t* p) {
    // The cast through uint16_t restores the sign: bytes FE FF give 0xFFFE, which is -2.
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

int32_t get_i32(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 3; i >= 0; --i) u = (u << 8) | p[i];
    return static_cast<int32_t>(u);
}

std::vector<uint8_t> build_header_block(std::string_view text) {
    std::vector<uint8_t> block(kHeaderBlockSize, 0);
    std::memcpy(block.data(), "QXZ3", 4);
    std::memcpy(block.data() + 32012, "QXZX", 4);
    put_i32(block.data() + 4, static_cast<int32_t>(kHeaderBlockSize));
    // The clamp keeps a huge size from turning negative. An empty text stores length 0, which
    // parse_header_block refuses.
    put_i32(block.data() + 8, static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)));
    if (!text.empty() && text.size() <= kTextAreaSize)
        std::memcpy(block.data() + kTextOffset, text.data(), text.size());
    return block;
}

bool parse_header_block(const uint8_t* bytes, size_t size, HeaderBlock& out) {
    if (size < kHeaderBlockSize) return false;
    const int32_t length = get_i32(bytes + 8);
    if (length <= 0) return false;
    out.start_tag.assign(reinterpret_cast<const char*>(bytes), 4);
    out.end_tag.assign(reinterpret_cast<const char*>(bytes + 32012), 4);
    out.block_length = get_i32(bytes + 4);
    out.text_length = length;
    const size_t n = std::min<size_t>(static_cast<size_t>(length), kTextAreaSize);
    const auto* text = reinterpret_cast<const char*>(bytes + kTextOffset);
    // A text of exactly 32000 bytes fills the area and has no zero after it, so the search must
    // stop at n or it would run into the end tag.
    out.text.assign(text, strnlen(text, n));
    return true;
}

namespace {

// The record that begins at offset, when it is whole and s bytes long.
bool whole_record_at(const ReadAt& read, int64_t file_length, int64_t offset, int64_t s) {
    // Testing s against INT32_MAX before the addition keeps the sum small. A record without data
    // bytes (s = 58) does not count as whole.
    if (s <= static_cast<int64_t>(kRecordOverhead) || s > INT32_MAX || offset + s > file_length)
        return false;
    uint8_t head[kRecordDataOffset];
    if (read(offset, head, sizeof head) != sizeof head) return false;
    // The length must agree with the record's own count: s = 20058 passes only with an element
    // count of 20000. The sum is made in 64 bits, so a damaged count cannot overflow it.
    const FrameHead fh = parse_frame_head(head);
    if (fh.start_tag != "RGBS" || static_cast<int64_t>(kRecordOverhead) + fh.element_count != s)
        return false;
    char end[4];
    return read(offset + s - 4, reinterpret_cast<uint8_t*>(end), 4) == 4 &&
           std::memcmp(end, "RGBF", 4) == 0;
}

}  // namespace

int32_t records_own_length(const ReadAt& read, int64_t file_length) {
    const auto block = static_cast<int64_t>(kHeaderBlockSize);
    uint8_t head[kRecordDataOffset];
    if (read(block, head, sizeof head) != sizeof head) return 0;
    const FrameHead first = parse_frame_head(head);
    if (first.start_tag != "RGBS") return 0;
    const int64_t own = static_cast<int64_t>(kRecordOverhead) + first.element_count;
    if (first.element_count > 0 && whole_record_at(read, file_length, block, own))
        return static_cast<int32_t>(own);
    // The first record's length field is damaged: where its end tag meets the start tag
    // of a second whole record of the same length, the records are that long. No
    // record is longer than the search reaches.
    constexpr int64_t kLongest = int64_t{32} << 20;
    std::vector<uint8_t> buf(size_t{1} << 20);
    // The first pair tested, at i = 4, gives s = 58 - 3 + 4 = 59, the shortest length
    // whole_record_at accepts.
    int64_t from = block + static_cast<int64_t>(kRecordOverhead) - 3;
    while (from - block <= kLongest) {
        const size_t got = read(from, buf.data(), buf.size());
        // Fewer than 8 bytes hold no tag pair; stopping here also means from advances by at least
        // 1 each round.
        if (got < 8) break;
        for (size_t i = 4; i + 4 <= got; ++i) {
            if (std::memcmp(&buf[i - 4], "RGBF", 4) != 0 || std::memcmp(&buf[i], "RGBS", 4) != 0)
                continue;
            const int64_t s = from + static_cast<int64_t>(i) - block;
            // Picture data may contain the same eight bytes by chance, so a pair counts only if a
            // whole record of length s starts there.
            if (whole_record_at(read, file_length, block + s, s)) return static_cast<int32_t>(s);
        }
        // The last pair tested began at got - 8, so the next chunk starts one byte later and no
        // position is skipped or tested twice.
        from += static_cast<int64_t>(got) - 7;  // a tag pair across the chunks is seen
    }
    return 0;
}

FrameHead parse_frame_head(const uint8_t* b) {
    FrameHead h;
    h.start_tag.assign(reinterpret_cast<const char*>(b), 4);
    h.head_length = get_i16(b + 4);
    h.capture_mill = get_i32(b + 8);
    h.capture_delta = get_i32(b + 12);
    h.capture_local = get_i32(b + 16);
    h.jpeg_quality = get_i32(b + 24);
    h.width = get_i16(b + 28);
    h.height = get_i16(b + 30);
    h.jpeg_size = get_i32(b + 32);
    h.frame_counter = get_i32(b + 36);
    h.middle_tag.assign(reinterpret_cast<const char*>(b + 40), 4);
    h.dimensions = get_i16(b + 44);
    h.element_count = get_i32(b + 46);
    h.lower_bound = get_i32(b + 50);
    return h;
}

void FrameRecord::set_room(int32_t room) {
    room_ = std::max<int32_t>(0, room);
    // Only the data area is new: the head keeps what the last record carried (its frame
    // counter goes on into records that do not set one).
    uint8_t head[kRecordHeadSize] = {};
    // The head is saved first because assign clears the whole buffer. On the first call there is
    // nothing to save and the head starts as zeros.
    if (bytes_.size() >= kRecordHeadSize) std::memcpy(head, bytes_.data(), kRecordHeadSize);
    bytes_.assign(kRecordOverhead + static_cast<size_t>(room_), 0);
    uint8_t* b = bytes_.data();
    std::memcpy(b, head, kRecordHeadSize);
    std::memcpy(b, "RGBS", 4);
    std::memcpy(b + 40, "RGBE", 4);
    put_i16(b + 44, 1);
    put_i32(b + 46, room_);
    put_i32(b + 50, 1);
    // With room 20000 the end tag lies at 20054 and the record is 20058 bytes long.
    std::memcpy(b + kRecordDataOffset + room_, "RGBF", 4);
}

void FrameRecord::set_head(int32_t capture_mill, int32_t capture_delta, int32_t capture_local,
                           int32_t jpeg_quality, int32_t jpeg_size, int32_t frame_counter) {
    // set_room must have run before this, since it is what gives the buffer its bytes.
    uint8_t* b = bytes_.data();
    put_i32(b + 8, capture_mill);
    put_i32(b + 12, capture_delta);
    put_i32(b + 16, capture_local);
    put_i32(b + 24, jpeg_quality);
    put_i32(b + 32, jpeg_size);
    if (frame_counter >= 0) put_i32(b + 36, frame_counter);
}

void FrameRecord::set_head_size(int16_t head_length, int16_t width, int16_t height) {
    uint8_t* b = bytes_.data();
    put_i16(b + 4, head_length);
    put_i16(b + 28, width);
    put_i16(b + 30, height);
}

bool FrameRecord::copy_jpeg(const uint8_t* jpeg, size_t size) {
    // Before set_room the room is 0, so any JPEG that is not empty is refused.
    if (size > static_cast<size_t>(room_)) return false;
    if (size) std::memcpy(bytes_.data() + kRecordDataOffset, jpeg, size);
    return true;
}

}  // namespace kw::qx3
