#pragma once
// The recording file object: every read or write of a recording goes through one.
// An instance holds at most one open recording, its header document and the frame
// record it writes. The file access and writing are in video_file_handler.cpp; opening
// by format, reading and drawing, timing and the typed header access each in their own
// file of recording/. Its state lives in the format objects and in small objects beside
// them (the header cache, the QX3 pictures, the play position, ...); the sibling
// products' header fields are a base it offers as its own members.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "capture/dib_section.h"
#include "header/xml_header.h"
#include "platform/clock.h"
#include "recording/avi_file.h"
#include "recording/binary_file.h"
#include "recording/damage_policy.h"
#include "recording/dv_recording.h"
#include "recording/dv_state.h"
#include "recording/field_rect.h"
#include "recording/header_cache.h"
#include "recording/open_recording.h"
#include "recording/overlay_settings.h"
#include "recording/picture_view.h"
#include "recording/play_position.h"
#include "recording/qx3_format.h"
#include "recording/qx3_pictures.h"
#include "recording/qx3_reader.h"
#include "recording/qx3_writer.h"
#include "recording/qx_file.h"
#include "recording/qx_multistream.h"
#include "recording/sibling_header_fields.h"
#include "recording/speed_test.h"

namespace kw {
// The recording carries the read-only attribute: no write permission for its owner,
// or none for this process. False for a missing file.
bool file_is_read_only(const std::string& path);
// A capture time on the PC millisecond tick put on the 40 ms grid, less 10:
// 40 x Round(t / 40) - 10, halves to even; wraps with the tick.
int32_t grid_time(int32_t capture_mill);
}  // namespace kw

class cls_VideoFile_handler final : public kw::rec::SiblingHeaderFields {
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
    platform::gdi::Surface* Screen_HDC() const { return screen_dc_; }

    // --- file access ---------------------------------------------------------------
    const std::string& File_name() const { return rec_.path; }
    // Stores the path and notes its suffix; no file access.
    void File_name(const std::string& path);
    // Creates the recording anew and opens it for reading and writing. A file of that
    // name is never emptied nor shared: the new one then takes the first free name with
    // "_2", "_3", ... before the suffix, which File_name() tells. On failure shows
    // "File error! Check capture folder! " with the error and keeps no file open.
    void Create_File();
    void Open_File_Clean();
    void Close_File_clean();
    // Closes the recording: a QX3 recording with appended records first gets its
    // counts, sizes and record length written into its header.
    void Close_File();
    // Notes the file length and places the file at its end.
    void Position_at_End();
    void Seek_end() {}
    int16_t File_num() const { return rec_.file.number(); }
    bool File_open() const { return rec_.file.is_open(); }
    // Changes at every open and close of the recording (see kw::BinaryFile::open_serial).
    uint64_t Open_Serial() const { return rec_.file.open_serial(); }
    int32_t File_size() const;
    bool Read_only() const { return rec_.read_only; }
    void Read_only(bool value) { rec_.read_only = value; }
    bool File_Initiated() const { return false; }
    bool Has_XML_header();
    std::string DateCreated() const;
    std::string DateLastModified() const;
    // The suffix exactly as written, and as the format branches compare it.
    const std::string& file_suffix() const { return rec_.suffix; }

    // --- header document -----------------------------------------------------------
    // The header document, made on first use.
    Cls_XML_header& header() override;
    std::string Get_DOM_string() { return header().XML_string(); }
    void ReCreate_XML_header();
    bool is_Kelpwave() { return header().is_Kelpwave(); }
    // Whether the header holds this product's section (the lanes, the goal line, the heat
    // and its results); a header without it is no recording of this product to judge.
    bool holds_kelpwave_section();
    void Dump_XML_Header(const std::string& file_name) { header().Dump_XML_to_File(file_name); }
    void SpecApp(const std::string& value) { header().SpecApp(value); }
    // Whether the header document may be written into the open file: only a header this
    // object built for it or loaded from it, and never one that failed to load.
    bool header_writable() const;
    // True while the open recording's header did not load and its frames are shown from
    // their records alone (read-only).
    bool header_damaged() const { return rec_.header_damaged; }
    // The record of the field shown last could not be read whole (cut short on disk, its
    // counts beyond the record or the file): its time is none to set a finish by.
    bool shown_record_damaged() const;
    // Reads every record's head of the open QX3 recording and notes the damaged ones
    // (their counts, the start of their JPEG, their capture time): their fields take no
    // finish (shown_record_damaged). Gives their number; 0 for another format.
    int32_t Scan_Records();
    // Whether the judge may change the open recording's header: false for a read-only
    // file and for one shown under a stand-in header (nothing of it may be written), and
    // for a header not read from this file. A file that holds no header takes edits that
    // write nothing.
    bool header_editable();
    // Why the open file is no longer the recording this object read or wrote the header
    // of, empty while it is: the name no longer names the open file (deleted, renamed
    // away, another file put in its place) or the header on disk is not the one this
    // object last read or wrote, nor the one another file object of this run wrote
    // since (another program wrote over it or cut it short). Nothing of ours may then
    // be written into it.
    std::string recording_lost();
    bool disk_header_lost() { return !recording_lost().empty(); }
    // Whether another file object of this run wrote the open recording's header since
    // this one last read or wrote it (a heat's start, abort or capture counts).
    bool header_written_elsewhere();

    // --- writing QX3 ---------------------------------------------------------------
    // Builds a new header from the object's values, writes the header block and closes.
    void Create_QX3_header();
    void Initiate_QX3_File(const std::string& file_name);
    // Writes the header block at the start of the open file and returns to the position.
    void Write_QX3_header();
    // Reads the header block of the open file into the header document.
    void Read_QX3_Headers();
    // The earlier name of the header reader: reads the header block as Read_QX3_Headers.
    void Read_RGB_Headers();
    // Stamps update time and program and writes the header into the file.
    void Write_XML_Header() override;
    // Opens the recording when needed, reads its header and places the file at its end.
    void Open_qx3_for_Append();

