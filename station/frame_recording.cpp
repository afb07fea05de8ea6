// Capture on and off, and the frame event that appends each compressed frame to the
// captured heat's recording.
#include <QApplication>
#include <QLocale>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/scoped_flag.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_utils.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/keys.h"
#include "platform/vb_error.h"
#include "recording/binary_file.h"
#include "recording/video_file_handler.h"
#include "station/capture_window.h"
#include "station/live_preview.h"
#include "viewer/replay_window.h"

namespace dlg = platform::dialogs;
namespace fs = std::filesystem;

namespace {

bool replay_shown() {
    const platform::Form* replay = kw::viewer::replay_window_if_loaded();
    return replay && replay->Visible();
}

}  // namespace

void Form_capture_multi_file::Handle_Capture_Start(int16_t i, std::optional<int32_t> on_tick) {
    if (!valid(i)) return;
    const int32_t from = on_tick ? *on_tick : platform::clock::tick_ms();
    kw::trapped("Handle_Capture_Start of Form Frm_capture", [&] {
        if (m_Capturing) {
            // The button and the control box's switch together: the running segment
            // keeps its file and its frames.
            QApplication::beep();
            Trace_String("*Capture already on, panel " + std::to_string(m_Capture_Panel));
            return;
        }
        if (!m_Heat[idx(i)].created) {
            QApplication::beep();
            dlg::MsgBox("No file initiated!");
            Trace_String("*No file initiated!");
            return;
        }
        if (!m_Heat[idx(i)].started() && !g_Marathon_Mode) {
            dlg::MsgBox("Heat not started!");
            Trace_String("*No file initiated!");
            return;
        }
        // The switch to the replay window stopped the camera (or is stopping it, in its
        // pause); a capture switched on there records all the same.
        if ((replay_shown() || m_Leaving) &&
            (!obj_Capture_HDMI_ || !obj_Capture_HDMI_->Running())) {
            Set_Source_and_Property();
            if (m_Source_Found) Start_Capture();
        }
        m_Max_JPG_size = 0;
        m_Min_JPG_size = 999999;
        m_Capture_Panel = i;
        Open_File_for_Direct_Append();
        if (!obj_Capture_File_Handler->File_open()) {
            m_Capture_Panel = -1;
            return;
        }
        if (obj_Capture_HDMI_) obj_Capture_HDMI_->Post_linear(true);
        m_Capture_From = from;
        m_Last_Capture_File = m_Heat[idx(i)].path;
        m_Appended_Count = 0;
        m_Capturing = true;
        m_Heat[idx(i)].capturing = true;
        ++g_Captured_Segments;
    });
}

void Form_capture_multi_file::Open_File_for_Direct_Append() {
    kw::trapped("Open_File_for_Direct_Append of Sub Form_capture_multi_file", [&] {
        m_Frames_Written = 0;
        Label_num_written->show();
        cls_VideoFile_handler& f = *obj_Capture_File_Handler;
        if (f.File_open()) f.Close_File();
        f.File_name(m_Heat[idx(m_Capture_Panel)].path);
        f.Cropped_X(g_Capture_Crop_Width);
        f.Cropped_Y(g_Capture_Crop_Height);
        try {
            f.Open_qx3_for_Append();
        } catch (const platform::VbError&) {
            // A header that does not load is said below, once.
            if (!f.File_open()) throw;
        }
        if (!f.header_writable()) {
            // Frames appended behind a header that cannot be written would never be
            // counted, and the heat's data is not there to keep.
            const std::string path = f.File_name();
            f.Close_File_clean();
            Label_num_written->hide();
            Trace_String("*Capture refused, damaged header: " + path);
            dlg::MsgBox(path +
                            "\r\nThe header of this recording is damaged: no frames are "
                            "captured into it. Finish this heat and capture into a new file.",
                        dlg::vbExclamation);
            return;
        }
        // The room the heat's start fixed in this recording, not another heat's.
        f.Set_JPG_Maxsize(f.record_room_for(f.RGB_Compressed_buffer_Size()));
        f.Position_at_End();
        // Its one writer while the capture runs: the judge's marks on it come here.
        f.Capturing(true);
    });
}

