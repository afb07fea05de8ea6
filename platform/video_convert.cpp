#include "platform/video_convert.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

namespace platform::video {

namespace {

inline uint8_t clamp8(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// One BT.601 video-range pixel into blue, green, red.
inline void yuv_pixel(int y, int u, int v, uint8_t* out) {
    const int c = 298 * (y - 16);
    const int d = u - 128, e = v - 128;
    out[0] = clamp8((c + 516 * d + 128) >> 8);
    out[1] = clamp8((c - 100 * d - 208 * e + 128) >> 8);
    out[2] = clamp8((c + 409 * e + 128) >> 8);
}

bool fits(size_t src_size, int height, int stride, int row_bytes) {
    if (height <= 0 || row_bytes <= 0 || stride < row_bytes) return false;
    return src_size >= static_cast<size_t>(stride) * (height - 1) + static_cast<size_t>(row_bytes);
}

template <bool Swap>
bool packed24(const uint8_t* src, size_t src_size, int width, int height, int src_stride,
              uint8_t* dst, int dst_stride) {
    const int row_bytes = width * 3;
    if (src_stride == 0) src_stride = row_bytes;
    if (!fits(src_size, height, src_stride, row_bytes)) return false;
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = src + static_cast<size_t>(y) * src_stride;
        uint8_t* d = dst + static_cast<size_t>(height - 1 - y) * dst_stride;
        if constexpr (Swap) {
            for (int x = 0; x < width; ++x) {
                d[3 * x] = s[3 * x + 2];
                d[3 * x + 1] = s[3 * x + 1];
                d[3 * x + 2] = s[3 * x];
            }
        } else {
            std::memcpy(d, s, static_cast<size_t>(row_bytes));
        }
    }
    return true;
}

}  // namespace

bool yuyv_to_bgr(const uint8_t* src, size_t src_size, int width, int height, int src_stride,
                 uint8_t* dst, int dst_stride) {
    const int pairs = (width + 1) / 2;
    const int row_bytes = pairs * 4;
    if (src_stride == 0) src_stride = row_bytes;
    if (width <= 0 || !fits(src_size, height, src_stride, row_bytes)) return false;
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = src + static_cast<size_t>(y) * src_stride;
        uint8_t* d = dst + static_cast<size_t>(height - 1 - y) * dst_stride;
        for (int p = 0; p < pairs; ++p, s += 4) {
            const int x = 2 * p;
            yuv_pixel(s[0], s[1], s[3], d + 3 * x);
            if (x + 1 < width) yuv_pixel(s[2], s[1], s[3], d + 3 * x + 3);
        }
    }
    return true;
}

bool rgb24_to_bgr(const uint8_t* src, size_t src_size, int width, int height, int src_stride,
                  uint8_t* dst, int dst_stride) {
    return packed24<true>(src, src_size, width, height, src_stride, dst, dst_stride);
}

bool bgr24_to_bgr(const uint8_t* src, size_t src_size, int width, int height, int src_stride,
                  uint8_t* dst, int dst_stride) {
    return packed24<false>(src, src_size, width, height, src_stride, dst, dst_stride);
}

MjpegDecoder::MjpegDecoder() : handle_(tjInitDecompress()) {}

MjpegDecoder::~MjpegDecoder() {
    if (handle_) tjDestroy(static_cast<tjhandle>(handle_));
}

bool MjpegDecoder::decode(const uint8_t* src, size_t src_size, int width, int height, uint8_t* dst,
                          int dst_stride, std::string& error) {
    auto* h = static_cast<tjhandle>(handle_);
    if (!h) {
        error = "The JPEG decoder could not be started";
        return false;
    }
    if (src_size < 4 || src_size > 0x7FFFFFFF) {
        error = "Empty MJPG frame";
        return false;
    }
    int w = 0, hh = 0, sub = 0, cs = 0;
    const auto n = static_cast<unsigned long>(src_size);
    if (tjDecompressHeader3(h, src, n, &w, &hh, &sub, &cs) != 0) {
        error = std::string("MJPG frame unreadable: ") + tjGetErrorStr2(h);
        return false;
    }
    if (w != width || hh != height) {
        error = "MJPG frame is " + std::to_string(w) + "x" + std::to_string(hh) + ", expected " +
                std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    if (tjDecompress2(h, src, n, dst, width, dst_stride, height, TJPF_BGR, TJFLAG_BOTTOMUP) != 0 &&
        tjGetErrorCode(h) != TJERR_WARNING) {
        error = std::string("MJPG frame undecodable: ") + tjGetErrorStr2(h);
        return false;
    }
    return true;
}

}  // namespace platform::video
