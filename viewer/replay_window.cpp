#include "viewer/replay_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLockFile>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "core/app_args.h"
#include "core/build_info.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "core/part_hooks.h"
#include "core/program_shell.h"
#include "core/settings_file.h"
#include "core/system_checks.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_font.h"
#include "core/window_utils.h"
#include "platform/dialogs.h"
#include "platform/keep_awake.h"
#include "platform/keys.h"
#include "platform/screens.h"
#include "platform/twips.h"
#include "platform/x11_frame.h"
#include "race/lane_setup.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "station/capture_window.h"
#include "viewer/printing.h"
#include "viewer/replay_judging.h"

using platform::place;
namespace keys = kw::settings;

namespace kw {

namespace {
std::unique_ptr<QLockFile>& instance_lock() {
    static std::unique_ptr<QLockFile> lock;
    return lock;
}
}  // namespace

bool take_instance_lock(const std::string& folder, std::string* why) {
    auto& lock = instance_lock();
    if (lock) return true;
    auto candidate =
        std::make_unique<QLockFile>(QString::fromStdString(folder) + "/Kelpwave.instance.lock");
    // A lock left by a program that died is taken over.
    if (!candidate->tryLock(0)) {
        // Only a lock held by a running copy means another instance.
        if (why && candidate->error() != QLockFile::LockFailedError)
            *why = "The data folder " + folder +
                   " cannot be written: the lock file Kelpwave.instance.lock cannot be made (" +
                   (candidate->error() == QLockFile::PermissionError ? "permission denied"
                                                                     : "unknown error") +
                   ").";
        return false;
    }
    lock = std::move(candidate);
    return true;
}

void release_instance_lock() {
    instance_lock().reset();
}

}  // namespace kw

namespace {

QLabel* label(QWidget* parent, const char* name, const char* caption, int left, int top, int width,
              int height) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    place(l, left, top, width, height);
    return l;
}

QCheckBox* check(QWidget* parent, const char* name, const char* caption, int top, bool checked,
                 int height = 240) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    c->setChecked(checked);
    place(c, 120, top, 1650, height);
    return c;
}

// Major, minor and revision joined by points.
std::string version_text() {
    using namespace kw::build_info;
    return std::to_string(version_major) + "." + std::to_string(version_minor) + "." +
           std::to_string(version_revision);
}

}  // namespace

Frm_vazad_2::Frm_vazad_2()
    : Form("Frm_vazad_2"),
      play_job_(new kw::StepJob(*this)),
      copy_job_(new kw::StepJob(*this)),
      intro_job_(new kw::StepJob(*this)) {
    Caption("Kelpwave Video Replay ");
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setAcceptDrops(true);
    build_controls();
    build_menus();
    kw::judging::connect_replay_window(*this);
    kw::printing::connect_replay_window(*this);
}

Frm_vazad_2::~Frm_vazad_2() = default;

