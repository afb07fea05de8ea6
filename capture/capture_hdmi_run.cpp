// The capture object's run control: a run started, stopped, paused and resumed, the
// frames queued before each of these announced first.
#include <exception>

#include "capture/capture_hdmi.h"
#include "capture/frame_intake.h"
#include "core/trace.h"
#include "platform/dialogs.h"
#include "platform/vb_error.h"

namespace dlg = platform::dialogs;

void cls_Capture_HDMI::Capture_Run() {
    int16_t line = 1;
    try {
        Trace_String("Capture_run begin Post-hit_frames = " + std::to_string(post_hit_frames_) +
                     "Max_frames = " + std::to_string(max_frames_));
        line = 3;
        // Frames of the last run still queued are that run's: announced before the
        // counters start again.
        if (frames_queued()) {
            if (announcing_allowed())
                Announce_Queued_Frames();
            else if (intake_)
                intake_->clear();
        }
        hit_detected_ = false;
        post_hit_count_ = 0;
        indicator_ = 0;
        frame_counter_ = 0;
        failed_frames_ = 0;
        over_size_ = 0;
        camera_lost_.clear();
        Clear_Collections();
        if (intake_) intake_->new_run();
        highest_object_ = 0;
        // A run after a measured one measures from its own first frame.
        rate_from_next_ = mark_prev_ != 0;
        line = 4;
        running_ = true;
        Advise();
        sync_intake();
        route_frames();
        comp().StartCapture();
        last_error_ = comp().GetLastError();
        Trace_String("*Capture_Run end ");
    } catch (const platform::VbError& e) {
        dlg::MsgBox("Capture_run error at " + std::to_string(line) +
                    " description = " + e.description());
    } catch (const std::exception& e) {
        dlg::MsgBox("Capture_run error at " + std::to_string(line) + " description = " + e.what());
    }
}

void cls_Capture_HDMI::Stop_Capture() {
    if (running_) {
        Trace_String(" *cls_capture Stop, object =  " + std::to_string(index_) +
                     " source = " + std::to_string(source_num_));
        comp().StopCapture();
        running_ = false;
        linear_switch_ = false;
        // Every frame taken before the stop is announced (the camera takes no more now).
        Announce_Queued_Frames();
    } else {
        Trace_String(" *cls_capture m_is_Running = False  ID = " + id_);
    }
}

void cls_Capture_HDMI::Pause_Capture() {
    Trace_String("*Pause_Capture, index = " + std::to_string(index_));
    if (!running_) return;
    comp().StopCapture();
    paused_ = true;
    Announce_Queued_Frames();
}

void cls_Capture_HDMI::UnPause_Capture() {
    if (!paused_) return;
    rate_from_next_ = mark_prev_ != 0;
    comp().StartCapture();
    paused_ = false;
}

void cls_Capture_HDMI::Capture_resume() {
    Capture_Run();
    paused_ = false;
}