void Form_capture_multi_file::Handle_Capture_End(int16_t i, std::optional<int32_t> off_tick) {
    if (m_Capturing && obj_Capture_HDMI_ && !m_Draining) {
        // Every frame taken up to the moment of the capture-off is the capture's, however
        // long the window thread was held before it got here; one taken after it is not.
        const int32_t until = off_tick ? *off_tick : platform::clock::tick_ms();
        const kw::ScopedFlag draining(m_Draining);
        try {
            obj_Capture_HDMI_->Announce_Frames_Until(until);
            take_back_frames_after(until);
        } catch (...) {
            kw::report_or_rethrow("Handle_Capture_End of Form Frm_capture_multi_file");
        }
    }
    m_Capturing = false;
    // Capture off ends the heat that capture on opened, whichever panel is active now.
    const int16_t p = m_Capture_Panel >= 0 ? m_Capture_Panel : i;
    m_Capture_Panel = -1;
    if (valid(p)) m_Heat[idx(p)].capturing = false;
    if (!valid(p) || !m_Heat[idx(p)].created) return;
    kw::trapped("Handle_Capture_End of Form Frm_capture_multi_file", [&] {
        cls_VideoFile_handler& f = *obj_Capture_File_Handler;
        if (f.File_open()) {
            f.JPG_Sizes(m_Min_JPG_size, m_Max_JPG_size);
            f.Add_Segment_num();
            if (obj_Capture_HDMI_) {
                f.Add_Reduced_Quality_num(obj_Capture_HDMI_->Reduced_Quality_Num());
                f.Measured_fps(static_cast<int16_t>(
                    kw::round_half_even(static_cast<double>(obj_Capture_HDMI_->Measured_fps()))));
            }
            f.Last_Capture_time(std::to_string(Get_Local_Mill_Time()));
            f.Close_File();
        }
        Update_File_Size(p);
        Label_num_written->hide();
        // Back in the state the switch to the replay window leaves: the camera stopped.
        if (replay_shown() && !Visible()) Stop_Capture();
    });
}

void Form_capture_multi_file::obj_Capture_HDMI_HDMIreceived() {
    if (!g_Exiting) HDMI_event();
}

void Form_capture_multi_file::append_frame() {
    cls_Capture_HDMI& c = *obj_Capture_HDMI_;
    // Taken before the capture was switched on (announced late, after a hold): not its.
    if (platform::clock::tick_diff(c.last_Capture_mill(), m_Capture_From) < 0) return;
    const int32_t size = c.Last_JPG_Compressed_Size();
    cls_VideoFile_handler& f = *obj_Capture_File_Handler;
    const int32_t before = f.frames_appended();
    if (!f.Append_Compressed_RGB_Frame(c.last_Capture_local(), c.last_Capture_mill(),
                                       c.last_Capture_delta(), c.Last_used_JPG_quality(), size,
                                       c.Last_JPG_addr(), c.HDMI_events())) {
        capture_write_failed(f.last_write_error());
        return;
    }
    // A frame the recording refused is neither counted nor measured.
    if (f.frames_appended() == before) return;
    m_Appended_Ticks[m_Appended_Count++ % m_Appended_Ticks.size()] = c.last_Capture_mill();
    m_Max_JPG_size = std::max(m_Max_JPG_size, size);
    m_Min_JPG_size = std::min(m_Min_JPG_size, size);
    ++m_Frames_Written;
    Label_num_written->setText(QString::number(m_Frames_Written));
}

void Form_capture_multi_file::take_back_frames_after(int32_t until) {
    // The frames announced before the capture-off was handled, taken after its moment.
    int32_t later = 0;
    const auto known =
        static_cast<uint32_t>(std::min<size_t>(m_Appended_Count, m_Appended_Ticks.size()));
    while (static_cast<uint32_t>(later) < known &&
           platform::clock::tick_diff(
               m_Appended_Ticks[(m_Appended_Count - 1 - static_cast<uint32_t>(later)) %
                                m_Appended_Ticks.size()],
               until) > 0)
        ++later;
    cls_VideoFile_handler& f = *obj_Capture_File_Handler;
    later = std::min(later, f.frames_appended());
    if (later <= 0 || !f.File_open()) return;
    f.Drop_Appended_Records(later);
    m_Appended_Count -= static_cast<uint32_t>(later);
    m_Frames_Written -= later;
    Label_num_written->setText(QString::number(m_Frames_Written));
}

