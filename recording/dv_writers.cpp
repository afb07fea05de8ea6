// Writers of DV frames: into the open file, appended to a QX1/QX2 recording (its header
// counts them at the close), and the formats' forwards of the AVI file.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/app_args.h"
#include "core/error_trap.h"
#include "core/trace.h"
#include "platform/vb_error.h"
#include "recording/dv_packs.h"
#include "recording/video_file_handler.h"

namespace {

namespace dv = kw::dv;

// Header checks on written frames run in development runs only. They can raise the header fault
// flag but do not stop the write.
bool development_run() {
    return kw::app_args().development_run;
}

// Never returns, so callers may use a pointer straight after the guard, as Index_flag does with
// avi_if().
[[noreturn]] void fail(int number, const char* where, const std::string& text) {
    throw platform::VbError(number, where, text);
}

}  // namespace

// Gives the AVI format object and makes it on demand. Another format is refused first, because
// emplace destroys whatever format_ holds. The reference lasts only until format_ takes another
// object.
kw::rec::AviFile& cls_VideoFile_handler::avi() {
    refuse_other_format(FormatKind::Avi, "AVI");
    if (!std::holds_alternative<kw::rec::AviFile>(format_))
        format_.emplace<kw::rec::AviFile>(rec_, *avi_info_);
    return std::get<kw::rec::AviFile>(format_);
}

// Without an AVI file, readers share one static state, made once and put through clear_file, so
// they need no null test of their own.
const kw::avi::AviState& cls_VideoFile_handler::avi_state() const {
    static const kw::avi::AviState none = [] {
        kw::avi::AviState s;
        s.clear_file();
        return s;
    }();
    return avi_if() ? avi_if()->state() : none;
}

// Unlike avi(), this does not create the AVI format: without one it raises error 9.
int32_t cls_VideoFile_handler::Index_flag(int32_t frame) const {
    if (!avi_if()) fail(9, "Index_flag", "Subscript out of range");
    return avi_if()->Index_flag(frame);
}

// True for an SDV or QX file, or an open AVI file with one of three codec names. The names are
// compared case for case.
bool cls_VideoFile_handler::is_DV() const {
    // The multi-stream files of DV frames; a raw DV file is drawn as frames of its own
    // (Blit_Frame), so it does not count here.
    if ((dv_if() && dv_if()->is_sdv()) || qx_is_open()) return true;
    // The reader keeps the last file it read: only the open AVI file's codec counts.
    if (!is_avi() || !rec_.file.is_open() || avi_info_->Filename() != rec_.file.path())
        return false;
    const std::string& c = avi_info_->VideoCodec();
    return c == "msdv" || c == "dvsd" || c == "CDVC";
}

// Closes the current recording before anything is tested, so a false return does not leave the
// earlier file open. The name is set before is_avi is asked, and the container is parsed before
// the file is opened for use.
bool cls_VideoFile_handler::Open_AVI_container(const std::string& file_name) {
    Close_File();
    File_name(file_name);
    if (!is_avi()) return false;
    if (!avi_info_->ReadFile(file_name)) return false;
    rec_.read_only = kw::file_is_read_only(file_name);
    if (!rec_.file.open(file_name, rec_.read_only ? kw::BinaryFile::Mode::ReadOnly
                                                  : kw::BinaryFile::Mode::ReadWrite))
        return false;
    format_.emplace<kw::rec::AviFile>(rec_, *avi_info_);
    avi().open(file_name);
    return true;
}

// Writes at the file's current position, so the caller must have placed it there. Exactly 144000
// bytes go out, however large size is. The name in what marks the caller in each error raised.
void cls_VideoFile_handler::write_dv_frame_checked(const uint8_t* frame, size_t size,
                                                   const char* what) {
    // A 525/60 frame of 120000 bytes is refused here too, since the write below takes the full
    // 144000 bytes from the pointer.
    if (!frame || size < dv::kPalFrameSize) fail(5, what, "A DV frame has 144000 bytes");
    if (development_run()) dv::Check_DV_Header(frame, size);
    rec_.need_open(what);
    if (rec_.read_only) fail(75, what, "Path/File access error");
    rec_.write_or_restore(rec_.file.position(), frame, dv::kPalFrameSize, what);
}

