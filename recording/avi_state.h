#pragma once
// What the recording file object keeps of an AVI file: the head copies, the frame and
// text indexes, the positions of the program's own chunks and the frame chunk last read.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/system_checks.h"

namespace kw::avi {

// The program's own chunks.
constexpr int32_t kXmlChunkSize = 30000;  // "QXXM": the recording header text
constexpr size_t kXmlZeroPad = 100;
constexpr int32_t kMaxIndexEntries = 150000;
constexpr size_t kHeadSize = 88;  // RIFF header, "hdrl" list header, "avih" header, main header
constexpr size_t kChannelNameSize = 40;
// Stream header and format copies longer than this are not a stream's.
constexpr int64_t kMaxStreamChunk = 1 << 20;
// A text chunk or a recording header chunk longer than this is not one.
constexpr int64_t kMaxTextChunk = 16 << 20;

struct StdIndexEntry {
    int64_t position = 0;  // 0-based offset of the chunk header
    int32_t size = 0;      // bytes of the chunk's data
};

struct AviState {
    std::vector<cls_IDX> video_index, text_index;
    bool index_usable = false, relative_offsets = false, dv_index = false;
    int64_t current_frame_pos = 0;         // 0-based offset of the frame chunk's header
    std::vector<StdIndexEntry> std_index;  // entry 0 unused; frame n is entry n
    // 1-based positions of the chunk headers; 0 none.
    int64_t qxxm_pos = 0, zkhd_pos = 0, idx1_pos = 0;
    std::array<int64_t, 5> zka_pos{};
    int64_t junk_pos = 0;  // data of the last JUNK/JUNQ chunk; kept over a close
    // Head copies (Read_Headers) and whether they carry the AVI identifiers.
    std::array<uint8_t, kHeadSize> head{};
    bool head_read = false, head_valid = false;
    std::array<uint8_t, 12> riff{}, hdrl{}, strl{};
    std::array<uint8_t, 8> avih_chunk{}, strh_chunk{}, strf_chunk{};
    std::array<uint8_t, 56> main_header{};
    std::vector<uint8_t> strh, strf;
    // The frame chunk just read (its header first) and its data length.
    std::vector<uint8_t> raw;
    int32_t frame_length = 0;
    // The text chunk data of the frame just read, where it lies (0-based) and its length.
    std::vector<uint8_t> text;
    int64_t text_pos = 0;
    int32_t text_length = 0;
    int16_t length_seconds = 0;
    std::string hash_atype;

    void clear_file() {
        video_index.clear();
        text_index.clear();
        index_usable = relative_offsets = dv_index = false;
        current_frame_pos = 0;
        std_index.assign(1, StdIndexEntry{});
        qxxm_pos = zkhd_pos = idx1_pos = 0;
        zka_pos.fill(0);
        head.fill(0);
        head_read = head_valid = false;
        strh.clear();
        strf.clear();
        raw.clear();
        frame_length = 0;
        text.clear();
        text_pos = 0;
        text_length = 0;
        length_seconds = 0;
    }
};

}  // namespace kw::avi
