// The older multi-stream recordings (QX1, QX2): their fixed header and header text,
// the stream table, the composite picture size and the frame reads. Their frames are
// DV and are drawn as the other DV recordings are (recording/dv_draw.cpp).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/app_args.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "platform/dialogs.h"
#include "platform/vb_error.h"
#include "recording/dv_packs.h"
#include "recording/video_file_handler.h"

namespace kw::qxz {

namespace {
int32_t get32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}
void put32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
}  // namespace

FixedHeader parse_fixed(const uint8_t* b) {
    FixedHeader h;
    std::memcpy(h.magic, b, 4);
    h.header_length = get32(b + 4);
    h.reserved1 = get32(b + 8);
    h.text_length = get32(b + 12);
    h.reserved2 = get32(b + 16);
    return h;
}

std::array<uint8_t, kFixedSize> build_fixed(const FixedHeader& h) {
    std::array<uint8_t, kFixedSize> b{};
    std::memcpy(b.data(), h.magic, 4);
    put32(b.data() + 4, h.header_length);
    put32(b.data() + 8, h.reserved1);
    put32(b.data() + 12, h.text_length);
    put32(b.data() + 16, h.reserved2);
    return b;
}

}  // namespace kw::qxz

namespace {

namespace qxz = kw::qxz;

std::string place(const char* procedure) {
    return std::string(procedure) + " of Class Module cls_AVI_handler";
}

[[noreturn]] void index_error(const char* where) {
    throw platform::VbError(9, where, "Subscript out of range");
}

}  // namespace

void cls_VideoFile_handler::Get_QXZ_header() {
    kw::trapped(place("Get_QXZ_header"), [&] {
        need_open_file("Get_QXZ_header");
        uint8_t fixed[qxz::kFixedSize];
        rec_.file.seek(1);
        if (rec_.file.read(fixed, sizeof fixed) != sizeof fixed)
            throw platform::VbError(62, "Get_QXZ_header", "Input past end of file");
        qxz_ = qxz::parse_fixed(fixed);
        after_fixed_pos_ = rec_.file.position();
        Get_QX3_header();
    });
}

void cls_VideoFile_handler::Get_QX3_header() {
    kw::trapped(place("Get_QXZ_header"), [&] {
        need_open_file("Get_QXZ_header");
        // The text lies before the end mark and inside the file.
        const int64_t room = std::min<int64_t>(qxz::kEndMarkOffset - qxz::kFixedSize,
                                               rec_.file.length() - (rec_.file.position() - 1));
        if (qxz_.text_length < 0 || qxz_.text_length > room)
            throw platform::VbError(5, "Get_QXZ_header",
                                    "The header text length " + std::to_string(qxz_.text_length) +
                                        " does not fit the header area");
        std::string text(static_cast<size_t>(qxz_.text_length), '\0');
        text.resize(rec_.file.read(text.data(), text.size()));
        const size_t zero = text.find('\0');
        if (zero != std::string::npos) text.resize(zero);
        header().XML_string(text);
        rec_.header_writable = header().valid();
        rec_.header_source = rec_.file.path();
    });
}

void cls_VideoFile_handler::Write_QXZ_header() {
    kw::trapped(place("Write_QXZ_header"), [&] {
        if (!rec_.file.is_open()) return;
        const int64_t pos = rec_.file.position();
        std::memcpy(qxz_.magic, "QXZ1", 4);
        const auto bytes = qxz::build_fixed(qxz_);
        rec_.file.seek(1);
        if (!rec_.file.write(bytes.data(), bytes.size()))
            throw platform::VbError(75, "Write_QXZ_header",
                                    "Path/File access error: " + rec_.file.error_text());
        after_fixed_pos_ = rec_.file.position();
        rec_.file.seek(pos);
    });
}

void cls_VideoFile_handler::Write_QXZ_header_len() {
    qxz_.header_length = static_cast<int32_t>(rec_.file.position() - 1);
    Write_QXZ_header();
}

