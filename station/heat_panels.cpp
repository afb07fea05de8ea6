// New file, Finish and Clear_Heat, the capture folder, the size and time texts, and the
// heat start and abort of the capture window's panels.
#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <cmath>
#include <filesystem>
#include <functional>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/program_shell.h"
#include "core/settings_file.h"
#include "core/step_job.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_utils.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/event_time.h"
#include "platform/vb_error.h"
#include "race/heat_names.h"
#include "recording/video_file_handler.h"
#include "station/capture_window.h"
#include "viewer/replay_window.h"

namespace dlg = platform::dialogs;
namespace fs = std::filesystem;

namespace {

bool is_file(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

}  // namespace

// --- capture folder and texts -------------------------------------------------------

void Form_capture_multi_file::Load_capture_folder() {
    kw::trapped("Load_capture_folder of Sub Form_capture_multi_file", [&] {
        std::string folder = Read_Ini_Value("devuv", "save_folder1", g_Ini_file_path);
        // None chosen yet: New file refuses it until the operator chooses one (kept
        // empty, so that a folder "NoFolder" in the working folder is not taken).
        const bool none = folder == "N/A";
        m_Capture_Folder = none ? std::string() : folder;
        Lbl_capture_folder->setText(none ? "NoFolder" : QString::fromStdString(folder));
    });
}

void Form_capture_multi_file::Lbl_capture_folder_Click() {
    kw::trapped("Lbl_capture_folder_Click of Form Form_capture_multi_file", [&] {
        const kw::WaitGuard guard(this);
        // The picker starts at the capture folder, else at the data folder.
        const std::string chosen =
            dlg::browse_folder("Capture folder", kw::settings::start_folder());
        if (chosen.empty() || !guard.holds()) return;
        Write_Ini_Value("Dedoz", "save_folder1", chosen, g_Ini_file_path);
        Load_capture_folder();
    });
}

void Form_capture_multi_file::Update_File_Size(int16_t i) {
    kw::trapped("Update_File_size of Form Form_capture_multi_file", [&] {
        if (!valid(i)) return;
        const std::string& name = m_Heat[idx(i)].path;
        // A recording gone from the disk (a reloaded heat's) has no segments: the file
        // object's count is another recording's.
        if (name.empty() || !is_file(name)) {
            panel[idx(i)].Label_file_size->setText("0 MB");
            return;
        }
        std::error_code ec;
        const auto bytes = fs::file_size(name, ec);
        const double mib = ec ? 0.0 : static_cast<double>(bytes) / 1048576.0;
        const double tenths = static_cast<double>(kw::round_half_even(mib * 10.0)) / 10.0;
        QString size = QString::number(tenths, 'f', 1);
        size.replace('.', QLocale().decimalPoint());
        panel[idx(i)].Label_file_size->setText(
            QString::number(obj_Capture_File_Handler->Current_Segments_num()) + "/" + size + "MB");
    });
}

void Form_capture_multi_file::Update_Heat_Times() {
    kw::trapped("Update_heat_times of Form Form_capture_multi_file", [&] {
        for (int16_t i = 0; i < kPanels; ++i) {
            if (!m_Heat[idx(i)].started()) continue;
            const int32_t pc = m_Heat[idx(i)].start_pc_mill;
            const int32_t local = m_Heat[idx(i)].start_local_mill;
            const int32_t elapsed = pc >= 1 ? platform::clock::tick_diff(Get_Mill_Time(), pc)
                                            : Get_Local_Mill_Time() - local;
            if (g_Marathon_Mode) continue;
            panel[idx(i)].Label_heat_time->setText(
                QString::fromStdString(Display_Mill_Time(elapsed, false)));
            panel[idx(i)].Label_heat_time->repaint();
        }
    });
}

// --- New file -----------------------------------------------------------------------

void Form_capture_multi_file::Command_newFile_Click(int16_t i) {
    if (!valid(i)) return;
    kw::trapped("Cmd_New_file_Click of Form Frm_capture", [&] {
        const int32_t now = Get_Mill_Time();
        if (m_NewFile_Accepted_Once && platform::clock::tick_diff(now, m_Last_NewFile_Tick) < 2000)
            return;
        m_NewFile_Accepted_Once = true;
        m_Last_NewFile_Tick = now;
        // The window's one file object is writing the running capture.
        if (m_Capturing) {
            QApplication::beep();
            Trace_String("*New file refused while capturing");
            return;
        }
        Hide_Video_preview();

        if (obj_Capture_HDMI_) {
            g_Capture_Property_Text = obj_Capture_HDMI_->Current_FriendlyName() + " / " +
                                      obj_Capture_HDMI_->Current_PropertyString();
            const int32_t ten = obj_Capture_HDMI_->HDMI_10_mill();
            if (ten > 0)
                g_Actual_Sample_Text = obj_Capture_HDMI_->HDMI_Sample_Dimensions() + ", " +
                                       std::to_string(static_cast<int32_t>(1000.0 / (ten / 10.0))) +
                                       " fps";
        }

        const std::string folder = m_Capture_Folder;
        if (!FolderExists(folder)) {
            dlg::MsgBox("Can't find Capture Folder!");
            return;
        }
        // A finished heat's recording is no longer the panel's.
        const kw::station::HeatPanelState& heat = m_Heat[idx(i)];
        if (!heat.finished && is_file(heat.path)) {
            dlg::MsgBox("File already initated. Click Finish If you want to initiate a new file!");
            return;
        }
        const std::string heat_id = panel[idx(i)].Text_Heat_ID->text().toStdString();
        if (heat_id.empty()) {
            dlg::MsgBox("No Heat ID given!");
            return;
        }
        const std::string name =
            kw::station::recording_file_name(g_Event_Name, heat_id, Now_Date_Time_Text());
        if (name.size() > kw::station::kMaxFileNameBytes) {
            dlg::MsgBox(
                "File error! The file name would be too long! \r\nShorten the Heat ID or "
                "the event name.");
            return;
        }
        std::string path =
            kw::station::recording_path(folder, g_Event_Name, heat_id, Now_Date_Time_Text());
        if (path.empty()) {
            dlg::MsgBox(
                "File error! Check capture folder! \r\nThe file name would leave the "
                "capture folder.");
            return;
        }
        // The attempted path shows until the panel takes the recording; "View last
        // Finished heat" still names the last finished one.
        m_Heat[idx(i)] = kw::station::HeatPanelState{};
        m_Heat[idx(i)].path = path;
        show_file_name(i);

        cls_VideoFile_handler& f = *obj_Capture_File_Handler;
        f.File_name(path);
        f.Create_File();
        if (f.File_num() == 0) return;
        // A recording of that name exists (same Heat ID within the second, a clock stepped
        // back): the new one was made beside it.
        if (f.File_name() != path) {
            path = f.File_name();
            m_Heat[idx(i)].path = path;
            show_file_name(i);
        }
        // A recording whose header did not go in whole (a full disk) is no recording:
        // it goes, the panel stays without one, and the operator hears why now rather
        // than when Capture is pressed as the boats cross.
        const auto creation_failed = [&](const std::string& why) {
            f.Close_File_clean();
            std::error_code gone;
            fs::remove(path, gone);
            m_Heat[idx(i)] = kw::station::HeatPanelState{};
            show_file_name(i);
            const std::string text = "The recording could not be created in the capture folder " +
                                     folder + " (" + why + "; " +
                                     kw::station::free_space_text(folder) +
                                     " free there). No file is initiated for this heat.";
            Trace_String("*" + text);
            dlg::MsgBox(text, dlg::vbExclamation);
        };
        try {
            // The set-up stored by the live preview, never the markers of a judged recording.
            // An unstored goal line fits the picture this camera records, not the display
            // crop a recording opened in the replay window left behind.
            const kw::judging::LaneSetup setup = kw::station::read_lane_setup(
                g_Marathon_Mode, g_Capture_Rotated ? g_Capture_Crop_Height : g_Capture_Crop_Width,
                g_Capture_Rotated ? g_Capture_Crop_Width : g_Capture_Crop_Height);
            f.Cropped_X(g_Capture_Crop_Width);
            f.Cropped_Y(g_Capture_Crop_Height);
            f.Set_Screen_HDC(&hDC());
            // Until the rate is measured (frame 131) the format's own rate tells.
            float fps = obj_Capture_HDMI_ ? obj_Capture_HDMI_->Measured_fps() : 0.0f;
            if (fps == 0.0f && obj_Capture_HDMI_) fps = obj_Capture_HDMI_->Format_fps();
            f.RGB_interlaced(fps <= 45.0f);
            f.RGB_Rotated(g_Capture_Rotated);
            f.Initial_Quality(g_JPG_Quality);
            f.RGB_Topdelim_Y(setup.Top_Delimiter_Y);
            f.Create_QX3_header();
            // Create_QX3_header closed the file: the remaining fields go in through a reopen.
            if (!f.Open_RGB_File()) return creation_failed("its header could not be read back");
            f.Start_Lane_Zero(setup.Lane_Zero);
            const std::string info = obj_Capture_HDMI_
                                         ? obj_Capture_HDMI_->Current_FriendlyName() + " " +
                                               obj_Capture_HDMI_->Current_PropertyString()
                                         : std::string(" ");
            f.Capture_Info(info);
            f.Event_name(g_Event_Name);
            f.Show_goalline(setup.Show_Goalline_Option);
            f.Set_Goal_Line(setup.Goalline_X1, setup.Goalline_Y1, setup.Goalline_X2,
                            setup.Goalline_Y2);
            f.Lanes_flipped(setup.Flip_Lanes);
            f.Num_Lanes(setup.Lane_Count);
            f.Lanes_locked(true);
            f.Lanes_Visible(setup.Show_Lanes_Option);
            f.File_comment1(g_JPG_Bench_Text);
            for (int16_t lane = 1; lane <= setup.Lane_Count && lane <= 16; ++lane) {
                const Cls_lane& marker = setup.Lanes[static_cast<size_t>(lane - 1)];
                f.File_Lane_Pos(lane, marker.X(), marker.Y());
            }
            f.heat_id(1, heat_id);
            f.Clear_Heats();
            f.Write_QX3_header();
            f.Close_File();
        } catch (const platform::VbError& e) {
            return creation_failed(e.description());
        }

        m_Heat[idx(i)].made(path);
        show_file_name(i);
        set_file_name_colour(i, "black");
        // The last heat's Finish is no finish of this one.
        panel[idx(i)].Command_Finish->setStyleSheet(QString());
        ++g_Init_Files;
        // The pending window messages go through once: the window may be unloaded there,
        // or the panel's new file started, finished or replaced.
        const kw::WaitGuard guard(this);
        platform::clock::pump_events();
        if (!guard.holds()) return;
        const kw::station::HeatPanelState& made = m_Heat[idx(i)];
        if (made.path != path || !made.created || made.finished || made.aborted || made.started())
            return;
        Update_File_Size(i);
        show_started(i, false);
        panel[idx(i)].Label_heat_time->setText(QString::fromStdString(Display_Mill_Time(0, false)));
        panel[idx(i)].Label_start_time->setText(QString::fromStdString(Display_Start_Time(0)));
        // Space captures: the heat starts by its Start clicked, the start PC or the box.
        keys_to_capture();
        Send_Active_Heat_Message();
        if (g_Marathon_Mode) Handle_Start_Event(i);
    });
}

// --- Finish -------------------------------------------------------------------------

void Form_capture_multi_file::Command_Finish_Click(int16_t i, Qt::KeyboardModifiers held) {
    if (!valid(i)) return;
    kw::trapped("Command_Finish_Click of Form Form_capture_multi_file", [&] {
        if (m_Capturing) {
            QApplication::beep();
            return;
        }
        panel[idx(i)].Command_Finish->setStyleSheet("background-color: rgb(0,255,0)");
        if (m_Appending) {
            QApplication::beep();
            return;
        }
        Clear_Heat(i);
        if (!m_Heat[idx(i)].finished) return;
        const std::string path = m_Heat[idx(i)].path;
        if (held & Qt::ControlModifier) {
            Stop_All_Captures();
            auto& replay = platform::form<Frm_vazad_2>();
            // Shown as it is: no resize of the judge's, so no scale drawn over the last
            // recording's picture, which stays where the open is refused.
            replay.Visible(true);
            replay.Handle_Open_File(path);
        }
        if (held & Qt::AltModifier) {
            Panel& p = panel[idx(i)];
            m_Heat[idx(i)] = kw::station::HeatPanelState{};
            show_file_name(i);
            p.Text_Heat_ID->clear();
            p.Label_heat_time->clear();
            p.Label_start_time->clear();
            p.Label_file_size->clear();
        }
    });
}

void Form_capture_multi_file::Clear_Heat(int16_t i) {
    if (!valid(i)) return;
    kw::trapped("Clear_Heat of Form Form_capture_multi_file", [&] {
        kw::station::HeatPanelState& heat = m_Heat[idx(i)];
        const std::string path = heat.path;
        // A recording deleted meanwhile has no size: the failure is reported and the
        // panel keeps its heat.
        if (!path.empty() && Get_File_Size(path) > 1048576) {
            g_Last_Captured_File = path;
            Write_Ini_Value("Dedoz", "last_captured_file", path, g_Ini_file_path);
        }
        if (is_file(path)) {
            // A capture killed before its close left the header's counts short.
            cls_VideoFile_handler count;
            count.ID_string("Finish");
            count.File_name(path);
            count.Recount_Records();
        }
        heat.finish();
        show_started(i, false);
        set_file_name_colour(i, "green");
        show_file_name(i);
        Write_Ini_Value("active_heats", "Heat" + std::to_string(i),
                        heat.active_heats_entry(panel[idx(i)].Text_Heat_ID->text().toStdString()),
                        g_Ini_file_path);
    });
}

// --- start and abort ----------------------------------------------------------------

namespace {

// Notes when a button was let go (the click's moment), or Enter pressed on it, by the
// event's own time.
class ReleaseTime : public QObject {
  public:
    explicit ReleaseTime(std::function<void(QObject*, int32_t)> noted) : noted_(std::move(noted)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        const bool release =
            (type == QEvent::MouseButtonRelease &&
             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) ||
            (type == QEvent::KeyPress && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                                          static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter));
        if (release)
            noted_(watched, platform::event_tick(static_cast<QInputEvent*>(event)->timestamp()));
        return false;
    }

