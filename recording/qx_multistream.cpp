// The recording file object's members over the older multi-stream recordings (QX1,
// QX2): forwards to the open QX1/QX2 object (recording/qx_file.cpp), the stream lets
// that rewrite the header, the selection and the conversion to a one-stream QX2. Their
// frames are DV and are drawn as the other DV recordings are (recording/dv_draw.cpp).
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
#include "recording/capture_texts.h"
#include "recording/dv_packs.h"
#include "recording/video_file_handler.h"

namespace {

namespace qxz = kw::qxz;

// The SDV header record holds a selection field in 16 bits.
int16_t sdv_field(int32_t field, const char* where) {
    // The range is tested before the cast because a plain cast would silently wrap: field 40000
    // would become -25536 in the record. Here it raises error 6 instead, and -32768 and 32767
    // still pass.
    if (field < INT16_MIN || field > INT16_MAX) throw platform::VbError(6, where, "Overflow");
    return static_cast<int16_t>(field);
}

}  // namespace

// The refusal must come first, since emplace destroys whatever format object format_ holds. A QX
// object already there is kept with its state; otherwise an unopened one bound to rec_ is made.
// The const reads below go through qx_if() instead, so asking a question never creates the object.
kw::rec::QxFile& cls_VideoFile_handler::qx() {
    refuse_other_format(FormatKind::Qx, "QX1/QX2");
    if (!qx_if()) format_.emplace<kw::rec::QxFile>(rec_);
    return std::get<kw::rec::QxFile>(format_);
}

bool cls_VideoFile_handler::qx_is_open() const {
    return qx_if() && qx_if()->is_open();
}

void cls_VideoFile_handler::Get_QXZ_header() {
    qx().Get_QXZ_header();
}

void cls_VideoFile_handler::Get_QX3_header() {
    qx().Get_QX3_header();
}

void cls_VideoFile_handler::Write_QXZ_header() {
    qx().Write_QXZ_header();
}

void cls_VideoFile_handler::Write_QXZ_header_len() {
    qx().Write_QXZ_header_len();
}

void cls_VideoFile_handler::Add_Header_padding() {
    qx().Add_Header_padding();
}

// Without a QX object this does nothing, unlike the forwards above, which make one through qx().
void cls_VideoFile_handler::Position_after_XML_header() {
    if (auto* q = qx_if()) q->Position_after_XML_header();
}

// With no QX object the caller gets a shared header of zeros. The reference otherwise points into
// format_, so it must not be kept past the next change of format.
const kw::qxz::FixedHeader& cls_VideoFile_handler::QXZ_header() const {
    static const kw::qxz::FixedHeader none;
    return qx_if() ? qx_if()->fixed() : none;
}

// Streams count from 1, so s - 1 indexes the table. Both branches use at(), so a number outside 1
// to 5 throws whether or not a QX recording is held.
const cls_VideoFile_handler::StreamInfo& cls_VideoFile_handler::stream_info(int s) const {
    static const std::array<StreamInfo, qxz::kMaxStreams> none{};
    return qx_if() ? qx_if()->stream_info(s) : none.at(static_cast<size_t>(s - 1));
}

void cls_VideoFile_handler::Read_Stream_Info() {
    qx().Read_Stream_Info();
}

// This count is the one the header is to say when written; Force_num_Streams below replaces the
// count used for reading. The two are kept apart in QxFile.
void cls_VideoFile_handler::Num_write_streams(int16_t count) {
    qx().Num_write_streams(count);
}

void cls_VideoFile_handler::Force_num_Streams(int16_t count) {
    qx().Force_num_Streams(count);
}

int16_t cls_VideoFile_handler::Num_Video_streams() const {
    return qx_if() ? qx_if()->streams() : 0;
}

// The answer 0 means that no stream is known for the position, and callers must test it before
// using it as a stream number.
int16_t cls_VideoFile_handler::stream_from_pos(int16_t pos) const {
    return qx_if() ? qx_if()->stream_from_pos(pos) : 0;
}

void cls_VideoFile_handler::Set_Multi_Stream_Size() {
    if (auto* q = qx_if()) {
        q->Set_Multi_Stream_Size();
        return;
    }
    // No streams: the plain DV picture.
    rec_.timing.width = 720;
    rec_.timing.height = 576;
}