    // --- one writer of a recording being captured (live_recordings.h) ----------------
    // While on, this object is the writer of the open recording: header writes of other
    // file objects on it come here (Take_Header_Changes). Off again at its close.
    void Capturing(bool on);
    // Makes in this object's header what another file object changed in its copy (base:
    // that copy as it was read or last written) and writes the header. False when the
    // changes could not be taken (no writable header here, or texts that do not load).
    bool Take_Header_Changes(const std::string& base, const std::string& changed);
    // Takes back the last n records this object appended since the file was opened
    // (frames found to lie past the end of a capture); the file ends with the record
    // before them.
    void Drop_Appended_Records(int32_t n);
    // Whole frame records in the open QX3 file after its header (-1 when their length
    // is unknown).
    int32_t Records_on_Disk();
    // The header's frame count and record length made those of the whole records on
    // disk (a capture killed before its close left them short, and its segment uncounted:
    // records past the count add one segment); the header is written when they differ.
    // False when the header could not be read or written.
    bool Recount_Records();
    // Sets the JPEG room N of the following records. 0 is a capture object without a
    // threshold: "JPG compression problem, please restart program!", N kept.
    void Set_JPG_Maxsize(int32_t bytes);
    // The room for a heat started with the capture object's threshold: the threshold, or
    // while the capture object has none (0) a byte a pixel of the crop (at most 1000000),
    // so that the heat's frames are kept.
    int32_t record_room_for(int32_t threshold) const;
    // Appends one record holding a JPEG the capture object made (the live path). False
    // when the disk took no whole record (full, or failing): the file is cut back to its
    // last whole record, nothing is reported, and last_write_error() tells why.
    bool Append_Compressed_RGB_Frame(int32_t capture_local, int32_t capture_mill,
                                     int32_t capture_delta, int16_t quality, int32_t jpeg_size,
                                     const uint8_t* jpeg, int32_t frame_counter);
    // Appends the write record with its current content.
    void Append_RGB_sample();
    void Initialize_RGB_sample(int32_t size);
    void Setup_RGB_sample(int32_t capture_local, int32_t capture_mill, const uint8_t* source,
                          int32_t size, int16_t quality, int16_t width, int16_t height,
                          int32_t frame_counter);
    void Compress_and_Write_RGB_frame() {}
    // The buffered path: compresses frame n of g_Frame_Collection, lowering the quality
    // until its JPEG fits Rounded_Compressed_Size, and appends it. A frame still too
    // large at the lowest quality is not appended (counted in frames_refused); false then
    // or when it could not be compressed.
    bool Append_RGB_Frame(int16_t n);
    // N from three trial compressions of the collection's frames at the initial quality.
    void Calculate_Compressed_Size();
    // JPEG-encodes frame n of g_Frame_Collection (crop-sized pixels) at quality q into the
    // work buffer; false when there is no such frame or it holds too few bytes.
    bool Compress_Frame(int16_t n, int16_t q);
    int32_t last_jpeg_size() const { return writer_.last_jpeg_size; }
    const uint8_t* last_jpeg_address() const { return writer_.jpeg_work.data(); }

    // --- RGB data properties -------------------------------------------------------
    void Cropped_X(int32_t width) { writer_.crop_width = width; }
    void Cropped_Y(int32_t height) { writer_.crop_height = height; }
    void Measured_fps(int16_t fps);
    int16_t Measured_fps();
    void RGB_fourcc(const std::string& value) { header().RGB_fourcc(value); }
    void RGB_JPEG_codec(const std::string& value) { header().RGB_JPEG_codec(value); }
    void RGB_interlaced(bool value) { writer_.interlaced = value; }
    bool RGB_interlaced() { return header().RGB_interlaced(); }
    void Set_RGB_interlaced(bool value) { header().RGB_interlaced(value); }
    void RGB_Rotated(bool value) { writer_.rotated = value; }
    int32_t RGB_Compressed_buffer_Size() { return header().RGB_Compressed_buffer_Size(); }
    std::string RGB_Max_Seen_size() { return header().RGB_Max_Seen_size(); }
    void RGB_Max_Seen_size(const std::string& v) { header().RGB_Max_Seen_size(v); }
    std::string RGB_Comp_Threshold() { return header().RGB_Comp_Threshold(); }
    void RGB_Comp_Threshold(const std::string& v) { header().RGB_Comp_Threshold(v); }
    // The let sets the top delimiter of the next new header; the get answers the one read
    // from the open recording's header.
    void RGB_Topdelim_Y(int16_t y) { writer_.top_delimiter_y = y; }
    int16_t RGB_Topdelim_Y() const { return qx3_or_none().top_delim_y; }
    void Initial_Quality(int16_t q) { writer_.initial_quality = q; }
    int32_t Rounded_Compressed_Size() const { return writer_.rounded_compressed_size; }
    void RGB_Sample_Size(int32_t size) { header().RGB_Sample_Size(size); }

    // --- JPEG size statistics ------------------------------------------------------
    void JPG_Sizes(int32_t smallest, int32_t largest);
    int32_t Largest_JPG() { return header().RGB_Compressed_max_Size(); }
    int32_t Smallest_JPG() { return header().RGB_Compressed_min_Size(); }
    void Add_Segment_num() { ++writer_.segments; }
    int16_t Current_Segments_num() const { return static_cast<int16_t>(writer_.segments); }
    int16_t Segments_Num() { return header().Segments_no(); }
    void Add_Reduced_Quality_num(int16_t count);

    // --- whole-file reads and checks (recording/file_tools.cpp) --------------------
    void Read_to_Memory(bool on) { read_to_memory_ = on; }
    // Reads the whole open file into memory; frames of the older formats then come from it.
    void Read_File_to_Memory();
    bool in_memory() const { return rec_.in_memory; }
    const std::vector<uint8_t>& memory_copy() const { return rec_.memory_copy; }
    // Reads the open file through from its position in 1 MiB blocks (fills the file
    // cache), raising Prereadpct after each block and -1 at the end.
    void Preread_File();
    // Whether another process holds path open: -1 yes, 0 no, -999 when it does not exist.
    int16_t IsFileInUse(const std::string& path);
    // Compares the distance of the first two frame records in file_name with the header's
    // record length and says when they differ.
    void Analyze_Sample_Length(const std::string& file_name);
    // "w,h w,h": the decoded frame picture and the field picture.
    std::string DIB_sizes() const;
    // Offered with the compress flag, the bitmaps and the last one; does nothing.
    void DIB_to_File(bool compress, const std::vector<cDIBSection*>& bitmaps, int32_t last);
    std::function<void(int16_t percent)> Prereadpct;
    std::function<void()> StartPreread;
    std::function<void()> EndPreread;

    // --- opening by format (recording/open_file.cpp) -------------------------------
    // Closes what is open, then opens the recording by its suffix. True only when the
    // recording is open and readable afterwards. The second argument is not used.
    bool Open_File(const std::string& file_name, int32_t unused = 0);
    // Moves the open recording to new_name in its folder and reopens it there; true
    // only when both the move and the reopen succeeded.
    bool rename_file(const std::string& new_name);
    const std::string& Current_File_Suffix() const { return rec_.suffix; }
    int16_t Width() const { return rec_.timing.width; }
    int16_t Height() const { return rec_.timing.height; }
    bool NTSC() const { return rec_.timing.ntsc; }
    const std::string& video_codec() const { return rec_.timing.video_codec; }
    int32_t DriveType() const { return rec_.drive_type; }

