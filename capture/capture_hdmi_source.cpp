// The capture object's source and format: the saved camera found by name with its
// format applied, the crop set up with everything a frame needs, and the format the
// frames come in.
#include <algorithm>

#include "capture/capture_hdmi.h"
#include "capture/capture_hdmi_internal.h"
#include "capture/hdmi_support.h"
#include "capture/jpeg_codec.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/trace.h"
#include "platform/dialogs.h"

using kw::capture_hdmi::bool_text;
using kw::capture_hdmi::round_even;
namespace dlg = platform::dialogs;

bool cls_Capture_HDMI::scan_saved(bool trace) {
    m_saved_Friendly_name = kw::settings::read(kw::settings::friendlyname_capture);
    m_saved_Video_prop_num = kw::settings::read(kw::settings::videoproperty);
    if (trace)
        Trace_String("*Set_Source_from_Saved: m_saved_Friendly_name = " + m_saved_Friendly_name +
                     "m_saved_Video_prop_num= " + m_saved_Video_prop_num);
    auto& c = comp();
    for (int n = 1; n <= 10; ++n) {
        if (!c.SelectSource("video:" + std::to_string(n))) return false;  // no gaps
        const std::string name = c.GetProperty("sourceFriendlyName");
        if (name != m_saved_Friendly_name) continue;
        g_Current_FriendlyName = name;
        if (!trace) return true;
        c.SetProperty("SetFormat", m_saved_Video_prop_num);
        g_Current_PropertyString = Process_AMT(&c.GetCurrentMediaType());
        Trace_String("*Sourcenum = " + std::to_string(n) +
                     " Property = " + g_Current_PropertyString);
        return true;
    }
    return false;
}

bool cls_Capture_HDMI::Set_Source_from_Saved() {
    Trace_String("*Set_Source_from_Saved, begin");
    const bool found = scan_saved(true);
    Trace_String("*Found_Friendly = " + bool_text(found));
    source_prop_found_ = found;
    if (!found)
        dlg::MsgBox("Could not find the saved Video source! Please re-select Video source!");
    return found;
}

bool cls_Capture_HDMI::Find_Friendly_Name() {
    return scan_saved(false);
}

void cls_Capture_HDMI::set_HDMI_Crop(int16_t cr_X, int16_t cr_Y) {
    Trace_String("*HDMI_Crop X,Y = " + std::to_string(cr_X) + "," + std::to_string(cr_Y));
    crop_w_ = cr_X;
    crop_h_ = cr_Y;
    crop_fill_ = CropFill::filled;
    frame_pixels_ = nullptr;
    crop_dib_.ID_string("crop");
    crop_dib_.Create(crop_w_, crop_h_);
    if (rotate_) {
        rotated_dib_.ID_string("rotated");
        rotated_dib_.Create(crop_h_, crop_w_);
    }
    const int32_t rw = round_even(resize_factor_ * crop_w_);
    const int32_t rh = round_even(resize_factor_ * crop_h_);
    if (resize_factor_ != 0 && resized_dib_.Create(rw, rh)) {
        rotated_resized_dib_.Create(rh, rw);
    } else {
        resized_dib_.ClearUp();
        rotated_resized_dib_.ClearUp();
    }
    crop_w16_ = cr_X;
    crop_h16_ = cr_Y;
    const int64_t bytes = static_cast<int64_t>(crop_w_) * crop_h_ * 3;
    crop_bytes_ = bytes > 0 ? static_cast<int32_t>(bytes) : 0;
    // Room for the library's worst case lets each frame be encoded in place, without a
    // copy; the JPEG still counts against the crop's size.
    jpeg_.assign(crop_bytes_ > 0 ? static_cast<size_t>(
                                       std::max(crop_bytes_, kw::jpeg_worst_size(crop_w_, crop_h_)))
                                 : 0,
                 0);
    planes_.assign(crop_bytes_ > 0
                       ? static_cast<size_t>(crop_w_) * crop_h_ +
                             2 * static_cast<size_t>((crop_w_ + 1) / 2) * ((crop_h_ + 1) / 2)
                       : 0,
                   0);
    Reset_Compression_Counters();
    jpeg_addr_ = jpeg_.empty() ? nullptr : jpeg_.data();
    jpeg_capacity_ = crop_bytes_;
    sync_intake();
}

void cls_Capture_HDMI::Get_VideoHeader() {
    source_format_ = comp().GetVideoInfoHeader();
    src_w_ = source_format_.bmiHeader.biWidth;
    src_h_ = source_format_.bmiHeader.biHeight;
    src_pixels_ = src_w_ * src_h_;
    format_read_ = true;
}
