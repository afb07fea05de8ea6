#pragma once
// Turning a device's frame into the bottom-up BGR frame that the capture component
// delivers. Every converter checks the sizes first and never reads past its input.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::video {

// YUYV 4:2:2 (Y0 U Y1 V, BT.601 video range), top-down rows of src_stride bytes
// (0: 2 x width), into bottom-up BGR rows of dst_stride bytes. False when src is short.
bool yuyv_to_bgr(const uint8_t* src, size_t src_size, int width, int height, int src_stride,
                 uint8_t* dst, int dst_stride);
// Packed 24-bit RGB or BGR, top-down, into bottom-up BGR. False when src is short.
bool rgb24_to_bgr(const uint8_t* src, size_t src_size, int width, int height, int src_stride,
                  uint8_t* dst, int dst_stride);
bool bgr24_to_bgr(const uint8_t* src, size_t src_size, int width, int height, int src_stride,
                  uint8_t* dst, int dst_stride);

// Motion-JPEG frames into bottom-up BGR. Owns one decoder; make it once per stream.
class MjpegDecoder {
  public:
    MjpegDecoder();
    ~MjpegDecoder();
    MjpegDecoder(const MjpegDecoder&) = delete;
    MjpegDecoder& operator=(const MjpegDecoder&) = delete;
    // Decodes one frame that must be width x height; false with error set otherwise
    // (a frame whose data merely end early still counts as decoded).
    bool decode(const uint8_t* src, size_t src_size, int width, int height, uint8_t* dst,
                int dst_stride, std::string& error);

  private:
    void* handle_ = nullptr;
};

}  // namespace platform::video
