#pragma once
// The capture window: three heat panels, each taking a heat from New file through its
// start, capture and finish (or abort), and the camera control of the window's capture
// object, whose frames it appends to the captured heat's recording. One class over
// capture_window.cpp (controls, window events, panel colours),
// capture_window_input.cpp (the Capture button's hold, Space, Esc, clicks),
// capture_window_activation.cpp (load and activation), capture_window_recovery.cpp
// (heats the last run left started), capture_window_camera.cpp (camera control),
// capture_window_replay_switch.cpp (to the replay window and back),
// capture_window_close.cpp (the capture closed at an exit), heat_panels.cpp (New file,
// Finish, start and abort), frame_recording.cpp (capture on and off, frames),
// control_box_link.cpp (the control box's panel), remote_link.cpp (the remote panel),
// capture_menus.cpp (the menu bar, timer, event name and unload) and capture_preview.cpp
// (the live preview). The control box link (box_link.h) and the remote link (tcp_link.h)
// are objects it owns.
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_hdmi.h"
#include "platform/form.h"
#include "platform/picture_box.h"
#include "race/heat_panel_state.h"
#include "race/remote_text.h"
#include "station/box_link.h"
#include "station/capture_hold.h"
#include "station/tcp_link.h"

class QAction;
class QKeyEvent;
class QMenu;
class QTimer;
class cls_VideoFile_handler;
class Class_Heatstatus_file;
namespace platform::control_box {
class InterfaceKit;
}

