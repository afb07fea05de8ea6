// The replay window built: its controls and panels, and what the window itself answers.
#include "viewer/replay_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <typeindex>
#include <utility>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/system_checks.h"
#include "core/window_font.h"
#include "platform/twips.h"
#include "platform/x11_frame.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "viewer/printing.h"
#include "viewer/replay_judging.h"

using platform::place;

namespace {

// The parent given here owns the label through Qt, so nothing in this window deletes it. Left,
// top, width and height go to platform::place unchanged, relative to the parent.
QLabel* label(QWidget* parent, const char* name, const char* caption, int left, int top, int width,
              int height) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    place(l, left, top, width, height);
    return l;
}

// The check boxes of the options frame share the left edge 120 and the width 1650, so only top and
// height vary. Rows follow each other without gaps: the two-line box at 240 with height 480 ends
// at 720, where the next one starts, and the 240-high rows then follow at 960, 1200 and 1440.
QCheckBox* check(QWidget* parent, const char* name, const char* caption, int top, bool checked,
                 int height = 240) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    // Set before the caller connects any handler, so the starting state of a box never runs the
    // code that writes the global options.
    c->setChecked(checked);
    place(c, 120, top, 1650, height);
    return c;
}

}  // namespace

// The control pointers of the class have no initial values, so nothing may touch them before
// build_controls has set them. The judging and printing parts are handed the window last, after
// both builders have run. Each of the three jobs is bound to this window.
Frm_vazad_2::Frm_vazad_2()
    : Form("Frm_vazad_2"),
      play_job_(new kw::StepJob(*this)),
      copy_job_(new kw::StepJob(*this)),
      intro_job_(new kw::StepJob(*this)) {
    Caption("Kelpwave Video Replay ");
    // Changing a window flag hides a window that is already shown, so both flags are set here,
    // before the first show.
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    // Without this Qt delivers no drag or drop events to the window, and dragEnterEvent and
    // dropEvent would not run.
    setAcceptDrops(true);
    build_controls();
    build_menus();
    kw::judging::connect_replay_window(*this);
    kw::printing::connect_replay_window(*this);
}

Frm_vazad_2::~Frm_vazad_2() = default;

// Creates the controls from the outside in, since each needs its parent first, and wires their
// handlers. Some handlers use menu actions that are not set here, such as item_dock_results; they
// run only on later events, so none may be called directly from this method.
void Frm_vazad_2::build_controls() {
    QWidget* c = &client();
    // Qt otherwise reports pointer moves only while a button is held, and the coordinate display
    // in Form_MouseMove needs them without one.
    c->setMouseTracking(true);
    client().MouseMove = [this](int b, int s, int x, int y) { Form_MouseMove(b, s, x, y); };
    client().Click = [this] { Form_Click(); };
    // The window's own surface: a press over one of its controls (a label, a frame) is the
    // control's, though Qt passes it on to the window when the control takes no clicks.
    client().MouseDown = [this](int, int, int x, int y) {
        // childAt finds visible children only, so a press over a hidden picture box still counts
        // as a press on the window itself.
        press_on_form_ = client().childAt(x, y) == nullptr;
    };
    client().MouseUp = [this](int, int, int, int) {
        // The flag is read and cleared in one go: one press gives at most one new layout, and a
        // release whose press began on a control gives none.
        if (std::exchange(press_on_form_, false)) Form_MouseUp();
    };

    Picture_large = new platform::PictureBox("Picture_large", c);
    Picture_large->BackColor(platform::gdi::RGB(0xFF, 0xFF, 0xC0));
    place(Picture_large, 120, 0, 6855, 8295);
    // A child of the large picture, not of the window: its place is relative to the picture and it
    // moves along with it.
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
    // The toggled signal also fires when the program sets the box, so the loading flag is what
    // keeps Load_Options_from_ini from changing the global through this handler. The lane marker
    // box below follows the same rule.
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
    // A QLabel has no clicked signal, so the window watches this label's events in its own
    // eventFilter.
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
    // valueChanged fires for changes made by the program as well as by the judge. While
    // setting_slider_ is up the change is ignored, so code can move the slider and do the redraw
    // itself.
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
    // The frame is made taller than its first 9132, because Qt clips children to their parent: the
    // progress bar ends at 9480 + 300 = 9780 and would otherwise be cut off.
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
    // Starting a running timer restarts its countdown, so a stream of window moves leads to one
    // docking, kFollowAfterMs after the last of them.
    follow_results_.setSingleShot(true);
    // Only a results window shown docked follows. Maximised, this window leaves no room
    // beside it: the docking waits for its restore.
    connect(&follow_results_, &QTimer::timeout, this, [this] {
        if (!isVisible() || isMinimized() || isMaximized() || !item_dock_results->isChecked() ||
            !platform::forms::IsLoaded("Frm_results") || !platform::form<Frm_results>().isVisible())
            return;
        // Docked by the frame once it is there, not by a place it passes through.
        if (!frame_settled() && ++follow_waits_ < kFollowWaitsMax) {
            // The wait is bounded. Counting from 0, the test lets 19 passes start the timer again;
            // on the 20th the count reaches kFollowWaitsMax and the docking goes ahead even with
            // an unsettled frame. That is 19 x 300 ms, or 5.7 seconds, after the first pass.
            follow_results_.start(kFollowAfterMs);
            return;
        }
        // Cleared before docking so that the next move gets its full number of waits.
        follow_waits_ = 0;
        Dock_Results();
    });
    // The window manager's drag of an edge ends at the official's release, which the
    // window manager answers with no configure of its own: a size the layout asked for
    // during the drag, and Qt took as granted, is asked again, and the pair docked.
    platform::x11::at_button_release(this, [this] {
        if (!isVisible() || isMinimized() || isMaximized() || fullscreen_ || frame_settled())
            return;
        // The X server answers this request later, not within the call. The docking is therefore
        // left to the timer, whose handler checks the frame again before it acts.
        platform::x11::ask_size(*this, size());
        follow_results_.start(kFollowAfterMs);
    });
    Timer_keyb_event = new QTimer(this);
    Timer_keyb_event->setObjectName("Timer_keyb_event");
    // One minute. The timer is only prepared here, not started.
    Timer_keyb_event->setInterval(60000);
    connect(Timer_keyb_event, &QTimer::timeout, this, [this] { Timer_keyb_event_Timer(); });
    // The judge's arrow keys step the field wherever the focus is in the panel column:
    // they never walk the focus through the check boxes and buttons.
    for (QAbstractButton* b : Frame_Controls->findChildren<QAbstractButton*>())
        b->installEventFilter(this);
}

