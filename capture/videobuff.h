#pragma once
// Frames held in memory: CVideobuff_RGB, one frame of the buffered capture path behind
// its 44-byte sample head, the program-wide g_Frame_Collection that holds them in storing
// order, and CVideobuff, one 144000-byte DV frame.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class PictureBox;
}

class CVideobuff_RGB {
  public:
    static constexpr int32_t kHeadSize = 44;

    // The head's constant fields written: "RGBS", its length, "RGBE"; no data.
    CVideobuff_RGB();

    // Reallocates the data to n bytes (zeroed; negative counts as 0).
    void RGB_Length(int32_t n);
    int32_t RGB_Length() const { return static_cast<int32_t>(bytes_.size()) - kHeadSize; }
    void Direct_Compress(bool on) { direct_compress_ = on ? -1 : 0; }
    uint8_t* RGB_Buffer_Address() { return bytes_.data() + kHeadSize; }
    const uint8_t* RGB_Buffer_Address() const { return bytes_.data() + kHeadSize; }
    uint8_t* Video_Adress() { return RGB_Buffer_Address(); }
    // Copies the data's length in bytes from in (available bytes at most; the rest of
    // the data stays); the JPEG flag follows g_Store_Compressed.
    void FillData_RGB(const uint8_t* in, int32_t available);
    void FillBuffer() {}
    bool Buffer_valid() const { return false; }
    void ID(int16_t id) { id_ = id; }
    int16_t ID() const { return id_; }
    void GetData(uint8_t*) {}
    void PutTimestamp(int32_t Tstamp, int32_t Time_Local, int32_t Delta);
    int32_t Get_Timestamp() const { return 0; }
    int32_t Capture_Local() const;
    int32_t Capture_Mill() const;
    int32_t Capture_Delta() const;
    void model_Frame(int32_t) {}
    int32_t Get_model_frame() const { return 0; }
    // The head followed by the data: RGB_Sample_Len bytes.
    const uint8_t* RGB_Sample_Address() const { return bytes_.data(); }
    int32_t RGB_Sample_Len() const { return static_cast<int32_t>(bytes_.size()); }
    void Draw_Frame(platform::PictureBox&) {}

  private:
    std::vector<uint8_t> bytes_;  // head, then data
    int16_t id_ = 0;
    int16_t direct_compress_ = 0;
};

// The frames of the buffered path in storing order; item n is g_Frame_Collection[n - 1].
extern std::vector<std::unique_ptr<CVideobuff_RGB>> g_Frame_Collection;

class CVideobuff {
  public:
    static constexpr int32_t kFrameBytes = 144000;  // 12 DIF sequences, 625 lines

    CVideobuff();
    // Copies kFrameBytes from frame; the caller's memory must hold them.
    void FillData(const uint8_t* frame);
    // Every byte 23: a test pattern that is not a DV frame.
    void FillBuffer();
    // The data open with a DV header block (first byte 0x1F).
    bool Buffer_valid() const { return data_[0] == 31; }
    void ID(int16_t id) { id_ = id; }
    int16_t ID() const { return id_; }
    // Copies kFrameBytes to out; the caller's memory must hold them.
    void GetData(uint8_t* out) const;
    uint8_t* GetVideoAdress() { return data_.data(); }
    void PutTimestamp(int32_t stamp) { stamp_ = stamp; }
    int32_t Get_Timestamp() const { return stamp_; }
    void model_Frame(int32_t n) { model_ = n; }
    int32_t Get_model_frame() const { return model_; }

  private:
    std::vector<uint8_t> data_;
    int16_t id_ = 0;
    int32_t stamp_ = 0, model_ = 0;
};
