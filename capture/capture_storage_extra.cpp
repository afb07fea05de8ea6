// The capture object's members that nothing else in the program calls: choosing a
// source by number and the one-shot wait, the hit state's setter, the buffer messages
// and hands, the whole-frame pictures, the spare bitmaps, the sample header document
// and the copy of the linear buffer.
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <pugixml.hpp>
#include <sstream>

#include "capture/capture_hdmi.h"
#include "capture/capture_hdmi_internal.h"
#include "capture/drawing.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/program_shell.h"
#include "core/trace.h"
#include "core/window_utils.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/gdi.h"
#include "platform/graphics.h"
#include "platform/picture_box.h"
#include "platform/vb_error.h"
#include "platform/video_convert.h"

namespace gdi = platform::gdi;
using platform::clock::tick_diff;

using kw::capture_hdmi::round_even;

namespace {

// The component's "DV automation error" (HRESULT 0x800705AA as the error number).
constexpr int32_t kDvAutomationError = static_cast<int32_t>(0x800705AAu);
constexpr int64_t kDvFrameBytes = 144000;

// A bottom-up BGR frame of width x height read in place (no copy).
struct FrameSurface {
    QImage image;
    gdi::Surface surface;
    FrameSurface(const uint8_t* frame, int32_t width, int32_t height)
        : image(frame, width, height, static_cast<qsizetype>(platform::video::bgr_stride(width)),
                QImage::Format_BGR888),
          surface(&image, true) {}
};

}  // namespace

void cls_Capture_HDMI::Mark_Hit_Detected() {
    run_.hit_detected = true;
}

