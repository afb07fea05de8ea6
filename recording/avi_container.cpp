// The AVI file object: the head copies, the "idx1" and "ix00"
// indexes, the program's own chunks (the recording header "QXXM", the DV header "ZKHD",
// "ZKA1" to "ZKA5"), the text stream and the forced frame rate.
// Every size, count and offset read from the file is bounded by the file and its chunk;
// a write that cannot finish leaves the file as it was.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/system_checks.h"
#include "core/text_utils.h"
#include "core/trace.h"
#include "platform/dialogs.h"
#include "platform/vb_error.h"
#include "recording/avi_file.h"
#include "recording/capture_texts.h"
#include "recording/dv_file.h"

namespace {

namespace avi = kw::avi;
namespace dv = kw::dv;

std::string four(const uint8_t* p) {
    return std::string(reinterpret_cast<const char*>(p), 4);
}

// Names the procedure and its class for an error report, as read_AVI_XML_string passes it on.
std::string place(const char* procedure) {
    return std::string(procedure) + " of Class Module cls_AVI_handler";
}

// The lambda takes unsigned char because tolower is undefined for the negative values a plain char
// can have above 127.
std::string lower_case(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Does not return, so code after a failed check may rely on the check having held.
[[noreturn]] void fail(int number, const char* where, const std::string& text) {
    throw platform::VbError(number, where, text);
}

}  // namespace

namespace kw::rec {

// The order counts: Parse_Chunks finds the idx1 position that Get_AVI_indexes prefers, and the
// frame count comes from the index. The result of Get_AVI_indexes is not used, so a file without a
// usable index still opens, possibly with 0 frames.
void AviFile::open(const std::string& file_name) {
    rec_.file_length = rec_.file.length();
    Read_Headers();
    Parse_Chunks();
    Get_AVI_indexes(file_name);
    FrameTiming& t = rec_.timing;
    t.num_frames = static_cast<int32_t>(avi_.video_index.size());
    // Element 0 of std_index is a placeholder, so the number of frames is one less than its size.
    if (t.num_frames == 0 && avi_.std_index.size() > 1)
        t.num_frames = static_cast<int32_t>(avi_.std_index.size() - 1);
    // The timing fields hold 16 bits; clamping keeps an absurd size in the file from wrapping to a
    // negative or unrelated value.
    t.width = static_cast<int16_t>(std::clamp(avi_info_->Width(), 0, 32767));
    t.height = static_cast<int16_t>(std::clamp(avi_info_->Height(), 0, 32767));
    t.video_codec = avi_info_->VideoCodec();
    t.frame_rate = static_cast<int16_t>(std::clamp(avi_info_->FrameRate(), 0, 32767));
    // A file without a frame rate has no period either (no rate is made up for it).
    t.frame_period = avi_info_->FrameRate() > 0 ? 1000 / avi_info_->FrameRate() : 0;
    // At 25 frames per second the period is 40 ms and a field takes 20; without a rate both are 0.
    t.field_period = t.frame_period / 2;
    t.num_fields = 2 * t.num_frames;
}

// Writes avi_.raw, the 8-byte chunk header and its data, back to where read_frame took it from.
// Does nothing until a frame was read.
void AviFile::rewrite_frame() {
    if (avi_.raw.size() < 8 || frame_in_store_ == 0) return;
    rec_.need_open("Rewrite_DV_frame");
    if (rec_.read_only) throw platform::VbError(75, "Rewrite_DV_frame", "Path/File access error");
    // current_frame_pos counts from 0, so position plus size is the chunk's end: a chunk of 20
    // bytes at 100 needs a file of at least 120. Without this the write could lengthen the file.
    if (avi_.current_frame_pos + static_cast<int64_t>(avi_.raw.size()) > rec_.file.length())
        throw platform::VbError(5, "Rewrite_DV_frame", "The frame chunk lies outside the file");
    const int64_t back = rec_.file.position();
    rec_.write_or_restore(avi_.current_frame_pos + 1, avi_.raw.data(), avi_.raw.size(),
                          "Rewrite_DV_frame");
    rec_.file.seek(back);
}

// Fills the head copies from fixed offsets: the RIFF header at 0, the list header at 12, the avih
// chunk header at 24 and its 56 bytes at 32. A file with another suffix, or a closed one, leaves
// the copies as they are.
void AviFile::Read_Headers() {
    Trace_String("*Read_Headers");
    if (lower_case(rec_.suffix) != "avi" || !rec_.file.is_open()) return;
    auto& a = avi_;
    // A file shorter than the head leaves zeros in the rest, which then fail the code checks for
    // head_valid.
    a.head.fill(0);
    rec_.file.seek(1);
    rec_.file.read(a.head.data(), a.head.size());
    std::memcpy(a.riff.data(), a.head.data(), 12);
    std::memcpy(a.hdrl.data(), a.head.data() + 12, 12);
    std::memcpy(a.avih_chunk.data(), a.head.data() + 24, 8);
    std::memcpy(a.main_header.data(), a.head.data() + 32, 56);
    a.strl.fill(0);
    a.strh_chunk.fill(0);
    a.strf_chunk.fill(0);
    a.strh.clear();
    a.strf.clear();
    // Positions for seek count from 1: the main header ends at byte 32 + 56 = 88, which is
    // position 89.
    rec_.file.seek(89);
    rec_.file.read(a.strl.data(), 12);
    // Each copy holds what its size says, as far as the file and a stream's chunk go.
    auto read_chunk = [&](std::array<uint8_t, 8>& chunk, std::vector<uint8_t>& data) {
        chunk.fill(0);
        if (rec_.file.read(chunk.data(), 8) != 8) return;
        // position() counts from 1, so position() - 1 bytes are already behind: at position 109 in
        // a file of 200 bytes, 92 are left.
        const int64_t room = rec_.file.length() - (rec_.file.position() - 1);
        const int64_t size = std::clamp<int64_t>(dv::get32(chunk.data() + 4), 0,
                                                 std::min(room, avi::kMaxStreamChunk));
        data.assign(static_cast<size_t>(size), 0);
        // Cut to what was really read, so the vector's size can be taken as the number of valid
        // bytes.
        data.resize(rec_.file.read(data.data(), data.size()));
    };
    // The two calls read on from the current position, strh first and strf right behind it, so
    // they cannot be swapped or parted by another seek.
    read_chunk(a.strh_chunk, a.strh);
    read_chunk(a.strf_chunk, a.strf);
    a.head_read = true;
    // Force_Framerate, Rewrite_AVI_Header and append_avi_chunk write only when these codes were
    // found; otherwise they could put a foreign or zeroed head over the file's start.
    a.head_valid = four(a.head.data()) == "RIFF" && four(a.head.data() + 8) == "AVI " &&
                   four(a.head.data() + 12) == "LIST" && four(a.head.data() + 20) == "hdrl" &&
                   four(a.head.data() + 24) == "avih";
    Trace_String("*Read_Headers, end");
}

// The pointer goes into this object's own buffer and holds only until Read_Headers fills it again.
// An empty copy gives null and 0.
int32_t AviFile::get_AVI_strh(const uint8_t*& data) const {
    data = avi_.strh.empty() ? nullptr : avi_.strh.data();
    return static_cast<int32_t>(avi_.strh.size());
}

int32_t AviFile::get_AVI_strf(const uint8_t*& data) const {
    data = avi_.strf.empty() ? nullptr : avi_.strf.data();
    return static_cast<int32_t>(avi_.strf.size());
}

// Steps from chunk to chunk at the top level of the form and notes where the known ones start,
// counted from 1. When a code occurs more than once the last one counts. An error ends the walk
// and is only traced; positions found so far stay.
void AviFile::Parse_Chunks() {
    Trace_String("*cls_AVI_handler, ParseChunks");
    try {
        rec_.need_open("Parse_Chunks");
        uint8_t riff[12] = {};
        rec_.file.seek(1);
        if (rec_.file.read(riff, 12) != 12) fail(62, "Parse_Chunks", "Input past end of file");
        // The walk stays inside the first RIFF form and the file.
        const int64_t form_end = std::min<int64_t>(
            static_cast<uint32_t>(dv::get32(riff + 4)) + int64_t{8}, rec_.file.length());
        // The first chunk follows the 12-byte form header, at position 13 counted from 1.
        int64_t p = 13;
        bool xml_found = false;
        // The 8-byte chunk header must lie whole inside the form; p - 1 is its offset counted from
        // 0.
        while (p - 1 + 8 <= form_end) {
            uint8_t ch[8];
            rec_.file.seek(p);
            if (rec_.file.read(ch, 8) != 8) break;
            const std::string id = four(ch);
            // Taken as unsigned, so the step is at least 8 and the walk moves forward whatever the
            // file says.
            const int64_t size = static_cast<uint32_t>(dv::get32(ch + 4));
            if (std::string("JUNKJUNQ").find(id) != std::string::npos) {
                // Unlike the other positions, which point at the chunk header, this one points at
                // the chunk's data.
                avi_.junk_pos = p + 8;
            } else if (id.compare(0, 3, "ZKA") == 0 && id[3] >= '1' && id[3] <= '5') {
                // ZKA1 to ZKA5 go to elements 0 to 4; the channel names are therefore found
                // through element 2.
                avi_.zka_pos[static_cast<size_t>(id[3] - '1')] = p;
            } else if (id == "ZKHD") {
                avi_.zkhd_pos = p;
            } else if (id == "idx1") {
                avi_.idx1_pos = p;
            } else if (id == "QXXM") {
                avi_.qxxm_pos = p;
                xml_found = true;
            }
            // Chunks start on even offsets, so an odd size is followed by a pad byte: sizes 5 and
            // 6 both advance p by 14.
            p += 8 + size + (size & 1);
        }
        if (xml_found) read_AVI_XML_string();
    } catch (const std::exception& e) {
        Trace_String(std::string("*cls_AVI_handler, ParseChunks error ") + e.what());
    }
    Trace_String("*cls_AVI_handler, ParseChunks, end");
}

// Loads the recording header's text into the document. Only a text the document finds valid makes
// the header writable; on a failure the flag is cleared and the error reported.
void AviFile::read_AVI_XML_string() {
    try {
        rec_.need_open("read_AVI_XML_string");
        if (avi_.qxxm_pos < 1) fail(5, "read_AVI_XML_string", "No recording header chunk");
        uint8_t ch[8];
        rec_.file.seek(avi_.qxxm_pos);
        if (rec_.file.read(ch, 8) != 8) fail(62, "read_AVI_XML_string", "Input past end of file");
        // The text ends with its chunk.
        const int64_t room = rec_.file.length() - (avi_.qxxm_pos - 1 + 8);
        // Taken as signed, so a size of 2 GB or more comes out negative and is refused below.
        const int64_t size = dv::get32(ch + 4);
        if (size < 0 || size > room || size > avi::kMaxTextChunk)
            fail(5, "read_AVI_XML_string",
                 "The recording header chunk's size " + std::to_string(size) +
                     " does not fit the file");
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        bytes.resize(rec_.file.read(bytes.data(), bytes.size()));
        rec_.doc().XML_string(Bytes_To_String(bytes));
        rec_.header_writable = rec_.doc().valid();
        // Remembers which file the header came from; empty when the text was not valid.
        rec_.header_source = rec_.header_writable ? rec_.file.path() : std::string();
    } catch (...) {
        // Cleared before the report, because report_or_rethrow may leave by an exception.
        rec_.header_writable = false;
        kw::report_or_rethrow(place("read_AVI_XML_string"));
    }
}

// Sorts the 16-byte idx1 entries into video and text, then tries out what their offsets are
// counted from. True means video entries were found, not that the offsets were understood: when no
// trial fits, all three flags stay false and read_frame turns to std_index.
bool AviFile::Get_AVI_indexes(const std::string& file_name) {
    Trace_String("*Get_AVI_indexes");
    avi_.video_index.clear();
    avi_.text_index.clear();
    avi_.index_usable = avi_.relative_offsets = avi_.dv_index = false;
    if (rec_.file_length == 0) {
        platform::dialogs::MsgBox("GET_AVI_Indexes, empty file!");
        return false;
    }
    if (!rec_.file.is_open()) return false;
    const int64_t length = rec_.file.length();
    // The chunk found by the walk goes first; otherwise the header's offset, which counts from 0,
    // is turned into a position counted from 1.
    const int64_t at = avi_.idx1_pos > 0 ? avi_.idx1_pos : avi_info_->IndexOffset() + int64_t{1};
    uint8_t ch[8];
    rec_.file.seek(at);
    if (rec_.file.read(ch, 8) != 8) return false;
    const int64_t size = static_cast<uint32_t>(dv::get32(ch + 4));
    // 1600 bytes give 100 entries; 8 bytes give 0.5, which rounds to 0, and count as no index.
    const auto n = static_cast<int64_t>(std::nearbyint(static_cast<double>(size) / 16));
    if (n < 1 || n > avi::kMaxIndexEntries) return false;
    // Only the entries the file holds are read.
    const int64_t whole = std::min(n, (length - (at - 1 + 8)) / 16);
    std::vector<uint8_t> entries(static_cast<size_t>(std::max<int64_t>(0, whole)) * 16);
    // A read that ends early may cut an entry; dividing and multiplying by 16 drops the partial
    // one, so 40 bytes leave 32.
    entries.resize(rec_.file.read(entries.data(), entries.size()) / 16 * 16);
    for (size_t i = 0; i < entries.size(); i += 16) {
        cls_IDX e;
        e.ckid = four(entries.data() + i);
        e.dwFlags = dv::get32(entries.data() + i + 4);
        e.dwChunkOffset = dv::get32(entries.data() + i + 8);
        e.dwChunkLength = dv::get32(entries.data() + i + 12);
        // Entries with other codes are left out, so element i of video_index is frame i + 1 and
        // does not depend on what lies between the frames.
        if (e.ckid == "00db" || e.ckid == "00dc" || e.ckid == "00__")
            avi_.video_index.push_back(e);
        else if (e.ckid == "01db")
            avi_.text_index.push_back(e);
    }
    if (avi_.video_index.empty()) {
        platform::dialogs::MsgBox("File: " + file_name + g_Program_Name + "  found no AVI index! ");
        return false;
    }
    const int64_t o = static_cast<uint32_t>(avi_.video_index.front().dwChunkOffset);
    const int64_t movie = avi_info_->MovieOffset();
    // Tells whether a known chunk code stands at offset q, counted from 0. It also leaves q in
    // current_frame_pos, which read_frame sets anew with each frame it reads.
    auto probe = [&](int64_t q) {
        avi_.current_frame_pos = q;
        uint8_t id[4];
        rec_.file.seek(q + 1);
        if (q < 0 || rec_.file.read(id, 4) != 4) return false;
        // Four bytes as four bytes: zero bytes match no code.
        return std::string("00db00dc01db00__").find(four(id)) != std::string::npos;
    };
    // Tried with the first video entry only, and the order decides when several would fit. With a
    // movie offset of 2000 and an entry offset of 4, the trials are at 2008 (only for iavs), 2004
    // and 4. read_frame uses the same sums, so the two must change together.
    if (avi_info_->iavs() && probe(movie + o + 4)) {
        avi_.dv_index = true;
    } else if (probe(o + movie)) {
        avi_.relative_offsets = true;
        avi_.index_usable = true;
    } else if (probe(o)) {
        avi_.relative_offsets = false;
        avi_.index_usable = true;
    } else {
        Trace_String("*Get_AVI_indexes, end");
    }
    return true;
}

// Searches for the ix00 chunk from the current file position over at most ten blocks of 10000
// bytes, so the caller's position decides what is found. Fills std_index and returns true when it
// has at least one entry. The file position is not put back.
bool AviFile::Get_ix00_index() {
    rec_.need_open("Get_ix00_index");
    const int64_t start = rec_.file.position();
    constexpr int64_t kBlock = 10000;
    int64_t found = -1;  // 1-based position of "ix00"
    // The three extra bytes let a code that begins at the end of one block and runs into the next
    // be found: a start at index 9999 needs bytes up to 10002.
    std::vector<uint8_t> block(kBlock + 3);
    for (int b = 0; b < 10 && found < 0; ++b) {
        const int64_t from = start + b * kBlock;
        rec_.file.seek(from);
        const size_t got = rec_.file.read(block.data(), block.size());
        if (got < 4) break;
        for (size_t i = 0; i + 4 <= got && i < kBlock; ++i)
            if (std::memcmp(block.data() + i, "ix00", 4) == 0) {
                found = from + static_cast<int64_t>(i);
                break;
            }
    }
    if (found < 0) return false;
    // The 8-byte chunk header and the 24 bytes of index header before the first entry.
    uint8_t h[32];
    rec_.file.seek(found);
    if (rec_.file.read(h, 32) != 32) return false;
    // The entries in use, as far as the index chunk and the file hold them.
    const int64_t chunk = static_cast<uint32_t>(dv::get32(h + 4));
    const int64_t in_use = static_cast<uint32_t>(dv::get32(h + 12));
    // The chunk's size does not count its own 8-byte header, so 24 comes off: a size of 824 leaves
    // 800 bytes, or 100 entries. A size under 24 gives a negative room, which the clamp turns into
    // 0 entries.
    const int64_t room = std::min(chunk - 24, rec_.file.length() - (found - 1 + 32));
    const int64_t n = std::clamp<int64_t>(std::min(in_use, room / 8), 0, avi::kMaxIndexEntries);
    // The 64-bit base is stored as two halves, low one first. Each goes through uint32_t, as a low
    // half with its top bit set would otherwise spread ones over the high half.
    const int64_t base = static_cast<int64_t>(static_cast<uint32_t>(dv::get32(h + 20))) |
                         (static_cast<int64_t>(static_cast<uint32_t>(dv::get32(h + 24))) << 32);
    std::vector<uint8_t> e(static_cast<size_t>(n) * 8);
    e.resize(rec_.file.read(e.data(), e.size()) / 8 * 8);
    // The placeholder at element 0 lets frame n be read as std_index[n].
    avi_.std_index.assign(1, avi::StdIndexEntry{});
    for (size_t i = 0; i < e.size(); i += 8) {
        // Entries point at the chunk's data, from the index's base offset.
        const int64_t data = base + static_cast<uint32_t>(dv::get32(e.data() + i));
        // Going back 8 bytes gives the chunk's header, which is where read_frame starts. The top
        // bit of the size is a mark and not part of the length: 0x80001000 stands for 0x1000
        // bytes.
        avi_.std_index.push_back({data - 8, dv::get32(e.data() + i + 4) & 0x7FFFFFFF});
    }
    return avi_.std_index.size() > 1;
}

// Frames count from 1; a number outside the video index raises error 9 and is not clamped as in
// read_frame.
int32_t AviFile::Index_flag(int32_t frame) const {
    if (frame < 1 || static_cast<size_t>(frame) > avi_.video_index.size())
        fail(9, "Index_flag", "Subscript out of range");
    return avi_.video_index[static_cast<size_t>(frame - 1)].dwFlags;
}

// Takes the length of the first text chunk only. The result has 16 bits, so a length above 32767
// raises error 6 instead of wrapping.
int16_t AviFile::Text_Length() const {
    if (avi_.text_index.empty()) return 0;
    const int32_t n = avi_.text_index.front().dwChunkLength;
    if (n > 32767 || n < -32768) fail(6, "Text_Length", "Overflow");
    return static_cast<int16_t>(n);
}

// Reads a frame and its text into the store and returns the number really read: below 1 becomes 1,
// past the end becomes the last. Returns 0 when there is nothing to read. The store changes only
// after the frame's bytes are complete, so on 0 or an exception the earlier frame stays.
int32_t AviFile::read_frame(int32_t frame) {
    if (rec_.path.empty() || !rec_.file.is_open()) return 0;
    const int64_t length = rec_.file.length();
    const int64_t movie = avi_info_->MovieOffset();
    int32_t n = std::max(frame, 1);
    int64_t pos = 0;
    int64_t size = 0;
    if (avi_.index_usable || avi_.dv_index) {
        if (avi_.video_index.empty()) return 0;
        n = std::min(n, static_cast<int32_t>(avi_.video_index.size()));
        const cls_IDX& e = avi_.video_index[static_cast<size_t>(n - 1)];
        const int64_t o = static_cast<uint32_t>(e.dwChunkOffset);
        // The same three sums that Get_AVI_indexes tried out.
        pos = avi_.dv_index ? o + movie + 4 : avi_.relative_offsets ? o + movie : o;
        size = e.dwChunkLength;
    } else {
        if (avi_.std_index.size() < 2) return 0;
        n = std::min(n, static_cast<int32_t>(avi_.std_index.size() - 1));
        pos = avi_.std_index[static_cast<size_t>(n)].position;
        size = avi_.std_index[static_cast<size_t>(n)].size;
    }
    // An entry without data has no picture of its own; the frame read before it stays in the
    // store.
    if (size == 0) return 0;
    // The chunk, its header and data, lies inside the file.
    if (size < 0 || pos < 0 || pos + 8 + size > length)
        fail(321, "Read_Frame",
             "Invalid file format: frame " + std::to_string(n) + " lies outside the file");
    // The 8 header bytes are kept in front of the data, so that rewrite_frame can write the whole
    // chunk back.
    std::vector<uint8_t> raw(static_cast<size_t>(size) + 8);
    rec_.file.seek(pos + 1);
    if (rec_.file.read(raw.data(), raw.size()) != raw.size())
        fail(62, "Read_Frame", "Input past end of file");
    avi_.current_frame_pos = pos;
    avi_.raw = std::move(raw);
    avi_.frame_length = static_cast<int32_t>(size);
    // Cleared first, so a frame without text does not show the text of the frame before.
    avi_.text.clear();
    avi_.text_length = 0;
    if (static_cast<size_t>(n) <= avi_.text_index.size()) {
        const cls_IDX& t = avi_.text_index[static_cast<size_t>(n - 1)];
        const int64_t at = static_cast<uint32_t>(t.dwChunkOffset) + movie + 8;
        const int64_t len = t.dwChunkLength;
        // A text chunk that does not fit the file is passed over; the frame itself still counts as
        // read.
        if (len >= 0 && len <= avi::kMaxTextChunk && at + len <= length) {
            avi_.text.assign(static_cast<size_t>(len), 0);
            rec_.file.seek(at + 1);
            avi_.text.resize(rec_.file.read(avi_.text.data(), avi_.text.size()));
            avi_.text_pos = at;
            avi_.text_length = static_cast<int32_t>(avi_.text.size());
        }
    }
    frame_in_store_ = n;
    return n;
}

// Gives the offset, counted from 0, of the header of text chunk n, counted from 1. Only the 8
// header bytes are known to lie in the file; callers check the data themselves.
int64_t AviFile::text_chunk_header(int32_t n, const char* what) {
    if (n < 1 || static_cast<size_t>(n) > avi_.text_index.size())
        fail(9, what, "Subscript out of range");
    const int64_t h =
        static_cast<uint32_t>(avi_.text_index[static_cast<size_t>(n - 1)].dwChunkOffset) +
        int64_t{avi_info_->MovieOffset()};
    if (h + 8 > rec_.file.length())
        fail(321, what, "Invalid file format: the text chunk lies outside the file");
    return h;
}

// Reads a frame's text into the caller's vector without touching the stored text. A frame number
// outside the text index raises error 9; a length of 0 or beyond the limit gives 0 and an empty
// vector.
int32_t AviFile::Get_Text_buffer(int32_t frame, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (avi_.text_index.empty() || !rec_.file.is_open()) return 0;
    const int64_t h = text_chunk_header(frame, "Get_Text_buffer");
    const int64_t len = avi_.text_index[static_cast<size_t>(frame - 1)].dwChunkLength;
    if (len <= 0 || len > avi::kMaxTextChunk) return 0;
    bytes.assign(static_cast<size_t>(len), 0);
    rec_.file.seek(h + 1);
    bytes.resize(rec_.file.read(bytes.data(), bytes.size()));
    return static_cast<int32_t>(bytes.size());
}

// Writes into the text chunk of the frame last read by read_frame; with no frame in the store the
// number is 0 and error 9 is raised.
void AviFile::Put_Text_buffer(const uint8_t* bytes, int32_t length) {
    if (avi_.text_index.empty() || length <= 0 || !bytes) return;
    rec_.need_open("Put_Text_buffer");
    const int32_t n = frame_in_store_;
    const int64_t h = text_chunk_header(n, "Put_Text_buffer");
    // The bytes must end inside the chunk as the index and the chunk itself give it.
    uint8_t ch[8];
    rec_.file.seek(h + 1);
    rec_.file.read(ch, 8);
    const int64_t stated = avi_.text_index[static_cast<size_t>(n - 1)].dwChunkLength;
    const int64_t own =
        std::min<int64_t>(static_cast<uint32_t>(dv::get32(ch + 4)), rec_.file.length() - (h + 8));
    // For 100 bytes the index must state at least 112 and the chunk itself at least 104: the bytes
    // begin 4 into the data.
    if (stated < int64_t{length} + 12 || own < int64_t{length} + 4) {
        platform::dialogs::MsgBox("Text buffer overflow at rewrite!");
        return;
    }
    if (rec_.read_only) fail(75, "Put_Text_buffer", "Path/File access error");
    const int64_t back = rec_.file.position();
    // Skips the 8-byte header and the first 4 data bytes, which stay as they are; the 1 turns the
    // offset into a position.
    rec_.write_or_restore(h + 12 + 1, bytes, static_cast<size_t>(length), "Put_Text_buffer");
    rec_.file.seek(back);
}

// Writes the stored text to the chunk of the given frame. The text is the one from the last
// read_frame, so the caller must pass that frame's number to put it back where it came from.
// Failures after the first checks are only traced.
void AviFile::Rewrite_Text_Buffer(int32_t frame) {
    try {
        if (rec_.drive_type == 5) {
            platform::dialogs::MsgBox("AVI file is on CD-ROM!");
            return;
        }
        if (rec_.read_only) {
            platform::dialogs::MsgBox("AVI file is read only");
            return;
        }
        if (avi_.text_index.empty() || avi_.text.empty()) return;
        rec_.need_open("Rewrite_Text_Buffer");
        const int64_t h = text_chunk_header(frame, "Rewrite_Text_Buffer");
        uint8_t ch[8];
        rec_.file.seek(h + 1);
        rec_.file.read(ch, 8);
        // Only over the chunk's own data.
        const int64_t own = std::min<int64_t>(static_cast<uint32_t>(dv::get32(ch + 4)),
                                              rec_.file.length() - (h + 8));
        if (static_cast<int64_t>(avi_.text.size()) > own)
            fail(5, "Rewrite_Text_Buffer", "The text does not fit its chunk");
        rec_.write_or_restore(h + 8 + 1, avi_.text.data(), avi_.text.size(), "Rewrite_Text_Buffer");
        avi_.text_pos = h + 8;
    } catch (const std::exception& e) {
        Trace_String(std::string("*Rewrite_Text_Buffer ") + e.what());
    }
}

// Names lie 40 bytes apart in the ZKA3 data, so channel 2 starts at byte 40. Gives an empty string
// without such a chunk, for a channel below 1 and on any standard exception.
std::string AviFile::Data_Channel_Name(int16_t channel) {
    try {
        const int64_t zka3 = avi_.zka_pos[2];
        if (!rec_.file.is_open() || zka3 < 1 || channel < 1) return "";
        char name[avi::kChannelNameSize] = {};
        rec_.file.seek(zka3 + 8 + int64_t{40} * (channel - 1));
        const size_t got = rec_.file.read(name, sizeof name);
        std::string s(name, got);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    } catch (const std::exception&) {
        return "";
    }
}

// Does nothing when the file has no ZKA3 chunk, but raises an error for a channel outside it.
void AviFile::Write_channel_name(int16_t channel, const std::string& name) {
    const int64_t zka3 = avi_.zka_pos[2];
    if (zka3 < 1) return;
    rec_.need_open("Write_channel_name");
    if (channel < 1) fail(9, "Write_channel_name", "Subscript out of range");
    // The name goes only inside the ZKA3 chunk's own data.
    uint8_t ch[8];
    rec_.file.seek(zka3);
    rec_.file.read(ch, 8);
    const int64_t own = std::min<int64_t>(static_cast<uint32_t>(dv::get32(ch + 4)),
                                          rec_.file.length() - (zka3 - 1 + 8));
    const int64_t at = int64_t{40} * (channel - 1);
    // A chunk of 400 bytes holds channels 1 to 10: channel 10 ends exactly at 400, and channel 11
    // is refused.
    if (at + 40 > own) fail(9, "Write_channel_name", "Subscript out of range");
    if (rec_.read_only) fail(75, "Write_channel_name", "Path/File access error");
    std::string field = name.substr(0, 40);
    // Blanks fill the whole field, so nothing of a longer earlier name stays behind; reading
    // strips them again.
    field.resize(40, ' ');
    rec_.write_or_restore(zka3 + 8 + at, reinterpret_cast<const uint8_t*>(field.data()), 40,
                          "Write_channel_name");
}

void AviFile::Force_Framerate(int32_t fps) {
    rec_.need_open("Force_Framerate");
    if (fps == 0) fail(11, "Force_Framerate", "Division by zero");
    // Only a head this object read from an AVI file goes back.
    if (!avi_.head_read || !avi_.head_valid)
        fail(5, "Force_Framerate", "The file's AVI head was not read; it is kept as it was");
    if (rec_.read_only) fail(75, "Force_Framerate", "Path/File access error");
    // The change is made in a copy; the object's own head takes it over only once the write has
    // succeeded.
    auto head = avi_.head;
    // The main header's first field is the time per frame in microseconds: 25 gives 40000, 30
    // gives 33333.
    dv::put32(head.data() + 32, static_cast<int32_t>(std::nearbyint(1000000.0 / fps)));
    rec_.write_or_restore(1, head.data(), head.size(), "Force_Framerate");
    avi_.head = head;
    std::memcpy(avi_.main_header.data(), head.data() + 32, 56);
}

// Writes only the 12 bytes of the RIFF header, as they stand in avi_.riff; the caller sets the new
// size there first. The head copy follows, so a later Force_Framerate does not write the old size
// back.
void AviFile::Rewrite_AVI_Header() {
    rec_.need_open("Rewrite_AVI_Header");
    if (!avi_.head_read || !avi_.head_valid)
        fail(5, "Rewrite_AVI_Header", "The file's AVI head was not read; it is kept as it was");
    if (rec_.read_only) fail(75, "Rewrite_AVI_Header", "Path/File access error");
    rec_.write_or_restore(1, avi_.riff.data(), avi_.riff.size(), "Rewrite_AVI_Header");
    std::memcpy(avi_.head.data(), avi_.riff.data(), 12);
}

// Adds a chunk at the end of the file and enlarges the RIFF form to take it in. Either both happen
// or the file gets back its old header and length and error 75 is raised.
void AviFile::append_avi_chunk(const char* id, const std::vector<uint8_t>& data) {
    rec_.need_open("Append");
    if (!avi_.head_read || !avi_.head_valid)
        fail(5, "Append", "The file's AVI head was not read; nothing is appended");
    const int64_t length = rec_.file.length();
    // The stored size leaves out the first 8 bytes: 992 means the form ends at 1000. A file of
    // 1000 bytes is accepted, and one of 1001, whose last byte is then taken as padding.
    const int64_t form_end = static_cast<uint32_t>(dv::get32(avi_.riff.data() + 4)) + int64_t{8};
    // Past the form's end lie other forms (or nothing of ours): a chunk there would
    // overwrite them, so it goes only where the form ends the file.
    if (form_end != length && form_end + 1 != length)
        fail(5, "Append", "The RIFF form does not end the file; nothing is appended");
    // Chunks start on even offsets (the walk steps over a pad byte after an odd chunk):
    // a form of odd length gets its pad byte first.
    const int64_t pad = form_end & 1;
    const int64_t at = form_end + pad;  // 0-based
    // With a form end of 1001 the pad byte moves the chunk to 1002; 100 data bytes make the end
    // 1110, and the stored size becomes 1102. Data of odd length gets no pad byte here, as the
    // next append adds it.
    const int64_t end = at + 8 + static_cast<int64_t>(data.size());
    if (end - 8 > INT32_MAX) fail(5, "Append", "The file would grow past the RIFF size limit");
    std::vector<uint8_t> chunk(static_cast<size_t>(pad) + 8 + data.size());
    uint8_t* head = chunk.data() + pad;
    std::memcpy(head, id, 4);
    dv::put32(head + 4, static_cast<int32_t>(data.size()));
    std::memcpy(head + 8, data.data(), data.size());
    const auto riff_before = avi_.riff;
    // The chunk goes in before the size changes: until then readers still see the form end at its
    // old place.
    rec_.file.seek(form_end + 1);
    bool ok = rec_.file.write(chunk.data(), chunk.size());
    if (ok) {
        dv::put32(avi_.riff.data() + 4, static_cast<int32_t>(end - 8));
        try {
            Rewrite_AVI_Header();
        } catch (...) {
            // Caught here so that a failed header write takes the same way back as a failed chunk
            // write.
            ok = false;
        }
    }
    if (!ok) {
        // Fetched before the restoring writes below, which could replace the error text.
        const std::string why = rec_.file.error_text();
        avi_.riff = riff_before;
        rec_.file.seek(1);
        rec_.file.write(riff_before.data(), riff_before.size());
        std::memcpy(avi_.head.data(), riff_before.data(), 12);
        rec_.file.truncate(length);
        fail(75, "Append", "Path/File access error: " + why);
    }
    rec_.file_length = rec_.file.length();
}

void AviFile::Append_XML_header(bool golf) {
    if (rec_.read_only) {
        platform::dialogs::MsgBox("File is Read Only!");
        return;
    }
    // A recording header of the file's own is never hidden behind a new default one.
    if (avi_.qxxm_pos > 0)
        fail(5, "Append_XML_header", "The AVI file has a recording header chunk already");
    if (golf) rec_.doc().Golfing(true);
    rec_.doc().Create_Header(kw::rec::station_capture_texts());
    std::string text = rec_.doc().XML_string();
    // Brings the text to a fixed length, so that later, longer headers can be written over it in
    // place by write_xml_text.
    text.resize(avi::kXmlChunkSize, ' ');
    Validate_XML_string(text);
    append_avi_chunk("QXXM", std::vector<uint8_t>(text.begin(), text.end()));
    // Walks the file again, which sets qxxm_pos and loads the header back from the file.
    Parse_Chunks();
}

void AviFile::Append_DV_header() {
    if (!rec_.is_avi()) fail(5, "Append_DV_header", "Not an AVI file");
    if (rec_.read_only) fail(75, "Append_DV_header", "Path/File access error");
    if (avi_.zkhd_pos > 0)
        fail(5, "Append_DV_header", "The AVI file has a DV header chunk already");
    std::vector<uint8_t> record(dv::kSdvHeaderSize, 0);
    std::memcpy(record.data(), "ZKDV", 4);
    // The record names its own size as the data offset, so data is expected right behind it.
    dv::put32(record.data() + dv::kSdvDataOffset, static_cast<int32_t>(dv::kSdvHeaderSize));
    append_avi_chunk("ZKHD", record);
    // Sets zkhd_pos, by which a second call is refused.
    Parse_Chunks();
}

// Writes the document's text over the existing chunk without changing the chunk's size; a text
// that does not fit raises error 7 before anything is written.
void AviFile::write_xml_text(bool opened_here) {
    if (opened_here) {
        // A file opened for this write is walked for its chunk first.
        Read_Headers();
        Parse_Chunks();
    }
    if (avi_.qxxm_pos < 1) fail(5, "Write_XML_Header", "No recording header chunk");
    uint8_t ch[8];
    rec_.file.seek(avi_.qxxm_pos);
    if (rec_.file.read(ch, 8) != 8) fail(62, "Write_XML_Header", "Input past end of file");
    const int64_t own = std::min<int64_t>(static_cast<uint32_t>(dv::get32(ch + 4)),
                                          rec_.file.length() - (avi_.qxxm_pos - 1 + 8));
    const std::string text = rec_.doc().XML_string();
    // The text and at least its ending zero stay inside the chunk.
    if (text.empty() || static_cast<int64_t>(text.size()) + 1 > own)
        fail(7, "Write_XML_Header",
             "The recording header (" + std::to_string(text.size()) +
                 " characters) does not fit its AVI chunk; the header in the file is kept as it "
                 "was.");
    if (rec_.read_only) fail(75, "Write_XML_Header", "Path/File access error");
    // The zeros never pass the chunk's end: with 1000 bytes in the chunk and a text of 990, at
    // most 10 follow. The check above leaves room for at least one.
    const size_t zeros = static_cast<size_t>(
        std::min<int64_t>(avi::kXmlZeroPad, own - static_cast<int64_t>(text.size())));
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.resize(bytes.size() + zeros, 0);
    // qxxm_pos already counts from 1, so adding the 8 header bytes gives the first data byte.
    rec_.write_or_restore(avi_.qxxm_pos + 8, bytes.data(), bytes.size(), "Write_XML_Header");
}

}  // namespace kw::rec
