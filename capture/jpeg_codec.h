#pragma once
// JPEG data in memory to and from bitmaps, on TurboJPEG. The caller owns every buffer;
// a codec keeps its library handles and one scratch buffer between calls, so a frame
// path that reuses its codec and buffers allocates nothing of its own per frame.
#include <cstdint>
#include <string>
#include <vector>

class cDIBSection;

namespace kw {

// Failure codes of the codec (the number in its messages).
enum JpegFailure : int32_t {
    kJpegOk = 0,
    kJpegLibrary = -1,         // the library refused (its text in JpegResult::text)
    kJpegBufferTooSmall = -2,  // the JPEG does not fit the output buffer
    kJpegNoPixels = -3,        // the bitmap holds no pixels
    kJpegNotJpeg = -4,         // no readable JPEG header in the data
    kJpegTooLarge = -5,        // the picture exceeds kMaxJpegSide
    kJpegNoBitmap = -6,        // the bitmap could not be created at the picture's size
};

// Largest width or height decoded: recordings are outside input, and a damaged header
// must not make the decoder ask for gigabytes.
constexpr int32_t kMaxJpegSide = 8192;

// The outcome of one codec call: a code, the library's text, and the JPEG length.
struct JpegResult {
    int32_t code = kJpegOk;
    std::string text;
    int32_t size = 0;  // encode: bytes written
    explicit operator bool() const { return code == kJpegOk; }
};

class JpegCodec {
  public:
    JpegCodec();
    ~JpegCodec();
    JpegCodec(const JpegCodec&) = delete;
    JpegCodec& operator=(const JpegCodec&) = delete;

    // False when the library's handles could not be made.
    bool ready() const { return compressor_ && decompressor_; }

    // Reads the picture's size; kJpegNotJpeg or kJpegTooLarge when it cannot be used.
    JpegResult read_header(const uint8_t* jpg, int32_t length, int32_t& width, int32_t& height);
    // Re-creates dib at the picture's size and decodes into its memory in place.
    // Damage the library can decode past (a warning) still counts as success. After any
    // failure the codec is ready for the next picture.
    JpegResult decode(cDIBSection& dib, const uint8_t* jpg, int32_t length);
    // Encodes 24-bit BGR pixels (rows padded to stride, bottom-up or top-down) into
    // out; capacity bytes at most. Quality is held to 1..100; chroma is 4:2:0. Room is
    // what out can hold (capacity when less): out of jpeg_worst_size bytes is written
    // directly, a smaller one through the scratch buffer and a copy.
    JpegResult encode(const uint8_t* bits, int32_t width, int32_t height, int32_t stride,
                      bool bottom_up, uint8_t* out, int32_t capacity, int32_t quality,
                      int32_t room = 0);
    JpegResult encode(const cDIBSection& dib, uint8_t* out, int32_t capacity, int32_t quality,
                      int32_t room = 0);
    // Encodes full-range YCbCr 4:2:0 planes (Y of width x height, Cb and Cr of half that
    // rounded up, top-down rows of strides[i]) as encode does, without its colour
    // conversion and chroma downsampling.
    JpegResult encode_yuv420(const uint8_t* const planes[3], const int strides[3], int32_t width,
                             int32_t height, uint8_t* out, int32_t capacity, int32_t quality,
                             int32_t room = 0);

  private:
    // The encode of either input into out, through the scratch buffer when out is
    // smaller than the worst case.
    template <typename Compress>
    JpegResult encode_with(int32_t width, int32_t height, uint8_t* out, int32_t capacity,
                           int32_t room, Compress compress);
    // Fresh library handles after a failure, so the next call starts clean.
    void reset_decompressor();
    void reset_compressor();

    void* compressor_ = nullptr;
    void* decompressor_ = nullptr;
    unsigned char* scratch_ = nullptr;  // for outputs smaller than the worst case
    unsigned long scratch_size_ = 0;
};

// The most bytes an encode of width x height can write (0 when out of range): an
// output buffer this large is written without the scratch copy.
int32_t jpeg_worst_size(int32_t width, int32_t height);

// The codec of the window thread, made on first use.
JpegCodec& shared_jpeg_codec();

}  // namespace kw

namespace mIntelJPEGLibrary {

// Re-creates the bitmap at the picture's size and decodes into it. Warnings shown:
// "Failed to initialise the IJL library: " + code, and "Failed to read JPG" (the bitmap
// is then left as it was); a failed decode after that returns False silently.
bool Decode_JPG_To_DIB(cDIBSection& dib, const uint8_t* jpg, int32_t length);
// Encodes the bitmap into the buffer; size is the capacity in and the JPEG's length
// out (kept on failure). Failures raise error 26001 ("Failed to save to JPG " + code).
bool Encode_DIB_To_JPG(const cDIBSection& dib, uint8_t* out, int32_t& size, int32_t quality);

}  // namespace mIntelJPEGLibrary
