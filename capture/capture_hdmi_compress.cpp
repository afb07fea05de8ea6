// The capture object's direct JPEG compression: the crop encoded in free mode, or in
// bounded mode under the threshold the heat's start fixes, lowering the quality.
#include <algorithm>
#include <cmath>

#include "capture/capture_hdmi.h"
#include "capture/capture_hdmi_internal.h"
#include "capture/diagnostics_windows.h"
#include "capture/frame_intake.h"
#include "capture/jpeg_codec.h"
#include "core/globals.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "platform/form.h"

using kw::capture_hdmi::round_even;
using platform::clock::tick_diff;

namespace kw {

int32_t compression_threshold(int32_t largest) {
    return static_cast<int32_t>(std::nearbyint(largest * 1.2));
}

int32_t lower_quality(int32_t q) {
    const auto lower = static_cast<int32_t>(std::nearbyint(q * 0.8));
    return lower < cls_Capture_HDMI::kQualityFloor ? q : lower;
}

}  // namespace kw

void cls_Capture_HDMI::JPG_start_quality(int16_t JPGQ) {
    g_JPG_Quality = JPGQ;
}

void cls_Capture_HDMI::Direct_Compress(bool dcomp) {
    g_Store_Compressed = dcomp ? -1 : 0;
}

void cls_Capture_HDMI::Reset_Compression_Counters() {
    jpeg_.addr = nullptr;
    jpeg_.capacity = 0;
    jpeg_.compressed_num = 0;
    jpeg_.reductions = 0;
    jpeg_.largest = 0;
    jpeg_.smallest = 999999;
    jpeg_.threshold = 0;
    jpeg_.size_sum = 0;
    sync_intake();
}

bool cls_Capture_HDMI::encode(int32_t quality, int32_t& size, bool bounded, bool& fits) {
    kw::JpegResult r;
    const auto room = static_cast<int32_t>(jpeg_.buffer.size());
    if (crop_.planes_ready) {
        uint8_t* planes[3];
        int strides[3];
        plane_pointers(planes, strides);
        r = kw::shared_jpeg_codec().encode_yuv420(
            planes, strides, crop_.w, crop_.h, jpeg_.buffer.data(), jpeg_.capacity, quality, room);
    } else if (crop_.fill == CropFill::from_bgr) {
        r = kw::shared_jpeg_codec().encode(crop_.bgr, crop_.w, crop_.h,
                                           static_cast<int32_t>(crop_.bgr_stride), true,
                                           jpeg_.buffer.data(), jpeg_.capacity, quality, room);
    } else {
        r = kw::shared_jpeg_codec().encode(crop_.dib, jpeg_.buffer.data(), jpeg_.capacity, quality,
                                           room);
    }
    fits = static_cast<bool>(r);
    if (r) {
        size = r.size;
        return true;
    }
    // In bounded mode a JPEG that does not fit the buffer is one more over-size frame:
    // the buffer still holds the previous frame's JPEG, so it must never be announced.
    if (bounded && r.code == kw::kJpegBufferTooSmall) return true;
    std::string text = "Failed to save to JPG " + std::to_string(r.code);
    if (!r.text.empty()) text += " (" + r.text + ")";
    frame_failed(text, 26001);
    return false;
}

bool cls_Capture_HDMI::Compress_RGB() {
    if (!g_Direct_Compression) return true;
    int32_t q = g_JPG_Quality;
    if (q == 0) {
        g_JPG_Quality = 80;
        q = 80;
    }
    if (!jpeg_.addr || jpeg_.capacity <= 0) {
        frame_failed("No JPEG buffer: the crop has not been set up", 26001);
        return false;
    }
    int32_t size = 0;
    bool fits = false;
    if (jpeg_.threshold <= 0) {
        if (!encode(q, size, false, fits)) return false;
        jpeg_.last_size = size;
        jpeg_.largest = std::max(jpeg_.largest, size);
        jpeg_.smallest = std::min(jpeg_.smallest, size);
    } else {
        for (;;) {
            if (!encode(q, size, true, fits)) return false;
            if (fits && size <= jpeg_.threshold) break;
            const int32_t lower = kw::lower_quality(q);
            if (lower >= q) {
                // Over size even at the lowest quality: counted, never announced (the
                // recording has no room for it, and the buffer may hold an old JPEG).
                ++jpeg_.over_size;
                return false;
            }
            q = lower;
            ++jpeg_.reductions;
        }
        jpeg_.last_size = size;
        jpeg_.last_quality = static_cast<int16_t>(q);
    }
    count_compressed(size);
    return true;
}

void cls_Capture_HDMI::count_compressed(int32_t size) {
    jpeg_.size_sum += static_cast<float>(size);
    ++jpeg_.compressed_num;
    jpeg_.of_frame = true;

    // A debug window not made yet is not shown; looking it up by type allocates nothing.
    auto* debug = static_cast<Form_Kelpwave_HDMI_debug*>(
        platform::forms::find(std::type_index(typeid(Form_Kelpwave_HDMI_debug))));
    if (debug && debug->Visible()) {
        const int32_t span = tick_diff(platform::clock::tick_ms(), frame_.tick21);
        // Before the 21st frame, or in its very millisecond, there is no rate yet.
        const int32_t fps = frame_.tick21 != 0 && span > 0
                                ? round_even((jpeg_.compressed_num - 21) * 1000.0 / span)
                                : 0;
        debug->Show_values(jpeg_.largest, jpeg_.smallest,
                           round_even(jpeg_.size_sum / jpeg_.compressed_num), jpeg_.compressed_num,
                           fps);
    }
}

void cls_Capture_HDMI::Lock_Max_Direct_Compressed_size() {
    // The frames compressed freely and still waiting, and the one being compressed, are
    // seen with the threshold fixed at once: none of them is queued over it afterwards.
    if (intake_) jpeg_.largest = intake_->fix_threshold(jpeg_.largest, kw::compression_threshold);
    if (jpeg_.largest == 0) {
        // A heat started before the camera gave a frame (none chosen yet, still starting,
        // a marathon's New file): no fault. The camera runs on in free mode, the heat's
        // recording takes its room from the crop, and the next start fixes the threshold.
        Write_Eventlog(
            "Heat start before any camera frame: the JPG size threshold is fixed "
            "at a later start");
        return;
    }
    jpeg_.threshold = kw::compression_threshold(jpeg_.largest);
    sync_intake();
    Write_Trace(
        {"**Lock_Max_Direct_Compressed_size, threshold =  " + std::to_string(jpeg_.threshold)});
}