bool cls_Capture_HDMI::Set_Video_Source(int16_t Source, bool Linear) {
    Trace_String(" *cls_capture Set_Video_Source,  " + std::to_string(index_) +
                 " source = " + std::to_string(Source));
    try {
        // Source 0 stops every capture; nothing of this object is touched after the stop.
        if (Source == 0) Emergency_Stop();
        if (Source < 1) return false;
        store_.linear_switch = Linear;
        if (run_.running) return false;
        if (Linear) MaxFrames(250);
        source_.num = Source;
        store_.position = 0;
        Clear_Buffers();
        extra_.preview_step = round_even(static_cast<double>(stored_.preview_factor) / Source);
        source_.found = comp().SelectSource("video:" + std::to_string(Source));
        last_error_ = comp().GetLastError();
        Trace_String("*m_LastError = " + last_error_ +
                     " m_Found_source = " + std::string(source_.found ? "True" : "False"));
        Trace_String(" *cls_capture Set_source, after run " + std::to_string(source_.num));
        return source_.found;
    } catch (const platform::VbError& e) {
        if (e.number() == kDvAutomationError)
            platform::dialogs::MsgBox("Source : " + std::to_string(Source) +
                                      " DV automation error");
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

bool cls_Capture_HDMI::DV_One_Shot(int16_t Source) {
    const std::shared_ptr<bool> alive = alive_;
    bool got = false;
    kw::trapped("DV_One_Shot of Class Module cls_Capture", [&] {
        Trace_String(" *DV_One_Shot start, source = " + std::to_string(source_.num));
        run_.one_shot_wait = true;
        // A source that cannot be opened has no frame to wait for; running the capture
        // on it would only add the run's own error message.
        if (!Set_Video_Source(Source, false)) {
            if (*alive) run_.one_shot_wait = false;  // source 0 stops everything first
            return;
        }
        Trace_String(" *DV_One_Shot before Capture_Run");
        Capture_Run();
        Trace_String(" *DV_One_Shot after Capture_Run");
        // The frame handler clears the flag when the first frame arrives.
        const int32_t start = platform::clock::tick_ms();
        while (run_.one_shot_wait) {
            if (tick_diff(platform::clock::tick_ms(), start) > 1000) {
                Stop_Capture();
                break;
            }
            platform::clock::sleep_pumping(3);
            if (!*alive) return;
        }
        got = !run_.one_shot_wait;
        run_.one_shot_wait = false;
        Trace_String(" *DV_One_Shot end, source = " + std::to_string(source_.num));
    });
    return got;
}

void cls_Capture_HDMI::Display_Fill_Mess(platform::PictureBox& box) {
    gdi::Surface& dc = box.hDC();
    const gdi::Font old_font = dc.font;
    dc.text_colour = gdi::RGB(255, 255, 255);
    const gdi::Colour face = gdi::from_qcolor(QGuiApplication::palette().color(QPalette::Button));
    modAPIDraw::Draw_Rectangle(&dc, 1, round_even(box.ScaleHeight() / 10.0), box.ScaleWidth(),
                               box.ScaleHeight(), face, 0, modAPIDraw::BS_SOLID, gdi::PS_SOLID, 1,
                               face);
    const std::unique_ptr<FontHandle> font = Create_Font_Handle(42, 0, false, "Times", 400);
    dc.font = font->font;
    // Three lines from the top left of the rectangle (10, 10)-(400, 400).
    const std::string lines[] = {"Filling", " buffer", std::to_string(store_.position)};
    int y = 10;
    for (const std::string& line : lines) {
        const int height = gdi::TextExtent(dc, line).height();
        if (y + height > 400) break;
        gdi::TextOut(dc, 10, y, line);
        y += height;
    }
    dc.text_colour = gdi::RGB(0, 0, 0);
    dc.font = old_font;
    box.Refresh();
}

void cls_Capture_HDMI::Paintpicture_RGB_CDIB(platform::PictureBox& box) {
    extra_.spare_dib.PaintPicture(box.hDC());
    box.Refresh();
}

void cls_Capture_HDMI::Draw_RGB_Picture(platform::PictureBox& box) {
    kw::trapped("Crop_RGB_picture of Class Module cls_Capture_HDMI", [&] {
        // The component's frame is valid during its event only; a frame of another
        // layout has no whole picture unless a viewer asked for it.
        if (!frame_.live || !frame_.addr || source_.w <= 0 || source_.h <= 0) return;
        if (static_cast<int64_t>(frame_.size) <
            platform::video::bgr_stride(source_.w) * static_cast<int64_t>(source_.h))
            throw platform::VbError(
                9, "cls_Capture_HDMI",
                "Frame of " + std::to_string(frame_.size) + " bytes is smaller than its format " +
                    std::to_string(source_.w) + "*" + std::to_string(source_.h));
        const int width = box.ScaleWidth();
        const int height = round_even(static_cast<double>(source_.h) / source_.w * width);
        const FrameSurface src(frame_.addr, source_.w, source_.h);
        gdi::StretchBlt(box.hDC(), 0, 0, width, height, src.surface, 0, 0, source_.w, source_.h);
        box.Refresh();
    });
}

bool cls_Capture_HDMI::Resize_RGB_Picture(const uint8_t* frame, int32_t buffsize) {
    constexpr int32_t kW = 1920, kH = 1080, kSmallW = 1056, kSmallH = 594;
    bool ok = false;
    kw::trapped("Resize_RGB_Picture of Class Module cls_Capture_HDMI", [&] {
        if (!frame || buffsize < platform::video::bgr_frame_size(kW, kH))
            throw platform::VbError(9, "cls_Capture_HDMI",
                                    "Frame of " + std::to_string(buffsize) +
                                        " bytes is smaller than a 1920*1080 frame");
        // The turn writes 594 x 1056 pixels with the crop bitmap's own rows: any other
        // crop would be written past its end.
        if (crop_.dib.Width() != kSmallH || crop_.dib.Height() != kSmallW ||
            !crop_.dib.DIBSectionBitsPtr())
            throw platform::VbError(9, "cls_Capture_HDMI",
                                    "The crop is " + std::to_string(crop_.dib.Width()) + "*" +
                                        std::to_string(crop_.dib.Height()) +
                                        ", the turned picture 594*1056");
        if (!extra_.resize_dib.DIBSectionBitsPtr() && !extra_.resize_dib.Create(kSmallW, kSmallH))
            throw platform::VbError(7, "cls_Capture_HDMI", "Out of memory");
        const FrameSurface src(frame, kW, kH);
        gdi::StretchBlt(*extra_.resize_dib.hDC(), 0, 0, kSmallW, kSmallH, src.surface, 0, 0, kW,
                        kH);
        // The crop bitmap now holds this picture, not a frame's planes.
        crop_.planes_ready = false;
        crop_.fill = CropFill::filled;
        crop_.frame_pixels = nullptr;
        platform::graphics::Rotate90(extra_.resize_dib.DIBSectionBitsPtr(),
                                     crop_.dib.DIBSectionBitsPtr(), kSmallW, kSmallH);
        ok = Compress_RGB();
    });
    return ok;
}

void cls_Capture_HDMI::Create_DIB_Rotating_Buffer(int32_t Buff_nums) {
    // The set is not kept, so each bitmap goes as soon as it is made.
    for (int32_t i = 0; i < Buff_nums; ++i) {
        cDIBSection dib;
        if (!dib.Create(crop_.w, crop_.h)) break;
    }
}

void cls_Capture_HDMI::Create_HDMI_Sample_Header() {
    auto doc = std::make_shared<pugi::xml_document>();
    pugi::xml_node decl = doc->append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "iso-8859-1";
    doc->append_child(pugi::node_comment).set_value("XML string containing QX3 sample header");
    pugi::xml_node root = doc->append_child("QX3_sample_header");
    root.append_child(pugi::node_pcdata).set_value("\r\n");
    pugi::xml_node data = root.append_child("capture_data");
    data.append_child(pugi::node_pcdata).set_value("\r\n");
    data.append_child("cmill").text().set("000000");
    data.append_child(pugi::node_pcdata).set_value("\r\n");
    data.append_child("clocal").text().set("000000");
    data.append_child(pugi::node_pcdata).set_value("\r\n");
    extra_.sample_header = std::move(doc);
}

std::string cls_Capture_HDMI::Sample_Header_XML() const {
    if (!extra_.sample_header) return "";
    std::ostringstream out;
    extra_.sample_header->save(out, "", pugi::format_raw, pugi::encoding_latin1);
    return out.str();
}

void cls_Capture_HDMI::Copy_Circular_Buffer() {
    // MaxFrames DV frames, as far as the linear buffer holds them.
    const auto n = static_cast<size_t>(std::clamp<int64_t>(
        int64_t{store_.max_frames} * kDvFrameBytes, 0, static_cast<int64_t>(store_.linear.size())));
    extra_.linear_copy.assign(store_.linear.begin(),
                              store_.linear.begin() + static_cast<std::ptrdiff_t>(n));
    extra_.oldest_copy = store_.oldest_video_object;
    extra_.circular_copied = true;
}

void cls_Capture_HDMI::Restore_Circular_Buffer() {
    // Without a copy there is nothing to put back.
    if (!extra_.circular_copied) return;
    const size_t n = std::min(extra_.linear_copy.size(), store_.linear.size());
    std::copy_n(extra_.linear_copy.begin(), n, store_.linear.begin());
    store_.oldest_video_object = extra_.oldest_copy;
}

void cls_Capture_HDMI::Test_Add_buffers() {
    for (int i = 0; i < 100; ++i) {
        auto frame = std::make_unique<CVideobuff_RGB>();
        frame->FillBuffer();
        g_Frame_Collection.push_back(std::move(frame));
    }
}

void cls_Capture_HDMI::Draw_Running_Arm(platform::PictureBox& box, gdi::Colour Arm_Color) {
    kw::trapped("Draw_running_arm of Form Frm_capture_dShow", [&] {
        int32_t at = store_.position;
        gdi::Colour colour = Arm_Color;
        if (store_.post_linear) {
            at = static_cast<int32_t>(g_Frame_Collection.size());
            colour = 255;
        }
        const double angle =
            store_.max_frames == 0
                ? 0.0
                : static_cast<double>(at) / store_.max_frames * 2 * 3.14159 - 1.570795;
        const int cx = box.ScaleWidth() / 2, cy = box.ScaleHeight() / 2;
        gdi::Surface& dc = box.hDC();
        dc.pen = {colour, 4, gdi::PS_SOLID};
        gdi::MoveTo(dc, static_cast<int>(cx + cx * std::cos(angle)),
                    static_cast<int>(cy + cy * std::sin(angle)));
        gdi::LineTo(dc, cx, cy);
    });
}