void cls_VideoFile_handler::Add_Header_padding() {
    kw::trapped(place("Add_Header_padding"), [&] {
        need_open_file("Add_Header_padding");
        rec_.file.seek(qxz::kEndMarkOffset + 1);
        if (!rec_.file.write(qxz::kEndMark, 6))
            throw platform::VbError(75, "Add_Header_padding",
                                    "Path/File access error: " + rec_.file.error_text());
        qxz_.header_length = static_cast<int32_t>(rec_.file.position() - 1);
        Write_QXZ_header();
    });
}

void cls_VideoFile_handler::Position_after_XML_header() {
    if (after_text_pos_ > 0) rec_.file.seek(after_text_pos_);
}

// The header text, its zero bytes and the fixed header, written only when the text
// ends before the end mark: a longer text would overwrite the mark or the frames.
void cls_VideoFile_handler::write_qxz_text() {
    const std::string text = header().XML_string();
    const int64_t limit = std::min<int64_t>(
        qxz::kEndMarkOffset, qxz_.header_length > 0 ? qxz_.header_length - 6 : qxz::kEndMarkOffset);
    const int64_t end = qxz::kFixedSize + static_cast<int64_t>(text.size()) + qxz::kZeroPad;
    if (text.empty() || end > limit)
        throw platform::VbError(7, "Write_XML_Header",
                                "The recording header (" + std::to_string(text.size()) +
                                    " characters) does not fit before the end mark; the header "
                                    "in the file is kept as it was.");
    std::string bytes = text + std::string(qxz::kZeroPad, '\0');
    rec_.file.seek(qxz::kFixedSize + 1);
    if (!rec_.file.write(bytes.data(), bytes.size()))
        throw platform::VbError(75, "Write_XML_Header",
                                "Path/File access error: " + rec_.file.error_text());
    after_text_pos_ = rec_.file.position();
    qxz_.text_length = static_cast<int32_t>(text.size());
    Write_QXZ_header();
}

void cls_VideoFile_handler::Read_Stream_Info() {
    kw::trapped(place("Read_Stream_Info"), [&] {
        Trace_String("*Read_Stream_Info");
        for (int s = 1; s <= streams_; ++s) {
            if (s > qxz::kMaxStreams) index_error("Read_Stream_Info");
            auto& e = stream_info_[s - 1];
            const auto sn = static_cast<int16_t>(s);
            e.active = header().Stream_Active(sn);
            e.rotated = header().Stream_rotated(sn);
            e.camera_pos = header().Stream_CameraPos(sn);
            e.bottom = header().Selection_Rectangle(sn, "b");
            e.top = header().Selection_Rectangle(sn, "t");
            e.left = header().Selection_Rectangle(sn, "l");
            e.right = header().Selection_Rectangle(sn, "r");
            e.width = static_cast<int16_t>(e.right - e.left);
            e.height = static_cast<int16_t>(e.bottom - e.top);
        }
        if (streams_ >= 1) stream1_rotated_ = stream_info_[0].rotated;
    });
}

void cls_VideoFile_handler::Num_write_streams(int16_t count) {
    streams_ = count;
    header().Streams_no(count);
}

int16_t cls_VideoFile_handler::stream_from_pos(int16_t pos) const {
    int16_t found = 0;
    for (int s = 1; s <= std::min<int>(streams_, qxz::kMaxStreams); ++s)
        if (stream_info_[s - 1].camera_pos == pos) found = static_cast<int16_t>(s);
    return found;
}