bool cls_VideoFile_handler::Pos_In_File(int16_t pos) const {
    if (const auto* q = qx_if()) return q->Pos_In_File(pos);
    // The position is checked even when there is no QX object, so 0 or 7 raises error 9 while 1 to
    // 6 answer false.
    if (pos < 1 || pos > 6) throw platform::VbError(9, "Pos_In_File", "Subscript out of range");
    return false;
}

void cls_VideoFile_handler::Set_stream_active(int16_t pos, bool active) {
    const int16_t s = stream_from_pos(pos);
    // A position without a stream is ignored, and the recording's header is then not rewritten.
    if (s == 0) return;
    header().Stream_Active(s, active);
    Write_XML_Header();
}

int16_t cls_VideoFile_handler::Active_Streams() {
    // The count comes from the header document, not from the QX object's stream table.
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
    // Offsets are passed on for streams 1 to 3; any other number is ignored without an error.
    if (stream >= 1 && stream <= 3) header().Offset_fields(stream, offset);
}

// An SDV file keeps its selection in its header record, which the lets rewrite.
int32_t cls_VideoFile_handler::Selection_start() {
    if (const auto* d = sdv_if()) return d->selection_start();
    // Has_XML_header is asked first so that a recording without header text answers 0 instead of
    // having its document searched.
    return Has_XML_header() ? header().Selection_start(1) : 0;
}
void cls_VideoFile_handler::Selection_start(int32_t field) {
    if (auto* d = sdv_if()) {
        // sdv_field runs before the record is touched, so an overflowing value leaves both the
        // record and the file as they were.
        d->Selection_Start(sdv_field(field, "Selection_start"));
        d->Rewrite_DV_header();
        return;
    }
    // This changes the document alone. Unlike the SDV branch, nothing reaches the file until the
    // header is written.
    header().Selection_start(1, field);
}
int32_t cls_VideoFile_handler::Selection_end() {
    if (const auto* d = sdv_if()) return d->selection_end();
    return Has_XML_header() ? header().Selection_end(1) : 0;
}
void cls_VideoFile_handler::Selection_end(int32_t field) {
    if (auto* d = sdv_if()) {
        d->Selection_End(sdv_field(field, "Selection_end"));
        d->Rewrite_DV_header();
        return;
    }
    header().Selection_end(1, field);
}

void cls_VideoFile_handler::Set_Selrect_stream1(int16_t bottom, int16_t left, int16_t right,
                                                int16_t top) {
    // All four edges are set in the document before the single write, so the file does not receive
    // a rectangle with some edges old and some new. Note the parameter order: bottom, left, right,
    // top.
    header().Selection_Rectangle(1, "b", bottom);
    header().Selection_Rectangle(1, "t", top);
    header().Selection_Rectangle(1, "l", left);
    header().Selection_Rectangle(1, "r", right);
    Write_XML_Header();
}

bool cls_VideoFile_handler::open_qx_multistream() {
    Trace_String("*Open_File multi-stream " + rec_.path +
                 ", read only = " + (rec_.read_only ? "True" : "False"));
    // A denied access (EACCES) becomes error 70 and any other failure error 75, though both carry
    // the same message text. Nothing of the previous header state has been replaced at this point.
    if (!rec_.file.open(rec_.path, rec_.read_only ? kw::BinaryFile::Mode::ReadOnly
                                                  : kw::BinaryFile::Mode::ReadWrite))
        throw platform::VbError(rec_.file.error() == EACCES ? 70 : 75, "Open_File",
                                "Path/File access error: " + rec_.file.error_text());
    rec_.timing.deinterlaced = false;
    rec_.timing.ntsc = false;
    // QxFile::open expects an opened file and an empty document, so both are in place before it is
    // called. Writing the header stays barred and the old source text is dropped, so nothing of an
    // earlier recording carries over.
    rec_.header_doc = std::make_unique<Cls_XML_header>();
    rec_.header_writable = false;
    rec_.header_source.clear();
    int16_t streams = 0;
    // emplace replaces the previous format object. The result and the stream count are held in
    // locals, so they remain usable after Close_File below.
    const auto opened = format_.emplace<kw::rec::QxFile>(rec_).open(streams);
    if (opened == kw::rec::QxFile::Opened::ok) return true;
    if (opened == kw::rec::QxFile::Opened::damaged_header) {
        // The file is closed before the message box, so it is not held open while the user reads.
        Close_File();
        rec_.header_writable = false;
        platform::dialogs::MsgBox(rec_.path + "\r\nThe header of this file is damaged!");
        return false;
    }
    Trace_String("*Open_File streams = " + std::to_string(streams));
    Close_File();
    rec_.header_writable = false;
    // A header that counts no streams gives false with just the trace line; the box appears for
    // too many streams.
    if (opened == kw::rec::QxFile::Opened::too_many_streams)
        platform::dialogs::MsgBox(rec_.path + "\r\nThe header counts " + std::to_string(streams) +
                                  " streams; at most 5 can be shown.");
    return false;
}

