/*
 * Turns a DV frame into a bottom-up BGR bitmap through libdv. The header's field rate gives the
 * frame length, the bytes go into a PAL-sized copy, libdv decodes that to top-down RGB, and the
 * rows and colours are then reordered into the caller's bitmap. The library state and both buffers
 * are reused from call to call, so one decoder must not run two decodes at once.
 */
#include "recording/dv_decoder.h"

#include <libdv/dv.h>

#include <cstring>

#include "capture/dib_section.h"
#include "platform/graphics.h"
#include "recording/dv_packs.h"

namespace kw::dv {

struct DvDecoder::Lib {
    dv_decoder_t* dv = nullptr;
    Lib() {
        dv = dv_decoder_new(0, 0, 0);
        if (dv) dv->quality = DV_QUALITY_BEST;
    }
    ~Lib() {
        if (dv) dv_decoder_free(dv);
    }
};

DvDecoder::DvDecoder() : lib_(std::make_unique<Lib>()), frame_copy_(kPalFrameSize) {}

// Defaulted here, where Lib is complete; unique_ptr could not delete it from the header.
DvDecoder::~DvDecoder() = default;

bool DvDecoder::decode(const uint8_t* frame, size_t size, cDIBSection& out) {
    const int rate = header_field_rate(frame, size);
    if (!lib_->dv || rate == 0) return false;
    const size_t frame_size = rate == 50 ? kPalFrameSize : kNtscFrameSize;
    if (size < frame_size) return false;
    // The library reads by the system its header names; the copy holds a whole PAL frame
    // whatever that is, so no read goes past our bytes.
    std::memcpy(frame_copy_.data(), frame, frame_size);
    // Clears what a longer PAL frame may have left behind an NTSC one.
    std::memset(frame_copy_.data() + frame_size, 0, kPalFrameSize - frame_size);
    dv_decoder_t* dv = lib_->dv;
    if (dv_parse_header(dv, frame_copy_.data()) < 0) return false;
    if (dv->frame_size == 0 || dv->frame_size > kPalFrameSize || dv->width != 720 ||
        (dv->height != 576 && dv->height != 480))
        return false;
    const int w = dv->width, h = dv->height;
    rgb_.resize(static_cast<size_t>(w) * h * 3);
    uint8_t* pixels[3] = {rgb_.data(), nullptr, nullptr};
    int pitches[3] = {w * 3, 0, 0};
    dv_decode_full_frame(dv, frame_copy_.data(), e_dv_color_rgb, pixels, pitches);
    if ((out.Width() != w || out.Height() != h || !out.DIBSectionBitsPtr()) &&
        !out.create_for_overwrite(w, h))
        return false;
    uint8_t* bits = out.DIBSectionBitsPtr();
    const int64_t stride = platform::graphics::row_bytes(w);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = rgb_.data() + static_cast<size_t>(y) * w * 3;
        // In a 576-line picture source row 0 lands in row 575.
        uint8_t* dst = bits + (h - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    width_ = w;
    height_ = h;
    return true;
}

bool decode_dv_frame(const uint8_t* frame, size_t size, cDIBSection& out) {
    static DvDecoder decoder;
    return decoder.decode(frame, size, out);
}

}  // namespace kw::dv
