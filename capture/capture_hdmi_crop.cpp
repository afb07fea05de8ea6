// The capture object's centre crop: only the crop rectangle of a frame is copied,
// converted or decoded, and the crop bitmap is filled when something asks for it.
#include <algorithm>
#include <cstring>

#include "capture/capture_hdmi.h"
#include "capture/capture_hdmi_internal.h"
#include "capture/jpeg_codec.h"
#include "core/globals.h"
#include "core/program_shell.h"
#include "platform/picture_box.h"
#include "platform/video_convert.h"

using kw::capture_hdmi::round_even;

bool cls_Capture_HDMI::Crop_RGB_picture(const uint8_t* frame, int32_t buffsize, int32_t src_width,
                                        int32_t src_height, int32_t crop_X, int32_t crop_Y) {
    return crop(nullptr, frame, buffsize, src_width, src_height, crop_X, crop_Y);
}

bool cls_Capture_HDMI::crop_frame(platform::video::FramePixels& pixels, int32_t src_width,
                                  int32_t src_height, int32_t crop_X, int32_t crop_Y) {
    return crop(&pixels, nullptr, 0, src_width, src_height, crop_X, crop_Y);
}

bool cls_Capture_HDMI::crop(platform::video::FramePixels* pixels, const uint8_t* frame,
                            int32_t buffsize, int32_t src_width, int32_t src_height, int32_t crop_X,
                            int32_t crop_Y) {
    // The stop of a failed crop lets events through: this object may be released there.
    const std::shared_ptr<bool> alive = alive_;
    crop_.planes_ready = false;
    crop_.fill = CropFill::filled;
    crop_.frame_pixels = nullptr;
    crop_.bgr = nullptr;
    jpeg_.of_frame = false;
    const int32_t x = round_even(src_width / 2.0 - crop_X / 2.0);
    const int32_t y = round_even(src_height / 2.0 - crop_Y / 2.0);
    if (crop_.dib.Width() != crop_X || !crop_.dib.DIBSectionBitsPtr())
        crop_.dib.Create(crop_X, crop_Y);

    uint8_t* dst = crop_.dib.DIBSectionBitsPtr();
    const int64_t src_stride = platform::video::bgr_stride(src_width);
    // The pixels check their own size while they convert.
    const bool frame_ok = src_width > 0 && src_height > 0 &&
                          (pixels || (frame && buffsize >= 0 &&
                                      static_cast<int64_t>(buffsize) >= src_stride * src_height));
    if (!dst || !frame_ok || crop_.dib.Height() != crop_Y) {
        // The crop would read outside the frame (or has nowhere to go): stop, as after
        // any failed crop, and record nothing for this frame.
        Emergency_Stop();
        if (!*alive) return false;
        frame_failed(!dst ? "The crop bitmap could not be created"
                          : "Frame of " + std::to_string(buffsize) +
                                " bytes is smaller than its format " + std::to_string(src_width) +
                                "*" + std::to_string(src_height),
                     9);
        return false;
    }

    // Copy the part of the crop rectangle that lies inside the frame; a crop larger than
    // the frame keeps black borders.
    const int32_t dst_stride = crop_.dib.BytesPerScanLine();
    const int32_t x0 = std::max(0, x), x1 = std::min(src_width, x + crop_X);
    const int32_t y0 = std::max(0, y), y1 = std::min(src_height, y + crop_Y);
    if (x0 != x || y0 != y || x1 != x + crop_X || y1 != y + crop_Y)
        std::memset(dst, 0, static_cast<size_t>(crop_.dib.SizeImage()));
    if (pixels && x0 < x1 && y0 < y1) {
        // A crop wholly inside a YCbCr frame is encoded from its own planes; the bitmap
        // is filled only when something asks for it.
        if (g_Direct_Compression && x0 == x && y0 == y && x1 == x + crop_X && y1 == y + crop_Y &&
            crop_X == crop_.w && crop_Y == crop_.h && !crop_.planes.empty()) {
            uint8_t* planes[3];
            int strides[3];
            plane_pointers(planes, strides);
            crop_.planes_ready = pixels->rect_yuv420(x, y, crop_X, crop_Y, planes, strides);
        }
        if (crop_.planes_ready) {
            crop_.fill = CropFill::from_frame;
            crop_.frame_pixels = pixels;
            crop_.fill_x = x;
            crop_.fill_y = y;
        } else {
            // Top-down row y0 of the frame lands on the crop's row (y0 - y), bottom-up.
            uint8_t* d = dst + static_cast<int64_t>(crop_Y - 1 - (y0 - y)) * dst_stride +
                         static_cast<int64_t>(x0 - x) * 3;
            if (!pixels->rect(x0, y0, x1 - x0, y1 - y0, d,
                              -static_cast<std::ptrdiff_t>(dst_stride))) {
                // The stop may release the source and its pixels with it.
                const std::string why = pixels->error();
                Emergency_Stop();
                if (!*alive) return false;
                frame_failed(why, 9);
                return false;
            }
        }
    } else if (crop_.on_request && g_Direct_Compression && x0 == x && y0 == y && x1 == x + crop_X &&
               y1 == y + crop_Y && crop_X == crop_.w && crop_Y == crop_.h) {
        // The encoder reads the crop where it lies in the frame; the bitmap is filled
        // only when something asks for it.
        crop_.bgr = frame + (src_height - y - crop_Y) * src_stride + static_cast<int64_t>(x) * 3;
        crop_.bgr_stride = src_stride;
        crop_.fill = CropFill::from_bgr;
    } else if (x0 < x1) {
        const size_t row = static_cast<size_t>(x1 - x0) * 3;
        for (int32_t sy = y0; sy < y1; ++sy) {
            // Top-down row sy of the frame and of the crop, both stored bottom-up.
            const uint8_t* s =
                frame + (src_height - 1 - sy) * src_stride + static_cast<int64_t>(x0) * 3;
            uint8_t* d = dst + static_cast<int64_t>(crop_Y - 1 - (sy - y)) * dst_stride +
                         static_cast<int64_t>(x0 - x) * 3;
            std::memcpy(d, s, row);
        }
    }
    const bool compressed = Compress_RGB();
    crop_.planes_ready = false;
    return compressed;
}