  private:
    std::function<void(QObject*, int32_t)> noted_;
};

}  // namespace

void Form_capture_multi_file::watch_start_click(QObject* button) {
    if (!m_Click_Watch)
        m_Click_Watch = std::make_unique<ReleaseTime>([this](QObject* b, int32_t tick) {
            m_Click_Button = b;
            m_Click_Tick = tick;
        });
    button->installEventFilter(m_Click_Watch.get());
}

kw::station::StartStamp Form_capture_multi_file::start_stamp_at(int32_t tick) const {
    kw::station::StartStamp s;
    s.tick = tick;
    // The local time of that moment: the start's local time and its tick are one moment.
    int64_t local = static_cast<int64_t>(Get_Local_Mill_Time()) -
                    platform::clock::tick_diff(Get_Mill_Time(), tick);
    local %= 86400000;
    if (local < 0) local += 86400000;
    s.local_mill = static_cast<int32_t>(local);
    // The newest frame the camera had delivered by then, not the last one the window
    // announced: whether the camera was delivering at the start.
    if (obj_Capture_HDMI_) obj_Capture_HDMI_->frame_at(tick, s.frame_mill, s.frame_events);
    return s;
}

void Form_capture_multi_file::Handle_Start_Event(int16_t i, Origin origin,
                                                 const kw::station::StartStamp* came) {
    if (!valid(i)) return;
    // Taken first: the gun's moment, whatever the checks below cost.
    const kw::station::StartStamp when = came ? *came : start_stamp_at(Get_Mill_Time());
    const bool remote = origin == Origin::remote;
    kw::trapped("Handle_Start_Event of Form Frm_capture_multi_file", [&] {
        if (!m_Heat[idx(i)].created) {
            Trace_String("*m_File_Initiated(" + std::to_string(i) + ") = False");
            if (remote) return answer_refusal(i, "File not initiated!");
            QApplication::beep();
            dlg::MsgBox("File not initiated!");
            return;
        }
        const std::string heat_caption = panel[idx(i)].Frame_capture->title().toStdString();
        // The start is its own moment on the tick, whether the camera runs or not: the
        // newest frame's tick lies up to a frame period earlier and would lengthen every
        // time of the heat by that much. No frame's count goes with it (a count marks a
        // start that is a frame, as recordings made before kept it).
        const int32_t start_local = when.local_mill;
        const int32_t start_pc = when.tick;
        const int32_t events = 0;
        if (m_Heat[idx(i)].started()) {
            // Started in this run or reloaded as started after a restart: one state. The
            // start PC's own start is answered to it, also once it has gone.
            if (remote) return answer_refusal(i, "already started! (m1)");
            if (client_connected()) {
                Winsock_Send(Now_Time_Text() + " " + heat_caption + " already started! (m1)#");
                return;
            }
            QApplication::beep();
            dlg::MsgBox(heat_caption + " already started! (m1)");
            return;
        }
        Hide_Video_preview();
        if (g_Marathon_Mode)
            panel[idx(i)].Label_heat_time->setText("Marathon");
        else
            PlaySOUND(g_Pop_Sound, true);
        if (obj_Capture_HDMI_) obj_Capture_HDMI_->Lock_Max_Direct_Compressed_size();
        if (when.frame_mill == 0) {
            // No frame came at the start's moment (the camera stopped for the replay window
            // or by Stop Camera, not yet started, or stalled).
            Write_Eventlog("obj_Capture_HDMI.last_Capture_mill = 0, substituted!!");
            // A development run stops here, letting events through as it stops, when the
            // camera had delivered no frame at all by then; a stall (of the camera or of
            // the whole program, the start handled late) stops nothing.
            if (!g_Error_Trapping && when.frame_events == 0) {
                const std::string was = m_Heat[idx(i)].path;
                const kw::WaitGuard guard(this, {}, [this, i] { return m_Heat[idx(i)].starts; });
                Emergency_Stop();
                if (!guard.holds()) return;
                const kw::station::HeatPanelState& now = m_Heat[idx(i)];
                if (now.path != was || !now.created) return;
            }
        }
        const std::string path = m_Heat[idx(i)].path;
        if (!is_file(path)) {
            Trace_String("*Error! Can't find file!");
            if (remote) return answer_refusal(i, "Error! Can't find file!");
            dlg::MsgBox("Error! Can't find file!");
            return;
        }
        cls_VideoFile_handler start;
        start.ID_string("Start_event");
        start.File_name(path);
        start.Set_Screen_HDC(&hDC());
        if (!start.Open_RGB_File()) return;
        if (start.Start_local_Mill_Time(1) >= 1 || start.Start_PC_Mill_time(1) >= 1) {
            Trace_String("*Heat already started! (m2)");
            // A command from the start PC must not stop the camera for every panel.
            if (remote) return answer_refusal(i, "Heat already started! (m2)");
            Stop_Capture();
            Emergency_Stop();
            dlg::MsgBox("Heat already started! (m2)");
            return;
        }
        if (start.Read_only())
            throw platform::VbError(75, "Handle_Start_Event",
                                    "Path/File access error: the recording is read-only: " + path);
        start.Start_local_mill(1, start_local);
        start.Start_HDMI_events(1, events);
        start.Start_PC_mill(1, start_pc);
        // This heat's JPEG room goes into its own recording; a capture running into another
        // heat keeps the room of its file.
        const int32_t threshold =
            obj_Capture_HDMI_ ? obj_Capture_HDMI_->JPG_Compression_Threshold() : 0;
        start.Cropped_X(g_Capture_Crop_Width);
        start.Cropped_Y(g_Capture_Crop_Height);
        start.Set_JPG_Maxsize(start.record_room_for(threshold));
        start.RGB_Comp_Threshold(std::to_string(threshold));
        start.RGB_Max_Seen_size(
            std::to_string(obj_Capture_HDMI_ ? obj_Capture_HDMI_->Max_Seen_Compressed_Size() : 0));
        int32_t room = start.RGB_Compressed_buffer_Size();
        const int32_t local_read = start.Start_local_Mill_Time(1);
        start.Write_QX3_header();
        start.Close_File_clean();
        // A capture writing this recording rewrites its header at capture off from its own
        // copy: that copy takes the start too (a restart after an abort must survive).
        cls_VideoFile_handler& own = *obj_Capture_File_Handler;
        if (m_Capturing && m_Capture_Panel == i && own.File_open() && own.File_name() == path) {
            own.Start_local_mill(1, start_local);
            own.Start_HDMI_events(1, events);
            own.Start_PC_mill(1, start_pc);
            room = own.RGB_Compressed_buffer_Size();  // the room its records have
        }
        // The start counts only once it is in the recording.
        m_Heat[idx(i)].start(start_pc, start_local, room);
        show_started(i, true);
        panel[idx(i)].Label_start_time->setText(
            g_Marathon_Mode ? QString("Marathon")
                            : QString::fromStdString(Display_Start_Time(local_read)));
        panel[idx(i)].Label_start_time->repaint();
        set_file_name_colour(i, "red");
        Winsock_Send(Now_Time_Text() + " Heat /" +
                     panel[idx(i)].Text_Heat_ID->text().toStdString() + " /Started!");
        Write_Ini_Value(
            "active_heats", "Heat" + std::to_string(i),
            m_Heat[idx(i)].active_heats_entry(panel[idx(i)].Text_Heat_ID->text().toStdString()),
            g_Ini_file_path);
        ++g_Started_Heats;
        // Started: what comes next is the capture. A button that has the keys (Enter on a
        // Start reached by Tab) hands them to Capture; a text box keeps them for its typing.
        if (!qobject_cast<QLineEdit*>(focusWidget())) keys_to_capture();
    });
}