void cls_VideoFile_handler::Initiate_QXZ_File() {
    Create_QX3_header();
    // The JPEG room of the QX3 writer means nothing to a DV container.
    writer_.rounded_compressed_size = 0;
    writer_.smallest_jpeg = 0;
    writer_.largest_jpeg = 0;
}

const char* cls_VideoFile_handler::XML_Header_addr() {
    // The text is kept in a member so that the returned pointer outlives this call. It is valid
    // until the next call, which replaces the text.
    xml_text_copy_ = header().XML_string();
    return xml_text_copy_.c_str();
}

std::string cls_VideoFile_handler::Timestamp_formatted() const {
    if (rec_.suffix == "qx1" || rec_.suffix == "qx2")
        return Display_Mill_Time(Timestamp_long(), false);
    // A QX3 time is taken from the head of the writer's current record, and a record under 54
    // bytes is too short to parse. That case and every other suffix give an empty text.
    if (rec_.suffix == "qx3" && writer_.record.size() >= 54)
        return Display_Mill_Time(kw::qx3::parse_frame_head(writer_.record.data()).capture_mill,
                                 false);
    return "";
}

std::string cls_VideoFile_handler::Convert_TO_QX2() {
    need_open_file("Convert_TO_QX2");
    // A 625/50 DV frame is 12 sequences of 12000 bytes, 144000 in all; a 525/60 frame has 10, or
    // 120000, and is refused.
    if (rec_.path.size() < 3 || Frame_Size() != qxz::kFrameSize || rec_.timing.num_frames <= 0)
        throw platform::VbError(5, "Convert_TO_QX2",
                                "Only a recording of 625/50 DV frames can be converted.");
    // The last three characters are replaced, so "match.qx1" gives "match.qx2". A recording that
    // is already a qx2 names itself and stops at the exists test.
    const std::string target = rec_.path.substr(0, rec_.path.size() - 3) + "qx2";
    std::error_code ec;
    // Never over the recording itself or another one.
    if (std::filesystem::exists(target, ec))
        throw platform::VbError(58, "Convert_TO_QX2", "File already exists: " + target);

    // A separate document is filled, so the open recording's own header stays unchanged. It
    // declares one stream, matching the loop below, which copies stream 1 alone.
    Cls_XML_header copy;
    copy.Golfing(true);
    copy.Create_Header(kw::rec::station_capture_texts());
    copy.Update_Time(kw::now_text());
    copy.Update_Program(g_Program_Name);
    copy.Streams_no(1);
    copy.Frames_count(rec_.timing.num_frames);
    const std::string text = copy.XML_string();
    // The text must leave room for 100 zero bytes before the mark: 20 + 99879 + 100 = 99999 just
    // fits, and one byte more is refused.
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
    // The header length is the offset of the first frame, 100005, whatever the length of the text.
    fixed.header_length = static_cast<int32_t>(qxz::kFramesOffset);
    fixed.text_length = static_cast<int32_t>(text.size());
    // The whole area before the first frame is built in memory from zeros, so the gap between text
    // and end mark needs no separate fill. The six mark bytes take offsets 99999 to 100004,
    // directly before the frames.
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
        // A short frame must stop the conversion: with one stream, frame n is sought at 100005 +
        // 144000 * (n - 1), so frame 3 lies at 388005 and one missing byte would shift all frames
        // after it.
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
