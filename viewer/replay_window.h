#pragma once
// The replay window: the judge opens a recording in the shared recording file object,
// steps and plays through it field by field and reads the heat time of each field.
// It calls judging (the zoom inset and automatic detection included), the results
// window and printing directly, and reaches marathon through kw::part_hooks().
#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/step_job.h"
#include "platform/form.h"
#include "race/field_time.h"
#include "race/lane.h"
#include "recording/binary_file.h"
#include "viewer/instance_lock.h"

// Turns the window's caption and border off and spreads it over its screen; a second
// call gives them back. Gives 0.
int SetFormFullScreen(QWidget& window);

class Frm_vazad_2 : public platform::Form {
  public:
    Frm_vazad_2();
    ~Frm_vazad_2() override;

    // --- the window and its controls (replay_window.cpp) -----------------------------
    // The "Video Capture" button: as the menu item.
    void Command_resume_capture_Click();
    // A click on the window gives the field slider the focus; a release of a press on the
    // window itself (not on one of its controls) re-runs the layout.
    void Form_Click();
    void Form_MouseUp();
    void Set_Camera_Counters_High();
    // Registers the recording file type for the program; nothing calls it.
    void Associate_Extension();
    // A loaded results window shows the heat with this letter; brings it to the front.
    bool Result_Form_Exists(const std::string& heat_letter) const;
    void Result_Form_Show(const std::string& heat_letter);
    void Form_MouseMove(int button, int shift, int x, int y);
    // Clears the picture and prints message at (5, 20) in Arial 72 pt in colour.
    void Flag_Record(const std::string& message, uint32_t colour);
    // Enables or disables the frame and every control inside it, frames within too.
    void EnableFrame(QWidget* frame, bool enabled);
    // The older option check boxes from [Dedoz] ShowLanes, FlipLanes, ShowGoalline
    // ("Checked" checks a box).
    void Load_Options_from_ini();

