#pragma once
// The bytes of a QX3 recording: a 32016-byte header block holding the recording header
// text, then one frame record of 58 + N bytes per frame (N: the JPEG room of the file).
// All integers little-endian.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kw::qx3 {

constexpr size_t kHeaderBlockSize = 32016;
constexpr size_t kTextAreaSize = 32000;
constexpr size_t kTextOffset = 12;
constexpr size_t kRecordHeadSize = 44;  // start tag to middle tag, inclusive
constexpr size_t kRecordOverhead = 58;  // head, array descriptor and end tag
constexpr size_t kRecordDataOffset = 54;

// Byte offset of frame record n (from 1) in a file whose records are S bytes long.
constexpr int64_t sample_offset(int n, int64_t record_size) {
    return static_cast<int64_t>(kHeaderBlockSize) + static_cast<int64_t>(n - 1) * record_size;
}

// The buffered path's record room: the largest trial JPEG plus 5000 bytes, made whole to
// a multiple of 1000.
constexpr int32_t rounded_compressed_size(int32_t largest_jpeg) {
    return static_cast<int32_t>((static_cast<int64_t>(largest_jpeg) + 5500) / 1000 * 1000);
}

// The header block for a header text that is already one byte a character. A text
// longer than the area is not stored: the area stays zero, the length field holds its length.
std::vector<uint8_t> build_header_block(std::string_view single_byte_text);

// What a header block holds. text is the stored text cut at its first zero byte.
struct HeaderBlock {
    std::string start_tag;
    std::string end_tag;
    int32_t block_length = 0;
    int32_t text_length = 0;
    std::string text;
};

// Reads a header block of kHeaderBlockSize bytes. Tags and lengths are not checked;
// the text is at most the area long. Returns false (and leaves out untouched) when the
// stored text length is 0 or less, or bytes is shorter than a block.
bool parse_header_block(const uint8_t* bytes, size_t size, HeaderBlock& out);

// The fields of a frame record's head.
struct FrameHead {
    std::string start_tag = "RGBS";
    int16_t head_length = 0;
    int32_t capture_mill = 0;
    int32_t capture_delta = 0;
    int32_t capture_local = 0;
    int32_t jpeg_quality = 0;
    int16_t width = 0;
    int16_t height = 0;
    int32_t jpeg_size = 0;
    int32_t frame_counter = 0;
    std::string middle_tag = "RGBE";
    int16_t dimensions = 1;
    int32_t element_count = 0;  // N of this record
    int32_t lower_bound = 1;
};

// Reads the 54 bytes of head and array descriptor at the start of a record.
FrameHead parse_frame_head(const uint8_t* bytes);

// Reads up to size bytes of a file at a byte offset; returns the count read.
using ReadAt = std::function<size_t(int64_t offset, uint8_t* into, size_t size)>;
// The length of a file's frame records as the records alone tell it: the first record's
// own length when that record is whole, else (its length field damaged) the first
// length at which a whole second record of that same length follows it. 0 when the
// file holds no such record.
int32_t records_own_length(const ReadAt& read, int64_t file_length);

// One frame record in memory, reused for every frame of a file: the JPEG bytes go into
// its data area, whose tail keeps what earlier, longer frames left there.
class FrameRecord {
  public:
    // Sizes the data area to N bytes (zeroed) and writes the fixed parts; the head
    // fields stay as they were.
    void set_room(int32_t room);
    int32_t room() const { return room_; }
    size_t size() const { return bytes_.size(); }
    const uint8_t* data() const { return bytes_.data(); }

    // Fills the head fields written by every append; width, height and the reserved
    // fields stay zero. frame_counter < 0 keeps the counter of the previous record.
    void set_head(int32_t capture_mill, int32_t capture_delta, int32_t capture_local,
                  int32_t jpeg_quality, int32_t jpeg_size, int32_t frame_counter);
    // Head length, width and height, which only a filled-in sample carries.
    void set_head_size(int16_t head_length, int16_t width, int16_t height);
    // Copies the JPEG into the data area; false (nothing copied) when it exceeds the room.
    bool copy_jpeg(const uint8_t* jpeg, size_t size);

  private:
    std::vector<uint8_t> bytes_;
    int32_t room_ = 0;
};

void put_i16(uint8_t* p, int16_t v);
void put_i32(uint8_t* p, int32_t v);
int16_t get_i16(const uint8_t* p);
int32_t get_i32(const uint8_t* p);

}  // namespace kw::qx3
