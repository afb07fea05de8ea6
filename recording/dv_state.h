#pragma once
// What the recording file object keeps for the DV-based recordings (raw DV and SDV):
// the frame buffers, the SDV header record, the extra data record and the pictures of
// the DV drawing.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "capture/dib_section.h"
#include "recording/dv_decoder.h"
#include "recording/dv_file.h"

namespace kw::dv {

// The trace record legacy frames carry: 88 bytes at this offset of their frame data.
constexpr size_t kTraceOffset = 48008;
constexpr size_t kTraceSize = 88;
constexpr int kTraceChannels = 10;
using TraceRecord = std::array<uint8_t, kTraceSize>;

// Which older reader serves the open file.
enum class Container { none, raw_dv, sdv, qx };

struct DvState {
    Container container = Container::none;
    bool is_dv = false;         // raw DV
    bool multi_stream = false;  // SDV (and the multi-stream containers)
    int32_t frame_size = 0;     // bytes of one DV frame
    int16_t streams = 0;
    int64_t data_offset = 0;  // SDV: offset of the first frame group
    int32_t first_nonzero = 0;
    std::vector<uint8_t> raw;    // frame just read (raw DV) / first bytes of the file
    std::vector<uint8_t> frame;  // the frame group just read
    size_t frame_valid = 0;      // bytes of `frame` that came from the file
    int64_t frame_position = 0;  // 1-based file position of the frame just read
    int32_t frame_in_store = 0;
    std::vector<uint8_t> sdv_header;  // the whole record as read
    size_t sdv_header_area = 0;       // bytes of the record the file holds before its frames
    bool has_model = false;
    std::array<uint8_t, kExtraCopySize> extra{};
    int64_t extra_offset = -1;  // index of the record in the frame group; -1 none
    bool extra_searched = false;
    int16_t selection_start = 0, selection_end = 0;
    // Trace coordinates: the current record, the one last read from a frame and the
    // records by frame number (entry 0 is frame 1).
    TraceRecord trace{};
    TraceRecord trace_read{};
    std::vector<TraceRecord> trace_array;
    int64_t trace_marker_pos = 0;  // 1-based position of "QXTD" in the frame; 0 none

    // Drawing: per stream a decode and a field picture and the frame decoded into it.
    std::array<std::unique_ptr<cDIBSection>, kDrawStreams> decode_pic;
    std::array<std::unique_ptr<cDIBSection>, kDrawStreams> field_pic;
    std::array<int32_t, kDrawStreams> decoded_frame{};
    int32_t last_drawn_field = 0;
    int16_t last_drawn_stream = 0;
    int16_t current_stream = 1;
    std::unique_ptr<cDIBSection> frame_pic;   // a whole frame, decoded
    std::unique_ptr<cDIBSection> rotate_src;  // rotation source and target
    std::unique_ptr<cDIBSection> rotate_dst;
    std::unique_ptr<cDIBSection> ol_source, ol_target, ol_first;
    std::unique_ptr<cDIBSection> line_field;  // the line-doubled field
    // Every frame of stream 1 drawn once (Read_In_Bitmaps); while loaded, whole
    // frames are painted from here.
    std::vector<std::unique_ptr<cDIBSection>> bitmaps;
    bool bitmaps_loaded = false;
    DvDecoder decoder;

    // Clears what belongs to one file; the pictures stay for the next.
    void clear_file() {
        container = Container::none;
        is_dv = multi_stream = false;
        frame_size = 0;
        streams = 0;
        data_offset = 0;
        first_nonzero = 0;
        raw.clear();
        frame.clear();
        frame_valid = 0;
        frame_position = 0;
        frame_in_store = 0;
        sdv_header.clear();
        sdv_header_area = 0;
        has_model = false;
        extra_offset = -1;
        extra_searched = false;
        selection_start = selection_end = 0;
        trace.fill(0);
        trace_read.fill(0);
        trace_array.clear();
        trace_marker_pos = 0;
        decoded_frame.fill(0);
        last_drawn_field = 0;
        last_drawn_stream = 0;
        bitmaps.clear();
        bitmaps_loaded = false;
    }
};

}  // namespace kw::dv
