// The DV frame store that raw DV, SDV and QX1/QX2 share: the stream's frame in the
// buffer, the extra data record and the trace records of the frames.
#include "recording/dv_frames.h"

#include <algorithm>
#include <cstring>

#include "platform/vb_error.h"

namespace kw::rec {

namespace dv = kw::dv;

const uint8_t* DvFrames::stream_frame(int16_t stream, bool group, size_t& bytes) const {
    // Each stream's frame lies at its own place in an SDV group; a QX1/QX2 read holds
    // the stream's frame alone.
    size_t at = 0;
    if (group && stream > 1) at = static_cast<size_t>(stream - 1) * static_cast<size_t>(frame_size);
    bytes = at < frame_valid ? std::min(frame_valid - at, static_cast<size_t>(frame_size)) : 0;
    return frame.data() + std::min(at, frame.size());
}

void DvFrames::read_extra_data() {
    if (frame_in_store == 0) return;
    if (!extra_searched) {
        extra_offset = dv::find_extra_signature(frame.data(), frame_valid);
        extra_searched = true;
    }
    // Without a signature the frame holds no record: nothing is taken from it.
    if (extra_offset < 0) return;
    const auto at = static_cast<size_t>(extra_offset);
    const size_t n = at < frame_valid ? std::min(dv::kExtraCopySize, frame_valid - at) : 0;
    extra.fill(0);
    std::memcpy(extra.data(), frame.data() + at, n);
}

void DvFrames::rewrite_extra_data(OpenRecording& rec) {
    if (!rec.file.is_open() || frame_in_store == 0 || extra_offset < 0)
        throw platform::VbError(5, "Rewrite_DV_Extra_data", "No extra data record was read");
    // The record goes back over its own bytes in the frame it came from, nowhere else.
    if (static_cast<size_t>(extra_offset) + dv::kExtraSize > frame_valid)
        throw platform::VbError(5, "Rewrite_DV_Extra_data", "The extra data record is cut off");
    if (rec.read_only)
        throw platform::VbError(75, "Rewrite_DV_Extra_data", "Path/File access error");
    const int64_t back = rec.file.position();
    rec.file.seek(frame_position + extra_offset);
    const bool ok = rec.file.write(extra.data(), dv::kExtraSize);
    rec.file.seek(back);
    if (!ok)
        throw platform::VbError(75, "Rewrite_DV_Extra_data",
                                "Path/File access error: " + rec.file.error_text());
    std::memcpy(frame.data() + extra_offset, extra.data(), dv::kExtraSize);
}

void DvFrames::write_comment(OpenRecording& rec, const std::string& text) {
    const auto before = extra;
    uint8_t* c = extra.data() + dv::kExtraComment;
    std::memset(c, 0, dv::kExtraCommentSize);
    std::memcpy(c, text.data(), std::min(text.size(), dv::kExtraCommentSize));
    try {
        rewrite_extra_data(rec);
    } catch (...) {
        extra = before;
        throw;
    }
}

std::string DvFrames::comment() const {
    const auto* c = reinterpret_cast<const char*>(extra.data() + dv::kExtraComment);
    return std::string(c, strnlen(c, dv::kExtraCommentSize));
}

void DvFrames::current_trace(int32_t n) {
    if (n < 1 || static_cast<size_t>(n) > trace_array.size()) return;
    trace = trace_array[static_cast<size_t>(n - 1)];
}

void DvFrames::read_trace() {
    constexpr size_t kTraceSearch = 100000;
    trace_marker_pos = 0;
    const size_t n = std::min(frame_valid, kTraceSearch);
    for (size_t i = 0; i + 4 <= n; ++i)
        if (std::memcmp(frame.data() + i, "QXTD", 4) == 0) {
            trace_marker_pos = static_cast<int64_t>(i) + 1;
            break;
        }
    // The whole record, as every other trace operation moves it.
    if (frame_valid >= dv::kTraceOffset + dv::kTraceSize)
        std::memcpy(trace_read.data(), frame.data() + dv::kTraceOffset, dv::kTraceSize);
}

void DvFrames::put_trace_into_frame() {
    if (!holds_whole_trace())
        throw platform::VbError(5, "Update_Trace_Data", "No whole frame is held");
    std::memcpy(frame.data() + dv::kTraceOffset, trace.data(), dv::kTraceSize);
    if (static_cast<size_t>(frame_in_store) <= trace_array.size())
        trace_array[static_cast<size_t>(frame_in_store - 1)] = trace;
}

}  // namespace kw::rec