void Frm_vazad_2::build_controls() {
    QWidget* c = &client();
    c->setMouseTracking(true);
    client().MouseMove = [this](int b, int s, int x, int y) { Form_MouseMove(b, s, x, y); };
    client().Click = [this] { Form_Click(); };
    // The window's own surface: a press over one of its controls (a label, a frame) is the
    // control's, though Qt passes it on to the window when the control takes no clicks.
    client().MouseDown = [this](int, int, int x, int y) {
        press_on_form_ = client().childAt(x, y) == nullptr;
    };
    client().MouseUp = [this](int, int, int, int) {
        if (std::exchange(press_on_form_, false)) Form_MouseUp();
    };

    Picture_large = new platform::PictureBox("Picture_large", c);
    Picture_large->BackColor(platform::gdi::RGB(0xFF, 0xFF, 0xC0));
    place(Picture_large, 120, 0, 6855, 8295);
    Pict_lane_result = new platform::PictureBox("Pict_lane_result", Picture_large);
    place(Pict_lane_result, 2040, 840, 1935, 495);
    Pict_lane_result->hide();

    Frame_Controls = new QFrame(c);
    Frame_Controls->setObjectName("Frame_Controls");
    place(Frame_Controls, 7200, 0, 2055, 9132);

    Label_Program_version =
        label(Frame_Controls, "Label_Program_version", "program version", 100, 120, 1812, 180);
    Label_Program_version->setStyleSheet("color: purple;");
    Label_Program_version->setToolTip(
        "This is the program version, and it is included to make error reports more relevant");

    frm_File_data = new QGroupBox("File data", Frame_Controls);
    place(frm_File_data, 120, 320, 1815, 1455);
    Label_image_size = label(frm_File_data, "Label_image_size", "Image size", 120, 240, 1335, 200);
    Lbl_Frame_size = label(frm_File_data, "Lbl_Frame_size", "320*880", 120, 480, 1575, 240);
    Lbl_Frame_size->setToolTip("Captured frame size(X*Y,pixels)");
    Label_file_size = label(frm_File_data, "Label_file_size", "File size", 120, 760, 1575, 200);
    Lbl_filesize = label(frm_File_data, "Lbl_filesize", "", 120, 1000, 1575, 240);
    Lbl_filesize->setToolTip("Size of the current file");
    // The error-trapping mark sits beside "Image size", clear of the file size below.
    Shape_circle = label(frm_File_data, "Shape_circle", "", 1500, 240, 195, 195);
    Shape_circle->setStyleSheet("background-color: red; border-radius: 6px;");
    Shape_circle->hide();

    Frm_options = new QGroupBox("Options", Frame_Controls);
    place(Frm_options, 120, 1800, 1815, 1785);
    Chk_Show_lanemarks =
        check(Frm_options, "Chk_Show_lanemarks", "Show lane markers", 240, true, 480);
    Chk_Flip_Lanemarks = check(Frm_options, "Chk_Flip_Lanemarks", "Flip lane markers", 720, false);
    Chk_reverse_lanes = check(Frm_options, "Chk_reverse_lanes", "Reverse lanes", 960, false);
    Chk_reverse_lanes->hide();
    Chk_Show_Goalline = check(Frm_options, "Chk_Show_Goalline", "Show goalline", 1200, true);
    Chk_invert_goalline = check(Frm_options, "Chk_invert_goalline", "Invert goalline", 1440, false);
    connect(Chk_Show_Goalline, &QCheckBox::toggled, this, [](bool on) {
        if (!g_Options_Loading) g_Show_Goalline = on;
    });
    connect(Chk_Show_lanemarks, &QCheckBox::toggled, this, [](bool on) {
        if (!g_Options_Loading) g_Show_Lanes = on;
    });

    Frm_time = new QGroupBox("Time", Frame_Controls);
    place(Frm_time, 120, 3600, 1815, 3540);
    // The labels start below the frame's title.
    Lbl_heatID = label(Frm_time, "Lbl_heatID", "Heat ID", 120, 240, 1575, 220);
    Label_heatID = label(Frm_time, "Label_heatID", "HeatID", 120, 480, 1575, 300);
    Label_start = label(Frm_time, "Label_start", "Start time", 120, 840, 1575, 220);
    Label_start_time = label(Frm_time, "Label_start_time", "", 120, 1080, 1575, 300);
    Label_elapsed_time =
        label(Frm_time, "Label_elapsed_time", "Elapsed time", 120, 1560, 1575, 220);
    const QFont big = kw::window_font("Arial", 14.25, true);
    lbl_elapsed_time = label(Frm_time, "lbl_elapsed_time", "00:00:00,00", 120, 1800, 1575, 360);
    lbl_elapsed_time->setFont(big);
    lbl_elapsed_time->setToolTip("Display absolute heat time");
    Label_delta = label(Frm_time, "Label_delta", "Delta time", 120, 2160, 1575, 220);
    Lbl_delta_time = label(Frm_time, "Lbl_delta_time", "00:00,00", 120, 2400, 1575, 360);
    Lbl_delta_time->setFont(big);
    Lbl_delta_time->setToolTip("Displays delta time");
    Lbl_delta_time->installEventFilter(this);
    Label_video_field = label(Frm_time, "Label_video_field", "Video field", 120, 2880, 1575, 220);
    Lbl_frameno = label(Frm_time, "Lbl_frameno", "0", 120, 3120, 1575, 300);
    Lbl_frameno->setToolTip("Displays video field number");

    Frm_play = new QGroupBox("Video Scroll", Frame_Controls);
    place(Frm_play, 120, 7200, 1815, 1095);
    Slider_play = new QSlider(Qt::Horizontal, Frm_play);
    Slider_play->setObjectName("Slider_play");
    Slider_play->setRange(1, 10);
    Slider_play->setPageStep(10);
    Slider_play->setFocusPolicy(Qt::StrongFocus);
    place(Slider_play, 120, 240, 1575, 255);
    Slider_play->installEventFilter(this);
    connect(Slider_play, &QSlider::valueChanged, this, [this] {
        if (!setting_slider_) Slider_play_Scroll();
    });
    Cmd_play = new QPushButton("Play", Frm_play);
    place(Cmd_play, 360, 600, 1095, 300);
    connect(Cmd_play, &QPushButton::clicked, this, [this] { Cmd_play_Click(); });

    Command_resume_capture = new QPushButton("Video Capture", Frame_Controls);
    Command_resume_capture->setFont(kw::window_font("MS Sans Serif", 9.75, true));
    place(Command_resume_capture, 120, 8400, 1692, 492);
    connect(Command_resume_capture, &QPushButton::clicked, this,
            [this] { Command_resume_capture_Click(); });
    Label_mismatch = label(Frame_Controls, "Label_mismatch", "", 240, 9480, 1575, 375);
    // Nothing sets the mismatch label; its place shows the progress of a copy.
    Label_mismatch->hide();
    Progress_copy = new QProgressBar(Frame_Controls);
    Progress_copy->setObjectName("Progress_copy");
    Progress_copy->setRange(0, 100);
    place(Progress_copy, 120, 9480, 1692, 300);
    Progress_copy->hide();
    place(Frame_Controls, 7200, 0, 2055, 9900);

    Picture_logo = new platform::PictureBox("Picture_logo", c);
    place(Picture_logo, 12240, 1440, 1815, 750);
    Pict_heat_time = new platform::PictureBox("Pict_heat_time", c);
    place(Pict_heat_time, 11760, 2400, 3135, 975);
    Pict_heat_time->hide();
    Picture_intro = new platform::PictureBox("Picture_intro", c);
    place(Picture_intro, 5760, 9240, 1000, 1000);
    Picture_intro->hide();
    Picture_intro->Click = [this] { Picture_intro_Click(); };
    Picture_intro_2 = new platform::PictureBox("Picture_intro_2", c);
    place(Picture_intro_2, 360, 8520, 1000, 1000);
    Picture_intro_2->hide();
    Picture_Controlbox = new platform::PictureBox("Picture_Controlbox", c);
    place(Picture_Controlbox, 2400, 2160, 2055, 1575);
    Picture_Controlbox->hide();
    Pict_temp = new platform::PictureBox("Pict_temp", c);
    Pict_temp->hide();
    follow_results_.setSingleShot(true);
    // Only a results window shown docked follows. Maximised, this window leaves no room
    // beside it: the docking waits for its restore.
    connect(&follow_results_, &QTimer::timeout, this, [this] {
        if (!isVisible() || isMinimized() || isMaximized() || !item_dock_results->isChecked() ||
            !platform::forms::IsLoaded("Frm_results") || !platform::form<Frm_results>().isVisible())
            return;
        // Docked by the frame once it is there, not by a place it passes through.
        if (!frame_settled() && ++follow_waits_ < kFollowWaitsMax) {
            follow_results_.start(kFollowAfterMs);
            return;
        }
        follow_waits_ = 0;
        Dock_Results();
    });
    // The window manager's drag of an edge ends at the official's release, which the
    // window manager answers with no configure of its own: a size the layout asked for
    // during the drag, and Qt took as granted, is asked again, and the pair docked.
    platform::x11::at_button_release(this, [this] {
        if (!isVisible() || isMinimized() || isMaximized() || fullscreen_ || frame_settled())
            return;
        platform::x11::ask_size(*this, size());
        follow_results_.start(kFollowAfterMs);
    });
    Timer_keyb_event = new QTimer(this);
    Timer_keyb_event->setObjectName("Timer_keyb_event");
    Timer_keyb_event->setInterval(60000);
    connect(Timer_keyb_event, &QTimer::timeout, this, [this] { Timer_keyb_event_Timer(); });
    // The judge's arrow keys step the field wherever the focus is in the panel column:
    // they never walk the focus through the check boxes and buttons.
    for (QAbstractButton* b : Frame_Controls->findChildren<QAbstractButton*>())
        b->installEventFilter(this);
}

