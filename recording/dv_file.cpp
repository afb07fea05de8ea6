// Raw DV and SDV recordings: opening, frame reads, the SDV header record and the extra
// data record of the frames.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/app_args.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "platform/dialogs.h"
#include "platform/vb_error.h"
#include "recording/dv_packs.h"
#include "recording/video_file_handler.h"

namespace kw::dv {

int32_t get32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}

int16_t get16(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

void put32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

void put16(uint8_t* p, int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
}

int64_t find_extra_signature(const uint8_t* buf, size_t size) {
    if (!buf || size < 4) return -1;
    const size_t last = std::min(kExtraSearchLast, size - 4);
    for (size_t i = 0; i <= last; ++i)
        if (std::memcmp(buf + i, "SSCD", 4) == 0) return static_cast<int64_t>(i);
    return -1;
}

}  // namespace kw::dv

namespace {

namespace dv = kw::dv;

// Frame period of a 30 fps recording, and its field period (33 / 2, halves to even).
constexpr int32_t kNtscFramePeriod = 33;
constexpr int32_t kNtscFieldPeriod = 16;

bool development_run() {
    return kw::app_args().development_run;
}

void open_for_format(kw::BinaryFile& file, const std::string& path, bool read_only) {
    if (file.open(path,
                  read_only ? kw::BinaryFile::Mode::ReadOnly : kw::BinaryFile::Mode::ReadWrite))
        return;
    const int err = file.error();
    if (err == EACCES || err == EPERM)
        throw platform::VbError(70, "Open_File", "Permission denied");
    throw platform::VbError(err == ENOENT ? 53 : 75, "Open_File",
                            "Path/File access error: " + file.error_text());
}

}  // namespace

void cls_VideoFile_handler::find_DV_offset(const std::string& file_name) {
    kw::BinaryFile f;
    if (!f.open(file_name, kw::BinaryFile::Mode::ReadOnly))
        throw platform::VbError(75, "find_DV_offset", "Path/File access error: " + f.error_text());
    dv_.raw.assign(1001, 0);
    const size_t got = f.read(dv_.raw.data(), dv_.raw.size());
    dv_.raw.resize(got);
    const auto it = std::find_if(dv_.raw.begin(), dv_.raw.end(), [](uint8_t b) { return b != 0; });
    if (it == dv_.raw.end())
        throw platform::VbError(9, "find_DV_offset",
                                "Subscript out of range (no DV data in the first 1001 bytes)");
    dv_.first_nonzero = static_cast<int32_t>(it - dv_.raw.begin());
}

bool cls_VideoFile_handler::open_raw_dv() {
    dv_.clear_file();
    dv_.container = dv::Container::raw_dv;
    dv_.is_dv = true;
    find_DV_offset(rec_.path);
    DV_Timecode_module::DV_Header_Parse(dv_.raw.data(), dv_.raw.size());
    // The frame's own DIF header says 525/60 or 625/50; the 0x60 pack only where the
    // header is not a DIF header.
    int rate = dv::header_field_rate(dv_.raw.data(), dv_.raw.size());
    if (rate == 0) rate = DV_Timecode_module::DV_Field_Rate();
    const bool sixty = rate == 60;
    rec_.timing.ntsc = sixty;
    dv_.frame_size = static_cast<int32_t>(sixty ? dv::kNtscFrameSize : dv::kPalFrameSize);
    rec_.timing.width = 720;
    rec_.timing.height = sixty ? 480 : 576;
    rec_.timing.frame_period = sixty ? kNtscFramePeriod : 40;
    rec_.timing.field_period = sixty ? kNtscFieldPeriod : 20;
    rec_.timing.frame_rate = sixty ? 30 : 25;
    dv_.raw.assign(static_cast<size_t>(dv_.frame_size), 0);
    dv_.frame.assign(static_cast<size_t>(dv_.frame_size), 0);
    rec_.timing.video_codec = "dvsd";
    rec_.timing.deinterlaced = false;
    open_for_format(rec_.file, rec_.path, rec_.read_only);
    // Whole frames only: a cut-off last frame has nothing to decode.
    rec_.timing.num_frames =
        static_cast<int32_t>(std::min<int64_t>(rec_.file.length() / dv_.frame_size, INT32_MAX / 2));
    rec_.timing.num_fields = 2 * rec_.timing.num_frames;
    rec_.timing.num_fields_gross = 0;
    dv_.streams = 1;
    Trace_String("*Open_File raw DV, " + std::to_string(rate) +
                 " Hz, frames = " + std::to_string(rec_.timing.num_frames));
    return true;
}