    // --- load, activation, unload (replay_load.cpp) ----------------------------------
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& cancel, int unload_mode) override;

    // --- caption and event name (replay_captions.cpp) --------------------------------
    void Update_Form_Caption();
    void Set_Captions();
    void Enter_Event_name();

    // --- the judge's keys and the slider's focus (replay_focus.cpp) ------------------
    void Set_Focus();
    void SliderPlay_Focus();
    // The keys back here once the judge is done in a window of this one's work (the print
    // preview closed, an export's notice answered): asked as his own request, in answer to
    // his input of server time `cause` (0: the input Qt delivered last).
    void Keys_Back_For_Judge(unsigned long cause = 0);

    // --- marathon mode (replay_marathon_arrange.cpp) ---------------------------------
    void Set_Marathon_Start_Size();
    // The marathon windows beside this one, the results window gone: run at every show
    // of this window and every activation (its one owner in marathon mode).
    void Activate_Marathon();
    void Marathon_Options();

    // --- menu commands (replay_menus.cpp) --------------------------------------------
    void menu_form_Click();
    void menu_help_Click();
    void item_video_capture_Click();
    void item_play_Click();
    void item_redraw_field_Click();
    void item_refresh_Click();
    // Runs "Misbehave (trapped)" while Ctrl is held; nothing calls it.
    void Misbehave_On_Ctrl();
    void item_exit_Click();
    void item_restart_Click();
    void item_about_Click();
    void item_rename_ini_Click();
    void item_rotated_Click();
    void item_set_rotated_Click(bool rotated);
    void item_activate_trace_Click();

    // --- opening and closing -------------------------------------------------------
    void Handle_Open_File(const std::string& filename);
    // Why the file would not open here, in the messages the judge is told (none more where
    // the error report said it); nullopt when it opens. Read on a file object of its own,
    // its messages held: nothing of the recording shown changes.
    std::optional<std::vector<std::string>> Open_Refused(const std::string& path);
    // An open refused, the recording shown as it was: says why, and where nothing is open
    // the picture says what to do.
    void Tell_Open_Refused(const std::vector<std::string>& said);
    // What the picture says to do after a refused open with nothing open; empty otherwise.
    const std::string& what_to_do() const { return what_to_do_; }
    static constexpr const char* kWhatToDo =
        "No recording is open. Open one with Ctrl+O (\"Open File\"), or go back to the "
        "capture window with Ctrl+K (\"Video Capture\").";
    void Close_File();
    void Clear_File_Data();
    void Open_last_File();
    void Start_Association();
    void item_open_Click();
    void item_open_last_Click();
    void item_close_Click();
    void item_Open_Newest_Click(int index);
    // A drop of files: the first is opened; a drop without files opens nothing.
    void Form_OLEDragDrop(const std::vector<std::string>& files);

    // --- recording file management ------------------------------------------------
    // Refills the "Open Newest File" submenu from the folder last opened from.
    void Update_Recent_Files();
    void item_Open_Newest_Root_Click();
    void item_rename_file_Click();
    // Asks for the new name of the recording at old_path and moves it there, when that
    // name still names the file shown (its identity; {0, 0} takes any).
    void rename_file(const std::string& old_path, kw::BinaryFile::Identity shown = {});
    // Copies the last captured recording into the copy destination folder: a job of the
    // window, in steps of 1 MiB, then two seconds before "Test Copy" is back.
    void File_Copy();
    bool copying() const { return copy_job_->running(); }
    void item_Delete_File_Click();
    // The folder the submenu was last filled from.
    const std::string& recent_folder() const { return m_Recent_Folder; }

    // --- layout ----------------------------------------------------------------------
    void Form_Resize() override;
    void Do_Resize();
    // Sizes the picture and the window to the shown frame and the screen the window is on.
    void Set_Picture_Size();
    void Arrange_Frames();
    void Arrange_Layout(bool rotated);
    void Dock_Results();
    void Item_extension_Click(int index);
    void item_dock_results_Click();
    void item_use_size_Click();
    void item_take_max_height_Click();
    void item_taskbar_Click();
    void item_fullscreen_Click();
    void item_mousewheel_Click();
    float Picture_Scale() const { return picture_scale_; }
    float X_Stretch() const { return x_stretch_ > 0 ? x_stretch_ : 1.0f; }

    // --- intro animation and idle timers ----------------------------------------------
    // Starts the intro: a job of the window whose steps grow the picture, type the line
    // and hide it, with the pauses between them left to the event loop.
    void Run_Intro();
    // Step i (1 to 30) of the growing picture.
    void Run_Intro_Loop(int32_t i);
    bool intro_running() const { return intro_job_->running(); }
    void Picture_intro_Click();
    void Timer_keyb_event_Timer();
    // One step of the waiting arm in box.
    void Draw_waiting_arm(platform::PictureBox& box);
    float arm_angle_step() const { return Arm_Angle_Step; }
    // The handler of a wait timer the window does not have: keeps the stored value.
    void wait_timer_Timer();
    int32_t Intro_Centre_X = 0, Intro_Centre_Y = 0;

    // --- stepping and playing ------------------------------------------------------
    void Slider_play_Scroll();
    void Slider_play_KeyDown(int key_code, int shift);
    void Cmd_play_Click();
    void item_play_deinterlaced_Click();
    void item_step_forward_Click();
    void Redraw_Field();
    // The field at the slider again; with the zoom on, the field's own pixels under the
    // zoom point copied over it.
    void Refresh_picture();
    void P_Large_refresh();
    void MouseWheel(int mouse_keys, int rotation, int x, int y);
    void Hook_Mouse_Wheel();
    void Unhook_Mouse_Wheel();
    bool wheel_hooked() const { return wheel_hook_ != nullptr; }

    // --- time of the shown field ---------------------------------------------------
    void Update_Frame_Time();
    void Update_frm_label();
    void Lbl_delta_time_Click();
    int32_t Get_Elapsed_HDMI_events_mill() const { return time_.elapsed_hdmi_events_mill; }
    int32_t Get_Elapsed_Rounded_mill() const { return time_.elapsed_rounded_mill; }
    void Set_Timing_Framecount();
    void Set_Timing_Frametimestamp();
    void item_timing_framecount_Click();
    void item_timing_frametimestamp_Click();
    std::string GetFormattedTime(int32_t ms, int digits);
    int32_t Run_time() const;

    // --- diagnostics (replay_diagnostics.cpp) -------------------------------------------
    // Shows the frame export window while the "Export form" item is checked.
    void item_export_form_Click();
    // The capture intervals of the open recording as a histogram in Form_QX3_Timing.
    void Timing_Analyze();
    // Stops at the first field whose time by frame counter and by time stamp differ.
    void Timing_Method_Analyze();
    // Reports every field whose heat time is not 20 ms after the one before.
    void Timing_Increment_analyze();
    void Induce_crash();
    void item_file_properties_Click();
    // Writes the shown field as a JPEG file of that name (the folder must exist).
    void Save_Jpeg(const std::string& file_name);

    // --- state other parts read -----------------------------------------------------
    const std::string& current_file() const { return m_Current_File; }
    int32_t heat_time_mill() const { return time_.heat_time_mill; }
    int32_t delta_reference_mill() const { return m_Delta_Reference_mill; }
    const kw::viewer::FieldTime& field_time() const { return time_; }
    // The field number Lbl_frameno shows; none after the file data was cleared.
    std::optional<int32_t> shown_field() const { return shown_field_; }
    bool rotated_layout() const { return Rotated_Layout; }
    const std::string& command_line() const { return Command_Line; }
    bool playing() const;
    // The goal line object of automatic detection (nullptr before the load), which
    // judging loads from the open recording's header; and the overlay's redraw mark,
    // which judging clears when it has redrawn the overlay.
    Class_line* goal_line() const { return Goal_Line.get(); }
    bool overlay_needs_redraw() const { return m_Overlay_Redraw; }
    void set_overlay_needs_redraw(bool redraw) { m_Overlay_Redraw = redraw; }
    // The slider position set without raising a redraw (the caller redraws).
    void set_slider(int value);
    // A menu item by its name ("item_open"), or nullptr.
    QAction* item(const std::string& name) const;

    // Result rows written with a time by the last results fill; the pointer's last
    // position over the picture.
    int16_t Timed_Boat_Count = 0;
    float Picture_large_Last_X = 0, Picture_large_Last_Y = 0;

    // --- controls ------------------------------------------------------------------
    platform::PictureBox* Picture_large;
    platform::PictureBox* Pict_lane_result;
    QFrame* Frame_Controls;
    QLabel* Label_Program_version;
    QGroupBox* frm_File_data;
    QLabel* Label_image_size;
    QLabel* Lbl_Frame_size;
    QLabel* Label_file_size;
    QLabel* Lbl_filesize;
    QLabel* Shape_circle;
    QGroupBox* Frm_options;
    QCheckBox* Chk_Show_lanemarks;
    QCheckBox* Chk_Flip_Lanemarks;
    QCheckBox* Chk_reverse_lanes;
    QCheckBox* Chk_Show_Goalline;
    QCheckBox* Chk_invert_goalline;
    QGroupBox* Frm_time;
    QLabel* Lbl_heatID;
    QLabel* Label_heatID;
    QLabel* Label_start;
    QLabel* Label_start_time;
    QLabel* Label_elapsed_time;
    QLabel* lbl_elapsed_time;
    QLabel* Label_delta;
    QLabel* Lbl_delta_time;
    QLabel* Label_video_field;
    QLabel* Lbl_frameno;
    QGroupBox* Frm_play;
    QSlider* Slider_play;
    QPushButton* Cmd_play;
    QPushButton* Command_resume_capture;
    QLabel* Label_mismatch;
    QProgressBar* Progress_copy;
    platform::PictureBox* Picture_logo;
    platform::PictureBox* Pict_heat_time;
    platform::PictureBox* Picture_intro;
    platform::PictureBox* Picture_intro_2;
    platform::PictureBox* Picture_Controlbox;
    platform::PictureBox* Pict_temp;
    QTimer* Timer_keyb_event;

    QMenu* menu_form;
    QMenu* menu_open_newest;
    QMenu* menu_x_stretch;
    QMenu* menu_settings;
    QMenu* menu_timing;
    QMenu* menu_diagnostics;
    QMenu* menu_construction;
    QMenu* menu_extras;
    QMenu* menu_debug;
    QMenu* menu_set_rotated;
    QMenu* menu_help;
    QMenu* menu_specials;
    QMenu* menu_Result;
    QAction* item_open;
    std::array<QAction*, 4> item_Open_Newest{};
    QAction* item_open_last;
    QAction* item_close;
    QAction* item_zoom;
    std::array<QAction*, 3> Item_extension{};
    QAction* item_play;
    QAction* item_video_capture;
    QAction* item_exit;
    QAction* item_ange_match;
    QAction* item_timing_framecount;
    QAction* item_timing_frametimestamp;
    QAction* item_use_size;
    QAction* item_dock_results;
    QAction* item_mousewheel;
    QAction* item_restart;
    QAction* item_display_sample_data;
    QAction* item_check_timing;
    QAction* item_auto_for_frame;
    QAction* item_disp_xy;
    QAction* item_rotated;
    QAction* item_about;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void setVisible(bool visible) override;
    void moveEvent(QMoveEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void build_controls();
    void build_menus();
    // Connects the diagnostic commands of the Diagnostics, Extras, Debug and Specials menus.
    void connect_diagnostics();
    QAction* add_item(QMenu* menu, const char* name, const char* caption,
                      const char* shortcut = nullptr, bool checkable = false);
    void Open_multi_file(const std::string& filename);
    // Draws what_to_do_ over the emptied picture.
    void show_what_to_do();
    // The layout rules applied: fit sizes the window's height to its contents within the
    // screen, otherwise the judge's height stays (within the screen).
    void apply_layout(bool fit);
    // Where the docked results window's frame goes: beside the window's frame, as high as
    // the screen lets the whole of it be.
    QPoint docked_place() const;
    // The window's frame as the X server has it is of the window's size (or not framed):
    // not caught in a window manager's animation or a resize.
    bool frame_settled() const;
    // Once the window system shows the window beside this one, the keys come back here.
    void keys_back_once_shown(QWidget& beside);
    // Moves the window (and its docked results) back inside the screen's area.
    void keep_on_screen(const QRect& area);
    // The width the docked results window takes beside this one (0 when not docked).
    int docked_room();
    void print_scale();
    bool file_open() const;
    void draw_sample_data();

    std::map<std::string, QAction*> items_;
    std::string m_Current_File;
    std::string Command_Line;
    bool Rotated_Layout = true;
    int16_t camera_counters_[2] = {0, 0};
    int32_t m_Delta_Reference_mill = 0;
    int32_t m_Play_Start_mill = 0;
    kw::viewer::FieldTime time_;
    std::optional<int32_t> shown_field_;
    bool m_Scroll_Busy = false;
    bool setting_slider_ = false;
    // Counts the opens begun (Open_multi_file): an open whose message box let another
    // begin stops after the box.
    uint64_t opens_begun_ = 0;
    // Said on the picture after a refused open with nothing open, until the next open.
    std::string what_to_do_;
    // Playback: a job of this window, ended by a key, the window's hiding or closing and
    // another recording.
    kw::StepJob* play_job_;
    // Test Copy and the intro: jobs of this window too.
    kw::StepJob* copy_job_;
    kw::StepJob* intro_job_;
    std::unique_ptr<QObject> wheel_hook_;  // the wheel filter while hooked
    bool resize_pending_ = false;
    float picture_scale_ = 1.0f;
    float x_stretch_ = 1.0f;
    bool fullscreen_ = false;
    int border_w_ = 0, border_h_ = 0;  // the window's border as last seen (pixels)
    // A layout asked for while the window was minimised, run when it is restored (fit as
    // asked then).
    bool layout_waits_ = false, layout_waits_fit_ = false;
    bool restoring_ = false;      // the layout of the window's restore from minimised
    bool press_on_form_ = false;  // the button went down on the window's own surface
    // Shown by the program and not framed yet: the results window docked by the frame the
    // window was expected to get docks again by the one it gets.
    bool dock_when_framed_ = false;
    // Moved by the window manager (its title or Alt dragged, a keyboard move): the docked
    // results window follows once the move has ended, that is once this window has stood
    // still a moment.
    QTimer follow_results_;
    static constexpr int kFollowAfterMs = 300;
    // Waits for a frame still on its way, at most a few seconds' worth.
    int follow_waits_ = 0;
    static constexpr int kFollowWaitsMax = 20;
    // The marathon windows are to be shown once the command showing this one is done.
    bool marathon_pending_ = false;
    // A marathon recording open outside marathon mode took the results window away.
    bool results_away_for_marathon_file_ = false;
    // The results window whose shows give the keys back to this one.
    QPointer<QWidget> results_watched_;
    std::string m_Recent_Folder;
    float Arm_Angle_Step = 0;
    int32_t Wait_Timer_Stored = 0, Wait_Timer_Kept = 0;
    std::unique_ptr<Class_line> Goal_Line;
    bool m_Overlay_Redraw = false;
};

namespace kw::viewer {
// The replay window when it is loaded, else nullptr (nothing is created).
Frm_vazad_2* replay_window_if_loaded();
// A message of the export and print paths (the results window's and the printing's): once
// answered, the keys go to the replay window straight from the box, never through the
// window it came from (the results window).
void Judge_Notice(const std::string& text);
// Where the judge's keys go after a box of another window (the field slider), or nullptr
// while the replay window cannot take them.
QWidget* judge_keys();
// The keys back to the replay window once a dialog of those paths is answered (a message,
// the export's notice, the print preview closed, the export folder chosen), in answer to
// the judge's input of server time `cause` (0: the input Qt delivered last).
void Keys_Back_To_Judge(unsigned long cause = 0);
}  // namespace kw::viewer