QAction* Frm_vazad_2::add_item(QMenu* menu, const char* name, const char* caption,
                               const char* shortcut, bool checkable) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    if (shortcut) a->setShortcut(QKeySequence(shortcut));
    a->setCheckable(checkable);
    items_[name] = a;
    return a;
}

QAction* Frm_vazad_2::item(const std::string& name) const {
    auto it = items_.find(name);
    return it == items_.end() ? nullptr : it->second;
}

void Frm_vazad_2::build_menus() {
    auto on = [this](QAction* a, auto handler) { connect(a, &QAction::triggered, this, handler); };
    QMenuBar* bar = menuBar();

    menu_form = bar->addMenu("Form");
    item_open = add_item(menu_form, "item_open", "Open File", "Ctrl+O");
    menu_open_newest = menu_form->addMenu("Open Newest File");
    menu_open_newest->menuAction()->setObjectName("item_Open_Newest_Root");
    for (int i = 0; i < 4; ++i) {
        item_Open_Newest[i] = add_item(menu_open_newest, "", "-");
        item_Open_Newest[i]->setObjectName(QString("item_Open_Newest_%1").arg(i));
        items_["item_Open_Newest_" + std::to_string(i)] = item_Open_Newest[i];
        on(item_Open_Newest[i], [this, i] { item_Open_Newest_Click(i); });
    }
    items_.erase("");
    item_open_last = add_item(menu_form, "item_open_last", "Open last Finished heat", "Ctrl+L");
    item_close = add_item(menu_form, "item_close", "Close File", "Ctrl+F4");
    item_zoom = add_item(menu_form, "item_zoom", "Zoom", "Ctrl+Z", true);
    menu_x_stretch = menu_form->addMenu("X-Stretch");
    const char* stretches[] = {"1/1", "1/1,5", "1/2"};
    for (int i = 0; i < 3; ++i) {
        Item_extension[i] = add_item(menu_x_stretch, "", stretches[i], nullptr, true);
        items_.erase("");
        items_["Item_extension_" + std::to_string(i)] = Item_extension[i];
    }
    Item_extension[0]->setChecked(true);
    for (int i = 0; i < 3; ++i) on(Item_extension[i], [this, i] { Item_extension_Click(i); });
    connect(menu_open_newest, &QMenu::aboutToShow, this, [this] { item_Open_Newest_Root_Click(); });
    item_play = add_item(menu_form, "item_play", "Play", "Ctrl+P");
    item_video_capture = add_item(menu_form, "item_video_capture", "Video Capture", "Ctrl+K");
    item_exit = add_item(menu_form, "item_exit", "Exit", "Ctrl+X");
    on(item_open, [this] { item_open_Click(); });
    on(item_open_last, [this] { item_open_last_Click(); });
    on(item_close, [this] { item_close_Click(); });
    on(item_play, [this] { item_play_Click(); });
    on(item_video_capture, [this] { item_video_capture_Click(); });
    on(item_exit, [this] { item_exit_Click(); });
    connect(menu_form, &QMenu::aboutToShow, this, [this] { menu_form_Click(); });

    menu_settings = bar->addMenu("Settings");
    item_ange_match = add_item(menu_settings, "item_ange_match", "Give event name");
    on(item_ange_match, [this] { Enter_Event_name(); });
    add_item(menu_settings, "item_logo", "Select Logo file");
    menu_timing = menu_settings->addMenu("Timing calculation method");
    item_timing_framecount =
        add_item(menu_timing, "item_timing_framecount", "Frame count", nullptr, true);
    item_timing_frametimestamp =
        add_item(menu_timing, "item_timing_frametimestamp", "Frame timestamp", nullptr, true);
    on(item_timing_framecount, [this] { item_timing_framecount_Click(); });
    on(item_timing_frametimestamp, [this] { item_timing_frametimestamp_Click(); });
    item_use_size =
        add_item(menu_settings, "item_use_size", "Use this size/position", nullptr, true);
    item_dock_results =
        add_item(menu_settings, "item_dock_results", "Dock Results form", nullptr, true);
    add_item(menu_settings, "item_lane_line_length", "Lane line length");
    item_mousewheel =
        add_item(menu_settings, "item_mousewheel", "Handle Mouse wheel events", nullptr, true);
    item_mousewheel->setVisible(false);
    on(item_use_size, [this] { item_use_size_Click(); });
    on(item_dock_results, [this] { item_dock_results_Click(); });
    on(item_mousewheel, [this] { item_mousewheel_Click(); });

    menu_diagnostics = bar->addMenu("Diagnostics");
    add_item(menu_diagnostics, "item_timing_analyze", "File timing analyze");
    menu_construction = bar->addMenu("Under construction");
    add_item(menu_construction, "item_auto_detect", "Auto detect");
    item_restart = add_item(menu_construction, "item_restart", "Restart program");
    on(item_restart, [this] { item_restart_Click(); });

    menu_extras = bar->addMenu("Extras");
    item_display_sample_data =
        add_item(menu_extras, "item_display_sample_data", "Display sample data", nullptr, true);
    add_item(menu_extras, "item_file_properties", "File properties");
    item_check_timing = add_item(menu_extras, "item_check_timing", "Check_Timing", nullptr, true);
    add_item(menu_extras, "item_misbehave", "Misbehave (trapped)");
    add_item(menu_extras, "item_misbehave_uncaptured", "Misbehave (untrapped)");
    on(add_item(menu_extras, "item_take_max_height", "Take max Height"),
       [this] { item_take_max_height_Click(); });

    menu_debug = bar->addMenu("Debug");
    struct DebugItem {
        const char* name;
        const char* caption;
        bool checkable;
    };
    static const DebugItem debug_items[] = {
        {"item_display_mode", "Display mode", false},
        {"item_display_time", "Display time", false},
        {"item_marathon_options", "Marathon_options", false},
        {"item_redraw_field", "Redraw_field", false},
        {"item_wheelhook", "WheelHook", false},
        {"item_wheelunhook", "WheelUnhook", false},
        {"item_induce_crash", "Induce_crash", false},
        {"item_activate_trace", "Activate trace", false},
        {"item_do_trace", "Do trace", false},
        {"item_test_auto_lanes", "Test auto lanes", false},
        {"item_auto_for_frame", "Test Auto for frame", true},
        {"item_run_auto_detect", "Auto Detect", false},
        {"item_setup_auto", "Setup_auto", false},
        {"item_computer_model", "Computer_model", false},
        {"item_display_jpeg_bench", "Display Jpeg Bench", false},
        {"item_display_HSL", "Display HSL", false},
        {"item_Test_Line", "Test_line", false},
        {"item_Goal_HSL", "Goal_HSL", false},
        {"item_timing_method", "Timing_method_analyze", false},
        {"item_timing_increment_analyze", "Timing Increment analyze", false},
        {"item_dump_xml_header", "Dump_XML_header", false},
        {"item_sizes", "Sizes", false},
        {"item_run_intro", "Run intro", false},
        {"item_test_trace", "Test tracing", false},
        {"item_rotated", "Rotated", true},
        {"item_load_new_result_form", "Load new result form", false},
        {"item_test_direct_write", "Test Direct write", false},
        {"item_analyze_file", "Analyze file", false},
        {"item_taskbar", "Taskbar", true},
        {"item_debug_stop", "Debug_Stop", false},
        {"item_display_positions", "Display positions", false},
        {"item_test_copy", "Test Copy", false},
        {"item_export_form", "Export form", true},
        {"item_test_xml", "Test XML", false},
        {nullptr, "Set rotated", false},
        {"item_update_event", "Update event name", false},
        {"item_play_deinterlaced", "Play deinterlaced", false},
        {"item_assert_false", "Assert False", false},
        {"item_show_frame", "Show frame", false},
        {"item_hide_large_icture", "Hide large_picture", false},
        {"item_rename_file", "Rename File", false},
        {"item_large", "plarge", false},
        {"item_disp_xy", "Display X,Y", true},
        {"item_step_forward", "Step forward", false},
        {"item_read_lanemarks", "Read lanemarks", false},
        {"item_clear_ranks", "Clear ranks", false},
        {"item_load_ranks", "Load ranks", false},
        {"item_test_array", "Test array", false},
        {"item_refresh", "Refresh", false},
        {"item_fullscreen", "Fullscreen", true},
        {"item_save_jpeg", "Save JPEG", false},
        {"item_browse_for_folder", "Browse for folder", false},
    };
    for (const auto& d : debug_items) {
        if (!d.name) {
            menu_set_rotated = menu_debug->addMenu(d.caption);
            QAction* t = add_item(menu_set_rotated, "item_set_rotated_true", "True");
            QAction* f = add_item(menu_set_rotated, "item_set_rotated_false", "False");
            on(t, [this] { item_set_rotated_Click(true); });
            on(f, [this] { item_set_rotated_Click(false); });
            continue;
        }
        add_item(menu_debug, d.name, d.caption, nullptr, d.checkable);
    }
    item_auto_for_frame = item("item_auto_for_frame");
    item_disp_xy = item("item_disp_xy");
    item_rotated = item("item_rotated");
    on(item("item_marathon_options"), [this] { Marathon_Options(); });
    on(item("item_redraw_field"), [this] { item_redraw_field_Click(); });
    on(item("item_wheelhook"), [this] { Hook_Mouse_Wheel(); });
    on(item("item_wheelunhook"), [this] { Unhook_Mouse_Wheel(); });
    on(item("item_activate_trace"), [this] { item_activate_trace_Click(); });
    on(item_rotated, [this] { item_rotated_Click(); });
    on(item("item_play_deinterlaced"), [this] { item_play_deinterlaced_Click(); });
    on(item("item_step_forward"), [this] { item_step_forward_Click(); });
    on(item("item_refresh"), [this] { item_refresh_Click(); });
    on(item("item_taskbar"), [this] { item_taskbar_Click(); });
    on(item("item_fullscreen"), [this] { item_fullscreen_Click(); });
    on(item("item_run_intro"), [this] { Run_Intro(); });
    on(item("item_rename_file"), [this] { item_rename_file_Click(); });
    on(item("item_test_copy"), [this] { File_Copy(); });

    menu_help = bar->addMenu("Help");
    item_about = add_item(menu_help, "item_about", "About", "Ctrl+A");
    on(item_about, [this] { item_about_Click(); });
    connect(menu_help, &QMenu::aboutToShow, this, [this] { menu_help_Click(); });

    menu_specials = bar->addMenu("Specials");
    const char* specials[][2] = {
        {"item_rename_ini", "Rename ini file"},
        {"item_printer_test", "printer test"},
        {"item_set_lanenums", "Set lanenums"},
        {"item_save_lanes", "Save lanes"},
        {"itemLocalheatstart", "Set Local heat start"},
        {"item_heat_start", "Set Heat start"},
        {"item_set_heat_id", "Set heat ID"},
        {"item_set_event", "Set event"},
        {"item_calibrate", "Calibrate clock"},
        {"item_timer_test", "Timer test"},
        {"item_set_event_name", "Set event name"},
        {"item_delete_file", "Delete file"},
        {"item_disk_perf", "Disk performance"},
    };
    for (const auto& s : specials) add_item(menu_specials, s[0], s[1]);
    // Reachable as built too: a heat made before the lane set-up was saved needs it.
    menu_settings->insertAction(item_mousewheel, item("item_save_lanes"));
    on(item("item_rename_ini"), [this] { item_rename_ini_Click(); });
    on(item("item_delete_file"), [this] { item_Delete_File_Click(); });

    menu_Result = bar->addMenu("Result");
    const char* results[][2] = {
        {"item_set_time", "Set time"},
        {"item_set_disq", "Disqualified"},
        {"item_set_did_not_finish", "Did not finish"},
        {"item_set_did_not_start", "Did not start"},
        {"item_set_time_plus", "Set time + 1/100"},
        {"item_clear_lane", "Clear this lane"},
    };
    for (const auto& r : results) add_item(menu_Result, r[0], r[1]);
    connect_diagnostics();
}

