#pragma once
// A QX1/QX2 multi-stream recording in the recording file object: its fixed header and
// header text positions, the stream table, the composite picture and its DV frames. Its
// header document is the open recording's.
#include <array>
#include <cstdint>
#include <string>

#include "recording/dv_frames.h"
#include "recording/open_recording.h"
#include "recording/qx_multistream.h"

namespace kw::rec {

// One stream of the table: flags, camera position and selection rectangle.
struct StreamInfo {
    bool active = false, rotated = false;
    int16_t camera_pos = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int16_t width = 0, height = 0;
};

class QxFile {
  public:
    explicit QxFile(OpenRecording& rec) : rec_(rec) {}

    enum class Opened { ok, damaged_header, no_streams, too_many_streams };
    // After the file opened and the header document was made empty: the fixed header
    // and text, the stream count, the table and the timing. streams is the count found.
    Opened open(int16_t& streams);
    bool is_open() const { return open_; }
    // Frame n (lowered to the frame count) of stream s, its extra data and trace record.
    bool read_frame(int32_t n, int16_t stream);
    const DvFrames& frames() const { return frames_; }
    DvFrames& frames() { return frames_; }
    const uint8_t* stream_frame(int16_t stream, size_t& bytes) const {
        return frames_.stream_frame(stream, false, bytes);
    }
    // The frame just read, whole, back where it was read (and into the memory copy).
    void rewrite_frame();

    void Get_QXZ_header();
    void Get_QX3_header();
    void Write_QXZ_header();
    void Write_QXZ_header_len();
    void Add_Header_padding();
    void Position_after_XML_header();
    // The fixed header of the open file, read at position 1.
    void read_fixed_header(const char* what);
    // The header text, its zero bytes and the fixed header, only when the text ends
    // before the end mark.
    void write_text();
    const kw::qxz::FixedHeader& fixed() const { return qxz_; }
    const kw::qxz::FixedHeader* fixed_addr() const { return &qxz_; }

    void Read_Stream_Info();
    const StreamInfo& stream_info(int s) const { return stream_info_.at(s - 1); }
    bool stream1_rotated() const { return stream1_rotated_; }
    // The file's stream count (reads) and the count the header is to say (writes).
    int16_t streams() const { return streams_; }
    void Force_num_Streams(int16_t count) { streams_ = count; }
    void Num_write_streams(int16_t count);
    int16_t write_streams() const { return write_streams_; }
    int16_t stream_from_pos(int16_t pos) const;
    void Set_Multi_Stream_Size();
    bool Pos_In_File(int16_t pos) const;

  private:
    OpenRecording& rec_;
    DvFrames frames_;
    bool open_ = false;
    kw::qxz::FixedHeader qxz_;
    int64_t after_fixed_pos_ = 0;
    int64_t after_text_pos_ = 0;
    int16_t streams_ = 0;
    int16_t write_streams_ = 0;
    std::array<StreamInfo, kw::qxz::kMaxStreams> stream_info_{};
    std::array<bool, 7> present_{};  // by camera position 1..6
    bool stream1_rotated_ = false;
};

}  // namespace kw::rec
