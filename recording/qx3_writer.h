#pragma once
// Writing a QX3 recording in the recording file object: the values a new header is
// built from, the frame record and its JPEG room, the counts of the segment being
// written and the buffered path's compression.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/dib_section.h"
#include "recording/qx3_format.h"

namespace kw::rec {

struct Qx3Writer {
    // --- the values of the next new header
    std::string codec_text = "Intel";
    bool compressed_mode = true;
    int32_t crop_width = 0, crop_height = 0;
    bool interlaced = false;
    bool rotated = false;
    bool preview_on = false;
    int16_t frame_rate = 0;
    std::string file_comment;
    int32_t image_size = 0;
    int16_t top_delimiter_y = 0;

    // --- the record written and the segment's counts
    kw::qx3::FrameRecord record;  // reused for every frame; its room is N
    int32_t appended = 0;         // records of this segment
    int64_t first_end = 0;        // file position after the segment's first record
    int32_t measured_length = 0;  // record length S measured from the first two
    int32_t segments = 0;
    int32_t smallest_jpeg = 0, largest_jpeg = 0;
    int32_t refused = 0;  // frames whose JPEG did not fit the room
    int write_error = 0;  // errno of the last append that could not be written

    // --- the buffered path
    int16_t initial_quality = 0;
    int32_t rounded_compressed_size = 0;
    int32_t last_jpeg_size = 0;
    int64_t length_before = 0;       // the file before the buffered path's first record
    std::vector<uint8_t> jpeg_work;  // the buffered path's JPEG, 1000000 bytes
    std::unique_ptr<cDIBSection> compression_dib;
};

}  // namespace kw::rec