void Form_capture_multi_file::capture_write_failed(int error) {
    // The heat's capture ends here with its whole records (the writer cut off the part
    // of the last one), so the next frames do not fail again; the message comes once,
    // after the frame event, and the other heats go on as they were.
    const int16_t panel_captured = m_Capture_Panel;
    const std::string file = valid(panel_captured) ? m_Heat[idx(panel_captured)].path : "";
    const int32_t kept = m_Frames_Written;
    // Nothing more goes in: the frames still queued are not appended.
    m_Capturing = false;
    Handle_Capture_End(panel_captured);
    const std::string folder = fs::path(file).parent_path().string();
    const std::string text =
        "The capture was stopped: the recording " + fs::path(file).filename().string() +
        " could not be written in the capture folder " + folder + " (" + std::strerror(error) +
        "; " + kw::station::free_space_text(folder) + " free there). The " + std::to_string(kept) +
        " frames captured before are kept.";
    Trace_String("*" + text);
    Write_Eventlog(text);
    QTimer::singleShot(0, this, [text] { dlg::MsgBox(text, dlg::vbExclamation); });
}

void Form_capture_multi_file::HDMI_event() {
    // Trapped by hand: the place's text is made only when something fails, not per frame.
    try {
        if (g_Exiting || (m_Appending && g_Direct_Compression) || !obj_Capture_HDMI_) return;
        // A capture-off is appending what was queued before it: nothing else meanwhile.
        if (m_Draining) {
            if (m_Capturing) append_frame();
            return;
        }
        feed_performance_window();
        // A modal window blocks this one: the release of the mouse button that holds
        // Capture never reaches the program's windows; off X, Qt's button state says it.
        if (m_Blocked) m_Hold->check_buttons();
        if (!obj_Capture_HDMI_) return;
        // With the replay window shown only a running capture is served: its frames are
        // the next heat's finish.
        if (replay_shown()) {
            if (m_Capturing) append_frame();
            return;
        }
        if (++m_Frame_Event_Count > 6) {
            m_Frame_Event_Count = 0;
            Update_Heat_Times();
        }
        if (m_Capturing) append_frame();
        obj_Capture_HDMI_->Draw_Running_Arm_2(
            *Picture_HDMI_arm,
            m_Capturing ? platform::gdi::RGB(255, 0, 0) : platform::gdi::RGB(0, 0, 255));
        // Esc asks once a press, from its press event (esc_pressed): a tap let go before
        // this frame is handled asks too, its release may never come (a box opened over
        // the window takes it), and a held Esc is one press.
        if (m_Esc_Presses != m_Esc_Press_Done) {
            m_Esc_Press_Done = m_Esc_Presses;
            Trace_String("*Key = 27, abort");
            Handle_Abort(m_Active_Start_Heat);
        }
        if (platform::Form* preview =
                platform::forms::find(std::type_index(typeid(Frm_fullscreen))))
            if (preview->Visible()) Paint_Preview();
    } catch (...) {
        kw::report_or_rethrow("DV_event of Form Form_capture_multi_file");
    }
}

std::string kw::station::free_space_text(const std::string& folder) {
    const int64_t free_bytes = kw::disk_space_available(folder);
    if (free_bytes < 0) return "an unknown amount";
    if (free_bytes < 1048576) return std::to_string(free_bytes / 1024) + " kB";
    return QLocale().toString(static_cast<double>(free_bytes) / 1048576.0, 'f', 1).toStdString() +
           " MB";
}

void Form_capture_multi_file::Print_num_Captured() {
    Label_num_written->setText(QString::number(m_Frames_Written));
}
