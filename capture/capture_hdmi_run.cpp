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
        Trace_String("Capture_run begin Post-hit_frames = " + std::to_string(run_.post_hit_frames) +
                     "Max_frames = " + std::to_string(store_.max_frames));
        line = 3;
        // Frames of the last run still queued are that run's: announced before the
        // counters start again.
        if (frames_queued()) {
            if (announcing_allowed())
                Announce_Queued_Frames();
            else if (intake_)
                intake_->clear();
        }
        run_.hit_detected = false;
        run_.post_hit_count = 0;
        frame_.indicator = 0;
        frame_.counter = 0;
        frame_.failed = 0;
        jpeg_.over_size = 0;
        camera_lost_.clear();
        Clear_Collections();
        if (intake_) intake_->new_run();
        store_.highest_object = 0;
        // A run after a measured one measures from its own first frame.
        frame_.rate_from_next = frame_.mark_prev != 0;
        line = 4;
        run_.running = true;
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
    if (run_.running) {
        Trace_String(" *cls_capture Stop, object =  " + std::to_string(index_) +
                     " source = " + std::to_string(source_.num));
        comp().StopCapture();
        run_.running = false;
        store_.linear_switch = false;
        // Every frame taken before the stop is announced (the camera takes no more now).
        Announce_Queued_Frames();
    } else {
        Trace_String(" *cls_capture m_is_Running = False  ID = " + id_);
    }
}

void cls_Capture_HDMI::Pause_Capture() {
    Trace_String("*Pause_Capture, index = " + std::to_string(index_));
    if (!run_.running) return;
    comp().StopCapture();
    run_.paused = true;
    Announce_Queued_Frames();
}

void cls_Capture_HDMI::UnPause_Capture() {
    if (!run_.paused) return;
    frame_.rate_from_next = frame_.mark_prev != 0;
    comp().StartCapture();
    run_.paused = false;
}

void cls_Capture_HDMI::Capture_resume() {
    Capture_Run();
    run_.paused = false;
}
