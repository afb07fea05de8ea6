// The capture window's control of its capture object: crop and rotation, the source,
// start, pause, stop and restart, the running rate, and a camera lost.
#include "capture/source_selection_window.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "platform/dialogs.h"
#include "station/capture_window.h"

namespace dlg = platform::dialogs;

void Form_capture_multi_file::Set_OBJ_Capture_Crop() {
    kw::trapped("Set_OBJ_Capture_Crop of Form Form_capture_multi_file", [&] {
        if (!obj_Capture_HDMI_) {
            obj_Capture_HDMI_ = std::make_unique<cls_Capture_HDMI>();
            obj_Capture_HDMI_->ID_string("obj_Capture_HDMI");
            obj_Capture_HDMI_->HDMIreceived = [this] { obj_Capture_HDMI_HDMIreceived(); };
            obj_Capture_HDMI_->set_camera_watcher(this);
            // The preview reads the crop only while a frame is handled.
            obj_Capture_HDMI_->set_crop_on_request(true);
            // A window thread held up by the judge's work loses no frame.
            obj_Capture_HDMI_->set_intake_thread(true);
        }
        obj_Capture_HDMI_->Capture_Rotate_RGB(m_Capture_Rotate);
        obj_Capture_HDMI_->set_HDMI_Crop(g_Capture_Crop_Width, g_Capture_Crop_Height);
        obj_Capture_HDMI_->Do_CROP(true);
        if (g_Capture_Rotated) {
            m_Centre_Offset_X =
                static_cast<int16_t>(kw::round_half_even((1920 - g_Capture_Crop_Width) / 2.0));
            m_Centre_Offset_Y =
                static_cast<int16_t>(kw::round_half_even((1080 - g_Capture_Crop_Height) / 2.0));
        }
    });
}

void Form_capture_multi_file::Set_Source_and_Property() {
    if (g_Exiting) return;
    m_Source_Found = false;
    kw::trapped("Set_Source_and_Property of Form Form_capture_multi_file", [&] {
        if (!obj_Capture_HDMI_) Set_OBJ_Capture_Crop();
        m_Source_Found = obj_Capture_HDMI_->Set_Source_from_Saved();
        if (m_Source_Found) {
            Set_OBJ_Capture_Crop();
            return;
        }
        auto& select = platform::form<Form_select_Video>();
        if (select.m_was_Cancelled) {
            dlg::MsgBox("No video source selected!");
            return;
        }
        select.Show();
    });
}

void Form_capture_multi_file::Start_Camera() {
    kw::trapped("Start_Camera of Form Form_capture_multi_file", [&] {
        Start_Capture();
        g_Capture_Running = true;
        set_camera_message("");
        Trace_String("*Form_capture_multi_file Start_Camera, end");
    });
}

void Form_capture_multi_file::Start_Capture() {
    kw::trapped("Start_Capture of Form Form_capture_multi_file", [&] {
        // Closed at an exit() before the destructors of what the camera makes.
        kw::station::register_exit_close();
        Trace_String("*Form_capture_multi_file Start_Capture, begin");
        if (!obj_Capture_HDMI_) Set_OBJ_Capture_Crop();
        obj_Capture_HDMI_->Do_log_time(true);
        obj_Capture_HDMI_->Post_linear(false);
        obj_Capture_HDMI_->MaxFrames(1);
        obj_Capture_HDMI_->Capture_Run();
        // A press made just before the camera stopped is not acted on at its restart.
        m_Esc_Press_Done = m_Esc_Presses;
        Trace_String("*obj_Capture_HDMI.Last_Error =" + obj_Capture_HDMI_->Last_Error());
    });
}

void Form_capture_multi_file::Stop_Capture() {
    kw::trapped("Stop_Capture of Sub Form_capture_multi_file", [&] {
        if (obj_Capture_HDMI_) obj_Capture_HDMI_->Stop_Capture();
    });
}

void Form_capture_multi_file::Pause_Camera(bool pause) {
    if (!obj_Capture_HDMI_) return;
    if (pause) {
        obj_Capture_HDMI_->Pause_Capture();
    } else {
        obj_Capture_HDMI_->UnPause_Capture();
        m_Esc_Press_Done = m_Esc_Presses;  // as at a restart of the camera
    }
}

void Form_capture_multi_file::Terminate_obj_Capture_HDMI() {
    kw::trapped("Terminate_obj_Capture_HDMI of Form Form_capture_multi_file", [&] {
        Trace_String("*Terminate_obj_Capture_HDMI, begin");
        if (obj_Capture_HDMI_) {
            Stop_Capture();
            obj_Capture_HDMI_->UnAdvise();
            obj_Capture_HDMI_->HDMIreceived = nullptr;
            obj_Capture_HDMI_->set_camera_watcher(nullptr);
            obj_Capture_HDMI_.reset();
        }
        Trace_String("*Terminate_obj_Capture_HDMI, end");
    });
}

void Form_capture_multi_file::Restart_Camera() {
    // A fresh object set up as the first one was, so that a restart keeps crop,
    // rotation and source.
    try {
        if (obj_Capture_HDMI_) obj_Capture_HDMI_->Stop_Capture();
    } catch (...) {
    }
    try {
        Terminate_obj_Capture_HDMI();
        Set_OBJ_Capture_Crop();
        if (obj_Capture_HDMI_ && obj_Capture_HDMI_->Set_Source_from_Saved()) Start_Capture();
    } catch (...) {
    }
}

bool Form_capture_multi_file::Found_Friendly() {
    return obj_Capture_HDMI_ && obj_Capture_HDMI_->Find_Friendly_Name();
}

void Form_capture_multi_file::Update_Running_Fps() {
    if (g_Exiting || !obj_Capture_HDMI_) return;
    const int16_t fps = obj_Capture_HDMI_->Running_Fps();
    if (fps > 0) {
        Label_running_FPS->setStyleSheet(fps > 27 ? "color: rgb(255,0,0)" : "color: rgb(0,0,255)");
        Label_running_FPS->setProperty("kw_colour", fps > 27 ? "red" : "blue");
        Label_running_FPS->show();
        Label_running_FPS->setText(QString::number(fps) + " f/s");
        Label_running_FPS->repaint();
    }
}

void Form_capture_multi_file::camera_lost(const std::string& message) {
    g_Capture_Running = false;
    set_camera_message(message);
    Write_Eventlog("Capture window: " + message);
    // Frames written so far are counted into the header now; the camera sends no more.
    if (m_Capturing) Handle_Capture_End(m_Capture_Panel);
}