void cls_VideoFile_handler::Set_Multi_Stream_Size() {
    kw::trapped(place("set_Multi_Stream_Size"), [&] {
        present_.fill(false);
        int side_views = 0;
        bool active_at_1 = false;
        for (int s = 1; s <= streams_; ++s) {
            if (s > qxz::kMaxStreams) index_error("Set_Multi_Stream_Size");
            const auto& e = stream_info_[s - 1];
            const int p = e.camera_pos;
            if (p <= 0) index_error("Set_Multi_Stream_Size");
            present_[p > 3 ? 1 : p] = true;
            if (e.active) {
                if (p > 6) index_error("Set_Multi_Stream_Size");
                if (p == 1 || p == 2) ++side_views;
                if (p == 1) active_at_1 = true;
            }
        }
        int32_t w = 720, h = 576;
        if (side_views == 1 && active_at_1) {
            const auto& e = stream_info_[stream_from_pos(1) - 1];
            w = e.width;
            h = e.height;
        } else if (side_views == 2 && streams_ >= 2) {
            w = stream_info_[0].width + stream_info_[1].width;
            h = std::max<int32_t>(stream_info_[0].height, stream_info_[1].height);
        }
        rec_.timing.width = static_cast<int16_t>(w == 0 ? 720 : w);
        rec_.timing.height = static_cast<int16_t>(h == 0 ? 576 : h);
    });
}

bool cls_VideoFile_handler::Pos_In_File(int16_t pos) const {
    if (pos < 1 || pos > 6) index_error("Pos_In_File");
    return present_[pos];
}

void cls_VideoFile_handler::Set_stream_active(int16_t pos, bool active) {
    const int16_t s = stream_from_pos(pos);
    if (s == 0) return;
    header().Stream_Active(s, active);
    Write_XML_Header();
}

int16_t cls_VideoFile_handler::Active_Streams() {
    const int16_t n = header().Streams_no();
    int16_t count = 0;
    for (int16_t s = 1; s <= n; ++s)
        if (header().Stream_Active(s)) ++count;
    return count;
}

bool cls_VideoFile_handler::pos_Active(int16_t pos) {
    return header().Stream_Active(stream_from_pos(pos));
}

void cls_VideoFile_handler::Stream_Offset(int16_t stream, int16_t offset) {
    if (stream >= 1 && stream <= 3) header().Offset_fields(stream, offset);
}

int32_t cls_VideoFile_handler::Selection_start() {
    return Has_XML_header() ? header().Selection_start(1) : 0;
}
void cls_VideoFile_handler::Selection_start(int32_t field) {
    header().Selection_start(1, field);
}
int32_t cls_VideoFile_handler::Selection_end() {
    return Has_XML_header() ? header().Selection_end(1) : 0;
}
void cls_VideoFile_handler::Selection_end(int32_t field) {
    header().Selection_end(1, field);
}

void cls_VideoFile_handler::Set_Selrect_stream1(int16_t bottom, int16_t left, int16_t right,
                                                int16_t top) {
    header().Selection_Rectangle(1, "b", bottom);
    header().Selection_Rectangle(1, "t", top);
    header().Selection_Rectangle(1, "l", left);
    header().Selection_Rectangle(1, "r", right);
    Write_XML_Header();
}