    // --- raw DV and SDV recordings (recording/dv_file.cpp) --------------------------
    // Raw DV, a multi-stream recording of DV frames, or an open AVI file of DV frames.
    bool is_DV() const;
    bool is_raw_DV() const { return dv_if() && !dv_if()->is_sdv(); }
    bool Multi_Stream() const { return (dv_if() && dv_if()->is_sdv()) || qx_is_open(); }
    int16_t Streams() const { return dv_or_none().streams; }
    int32_t Frame_Size() const;
    // Reads frame n (lowered to the frame count) of stream s of the open older-format
    // recording: raw DV, SDV (the whole group of its streams) or QX1/QX2 (the stream's
    // frame, its extra data and trace record). False when nothing was read.
    bool Read_Frame(int32_t frame, int16_t stream);
    // Offset of the first nonzero byte among the file's first 1001 bytes.
    void find_DV_offset(const std::string& file_name);
    int32_t DV_offset() const { return dv_if() ? dv_if()->first_nonzero() : 0; }
    // The frame just read: its first byte and how many bytes of it were read.
    const uint8_t* Frame_address() const;
    size_t Frame_bytes() const;
    int32_t Frame_in_store() const;
    int32_t Frame_Length() const { return Frame_Size(); }
    bool Has_DV_Header() const;
    const std::vector<uint8_t>& SDV_header_record() const;
    int16_t Selection_Start() const { return dv_if() ? dv_if()->selection_start() : 0; }
    int16_t Selection_End() const { return dv_if() ? dv_if()->selection_end() : 0; }
    // Lets of the SDV header record's selection (in memory until Rewrite_DV_header).
    void Selection_Start(int16_t v);
    void Selection_End(int16_t v);
    // Writes the SDV header record back, only over the header's own area before the
    // frames; errors show "Error rewrite DV header".
    void Rewrite_DV_header();
    // Extra data record of the frame just read (SDV): found once per file by its
    // signature.
    void Do_Read_DV_extra_data();
    bool Has_extra_data() const { return dv_or_none().extra_offset >= 0; }
    // First byte of the frame buffer, where the record is searched from (null before a
    // frame was read).
    const uint8_t* Extra_Data_Addr() const;
    const std::array<uint8_t, kw::dv::kExtraCopySize>& Extra_data() const;
    // Writes the extra data record back into the frame it came from.
    void Rewrite_DV_Extra_data();
    std::string Read_Comment() const;
    void Write_comment(const std::string& text);
    int32_t Timestamp_long() const;
    std::string Timestamp_string() const;
    bool Linear_buffer() const;
    // Pack parse of the frame just read, and the camera report from it.
    void Parse_DV_header();
    std::string Timecode_string();
    int16_t DV_data_hours();
    int16_t DV_data_minutes();
    // The recording date is not taken from the packs: always the zero date.
    platform::clock::DateTime DV_date() const { return {1899, 12, 30}; }
    bool Wide_Screen();

    // --- AVI files (recording/avi_container.cpp) --------------------------------------
    // The information reader, made with the object.
    clsAVIInfo& avi_info() { return *avi_info_; }
    // Opens an AVI file for the container members (Open_File does not): the reader
    // reads it, the file opens (read-only by its attribute), then Read_Headers,
    // Parse_Chunks (which loads a recording header chunk) and Get_AVI_indexes.
    bool Open_AVI_container(const std::string& file_name);
    // The video and text index lists from "idx1", and how its offsets count.
    bool Get_AVI_indexes(const std::string& file_name) { return avi().Get_AVI_indexes(file_name); }
    // The entries of an OpenDML standard index "ix00" found from the current position.
    bool Get_ix00_index() { return avi().Get_ix00_index(); }
    int32_t Index_flag(int32_t frame) const;
    bool Has_Text_Stream() const { return !avi_state().text_index.empty(); }
    int16_t Text_Length() const { return avi_if() ? avi_if()->Text_Length() : 0; }
    const uint8_t* text_adress() const;
    // That frame's text chunk, its header first; the length (0 without a text stream).
    int32_t Get_Text_buffer(int32_t frame, std::vector<uint8_t>& bytes);
    // Writes bytes into the text chunk of the frame held, from its 4th data byte.
    void Put_Text_buffer(const uint8_t* bytes, int32_t length);
    // Writes the text buffer back into that frame's text chunk.
    void Rewrite_Text_Buffer(int32_t frame) { avi().Rewrite_Text_Buffer(frame); }
    std::vector<uint8_t>& text_buffer() { return avi().state().text; }
    void Read_Headers() { avi().Read_Headers(); }
    int32_t get_AVI_strh(const uint8_t*& data) const;
    int32_t get_AVI_strf(const uint8_t*& data) const;
    const uint8_t* AVI_Chunk_addr() const { return avi_state().avih_chunk.data(); }
    const uint8_t* AVIINFO_addr() const { return avi_state().main_header.data(); }
    const uint8_t* AVI_head_record() const { return avi_state().head.data(); }
    const uint8_t* AVI_RIFF_header() const { return avi_state().riff.data(); }
    int16_t AVI_length_Seconds() const { return avi_state().length_seconds; }
    int32_t JUNK_pos() const { return static_cast<int32_t>(avi_state().junk_pos); }
    const std::string& Hash_atype() const { return avi_state().hash_atype; }
    std::string Data_Channel_Name(int16_t channel) { return avi().Data_Channel_Name(channel); }
    void Write_channel_name(int16_t channel, const std::string& name);
    void Parse_Chunks() { avi().Parse_Chunks(); }
    void read_AVI_XML_string() { avi().read_AVI_XML_string(); }
    void Close_AVIFunctions() {}
    void Force_Framerate(int32_t fps) { avi().Force_Framerate(fps); }
    // Appends a recording header chunk (a new default header) to the RIFF form.
    void Append_XML_header() { avi().Append_XML_header(golf_header_); }
    void Rewrite_AVI_Header() { avi().Rewrite_AVI_Header(); }
    // 1-based chunk header positions; 0 none.
    int64_t AVI_header_chunk_pos() const { return avi_state().qxxm_pos; }
    int64_t DV_header_chunk_pos() const { return avi_state().zkhd_pos; }
    int64_t ZKA_chunk_pos(int n) const;
    int64_t idx1_chunk_pos() const { return avi_state().idx1_pos; }
    const std::vector<cls_IDX>& video_index() const { return avi_state().video_index; }
    const std::vector<cls_IDX>& text_index() const { return avi_state().text_index; }
    const std::vector<kw::avi::StdIndexEntry>& std_index() const { return avi_state().std_index; }
    bool index_usable() const { return avi_state().index_usable; }
    bool relative_offsets() const { return avi_state().relative_offsets; }
    bool dv_index() const { return avi_state().dv_index; }
    int64_t current_frame_position() const { return avi_state().current_frame_pos; }

