#pragma once
// A raw DV or SDV recording open in the recording file object: its DV frames, and for
// SDV the header record with its selection and model flag. The timing it gives at the
// opening goes into the open recording.
#include <cstdint>
#include <string>
#include <vector>

#include "recording/dv_frames.h"
#include "recording/open_recording.h"

namespace kw::rec {

class DvFile {
  public:
    explicit DvFile(OpenRecording& rec) : rec_(rec) {}

    // Open the file at rec.path (read-only by rec.read_only) and set the timing.
    void open_raw();
    void open_sdv();
    bool is_sdv() const { return sdv_; }
    // Reads frame n (lowered to the frame count) of the open file: raw DV the frame,
    // SDV the whole group. False when nothing was read.
    bool read_frame(int32_t frame, int16_t stream);
    // The first 1001 bytes of file_name and the offset of the first nonzero byte.
    void find_DV_offset(const std::string& file_name);
    int32_t first_nonzero() const { return first_nonzero_; }

    const DvFrames& frames() const { return frames_; }
    DvFrames& frames() { return frames_; }
    const uint8_t* stream_frame(int16_t stream, size_t& bytes) const {
        return frames_.stream_frame(stream, sdv_, bytes);
    }

    // The SDV header record: as read, its selection and the model flag.
    const std::vector<uint8_t>& sdv_header() const { return sdv_header_; }
    int16_t selection_start() const { return selection_start_; }
    int16_t selection_end() const { return selection_end_; }
    // In the record only, until Rewrite_DV_header; nothing without an SDV header.
    void Selection_Start(int16_t v);
    void Selection_End(int16_t v);
    bool has_model() const { return has_model_; }
    // Writes the record back over the header's own area before the frames; errors are
    // shown as "Error rewrite DV header".
    void Rewrite_DV_header();

  private:
    OpenRecording& rec_;
    DvFrames frames_;
    bool sdv_ = false;
    int32_t first_nonzero_ = 0;
    int64_t data_offset_ = 0;          // SDV: offset of the first frame group
    std::vector<uint8_t> sdv_header_;  // the whole record as read
    size_t sdv_header_area_ = 0;       // bytes of the record before the frames
    bool has_model_ = false;
    int16_t selection_start_ = 0, selection_end_ = 0;
};

}  // namespace kw::rec