// False as well while no player object exists, so callers need no null test of their own.
bool Frm_vazad_2::file_open() const {
    return obj_QX3_Player && obj_QX3_Player->File_open();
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

void Frm_vazad_2::Associate_Extension() {
    Associate_File_Extension();
}

// The loaded test comes first, so the heat letter is read only from a results window that exists.
// A window loaded for another heat counts as not existing.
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
    // A window manager may decline activateWindow, so the keys are also asked for through X11,
    // once the window has been shown and raised.
    platform::x11::keys_go_to(results);
}

void Frm_vazad_2::Set_Camera_Counters_High() {
    camera_counters_[0] = 99;
    camera_counters_[1] = 99;
}

void Frm_vazad_2::Form_MouseMove(int, int, int x, int y) {
    // With the item checked, the caption is overwritten at each move and the override cursor is
    // left alone. Otherwise each move takes one cursor off Qt's override stack, which does nothing
    // when the stack is empty.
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
        // drawText takes the baseline, not the top of the text. Adding the ascent puts the top of
        // the letters at 20: with an ascent of 90 the baseline is at 110.
        p.drawText(5, 20 + QFontMetrics(font).ascent(), QString::fromStdString(message));
        // Painting on the image has to be finished before the refresh below shows it.
        p.end();
        Picture_large->Refresh();
    });
}

// Sets each widget itself and does not rely on the parent's state. A child disabled this way stays
// disabled when only its frame is enabled again, so undo a call with another call to this method.
// Enabling also switches on controls that were disabled one by one before. A null frame is
// ignored.
void Frm_vazad_2::EnableFrame(QWidget* frame, bool enabled) {
    if (!frame) return;
    frame->setEnabled(enabled);
    for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Menus that are children of a control keep their own state, and nothing below them is
        // visited.
        if (qobject_cast<QMenu*>(child)) continue;
        EnableFrame(child, enabled);
    }
}

void Frm_vazad_2::Load_Options_from_ini() {
    kw::trapped("Load_options of Form frm_vazad_2", [&] {
        // The comparison is exact: "checked" or "1" in the settings file leaves a box empty. The
        // second argument is the value for a key that is absent.
        const auto checked = [](const char* key, const char* def) {
            return Read_Ini_Value("Dedoz", key, g_Ini_file_path, def) == "Checked";
        };
        // The boxes' handlers leave the values alone while they are loaded.
        g_Options_Loading = true;
        Chk_Show_lanemarks->setChecked(checked("ShowLanes", "Checked"));
        Chk_Flip_Lanemarks->setChecked(checked("FlipLanes", "UnChecked"));
        Chk_Show_Goalline->setChecked(checked("ShowGoalline", "Checked"));
        // Lowered only after the last box is set; from here on the judge's clicks reach
        // g_Show_Lanes and g_Show_Goalline again.
        g_Options_Loading = false;
    });
}

Frm_vazad_2* kw::viewer::replay_window_if_loaded() {
    // The lookup is by exact type, which is what makes the static_cast valid. A null result stays
    // null through the cast, so callers must test for it.
    return static_cast<Frm_vazad_2*>(platform::forms::find(std::type_index(typeid(Frm_vazad_2))));
}