    // --- DV frame writers (recording/avi_container.cpp) ------------------------------
    // Appends a ZKHD chunk holding a new SDV header record to the AVI file.
    void Append_DV_header() { avi().Append_DV_header(); }
    // Appends one 144000-byte frame at the end of a QX1/QX2 file.
    void Append_DV_frame(const uint8_t* frame, size_t size);
    // Writes one 144000-byte frame at the current position (errors reported).
    void Write_DV_frame(const uint8_t* frame, size_t size);
    // The same, errors passed on.
    void Write_frame(const uint8_t* frame, size_t size);
    // Appends one frame at the end of the file through a handle of its own.
    void Append_DV_frame_asynch(const uint8_t* frame, size_t size);
    int32_t DV_frames_appended() const { return dv_frames_appended_; }
    void xFix_starttime() {}
    // Dumps the raw buffer to "dv_frame.dv" in the temporary folder.
    void xWrite_DV_frame();
    // Reads frame n (stream 1): the frame's length and its first byte.
    bool Get_Frame(int32_t frame, int32_t& length, const uint8_t*& address);

    // --- drawing DV frames (recording/dv_draw.cpp) -----------------------------------
    // A whole frame (0 means 1) with rotation, mirroring or the overlay blends, into
    // the box or, with a device context, into that.
    void Draw_Frame(int32_t frame, kw::PictureView box, bool mirror, int16_t stream,
                    platform::gdi::Surface* dc, bool rotate);
    // One field of one stream (1 to 3), de-interlaced; two streams side by side when
    // turned.
    void Draw_field_3(int32_t field, kw::PictureView box, bool reversed, int16_t stream,
                      bool rotate);
    // One field by line doubling.
    void Draw_Field(int32_t field, kw::PictureView box, bool reversed, int16_t stream);
    void Refresh_field(kw::PictureView box, bool rotate);
    // The overlay target with an overlay on, else the frame just read, over the box.
    void Refresh_frame(int16_t unused, kw::PictureView box);
    // Decodes the frame just read, stretched to width x height at (0, 0) of dc.
    void Blit_Frame(platform::gdi::Surface& dc, int32_t width, int32_t height);
    // Frame n of stream 1, unscaled, from (pan_x, pan_y), at the box's size.
    void Draw_Panned_frame(int32_t frame, kw::PictureView box, int16_t pan_x, int16_t pan_y);
    void Draw_field_multi2(int32_t, kw::PictureView) {}
    void Draw_field_multi3(int32_t, kw::PictureView) {}
    // Overlay pictures: frame 1 as the first frame, stream 1's shown field as the first
    // frame, a frame into the source ("source") or target ("target"), or the target.
    void Read_ff();
    void Store_OL_Source();
    void Store_frame(int32_t frame, const std::string& which);
    void Restore_target(int32_t frame);
    // Overlay on: the frame just read becomes the first frame (mode 4) or the target.
    void Reset_Overlay(kw::PictureView box);
    void Fill_PBox(kw::PictureView box);
    const cDIBSection* DV_overlay_source() const { return dv_.ol_source.get(); }
    const cDIBSection* DV_overlay_first() const { return dv_.ol_first.get(); }
    void Force_Reread_Frame();
    // The picture a stream's field was last de-interlaced into (null before one).
    const cDIBSection* DV_field_picture(int16_t stream) const;
    const cDIBSection* DV_overlay_target() const { return dv_.ol_target.get(); }
    // How often a frame was decoded (for tests of the reuse).
    int32_t DV_decode_count() const { return dv_.decodes; }
    // Draws every frame of stream 1 once into a picture of Width x Height; from then on
    // until the file is closed, Draw_Frame paints whole frames from these pictures.
    void Read_In_Bitmaps();
    void Clear_Bitmaps();
    int32_t Bitmaps_count() const { return static_cast<int32_t>(dv_.bitmaps.size()); }
    bool Bitmaps_loaded() const { return dv_.bitmaps_loaded; }

    // --- reading and drawing QX3 fields (recording/qx3_reader.cpp) -----------------
    // Opens File_name (read-only when the file cannot be written), reads its header
    // and samples 1, 2 and the last. False (reported) when it could not be opened or
    // its header could not be read; the file is then closed.
    bool Open_RGB_File();
    void Read_Top_Delimiter() { qx3r().read_top_delimiter(); }
    // 1-based file position of sample n.
    int64_t RGB_video_adress(int32_t n) const { return qx3_or_none().address(n); }
    // Reads sample n (0 reads sample 1); with decode, decodes it into the frame picture.
    // A record that is damaged (counts outside the record or the file, JPEG that does
    // not decode) shows the corrupted-frame picture; a read that fails sets
    // g_Sample_Read_Failed until the next good read.
    void Read_RGB_sample(int32_t n, bool decode);
    // Reads and decodes the frame of field f, de-interlaces the field and draws it.
    void Draw_RGB_Field(int32_t field, kw::PictureView box);
    void Draw_RGB_Field(int32_t field, platform::gdi::Surface& dc);
    // Reads and decodes the frame of field f and de-interlaces the field into the field
    // picture, without drawing; false when there is nothing to show.
    bool prepare_field(int32_t field);
    // The pixels of a rectangle of field f's shown picture, decoded from only the MCU
    // columns and the rows of the frame they come from (the two fields of a frame share
    // one decode). The sample is read as Read_RGB_sample(n, false) reads it; the frame
    // and field pictures stay as they are. False when the rectangle cannot be decoded on
    // its own (frames that are no JPEG, a damaged record, a JPEG of another size than the
    // field picture, a turn target of another size, a JPEG that does not decode):
    // prepare_field then shows the field as it is drawn.
    bool read_field_rect(int32_t field, const kw::rec::PictureRect& rect,
                         kw::rec::FieldRectPixels& out);
    // Draws the field picture (turned when rotated), stretched over the box; no refresh.
    void Draw_Current_Field(kw::PictureView box);
    void Draw_Current_Field(platform::gdi::Surface& dc);
    // Reads, decodes and draws one whole frame.
    void Draw_RGB_frame(int32_t frame, kw::PictureView box);
    void Draw_RGB_frame(int32_t frame, platform::gdi::Surface& dc);
    // Draws the frame picture (turned when rotated) and refreshes the box.
    void Draw_Current_RGB_frame(kw::PictureView box);
    void Draw_Current_RGB_frame(platform::gdi::Surface& dc);
    void Read_All_RGB_Frames();
    // Pixels of the shown picture (the rotation target of a rotated recording).
    uint32_t Get_Field_Pixel(int32_t x, int32_t y);
    void Set_Field_Pixel(int32_t x, int32_t y, uint32_t colour);
    void Let_Field_Pixel(int32_t x, int32_t y, uint32_t colour);
    platform::gdi::Surface* DEint_HDC();
    platform::gdi::Surface* Rotated_HDC();
    // The pictures themselves (frame: decoded sample; field: de-interlaced field).
    cDIBSection& frame_picture();
    cDIBSection& field_picture();
    cDIBSection& rotation_target() { return *pics_.turn_target; }