// --- load, activation, unload -------------------------------------------------------

void Frm_vazad_2::Form_Load() {
    Trace_String("Frm_vazad2 Form_Load start");
    if (g_Exiting) return;
    kw::trapped("Form_Load of Form frm_vazad_2", [&] {
        Shape_circle->setVisible(g_Error_Trapping);
        if (g_Program_Name.empty()) kw::program_shell().initialize();
        if (g_Error_Trapping) menu_extras->menuAction()->setVisible(false);
        Label_Program_version->setText(QString::fromStdString(g_Program_Version));
        Goal_Line = std::make_unique<Class_line>();

        item_dock_results->setChecked(keys::read(keys::resultsdocked) == "True");
        // The first load's picture size; loaded again ("Restart program") the crop the
        // settings set stays, which the live preview shows.
        if (g_Display_Crop_Width <= 0 || g_Display_Crop_Height <= 0) {
            g_Display_Crop_Width = 400;
            g_Display_Crop_Height = 800;
        }
        // The window starts docked at every start, whatever was stored.
        item_dock_results->setChecked(true);

        g_Dragged_Lane = -1;
        Rotated_Layout = true;
        Set_Picture_Size();
        Arrange_Layout(Rotated_Layout);
        g_Viewer_Start_Tick = Get_Mill_Time();
        Trace_String("*Frm_Vazad, Form_load_2 start *");
        Trace_String("Kelpwave " + version_text());
        if (g_Exiting) {
            Trace_String("*Frm_Vazad_2, Form_load start ending = true");
            return;
        }
        Update_Form_Caption();
        item_video_capture->setVisible(true);

        Trace_String("*before Check_Printer");
        kw::printing::Setup_Printer();
        kw::printing::Set_Page_Frame();
        Trace_String("*after Check_Printer");
        Trace_String("*after Printers_Num");
        menu_Result->menuAction()->setVisible(false);
        Trace_String("*before Load Form_LCS_preview");
        platform::form<Form_LCS_preview>();
        Trace_String("*after Load Form_LCS_preview");
        platform::form<QXZ_error_form>().QXZ_Error_Initialize();

        int32_t left = 0, top = 0, width = 0, height = 0;
        Get_Form_Pos(Name(), left, top, width, height);
        Move(left, top);
        keep_on_screen(platform::screen_area(*this).available);
        g_Key_Colour = platform::gdi::RGB(128, 128, 128);
        m_Overlay_Redraw = true;

        std::string folder = g_Data_Folder;
        if (folder.empty() && !g_Ini_file_path.empty())
            folder = ParsePath(g_Ini_file_path, 16, true);
        std::string why;
        if (!folder.empty() && !kw::take_instance_lock(folder, &why)) {
            platform::dialogs::MsgBox(why.empty() ? "An instance of this program already running..."
                                                  : why);
            kw::end_program_at_once(why.empty() ? 0 : 1);
            return;
        }

        Pict_heat_time->setFont(kw::window_font("Times New Roman", 48, false));
        const QFontMetrics fm(Pict_heat_time->font());
        Pict_heat_time->set_image_size(fm.horizontalAdvance("-11.22.33"),
                                       static_cast<int>(fm.height() * 0.85));

        g_Goalline_X1 = 100;
        g_Goalline_Y1 = 100;
        g_Goalline_X2 = 505;
        g_Goalline_Y2 = 100;
        Load_Event_name();
        kw::judging::Load_Lane_Setup();
        Update_Form_Caption();

        menu_debug->menuAction()->setVisible(!g_Error_Trapping);
        Trace_String("*Calling Arrange_Frames");
        g_Viewer_Version_Text =
            version_text() +
            (g_Error_Trapping ? std::string(".EXE cd: ") + kw::build_info::build_stamp : " IDE");
        menu_specials->menuAction()->setVisible(!g_Error_Trapping);
        Slider_play->setToolTip("");
        kw::printing::Make_Print_Footer();
        kw::printing::Load_logo(*this);
        // The slider is placed before the marathon arrangement measures it.
        place(Slider_play, 20, Slider_play->y() * platform::kTwipsPerPixel,
              Frm_play->width() * platform::kTwipsPerPixel - 60, 300);
        if (g_Marathon_Mode) Marathon_Options();

        Picture_large->Refresh();
        Remove_Close_Item(*this, 0);

        // Emptied before the command line's recording fills them.
        Chk_Show_lanemarks->setText("Show lane\nmarkers");
        Lbl_Frame_size->setText("");
        Label_heatID->setText("");
        Command_Line = kw::app_args().recording_path;
        Trace_String("*Command_dollar = " + Command_Line);
        if (!Command_Line.empty()) Start_Association();
        g_Last_Captured_File = keys::read(keys::last_captured_file);
        Timer_keyb_event->start();

        Trace_String("*Frm_vazad, Frm_load end");
    });
}