bool cls_VideoFile_handler::open_qx_multistream() {
    Trace_String("*Open_File multi-stream " + rec_.path +
                 ", read only = " + (rec_.read_only ? "True" : "False"));
    if (!rec_.file.open(rec_.path, rec_.read_only ? kw::BinaryFile::Mode::ReadOnly
                                                  : kw::BinaryFile::Mode::ReadWrite))
        throw platform::VbError(rec_.file.error() == EACCES ? 70 : 75, "Open_File",
                                "Path/File access error: " + rec_.file.error_text());
    qx_frames_ = {};
    qx_open_ = false;
    rec_.timing.deinterlaced = false;
    rec_.timing.ntsc = false;
    rec_.header_doc = std::make_unique<Cls_XML_header>();
    rec_.header_writable = false;
    rec_.header_source.clear();
    Get_QXZ_header();
    const int64_t length = rec_.file.length();
    // The frames start behind the header text and inside the file.
    if (!header().valid() || qxz_.header_length < qxz::kFixedSize || qxz_.header_length > length) {
        Close_File();
        rec_.header_writable = false;
        platform::dialogs::MsgBox(rec_.path + "\r\nThe header of this file is damaged!");
        return false;
    }
    int16_t streams = 0;
    try {
        streams = header().Streams_no();
    } catch (const platform::VbError&) {
        streams = 0;
    }
    if (streams <= 0 || streams > qxz::kMaxStreams) {
        Trace_String("*Open_File streams = " + std::to_string(streams));
        Close_File();
        rec_.header_writable = false;
        if (streams > qxz::kMaxStreams)
            platform::dialogs::MsgBox(rec_.path + "\r\nThe header counts " +
                                      std::to_string(streams) +
                                      " streams; at most 5 can be shown.");
        return false;
    }
    streams_ = streams;
    Read_Stream_Info();
    const int64_t whole =
        (length - qxz_.header_length) / (qxz::kFrameSize * static_cast<int64_t>(streams_));
    rec_.timing.num_calculated_frames = static_cast<int32_t>(
        kw::round_half_even(static_cast<double>(length - qxz_.header_length) / qxz::kFrameSize));
    int32_t frames = 0;
    try {
        frames = header().Frames_count();
    } catch (const platform::VbError&) {
        frames = 0;
    }
    // A count beyond the frames the file holds would read past its end.
    frames = static_cast<int32_t>(std::clamp<int64_t>(frames, 0, whole));
    rec_.timing.num_frames = frames;
    rec_.timing.num_fields = rec_.timing.num_fields_gross = 2 * frames;
    rec_.timing.width = 720;
    rec_.timing.height = 576;
    qx_open_ = true;
    qx_frames_.streams = streams_;
    qx_frames_.frame_size = static_cast<int32_t>(qxz::kFrameSize);
    qx_frames_.raw.assign(qxz::kFrameSize, 0);
    qx_frames_.frame.assign(qxz::kFrameSize, 0);
    rec_.timing.video_codec = "dvsd";
    rec_.timing.frame_period = 40;
    rec_.timing.field_period = 20;
    rec_.timing.frame_rate = 25;
    return true;
}

bool cls_VideoFile_handler::read_qx_frame(int32_t n, int16_t stream) {
    if (stream < 1 || stream > streams_) return false;
    if (n > rec_.timing.num_frames) n = rec_.timing.num_frames;
    if (n < 1) return false;
    const int64_t pos = qxz::frame_offset(qxz_.header_length, stream, streams_, n) + 1;
    // The buffer holds the stream's own frame: what follows it in the file is the other
    // streams' and may lie past the end.
    qx_frames_.frame.assign(qxz::kFrameSize, 0);
    if (rec_.in_memory) {
        if (pos - 1 + qxz::kFrameSize > static_cast<int64_t>(rec_.memory_copy.size())) return false;
        std::memcpy(qx_frames_.frame.data(), rec_.memory_copy.data() + pos - 1, qxz::kFrameSize);
    } else {
        rec_.file.seek(pos);
        if (rec_.file.read(qx_frames_.frame.data(), qx_frames_.frame.size()) !=
            qx_frames_.frame.size())
            return false;
    }
    qx_frames_.frame_valid = qx_frames_.frame.size();
    qx_frames_.frame_position = pos;
    if (kw::app_args().development_run)
        kw::dv::Check_DV_Header(qx_frames_.frame.data(), qx_frames_.frame_valid);
    qx_frames_.frame_in_store = n;
    qx_frames_.current_stream = stream;
    qx_frames_.read_extra_data();
    rounded_frame_time_ = kw::grid_time(qx_frames_.capture_mill());
    Get_Current_Trace_data(n);
    return true;
}

void cls_VideoFile_handler::Initiate_QXZ_File() {
    Create_QX3_header();
    // The JPEG room of the QX3 writer means nothing to a DV container.
    rounded_compressed_size_ = 0;
    smallest_jpeg_ = 0;
    largest_jpeg_ = 0;
}

