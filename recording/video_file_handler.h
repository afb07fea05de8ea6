#pragma once
// The recording file object: every read or write of a recording goes through one.
// An instance holds at most one open recording, its header document and the frame
// record it writes. This file has the file access and the writing of QX3 recordings.
#include <cstdint>
#include <memory>
#include <string>

#include "header/xml_header.h"
#include "recording/binary_file.h"
#include "recording/qx3_format.h"

namespace platform::gdi {
class Surface;
}

class cls_VideoFile_handler {
public:
    cls_VideoFile_handler();
    // A QX3 recording with appended records gets its header updated on release.
    ~cls_VideoFile_handler();
    cls_VideoFile_handler(const cls_VideoFile_handler&) = delete;
    cls_VideoFile_handler& operator=(const cls_VideoFile_handler&) = delete;

    // --- identity ------------------------------------------------------------------
    void Index(int16_t index) { m_index_ = index; }
    int16_t p_index() const { return m_index_; }
    void ID_string(const std::string& id) { m_ID_ = id; }
    const std::string& ID_string() const { return m_ID_; }
    void Owner(const std::string& owner) { owner_ = owner; }
    void Set_Screen_HDC(platform::gdi::Surface* dc) { screen_dc_ = dc; }

    // --- file access ---------------------------------------------------------------
    const std::string& File_name() const { return m_File_Name_; }
    // Stores the path and notes its suffix; no file access.
    void File_name(const std::string& path);
    // Opens (creating when missing) the recording for reading and writing; on failure
    // shows "File error! Check capture folder! " with the error and keeps no file open.
    void Create_File();
    void Open_File_Clean();
    void Close_File_clean();
    // Closes the recording: a QX3 recording with appended records first gets its
    // counts, sizes and record length written into its header.
    void Close_File();
    // Notes the file length and places the file at its end.
    void Position_at_End();
    void Seek_end() {}
    int16_t File_num() const { return file_.number(); }
    bool File_open() const { return file_.is_open(); }
    int32_t File_size() const;
    bool Read_only() const { return m_Read_only_; }
    void Read_only(bool value) { m_Read_only_ = value; }
    bool File_Initiated() const { return false; }
    bool Has_XML_header();
    std::string DateCreated() const;
    std::string DateLastModified() const;
    // The suffix exactly as written, and as the format branches compare it.
    const std::string& file_suffix() const { return m_file_suffix_; }

    // --- header document -----------------------------------------------------------
    // The header document, made on first use.
    Cls_XML_header& header();
    std::string Get_DOM_string() { return header().XML_string(); }
    void ReCreate_XML_header();
    bool is_Kelpwave() { return header().is_Kelpwave(); }
    void Dump_XML_Header(const std::string& file_name) { header().Dump_XML_to_File(file_name); }
    void SpecApp(const std::string& value) { header().SpecApp(value); }
    // False once a header read from the file failed to load: such a header is never
    // written back over the recording's stored one.
    bool header_writable() const { return header_writable_; }

    // --- writing QX3 ---------------------------------------------------------------
    // Builds a new header from the object's values, writes the header block and closes.
    void Create_QX3_header();
    void Initiate_QX3_File(const std::string& file_name);
    // Writes the header block at the start of the open file and returns to the position.
    void Write_QX3_header();
    // Reads the header block of the open file into the header document.
    void Read_QX3_Headers();
    // Stamps update time and program and writes the header into the file.
    void Write_XML_Header();
    // Opens the recording when needed, reads its header and places the file at its end.
    void Open_qx3_for_Append();
    // Sets the JPEG room N of the following records.
    void Set_JPG_Maxsize(int32_t bytes);
    // Appends one record holding a JPEG the capture object made (the live path).
    void Append_Compressed_RGB_Frame(int32_t capture_local, int32_t capture_mill,
                                     int32_t capture_delta, int16_t quality, int32_t jpeg_size,
                                     const uint8_t* jpeg, int32_t frame_counter);
    // Appends the write record with its current content.
    void Append_RGB_sample();
    void Initialize_RGB_sample(int32_t size);
    void Setup_RGB_sample(int32_t capture_local, int32_t capture_mill, const uint8_t* source,
                          int32_t size, int16_t quality, int16_t width, int16_t height,
                          int32_t frame_counter);
    void Compress_and_Write_RGB_frame() {}