void Frm_vazad_2::Form_Activate() {
    if (g_Exiting) return;
    kw::trapped("Form_Activate of Form frm_vazad_2", [&] {
        menu_timing->menuAction()->setVisible(!g_Error_Trapping);
        if (!g_Marathon_Mode && g_Max_Picture_Height == 0) {
            // The largest picture that fits the screen (the live preview reads it too).
            const QRect area = platform::screen_area(*this).available;
            const int chrome = frameGeometry().height() - height() + menuBar()->sizeHint().height();
            g_Max_Picture_Height =
                static_cast<int16_t>(std::clamp(area.height() - chrome, 1, 32767));
        }
        Set_Focus();
        // A start, abort or count the capture window wrote meanwhile.
        kw::judging::Follow_Header_Written_Elsewhere(*this);
        g_Viewer_Activated = true;
        // Back from the capture window by a click or a restore: its activation hid the
        // Set Time window.
        Activate_Marathon();
        // Back from the capture window, however: the camera its activation started does
        // not keep the replay still.
        if (auto* capture = kw::station::capture_window_if_loaded()) capture->Replay_Activated();
    });
}

void Frm_vazad_2::Form_QueryUnload(int& cancel, int unload_mode) {
    // The close box runs the orderly shutdown, which unloads this window with the rest.
    kw::program_shell().close_box_exit(cancel, unload_mode);
    if (cancel) return;
    kw::trapped("Form_QueryUnload of Form frm_vazad_2", [&] {
        Trace_String("*Frm_vazad_2 Form_QueryUnload, begin");
        Timer_keyb_event->stop();
        platform::keep_awake::release();
        if (!obj_QX3_Player) obj_QX3_Player = std::make_shared<cls_VideoFile_handler>();
        obj_QX3_Player->Close_File();
        Refresh();
        // Width and height in 32 bits: a wide window passes 32767 twips.
        Store_Form_Pos(Name(), Left(), Top(), Width(), Height());
        Unhook_Mouse_Wheel();
        Trace_String("*Frm_vazad_2 Form_QueryUnload, end");
    });
}

