// The capture window's load and activation: the question about heats the last run left
// started, the camera started when a source is saved, the source window brought in front
// when it waits for a choice, the marathon windows and the start PC's link.
#include <QFile>
#include <cstdlib>

#include "capture/source_selection_window.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/program_shell.h"
#include "core/scoped_flag.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_utils.h"
#include "marathon/registration_window.h"
#include "marathon/settime_window.h"
#include "platform/dialogs.h"
#include "platform/x11_frame.h"
#include "station/capture_window.h"

namespace dlg = platform::dialogs;

void Form_capture_multi_file::Form_Load() {
    kw::trapped("Form_Load of Form Form_capture_multi_file", [&] {
        Trace_String("*Form_capture_multi_file Form_Load, begin");
        m_Active_Heat = 9;
        Do_Sleep(500, true);
        const bool development = !g_Error_Trapping;
        Menu_debug->menuAction()->setVisible(development);
        Shape_circle->setVisible(development);
        if (g_Exiting) return;
        Command_phidget->setToolTip("Control box not attached");
        Label_program_version->setText(QString::fromStdString(g_Program_Version));
        // The window is never closed by its title bar: its unload is the program's end.
        Remove_Close_Menu(*this);
        int32_t left = Left(), top = Top(), width = Width(), height = Height();
        Get_Form_Pos(Name(), left, top, width, height);
        Move(left, top);
        Load_capture_folder();
        g_Show_Lanes = true;
        g_Show_Goalline = true;
        Arrange_Frames();
        Load_Event_name();
        Update_PC_Time();
        m_Load_Tick = Get_Mill_Time();
        // One box object: the burst of reports after its attach is locked out.
        create_phidget();
        menu_specials->menuAction()->setVisible(development);
        Set_Active_heat(0);
        if (m_Ring_Tone.empty()) {
            QFile f(":/sounds/ringtone.wav");
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray b = f.readAll();
                m_Ring_Tone.assign(b.begin(), b.end());
            }
        }
        Caption("Kelpwave Capture multi-file " + g_Program_Version);
        Timer1->start();
    });
}

void Form_capture_multi_file::Form_Activate() {
    // A window that this activation opens (an error report) must not start it again
    // inside itself, nor may an activation run while the window is being left.
    if (g_Exiting || m_Activating || m_Leaving) return;
    const kw::ScopedFlag done(m_Activating);
    kw::trapped("Form_Activate of Form Form_capture_multi_file", [&] {
        if (!g_Init_Done) kw::program_shell().initialize();
        // Once a run, whatever the camera does: the heats asked about are those the last
        // run left, never one this run has started since.
        if (!m_Recovery_Checked) {
            m_Recovery_Checked = true;
            if (Check_for_Active_Heats(false)) {
                const int answer = dlg::MsgBox(
                    "Kelpwave has detected one ore more started heats present at shutdown,\r\n"
                    "possibly following an abnormal shutdown of the program.\r\n"
                    " If you want to reload these heats, press OK, otherwise Cancel!",
                    dlg::vbOKCancel);
                // The program ending under the question (a SIGTERM, a logout) answers
                // nothing: the heats stay for the next start to ask about.
                if (g_Exiting) return;
                if (answer == dlg::vbOK)
                    Check_for_Active_Heats(true);
                else
                    Delete_Heat_ini_entries();
            }
        }
        // Choosing and starting the camera lets events through: a click may take the
        // operator to another window meanwhile, and what that showing did stays done.
        // Without a camera (none saved, the saved one not found) the rest of the
        // activation runs all the same.
        const std::string missing_before = m_Source_Missing;
        for (;;) {
            const unsigned hidden = m_Hidden_Count;
            activate_camera();
            if (m_Hidden_Count == hidden) break;
            if (!isVisible()) {
                // Switched to the replay window meanwhile: as that switch leaves it.
                if (m_Capturing)
                    g_Capture_Running = false;
                else
                    Stop_All_Captures();
                return;
            }
            // Left and shown again meanwhile: that activation is this one.
        }
        if (g_Marathon_Mode) {
            // Beside the capture window, which keeps the activation: the operator types
            // and captures there.
            platform::form<Form_Kelpwave_marathon>().Show_without_activation();
            platform::form<Frm_Kelpwave_Marathon_settime>().Hide();
        } else {
            Show_Marathon_Forms(false);
        }
        Check_TCP_Active();
        Command_marathon_replay->setVisible(g_Marathon_Mode);
        Check_Capture_Switch();
        m_First_Activation_Done = true;
        // The source window this activation opened waits for the official's choice: in
        // front, once the window manager has made this window active (shown by Activate,
        // this window is not mapped yet, and its activation, asked when it is, would put it
        // over the source window).
        if (m_Source_Missing != missing_before) {
            m_Source_Front_Pending = true;
            if (isActiveWindow()) source_window_to_front();
        }
    });
    // The judge went back to the replay window while the camera was being started.
    if (std::exchange(m_Replay_Came_Back, false)) Replay_Activated();
}

void Form_capture_multi_file::source_window_to_front() {
    auto* select = static_cast<Form_select_Video*>(
        platform::forms::find(std::type_index(typeid(Form_select_Video))));
    if (!select || !select->isVisible() || g_Exiting) {
        m_Source_Front_Pending = false;
        return;
    }
    select->raise();
    if (!platform::x11::ask_activation(*select, true)) select->activateWindow();
}

bool Form_capture_multi_file::activate_camera() {
    // No source saved: the camera stays off.
    if (std::atoi(m_saved_Video_prop_num.c_str()) < 0 ||
        Read_Ini_Value("capturesettings", "friendlyname", g_Ini_file_path, "") == "N/A")
        return false;
    // Coming back during a capture must not reset the camera and its frame counters
    // (a capture kept it running while the replay window was shown). "Restart camera"
    // starts a running camera anew, but never under a capture writing its frames.
    if (obj_Capture_HDMI_ && obj_Capture_HDMI_->Running()) {
        if (!m_Restart_Camera || m_Capturing) {
            g_Capture_Running = true;
            return true;
        }
        Stop_Capture();
    }
    const std::string saved =
        Read_Ini_Value("capturesettings", "friendlyname", g_Ini_file_path, "") + "\n" +
        Read_Ini_Value("capturesettings", "videoproperty", g_Ini_file_path, "");
    // Looked for once a run: the official answered (the source window) and the camera
    // stays off until he chooses a source or asks for a restart.
    if (saved == m_Source_Missing && !m_Restart_Camera) return false;
    Set_Source_and_Property();
    if (!m_Source_Found) {
        m_Source_Missing = saved;
        Trace_String("*obj_Capture_HDMI.SourcePropFound = False");
        return false;
    }
    m_Source_Missing.clear();
    Start_Camera();
    return true;
}