    int32_t QX3_Capture_mill() const { return qx3_or_none().sample.capture_mill; }
    int32_t QX3_Capture_local() const { return qx3_or_none().sample.capture_local; }
    int16_t QX3_Capture_Delta() const;
    int32_t QX3_JPEG_Size() const { return qx3_or_none().sample.jpeg_size; }
    int16_t QX3_Compression_Quality() const;
    int32_t QX3_Displayed_Frame() const { return pos_.shown_frame; }
    int16_t QX3_Displayed_Field() const { return static_cast<int16_t>(pos_.field_to_show); }
    // Number of the sample held (0: none), whether it was decoded, and whether the last
    // sample read found the record damaged.
    int32_t held_sample() const { return qx3_or_none().held; }
    bool held_sample_decoded() const { return qx3_or_none().held_decoded; }
    bool sample_damaged() const { return qx3_or_none().damaged; }
    int32_t RGB_Sample_Size_read() const { return qx3_or_none().sample_size; }
    const std::string& Frame_code() const { return qx3_or_none().frame_code; }
    // Events of the object. MismatchSize: the field picture had to be made again for
    // another frame size. Appendpct and AppendFinished are offered but not raised.
    std::function<void()> Appendpct;
    std::function<void()> MismatchSize;
    std::function<void()> AppendFinished;

    // Overlay and whole-clip members used by the older-format drawing.
    void Overlay(int16_t mode) { overlay_.mode = mode; }
    void Blend_faktor(int16_t factor) { overlay_.blend_factor = factor; }
    void Tolerances(int16_t hue, int16_t sat, int16_t lum);
    // Blends the shown frame with the overlay's first frame into the overlay target and
    // draws the target over the box; a recording that is no DV file first takes the
    // frame just read into the field picture.
    void A_Blend(kw::PictureView box);
    // The object's own de-interlacer: target gets source with each line of the field to
    // show repeated over the line after it (memory order). The field argument is not used.
    void Deinterlace_DIBS(cDIBSection& target, cDIBSection& source, int32_t field);
    // Sets the two luminance bounds from the two colour triples the object keeps.
    void calculate_luminance();
    int32_t luminance_low() const { return overlay_.luminance_bound[0]; }
    int32_t luminance_high() const { return overlay_.luminance_bound[1]; }

    // --- frame and field timing (recording/frame_timing.cpp) -----------------------
    // Counts are 32-bit: a recording may hold more than 16383 frames.
    int32_t Num_Frames() const { return rec_.timing.num_frames; }
    int32_t QX3_Num_Frames();
    int32_t num_Calculated_frames() const { return rec_.timing.num_calculated_frames; }
    int32_t Clip_length() const { return rec_.timing.clip_length; }
    int32_t Num_fields() const { return rec_.timing.num_fields; }
    int32_t QX3_Num_fields();
    int32_t num_Fields_Gross() const { return rec_.timing.num_fields_gross; }
    void Calculate_Number_of_Fields();
    int16_t mill_per_frame() const;
    int16_t Frame_Rate() const { return rec_.timing.frame_rate; }
    int16_t Seconds();
    void Running_Fps(int16_t fps);
    bool Is_Deinterlaced() const { return rec_.timing.deinterlaced; }
    int32_t frame_period() const { return rec_.timing.frame_period; }
    int32_t field_period() const { return rec_.timing.field_period; }
    // The held sample's capture time on the 40 ms grid, less 10.
    int32_t rounded_frame_time() const { return pos_.rounded_frame_time; }

    int32_t RGB_TimeStamp();
    int32_t RGB_startmill();
    int32_t Multi_TimeStamp(int32_t heat = 1) const;
    int32_t Old_HeatStart() const { return dv_or_none().heat_start(); }
    int32_t Capture_mill_time() const { return dv_or_none().capture_mill(); }
    int32_t Frame_time() const { return dv_or_none().frame_time(); }
    int16_t Field_To_Show() const { return static_cast<int16_t>(pos_.field_to_show); }
    int16_t xField_To_Show() const { return static_cast<int16_t>(pos_.field_to_show); }
    int32_t eff_frameno() const { return pos_.eff_frameno; }
    int32_t xCurrent() const;
    int32_t Current_net() const;
    int32_t Percentage() const { return pos_.percentage; }
    int16_t xTime_stamp() const;
    // Frame (frame mode) or field (field mode) for a time from the clip start.
    int32_t Synch_time(float ms);
    // Same for a percentage of the clip; empty when it cannot be computed.
    std::optional<int32_t> Synch_percentage(int16_t percent);
    int16_t Synch_model(int16_t model_frame) const;
    int16_t Video_Offset() const { return pos_.video_offset; }
    void Video_Offset(int16_t v) { pos_.video_offset = v; }
    void set_Synchtype(int16_t t) { pos_.synch_type = t; }
    int16_t Synch_type() const { return pos_.synch_type; }
    int32_t Effective_time() const;
    std::string Formatted_Time() const;
    float Player_Time() const { return pos_.player_time - pos_.base_time; }
    float Player_Effective_Time() const { return pos_.effective_time - pos_.base_time; }
    void Set_Base_time(bool keep);
    bool has_Base_Time() const { return pos_.base_time > 0; }
    int16_t flip() const { return static_cast<int16_t>(pos_.flip); }
    void flip(int16_t v) { pos_.flip = v; }
    // An AVI file is played from its first frame.
    int16_t Trimmed_Start() const;
    int16_t Trimmed_End() const { return rec_.timing.trimmed_end; }

