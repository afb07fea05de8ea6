#pragma once
// Decodes DV frames (25 Mbit/s, 525/60 and 625/50) into pictures, through libdv.
// One decoder per user: it keeps the library's state and its scratch buffers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class cDIBSection;

namespace kw::dv {

class DvDecoder {
  public:
    DvDecoder();
    ~DvDecoder();
    DvDecoder(const DvDecoder&) = delete;
    DvDecoder& operator=(const DvDecoder&) = delete;

    // Decodes one frame into out (re-created at the frame's own size when it differs:
    // 720 x 576 or 720 x 480), as bottom-up BGR. False, out untouched, when the bytes
    // are no whole DV frame.
    bool decode(const uint8_t* frame, size_t size, cDIBSection& out);
    // Size of the last frame decoded (0 before one).
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    struct Lib;
    std::unique_ptr<Lib> lib_;
    std::vector<uint8_t> frame_copy_;
    std::vector<uint8_t> rgb_;
    int width_ = 0, height_ = 0;
};

// Decodes with a decoder shared by the window thread.
bool decode_dv_frame(const uint8_t* frame, size_t size, cDIBSection& out);

}  // namespace kw::dv
