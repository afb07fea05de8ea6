#pragma once
// The DV frames a recording reads, as raw DV, SDV and QX1/QX2 share them: the frame (or
// frame group) just read and where it came from, the extra data record those frames
// carry and the trace records of the legacy frames. Each DV format owns one.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "recording/dv_file.h"
#include "recording/open_recording.h"

namespace kw::rec {

struct DvFrames {
    int32_t frame_size = 0;  // bytes of one DV frame
    int16_t streams = 0;
    std::vector<uint8_t> raw;    // the first bytes of the file, then a frame-sized buffer
    std::vector<uint8_t> frame;  // the frame (group) just read
    size_t frame_valid = 0;      // bytes of `frame` that came from the file
    int64_t frame_position = 0;  // 1-based file position of the frame just read
    int32_t frame_in_store = 0;
    int16_t current_stream = 1;
    // The extra data record of the frame just read and where it lies in the buffer.
    std::array<uint8_t, kw::dv::kExtraCopySize> extra{};
    int64_t extra_offset = -1;  // -1 none
    bool extra_searched = false;
    // Trace coordinates: the current record, the one last read from a frame and the
    // records by frame number (entry 0 is frame 1).
    kw::dv::TraceRecord trace{};
    kw::dv::TraceRecord trace_read{};
    std::vector<kw::dv::TraceRecord> trace_array;
    int64_t trace_marker_pos = 0;  // 1-based position of "QXTD" in the frame; 0 none

    // The frame bytes of stream s in the buffer: an SDV group (group) holds every
    // stream's, a single read the stream's own.
    const uint8_t* stream_frame(int16_t stream, bool group, size_t& bytes) const;
    // Finds the record once per file by its signature and copies it from the frame.
    void read_extra_data();
    // Writes the record back over its own bytes in the frame it came from.
    void rewrite_extra_data(OpenRecording& rec);
    // The comment field (80 characters, zero-filled), then the rewrite; kept as it was
    // when the rewrite fails.
    void write_comment(OpenRecording& rec, const std::string& text);
    std::string comment() const;

    // Fields of the extra data record.
    int32_t timestamp() const { return kw::dv::get32(extra.data() + kw::dv::kExtraTimestamp); }
    int32_t capture_mill() const { return kw::dv::get32(extra.data() + kw::dv::kExtraCaptureMill); }
    int32_t heat_start() const { return kw::dv::get32(extra.data() + kw::dv::kExtraHeatStart); }
    int32_t frame_time() const { return kw::dv::get32(extra.data() + kw::dv::kExtraFrameTime); }
    bool linear_buffer() const {
        return kw::dv::get16(extra.data() + kw::dv::kExtraLinearBuffer) == -1;
    }
    int16_t lap_count() const { return kw::dv::get16(extra.data() + kw::dv::kExtraLapCount); }
    int16_t camera() const { return kw::dv::get16(extra.data() + kw::dv::kExtraCamera); }
    int16_t goal_compensation() const {
        return kw::dv::get16(extra.data() + kw::dv::kExtraGoalCompensation);
    }

    // Trace records: frame n's from the array becomes the current one (nothing without
    // it); the held frame's record into the read copy.
    void current_trace(int32_t frame);
    void read_trace();
    // The current record into the held frame and the array; the frame must be whole.
    void put_trace_into_frame();
    bool holds_whole_trace() const {
        return frame_in_store != 0 && frame_valid >= kw::dv::kTraceOffset + kw::dv::kTraceSize;
    }
};

}  // namespace kw::rec