bool cls_VideoFile_handler::open_sdv() {
    dv_.clear_file();
    dv_.container = dv::Container::sdv;
    dv_.multi_stream = true;
    open_for_format(rec_.file, rec_.path, rec_.read_only);
    rec_.timing.deinterlaced = false;
    const int64_t length = rec_.file.length();
    dv_.sdv_header.assign(dv::kSdvHeaderSize, 0);
    rec_.file.seek(1);
    const size_t got = rec_.file.read(dv_.sdv_header.data(), dv_.sdv_header.size());
    auto refuse = [&](const std::string& why) {
        rec_.file.close();
        throw platform::VbError(321, "Open_File", "Invalid file format: " + why);
    };
    if (got < 36) refuse("the SDV header is cut off");
    const int64_t data_offset = dv::get32(dv_.sdv_header.data() + dv::kSdvDataOffset);
    if (data_offset < 36 || data_offset > length)
        refuse("the SDV data offset lies outside the file");
    dv_.data_offset = data_offset;
    // The record's own area ends where the frames begin; what lies past it is frame data.
    dv_.sdv_header_area =
        std::min<size_t>({dv::kSdvHeaderSize, static_cast<size_t>(data_offset), got});
    std::fill(dv_.sdv_header.begin() + static_cast<std::ptrdiff_t>(dv_.sdv_header_area),
              dv_.sdv_header.end(), uint8_t{0});
    const int16_t streams =
        static_cast<int16_t>(dv::get32(dv_.sdv_header.data() + dv::kSdvStreamCount));
    if (streams < 1 || streams > dv::kMaxStreams) refuse("stream count " + std::to_string(streams));
    dv_.streams = streams;
    dv_.frame_size = static_cast<int32_t>(dv::kPalFrameSize);
    const int64_t group = static_cast<int64_t>(streams) * dv::kPalFrameSize;
    const int64_t stated = std::max(0, dv::get32(dv_.sdv_header.data() + dv::kSdvFrameCount));
    const int64_t in_file = (length - data_offset) / group;
    if (stated > in_file)
        Trace_String("*Open_File SDV frame count " + std::to_string(stated) + " lowered to the " +
                     std::to_string(in_file) + " frames in the file");
    rec_.timing.num_frames = static_cast<int32_t>(std::min(stated, in_file));
    rec_.timing.num_fields = 2 * rec_.timing.num_frames;
    rec_.timing.num_fields_gross = rec_.timing.num_fields;
    dv_.has_model = dv::get16(dv_.sdv_header.data() + dv::kSdvHasModel) == -1;
    dv_.selection_start = dv::get16(dv_.sdv_header.data() + dv::kSdvSelectionStart);
    dv_.selection_end = dv::get16(dv_.sdv_header.data() + dv::kSdvSelectionEnd);
    dv_.raw.assign(dv::kPalFrameSize, 0);
    dv_.frame.assign(static_cast<size_t>(group), 0);
    rec_.timing.video_codec = "CDVC";
    rec_.timing.frame_period = 40;
    rec_.timing.field_period = 20;
    rec_.timing.frame_rate = 25;
    rec_.timing.width = 720;
    rec_.timing.height = 576;
    rec_.timing.ntsc = false;
    Trace_String("*Open_File SDV, streams = " + std::to_string(streams) +
                 ", frames = " + std::to_string(rec_.timing.num_frames));
    return true;
}