    // --- typed header access: recording, capture and computer fields ---------------
    // (recording/typed_header.cpp). Lets change the document only unless marked
    // "rewrites"; a missing element raises platform::VbError unless a fallback is named.
    std::string Creation_date();
    void Creation_date(const std::string& v);
    std::string Last_Capture_time();
    void Last_Capture_time(const std::string& v);
    std::string Computer_name();     // "Unknown computer name" when missing
    std::string Computer_CPUInfo();  // "Not known!" when missing
    std::string OS_version();        // empty when missing
    std::string OS_bitness();        // "Not known!" when missing
    std::string CPU_bitness();       // "Not known!" when missing
    std::string Program_ID();
    std::string Program_Major();
    std::string Program_Minor();
    std::string Program_Revision();
    std::string Capture_Info();  // "Unknown Capture Info!" when missing
    void Capture_Info(const std::string& v);
    std::string Capture_source();
    void Capture_source(const std::string& v);
    std::string Capture_property();
    void Capture_property(const std::string& v);
    std::string Capture_sample_size();
    void Capture_sample_size(const std::string& v);
    std::string Phidget_serial();  // "Not known!" when missing
    void Phidget_serial(const std::string& v);
    void Set_Frames_no(int16_t count);  // rewrites
    std::string File_comment1();
    void File_comment1(const std::string& v);
    std::string comment(int16_t n);
    void comment(int16_t n, const std::string& v);
    std::string Subject_name();
    void Subject_name(const std::string& v);
    std::string SpecApp();  // "None" when missing or empty
    std::string Camera_ID(int16_t stream);
    void Camera_ID(int16_t stream, const std::string& v);
    bool RGB_Rotated();  // the open recording's own flag
    bool rotated() const;
    void rotated(bool value);  // rewrites
    bool Stream_rotated(int16_t stream);
    void Stream_rotated(int16_t stream, bool value);  // rewrites
    void Golfing(bool on) { header().Golfing(on); }
    int16_t coord_x(int32_t) const { return 0; }
    int16_t coord_y(int32_t) const { return 0; }