class Form_capture_multi_file : public platform::Form,
                                public kw::CameraWatcher,
                                private kw::station::ControlBoxLink::Station,
                                private kw::station::RemoteLink::Station {
  public:
    static constexpr int kPanels = 3;
    // Said under Capture when the replay window is asked for while Capture is held.
    static constexpr const char* kHeldNoReplay =
        "Capture is held: let Capture go, then ask for the replay window again.";
    // Said under Capture when a heat's panel (its Finish, Abort, New file, any part that
    // chooses the heat) is clicked while Space holds Capture (a heat's Start clicked then
    // starts it).
    static constexpr const char* kHeldWaits =
        "Capture is held: Finish, Abort, New file and the choice of a heat wait until you let "
        "Capture go.";
    // Shown in an empty panel whose saved started heat could not be read at a reload.
    static constexpr const char* kUnreadHeat =
        "The heat saved for this panel could not be read: see the error report.";

    Form_capture_multi_file();
    ~Form_capture_multi_file() override;

    void Form_Load() override;
    void Form_Activate() override;
    // Nothing happens when the window stops being the active one.
    void Form_Deactivate() {}
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

    // --- heat panels -----------------------------------------------------------------
    void Set_Active_heat(int16_t panel);
    void Set_Active_Heat_Start(int16_t panel);
    void Command_newFile_Click(int16_t panel);
    // Ctrl and Alt as the click carried them (its own moment, not the keyboard when the
    // click is handled: a busy program handles it after a quick hand has let Ctrl go).
    void Command_Finish_Click(int16_t panel, Qt::KeyboardModifiers held);
    void Command_start_Click(int16_t panel);
    void Command_abort_Click(int16_t panel);
    void Command_start_MouseDown(int16_t panel);
    void Command_abort_MouseDown(int16_t panel);
    void Frame_capture_MouseDown(int16_t panel);
    // Capture runs while the button is held down.
    void Command_Capture_MouseDown();
    void Command_Capture_MouseUp();
    void Command_marathon_replay_Click();
    void Clear_Heat(int16_t panel);
    void Load_capture_folder();
    void Lbl_capture_folder_Click();
    void Update_File_Size(int16_t panel);
    void Update_Heat_Times();

    // --- heat start and abort --------------------------------------------------------
    // Where a start or abort comes from: a refused remote command is answered to the
    // start PC instead of a message box at the station, and never stops the camera.
    enum class Origin { station, remote };
    // came: when the start came, for a start handled after it came (a box change or a
    // message that waited); none stamps the start now.
    void Handle_Start_Event(int16_t panel, Origin origin = Origin::station,
                            const kw::station::StartStamp* came = nullptr);
    void Handle_Abort(int16_t panel, Origin origin = Origin::station);

    // --- frame recording -------------------------------------------------------------
    // Capture on and off, each stamped on the camera's clock (the program's tick) where
    // it happened; none stamps it now. A frame belongs to the capture when its own
    // capture tick lies from the on stamp to the off stamp: capture off first announces
    // and appends every queued frame stamped up to its stamp.
    void Handle_Capture_Start(int16_t panel, std::optional<int32_t> on_tick = std::nullopt);
    void Handle_Capture_End(int16_t panel, std::optional<int32_t> off_tick = std::nullopt);
    void Open_File_for_Direct_Append();
    void obj_Capture_HDMI_HDMIreceived();
    void HDMI_event();
    void Print_num_Captured();

    // --- window life and recovery of started heats ------------------------------------
    // With load false: whether any [active_heats] entry holds a started heat. With load
    // true: reloads those heats into their panels and returns false.
    bool Check_for_Active_Heats(bool load);
    void Delete_Heat_ini_entries();
    void Reset_JPG_maxsize(int32_t size);
    // False where it stays here: the Capture button held keeps its capture (a beep says
    // the switch waits for its release).
    bool Switch_to_Replay();
    // "Video   Replay" (marathon): the recording the last capture went into opens in the
    // replay window, where the judge sets its finish times; where none can open, he is
    // told why.
    void Open_Capture_For_Replay();
    // Leaving for the replay window: the camera stops unless a capture is on, which goes
    // on while the judge works there (only the viewer's own drawing waits for no camera).
    void leave_camera_for_replay();
    // The judge is back in the replay window, whatever way he came (a click, a restore,
    // a key, a menu): the camera this window's activation started is left as leaving for
    // the replay window leaves it, so that the replay works; a capture that goes on is
    // said once.
    void Replay_Activated();
    bool first_activation_done() const { return m_First_Activation_Done; }
    void item_view_last_Click();
    void item_view_recording_Click();
    // Stacks panels 1 and 2 each 40 twips below the one above; the panels themselves are
    // built with the window, and no command reaches it.
    void Load_Capture_frames();

    // --- control box (its link is box_link_) ---------------------------------------
    void obj_phidget_OnInputChange(int32_t index, bool state) {
        box_link_.OnInputChange(index, state);
    }
    void obj_phidget_OnAttach() { box_link_.OnAttach(); }
    void obj_phidget_OnDetach() { box_link_.OnDetach(); }
    void Display_Control_Box();
    void Update_Control_Box_Led() { box_link_.Update_Control_Box_Led(); }
    void Set_Phidget_State(int16_t output, bool state) {
        box_link_.Set_Phidget_State(output, state);
    }
    void Draw_LED();
    void Picture_LED_MouseDown();
    void Picture_LED_MouseUp();
    void item_test_control_box_Click();
    void Check_Capture_Switch();
    void Handle_start_mouseup(int16_t) {}
    bool phidget_attached() const { return box_link_.attached(); }
    platform::control_box::InterfaceKit* obj_phidget() { return box_link_.obj_phidget(); }
    kw::station::ControlBoxLink& control_box_link() { return box_link_; }

    // --- remote start link (its link is remote_link_) --------------------------------
    void item_tcp_Click();
    void Start_Winsock_Listen();
    void Stop_Winsock_listen();
    void Winsock_Send(const std::string& text);
    void Send_Active_Heat_Message();
    void Display_Lines(const Class_rolling_text& lines, QPlainTextEdit& box);
    void Scroll_To_Bottom(QPlainTextEdit& box);
    // Scrolls the box by whole lines (negative: up); the focus stays where it is.
    void Scroll_Textbox_Lines(QPlainTextEdit& box, int16_t lines);
    // Both message boxes are read-only: the key is discarded with a beep.
    void Text_To_Client_KeyPress();
    void Text_from_client_KeyPress();
    void Text_to_send_MouseDown(Qt::MouseButton button);
    void Update_TCP_Status();
    void Check_TCP_Active();
    // The panels below the heat panels (camera monitor and PC time, the box's validation
    // panel, the remote panel) placed for the screen: below them as designed where the
    // screen is high enough, else the camera row and the remote panel in a column beside
    // them; the validation panel, a test, is what scrolls first.
    void arrange_panels_for_screen();
    void Do_Ring();
    void Command_send_Click();
    // The socket state number of the link (0 closed, 2 listening, 7 connected, 9 error).
    int16_t winsock_state() const { return remote_link_.state(); }
    bool client_connected() const { return remote_link_.connected(); }
    // The port the link listens on (the bound one when asked for port 0).
    uint16_t link_port() const { return remote_link_.port(); }
    // Bytes of the start PC's connection whose arrival is stamped.
    uint64_t link_bytes_arrived() const { return remote_link_.bytes_arrived(); }
    kw::station::RemoteLink& remote_link() { return remote_link_; }

    // --- camera control --------------------------------------------------------------
    void Set_Capture_Rotate(bool rotate) { m_Capture_Rotate = rotate; }
    bool capture_rotate() const { return m_Capture_Rotate; }
    // Where a turned crop sits centred in the 1920 x 1080 picture.
    int16_t centre_offset_x() const { return m_Centre_Offset_X; }
    int16_t centre_offset_y() const { return m_Centre_Offset_Y; }
    void Set_OBJ_Capture_Crop();
    void Set_Source_and_Property();
    void Start_Camera();
    void Start_Capture();
    void Stop_Capture();
    void Pause_Camera(bool pause);
    void Terminate_obj_Capture_HDMI();
    void Restart_Camera();
    bool Found_Friendly();
    void Update_Running_Fps();
    // The capture object stopped delivering: the active heat's panel and the event log
    // say so, and a running capture ends so that its recording's header counts its frames.
    void camera_lost(const std::string& message) override;

    // --- menus, timer, event name, unload (capture_menus.cpp) -------------------------
    void Form_QueryUnload(int& cancel, int unload_mode) override;
    // Stops the camera (its intake thread joined) and closes a running capture as
    // capture off does, its header counting the records: the unload's and the program's
    // end without it (`kw::station::close_capture_at_exit`).
    void close_capture();
    // The program ends without Exit's shutdown: the capture closed, the control box and
    // the start PC's link let go, so that none of their threads outlives the program.
    void close_for_program_end();
    void Timer1_Timer();
    void Update_PC_Time();
    void Load_Event_name();
    void save_Event();
    void Text_Event_name_LostFocus();
    void item_direct_compress_Click(bool checked);
    void item_direct_compress_results_Click();
    void Arrange_Frames();
    void menu_form_Click();
    void menu_debug_Click();
    void item_preview_Click();
    void item_allow_preview_Click();
    void item_HDMI_performance_Click();
    void Hide_HDMI_performance();
    void item_timing_correction_Click();
    void item_test_heatstatus_Click();
    void item_update_heatstatus_Click();
    void item_debug_form_Click();
    // The window's heat status file, made on first use.
    Class_Heatstatus_file& heat_status_file();
    bool has_heat_status_file() const { return static_cast<bool>(heat_status_); }

    QMenu* menu_form;
    QAction* item_preview;
    QAction* item_test_control_box;
    QAction* item_view_recording;
    QAction* item_view_last;
    QAction* item_stop_camera;
    QAction* item_restart_camera;
    QAction* item_select_video;
    QAction* item_exit;
    QMenu* menu_settings;
    QAction* item_allow_preview;
    QMenu* menu_diagnostics;
    QAction* item_HDMI_performance;
    QAction* item_cpu_usage;
    QMenu* menu_construction;
    QAction* item_tcp;
    QMenu* menu_specials;
    QAction* item_pause_camera;
    QAction* item_timing_correction;
    QMenu* menu_help;
    QAction* item_about;
    QMenu* Menu_debug;
    QAction* item_ring;
    QAction* item_test_heatstatus;
    QAction* item_update_heatstatus;
    QAction* item_start_winsock;
    QAction* item_measured_fps;
    QAction* Item_pausecam;
    QAction* item_direct_compress;
    QAction* item_direct_write_compressed;
    QAction* item_direct_compress_results;
    QAction* item_debug_form;
    QAction* item_show_my_size;
    QAction* item_playpop;
    QAction* item_show_active_control;
    QTimer* Timer1;
    QGroupBox* Frame_PC_time;
    QLabel* Label_PC_Time;
    // The small red circle that marks a development run.
    QLabel* Shape_circle;
    // --- live preview (capture_preview.cpp) ------------------------------------------
    void do_Preview();
    // Unless "Allow preview while capturing" is checked: preview hidden, item unchecked.
    void Hide_Video_preview();
    // Every second frame into the live preview, with its overlay.
    void Paint_Preview();

    // --- state other parts and tests read -------------------------------------------
    cls_Capture_HDMI* obj_Capture_HDMI() { return obj_Capture_HDMI_.get(); }
    cls_VideoFile_handler& capture_file_handler() { return *obj_Capture_File_Handler; }
    int16_t active_heat() const { return m_Active_Heat; }
    int16_t active_start_heat() const { return m_Active_Start_Heat; }
    bool capturing() const { return m_Capturing; }
    // The panel whose recording a running capture writes (-1 when none).
    int16_t capture_panel() const { return m_Capture_Panel; }
    // The panel's heat: recording, start stamps, capture, finish (the labels show it).
    const kw::station::HeatPanelState& heat_state(int16_t panel) const {
        return m_Heat[idx(panel)];
    }
    bool file_initiated(int16_t panel) const { return m_Heat[idx(panel)].created; }
    int32_t start_pc_mill(int16_t panel) const { return m_Heat[idx(panel)].start_pc_mill; }
    int32_t start_local_mill(int16_t panel) const { return m_Heat[idx(panel)].start_local_mill; }
    int32_t frames_written() const { return m_Frames_Written; }
    // Where new recordings go (Lbl_capture_folder shows it).
    const std::string& capture_folder() const { return m_Capture_Folder; }

    // --- controls --------------------------------------------------------------------
    struct Panel {
        QGroupBox* Frame_capture = nullptr;
        QLabel* Lbl_file_name = nullptr;
        QLabel* Label_filename = nullptr;
        QLabel* Lbl_heat_ID = nullptr;
        QLineEdit* Text_Heat_ID = nullptr;
        QPushButton* Command_newFile = nullptr;
        QPushButton* Command_start = nullptr;
        QPushButton* Command_abort = nullptr;
        QPushButton* Command_Finish = nullptr;
        QLabel* Lbl_file_size = nullptr;
        QLabel* Label_file_size = nullptr;
        QLabel* Lbl_elapsed_time = nullptr;
        QLabel* Label_heat_time = nullptr;
        QLabel* Lbl_start_time = nullptr;
        QLabel* Label_start_time = nullptr;
        QGroupBox* Frame_active = nullptr;
        QLabel* Label_active_start = nullptr;
        QLabel* Label_active_capture = nullptr;
        // Ours: a lost camera is told here, on the panel being worked on.
        QLabel* Label_camera_message = nullptr;
    };
    std::array<Panel, kPanels> panel;
    QGroupBox* Frame_capture_folder;
    QLabel* Lbl_capture_folder;
    QGroupBox* Frame_event_name;
    QLineEdit* Text_Event_name;
    QPushButton* Command_Capture;
    // kHeldWaits, shown under Capture from a refused click to Capture's release.
    QLabel* Label_capture_held;
    QGroupBox* Frame_camera_monitor;
    platform::PictureBox* Picture_HDMI_arm;
    QLabel* Label_num_written;
    QLabel* Label_running_FPS;
    QPushButton* Command_marathon_replay;
    QLabel* Label_program_version;

    // Control box status and validation panel.
    QPushButton* Command_phidget;
    QGroupBox* Frame_Control_box;
    QLabel* Label_remote;
    std::array<QGroupBox*, 2> Frame_toggle{};
    std::array<QLabel*, 2> Shape_on{};
    std::array<QLabel*, 2> Shape_off{};
    QLabel* Shape_Button;
    platform::PictureBox* Picture_LED;
    QLabel* Label_cb_version;
    QLabel* Label_attached;
    QLabel* Label_serial;

    // Remote client panel.
    QGroupBox* Frame_Remote;
    QGroupBox* Frame_from_client;
    QPlainTextEdit* Text_from_client;
    QGroupBox* Frame_to_client;
    QPlainTextEdit* Text_To_Client;
    QLineEdit* Text_to_send;
    QPushButton* Command_send;
    QGroupBox* Frame_TCP_status;
    QLabel* Label_winsock_status;
    QLabel* Label_tcp_status;
    QLabel* Label_addr;
    QLabel* Label_local_ip;

    // The panel's file name text (the recording's path, " finished" after Finish).
    std::string file_name_text(int16_t panel) const;

  private:
    static size_t idx(int16_t panel) { return static_cast<size_t>(panel); }
    static bool valid(int16_t panel) { return panel >= 0 && panel < kPanels; }
    void build_panel(int i);
    void colour_panels();
    void set_file_name_colour(int16_t panel, const char* colour);
    // Shows the panel's file name text from its state.
    void show_file_name(int16_t panel);
    // The Start button italic and the Heat ID locked while the heat is started.
    void show_started(int16_t panel, bool started);
    void set_camera_message(const std::string& text);
    // The Capture button's keys, focus and mouse: true when the event is used up.
    bool capture_button_event(QEvent* event);
    // The Capture button gets the keyboard: Space captures.
    void keys_to_capture();
    // Capture's keys at each show, Space to Capture from anywhere, Esc's presses counted.
    void watch_keys();
    // A click in the window while Space holds Capture: a heat's Start goes through (the
    // start is the click's moment, the capture goes on); a heat's other buttons wait and
    // say so under Capture; anything else is kept from the window.
    bool click_during_space_hold(QObject* receiver);
    // A press holds the Capture button: capture on, stamped with the press's tick.
    void hold_capture_button(kw::station::CaptureHold::By by, int32_t tick);
    // The activation's camera steps: false when the camera stays off.
    bool activate_camera();
    // The panel holds a heat of this run (made, started or reloaded).
    bool panel_in_use(int16_t panel) const {
        return m_Heat[idx(panel)].created || m_Heat[idx(panel)].started();
    }
    void append_frame();
    // Takes back the frames appended whose capture tick lies after `until`.
    void take_back_frames_after(int32_t until);
    // A frame the recording's disk did not take (full, or failing): ends that heat's
    // capture and says so once.
    void capture_write_failed(int error);
    // Menu bar, clock and event name box; the window's load runs their load-time part.
    void build_menus();
    // The frame's capture tick and delta to the performance window while it is shown.
    void feed_performance_window();
    std::string active_control_name() const;
    void build_control_box_panel();
    void build_remote_panel();
    void create_phidget();
    // A refused command of the start PC is answered there: the time, the panel caption
    // and the station's own text, as the already-started answer is; with the start PC
    // gone, in the event log. Never a message box.
    void answer_refusal(int16_t panel, const std::string& text);
    // Closes the box object and stops its events reaching this window.
    void release_phidget();
    // What the control box drives.
    void box_start(const kw::station::StartStamp& came) override;
    void box_start_released() override;
    void box_capture(bool on, int32_t tick) override;
    void box_marathon_start(const kw::station::StartStamp& came) override;
    bool box_panel_shown() const override;
    void box_show_inputs() override;
    void box_attached(bool attached) override;
    // The local time, the newest frame and the frame count at the moment `tick`.
    kw::station::StartStamp start_stamp_at(int32_t tick) const override;
    // What the start PC's messages do.
    void remote_start(const kw::station::StartStamp& came) override;
    void remote_abort() override;
    void remote_line(const std::string& text) override;
    void remote_show() override;
    void remote_ring() override;
    void remote_status() override;

    // m_Start_PC_mill, m_Start_local_mill and m_File_Initiated of each panel, with the
    // rest of its heat.
    std::array<kw::station::HeatPanelState, kPanels> m_Heat{};
    int16_t m_Active_Heat = 9;
    int16_t m_Active_Start_Heat = 0;
    int16_t m_Capture_Panel = -1;
    bool m_Capturing = false;
    // The capture's on stamp: frames stamped before it are not its own.
    int32_t m_Capture_From = 0;
    // Capture off is appending the frames queued up to its stamp.
    bool m_Draining = false;
    // Capture ticks of the last frames appended (a ring): frames announced before a
    // capture-off was handled but taken after its moment are taken back.
    std::array<int32_t, 256> m_Appended_Ticks{};
    uint32_t m_Appended_Count = 0;
    bool m_Appending = false;
    // A local abort question is open: another abort asked for meanwhile is dropped.
    bool m_Abort_Asking = false;
    // The Capture button's hold, from its press to its release wherever that goes.
    kw::station::CaptureHold* m_Hold = nullptr;
    // A modal window blocks this one.
    bool m_Blocked = false;
    // When the mouse pressed and let go of the Capture button (its events' own times),
    // for the capture on and off they bring.
    std::optional<int32_t> m_Capture_Press_Tick, m_Capture_Release_Tick;
    // The Start button let go last and when (its event's own time): a start is the
    // click's moment, however late the click is handled.
    void watch_start_click(QObject* button);
    std::unique_ptr<QObject> m_Click_Watch;
    QObject* m_Click_Button = nullptr;
    int32_t m_Click_Tick = 0;
    // Esc pressed in this window while the camera runs, taken from each press event as it
    // comes (a tap of any length counts, however late the next frame is handled), and the
    // press the frame event acted on: one abort question a press.
    std::unique_ptr<QObject> m_Esc_Watch;
    unsigned m_Esc_Presses = 0;
    unsigned m_Esc_Press_Done = 0;
    void esc_pressed(const QKeyEvent& press);
    int32_t m_Max_JPG_size = 0;
    int32_t m_Min_JPG_size = 999999;
    int32_t m_Frames_Written = 0;
    std::string m_Capture_Folder;
    int32_t m_Last_NewFile_Tick = 0;
    bool m_NewFile_Accepted_Once = false;
    int32_t m_Frame_Event_Count = 0;
    int16_t m_Preview_Count = 0;
    // The preview's pumps are running: a frame event they let in paints without pumping.
    bool m_Preview_Pumping = false;
    bool m_Capture_Rotate = false;
    int16_t m_Centre_Offset_X = 0;
    int16_t m_Centre_Offset_Y = 0;
    bool m_Source_Found = false;
    // The saved source (name and format) this run looked for in vain: an activation does
    // not ask for it again, "Restart camera" does.
    std::string m_Source_Missing;
    bool m_First_Activation_Done = false;
    // The source window this activation opened waits to be brought in front until the
    // window manager has made this window active: its own activation, handled later,
    // would stack it over the source window.
    bool m_Source_Front_Pending = false;
    void source_window_to_front();
    // The question about heats left started by the last run has been dealt with.
    bool m_Recovery_Checked = false;
    bool m_Activating = false;
    // "Restart camera" asked for: a running camera is started anew.
    bool m_Restart_Camera = false;
    // Switch_to_Replay is under way.
    bool m_Leaving = false;
    // "View last Finished heat" is under way.
    bool m_Viewing_Last = false;
    // The replay window was activated while this window's activation started the camera.
    bool m_Replay_Came_Back = false;
    // The recording the last capture of this run went into.
    std::string m_Last_Capture_File;
    // The capture (its on stamp) the judge was told goes on while he replays.
    std::optional<int32_t> m_Capture_Told;
    // Times the window was hidden: an activation that lets events through sees whether
    // the operator left it meanwhile.
    unsigned m_Hidden_Count = 0;
    std::unique_ptr<cls_Capture_HDMI> obj_Capture_HDMI_;
    std::unique_ptr<cls_VideoFile_handler> obj_Capture_File_Handler;
    std::unique_ptr<Class_Heatstatus_file> heat_status_;

    // Control box.
    kw::station::ControlBoxLink box_link_{*this};
    int32_t m_Load_Tick = 0;
    bool m_LED_Pressed = false;

    // Remote start link.
    kw::station::RemoteLink remote_link_{*this};
    std::vector<uint8_t> m_Ring_Tone;
    std::unique_ptr<Class_rolling_text> m_Lines_From_Client;
    std::unique_ptr<Class_rolling_text> m_Lines_To_Client;
};

