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
    hit_detected_ = true;
}

bool cls_Capture_HDMI::Set_Video_Source(int16_t Source, bool Linear) {
    Trace_String(" *cls_capture Set_Video_Source,  " + std::to_string(index_) +
                 " source = " + std::to_string(Source));
    try {
        // Source 0 stops every capture; nothing of this object is touched after the stop.
        if (Source == 0) Emergency_Stop();
        if (Source < 1) return false;
        linear_switch_ = Linear;
        if (running_) return false;
        if (Linear) MaxFrames(250);
        source_num_ = Source;
        position_ = 0;
        Clear_Buffers();
        preview_step_ = round_even(static_cast<double>(preview_factor_) / Source);
        found_source_ = comp().SelectSource("video:" + std::to_string(Source));
        last_error_ = comp().GetLastError();
        Trace_String("*m_LastError = " + last_error_ +
                     " m_Found_source = " + std::string(found_source_ ? "True" : "False"));
        Trace_String(" *cls_capture Set_source, after run " + std::to_string(source_num_));
        return found_source_;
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
        Trace_String(" *DV_One_Shot start, source = " + std::to_string(source_num_));
        one_shot_wait_ = true;
        // A source that cannot be opened has no frame to wait for; running the capture
        // on it would only add the run's own error message.
        if (!Set_Video_Source(Source, false)) {
            if (*alive) one_shot_wait_ = false;  // source 0 stops everything first
            return;
        }
        Trace_String(" *DV_One_Shot before Capture_Run");
        Capture_Run();
        Trace_String(" *DV_One_Shot after Capture_Run");
        // The frame handler clears the flag when the first frame arrives.
        const int32_t start = platform::clock::tick_ms();
        while (one_shot_wait_) {
            if (tick_diff(platform::clock::tick_ms(), start) > 1000) {
                Stop_Capture();
                break;
            }
            platform::clock::sleep_pumping(3);
            if (!*alive) return;
        }
        got = !one_shot_wait_;
        one_shot_wait_ = false;
        Trace_String(" *DV_One_Shot end, source = " + std::to_string(source_num_));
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
    const std::string lines[] = {"Filling", " buffer", std::to_string(position_)};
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
    spare_dib_.PaintPicture(box.hDC());
    box.Refresh();
}

void cls_Capture_HDMI::Draw_RGB_Picture(platform::PictureBox& box) {
    kw::trapped("Crop_RGB_picture of Class Module cls_Capture_HDMI", [&] {
        // The component's frame is valid during its event only; a frame of another
        // layout has no whole picture unless a viewer asked for it.
        if (!frame_live_ || !frame_addr_ || src_w_ <= 0 || src_h_ <= 0) return;
        if (static_cast<int64_t>(frame_size_) <
            platform::video::bgr_stride(src_w_) * static_cast<int64_t>(src_h_))
            throw platform::VbError(9, "cls_Capture_HDMI",
                                    "Frame of " + std::to_string(frame_size_) +
                                        " bytes is smaller than its format " +
                                        std::to_string(src_w_) + "*" + std::to_string(src_h_));
        const int width = box.ScaleWidth();
        const int height = round_even(static_cast<double>(src_h_) / src_w_ * width);
        const FrameSurface src(frame_addr_, src_w_, src_h_);
        gdi::StretchBlt(box.hDC(), 0, 0, width, height, src.surface, 0, 0, src_w_, src_h_);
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
        if (crop_dib_.Width() != kSmallH || crop_dib_.Height() != kSmallW ||
            !crop_dib_.DIBSectionBitsPtr())
            throw platform::VbError(9, "cls_Capture_HDMI",
                                    "The crop is " + std::to_string(crop_dib_.Width()) + "*" +
                                        std::to_string(crop_dib_.Height()) +
                                        ", the turned picture 594*1056");
        if (!resize_dib_.DIBSectionBitsPtr() && !resize_dib_.Create(kSmallW, kSmallH))
            throw platform::VbError(7, "cls_Capture_HDMI", "Out of memory");
        const FrameSurface src(frame, kW, kH);
        gdi::StretchBlt(*resize_dib_.hDC(), 0, 0, kSmallW, kSmallH, src.surface, 0, 0, kW, kH);
        // The crop bitmap now holds this picture, not a frame's planes.
        planes_ready_ = false;
        crop_fill_ = CropFill::filled;
        frame_pixels_ = nullptr;
        platform::graphics::Rotate90(resize_dib_.DIBSectionBitsPtr(), crop_dib_.DIBSectionBitsPtr(),
                                     kSmallW, kSmallH);
        ok = Compress_RGB();
    });
    return ok;
}

void cls_Capture_HDMI::Create_DIB_Rotating_Buffer(int32_t Buff_nums) {
    // The set is not kept, so each bitmap goes as soon as it is made.
    for (int32_t i = 0; i < Buff_nums; ++i) {
        cDIBSection dib;
        if (!dib.Create(crop_w_, crop_h_)) break;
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
    sample_header_ = std::move(doc);
}

std::string cls_Capture_HDMI::Sample_Header_XML() const {
    if (!sample_header_) return "";
    std::ostringstream out;
    sample_header_->save(out, "", pugi::format_raw, pugi::encoding_latin1);
    return out.str();
}

void cls_Capture_HDMI::Copy_Circular_Buffer() {
    // MaxFrames DV frames, as far as the linear buffer holds them.
    const auto n = static_cast<size_t>(std::clamp<int64_t>(int64_t{max_frames_} * kDvFrameBytes, 0,
                                                           static_cast<int64_t>(linear_.size())));
    linear_copy_.assign(linear_.begin(), linear_.begin() + static_cast<std::ptrdiff_t>(n));
    oldest_copy_ = oldest_video_object_;
    circular_copied_ = true;
}

void cls_Capture_HDMI::Restore_Circular_Buffer() {
    // Without a copy there is nothing to put back.
    if (!circular_copied_) return;
    const size_t n = std::min(linear_copy_.size(), linear_.size());
    std::copy_n(linear_copy_.begin(), n, linear_.begin());
    oldest_video_object_ = oldest_copy_;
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
        int32_t at = position_;
        gdi::Colour colour = Arm_Color;
        if (post_linear_) {
            at = static_cast<int32_t>(g_Frame_Collection.size());
            colour = 255;
        }
        const double angle =
            max_frames_ == 0 ? 0.0 : static_cast<double>(at) / max_frames_ * 2 * 3.14159 - 1.570795;
        const int cx = box.ScaleWidth() / 2, cy = box.ScaleHeight() / 2;
        gdi::Surface& dc = box.hDC();
        dc.pen = {colour, 4, gdi::PS_SOLID};
        gdi::MoveTo(dc, static_cast<int>(cx + cx * std::cos(angle)),
                    static_cast<int>(cy + cy * std::sin(angle)));
        gdi::LineTo(dc, cx, cy);
    });
}
