#pragma once
// The pictures the recording file object draws DV frames with (raw DV, SDV, QX1/QX2):
// kept apart from the frames the formats read.
#include <array>
#include <cstdint>
#include <memory>

#include "capture/dib_section.h"
#include "recording/dv_decoder.h"
#include "recording/dv_file.h"

namespace kw::dv {

struct DvState {
    // Drawing: per stream a decode and a field picture and the frame decoded into it.
    std::array<std::unique_ptr<cDIBSection>, kDrawStreams> decode_pic;
    std::array<std::unique_ptr<cDIBSection>, kDrawStreams> field_pic;
    std::array<int32_t, kDrawStreams> decoded_frame{};
    int32_t last_drawn_field = 0;
    int16_t last_drawn_stream = 0;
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
    int32_t decodes = 0;  // frames decoded, for tests of the reuse

    // Forgets what was drawn of the closed file; the pictures stay for the next.
    void clear_file() {
        decoded_frame.fill(0);
        last_drawn_field = 0;
        last_drawn_stream = 0;
        bitmaps.clear();
        bitmaps_loaded = false;
    }
};

}  // namespace kw::dv