void Form_capture_multi_file::Handle_Abort(int16_t i, Origin origin) {
    if (!valid(i)) return;
    kw::trapped("Handle_Abort of Form Form_capture_multi_file", [&] {
        if (!m_Heat[idx(i)].started()) {
            if (origin == Origin::remote) return answer_refusal(i, "Heat not started!");
            dlg::MsgBox("Heat not started!");
            return;
        }
        // A local abort always asks, whoever else is connected; the start PC's abort is
        // its operator's decision. One question at a time: an abort asked for while one
        // is open (Esc held as frames come) is dropped.
        if (origin == Origin::station) {
            if (m_Abort_Asking) return;
            // The question is about this start of this recording.
            const kw::station::HeatPanelState asked = m_Heat[idx(i)];
            m_Abort_Asking = true;
            int answer = dlg::vbCancel;
            try {
                answer = dlg::MsgBox(
                    "Aborting heat " + panel[idx(i)].Text_Heat_ID->text().toStdString() +
                        " , are you sure?",
                    dlg::vbOKCancel | dlg::vbDefaultButton2, "Kelpwave Aborting Heat");
            } catch (...) {
                m_Abort_Asking = false;
                throw;
            }
            m_Abort_Asking = false;
            if (answer != dlg::vbOK) return;
            // Aborted (or finished) meanwhile, by the start PC: nothing more to take back;
            // started again meanwhile (a recall and a new start): that start was not asked
            // about.
            const kw::station::HeatPanelState& now = m_Heat[idx(i)];
            if (!now.started() || now.starts != asked.starts || now.path != asked.path) return;
        }
        Panel& p = panel[idx(i)];
        p.Label_heat_time->setText("Aborted");
        p.Label_start_time->setText("Aborted");
        set_file_name_colour(i, "cyan");
        m_Heat[idx(i)].abort();
        const std::string path = m_Heat[idx(i)].path;
        cls_VideoFile_handler& own = *obj_Capture_File_Handler;
        if (m_Capturing && m_Capture_Panel == i && own.File_open() && own.File_name() == path) {
            // The capture's own header is cleared, so its rewrite at capture off keeps it.
            own.Clear_Multi_Start(1);
        } else {
            cls_VideoFile_handler abort;
            abort.ID_string("Abort_event");
            abort.File_name(path);
            if (abort.Open_RGB_File()) {
                abort.Clear_Multi_Start(1);
                abort.Close_File_clean();
            }
        }
        show_started(i, false);
        // The [active_heats] entry stays: the heat is still initiated, and a recovery
        // offers it again to be started anew or finished.
        Winsock_Send(Now_Time_Text() + " Heat /" + p.Text_Heat_ID->text().toStdString() +
                     " /Aborted!");
    });
}