    // --- RGB data properties -------------------------------------------------------
    void Cropped_X(int32_t width) { crop_width_ = width; }
    void Cropped_Y(int32_t height) { crop_height_ = height; }
    void Measured_fps(int16_t fps);
    int16_t Measured_fps();
    void RGB_fourcc(const std::string& value) { header().RGB_fourcc(value); }
    void RGB_JPEG_codec(const std::string& value) { header().RGB_JPEG_codec(value); }
    void RGB_interlaced(bool value) { interlaced_ = value; }
    bool RGB_interlaced() { return header().RGB_interlaced(); }
    void Set_RGB_interlaced(bool value) { header().RGB_interlaced(value); }
    void RGB_Rotated(bool value) { rotated_ = value; }
    int32_t RGB_Compressed_buffer_Size() { return header().RGB_Compressed_buffer_Size(); }
    std::string RGB_Max_Seen_size() { return header().RGB_Max_Seen_size(); }
    void RGB_Max_Seen_size(const std::string& v) { header().RGB_Max_Seen_size(v); }
    std::string RGB_Comp_Threshold() { return header().RGB_Comp_Threshold(); }
    void RGB_Comp_Threshold(const std::string& v) { header().RGB_Comp_Threshold(v); }
    void RGB_Topdelim_Y(int16_t y) { top_delimiter_y_ = y; }
    void Initial_Quality(int16_t q) { initial_quality_ = q; }
    int32_t Rounded_Compressed_Size() const { return rounded_compressed_size_; }
    void RGB_Sample_Size(int32_t size) { header().RGB_Sample_Size(size); }

    // --- JPEG size statistics ------------------------------------------------------
    void JPG_Sizes(int32_t smallest, int32_t largest);
    int32_t Largest_JPG() { return header().RGB_Compressed_max_Size(); }
    int32_t Smallest_JPG() { return header().RGB_Compressed_min_Size(); }
    void Add_Segment_num() { ++segment_counter_; }
    int16_t Current_Segments_num() const { return static_cast<int16_t>(segment_counter_); }
    int16_t Segments_Num() { return header().Segments_no(); }
    void Add_Reduced_Quality_num(int16_t count);

    // --- for tests and diagnostics -------------------------------------------------
    int32_t frames_appended() const { return m_RGB_frames_appended_; }
    int32_t measured_record_length() const { return measured_record_length_; }
    int32_t record_room() const { return record_.room(); }
    // Frames refused because their JPEG did not fit the record's room.
    int32_t frames_refused() const { return frames_refused_; }

private:
    bool is_qx3() const;
    // Raises "Bad file name or number" when no file is open.
    void need_open_file(const char* what) const;
    // Before the first record of a segment: a file that holds records keeps its room.
    void keep_room_of_file();
    // Writes the segment's counts and sizes into the header and rewrites it.
    void close_qx3_segment();
    void clear_per_file_state();

    std::string m_File_Name_;
    std::string m_file_suffix_;
    kw::BinaryFile file_;
    bool m_Read_only_ = false;
    int16_t m_index_ = 0;
    std::string m_ID_;
    std::string owner_;
    platform::gdi::Surface* screen_dc_ = nullptr;
    std::unique_ptr<Cls_XML_header> header_;
    bool header_writable_ = true;

    kw::qx3::FrameRecord record_;
    int32_t m_RGB_frames_appended_ = 0;
    int64_t first_end_ = 0;
    int64_t file_length_ = 0;
    int32_t measured_record_length_ = 0;
    int32_t segment_counter_ = 0;
    int32_t smallest_jpeg_ = 0;
    int32_t largest_jpeg_ = 0;
    int32_t frames_refused_ = 0;

    std::string codec_text_ = "Intel";
    bool compressed_mode_ = true;
    int32_t crop_width_ = 0;
    int32_t crop_height_ = 0;
    bool interlaced_ = false;
    bool rotated_ = false;
    bool preview_on_ = false;
    int16_t frame_rate_ = 0;
    std::string file_comment_;
    int32_t image_size_ = 0;
    int16_t top_delimiter_y_ = 0;
    int16_t initial_quality_ = 0;
    int32_t rounded_compressed_size_ = 0;
};
