// QX1/QX2 multi-stream recordings: the fixed header and header text, the stream table,
// the composite picture size and the frame reads.
#include "recording/qx_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/app_args.h"
#include "core/error_trap.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "platform/vb_error.h"
#include "recording/dv_packs.h"

namespace kw::qxz {

namespace {
// Reads and rewrites the two header layers of a recording and serves its frames one stream at a
// time. open() drives the reading: the fixed header goes into qxz_, the header text into the
// document object, the stream entries into stream_info_, and the frame count into the timing.
// read_frame() then finds a frame from the header length, stream and frame number, and
// rewrite_frame() puts the held one back at the same place. File positions are 1-based while
// lengths and offsets count bytes from 0, hence the recurring + 1 and - 1.
int32_t get32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}
// Lowest byte first, whatever the machine's own byte order: 0x01020304 is stored as 04 03 02 01.
// The shift is done unsigned so that a negative value keeps its bit pattern and get32 returns it
// unchanged.
void put32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
}  // namespace

// Takes the fields from bytes 0 to 19 as they stand; neither the magic nor the lengths are checked
// here, so callers test the lengths before relying on them.
FixedHeader parse_fixed(const uint8_t* b) {
    FixedHeader h;
    std::memcpy(h.magic, b, 4);
    h.header_length = get32(b + 4);
    h.reserved1 = get32(b + 8);
    h.text_length = get32(b + 12);
    h.reserved2 = get32(b + 16);
    return h;
}

// The inverse of parse_fixed, with the same offsets; the two must change together. Bytes that no
// field covers are zero.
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