// The first append opens the file and reads its header; later ones reuse the open handle. The
// header's frame count is not touched here: dv_frames_appended_ collects the frames until
// close_qx_appended_frames adds them.
void cls_VideoFile_handler::Append_DV_frame(const uint8_t* frame, size_t size) {
    try {
        if (rec_.suffix != "qx1" && rec_.suffix != "qx2")
            fail(5, "Append_DV_frame", "DV frames are appended to QX1/QX2 files only");
        if (!frame || size < dv::kPalFrameSize)
            fail(5, "Append_DV_frame", "A DV frame has 144000 bytes");
        if (development_run()) dv::Check_DV_Header(frame, size);
        if (!rec_.file.is_open()) {
            if (!rec_.file.open(rec_.path, kw::BinaryFile::Mode::ReadWrite))
                fail(75, "Append_DV_frame", "Path/File access error: " + rec_.file.error_text());
            Get_QXZ_header();
            // The frames go in by group: the close counts them by the file's streams.
            try {
                qx().Force_num_Streams(header().Streams_no());
            } catch (const platform::VbError&) {
                // A stream count that raises an error does not stop the append: 0 is forced in its
                // place.
                qx().Force_num_Streams(0);
            }
        }
        // Always at the end: a read may have left the position inside the frames.
        rec_.file_length = rec_.file.length();
        // Positions count from 1, lengths from 0. With 288000 bytes in the file the frame starts
        // at position 288001, and a failed write cuts the file back to 288000, so no partial frame
        // stays behind.
        const int64_t at = rec_.file_length;
        rec_.file.seek(at + 1);
        if (!rec_.file.write(frame, dv::kPalFrameSize)) {
            // The error text is taken before the truncate, which is a file operation of its own.
            const std::string why = rec_.file.error_text();
            rec_.file.truncate(at);
            fail(75, "Append_DV_frame", "Path/File access error: " + why);
        }
        rec_.file_length = rec_.file.length();
        ++dv_frames_appended_;
        // This number comes from the last frame the timecode module parsed, not from the bytes
        // just written. Values up to 10 are neither checked nor remembered.
        const int32_t f = DV_Timecode_module::DV_Timecode_Frame();
        if (f > 10) {
            // A jump is only traced; the frame stays in the file. After 250, a 252 traces
            // "Expected DV frame 251", and 252 becomes the new reference, so one gap is traced
            // once.
            if (f != last_appended_frame_ + 1)
                Trace_String("Expected DV frame " + std::to_string(last_appended_frame_ + 1) +
                             "Received frame " + std::to_string(f));
            last_appended_frame_ = f;
        }
    } catch (...) {
        kw::report_or_rethrow("append_dv_frame of cls_avi_handler");
    }
}

// Runs the checked write inside the error trap, whereas Write_frame lets its errors out to the
// caller.
void cls_VideoFile_handler::Write_DV_frame(const uint8_t* frame, size_t size) {
    kw::trapped("write_dv_frame of cls_avi_handler",
                [&] { write_dv_frame_checked(frame, size, "Write_DV_frame"); });
}

// Writes from a copy of the frame. The size must be tested before the copy, which would otherwise
// read past a short buffer.
void cls_VideoFile_handler::Write_frame(const uint8_t* frame, size_t size) {
    if (!frame || size < dv::kPalFrameSize) fail(5, "Write_frame", "A DV frame has 144000 bytes");
    const std::vector<uint8_t> copy(frame, frame + dv::kPalFrameSize);
    write_dv_frame_checked(copy.data(), copy.size(), "Write_frame");
}

