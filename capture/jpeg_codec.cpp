/*
 * Turns JPEG bytes into DIB pixels and back through TurboJPEG, with a plain message-box and
 * error-raising layer on top for the older callers. Decoding goes through read_header first, so
 * size checks come before the bitmap is touched. Both pixel formats for encoding meet in
 * encode_with, which decides between writing straight into the caller's buffer and going through
 * the scratch buffer. Handles and scratch memory live in the codec between calls and carry no
 * lock, so calls on one codec must not overlap. A library failure replaces the handle concerned,
 * after its error text has been copied out.
 */
#include "capture/jpeg_codec.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

#include "capture/dib_section.h"
#include "core/text_utils.h"
#include "platform/dialogs.h"
#include "platform/vb_error.h"

namespace kw {
namespace {

// Shared by both encoders and by the worst-case sizes: the size computed for a buffer holds only
// while the compression uses the same subsampling.
constexpr int kSubsampling = TJSAMP_420;

std::string library_text(void* handle) {
    return tjGetErrorStr2(static_cast<tjhandle>(handle));
}

}  // namespace

JpegCodec::JpegCodec() : compressor_(tjInitCompress()), decompressor_(tjInitDecompress()) {}

// The scratch buffer came from tjAlloc, so it has to go back through tjFree rather than delete or
// free.
JpegCodec::~JpegCodec() {
    if (compressor_) tjDestroy(static_cast<tjhandle>(compressor_));
    if (decompressor_) tjDestroy(static_cast<tjhandle>(decompressor_));
    if (scratch_) tjFree(scratch_);
}

void JpegCodec::reset_decompressor() {
    // The library leaves its decoder in the middle of the data it gave up on, and every
    // later picture would fail from there: a new handle starts clean.
    if (decompressor_) tjDestroy(static_cast<tjhandle>(decompressor_));
    decompressor_ = tjInitDecompress();
}

void JpegCodec::reset_compressor() {
    if (compressor_) tjDestroy(static_cast<tjhandle>(compressor_));
    compressor_ = tjInitCompress();
}

JpegResult JpegCodec::read_header(const uint8_t* jpg, int32_t length, int32_t& width,
                                  int32_t& height) {
    JpegResult r;
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    // A handle that could not be made earlier is tried once more here, so one failed
    // tjInitDecompress does not disable the codec for good.
    if (!decompressor_) reset_decompressor();
    if (!decompressor_) return {kJpegLibrary, "no decompressor", 0};
    if (!jpg || length <= 0) return {kJpegNotJpeg, "no data", 0};
    if (tjDecompressHeader3(static_cast<tjhandle>(decompressor_), jpg,
                            static_cast<unsigned long>(length), &w, &h, &subsamp,
                            &colorspace) != 0) {
        // The text is copied before the reset, because it belongs to the handle that the reset
        // destroys.
        JpegResult failed{kJpegNotJpeg, library_text(decompressor_), 0};
        reset_decompressor();
        return failed;
    }
    // Each side is tested by itself: 8192 x 8192 passes, 8193 x 10 does not. The outputs are
    // assigned after this test, so on failure the caller's width and height keep their values.
    if (w <= 0 || h <= 0 || w > kMaxJpegSide || h > kMaxJpegSide)
        return {kJpegTooLarge, std::to_string(w) + " x " + std::to_string(h), 0};
    width = w;
    height = h;
    return r;
}

JpegResult JpegCodec::decode(cDIBSection& dib, const uint8_t* jpg, int32_t length) {
    int32_t w = 0, h = 0;
    JpegResult r = read_header(jpg, length, w, h);
    if (!r) return r;
    // Every pixel byte is written by the decoder, so the memory need not be cleared.
    if (!dib.create_for_overwrite(w, h)) return {kJpegNoBitmap, "", 0};
    auto* handle = static_cast<tjhandle>(decompressor_);
    // DIB rows lie bottom-up and are padded, hence the flag and the explicit pitch.
    // TJFLAG_LIMITSCANS makes the library give up on progressive pictures with an excessive number
    // of scans, which could otherwise take very long to decode.
    if (tjDecompress2(handle, jpg, static_cast<unsigned long>(length), dib.DIBSectionBitsPtr(), w,
                      dib.BytesPerScanLine(), h, TJPF_BGR,
                      TJFLAG_BOTTOMUP | TJFLAG_LIMITSCANS) != 0) {
        // Code and text are both read before the reset destroys the handle. A warning also gets a
        // fresh handle, but then falls through to the successful result from read_header, and its
        // text is dropped.
        const bool warning = tjGetErrorCode(handle) == TJERR_WARNING;
        const std::string text = library_text(handle);
        reset_decompressor();
        if (!warning) return {kJpegLibrary, text, 0};
    }
    return r;
}

// The callable gets the handle, the destination pointer and the size, and returns the library's
// status, 0 for success. It runs before this method returns, so the callers' lambdas may capture
// their arguments by reference.
template <typename Compress>
JpegResult JpegCodec::encode_with(int32_t width, int32_t height, uint8_t* out, int32_t capacity,
                                  int32_t room, Compress compress) {
    if (!compressor_) reset_compressor();
    if (!compressor_) return {kJpegLibrary, "no compressor", 0};
    if (!out || capacity <= 0) return {kJpegBufferTooSmall, "", 0};
    auto* handle = static_cast<tjhandle>(compressor_);
    const unsigned long worst = tjBufSize(width, height, kSubsampling);
    // No handle is involved in tjBufSize, so its error text is fetched with a null one.
    if (worst == static_cast<unsigned long>(-1)) return {kJpegLibrary, library_text(nullptr), 0};
    // TurboJPEG writes up to its worst-case size without looking at the capacity, so
    // only a buffer that large is written directly; a smaller one gets a copy.
    const bool direct = static_cast<unsigned long>(std::max(capacity, room)) >= worst;
    // Scratch memory grows and is then kept: after a frame with a worst case of 5000 bytes, one of
    // 3000 reuses it. A failed allocation sets the size to 0, so the next call tries again.
    if (!direct && scratch_size_ < worst) {
        if (scratch_) tjFree(scratch_);
        scratch_ = tjAlloc(static_cast<int>(worst));
        scratch_size_ = scratch_ ? worst : 0;
        if (!scratch_) return {kJpegLibrary, "out of memory", 0};
    }
    unsigned char* dest = direct ? out : scratch_;
    unsigned long jpeg_size = direct ? worst : scratch_size_;
    // On entry jpeg_size is the size of the destination; on success the library has replaced it
    // with the JPEG's length.
    if (compress(handle, &dest, &jpeg_size) != 0) {
        JpegResult failed{kJpegLibrary, library_text(handle), 0};
        reset_compressor();
        return failed;
    }
    // Capacity limits the result even when room allowed a direct write. With a worst case of 5000,
    // room 6000 and capacity 3000, a JPEG of 3500 bytes is written into out and still reported as
    // too small.
    if (jpeg_size > static_cast<unsigned long>(capacity))
        return {kJpegBufferTooSmall,
                std::to_string(jpeg_size) + " bytes for " + std::to_string(capacity), 0};
    if (!direct) std::memcpy(out, scratch_, jpeg_size);
    return {kJpegOk, "", static_cast<int32_t>(jpeg_size)};
}

JpegResult JpegCodec::encode(const uint8_t* bits, int32_t width, int32_t height, int32_t stride,
                             bool bottom_up, uint8_t* out, int32_t capacity, int32_t quality,
                             int32_t room) {
    if (!bits || width <= 0 || height <= 0) return {kJpegNoPixels, "", 0};
    // TJFLAG_NOREALLOC keeps the library from swapping the destination for memory of its own,
    // which would break a caller's buffer and the scratch bookkeeping alike.
    const int flags = TJFLAG_NOREALLOC | (bottom_up ? TJFLAG_BOTTOMUP : 0);
    quality = std::clamp(quality, 1, 100);
    return encode_with(width, height, out, capacity, room,
                       [&](tjhandle h, unsigned char** dest, unsigned long* size) {
                           return tjCompress2(h, bits, width, stride, height, TJPF_BGR, dest, size,
                                              kSubsampling, quality, flags);
                       });
}

JpegResult JpegCodec::encode_yuv420(const uint8_t* const planes[3], const int strides[3],
                                    int32_t width, int32_t height, uint8_t* out, int32_t capacity,
                                    int32_t quality, int32_t room) {
    if (!planes || !planes[0] || !planes[1] || !planes[2] || width <= 0 || height <= 0)
        return {kJpegNoPixels, "", 0};
    quality = std::clamp(quality, 1, 100);
    return encode_with(width, height, out, capacity, room,
                       [&](tjhandle h, unsigned char** dest, unsigned long* size) {
                           // Copies the three plane pointers, not the samples, into the array
                           // handed to the library.
                           const unsigned char* p[3] = {planes[0], planes[1], planes[2]};
                           return tjCompressFromYUVPlanes(h, p, width, strides, height,
                                                          kSubsampling, dest, size, quality,
                                                          TJFLAG_NOREALLOC);
                       });
}

JpegResult JpegCodec::encode(const cDIBSection& dib, uint8_t* out, int32_t capacity,
                             int32_t quality, int32_t room) {
    return encode(dib.DIBSectionBitsPtr(), dib.Width(), dib.Height(), dib.BytesPerScanLine(), true,
                  out, capacity, quality, room);
}

int32_t jpeg_worst_size(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    // Zero stands for every size that cannot be given as an int32_t, so a caller has to test for
    // it before allocating.
    const unsigned long worst = tjBufSize(width, height, kSubsampling);
    return worst == static_cast<unsigned long>(-1) || worst > INT32_MAX
               ? 0
               : static_cast<int32_t>(worst);
}

JpegCodec& shared_jpeg_codec() {
    static JpegCodec codec;
    return codec;
}

}  // namespace kw