// --- captions, focus, event name ----------------------------------------------------

bool Frm_vazad_2::file_open() const {
    return obj_QX3_Player && obj_QX3_Player->File_open();
}

void Frm_vazad_2::Update_Form_Caption() {
    kw::trapped("Update_form_caption of Form frm_vazad_2", [&] {
        std::string caption = "Kelpwave Video Replay ";
        if (file_open())
            caption += ParsePath(obj_QX3_Player->File_name(), 0);
        else
            // The name as the official set it, "N/A" too; only no name at all is the
            // default caption.
            caption += g_Event_Name.empty() ? "Regatta timing" : g_Event_Name;
        Caption(caption);
    });
}

void Frm_vazad_2::Set_Captions() {
    kw::trapped("Set_Captions of Form frm_vazad_2", [&] {
        const std::string name = file_open() ? obj_QX3_Player->Event_name() : g_Event_Name;
        platform::form<Frm_results>().Set_Event_Label(name);
    });
}

void Frm_vazad_2::Set_Focus() {
    if (!IsLoaded("frm_vazad_2") || !g_Viewer_Activated) return;
    SliderPlay_Focus();
}

void Frm_vazad_2::Command_resume_capture_Click() {
    item_video_capture_Click();
}

void Frm_vazad_2::Form_Click() {
    SliderPlay_Focus();
}

void Frm_vazad_2::Form_MouseUp() {
    Form_Resize();
}

void Frm_vazad_2::item_Open_Newest_Root_Click() {
    Update_Recent_Files();
}

void Frm_vazad_2::item_play_Click() {
    Cmd_play_Click();
}

void Frm_vazad_2::item_redraw_field_Click() {
    Redraw_Field();
}

void Frm_vazad_2::item_refresh_Click() {
    P_Large_refresh();
}

void Frm_vazad_2::Misbehave_On_Ctrl() {
    if (Ctrl_Is_Down()) item("item_misbehave")->trigger();
}

void Frm_vazad_2::Associate_Extension() {
    Associate_File_Extension();
}

bool Frm_vazad_2::Result_Form_Exists(const std::string& heat_letter) const {
    return platform::forms::IsLoaded("Frm_results") &&
           platform::form<Frm_results>().m_Result_Heat_Letter == heat_letter;
}

void Frm_vazad_2::Result_Form_Show(const std::string& heat_letter) {
    if (!Result_Form_Exists(heat_letter)) return;
    Frm_results& results = platform::form<Frm_results>();
    results.show();
    results.raise();
    results.activateWindow();
    platform::x11::keys_go_to(results);
}

void Frm_vazad_2::SliderPlay_Focus() {
    if (!Slider_play->isVisible()) return;
    // Asked from another window (Set time, a heat row): the keys go to the active window,
    // so this one becomes it; the windows it owns stay in front of it. Asked of the window
    // manager, after the click that ran this (which may have activated the window clicked).
    // A minimised window stays so: the window manager restores a window that asks to be
    // active.
    if (!isActiveWindow() && !isMinimized() && !platform::x11::ask_activation(*this))
        activateWindow();
    Slider_play->setFocus();
}

