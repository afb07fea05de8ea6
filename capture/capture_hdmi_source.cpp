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

// Searches by selecting: each candidate is made the component's source before its name is read, so
// after a match the camera found is the one selected. With trace false the search stops at the
// match, leaving the device's format and g_Current_PropertyString as they were.
bool cls_Capture_HDMI::scan_saved(bool trace) {
    m_saved_Friendly_name = kw::settings::read(kw::settings::friendlyname_capture);
    m_saved_Video_prop_num = kw::settings::read(kw::settings::videoproperty);
    if (trace)
        Trace_String("*Set_Source_from_Saved: m_saved_Friendly_name = " + m_saved_Friendly_name +
                     "m_saved_Video_prop_num= " + m_saved_Video_prop_num);
    auto& c = comp();
    // When two cameras carry the saved name, the lower number wins. A source numbered above 10 is
    // not reached.
    for (int n = 1; n <= 10; ++n) {
        if (!c.SelectSource("video:" + std::to_string(n))) return false;  // no gaps
        const std::string name = c.GetProperty("sourceFriendlyName");
        if (name != m_saved_Friendly_name) continue;
        g_Current_FriendlyName = name;
        if (!trace) return true;
        // The saved format is applied before the media type is read, so the property string
        // describes what the device took, not what was asked for.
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
    source_.prop_found = found;
    if (!found)
        dlg::MsgBox("Could not find the saved Video source! Please re-select Video source!");
    return found;
}

bool cls_Capture_HDMI::Find_Friendly_Name() {
    return scan_saved(false);
}

// Rebuilds everything sized by the crop: bitmaps, JPEG buffer and colour planes. The turned bitmap
// is made only if crop_.rotate is already on, so the switch has to be set before this call.
void cls_Capture_HDMI::set_HDMI_Crop(int16_t cr_X, int16_t cr_Y) {
    Trace_String("*HDMI_Crop X,Y = " + std::to_string(cr_X) + "," + std::to_string(cr_Y));
    crop_.w = cr_X;
    crop_.h = cr_Y;
    crop_.fill = CropFill::filled;
    crop_.frame_pixels = nullptr;
    crop_.dib.ID_string("crop");
    crop_.dib.Create(crop_.w, crop_.h);
    if (crop_.rotate) {
        crop_.rotated.ID_string("rotated");
        crop_.rotated.Create(crop_.h, crop_.w);
    }
    // Halves go to the even number: a factor of 0.5 on a width of 101 gives 50.5 and so 50, while
    // 103 gives 51.5 and so 52.
    const int32_t rw = round_even(crop_.resize_factor * crop_.w);
    const int32_t rh = round_even(crop_.resize_factor * crop_.h);
    if (crop_.resize_factor != 0 && crop_.resized.Create(rw, rh)) {
        crop_.rotated_resized.Create(rh, rw);
    } else {
        crop_.resized.ClearUp();
        crop_.rotated_resized.ClearUp();
    }
    crop_.w16 = cr_X;
    crop_.h16 = cr_Y;
    // Three bytes a pixel: 640 x 480 gives 921600. A side of zero gives 0, which leaves the buffer
    // and planes empty and jpeg_.addr null.
    const int64_t bytes = static_cast<int64_t>(crop_.w) * crop_.h * 3;
    crop_.bytes = bytes > 0 ? static_cast<int32_t>(bytes) : 0;
    // Room for the library's worst case lets each frame be encoded in place, without a
    // copy; the JPEG still counts against the crop's size.
    jpeg_.buffer.assign(crop_.bytes > 0 ? static_cast<size_t>(std::max(
                                              crop_.bytes, kw::jpeg_worst_size(crop_.w, crop_.h)))
                                        : 0,
                        0);
    // One full-size plane and two of half width and height, odd sides rounded up: 640 x 480 needs
    // 307200 + 2 * 320 * 240 = 460800 bytes, and 5 x 3 needs 15 + 2 * 3 * 2 = 27.
    crop_.planes.assign(crop_.bytes > 0
                            ? static_cast<size_t>(crop_.w) * crop_.h +
                                  2 * static_cast<size_t>((crop_.w + 1) / 2) * ((crop_.h + 1) / 2)
                            : 0,
                        0);
    Reset_Compression_Counters();
    // Taken only after the assign above, which may move the buffer; an address kept from before
    // would dangle.
    jpeg_.addr = jpeg_.buffer.empty() ? nullptr : jpeg_.buffer.data();
    jpeg_.capacity = crop_.bytes;
    sync_intake();
}

// format_read is set last: if the component throws, the old values stay and the next frame tries
// again.
void cls_Capture_HDMI::Get_VideoHeader() {
    source_.format = comp().GetVideoInfoHeader();
    source_.w = source_.format.bmiHeader.biWidth;
    source_.h = source_.format.bmiHeader.biHeight;
    source_.pixels = source_.w * source_.h;
    source_.format_read = true;
}
