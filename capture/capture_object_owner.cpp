/*
 * Keeps the one capture object and takes it from creation to release, with errors caught under the
 * name of the step that raised them. The object is made when a crop is first set and reused after
 * that. Choosing a source looks for the saved camera and sets the crop again once it is found;
 * otherwise the selection window opens, unless it was cancelled.
 */
#include "capture/capture_object_owner.h"

#include "capture/capture_hdmi.h"
#include "capture/source_selection_window.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/trace.h"
#include "platform/dialogs.h"

namespace kw {

CaptureObjectOwner::CaptureObjectOwner() = default;
CaptureObjectOwner::~CaptureObjectOwner() = default;

void CaptureObjectOwner::Set_OBJ_Capture_Crop() {
    trapped("Set_OBJ_Capture_Crop of Form Form_capture_multi_file", [&] {
        if (!obj_) {
            obj_ = std::make_unique<cls_Capture_HDMI>();
            obj_->ID_string("obj_Capture_HDMI");
        }
        // The rotate setting goes first because set_HDMI_Crop decides by it whether to create the
        // turned bitmap.
        obj_->Capture_Rotate_RGB(rotate_);
        obj_->set_HDMI_Crop(g_Capture_Crop_Width, g_Capture_Crop_Height);
        obj_->Do_CROP(true);
    });
}

// Without a capture object the answer is false and no search is made.
bool CaptureObjectOwner::Found_Friendly() {
    return obj_ && obj_->Find_Friendly_Name();
}

void CaptureObjectOwner::Set_Source_and_Property() {
    if (g_Exiting) return;
    trapped("Set_Source_and_Property of Form Form_capture_multi_file", [&] {
        if (!obj_) Set_OBJ_Capture_Crop();
        if (obj_->Set_Source_from_Saved()) {
            Set_OBJ_Capture_Crop();
            return;
        }
        auto& select = platform::form<Form_select_Video>();
        if (select.m_was_Cancelled) {
            platform::dialogs::MsgBox("No video source selected!");
            return;
        }
        select.Show();
    });
}

void CaptureObjectOwner::Stop_Capture() {
    trapped("Stop_Capture of Sub Form_capture_multi_file", [&] {
        if (obj_) obj_->Stop_Capture();
    });
}

void CaptureObjectOwner::Terminate_obj_Capture_HDMI() {
    trapped("Terminate_obj_Capture_HDMI of Form Form_capture_multi_file", [&] {
        Trace_String("*Terminate_obj_Capture_HDMI, begin");
        if (obj_) {
            // Stopping announces the frames still queued, which needs a live object, so it comes
            // before UnAdvise and the release.
            Stop_Capture();
            obj_->UnAdvise();
            obj_.reset();
        }
        Trace_String("*Terminate_obj_Capture_HDMI, end");
    });
}

CaptureObjectOwner& capture_object_owner() {
    // Never destroyed: it may hold a capture object past the application's end.
    static auto* owner = new CaptureObjectOwner;
    return *owner;
}

}  // namespace kw