void Frm_vazad_2::Keys_Back_For_Judge(unsigned long cause) {
    if (!IsLoaded("frm_vazad_2") || !g_Viewer_Activated || !isVisible() || g_Exiting) return;
    // Asked whether or not Qt has this window active yet: the window manager's activation
    // of the window clicked (Set Time, for Find Heat) may reach Qt only after the click.
    const bool ask = !isMinimized();
    SliderPlay_Focus();
    if (!ask || !Slider_play->isVisible()) return;
    // The judge's own command in the window he leaves: asked as his, in answer to his
    // input (nothing where he clicked since), and asked again where the window manager's late
    // answer to that input (or its choice when a box goes) activates another window of the program
    // before his next click or key.
    platform::x11::hand_keys_to(*this, true, cause);
}

void Frm_vazad_2::Enter_Event_name() {
    kw::trapped("item_ange_match_Click of Form frm_vazad_2", [&] {
        const std::string answer =
            platform::dialogs::InputBox("Enter event name!", "Kelpwave event name", g_Event_Name);
        // Cancel (which the box also answers for an emptied text) keeps the name.
        if (answer.empty()) return;
        kw::station::give_event_name(answer);
    });
}

void Frm_vazad_2::Set_Camera_Counters_High() {
    camera_counters_[0] = 99;
    camera_counters_[1] = 99;
}

// --- marathon arrangement ------------------------------------------------------------

namespace {

int bottom_twips(const QWidget* w) {
    return (w->y() + w->height()) * platform::kTwipsPerPixel;
}

void move_top(QWidget* w, int top_twips) {
    w->move(w->x(), platform::twips_to_px(top_twips));
}

void set_height(QWidget* w, int height_twips) {
    w->resize(w->width(), platform::twips_to_px(height_twips));
}

}  // namespace

void Frm_vazad_2::Marathon_Options() {
    kw::trapped("Marathon_Options of Sub Frm_vazad_2", [&] {
        Chk_Show_lanemarks->hide();
        Chk_Flip_Lanemarks->hide();
        Chk_reverse_lanes->hide();
        move_top(Chk_Show_Goalline, 240);
        move_top(Chk_invert_goalline, bottom_twips(Chk_Show_Goalline) + 20);
        set_height(Frm_options, bottom_twips(Chk_invert_goalline) + 40);
        Label_start->hide();
        Label_start_time->hide();
        move_top(Label_elapsed_time, bottom_twips(Label_heatID) + 40);
        Label_elapsed_time->setText("Clock time");
        move_top(lbl_elapsed_time, bottom_twips(Label_elapsed_time) + 20);
        lbl_elapsed_time->setFont(kw::window_font("Arial", 12, true));
        Label_delta->hide();
        Lbl_delta_time->hide();
        move_top(Label_video_field, bottom_twips(lbl_elapsed_time) + 10);
        move_top(Lbl_frameno, bottom_twips(Label_video_field) + 10);
        move_top(Frm_time, bottom_twips(Frm_options) + 40);
        set_height(Frm_time, bottom_twips(Lbl_frameno) + 40);
        move_top(Frm_play, bottom_twips(Frm_time) + 40);
        Lbl_heatID->setText("File ID");
        Frm_time->setTitle("Video file");
        Cmd_play->hide();
        set_height(Frm_play, bottom_twips(Slider_play) + 40);
        Frm_options->setTitle("Goalline options");
        move_top(Command_resume_capture, bottom_twips(Frm_play) + 80);
        Frame_Controls->resize(Frame_Controls->width(),
                               Command_resume_capture->y() + Command_resume_capture->height() + 20);
    });
}

void Frm_vazad_2::Set_Marathon_Start_Size() {
    const int border = frameGeometry().height() - client().height();
    resize_pending_ = true;
    const int content = std::max(Picture_large->y() + Picture_large->height(),
                                 Frame_Controls->y() + Frame_Controls->height());
    // No taller than the screen's available area, and on it.
    const QRect area = platform::screen_area(*this).available;
    resize(width(),
           std::min(content + border, area.height()) - (frameGeometry().height() - height()));
    keep_on_screen(area);
    resize_pending_ = false;
    Refresh();
}

void Frm_vazad_2::Activate_Marathon() {
    if (!g_Marathon_Mode || g_Exiting) return;
    if (platform::forms::IsLoaded("Frm_results")) platform::form<Frm_results>().Hide();
    Show_Marathon_Forms(true);
}

// --- menus ----------------------------------------------------------------------------

void Frm_vazad_2::menu_form_Click() {
    if (!(kw::held_at_click() & Qt::AltModifier)) return;
    QAction* extras = menu_extras->menuAction();
    QAction* debug = menu_debug->menuAction();
    extras->setVisible(!extras->isVisible());
    debug->setVisible(!debug->isVisible());
}

void Frm_vazad_2::menu_help_Click() {
    if (kw::held_at_click() & Qt::ControlModifier) menu_specials->menuAction()->setVisible(true);
}

void Frm_vazad_2::item_video_capture_Click() {
    Trace_String("item_video_capture_Click");
    item_close_Click();
    Hide();
    if (platform::forms::IsLoaded("Frm_results")) platform::form<Frm_results>().Hide();
    kw::station::show_capture_window();
}

void Frm_vazad_2::item_exit_Click() {
    kw::trapped("item_exit_click of Form Frm_vazad_2", [] { kw::program_shell().exit(); });
}

void Frm_vazad_2::item_restart_Click() {
    kw::program_shell().restart();
}

void Frm_vazad_2::item_about_Click() {
    kw::part_hooks().show_about();
}

void Frm_vazad_2::item_rename_ini_Click() {
    // Only the file's suffix changes: a folder named with "ini" stays as it is.
    std::filesystem::path target(g_Ini_file_path);
    if (target.extension() == ".ini")
        target.replace_extension(".inx");
    else
        target += ".inx";
    const std::string renamed = target.string();
    std::error_code ec;
    if (g_Ini_file_path.empty() || !std::filesystem::exists(g_Ini_file_path) ||
        std::filesystem::exists(renamed)) {
        platform::dialogs::MsgBox("The settings file could not be renamed to " + renamed);
        return;
    }
    std::filesystem::rename(g_Ini_file_path, renamed, ec);
    if (ec) platform::dialogs::MsgBox("The settings file could not be renamed: " + ec.message());
}

