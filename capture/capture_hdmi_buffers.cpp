// The capture object's buffered path, taken when direct compression is off: frames
// stored into g_Frame_Collection linearly, then over a circle of MaxFrames frames.
#include <algorithm>

#include "capture/capture_hdmi.h"
#include "capture/capture_hdmi_internal.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/program_shell.h"
#include "core/trace.h"
#include "platform/vb_error.h"

using kw::capture_hdmi::bool_text;

void cls_Capture_HDMI::MaxFrames(int32_t n) {
    Trace_String("*cls_Capture MaxFrames, index = " + std::to_string(index_) +
                 " ID_string = " + id_ + " Maxframes = " + std::to_string(n));
    try {
        const int64_t bytes = static_cast<int64_t>(n) * crop_bytes_ + 1;
        // The owner holds one frame; a count from elsewhere must not ask for gigabytes.
        if (n < 0 || bytes > (int64_t{1} << 31))
            throw platform::VbError(6, "cls_Capture_HDMI", "Overflow");
        highest_object_ = 0;
        linear_.assign(static_cast<size_t>(bytes), 0);
        max_frames_ = n;
        buffer_filled_ = false;
        position_ = 0;
    } catch (const platform::VbError& e) {
        QXZ_Error_Handler(e.description(), e.number(), 0, "maxframes of Class Module cls_Capture");
    }
}

void cls_Capture_HDMI::Post_linear(bool v) {
    Trace_String("Post_linear " + bool_text(v));
    post_linear_ = v;
}

int32_t cls_Capture_HDMI::Buff_Num() const {
    return static_cast<int32_t>(g_Frame_Collection.size());
}

void cls_Capture_HDMI::Clear_Buffers() {
    position_ = 0;
    Clear_HDMI_Buffer();
}

void cls_Capture_HDMI::Clear_HDMI_Buffer() {
    Trace_String("*Clear_Linear_Buffer");
    g_Frame_Collection.clear();
}

void cls_Capture_HDMI::Clear_Collections() {
    g_Frame_Collection.clear();
    position_ = 0;
    buffer_filled_ = false;
}

int32_t cls_Capture_HDMI::Effective_Video_Object(int32_t Wanted_Frame) const {
    if (Wanted_Frame > max_frames_) return Wanted_Frame;
    const int32_t n = Wanted_Frame + position_;
    return n > max_frames_ ? n - max_frames_ : n;
}

uint8_t* cls_Capture_HDMI::HDMI_buff_addr(int32_t Wanted_Frame) {
    const int32_t n = Effective_Video_Object(Wanted_Frame);
    if (n < 1 || n > static_cast<int32_t>(g_Frame_Collection.size())) return nullptr;
    return g_Frame_Collection[static_cast<size_t>(n - 1)]->RGB_Buffer_Address();
}

void cls_Capture_HDMI::Copy_Into_Buffer(int32_t Buffnumber, const uint8_t* Sourceaddr) {
    if (frame_array_.empty()) frame_array_.push_back(std::make_unique<CVideobuff_RGB>());
    if (Buffnumber < 0 || Buffnumber >= static_cast<int32_t>(frame_array_.size())) return;
    CVideobuff_RGB& slot = *frame_array_[static_cast<size_t>(Buffnumber)];
    slot.FillData_RGB(Sourceaddr, slot.RGB_Length());
}

void cls_Capture_HDMI::Store_HDMI_Buffer() {
    const std::shared_ptr<bool> alive = alive_;
    Emergency_Stop();
    if (!*alive) return;  // released while the stop let events through
    if (frame_counter_ == 0) {
        Trace_String("m_HDMI_events = 0");
        return;
    }
    ++position_;
    ++highest_object_;
    // What the frame holds: the turned crop, the JPEG, or the crop.
    const uint8_t* src = nullptr;
    int32_t len = 0;
    if (rotate_) {
        fill_crop();
        src = rotated_dib_.DIBSectionBitsPtr();
        len = rotated_dib_.SizeImage();
    } else if (g_Store_Compressed != 0) {
        src = jpeg_addr_;
        len = jpeg_addr_ ? std::clamp(last_size_, 0, jpeg_capacity_) : 0;
    } else {
        fill_crop();
        src = crop_dib_.DIBSectionBitsPtr();
        len = crop_dib_.SizeImage();
    }
    if (!src) len = 0;
    if (highest_object_ <= max_frames_ || post_linear_) {
        auto frame = std::make_unique<CVideobuff_RGB>();
        frame->RGB_Length(len);
        frame->FillData_RGB(src, len);
        frame->PutTimestamp(frame_tick_, frame_local_, frame_delta_);
        g_Frame_Collection.push_back(std::move(frame));
        return;
    }
    if (position_ > max_frames_) {
        buffer_filled_ = true;
        position_ = 1;
    }
    if (position_ <= static_cast<int32_t>(g_Frame_Collection.size())) {
        fill_crop();
        CVideobuff_RGB& frame = *g_Frame_Collection[static_cast<size_t>(position_ - 1)];
        frame.FillData_RGB(crop_dib_.DIBSectionBitsPtr(), crop_dib_.SizeImage());
        frame.PutTimestamp(frame_tick_, frame_local_, frame_delta_);
    }
    Trace_String("*Store_HDMI_Buffer end");
}