    // --- typed header access: sprint fields -----------------------------------------
    void Num_Lanes(int16_t count);
    int16_t Lane_count();
    void Lane_count(int16_t count);  // rewrites
    int16_t Start_lane();
    bool Start_Lane_Zero();
    void Start_Lane_Zero(bool zero);
    void File_Lane_Pos(int16_t lane, int32_t x, int32_t y);
    int16_t LaneX(int16_t lane);
    int16_t LaneY(int16_t lane);
    bool Lanes_Visible();  // true when missing
    void Lanes_Visible(bool v);
    bool Lanes_flipped();
    void Lanes_flipped(bool v);
    bool Lanes_reversed();
    void Lanes_reversed(bool v);
    bool Lanes_locked();
    void Lanes_locked(bool v);  // rewrites
    bool Show_goalline();
    void Show_goalline(bool v);
    void Get_Goalline(int16_t& x1, int16_t& y1, int16_t& x2, int16_t& y2);
    void Set_Goal_Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void Fix_Goal_Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2);  // rewrites
    // "Unknown" when missing; the let rewrites.
    std::string Event_name();
    void Event_name(const std::string& v);
    std::string heat_id(int16_t heat);
    void heat_id(int16_t heat, const std::string& v);
    void Update_Heat_ID(int16_t heat, const std::string& v);  // rewrites
    std::string Heat_comment(int16_t heat);
    void Heat_comment(int16_t heat, const std::string& v);
    int32_t Heat_result(int16_t heat, int16_t lane);
    void Heat_result(int16_t heat, int16_t lane, int32_t ms);
    // 0 without reading the header while File_name is empty.
    int32_t Heat_time(int16_t heat, int16_t lane);
    void Heat_time(int16_t heat, int16_t lane, int32_t ms);
    int32_t Heat_Clicktime(int16_t heat, int16_t lane);
    void Heat_Clicktime(int16_t heat, int16_t lane, int32_t ms);
    int32_t Heat_Goalfield(int16_t heat, int16_t lane);
    void Heat_Goalfield(int16_t heat, int16_t lane, int32_t field);
    int32_t Heat_Start_Correction(int16_t heat);
    void Heat_Start_Correction(int16_t heat, int32_t ms);  // rewrites
    void xSet_Time(int32_t, int32_t) {}
    void Start_local_mill(int16_t heat, int32_t ms);
    int32_t Start_local_Mill_Time(int16_t heat);  // 0 while File_name is empty
    void Start_PC_mill(int16_t heat, int32_t ms);
    int32_t Start_PC_Mill_time(int16_t heat);  // 0 while File_name is empty
    void Start_PC_Mill_time(int16_t heat, int32_t ms);
    int32_t Start_HDMI_events(int16_t heat);  // 0 when missing or no number
    void Start_HDMI_events(int16_t heat, int32_t count);
    void Set_Multi_Start(int16_t heat);    // rewrites
    void Clear_Multi_Start(int16_t heat);  // rewrites
    void Clear_Heats();
    // The capture frame counter of the sample last read (0 before any).
    int32_t Capture_HDMI_events() const { return qx3_or_none().sample.frame_counter; }
    std::string Marathon_mode();  // "n" when missing
    std::string Kelpwave_Marathon_Class_Name(int16_t cls);
    void Kelpwave_Marathon_Class_Name(int16_t cls, const std::string& v);
    std::string Kelpwave_Marathon_Class_Start(int16_t cls);
    void Kelpwave_Marathon_Class_Start(int16_t cls, const std::string& v);
    std::string Hdr_spare1();
    void Hdr_spare1(const std::string& v);
    int16_t Lap_Count() const { return dv_or_none().lap_count(); }
    bool is_Start_Cam() const { return false; }

    // --- typed header access over the recording's own state --------------------------
    // The sibling products' other fields are kw::rec::SiblingHeaderFields' (its
    // recording/sibling_header_fields.h); these read the frame or position shown too
    // (recording/typed_header.cpp).
    // The header's goal compensation, or the frame's own when the header's reads 0.
    std::string Hond_Goal_compensation();  // reports
    void Hond_Goal_compensation(const std::string& v);
    int16_t Hond_Camera() const { return dv_or_none().camera(); }
    void Set_This_Impact_Frame();                   // rewrites
    void Set_Specific_Impact_Field(int16_t field);  // rewrites
    void Set_Specific_Top_Frame(int16_t field);     // rewrites
    // Stream 1's selection from the shown field, or cleared; rewrite, then recount.
    void Set_Start_frame();
    void Set_End_frame();
    void Clear_Start_Frame();
    void Clear_End_Frame();
    bool Has_Model() const { return dv_if() && dv_if()->has_model(); }
    void Player_index(int16_t index) { m_index_ = index; }
    void Golf_header(bool on) { golf_header_ = on; }
    bool Golf_header() const { return golf_header_; }

    // --- trace coordinates of legacy frames (recording/legacy_traces.cpp) -----------
    // Channels 1 to 10; the shown field picks x(1, c) or x(2, c). Out of range: error 9.
    int16_t Trace_X(int16_t channel) const;
    int16_t Trace_Y(int16_t channel) const;
    // Marks the current record, sets the channel's point for the shown field and writes
    // the record into the held frame and that frame back to its file.
    void Update_Trace_Data(int16_t channel, int16_t x, int16_t y);
    void Clear_Trace_Data();
    void Clear_all_Traces();
    // The held frame's record into the read copy (and where its marker lies).
    void Read_Trace_Data();
    int64_t Trace_marker_position() const { return dv_or_none().trace_marker_pos; }
    // The records of frames 1 to 50 (never past the recording's frames).
    void Read_Trace_Array();
    void Trace_Array_Coords(int16_t channel, int32_t field, int16_t& x, int16_t& y) const;
    // The array's record of frame n becomes the current one; nothing without it.
    void Get_Current_Trace_data(int32_t frame);
    void Debug_Trace_Array() {}
    void Debug_m_Trace_Data(const std::string&) {}
    // Forgets the held legacy frame: the next read or drawing goes to the file.
    void Clear_in_Store();
    // Writes the held QX1/QX2 frame back where it was read; nothing for other formats.
    void Rewrite_DV_frame();

    // --- multi-stream QX1/QX2 recordings (recording/qx_multistream.cpp) ------------
    using StreamInfo = kw::rec::StreamInfo;
    // Reads the fixed header and the header text behind it into the header document.
    void Get_QXZ_header();
    // Reads a header text of the fixed header's length from the current position.
    void Get_QX3_header();
    // Writes the fixed header at the start of the open file and returns to the position.
    void Write_QXZ_header();
    void Write_QXZ_header_len();
    // Writes the end mark and makes the frames start behind it.
    void Add_Header_padding();
    void Position_after_XML_header();
    const kw::qxz::FixedHeader& QXZ_header() const;
    const kw::qxz::FixedHeader* QXZ_header_addr() const { return &QXZ_header(); }
    // The header text, held until the next call.
    const char* XML_Header_addr();
    // Builds a QX3 header block for File_name (as Create_QX3_header) and clears the
    // JPEG room values.
    void Initiate_QXZ_File();
    // QX1/QX2: the frame's timestamp as a heat time text; QX3: the capture time of the
    // record being written; else empty.
    std::string Timestamp_formatted() const;
    // Writes stream 1 of the open recording into a new one-stream QX2 named like it
    // (suffix "qx2"), with the whole container layout; answers its path. Refused when
    // that file exists; a failed conversion leaves nothing behind.
    std::string Convert_TO_QX2();
    std::string XML_Header_string() { return header().XML_string(); }
    void XML_Header_string(const std::string& text) { header().XML_string(text); }
    // Fills the stream table from the stream headers.
    void Read_Stream_Info();
    const StreamInfo& stream_info(int s) const;
    // The count the header is to say; the file's own count stays for the reads.
    void Num_write_streams(int16_t count);
    void Force_num_Streams(int16_t count);
    int16_t Num_Video_streams() const;
    // The highest stream of that camera position; 0 when none.
    int16_t stream_from_pos(int16_t pos) const;
    // The composite picture size from the active side views.
    void Set_Multi_Stream_Size();
    bool Pos_In_File(int16_t pos) const;
    void Set_stream_active(int16_t pos, bool active);  // rewrites
    int16_t Active_Streams();
    bool pos_Active(int16_t pos);
    std::string Camera_pos(int16_t stream) { return header().Camera_pos(stream); }
    void Camera_pos(int16_t stream, const std::string& v) { header().Camera_pos(stream, v); }
    int16_t Stream_Offset(int16_t stream) { return header().Offset_fields(stream); }
    void Stream_Offset(int16_t stream, int16_t offset);
    int32_t Selection_start();
    void Selection_start(int32_t field);
    int32_t Selection_end();
    void Selection_end(int32_t field);
    void Set_Selrect_stream1(int16_t bottom, int16_t left, int16_t right, int16_t top);  // rewrites
    bool has_selrect() const { return false; }
    int16_t SelRect_top() const { return 0; }
    int16_t SelRect_left() const { return 0; }
    int16_t SelRect_right() const { return 0; }
    int16_t SelRect_bottom() const { return 0; }
    int16_t SelRect_width() const { return 0; }
    int16_t Selrect_Height() const { return 0; }
    void Show_Single_Stream(bool single) { single_stream_ = single; }
    bool Show_Single_Stream() const { return single_stream_; }
    // The frame buffer of the last Read_Frame, its stream and its 1-based file position.
    const std::vector<uint8_t>& frame_buffer() const { return dv_or_none().frame; }
    int16_t current_stream() const { return avi_if() ? int16_t{1} : dv_or_none().current_stream; }
    int64_t last_frame_position() const { return dv_or_none().frame_position; }

    // --- for tests and diagnostics -------------------------------------------------
    int32_t frames_appended() const { return writer_.appended; }
    int32_t measured_record_length() const { return writer_.measured_length; }
    int32_t record_room() const { return writer_.record.room(); }
    // Frames refused because their JPEG did not fit the record's room.
    int32_t frames_refused() const { return writer_.refused; }
    // The system's error number of the last append that could not be written, else 0.
    int last_write_error() const { return writer_.write_error; }

    // --- diagnostics (recording/diagnostics.cpp) -------------------------------------
    // The open recording described for a person (the current format), or "" when no
    // file is named. A frame count or frame size of 0 raises error 11.
    std::string QX3_Properties();
    // The same text for an error report: without frames or a size the averages are "-".
    std::string properties_text(bool in_report);
    // The report for any format, chosen by the suffix.
    std::string Property_String();
    // Writes text into "dumpxml.xml" in the data folder, replacing an earlier dump.
    void Dump_XML_String(const std::string& text);
    // Speed tests of the frame pipeline. Only the single steps and benchmark_getfile
    // work; the timed wrappers hold no measurement and the results are 0.
    void Bench_Prepare();
    void Benchmark_Decomp_Once();
    void Benchmark_Deint_Once();
    void Benchmark_Rotate_Once();
    void benchmark_getfile();
    void Benchmark_Rotate(int32_t /*version*/) {}
    void Benchmark_Decomp() {}
    void benchmark_deint() {}
    void benchmark_mirror() {}
    void Benchmark_Draw_to_Picture() {}
    void Benchmark_Draw_to_Picture_Once() {}
    void Benchmark_Draw_to_DC() {}
    int32_t Bench_rotate() const { return 0; }
    int32_t Bench_rotate_asm() const { return 0; }
    int32_t Bench_deint() const { return 0; }
    int32_t Bench_decomp() const { return 0; }
    int32_t Bench_mirror() const { return 0; }
    int32_t Bench_draw_to_picture() const { return 0; }
    int32_t Bench_draw_to_DC() const { return 0; }
    // Whether the last decompression test decoded its sample frame.
    bool Bench_Last_Draw_Result() const { return bench_.draw_result; }
    // Mean ms of one read in the last benchmark_getfile.
    double Bench_Getfile_Mean() const { return bench_.getfile_mean; }

  private:
    bool is_qx3() const;
    // The format of the open file by its suffix; None with no file open or a suffix that
    // names no format.
    enum class FormatKind { None, Qx3, Qx, Avi, Dv };
    FormatKind open_format() const;
    // A member of one format refuses (error 5) while a file of another format is open:
    // making its reader would drop the open file's.
    void refuse_other_format(FormatKind mine, const char* what) const;
    // Raises "Bad file name or number" when no file is open.
    void need_open_file(const char* what) const;
    // Before the first record of a segment: a file that holds records keeps its room.
    void keep_room_of_file();
    // Writes the segment's counts and sizes into the header and rewrites it.
    void close_qx3_segment();
    void clear_per_file_state();
    // Record length S of the open file: from its first record when that is whole (starts
    // "RGBS", ends "RGBF"), else (with_header) the header's when it is above 58; else 0.
    int32_t file_record_length(bool with_header = true);
    // Where the next record of the open file begins: after its last whole record.
    int64_t next_record_boundary();
    // Reads the header text of the open QX3 file; false when it does not parse.
    bool read_disk_header(std::string& text);
    // Creates the header document when the handler has none, for the typed accessors.
    Cls_XML_header& doc() { return header(); }

    // --- QX3 reading (recording/qx3_reader.cpp) --------------------------------------
    // The damage policy over the open QX3 recording (recording/damage_policy.h).
    kw::rec::DamagePolicy damage();
    void clear_reading_state();
    void paint_corrupted_frame();
    // The picture shown and drawn: the rotation target of a rotated recording.
    cDIBSection& shown_picture();
    void stretch(cDIBSection& pic, kw::PictureView box, platform::gdi::Surface* dc);
    bool load_field(int32_t field);
    void stretch_field(kw::PictureView box, platform::gdi::Surface* dc);
    // Sets the periods and counts from the header after a read of its block.
    void set_counts_from_header();
    kw::rec::Qx3Reader* qx3_if() { return std::get_if<kw::rec::Qx3Reader>(&format_); }
    const kw::rec::Qx3Reader* qx3_if() const { return std::get_if<kw::rec::Qx3Reader>(&format_); }
    // The QX3 reader, made when the object holds another format.
    kw::rec::Qx3Reader& qx3r();
    // The QX3 reader, or an empty one while another format is held.
    const kw::rec::Qx3Reader& qx3_or_none() const;

    // --- multi-stream recordings (recording/qx_multistream.cpp) ---------------------
    bool open_qx_multistream();
    const kw::rec::QxFile* qx_if() const { return std::get_if<kw::rec::QxFile>(&format_); }
    kw::rec::QxFile* qx_if() { return std::get_if<kw::rec::QxFile>(&format_); }
    // The QX1/QX2 file, made when the object holds another format (header writers).
    kw::rec::QxFile& qx();
    // A QX1/QX2 recording was opened and reads its frames.
    bool qx_is_open() const;
    void put_trace_record_into_frame();
    // The frame bytes of stream s in the buffer: an SDV group holds every stream's.
    const uint8_t* stream_frame(int16_t stream, size_t& bytes) const;

    // --- raw DV and SDV (recording/dv_access.cpp, recording/dv_draw.cpp) -------------
    bool open_raw_dv();
    bool open_sdv();
    const kw::rec::DvFile* dv_if() const { return std::get_if<kw::rec::DvFile>(&format_); }
    kw::rec::DvFile* dv_if() { return std::get_if<kw::rec::DvFile>(&format_); }
    // The open file when it is an SDV file.
    const kw::rec::DvFile* sdv_if() const;
    kw::rec::DvFile* sdv_if() { return dv_if() && dv_if()->is_sdv() ? dv_if() : nullptr; }
    // The raw DV or SDV file, made when the object holds another format.
    kw::rec::DvFile& dv_file();
    // The DV frames of the open raw DV, SDV or QX1/QX2 recording; null for the others,
    // whose DV frame fields answer from an empty store.
    const kw::rec::DvFrames* dv_frames() const;
    kw::rec::DvFrames* dv_frames();
    const kw::rec::DvFrames& dv_or_none() const;
    bool decode_dv(const uint8_t* frame, size_t size, cDIBSection& out);
    void make_overlay_pictures(int32_t width = 0, int32_t height = 0);

    // --- AVI (recording/avi_container.cpp) -------------------------------------------
    bool is_avi() const { return rec_.is_avi(); }
    // The open AVI file, made when the object holds another format.
    kw::rec::AviFile& avi();
    const kw::rec::AviFile* avi_if() const { return std::get_if<kw::rec::AviFile>(&format_); }
    // The AVI state, empty while no AVI file was opened.
    const kw::avi::AviState& avi_state() const;
    // The QX1/QX2 header's frame count grows by the whole groups of appended DV frames.
    void close_qx_appended_frames();
    void write_dv_frame_checked(const uint8_t* frame, size_t size, const char* what);

    // --- state: what is not a format's own lives in small objects beside the formats --
    // The open file, its header document and its frame timing.
    kw::rec::OpenRecording rec_;
    int16_t m_index_ = 0;
    std::string m_ID_;
    std::string owner_;
    platform::gdi::Surface* screen_dc_ = nullptr;
    // The QX3 writer: the next header's values, the record, its room and the counts.
    kw::rec::Qx3Writer writer_;
    // The open QX3 recording's header as this object last read or wrote it.
    kw::rec::HeaderCache header_cache_;
    kw::rec::Qx3Pictures pics_;
    kw::rec::PlayPosition pos_;
    kw::rec::OverlaySettings overlay_;
    kw::rec::SpeedTest bench_;
    bool read_to_memory_ = false;
    bool golf_header_ = false;
    bool single_stream_ = false;
    // The header text XML_Header_addr answers, held until the next call.
    std::string xml_text_copy_;
    // The pictures the DV drawing uses, apart from reading.
    kw::dv::DvState dv_;
    std::unique_ptr<clsAVIInfo> avi_info_ = std::make_unique<clsAVIInfo>();
    // The reader of the open recording's format; after a close it stays, emptied, until
    // another format opens.
    std::variant<std::monostate, kw::rec::AviFile, kw::rec::DvFile, kw::rec::QxFile,
                 kw::rec::Qx3Reader>
        format_;
    // DV frames appended to the QX1/QX2 file since it was opened.
    int32_t dv_frames_appended_ = 0;
    int32_t last_appended_frame_ = 0;
};

// The open serial of the program's shared recording object, obj_QX3_Player (0 without
// one): the recording a window works on, as a kw::WaitGuard or kw::StepJob compares it.
int64_t player_open_serial();