// Leaves rec_.file and rec_.file_length alone. Append_DV_frame measures the length again on each
// call, so it still finds the true end after a frame added here.
void cls_VideoFile_handler::Append_DV_frame_asynch(const uint8_t* frame, size_t size) {
    if (!frame || size < dv::kPalFrameSize)
        fail(5, "Append_DV_frame_asynch", "A DV frame has 144000 bytes");
    if (development_run()) dv::Check_DV_Header(frame, size);
    // A handle of its own on the existing file; the frame goes whole at its end or not.
    kw::BinaryFile own;
    if (!own.open(rec_.path, kw::BinaryFile::Mode::ReadWrite))
        fail(75, "Append_DV_frame_asynch", "Path/File access error: " + own.error_text());
    const int64_t at = own.length();
    own.seek(at + 1);
    // A frame counts only once it is synced: if the write or the sync fails, the file is cut back
    // to its old length and the counter stays.
    if (!own.write(frame, dv::kPalFrameSize) || !own.sync()) {
        const std::string why = own.error_text();
        own.truncate(at);
        fail(75, "Append_DV_frame_asynch", "Path/File access error: " + why);
    }
    own.close();
    ++dv_frames_appended_;
}

// Dumps the raw bytes last read to one fixed file in the temporary directory, replacing the dump
// before.
void cls_VideoFile_handler::xWrite_DV_frame() {
    const auto path = std::filesystem::temp_directory_path() / "dv_frame.dv";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::vector<uint8_t>& raw = is_avi() ? avi_state().raw : dv_or_none().raw;
    out.write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
}

// Reads stream 1 only. Both outputs are cleared first, so a false return leaves length 0 and a
// null address.
bool cls_VideoFile_handler::Get_Frame(int32_t frame, int32_t& length, const uint8_t*& address) {
    length = 0;
    address = nullptr;
    if (!Read_Frame(frame, 1)) return false;
    address = Frame_address();
    length = static_cast<int32_t>(Frame_bytes());
    return true;
}

// Turns the appended DV frames into frame groups, one frame per stream, and writes the header.
// With 100 frames in the header, 50 appended and 4 streams, the new count is 100 + 12 = 112; the 2
// frames of the unfinished group are not counted.
void cls_VideoFile_handler::close_qx_appended_frames() {
    Cls_XML_header& h = header();
    const std::string before = h.XML_string();
    // At least 1, as the count divides below.
    const int16_t streams = std::max<int16_t>(Num_Video_streams(), 1);
    try {
        // 32-bit as every other frame count: a long recording keeps its appended frames.
        const int64_t frames =
            static_cast<int64_t>(h.Frames_count()) + dv_frames_appended_ / streams;
        h.Frames_count(static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX)));
        qx().write_text();
    } catch (...) {
        // Puts the old header text back in memory after a failure, so that a later try does not
        // add the same frames twice.
        if (!before.empty()) h.XML_string(before);
        throw;
    }
    // Reached only after the header is written; after a failure the counter still holds the
    // frames.
    dv_frames_appended_ = 0;
}

// The pointer leads into the state's own buffer and holds only until that buffer changes; it is
// null when there is no text.
const uint8_t* cls_VideoFile_handler::text_adress() const {
    return avi_state().text.empty() ? nullptr : avi_state().text.data();
}

// Goes through avi(), so it can create the AVI format or refuse another one, while the two header
// getters below only look and answer 0 with null data.
int32_t cls_VideoFile_handler::Get_Text_buffer(int32_t frame, std::vector<uint8_t>& bytes) {
    return avi().Get_Text_buffer(frame, bytes);
}

void cls_VideoFile_handler::Put_Text_buffer(const uint8_t* bytes, int32_t length) {
    avi().Put_Text_buffer(bytes, length);
}

int32_t cls_VideoFile_handler::get_AVI_strh(const uint8_t*& data) const {
    data = nullptr;
    return avi_if() ? avi_if()->get_AVI_strh(data) : 0;
}

int32_t cls_VideoFile_handler::get_AVI_strf(const uint8_t*& data) const {
    data = nullptr;
    return avi_if() ? avi_if()->get_AVI_strf(data) : 0;
}

void cls_VideoFile_handler::Write_channel_name(int16_t channel, const std::string& name) {
    avi().Write_channel_name(channel, name);
}

// n counts from 1. An n of 0 becomes a huge index, which at() answers with an out_of_range
// exception.
int64_t cls_VideoFile_handler::ZKA_chunk_pos(int n) const {
    return avi_state().zka_pos.at(static_cast<size_t>(n - 1));
}