void Frm_vazad_2::item_rotated_Click() {
    Rotated_Layout = item_rotated->isChecked();
    Arrange_Layout(Rotated_Layout);
}

void Frm_vazad_2::item_set_rotated_Click(bool rotated) {
    if (!obj_QX3_Player) return;
    if (kw::judging::header_edit_refused()) return;
    kw::trapped("item_set_rotated_Click of Form frm_vazad_2", [&] {
        obj_QX3_Player->rotated(rotated);
        kw::judging::Reload_Header_From_File(*obj_QX3_Player);
    });
}

void Frm_vazad_2::item_activate_trace_Click() {
    Reset_Trace_Window_Search();
}

void Frm_vazad_2::Form_MouseMove(int, int, int x, int y) {
    if (item_disp_xy->isChecked())
        Caption("X,Y = " + std::to_string(x) + "," + std::to_string(y));
    else
        QApplication::restoreOverrideCursor();
}

void Frm_vazad_2::Flag_Record(const std::string& message, uint32_t colour) {
    kw::trapped("flag_record of Form frm_vazad_2", [&] {
        Picture_large->Picture(QImage());
        Picture_large->Cls();
        Picture_large->Refresh();
        QPainter p(&Picture_large->image());
        QFont font("Arial");
        font.setPointSize(72);
        p.setFont(font);
        p.setPen(platform::gdi::to_qcolor(colour));
        p.drawText(5, 20 + QFontMetrics(font).ascent(), QString::fromStdString(message));
        p.end();
        Picture_large->Refresh();
    });
}

void Frm_vazad_2::EnableFrame(QWidget* frame, bool enabled) {
    if (!frame) return;
    frame->setEnabled(enabled);
    for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<QMenu*>(child)) continue;
        EnableFrame(child, enabled);
    }
}

void Frm_vazad_2::Load_Options_from_ini() {
    kw::trapped("Load_options of Form frm_vazad_2", [&] {
        const auto checked = [](const char* key, const char* def) {
            return Read_Ini_Value("Dedoz", key, g_Ini_file_path, def) == "Checked";
        };
        // The boxes' handlers leave the values alone while they are loaded.
        g_Options_Loading = true;
        Chk_Show_lanemarks->setChecked(checked("ShowLanes", "Checked"));
        Chk_Flip_Lanemarks->setChecked(checked("FlipLanes", "UnChecked"));
        Chk_Show_Goalline->setChecked(checked("ShowGoalline", "Checked"));
        g_Options_Loading = false;
    });
}

// --- drag and drop ---------------------------------------------------------------------

void Frm_vazad_2::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void Frm_vazad_2::dropEvent(QDropEvent* event) {
    std::vector<std::string> files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    Form_OLEDragDrop(files);
    event->acceptProposedAction();
}

void Frm_vazad_2::Form_OLEDragDrop(const std::vector<std::string>& files) {
    if (files.empty()) return;
    Handle_Open_File(files.front());
}

bool Frm_vazad_2::eventFilter(QObject* watched, QEvent* event) {
    // The slider's own wheel steps as the hooked wheel does: one field a turn, forward when
    // turned towards the user (the hook, when installed, has taken the turn already).
    if (watched == Slider_play && event->type() == QEvent::Wheel) {
        const int rotation = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (rotation != 0 && Slider_play->isEnabled()) {
            set_slider(Slider_play->value() + (rotation < 0 ? 1 : -1));
            Slider_play_Scroll();
        }
        return true;
    }
    if (watched == Slider_play && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        int vk = platform::keys::vk_from_qt(key->key());
        if ((key->modifiers() & Qt::KeypadModifier) && vk >= '0' && vk <= '9') vk += 96 - '0';
        const bool lane_key =
            (vk >= '0' && vk <= '9') || (vk >= 96 && vk <= 105) || (vk >= 121 && vk <= 123);
        if (lane_key) {
            Slider_play_KeyDown(vk, platform::vb_shift(key->modifiers()));
            return true;
        }
        // A judge's slider steps forward with Down and Page Down and back with Up and
        // Page Up, as Left and Right do; Qt's horizontal slider has them the other way.
        switch (key->key()) {
            case Qt::Key_Down:
                Slider_play->triggerAction(QAbstractSlider::SliderSingleStepAdd);
                return true;
            case Qt::Key_Up:
                Slider_play->triggerAction(QAbstractSlider::SliderSingleStepSub);
                return true;
            case Qt::Key_PageDown:
                Slider_play->triggerAction(QAbstractSlider::SliderPageStepAdd);
                return true;
            case Qt::Key_PageUp:
                Slider_play->triggerAction(QAbstractSlider::SliderPageStepSub);
                return true;
            default:
                return false;
        }
    }
    if (event->type() == QEvent::KeyPress && watched != Slider_play &&
        qobject_cast<QAbstractButton*>(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Home:
            case Qt::Key_End:
                // The slider takes the key as its own; the focus stays where it is.
                QApplication::sendEvent(Slider_play, key);
                return true;
            default:
                return false;
        }
    }
    if (watched == Lbl_delta_time && event->type() == QEvent::MouseButtonRelease) {
        Lbl_delta_time_Click();
        return false;
    }
    return platform::Form::eventFilter(watched, event);
}

Frm_vazad_2* kw::viewer::replay_window_if_loaded() {
    return static_cast<Frm_vazad_2*>(platform::forms::find(std::type_index(typeid(Frm_vazad_2))));
}

void kw::viewer::Judge_Notice(const std::string& text) {
    platform::dialogs::MsgBox(text);
    Keys_Back_To_Judge();
}

void kw::viewer::Keys_Back_To_Judge(unsigned long cause) {
    if (Frm_vazad_2* replay = replay_window_if_loaded()) replay->Keys_Back_For_Judge(cause);
}
