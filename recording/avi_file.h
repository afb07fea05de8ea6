#pragma once
// An AVI file open in the recording file object: the head copies, the "idx1" and "ix00"
// indexes, the program's own chunks (the recording header "QXXM", the DV header "ZKHD",
// "ZKA1" to "ZKA5"), the text stream, the forced frame rate and the frame chunk just
// read. Every size, count and offset read from the file is bounded by the file and its
// chunk; a write that cannot finish leaves the file as it was.
#include <cstdint>
#include <string>
#include <vector>

#include "recording/avi_info.h"
#include "recording/avi_state.h"
#include "recording/open_recording.h"

namespace kw::rec {

class AviFile {
  public:
    AviFile(OpenRecording& rec, clsAVIInfo& info) : rec_(rec), avi_info_(&info) {
        avi_.clear_file();
    }

    // After the information reader read it and the file opened: the head, the chunks and
    // the indexes, and the timing from them.
    void open(const std::string& file_name);
    const kw::avi::AviState& state() const { return avi_; }
    kw::avi::AviState& state() { return avi_; }
    // The file closed: what belongs to it goes, the last JUNK position stays.
    void clear_file() { avi_.clear_file(); }

    void Read_Headers();
    int32_t get_AVI_strh(const uint8_t*& data) const;
    int32_t get_AVI_strf(const uint8_t*& data) const;
    void Parse_Chunks();
    void read_AVI_XML_string();
    bool Get_AVI_indexes(const std::string& file_name);
    bool Get_ix00_index();
    int32_t Index_flag(int32_t frame) const;
    int16_t Text_Length() const;
    // Reads frame chunk n (lowered to the index) and its text chunk; the frame number
    // read, 0 when nothing was read.
    int32_t read_frame(int32_t frame);
    int32_t Get_Text_buffer(int32_t frame, std::vector<uint8_t>& bytes);
    void Put_Text_buffer(const uint8_t* bytes, int32_t length);
    void Rewrite_Text_Buffer(int32_t frame);
    std::string Data_Channel_Name(int16_t channel);
    void Write_channel_name(int16_t channel, const std::string& name);
    void Force_Framerate(int32_t fps);
    void Rewrite_AVI_Header();
    // A new default recording header (golfing when asked) in a chunk of its own.
    void Append_XML_header(bool golf);
    void Append_DV_header();
    // The header text and its zero bytes into the recording header chunk, only inside it.
    void write_xml_text(bool opened_here);
    // The chunk just read goes back over itself, its header first.
    void rewrite_frame();

    // The frame chunk just read: its data, its number (0: none).
    const uint8_t* frame_address() const {
        return avi_.raw.size() >= 8 ? avi_.raw.data() + 8 : nullptr;
    }
    size_t frame_bytes() const { return avi_.raw.size() >= 8 ? avi_.raw.size() - 8 : 0; }
    int32_t frame_in_store() const { return frame_in_store_; }
    void forget_frame() { frame_in_store_ = 0; }

  private:
    // Appends a chunk at the end of the RIFF form, which must end the file, and makes the
    // form cover it; the file is left as it was when any step fails.
    void append_avi_chunk(const char* id, const std::vector<uint8_t>& data);
    // 0-based offset of the header of text entry n's chunk, checked against the file.
    int64_t text_chunk_header(int32_t n, const char* what);

    OpenRecording& rec_;
    clsAVIInfo* avi_info_;
    kw::avi::AviState avi_;
    int32_t frame_in_store_ = 0;
};

}  // namespace kw::rec
