#pragma once
// Reads the head of an AVI file (Microsoft's RIFF "AVI " form): picture size, rates,
// streams and their codecs, the audio format, where the movie list and the index lie,
// the fill chunks and the INFO tags; and names codec codes and audio format tags.
// Every size and count the file gives is bounded by the chunk it lies in and the file.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class clsAVIInfo {
  public:
    clsAVIInfo();

    // Reads path; true when a movie list was found. Errors (a missing file, no access)
    // are trapped in a run as built ("Access error!" or the error's text) and answer
    // false; a development run passes them on.
    bool ReadFile(const std::string& path);
    // The message of the last ReadError ("File not found or contains no data!",
    // "Incorrect AVI header", "File too large to parse"); empty when none was raised.
    const std::string& last_read_error() const { return read_error_; }

    bool AVI_valid() const { return avi_valid_; }
    bool iavs() const { return iavs_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int16_t BitDepth() const { return has_video_ ? bit_depth_ : int16_t{0}; }
    int16_t Channels() const { return has_audio_ ? channels_ : int16_t{0}; }
    int32_t SamplesPerSec() const { return has_audio_ ? samples_per_sec_ : 0; }
    int32_t BytePerSec() const { return has_audio_ ? byte_per_sec_ : 0; }
    int32_t FrameRate() const { return has_video_ ? frame_rate_ : 0; }
    int32_t PlayLength() const { return play_length_; }
    int32_t NumFrames() const { return has_video_ ? num_frames_ : 0; }
    int16_t NumStreams() const { return num_streams_; }
    bool HasVideo() const { return has_video_; }
    bool HasAudio() const { return has_audio_; }
    const std::string& VideoCodec() const { return video_codec_; }
    const std::string& AudioCodec() const { return audio_codec_; }
    const std::string& AudioFormat() const { return audio_format_; }
    const std::string& Filename() const { return filename_; }
    int64_t FileSize() const { return file_size_; }
    int32_t IndexOffset() const { return index_offset_; }
    int32_t MovieOffset() const { return movie_offset_; }
    int32_t PadBytes() const { return pad_bytes_; }
    int32_t RIFFsize() const { return riff_size_; }
    int32_t AVIINFO_addr() const { return aviinfo_addr_; }
    // The 40-byte bitmap information header of the last video format read; null for a
    // DV type-1 file (iavs) and before one was read.
    const uint8_t* bmi_address() const;
    const std::vector<uint32_t>& palette() const { return palette_; }

    // Name of a four-character video codec code: "" unless 4 characters, "Unknown" when
    // not listed; the first row equal without regard to case.
    std::string CodecToName(const std::string& code);
    int16_t NumCodecs();
    // "d:hh:mm:ss", "h:mm:ss" or "mm:ss".
    static std::string FormatTime(int32_t seconds);
    static std::string LongToFourCC(int32_t value);
    // 0 unless the text is exactly four characters long.
    static int32_t FourCCToLong(const std::string& text);
    // Fills keys with the INFO tag keys in file order; the count (keys untouched at 0).
    int32_t GetInfoList(std::vector<int32_t>& keys) const;
    // The text of the first INFO tag with that key; empty when none.
    std::string QueryInfo(int32_t key) const;
    static std::string GetInfoName(int32_t key);
    static std::string AudiCodecFromFormat(uint16_t format_tag);

  private:
    void ClearInfo();
    void MakeCodecList();
    static std::string TrimNull(const std::string& text);

    struct InfoTag {
        int32_t key = 0;
        std::string text;
    };
    struct CodecRow {
        std::string fourcc, name;
    };

    bool avi_valid_ = false, iavs_ = false, has_video_ = false, has_audio_ = false;
    int32_t width_ = 0, height_ = 0, frame_rate_ = 0, play_length_ = 0, num_frames_ = 0;
    int16_t num_streams_ = 0, bit_depth_ = 0, channels_ = 0;
    int32_t samples_per_sec_ = 0, byte_per_sec_ = 0;
    std::string video_codec_, audio_codec_, audio_format_, filename_;
    int64_t file_size_ = 0;
    int32_t index_offset_ = 0, movie_offset_ = 0, pad_bytes_ = 0;
    int32_t riff_size_ = 0, aviinfo_addr_ = 0;  // not reset by ClearInfo
    std::array<uint8_t, 40> bmi_{};
    bool bmi_read_ = false;
    std::vector<uint32_t> palette_;
    std::vector<InfoTag> info_;
    std::vector<CodecRow> codecs_;
    std::string read_error_;
};
