// Raw DV and SDV recordings: opening, frame reads and the SDV header record.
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
#include "recording/dv_recording.h"

namespace kw::dv {

// The bytes are joined by shifts, lowest first, so the result does not depend on the host's byte
// order or on the alignment of p, which must have four readable bytes. Each byte is widened to
// uint32_t first, because a top byte of 0x80 or more would otherwise shift into the sign bit of an
// int. FE FF FF FF gives -2.
int32_t get32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}

// FF FF gives -1, the value that the flag fields of the records are compared with.
int16_t get16(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// The inverse of get32: the shifts work on the unsigned copy, so -2 is stored as FE FF FF FF.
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
    // The last index that still leaves four bytes to compare, so a 10-byte buffer is searched from
    // 0 to 6. The size test above must come first, or the unsigned subtraction would wrap.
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

// Either returns with the file open or throws: 70 for a denied permission, 53 for a path that does
// not exist, 75 for anything else.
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

namespace kw::rec {

// Besides setting first_nonzero_ (counted from 0), this leaves the start of the file in
// frames_.raw, where open_raw parses it. An empty file and one with only zeros in that range both
// end in error 9.
void DvFile::find_DV_offset(const std::string& file_name) {
    kw::BinaryFile f;
    if (!f.open(file_name, kw::BinaryFile::Mode::ReadOnly))
        throw platform::VbError(75, "find_DV_offset", "Path/File access error: " + f.error_text());
    auto& raw = frames_.raw;
    raw.assign(1001, 0);
    const size_t got = f.read(raw.data(), raw.size());
    // The buffer shrinks to what was read, so its size tells the header parser how many bytes are
    // real.
    raw.resize(got);
    const auto it = std::find_if(raw.begin(), raw.end(), [](uint8_t b) { return b != 0; });
    if (it == raw.end())
        throw platform::VbError(9, "find_DV_offset",
                                "Subscript out of range (no DV data in the first 1001 bytes)");
    first_nonzero_ = static_cast<int32_t>(it - raw.begin());
}

// The steps depend on each other: find_DV_offset fills frames_.raw, the parser and
// header_field_rate read it, and the rate then fixes the frame size, on which the buffers and the
// frame count rest.
void DvFile::open_raw() {
    sdv_ = false;
    find_DV_offset(rec_.path);
    DV_Timecode_module::DV_Header_Parse(frames_.raw.data(), frames_.raw.size());
    // The frame's own DIF header says 525/60 or 625/50; the 0x60 pack only where the
    // header is not a DIF header.
    int rate = dv::header_field_rate(frames_.raw.data(), frames_.raw.size());
    if (rate == 0) rate = DV_Timecode_module::DV_Field_Rate();
    const bool sixty = rate == 60;
    auto& t = rec_.timing;
    t.ntsc = sixty;
    frames_.frame_size = static_cast<int32_t>(sixty ? dv::kNtscFrameSize : dv::kPalFrameSize);
    t.width = 720;
    t.height = sixty ? 480 : 576;
    t.frame_period = sixty ? kNtscFramePeriod : 40;
    t.field_period = sixty ? kNtscFieldPeriod : 20;
    t.frame_rate = sixty ? 30 : 25;
    // From here raw is a frame-sized buffer; the header bytes it held have been used up by the
    // parsing above.
    frames_.raw.assign(static_cast<size_t>(frames_.frame_size), 0);
    frames_.frame.assign(static_cast<size_t>(frames_.frame_size), 0);
    // The program's DV codec text, which nothing sets.
    t.video_codec = g_DV_Codec_Text;
    t.deinterlaced = false;
    open_for_format(rec_.file, rec_.path, rec_.read_only);
    // Whole frames only: a cut-off last frame has nothing to decode.
    t.num_frames = static_cast<int32_t>(
        std::min<int64_t>(rec_.file.length() / frames_.frame_size, INT32_MAX / 2));
    // The cap of INT32_MAX / 2 on the frame count keeps this doubling within int32_t.
    t.num_fields = 2 * t.num_frames;
    t.num_fields_gross = 0;
    frames_.streams = 1;
    Trace_String("*Open_File raw DV, " + std::to_string(rate) +
                 " Hz, frames = " + std::to_string(t.num_frames));
}

// Checks the header record before its values size any buffer. The picture format is fixed: every
// stream is taken as PAL, 720 x 576 at 25 frames per second.
void DvFile::open_sdv() {
    sdv_ = true;
    open_for_format(rec_.file, rec_.path, rec_.read_only);
    auto& t = rec_.timing;
    t.deinterlaced = false;
    const int64_t length = rec_.file.length();
    sdv_header_.assign(dv::kSdvHeaderSize, 0);
    // File positions count from 1, so this is the first byte of the file.
    rec_.file.seek(1);
    const size_t got = rec_.file.read(sdv_header_.data(), sdv_header_.size());
    // Closes the file before throwing, so a refused recording is not left open.
    auto refuse = [&](const std::string& why) {
        rec_.file.close();
        throw platform::VbError(321, "Open_File", "Invalid file format: " + why);
    };
    // 36 bytes reach just past the frame count (offset 32 plus 4), the last of the fields that
    // opening cannot do without. The data offset must clear the same bound.
    if (got < 36) refuse("the SDV header is cut off");
    const int64_t data_offset = dv::get32(sdv_header_.data() + dv::kSdvDataOffset);
    if (data_offset < 36 || data_offset > length)
        refuse("the SDV data offset lies outside the file");
    data_offset_ = data_offset;
    // The record's own area ends where the frames begin; what lies past it is frame data.
    sdv_header_area_ =
        std::min<size_t>({dv::kSdvHeaderSize, static_cast<size_t>(data_offset), got});
    // Fields past the area must read as 0, not as picture bytes. With a data offset of 60, the
    // model flag at 79 and both selection fields come out as 0.
    std::fill(sdv_header_.begin() + static_cast<std::ptrdiff_t>(sdv_header_area_),
              sdv_header_.end(), uint8_t{0});
    const int16_t streams =
        static_cast<int16_t>(dv::get32(sdv_header_.data() + dv::kSdvStreamCount));
    if (streams < 1 || streams > dv::kMaxStreams) refuse("stream count " + std::to_string(streams));
    frames_.streams = streams;
    frames_.frame_size = static_cast<int32_t>(dv::kPalFrameSize);
    // One group holds a frame of every stream, one after another, so frame counts are in groups.
    const int64_t group = static_cast<int64_t>(streams) * dv::kPalFrameSize;
    // A negative count becomes 0. The smaller of the stated count and the whole groups present
    // wins: 100 stated with 90 in the file gives 90.
    const int64_t stated = std::max(0, dv::get32(sdv_header_.data() + dv::kSdvFrameCount));
    const int64_t in_file = (length - data_offset) / group;
    if (stated > in_file)
        Trace_String("*Open_File SDV frame count " + std::to_string(stated) + " lowered to the " +
                     std::to_string(in_file) + " frames in the file");
    t.num_frames = static_cast<int32_t>(std::min(stated, in_file));
    t.num_fields = 2 * t.num_frames;
    t.num_fields_gross = t.num_fields;
    has_model_ = dv::get16(sdv_header_.data() + dv::kSdvHasModel) == -1;
    selection_start_ = dv::get16(sdv_header_.data() + dv::kSdvSelectionStart);
    selection_end_ = dv::get16(sdv_header_.data() + dv::kSdvSelectionEnd);
    frames_.raw.assign(dv::kPalFrameSize, 0);
    frames_.frame.assign(static_cast<size_t>(group), 0);
    t.video_codec = "CDVC";
    t.frame_period = 40;
    t.field_period = 20;
    t.frame_rate = 25;
    t.width = 720;
    t.height = 576;
    t.ntsc = false;
    Trace_String("*Open_File SDV, streams = " + std::to_string(streams) +
                 ", frames = " + std::to_string(t.num_frames));
}

// Loads one frame, or for SDV the whole group, into frames_.frame and records where it came from.
// A number outside the recording is moved to its nearest end, so frame_in_store can differ from
// the number asked for. The stream does not affect what is read; it is only noted for later use.
bool DvFile::read_frame(int32_t frame, int16_t stream) {
    auto& t = rec_.timing;
    const int32_t n = std::clamp(frame, 1, t.num_frames);
    int64_t position = 0;
    if (!sdv_) {
        position = static_cast<int64_t>(n - 1) * frames_.frame_size + 1;
    } else if (!sdv_header_.empty()) {
        // For two streams, frame 3 starts four PAL frames past the data offset; the final 1 turns
        // the offset into a position counted from 1.
        position =
            static_cast<int64_t>(frames_.streams) * dv::kPalFrameSize * (n - 1) + data_offset_ + 1;
    } else {
        return false;
    }
    auto& buf = frames_.frame;
    size_t got = 0;
    if (rec_.in_memory) {
        // The copy read at opening: as much of the frame as the file held.
        const auto at = static_cast<size_t>(position - 1);
        // A position past the end of the copy leaves got at 0, which ends below as a failed read.
        if (at < rec_.memory_copy.size()) {
            got = std::min(buf.size(), rec_.memory_copy.size() - at);
            std::memcpy(buf.data(), rec_.memory_copy.data() + at, got);
        }
    } else {
        rec_.file.seek(position);
        got = rec_.file.read(buf.data(), buf.size());
    }
    // Without this, a short read would leave the end of the previous frame in the buffer.
    std::fill(buf.begin() + static_cast<std::ptrdiff_t>(got), buf.end(), uint8_t{0});
    frames_.frame_valid = got;
    if (got == 0) return false;
    // This only raises a flag; a bad header does not stop the read.
    if (!sdv_ && development_run()) dv::Check_DV_Header(buf.data(), got);
    if (sdv_) {
        const int16_t s = selection_start_;
        // Worked out again on each read, so a changed selection start takes effect with the next
        // frame. With 200 fields, 50 is kept, while 201 or a negative start gives 0.
        t.trimmed_start = (s > 0 && s <= t.num_fields) ? s : 0;
    }
    frames_.frame_position = position;
    frames_.frame_in_store = n;
    frames_.current_stream = stream;
    frames_.current_trace(n);
    return true;
}

// Errors raised as VbError, its own included, end in the message box, so the caller gets no sign
// of failure.
void DvFile::Rewrite_DV_header() {
    try {
        if (!sdv_ || sdv_header_.empty() || !rec_.file.is_open())
            throw platform::VbError(52, "Rewrite_DV_header", "Bad file name or number");
        if (rec_.read_only)
            throw platform::VbError(75, "Rewrite_DV_header", "Path/File access error");
        const int64_t back = rec_.file.position();
        rec_.file.seek(1);
        // Only the record's own area is written; the full buffer could run over the first frames.
        const bool ok = rec_.file.write(sdv_header_.data(), sdv_header_area_);
        // The position is restored before the result is looked at, so a failed write leaves it
        // unchanged too.
        rec_.file.seek(back);
        if (!ok)
            throw platform::VbError(75, "Rewrite_DV_header",
                                    "Path/File access error: " + rec_.file.error_text());
    } catch (const platform::VbError& e) {
        platform::dialogs::MsgBox("Error rewrite DV header" + e.description() + " " +
                                  std::to_string(e.number()));
    }
}

// Changes the header in memory and its decoded copy together; the file follows only with
// Rewrite_DV_header. A header area shorter than 3617 bytes has no room for the field, and the call
// then does nothing.
void DvFile::Selection_Start(int16_t v) {
    if (dv::kSdvSelectionStart + 2 > sdv_header_area_) return;
    dv::put16(sdv_header_.data() + dv::kSdvSelectionStart, v);
    selection_start_ = v;
}

// Needs an area of 3619 bytes, two more than the start, so a header can accept a start and still
// ignore an end.
void DvFile::Selection_End(int16_t v) {
    if (dv::kSdvSelectionEnd + 2 > sdv_header_area_) return;
    dv::put16(sdv_header_.data() + dv::kSdvSelectionEnd, v);
    selection_end_ = v;
}

}  // namespace kw::rec
