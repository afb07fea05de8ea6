#pragma once
// What every recording format reads and writes through: the open file, its name and
// suffix, the header document and the frame timing the format gives at its opening.
// The recording file object owns one; each format object works on it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "header/xml_header.h"
#include "recording/binary_file.h"

namespace kw::rec {

// Counts, periods and picture size of the open recording. Counts are 32-bit: a
// recording may hold more than 16383 frames.
struct FrameTiming {
    int32_t num_frames = 0, num_fields = 0, num_fields_gross = 0;
    int32_t num_calculated_frames = 0, clip_length = 0;
    int32_t frame_period = 0, field_period = 0;
    int16_t frame_rate = 0;
    bool deinterlaced = false;
    int16_t trimmed_start = 0, trimmed_end = 0;
    int16_t width = 0, height = 0;
    bool ntsc = false;
    std::string video_codec;
};

struct OpenRecording {
    kw::BinaryFile file;
    std::string path;    // File_name
    std::string suffix;  // exactly as written
    bool read_only = false;
    int32_t drive_type = 0;
    int64_t file_length = 0;  // noted at the positioning for appends
    // The whole file read into memory (Read_File_to_Memory).
    bool in_memory = false;
    std::vector<uint8_t> memory_copy;

    std::unique_ptr<Cls_XML_header> header_doc;
    bool header_writable = true;
    bool header_damaged = false;
    // The header in memory holds what the damage policy put in place of what the file
    // holds (fallbacks, the frames there are): read again, it would bring the damage back.
    bool header_mended = false;
    // The file the header document was built for or loaded from.
    std::string header_source;

    FrameTiming timing;

    // The header document, made on first use.
    Cls_XML_header& doc() {
        if (!header_doc) header_doc = std::make_unique<Cls_XML_header>();
        return *header_doc;
    }
    bool is_open() const { return file.is_open(); }
    // Raises "Bad file name or number" when no file is open.
    void need_open(const char* what) const;
    bool is_avi() const { return suffix == "avi" || suffix == "AVI"; }
    // Writes n bytes at the 1-based position; a failed write puts back what was there
    // and raises the error.
    void write_or_restore(int64_t position, const uint8_t* data, size_t n, const char* what);
};

}  // namespace kw::rec