namespace kw::station {
// The capture window when it is loaded, else nullptr (nothing is created).
Form_capture_multi_file* capture_window_if_loaded();
// Any exit() while the program runs (Qt's exit(1) when the X server dies or the
// display's connection is lost, a library's exit(), std::quick_exit): a running capture
// is closed as Exit closes it, once, on the window thread, before the statics it uses are
// destroyed. Registered at the start and again at each camera start, so that it runs
// before the destructors of what the camera made; runs once whichever comes first.
void register_exit_close();
// Shows the capture window (the replay window's "Video Capture").
void show_capture_window();
// The one owner of the event name: every path that changes it (the capture window's box,
// "Give event name" of the replay window and of the live preview) ends here. The
// settings file, g_Event_Name, the box and the replay window's title then agree, and
// every new recording takes it. Exports and printouts name their files from the
// recording they hold and never change it. A name holding letters the settings file
// (Windows-1252) cannot keep is refused with a message naming them, and the name set
// before stays (false).
bool give_event_name(const std::string& name);
// The letters of a name that the settings file cannot keep, each once, in order.
std::vector<std::string> letters_not_kept(const std::string& name);
// The room left in a folder, as the operator reads it ("812 kB", "1,5 MB").
std::string free_space_text(const std::string& folder);
}  // namespace kw::station