void cls_Capture_HDMI::plane_pointers(uint8_t* planes[3], int strides[3]) {
    const int cw = (crop_.w + 1) / 2;
    planes[0] = crop_.planes.data();
    planes[1] = planes[0] + static_cast<size_t>(crop_.w) * crop_.h;
    planes[2] = planes[1] + static_cast<size_t>(cw) * ((crop_.h + 1) / 2);
    strides[0] = crop_.w;
    strides[1] = strides[2] = cw;
}

void cls_Capture_HDMI::fill_crop() {
    if (crop_.fill == CropFill::filled) return;
    uint8_t* dst = crop_.dib.DIBSectionBitsPtr();
    const auto stride = static_cast<std::ptrdiff_t>(crop_.dib.BytesPerScanLine());
    if (crop_.fill == CropFill::from_bgr) {
        const size_t row = static_cast<size_t>(crop_.w) * 3;
        for (int32_t r = 0; r < crop_.h; ++r)
            std::memcpy(dst + r * stride, crop_.bgr + r * crop_.bgr_stride, row);
        crop_.fill = CropFill::filled;
        return;
    }
    if (crop_.fill == CropFill::from_jpeg) {
        // The frame is gone; what was recorded of it is the JPEG. The decode writes the
        // bitmap at its own size, which is the crop's.
        crop_.fill = CropFill::filled;
        if (!kw::shared_jpeg_codec().decode(crop_.dib, jpeg_.buffer.data(), jpeg_.last_size))
            std::memset(dst, 0, static_cast<size_t>(crop_.dib.SizeImage()));
        return;
    }
    uint8_t* bottom_row = dst + (crop_.h - 1) * stride;
    // The same conversion as a crop filled at once; the planes, which already read the
    // same rectangle, if the frame should refuse it now.
    if (crop_.fill == CropFill::from_planes || !crop_.frame_pixels ||
        !crop_.frame_pixels->rect(crop_.fill_x, crop_.fill_y, crop_.w, crop_.h, bottom_row,
                                  -stride)) {
        uint8_t* planes[3];
        int strides[3];
        plane_pointers(planes, strides);
        platform::video::yuv420_to_bgr(planes, strides, crop_.w, crop_.h, bottom_row, -stride);
    }
    crop_.fill = CropFill::filled;
}

void cls_Capture_HDMI::end_frame() {
    crop_.frame_pixels = nullptr;
    if (crop_.fill == CropFill::from_frame) crop_.fill = CropFill::from_planes;
    if (crop_.fill == CropFill::from_bgr) {
        // Without a JPEG of its own (the encode failed or stayed over size) the crop is
        // kept now, while the frame is still there.
        if (jpeg_.of_frame)
            crop_.fill = CropFill::from_jpeg;
        else
            fill_crop();
    }
    crop_.bgr = nullptr;
}

void cls_Capture_HDMI::Draw_Cropped_DIB(platform::PictureBox& box) {
    if (!g_Capture_Rotated) fill_crop();
    cDIBSection& dib = g_Capture_Rotated ? crop_.rotated : crop_.dib;
    dib.DIB_DrawDib2(box, 0, 0, static_cast<int16_t>(dib.Width()),
                     static_cast<int16_t>(dib.Height()));
}