namespace mIntelJPEGLibrary {

namespace dlg = platform::dialogs;

bool Decode_JPG_To_DIB(cDIBSection& dib, const uint8_t* jpg, int32_t length) {
    kw::JpegCodec& codec = kw::shared_jpeg_codec();
    if (!codec.ready()) {
        dlg::MsgBox("Failed to initialise the IJL library: " + std::to_string(kw::kJpegLibrary),
                    dlg::vbExclamation);
        return false;
    }
    // The codec reads the header before it re-creates the bitmap, so the two codes that show a
    // message come from a point where dib is still unchanged.
    const kw::JpegResult r = codec.decode(dib, jpg, length);
    if (r.code == kw::kJpegNotJpeg || r.code == kw::kJpegTooLarge)
        dlg::MsgBox("Failed to read JPG", dlg::vbExclamation);
    return static_cast<bool>(r);
}

bool Encode_DIB_To_JPG(const cDIBSection& dib, uint8_t* out, int32_t& size, int32_t quality) {
    const std::string source = Program_File_Name() + ".mIntelJPEGLibrary";
    kw::JpegCodec& codec = kw::shared_jpeg_codec();
    if (!codec.ready())
        throw platform::VbError(
            26001, source,
            "Failed to initialise the IJL library: " + std::to_string(kw::kJpegLibrary));
    // No room is passed, so size alone decides whether the buffer is written directly.
    const kw::JpegResult r = codec.encode(dib, out, size, quality);
    if (!r) {
        // A 7000-byte JPEG for a 5000-byte buffer gives "Failed to save to JPG -2 (7000 bytes for
        // 5000)".
        std::string text = "Failed to save to JPG " + std::to_string(r.code);
        if (!r.text.empty()) text += " (" + r.text + ")";
        throw platform::VbError(26001, source, text);
    }
    size = r.size;
    return true;
}

}  // namespace mIntelJPEGLibrary
