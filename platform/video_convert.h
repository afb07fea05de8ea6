#pragma once
// Turning a device's frame into the bottom-up BGR frame that the capture component
// delivers, whole or only a rectangle of it. Every converter checks the sizes first and
// never reads past its input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/video.h"

namespace platform::video {

// YUYV 4:2:2 (Y0 U Y1 V, BT.601 video range), top-down rows of src_stride bytes
// (0: 2 x width), into bottom-up BGR rows of dst_stride bytes. False when src is short.
bool yuyv_to_bgr(const uint8_t* src, size_t src_size, int width, int height, int src_stride,
                 uint8_t* dst, int dst_stride);
// The rectangle at (x, y) of w x h pixels of a YUYV picture (checked to lie inside it
// and inside src) as BGR: top-down row r to dst + r * dst_stride. Vectorised where the
// processor allows; within 1 per channel of the plain conversion.
bool yuyv_rect_to_bgr(const uint8_t* src, size_t src_size, int width, int height, int src_stride,
                      int x, int y, int w, int h, uint8_t* dst, std::ptrdiff_t dst_stride);
// The plain (one pixel at a time) conversion of the same rectangle: the reference.
bool yuyv_rect_to_bgr_plain(const uint8_t* src, size_t src_size, int width, int height,
                            int src_stride, int x, int y, int w, int h, uint8_t* dst,
                            std::ptrdiff_t dst_stride);
// The rectangle of a YUYV picture (checked as above) as full-range YCbCr 4:2:0 planes
// (see FramePixels::rect_yuv420); each chroma sample the mean of its 2 x 2 pixels.
bool yuyv_rect_to_yuv420(const uint8_t* src, size_t src_size, int width, int height, int src_stride,
                         int x, int y, int w, int h, uint8_t* const planes[3],
                         const int strides[3]);
// Full-range YCbCr 4:2:0 planes (as above) of w x h back into BGR, each chroma sample
// for its 2 x 2 pixels: top-down row r to dst + r * dst_stride (negative: bottom-up).
void yuv420_to_bgr(const uint8_t* const planes[3], const int strides[3], int w, int h, uint8_t* dst,
                   std::ptrdiff_t dst_stride);
// Bottom-up BGR rows (bgr_stride) into YUYV (BT.601 video range, each pair's chroma the
// mean of its two pixels), top-down rows of dst_stride bytes (0: 2 x width, width even).
void bgr_to_yuyv(const uint8_t* src, int width, int height, uint8_t* dst, int dst_stride);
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
    // Reads the header alone: false with error set when the frame is unreadable or not
    // width x height.
    bool check(const uint8_t* src, size_t src_size, int width, int height, std::string& error);
    // Decodes one frame that must be width x height; false with error set otherwise
    // (a frame whose data merely end early still counts as decoded).
    bool decode(const uint8_t* src, size_t src_size, int width, int height, uint8_t* dst,
                int dst_stride, std::string& error);

  private:
    void* handle_ = nullptr;
};

// Decodes only the rows and MCU columns of a Motion-JPEG frame that hold a rectangle
// (libjpeg's scanline crop and row skip). A column of MCUs beside the rectangle is
// decoded too where there is one, so that the chroma at its edges is upsampled from the
// same neighbours as in a whole decode.
class MjpegRectDecoder {
  public:
    MjpegRectDecoder();
    ~MjpegRectDecoder();
    MjpegRectDecoder(const MjpegRectDecoder&) = delete;
    MjpegRectDecoder& operator=(const MjpegRectDecoder&) = delete;
    // As FramePixels::rect, for a JPEG of width x height; false with error set when it is
    // unreadable, of another size or undecodable (warnings of damaged data are not).
    bool decode(const uint8_t* src, size_t src_size, int width, int height, int x, int y, int w,
                int h, uint8_t* dst, std::ptrdiff_t dst_stride, std::string& error);

    struct State;  // libjpeg's decoder and error handling

  private:
    std::unique_ptr<State> state_;
};

// The pixels of a bottom-up BGR frame (bgr_stride rows).
class BgrPixels : public FramePixels {
  public:
    void set(const uint8_t* data, size_t size, int width, int height);
    const uint8_t* whole() override;
    bool rect(int x, int y, int w, int h, uint8_t* dst, std::ptrdiff_t dst_stride) override;

  private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    int width_ = 0, height_ = 0;
};

// The pixels of a YUYV frame. The whole-frame buffer is made at the first whole() of a
// size and kept.
class YuyvPixels : public FramePixels {
  public:
    // src_stride 0: 2 x width.
    void set(const uint8_t* src, size_t size, int width, int height, int src_stride);
    const uint8_t* whole() override;
    bool rect(int x, int y, int w, int h, uint8_t* dst, std::ptrdiff_t dst_stride) override;
    bool rect_yuv420(int x, int y, int w, int h, uint8_t* const planes[3],
                     const int strides[3]) override;

  private:
    const uint8_t* src_ = nullptr;
    size_t size_ = 0;
    int width_ = 0, height_ = 0, stride_ = 0;
    bool converted_ = false;
    std::vector<uint8_t> whole_;
};

// The pixels of a Motion-JPEG frame: a rectangle is decoded alone; a frame decoded
// whole (someone shows it) gives its rectangles from that.
class MjpegPixels : public FramePixels {
  public:
    void set(const uint8_t* src, size_t size, int width, int height);
    const uint8_t* whole() override;
    bool rect(int x, int y, int w, int h, uint8_t* dst, std::ptrdiff_t dst_stride) override;

  private:
    const uint8_t* src_ = nullptr;
    size_t size_ = 0;
    int width_ = 0, height_ = 0;
    bool decoded_ = false;
    std::vector<uint8_t> whole_;
    MjpegDecoder whole_decoder_;
    MjpegRectDecoder rect_decoder_;
};

}  // namespace platform::video