namespace kw::rec {

namespace {

namespace qxz = kw::qxz;

std::string place(const char* procedure) {
    return std::string(procedure) + " of Class Module cls_AVI_handler";
}

[[noreturn]] void index_error(const char* where) {
    throw platform::VbError(9, where, "Subscript out of range");
}

// A picture side as the 16 bits the table and the timing keep; a size past them is refused.
int16_t side(int64_t v, const char* where) {
    // Accepts -32768 to 32767: 720 passes, 40000 raises the overflow error instead of wrapping to
    // a negative side.
    if (v < INT16_MIN || v > INT16_MAX)
        throw platform::VbError(6, where, "Overflow (" + std::to_string(v) + " pixels)");
    return static_cast<int16_t>(v);
}

}  // namespace

// Leaves the file just behind the fixed header, because Get_QX3_header takes the text from the
// current position.
void QxFile::Get_QXZ_header() {
    kw::trapped(place("Get_QXZ_header"), [&] {
        rec_.need_open("Get_QXZ_header");
        uint8_t fixed[qxz::kFixedSize];
        rec_.file.seek(1);
        if (rec_.file.read(fixed, sizeof fixed) != sizeof fixed)
            throw platform::VbError(62, "Get_QXZ_header", "Input past end of file");
        qxz_ = qxz::parse_fixed(fixed);
        after_fixed_pos_ = rec_.file.position();
        Get_QX3_header();
    });
}

// Needs qxz_ filled and the file standing at the first byte of the text. The text ends at its
// stated length, at the end of the file or at its first zero byte, whichever comes first.
void QxFile::Get_QX3_header() {
    kw::trapped(place("Get_QXZ_header"), [&] {
        rec_.need_open("Get_QXZ_header");
        // The text lies before the end mark and inside the file.
        const int64_t room = std::min<int64_t>(qxz::kEndMarkOffset - qxz::kFixedSize,
                                               rec_.file.length() - (rec_.file.position() - 1));
        // Tested before the string is allocated: a negative length would turn into a huge size_t.
        if (qxz_.text_length < 0 || qxz_.text_length > room)
            throw platform::VbError(5, "Get_QXZ_header",
                                    "The header text length " + std::to_string(qxz_.text_length) +
                                        " does not fit the header area");
        std::string text(static_cast<size_t>(qxz_.text_length), '\0');
        text.resize(rec_.file.read(text.data(), text.size()));
        const size_t zero = text.find('\0');
        if (zero != std::string::npos) text.resize(zero);
        rec_.doc().XML_string(text);
        // A text the document cannot use also bars writing the header.
        rec_.header_writable = rec_.doc().valid();
        rec_.header_source = rec_.file.path();
    });
}

// Does nothing when no file is open. After a successful write the caller's file position is put
// back, which the methods that write the header in the middle of other output rely on.
void QxFile::Write_QXZ_header() {
    kw::trapped(place("Write_QXZ_header"), [&] {
        if (!rec_.file.is_open()) return;
        const int64_t pos = rec_.file.position();
        // The magic becomes QXZ1 whatever was read from the file before.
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

void QxFile::Write_QXZ_header_len() {
    // The position is that of the next byte, so one less is the number of bytes before it: at
    // position 101 the header is 100 bytes long. Call this while the file stands right behind the
    // header.
    qxz_.header_length = static_cast<int32_t>(rec_.file.position() - 1);
    Write_QXZ_header();
}

// Closes the header area with the six-byte end mark, making the header length kEndMarkOffset + 6.
// Write_QXZ_header restores the position, so the file is left right behind the mark, where the
// frames begin.
void QxFile::Add_Header_padding() {
    kw::trapped(place("Add_Header_padding"), [&] {
        rec_.need_open("Add_Header_padding");
        rec_.file.seek(qxz::kEndMarkOffset + 1);
        if (!rec_.file.write(qxz::kEndMark, 6))
            throw platform::VbError(75, "Add_Header_padding",
                                    "Path/File access error: " + rec_.file.error_text());
        qxz_.header_length = static_cast<int32_t>(rec_.file.position() - 1);
        Write_QXZ_header();
    });
}

// Returns to the byte behind the text and its zero padding, as noted by write_text; with no
// position noted the file stays where it is.
void QxFile::Position_after_XML_header() {
    if (after_text_pos_ > 0) rec_.file.seek(after_text_pos_);
}

// Refreshes qxz_ alone, without touching the header text. A short file raises the error before
// qxz_ changes, and the caller's name goes into that error.
void QxFile::read_fixed_header(const char* what) {
    uint8_t fixed[qxz::kFixedSize];
    rec_.file.seek(1);
    if (rec_.file.read(fixed, sizeof fixed) != sizeof fixed)
        throw platform::VbError(62, what, "Input past end of file");
    qxz_ = qxz::parse_fixed(fixed);
}

// A longer text would overwrite the end mark or the frames.
void QxFile::write_text() {
    const std::string text = rec_.doc().XML_string();
    // The 6 is the length of the end mark that closes the header, so the text and its padding must
    // end before the mark. A header length still at 0 leaves kEndMarkOffset as the limit.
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
    // Set only after the text has been written, so a failed write leaves the old length in qxz_.
    qxz_.text_length = static_cast<int32_t>(text.size());
    Write_QXZ_header();
}

void QxFile::Read_Stream_Info() {
    kw::trapped(place("Read_Stream_Info"), [&] {
        Trace_String("*Read_Stream_Info");
        Cls_XML_header& h = rec_.doc();
        for (int s = 1; s <= streams_; ++s) {
            // Stops before the fixed-size table would be indexed past its end.
            if (s > qxz::kMaxStreams) index_error("Read_Stream_Info");
            auto& e = stream_info_[s - 1];
            const auto sn = static_cast<int16_t>(s);
            e.active = h.Stream_Active(sn);
            e.rotated = h.Stream_rotated(sn);
            e.camera_pos = h.Stream_CameraPos(sn);
            e.bottom = h.Selection_Rectangle(sn, "b");
            e.top = h.Selection_Rectangle(sn, "t");
            e.left = h.Selection_Rectangle(sn, "l");
            e.right = h.Selection_Rectangle(sn, "r");
            // Widened before subtracting so that side() sees the true difference: edges 10 and 730
            // give 720, while -10000 and 30000 give 40000 and are refused.
            e.width = side(int64_t{e.right} - e.left, "Read_Stream_Info");
            e.height = side(int64_t{e.bottom} - e.top, "Read_Stream_Info");
        }
        if (streams_ >= 1) stream1_rotated_ = stream_info_[0].rotated;
    });
}

void QxFile::Num_write_streams(int16_t count) {
    write_streams_ = count;
    rec_.doc().Streams_no(count);
}

// Gives 0 when no stream has the position, so test the result before using it as an index. The
// loop does not stop at a match: if streams 1 and 3 share a position, the answer is 3.
int16_t QxFile::stream_from_pos(int16_t pos) const {
    int16_t found = 0;
    for (int s = 1; s <= std::min<int>(streams_, qxz::kMaxStreams); ++s)
        if (stream_info_[s - 1].camera_pos == pos) found = static_cast<int16_t>(s);
    return found;
}

// Works from the table filled by Read_Stream_Info, which must run first. Inactive streams still
// mark their position as present, but only active ones at positions 1 and 2 count as side views.
void QxFile::Set_Multi_Stream_Size() {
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
        // The full picture stands for every case not chosen below, such as no side view, or a
        // single one at position 2.
        int64_t w = 720, h = 576;
        if (side_views == 1 && active_at_1) {
            // active_at_1 guarantees that a stream with position 1 exists, so the index cannot
            // become -1.
            const auto& e = stream_info_[stream_from_pos(1) - 1];
            w = e.width;
            h = e.height;
        } else if (side_views == 2 && streams_ >= 2) {
            // Pictures side by side: widths 360 and 360 with heights 576 and 288 give 720 by 576.
            w = int64_t{stream_info_[0].width} + stream_info_[1].width;
            h = std::max<int64_t>(stream_info_[0].height, stream_info_[1].height);
        }
        // A zero side falls back to the full picture's. Both sides are checked before either is
        // stored, so an overflow leaves the timing's size as it was.
        const int16_t width = side(w == 0 ? 720 : w, "Set_Multi_Stream_Size");
        const int16_t height = side(h == 0 ? 576 : h, "Set_Multi_Stream_Size");
        rec_.timing.width = width;
        rec_.timing.height = height;
    });
}

bool QxFile::Pos_In_File(int16_t pos) const {
    if (pos < 1 || pos > 6) index_error("Pos_In_File");
    return present_[pos];
}

// Each refusal returns with open_ still false. The stream count is checked before
// Read_Stream_Info, which indexes the table with it, and before the division by it.
QxFile::Opened QxFile::open(int16_t& streams) {
    open_ = false;
    Get_QXZ_header();
    Cls_XML_header& h = rec_.doc();
    const int64_t length = rec_.file.length();
    // The frames start behind the header text and inside the file.
    if (!h.valid() || qxz_.header_length < qxz::kFixedSize || qxz_.header_length > length)
        return Opened::damaged_header;
    streams = 0;
    try {
        streams = h.Streams_no();
    } catch (const platform::VbError&) {
        streams = 0;
    }
    if (streams <= 0) return Opened::no_streams;
    if (streams > qxz::kMaxStreams) return Opened::too_many_streams;
    streams_ = streams;
    Read_Stream_Info();
    auto& t = rec_.timing;
    // Whole frames for which every stream has its data: room for 10 frame blocks with 4 streams
    // gives 2, and a header count of 3 is then cut to 2.
    const int64_t whole =
        (length - qxz_.header_length) / (qxz::kFrameSize * static_cast<int64_t>(streams_));
    t.num_calculated_frames = static_cast<int32_t>(
        kw::round_half_even(static_cast<double>(length - qxz_.header_length) / qxz::kFrameSize));
    int32_t frames = 0;
    try {
        frames = h.Frames_count();
    } catch (const platform::VbError&) {
        frames = 0;
    }
    // A count beyond the frames the file holds would read past its end.
    frames = static_cast<int32_t>(std::clamp<int64_t>(frames, 0, whole));
    t.num_frames = frames;
    // Two fields to a frame, matching the 40 ms and 20 ms periods set below.
    t.num_fields = t.num_fields_gross = 2 * frames;
    t.width = 720;
    t.height = 576;
    frames_.streams = streams_;
    frames_.frame_size = static_cast<int32_t>(qxz::kFrameSize);
    frames_.raw.assign(qxz::kFrameSize, 0);
    frames_.frame.assign(qxz::kFrameSize, 0);
    t.video_codec = "dvsd";
    t.frame_period = 40;
    t.field_period = 20;
    t.frame_rate = 25;
    open_ = true;
    return Opened::ok;
}

bool QxFile::read_frame(int32_t n, int16_t stream) {
    if (stream < 1 || stream > streams_) return false;
    // A number past the end gives the last frame. In an empty recording this turns n into 0, which
    // the next test refuses.
    if (n > rec_.timing.num_frames) n = rec_.timing.num_frames;
    if (n < 1) return false;
    const int64_t pos = qxz::frame_offset(qxz_.header_length, stream, streams_, n) + 1;
    // The buffer holds the stream's own frame: what follows it in the file is the other
    // streams' and may lie past the end.
    auto& buf = frames_.frame;
    buf.assign(qxz::kFrameSize, 0);
    if (rec_.in_memory) {
        // The whole frame must lie inside the copy before memcpy, which checks no bounds itself.
        if (pos - 1 + qxz::kFrameSize > static_cast<int64_t>(rec_.memory_copy.size())) return false;
        std::memcpy(buf.data(), rec_.memory_copy.data() + pos - 1, qxz::kFrameSize);
    } else {
        rec_.file.seek(pos);
        if (rec_.file.read(buf.data(), buf.size()) != buf.size()) return false;
    }
    // rewrite_frame uses this size and position to put the buffer back where it came from.
    frames_.frame_valid = buf.size();
    frames_.frame_position = pos;
    if (kw::app_args().development_run) kw::dv::Check_DV_Header(buf.data(), frames_.frame_valid);
    frames_.frame_in_store = n;
    frames_.current_stream = stream;
    frames_.read_extra_data();
    frames_.current_trace(n);
    return true;
}

// Returns quietly when no frame is held, but raises an error for a partial frame or a read-only
// recording.
void QxFile::rewrite_frame() {
    auto& f = frames_;
    if (f.frame_in_store == 0) return;
    if (f.frame_valid != static_cast<size_t>(f.frame_size) || f.frame_position < 1)
        throw platform::VbError(5, "Rewrite_DV_frame", "No whole frame is held");
    rec_.need_open("Rewrite_DV_frame");
    if (rec_.read_only) throw platform::VbError(75, "Rewrite_DV_frame", "Path/File access error");
    const int64_t back = rec_.file.position();
    rec_.file.seek(f.frame_position);
    const bool ok = rec_.file.write(f.frame.data(), f.frame_valid);
    // Put back before the result is examined, so the caller's position survives a failed write
    // too.
    rec_.file.seek(back);
    if (!ok)
        throw platform::VbError(75, "Rewrite_DV_frame",
                                "Path/File access error: " + rec_.file.error_text());
    // The copy in memory follows the file.
    if (rec_.in_memory && f.frame_position - 1 + static_cast<int64_t>(f.frame_valid) <=
                              static_cast<int64_t>(rec_.memory_copy.size()))
        std::memcpy(rec_.memory_copy.data() + f.frame_position - 1, f.frame.data(), f.frame_valid);
}

}  // namespace kw::rec
