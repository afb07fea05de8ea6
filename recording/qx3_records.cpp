// The sample records of a QX3 recording, read for the recording file object.
#include <algorithm>
#include <cstdint>

#include "header/header_text.h"
#include "platform/vb_error.h"
#include "recording/qx3_reader.h"

namespace kw::rec {

int16_t qx3_number(const std::string& text) {
    // The header's one number reader, so this takes what the damage check takes.
    try {
        return kw::header::to_int16(text, "qx3_number");
    } catch (const platform::VbError&) {
        return 0;
    }
}

int64_t Qx3Reader::address(int32_t n) const {
    return static_cast<int64_t>(qx3::kHeaderBlockSize) + 1 +
           (static_cast<int64_t>(n) - 1) * static_cast<int64_t>(sample_size);
}

void Qx3Reader::read_record(int32_t n, bool with_data, bool& bad) {
    bad = false;
    const int64_t pos = address(n);
    const int64_t available = std::max<int64_t>(0, rec_.file.length() - (pos - 1));
    if (buf_.size() < qx3::kRecordDataOffset) buf_.resize(qx3::kRecordDataOffset);
    rec_.file.seek(pos);
    const size_t got = rec_.file.read(buf_.data(), qx3::kRecordDataOffset);
    if (got < qx3::kRecordDataOffset) {
        sample = Sample{};
        bad = true;
        return;
    }
    const qx3::FrameHead head = qx3::parse_frame_head(buf_.data());
    sample.capture_mill = head.capture_mill;
    sample.capture_delta = head.capture_delta;
    sample.capture_local = head.capture_local;
    sample.jpeg_quality = head.jpeg_quality;
    sample.jpeg_size = head.jpeg_size;
    sample.frame_counter = head.frame_counter;
    sample.element_count = head.element_count;

    // The record's own element count must fit both its record and the file.
    int64_t limit = available - static_cast<int64_t>(qx3::kRecordOverhead);
    if (sample_size > 0)
        limit = std::min<int64_t>(limit, sample_size - static_cast<int64_t>(qx3::kRecordOverhead));
    if (head.element_count < 0 || head.element_count > limit) {
        bad = true;
        return;
    }
    if (!raw() && (head.jpeg_size <= 0 || head.jpeg_size > head.element_count)) bad = true;
    if (!with_data || bad) return;
    // Only the bytes in use: the JPEG, or a whole picture of raw pixels.
    const size_t need = static_cast<size_t>(raw() ? head.element_count : head.jpeg_size);
    if (buf_.size() < qx3::kRecordDataOffset + need) buf_.resize(qx3::kRecordDataOffset + need);
    if (rec_.file.read(buf_.data() + qx3::kRecordDataOffset, need) < need) bad = true;
}

void Qx3Reader::read_top_delimiter() {
    const std::string text = rec_.doc().Hdr_spare1();
    try {
        top_delim_y = text == "0000" ? 0 : kw::header::decimal_to_int16(text, "hdr_spare1");
    } catch (const platform::VbError&) {
        top_delim_y = 0;
    }
}

void Qx3Reader::clear() {
    held = 0;
    held_decoded = false;
    damaged = false;
    num_frames = 0;
    rotated = false;
    frame_pixels = nullptr;
    sample = Sample{};
    sample_size = 0;
    field_rect.reset();  // its frame rows belong to the closed recording
}

}  // namespace kw::rec