bool cls_VideoFile_handler::Read_Frame(int32_t frame, int16_t stream) {
    if (is_avi()) {
        kw::rec::AviFile* a = std::get_if<kw::rec::AviFile>(&format_);
        const int32_t n = a ? a->read_frame(frame) : 0;
        if (n == 0) return false;
        if (rec_.timing.num_frames > 0)
            percentage_ = static_cast<int32_t>(std::nearbyint(n * 100.0 / rec_.timing.num_frames));
        player_time_ = static_cast<float>(n - 1) * static_cast<float>(rec_.timing.frame_period);
        Get_Current_Trace_data(n);
        return true;
    }
    if (!rec_.file.is_open() || rec_.timing.num_frames <= 0) return false;
    if (dv_.container == dv::Container::qx) return read_qx_frame(frame, stream);
    if (dv_.container != dv::Container::raw_dv && dv_.container != dv::Container::sdv) return false;
    const int32_t n = std::clamp(frame, 1, rec_.timing.num_frames);
    int64_t position = 0;
    if (dv_.is_dv) {
        position = static_cast<int64_t>(n - 1) * dv_.frame_size + 1;
    } else if (!dv_.sdv_header.empty()) {
        position =
            static_cast<int64_t>(dv_.streams) * dv::kPalFrameSize * (n - 1) + dv_.data_offset + 1;
    } else {
        return false;
    }
    rec_.file.seek(position);
    const size_t got = rec_.file.read(dv_.frame.data(), dv_.frame.size());
    std::fill(dv_.frame.begin() + static_cast<std::ptrdiff_t>(got), dv_.frame.end(), uint8_t{0});
    dv_.frame_valid = got;
    if (got == 0) return false;
    if (dv_.is_dv && development_run()) dv::Check_DV_Header(dv_.frame.data(), got);
    if (dv_.multi_stream) {
        const int16_t s = dv_.selection_start;
        rec_.timing.trimmed_start = (s > 0 && s <= rec_.timing.num_fields) ? s : 0;
    }
    dv_.frame_position = position;
    dv_.frame_in_store = n;
    dv_.current_stream = stream;
    Get_Current_Trace_data(n);
    return true;
}

const uint8_t* cls_VideoFile_handler::Frame_address() const {
    // An AVI frame is the data of the chunk read.
    if (is_avi() && avi_if() && avi_if()->frame_address()) return avi_if()->frame_address();
    if (dv_.frame_in_store > 0) return dv_.frame.data();
    return dv_.raw.empty() ? nullptr : dv_.raw.data();
}

size_t cls_VideoFile_handler::Frame_bytes() const {
    if (is_avi() && avi_if() && avi_if()->frame_address()) return avi_if()->frame_bytes();
    return dv_.frame_in_store > 0 ? dv_.frame_valid : dv_.raw.size();
}

bool cls_VideoFile_handler::Has_DV_Header() const {
    return dv_.multi_stream || (is_avi() && avi_state().zkhd_pos > 0);
}

void cls_VideoFile_handler::Rewrite_DV_header() {
    try {
        if (!dv_.multi_stream || dv_.sdv_header.empty() || !rec_.file.is_open())
            throw platform::VbError(52, "Rewrite_DV_header", "Bad file name or number");
        if (rec_.read_only)
            throw platform::VbError(75, "Rewrite_DV_header", "Path/File access error");
        const int64_t back = rec_.file.position();
        rec_.file.seek(1);
        const bool ok = rec_.file.write(dv_.sdv_header.data(), dv_.sdv_header_area);
        rec_.file.seek(back);
        if (!ok)
            throw platform::VbError(75, "Rewrite_DV_header",
                                    "Path/File access error: " + rec_.file.error_text());
    } catch (const platform::VbError& e) {
        platform::dialogs::MsgBox("Error rewrite DV header" + e.description() + " " +
                                  std::to_string(e.number()));
    }
}

void cls_VideoFile_handler::Selection_Start(int16_t v) {
    if (dv::kSdvSelectionStart + 2 > dv_.sdv_header_area) return;
    dv::put16(dv_.sdv_header.data() + dv::kSdvSelectionStart, v);
    dv_.selection_start = v;
}

void cls_VideoFile_handler::Selection_End(int16_t v) {
    if (dv::kSdvSelectionEnd + 2 > dv_.sdv_header_area) return;
    dv::put16(dv_.sdv_header.data() + dv::kSdvSelectionEnd, v);
    dv_.selection_end = v;
}

void cls_VideoFile_handler::Do_Read_DV_extra_data() {
    if (!dv_.multi_stream || dv_.frame_in_store == 0) return;
    if (!dv_.extra_searched) {
        dv_.extra_offset = dv::find_extra_signature(dv_.frame.data(), dv_.frame_valid);
        dv_.extra_searched = true;
    }
    // Without a signature the frame holds no record: nothing is taken from it.
    if (dv_.extra_offset < 0) return;
    const auto at = static_cast<size_t>(dv_.extra_offset);
    const size_t n = at < dv_.frame_valid ? std::min(dv::kExtraCopySize, dv_.frame_valid - at) : 0;
    dv_.extra.fill(0);
    std::memcpy(dv_.extra.data(), dv_.frame.data() + at, n);
    apply_extra_data();
}

