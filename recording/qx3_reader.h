#pragma once
// Reading a QX3 recording in the recording file object: its record length and frame
// count, the codec and quality its header gives, and the sample record just read (the
// frame just read). Drawing its fields stays with the object's pictures.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recording/field_rect.h"
#include "recording/open_recording.h"
#include "recording/qx3_format.h"

namespace kw::rec {

class Qx3Reader {
  public:
    explicit Qx3Reader(OpenRecording& rec) : rec_(rec) {}

    // The head of the sample record last read.
    struct Sample {
        int32_t capture_mill = 0, capture_delta = 0, capture_local = 0;
        int32_t jpeg_quality = 0, jpeg_size = 0, frame_counter = 0;
        int32_t element_count = 0;
    };

    // 1-based file position of sample n.
    int64_t address(int32_t n) const;
    // Reads the head of sample n's record, and with_data the bytes in use after it;
    // damaged is set when the record's counts do not fit the record or the file.
    void read_record(int32_t n, bool with_data, bool& damaged);
    // Reads the head of every record (and the first bytes of its JPEG) and notes each
    // whose counts do not fit, whose JPEG does not begin as one, or whose capture time
    // lies more than kTimeReach ms from both its neighbours'. Gives their number.
    int32_t scan_records();
    static constexpr int32_t kTimeReach = 60000;
    // Whether the scan found record n damaged.
    bool record_damaged(int32_t n) const {
        return n >= 1 && static_cast<size_t>(n) <= bad_.size() && bad_[static_cast<size_t>(n - 1)];
    }
    // The bytes after the record head of the sample last read.
    const uint8_t* data() const { return buf_.data() + kw::qx3::kRecordDataOffset; }
    // Frames held as raw pixels rather than JPEG.
    bool raw() const { return frame_code != "IJL" && frame_code != "JPEG"; }
    // The top delimiter from the header's spare text ("0000" is none).
    void read_top_delimiter();
    // Forgets the recording: nothing of a closed one answers for the next.
    void clear();
    void reserve(int32_t bytes) { buf_.reserve(static_cast<size_t>(bytes)); }

    Sample sample;
    int32_t held = 0;  // number of the sample held, 0 none
    bool held_decoded = false;
    bool damaged = false;  // the last sample read found its record damaged
    int32_t sample_size = 0;
    int32_t num_frames = 0;
    std::string frame_code;
    std::string jpeg_codec = "Intel";
    int16_t jpeg_quality = 0;
    bool rotated = false;
    int16_t top_delim_y = 0;
    // The frame just read: the decoded picture's pixels or the raw record's.
    const uint8_t* frame_pixels = nullptr;
    std::shared_ptr<FieldRectCache> field_rect;  // made on first use

  private:
    OpenRecording& rec_;
    std::vector<uint8_t> buf_;  // the whole record last read
    std::vector<bool> bad_;     // the records the scan found damaged, from record 1
};

// The header's number text as a 16-bit number (kw::header::to_int16); 0 when it is no
// number of 16 bits.
int16_t qx3_number(const std::string& text);

}  // namespace kw::rec
