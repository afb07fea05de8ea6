// Between the capture window and the replay window: the switch to the replay (the camera
// left running only under a capture), "View last Finished heat", "View recording", the
// marathon's "Video   Replay", and the judge's return to the replay window.
#include <QApplication>
#include <QToolTip>
#include <algorithm>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/program_shell.h"
#include "core/scoped_flag.h"
#include "core/text_utils.h"
#include "core/trace.h"
#include "core/window_utils.h"
#include "platform/dialogs.h"
#include "platform/x11_frame.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "station/capture_window.h"
#include "viewer/replay_window.h"

namespace dlg = platform::dialogs;

void Form_capture_multi_file::Command_marathon_replay_Click() {
    if (!Switch_to_Replay()) return;
    // The button is there in marathon mode only.
    if (g_Marathon_Mode) Open_Capture_For_Replay();
}

void Form_capture_multi_file::Open_Capture_For_Replay() {
    auto& replay = platform::form<Frm_vazad_2>();
    // A second click in the switch's pause, or the switch failed.
    if (m_Leaving || !replay.isVisible() || isVisible()) return;
    kw::trapped("Open_Capture_For_Replay of Sub Form_capture_multi_file", [&] {
        // This run's last capture, else the last heat finished (as Ctrl+L).
        std::string path = m_Last_Capture_File;
        if (path.empty() && g_Last_Captured_File != "N/A") path = g_Last_Captured_File;
        const bool open = obj_QX3_Player && obj_QX3_Player->File_open();
        if (path.empty() || !FileExists(path)) {
            // What the judge opened himself stays.
            if (open) return;
            dlg::MsgBox(
                "No recording captured yet to replay.\r\nCapture the finishes first, or open a "
                "recording with Ctrl+O.",
                dlg::vbInformation);
            replay.Tell_Open_Refused({});
            return;
        }
        if (m_Capturing && m_Capture_Panel >= 0 && path == m_Heat[idx(m_Capture_Panel)].path) {
            // Not read while it is written: its header counts the frames at capture off.
            // The judge's recording stays (the window tells of the capture on).
            if (open) return;
            dlg::MsgBox("A capture is on into\r\n" + path +
                            "\r\nIt opens here once the capture is off: switch it off, then "
                            "\"Video Capture\" and \"Video   Replay\".",
                        dlg::vbInformation);
            replay.Tell_Open_Refused({});
            return;
        }
        // Opened again when it is open already: the frames captured since are in it, and
        // the judge stays at his field.
        const int field = open && replay.current_file() == path ? replay.Slider_play->value() : 1;
        replay.Handle_Open_File(path);
        if (replay.current_file() == path && field > 1)
            replay.Slider_play->setValue(std::min(field, replay.Slider_play->maximum()));
    });
}

void Form_capture_multi_file::leave_camera_for_replay() {
    // A Capture button still held (the replay window clicked meanwhile) is a capture on:
    // it goes on to its release.
    if (!m_Capturing) {
        Stop_All_Captures();
        Flush_DV_events();
    }
    // Decided after the pause, from the capture as it is now: the control box's switch
    // may have turned it on or off meanwhile.
    if (m_Capturing) {
        // Heats overlap: the next heat's finish is recorded while the judge works on the
        // last one. The camera runs on, and the viewer draws and plays as without it.
        if (obj_Capture_HDMI_ && !obj_Capture_HDMI_->Running()) {
            Set_Source_and_Property();
            if (m_Source_Found) Start_Capture();
        }
        g_Capture_Running = false;
    } else if (obj_Capture_HDMI_ && obj_Capture_HDMI_->Running()) {
        Stop_All_Captures();
    }
}

void Form_capture_multi_file::Replay_Activated() {
    // Asked again by the activation that is starting the camera, once it has.
    if (m_Activating) {
        m_Replay_Came_Back = true;
        return;
    }
    if (m_Leaving || g_Exiting) return;
    kw::trapped("Replay_Activated of Sub Form_capture_multi_file", [&] {
        // Running for this window: the replay waits for no camera once it is left.
        if (g_Capture_Running) leave_camera_for_replay();
        if (!m_Capturing || m_Capture_Told == m_Capture_From) return;
        m_Capture_Told = m_Capture_From;
        dlg::MsgBox(
            "A capture is on: the camera goes on recording the heat while you replay.\r\n"
            "Switch the capture off when the heat is in.",
            dlg::vbInformation);
    });
}

bool Form_capture_multi_file::Switch_to_Replay() {
    // Its pause lets events through: a second click there does not switch again.
    if (m_Leaving) return false;
    // Hidden, the window would let the held button go and cut the finish off.
    if (m_Hold->held()) {
        QApplication::beep();
        QToolTip::showText(Command_Capture->mapToGlobal(QPoint(0, Command_Capture->height())),
                           kHeldNoReplay, Command_Capture);
        return false;
    }
    const kw::ScopedFlag done(m_Leaving);
    // The keys typed from the click on are for the replay window, also while the camera
    // stops and before the window manager has given it the keys.
    platform::x11::hand_keys_to(platform::form<Frm_vazad_2>(), false);
    kw::trapped("Switch_to_Replay of Sub Form_capture_multi_file", [&] {
        leave_camera_for_replay();
        Hide();
        // Its show brings the marathon windows in marathon mode.
        platform::form<Frm_vazad_2>().Show();
    });
    return true;
}

void Form_capture_multi_file::item_view_last_Click() {
    // The switch's pause lets events through: pressed again there, it runs once.
    if (m_Viewing_Last) return;
    const kw::ScopedFlag done(m_Viewing_Last);
    kw::trapped("item_view_last_Click of Sub Form_capture_multi_file", [&] {
        Trace_String(std::string("*FCMF item_view_last_Click, m_Appending = ") +
                     (m_Appending ? "True" : "False"));
        if (m_Appending) {
            QApplication::beep();
            return;
        }
        if (!Switch_to_Replay()) return;
        // Beside the replay window, which keeps the keys: the judge steps through the
        // heat there (a window shown activated takes them once the window manager has
        // mapped it, after anything activated meanwhile).
        // In marathon mode the Set Time window stands there instead.
        if (!g_Marathon_Mode) platform::form<Frm_results>().Show_without_activation();
        auto& replay = platform::form<Frm_vazad_2>();
        replay.Open_last_File();
        if (replay.isVisible()) replay.Show();
    });
}

void Form_capture_multi_file::item_view_recording_Click() {
    kw::trapped("item_view_recording_Click of Sub Form_capture_multi_file", [&] {
        if (m_Hold->held()) {
            QApplication::beep();
            return;
        }
        leave_camera_for_replay();
        platform::form<Frm_vazad_2>().Show();
    });
}