const char* cls_VideoFile_handler::XML_Header_addr() {
    xml_text_copy_ = header().XML_string();
    return xml_text_copy_.c_str();
}

std::string cls_VideoFile_handler::Timestamp_formatted() const {
    if (rec_.suffix == "qx1" || rec_.suffix == "qx2")
        return Display_Mill_Time(Timestamp_long(), false);
    if (rec_.suffix == "qx3" && record_.size() >= 54)
        return Display_Mill_Time(kw::qx3::parse_frame_head(record_.data()).capture_mill, false);
    return "";
}

std::string cls_VideoFile_handler::Convert_TO_QX2() {
    need_open_file("Convert_TO_QX2");
    if (rec_.path.size() < 3 || Frame_Size() != qxz::kFrameSize || rec_.timing.num_frames <= 0)
        throw platform::VbError(5, "Convert_TO_QX2",
                                "Only a recording of 625/50 DV frames can be converted.");
    const std::string target = rec_.path.substr(0, rec_.path.size() - 3) + "qx2";
    std::error_code ec;
    // Never over the recording itself or another one.
    if (std::filesystem::exists(target, ec))
        throw platform::VbError(58, "Convert_TO_QX2", "File already exists: " + target);

    Cls_XML_header copy;
    copy.Golfing(true);
    copy.Create_Header();
    copy.Update_Time(kw::now_text());
    copy.Update_Program(g_Program_Name);
    copy.Streams_no(1);
    copy.Frames_count(rec_.timing.num_frames);
    const std::string text = copy.XML_string();
    if (qxz::kFixedSize + static_cast<int64_t>(text.size()) + qxz::kZeroPad > qxz::kEndMarkOffset)
        throw platform::VbError(7, "Convert_TO_QX2", "The header does not fit before the end mark");

    // Built beside the target and renamed when whole: no half-written recording stays.
    const std::string part = target + ".part";
    kw::BinaryFile out;
    if (!out.open(part, kw::BinaryFile::Mode::CreateEmpty))
        throw platform::VbError(75, "Convert_TO_QX2",
                                "Path/File access error: " + out.error_text());
    auto fail = [&](const std::string& why) {
        out.close();
        std::filesystem::remove(part, ec);
        throw platform::VbError(75, "Convert_TO_QX2", why);
    };
    qxz::FixedHeader fixed;
    std::memcpy(fixed.magic, "QXZ1", 4);
    fixed.header_length = static_cast<int32_t>(qxz::kFramesOffset);
    fixed.text_length = static_cast<int32_t>(text.size());
    std::vector<uint8_t> head(static_cast<size_t>(qxz::kFramesOffset), 0);
    const auto fixed_bytes = qxz::build_fixed(fixed);
    std::memcpy(head.data(), fixed_bytes.data(), fixed_bytes.size());
    std::memcpy(head.data() + qxz::kFixedSize, text.data(), text.size());
    std::memcpy(head.data() + qxz::kEndMarkOffset, qxz::kEndMark, 6);
    if (!out.write(head.data(), head.size())) fail("Path/File access error: " + out.error_text());
    for (int32_t n = 1; n <= rec_.timing.num_frames; ++n) {
        if (!Read_Frame(n, 1)) fail("Frame " + std::to_string(n) + " could not be read");
        size_t bytes = 0;
        const uint8_t* p = stream_frame(1, bytes);
        if (bytes != static_cast<size_t>(qxz::kFrameSize))
            fail("Frame " + std::to_string(n) + " is cut off");
        if (!out.write(p, bytes)) fail("Path/File access error: " + out.error_text());
    }
    out.sync();
    out.close();
    std::filesystem::rename(part, target, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        throw platform::VbError(75, "Convert_TO_QX2", "Path/File access error: " + ec.message());
    }
    Trace_String("*Convert_TO_QX2 " + target +
                 ", frames = " + std::to_string(rec_.timing.num_frames));
    return target;
}
