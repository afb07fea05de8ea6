// The capture object's life: the component it owns with itself as listener, its
// registration and release. The object's other concepts have files of their own
// (capture_hdmi_*.cpp).
#include "capture/capture_hdmi.h"

#include <exception>

#include "capture/frame_intake.h"
#include "core/trace.h"
#include "platform/vb_error.h"

namespace {

int32_t g_capture_counter = 0;  // objects released, traced at each release

}  // namespace

cls_Capture_HDMI::cls_Capture_HDMI() {
    Trace_String("*Cls_Capture_HDMI Initialize ");
    component_ = std::make_unique<platform::video::CaptureComponent>();
    cookie_ = component_->AdviseSink(this);
}

cls_Capture_HDMI::~cls_Capture_HDMI() {
    *alive_ = false;
    try {
        release();
    } catch (...) {
        // Nothing may escape a destructor; the component goes with the object anyway.
    }
}

platform::video::CaptureComponent& cls_Capture_HDMI::comp() {
    if (!component_)
        throw platform::VbError(91, "cls_Capture_HDMI",
                                "Object variable or With block variable not set");
    return *component_;
}

void cls_Capture_HDMI::release() {
    Trace_String("*cls_Capture_HDMI Class_Terminate begin, index = " + std::to_string(index_) +
                 " ID_string = " + id_);
    Stop_Capture();
    // The stored frames go with the object that stored them.
    Clear_Collections();
    Trace_String("*cls_Capture,oCapture Unadvise");
    if (cookie_ != 0 && component_) component_->UnadviseSink(cookie_);
    cookie_ = 0;
    component_.reset();
    --g_capture_counter;
    Trace_String("*cls_Capture_HDMI Class_Terminate End Cls_Capture_Counter = " +
                 std::to_string(g_capture_counter));
}

void cls_Capture_HDMI::Advise() {
    if (cookie_ != 0) return;
    cookie_ = comp().AdviseSink(this);
    last_error_ = comp().GetLastError();
}

void cls_Capture_HDMI::UnAdvise() {
    Trace_String("*cls_Capture UnAdvise begin, index = " + std::to_string(index_) +
                 " ID_string = " + id_);
    if (cookie_ == 0) return;
    Trace_String("*cls_Capture_HDMI UnAdvise");
    comp().UnadviseSink(cookie_);
    cookie_ = 0;
}

void cls_Capture_HDMI::Ext_terminate() {
    release();
}

void cls_Capture_HDMI::Reset_Vidcap() {
    component_.reset();
    component_ = std::make_unique<platform::video::CaptureComponent>();
    attach_intake();
}

void cls_Capture_HDMI::xDelete_ocapture() {
    component_.reset();
}

void cls_Capture_HDMI::Ping() {
    Trace_String("*Ping-ed, m_index = " + std::to_string(index_) + "m_ID_string = " + id_);
}