void cls_VideoFile_handler::apply_extra_data() {
    const uint8_t* e = dv_.extra.data();
    extra_capture_mill_ = dv::get32(e + dv::kExtraCaptureMill);
    extra_heat_start_ = dv::get32(e + dv::kExtraHeatStart);
    extra_frame_time_ = dv::get32(e + dv::kExtraFrameTime);
    lap_count_ = dv::get16(e + dv::kExtraLapCount);
    extra_camera_ = dv::get16(e + dv::kExtraCamera);
    extra_goal_compensation_ = dv::get16(e + dv::kExtraGoalCompensation);
}

void cls_VideoFile_handler::Rewrite_DV_Extra_data() {
    if (!dv_.multi_stream || !rec_.file.is_open() || dv_.frame_in_store == 0 ||
        dv_.extra_offset < 0)
        throw platform::VbError(5, "Rewrite_DV_Extra_data", "No extra data record was read");
    // The record goes back over its own bytes in the frame it came from, nowhere else.
    if (static_cast<size_t>(dv_.extra_offset) + dv::kExtraSize > dv_.frame_valid)
        throw platform::VbError(5, "Rewrite_DV_Extra_data", "The extra data record is cut off");
    if (rec_.read_only)
        throw platform::VbError(75, "Rewrite_DV_Extra_data", "Path/File access error");
    const int64_t back = rec_.file.position();
    rec_.file.seek(dv_.frame_position + dv_.extra_offset);
    const bool ok = rec_.file.write(dv_.extra.data(), dv::kExtraSize);
    rec_.file.seek(back);
    if (!ok)
        throw platform::VbError(75, "Rewrite_DV_Extra_data",
                                "Path/File access error: " + rec_.file.error_text());
    std::memcpy(dv_.frame.data() + dv_.extra_offset, dv_.extra.data(), dv::kExtraSize);
}

std::string cls_VideoFile_handler::Read_Comment() const {
    const auto* c = reinterpret_cast<const char*>(dv_.extra.data() + dv::kExtraComment);
    return std::string(c, strnlen(c, dv::kExtraCommentSize));
}

void cls_VideoFile_handler::Write_comment(const std::string& text) {
    const auto before = dv_.extra;
    uint8_t* c = dv_.extra.data() + dv::kExtraComment;
    std::memset(c, 0, dv::kExtraCommentSize);
    std::memcpy(c, text.data(), std::min(text.size(), dv::kExtraCommentSize));
    try {
        Rewrite_DV_Extra_data();
    } catch (...) {
        dv_.extra = before;
        throw;
    }
}

int32_t cls_VideoFile_handler::Timestamp_long() const {
    const std::string s = rec_.suffix;
    if (s == "qx1" || s == "qx2") return dv::get32(dv_.extra.data() + dv::kExtraTimestamp);
    if (s == "qx3") return sample_.capture_mill;
    return 0;
}

std::string cls_VideoFile_handler::Timestamp_string() const {
    return "\r\nDV frame timestamp = " +
           std::to_string(dv::get32(dv_.extra.data() + dv::kExtraTimestamp));
}

bool cls_VideoFile_handler::Linear_buffer() const {
    return dv::get16(dv_.extra.data() + dv::kExtraLinearBuffer) == -1;
}

void cls_VideoFile_handler::Parse_DV_header() {
    DV_Timecode_module::DV_Header_Parse(Frame_address(), Frame_bytes());
}

std::string cls_VideoFile_handler::Timecode_string() {
    namespace m = DV_Timecode_module;
    Parse_DV_header();
    return "\r\nRec. date " + m::DV_Rec_Date_string() + "\r\nTimecode: " + m::DV_Timecode_string() +
           "\r\nShutterspeed " + m::DV_Shutter_string() + "\r\n" + m::DV_WB_string() +
           "\r\nIris = " + m::DV_Iris_string() + "\r\nAE mode = " + m::DV_AE_Mode_string() +
           "\r\nAGC = " + m::DV_AGC_string() + "\r\nFocal length = " + m::DV_Focal_Length_string() +
           "\r\nZoom = " + m::DV_Zoom_string();
}

int16_t cls_VideoFile_handler::DV_data_hours() {
    return DV_Timecode_module::DV_Rec_Hours();
}

int16_t cls_VideoFile_handler::DV_data_minutes() {
    return DV_Timecode_module::DV_Rec_Minutes();
}

bool cls_VideoFile_handler::Wide_Screen() {
    if (!is_DV()) return false;
    if (Frame_in_store() == 0) Read_Frame(1, 1);
    Parse_DV_header();
    return DV_Timecode_module::DV_Wide_Screen();
}
