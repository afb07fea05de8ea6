/*
 * Shows a preview picture with lane markers and a goal line, lets the user drag them with the
 * mouse, and stores the result in the settings. Positions live in globals as frame pixels, while
 * the mouse reports picture pixels; the scale worked out by the resize step links the two, so
 * sizing has to come before clicks are read. A press picks a lane or a goal line end, moves shift
 * it from where it stood, and the release forgets it. Moved positions are written only on saving,
 * but the lane count and the first lane number are written as soon as they are chosen.
 */
#include "station/live_preview.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_font.h"
#include "core/window_place.h"
#include "core/window_utils.h"
#include "platform/dialogs.h"
#include "platform/screens.h"
#include "platform/twips.h"
#include "race/lane_setup.h"
#include "race/overlay.h"
#include "recording/video_file_handler.h"
#include "station/capture_window.h"
#include "viewer/replay_judging.h"
#include "viewer/replay_window.h"

namespace dlg = platform::dialogs;
namespace keys = kw::settings;
using platform::place;

// Both ends of the goal line in frame pixels as they stood at the press. Each move adds the whole
// travel since then to these, so rounding does not build up from one move to the next.
std::array<int32_t, 2> g_Drag_Start_Goal1{};
std::array<int32_t, 2> g_Drag_Start_Goal2{};

namespace {

// These limits bind the arrows and keys of the box, the count taken over at load and the check
// before a count is applied, so all of them change together.
constexpr int kFewestLanes = 2;
constexpr int kMostLanes = 15;

// The lane count box takes any count typed, so that one outside the limits is refused
// aloud rather than cut to the digits that fit; its arrows and keys step within them.
class LaneCountBox final : public QSpinBox {
  public:
    explicit LaneCountBox(QWidget* parent) : QSpinBox(parent) {
        // The 16-bit limits let a count far outside 2 to 15 be typed and still fit the int16_t it
        // is cast to when it is applied.
        setRange(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
    }
    void stepBy(int steps) override {
        // Clamps after stepping, so one step brings a stray count back within the limits: from a
        // typed 200, one step down gives 199, which becomes 15.
        setValue(std::clamp(value() + steps * singleStep(), kFewestLanes, kMostLanes));
    }

  protected:
    // A typed count beyond a limit can only be stepped back towards it: at 40 only the down arrow
    // works, at 2 or less only the up arrow.
    StepEnabled stepEnabled() const override {
        StepEnabled on = StepNone;
        if (value() < kMostLanes) on |= StepUpEnabled;
        if (value() > kFewestLanes) on |= StepDownEnabled;
        return on;
    }
};

void reset_setup_globals() {
    g_Drag_Start_Goal1 = {};
    g_Drag_Start_Goal2 = {};
}
// The comma expression registers the reset during static initialisation; the bool exists only to
// give that call a place to run.
const bool g_setup_reset_added = (add_globals_reset(&reset_setup_globals), true);

// The loaders compare with exactly "True" and take other text as false, so this spelling has to
// match theirs.
std::string bool_text(bool v) {
    return v ? "True" : "False";
}

int32_t whole(double v) {
    return static_cast<int32_t>(kw::round_half_even(v));
}

// A coordinate as the fixed-width records of the settings hold it: zero-padded to
// `digits`, and kept within what that width can hold so the records stay aligned.
std::string padded(int32_t v, int digits) {
    // The sign counts towards the width, so four characters hold -999 to 9999, and -5 becomes
    // "-005". A width other than 4 gets the six-character limits. The goal line, written with
    // width 3, can therefore grow past three digits: 76 gives "076" and 1080 gives "1080".
    const int32_t hi = digits == 4 ? 9999 : 999999;
    const int32_t lo = digits == 4 ? -999 : -99999;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", digits, std::clamp(v, lo, hi));
    return buf;
}

void set_bold(QRadioButton* b, bool bold) {
    // font() hands back a copy, so the changed font has to be set on the button again to take
    // effect.
    QFont f = b->font();
    f.setBold(bold);
    b->setFont(f);
}

}  // namespace

namespace kw::station {

// Fills the option globals from the settings; the check boxes follow only when Set_Options copies
// the globals into them. While it runs, g_Options_Loading keeps the box handlers and Save_Options
// from acting on half-read values.
void Load_options() {
    // The boxes stay usable even when a read fails part-way.
    struct Loading {
        Loading() { g_Options_Loading = true; }
        ~Loading() { g_Options_Loading = false; }
    } loading;
    kw::trapped("Load_options of Module Module_Kelpwave", [] {
        const auto flag = [](const keys::Key& k) { return keys::read(k) == "True"; };
        g_Show_Lanes_Option = flag(keys::ShowLanes);
        g_Flip_Lanes = flag(keys::FlipLanes);
        g_Show_Goalline_Option = flag(keys::ShowGoalline);
        g_Rotate_Option = flag(keys::Rotate);
        // The fallback "1" is not "True", so when it comes back the numbering starts at lane 1.
        g_Lane_Zero = Read_Ini_Value("Dedoz", "Lane_Zero", g_Ini_file_path, "1") == "True";
        // The five values are logged with nothing between them, in the order lanes, flip, goal
        // line, rotate, lane zero, for example "TrueFalseTrueTrueFalse".
        Write_Eventlog("Load_Options_from_ini " + bool_text(g_Show_Lanes_Option) +
                       bool_text(g_Flip_Lanes) + bool_text(g_Show_Goalline_Option) +
                       bool_text(g_Rotate_Option) + bool_text(g_Lane_Zero));
    });
}

// Takes frame pixels and leaves the grabbed end of the goal line in g_Hit_Box, 0 for none. The
// area reaches 6 to the left of and above the end's coordinates and 12 to the right and below,
// edges excluded: an end at X 100 is hit from just over 94 to just under 112. Where the two areas
// overlap, the first end wins.
void Check_Within_Selection_Boxes(float x, float y) {
    const auto inside = [&](int32_t ex, int32_t ey) {
        return ex - 6 < x && x < ex + 12 && ey - 6 < y && y < ey + 12;
    };
    if (inside(g_Goalline_X1, g_Goalline_Y1))
        g_Hit_Box = 1;
    else if (inside(g_Goalline_X2, g_Goalline_Y2))
        g_Hit_Box = 2;
    else
        g_Hit_Box = 0;
}

}  // namespace kw::station

// --- window ----------------------------------------------------------------------------

Frm_fullscreen::Frm_fullscreen() : platform::Form("Frm_fullscreen") {
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setWindowTitle("frame");
    QWidget* c = &client();
    // Twips are 1440 to the inch, 15 to a pixel at 96 dpi, where this comes to 964 by 714 pixels.
    // Set_Preview_Size later fits the window to the crop.
    resize(platform::twips_to_px(14460), platform::twips_to_px(10710));

    Picture_preview = new platform::PictureBox("Picture_preview", c);
    Picture_preview->setObjectName("Picture_preview");
    place(Picture_preview, 120, 0, 7935, 8775);
    Picture_preview->BackColor(platform::gdi::RGB(0, 0, 0));
    // The mouse handlers get picture pixels and divide by m_Scale themselves, so coordinates must
    // not be converted here as well.
    Picture_preview->MouseDown = [this](int b, int, int x, int y) {
        Picture_preview_MouseDown(b, static_cast<float>(x), static_cast<float>(y));
    };
    Picture_preview->MouseMove = [this](int b, int, int x, int y) {
        Picture_preview_MouseMove(b, static_cast<float>(x), static_cast<float>(y));
    };
    Picture_preview->MouseUp = [this](int, int, int, int) { Picture_preview_MouseUp(); };
    Lbl_lanes_locked = new QLabel("Lanes locked!", Picture_preview);
    Lbl_lanes_locked->setObjectName("Lbl_lanes_locked");
    Lbl_lanes_locked->setStyleSheet("background: yellow");
    place(Lbl_lanes_locked, 0, 0, 855, 495);
    Lbl_lanes_locked->hide();

    const auto bold_font = [](QWidget* w, double points) {
        w->setFont(kw::window_font("Microsoft Sans Serif", points, true));
    };
    Frame_form_options = new QGroupBox("Form options", c);
    Frame_form_options->setObjectName("Frame_form_options");
    place(Frame_form_options, 8400, 0, 2175, 5892);
    bold_font(Frame_form_options, 9.75);

    Frm_Lane_Options = new QGroupBox("Lane Options", Frame_form_options);
    Frm_Lane_Options->setObjectName("Frm_Lane_Options");
    place(Frm_Lane_Options, 120, 240, 1935, 2892);
    const auto check = [](QWidget* parent, const char* name, const char* text, int top) {
        auto* b = new QCheckBox(text, parent);
        b->setObjectName(name);
        // The window's font, not the bold title of the frame it sits in.
        b->setFont(QApplication::font());
        place(b, 120, top, 1785, 240);
        return b;
    };
    Chk_Show_lanemarks = check(Frm_Lane_Options, "Chk_Show_lanemarks", "Show lane markers", 240);
    Chk_Show_lanemarks->setChecked(true);
    Chk_Flip_Lanemarks = check(Frm_Lane_Options, "Chk_Flip_Lanemarks", "Flip lane markers", 480);
    Check_top_delim = check(Frm_Lane_Options, "Check_top_delim", "Top delimiter", 720);
    Chk_rotate = check(Frm_Lane_Options, "Chk_rotate", "Rotate", 960);
    // The box is hidden, yet it still mirrors g_Rotate_Option, which Save_Options writes along
    // with the visible options.
    Chk_rotate->setChecked(true);
    Chk_rotate->hide();
    Frame_num_lanes = new QGroupBox("Number of lanes", Frm_Lane_Options);
    Frame_num_lanes->setFont(QApplication::font());
    place(Frame_num_lanes, 120, 1200, 1600, 615);
    Lbl_num_lanes = new QLabel("2", Frame_num_lanes);
    Lbl_num_lanes->setObjectName("Lbl_num_lanes");
    Lbl_num_lanes->setStyleSheet("color: blue; font-weight: bold");
    place(Lbl_num_lanes, 120, 240, 495, 255);
    UpDown_Lanes = new LaneCountBox(Frame_num_lanes);
    UpDown_Lanes->setObjectName("UpDown_Lanes");
    UpDown_Lanes->setValue(2);
    place(UpDown_Lanes, 840, 240, 700, 300);
    // Lets eventFilter see the mouse release on the box, which is when a count stepped with the
    // arrows is applied.
    UpDown_Lanes->installEventFilter(this);
    // A count typed, or stepped with the keys, applies when the box is left or Enter is
    // pressed, as the arrows' release applies theirs.
    connect(UpDown_Lanes, &QSpinBox::editingFinished, this, [this] { UpDown_Lanes_MouseUp(); });
    Frame_first_lane = new QGroupBox("First lane", Frm_Lane_Options);
    Frame_first_lane->setFont(QApplication::font());
    place(Frame_first_lane, 120, 1920, 1600, 852);
    for (int i = 0; i < 2; ++i) {
        auto* b = new QRadioButton(i == 0 ? "Lane 0" : "Lane 1", Frame_first_lane);
        b->setObjectName(QString("Option_first_lane_%1").arg(i));
        b->setToolTip("Indicate number of the first lane");
        place(b, 120, i == 0 ? 220 : 400, 1400, 200);
        connect(b, &QRadioButton::clicked, this, [this] { Option_first_lane_Click(); });
        // The index equals the first lane number the button stands for; Form_Load and
        // Option_first_lane_Click both rely on that.
        Option_first_lane[static_cast<size_t>(i)] = b;
    }
    Option_first_lane[1]->setChecked(true);

    Frame_Goalline_options = new QGroupBox("Goal line options", Frame_form_options);
    Frame_Goalline_options->setObjectName("Frame_Goalline_options");
    place(Frame_Goalline_options, 120, 3240, 1935, 615);
    bold_font(Frame_Goalline_options, 9);
    Chk_Show_Goalline = check(Frame_Goalline_options, "Chk_Show_Goalline", "Show goalline", 240);
    Chk_Show_Goalline->setChecked(true);

    Frame_Cmd_buttons = new QGroupBox(Frame_form_options);
    Frame_Cmd_buttons->setObjectName("Frame_Cmd_buttons");
    place(Frame_Cmd_buttons, 120, 3960, 1932, 1692);
    const auto button = [&](const char* name, const char* text, int top) {
        auto* b = new QPushButton(text, Frame_Cmd_buttons);
        b->setObjectName(name);
        place(b, 120, top, 1575, 375);
        return b;
    };
    Cmd_save_options = button("Cmd_save_options", "Save settings", 240);
    Cmd_save_options->setToolTip("Saves options, lanes & goalline");
    Command_close = button("Command_close", "Close Form", 720);
    Command_close->setToolTip("Closes this form");
    Command_menu = button("Command_menu", "Form menu", 1200);

    // These handlers hang on clicked, which setChecked does not raise, so filling the boxes from
    // the globals triggers none of them. This one redraws at once; the flip and goal line handlers
    // only set the flag that Preview_Graphics reads at its next draw.
    connect(Chk_Show_lanemarks, &QCheckBox::clicked, this, [this](bool on) {
        if (g_Options_Loading) return;
        g_Show_Lanes_Option = on;
        Preview_Graphics();
    });
    connect(Chk_Flip_Lanemarks, &QCheckBox::clicked, this, [](bool on) {
        if (!g_Options_Loading) g_Flip_Lanes = on;
    });
    connect(Chk_Show_Goalline, &QCheckBox::clicked, this, [](bool on) {
        if (!g_Options_Loading) g_Show_Goalline_Option = on;
    });
    // Stores the options straight away and then fits the window again, where the other boxes leave
    // storing to the save button.
    connect(Chk_rotate, &QCheckBox::clicked, this, [this](bool on) {
        if (g_Options_Loading) return;
        g_Rotate_Option = on;
        Save_Options();
        Set_Preview_Size();
    });
    connect(Cmd_save_options, &QPushButton::clicked, this, [this] { Cmd_save_options_Click(); });
    connect(Command_close, &QPushButton::clicked, this, [this] { Command_close_Click(); });
    connect(Command_menu, &QPushButton::clicked, this, [this] { Command_menu_Click(); });

    build_menus();
}

void Frm_fullscreen::build_menus() {
    // Every menu is hidden: the Form menu opens as a popup, the Debug menu shows in the
    // bar only after Alt was held while the Form menu opened.
    QMenuBar* bar = menuBar();
    menu_form = new QMenu("Form", this);
    menu_form->setObjectName("menu_form");
    const auto add = [&](QMenu* menu, const char* name, const char* text) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        return a;
    };
    item_full_preview = add(menu_form, "item_full_preview", "Full preview");
    item_full_preview->setShortcut(QKeySequence("Ctrl+V"));
    item_full_preview->setCheckable(true);
    item_reset_positions = add(menu_form, "item_reset_positions", "Reset lane positions");
    item_reset_goal_line = add(menu_form, "item_reset_goal_line", "Reset Goal line");
    item_Zoom = add(menu_form, "item_Zoom", "Zoom");
    item_Zoom->setShortcut(QKeySequence("Ctrl+Z"));
    item_Zoom->setCheckable(true);
    item_Zoom->setVisible(false);
    item_close = add(menu_form, "item_close", "Close Form");
    item_maximize = add(menu_form, "item_maximize", "Maximize");
    item_maximize->setVisible(false);

    menu_crop = new QMenu("Crop size", this);
    const char* crops[] = {"332*756", "332*880", "440*1080", "594*1056", "Other", "Resize_Rotate"};
    // Slot 0 gets no action here, so slot i carries text i - 1. With six texts the array may have
    // at most seven slots, or the loop would read past the end of crops.
    for (size_t i = 1; i < item_crop.size(); ++i) {
        item_crop[i] = menu_crop->addAction(crops[i - 1]);
        item_crop[i]->setObjectName("item_crop");
    }
    menu_settings = new QMenu("Settings", this);
    item_event_name = add(menu_settings, "item_event_name", "Give event name");

    menu_debug = bar->addMenu("Debug");
    menu_debug->setObjectName("menu_debug");
    item_sizes = add(menu_debug, "item_sizes", "Sizes");
    item_picture_sizes = add(menu_debug, "item_picture_sizes", "Picture_sizes");
    bar->hide();

    connect(menu_form, &QMenu::aboutToShow, this, [this] {
        // This toggles, so opening the menu with Alt a second time hides the bar again.
        // client_height() takes the bar into account either way.
        if (kw::held_at_click() & Qt::AltModifier) menuBar()->setVisible(!menuBar()->isVisible());
    });
    connect(item_full_preview, &QAction::triggered, this, [this] { item_full_preview_Click(); });
    connect(item_reset_positions, &QAction::triggered, this, [this] {
        kw::trapped("item_reset_positions_Click of Form Frm_fullscreen", [this] {
            // The second button, Cancel, is the default, so pressing Enter by habit leaves the
            // lanes where they are.
            if (dlg::MsgBox("This will reset all lane positions, are you sure?",
                            dlg::vbOKCancel | dlg::vbDefaultButton2, "Kelpwave Exit") == dlg::vbOK)
                Reset_lane_Positions();
        });
    });
    connect(item_reset_goal_line, &QAction::triggered, this, [this] {
        kw::trapped("item_reset_goal_line_Click of Form Frm_fullscreen", [this] {
            if (dlg::MsgBox("This will reset Goal line position, are you sure?",
                            dlg::vbOKCancel | dlg::vbDefaultButton2, "Kelpwave Exit") == dlg::vbOK)
                Reset_Goal_line();
        });
    });
    connect(item_close, &QAction::triggered, this, [this] { Command_close_Click(); });
    connect(item_maximize, &QAction::triggered, this, [this] { Form_MaxHeight(); });
    connect(item_event_name, &QAction::triggered, this,
            [] { platform::form<Frm_vazad_2>().Enter_Event_name(); });
    connect(item_sizes, &QAction::triggered, this, [this] {
        const QRect screen = platform::screen_area(*this).geometry;
        dlg::MsgBox(
            "Screen.Height/twips = " + std::to_string(screen.height()) + "\r\n" +
            "Frm_fullscreen.ScaleHeight = " + std::to_string(client_height()) + "\r\n" +
            "Picture_preview.ScaleHeight = " + std::to_string(Picture_preview->ScaleHeight()));
    });
    connect(item_picture_sizes, &QAction::triggered, this, [this] {
        dlg::MsgBox("Picture_preview sizes = " + std::to_string(Picture_preview->height()) +
                    std::to_string(Picture_preview->ScaleHeight()) + "\r\n" +
                    "form.scaleheight = " + std::to_string(client_height()) + "/" +
                    std::to_string(frameGeometry().height()));
    });
}

int Frm_fullscreen::client_height() const {
    // menuWidget() only looks up the bar, whereas menuBar() would create one if none existed.
    QMenuBar* bar = qobject_cast<QMenuBar*>(menuWidget());
    // isVisibleTo answers whether the bar would show once the window does, so the height also
    // comes out right while the window is still hidden.
    const int menu = bar && bar->isVisibleTo(this) ? bar->sizeHint().height() : 0;
    return height() - menu;
}

// The greatest inner height, menu bar included, that still lets the framed window fit the usable
// screen: with 1040 available and 30 for title bar and borders, 1010.
int Frm_fullscreen::screen_tall_height() const {
    const QRect area = platform::screen_area(*this).available;
    // The title bar and borders, as the window system draws them (else as it will).
    const int chrome = kw::outer_rect(*this).height() - height();
    return area.height() - chrome;
}

void Frm_fullscreen::measure_max_height() {
    // A window as tall as the screen: its client height.
    const int menu = height() - client_height();
    // Kept at 1 or more because 0 means not yet measured to Form_Activate and Set_Preview_Size,
    // and at 32767 or less to fit the 16-bit global. A height of 1010 with a menu bar of 22 leaves
    // 988 for the picture.
    g_Max_Picture_Height = static_cast<int16_t>(std::clamp(screen_tall_height() - menu, 1, 32767));
}

void Frm_fullscreen::Form_MaxHeight() {
    measure_max_height();
}

// The order matters: the lane setup is loaded before the markers are fitted to the crop, and the
// options are read before Set_Options copies them into the boxes. The count and first lane
// handlers are then called by hand, because setting a control from code raises neither clicked nor
// editingFinished.
void Frm_fullscreen::Form_Load() {
    if (g_Exiting) return;
    kw::trapped("Form_Load of Form Frm_fullscreen", [&] {
        move(0, 0);
        Picture_preview->move(0, 0);
        if (g_Marathon_Mode) lay_out_marathon();
        // Nothing is grabbed: -1 stands for no lane, while the lane index counts from 1 and so
        // uses 0 for none, as does the hit box.
        g_Dragged_Lane = -1;
        g_Hit_Lane = -1;
        g_Hit_Lane_Index = 0;
        g_Hit_Box = 0;
        Set_Preview_Size();

        kw::judging::Load_Lane_Setup();
        // "None" marks a goal line that was never stored for this mode, so one is fitted to the
        // crop. Save_GoalLine picks its key by the same test, and the two have to agree.
        if (keys::read(g_Marathon_Mode ? keys::Goalline_mara : keys::Goalline_spri) == "None")
            kw::judging::Fit_Unstored_Goalline(g_Lane_Setup, g_Display_Crop_Width,
                                               g_Display_Crop_Height);
        // A handle reaching past the picture's edge would be pressed on the title bar or
        // the border: the window, not the marker, would move.
        if (!g_Marathon_Mode)
            kw::judging::Fit_Marker_Handles(g_Lane_Setup, g_Display_Crop_Width,
                                            g_Display_Crop_Height);
        kw::station::Load_options();
        Set_Options();
        // A count outside the limits is not put into the box. The box then keeps its value, 2 in a
        // newly built window, and the call below applies that instead.
        if (g_Lane_Count >= kFewestLanes && g_Lane_Count <= kMostLanes) {
            UpDown_Lanes->setValue(g_Lane_Count);
            Lbl_num_lanes->setText(QString::number(g_Lane_Count));
        }
        UpDown_Lanes_MouseUp();
        const bool zero = keys::read(keys::Lane_Zero) == "True";
        Option_first_lane[zero ? 0 : 1]->setChecked(true);
        Option_first_lane_Click();
        if (g_Error_Trapping) menuBar()->hide();
        // Cleared last, so that nothing done while loading makes the window ask about saving when
        // it closes.
        m_Lanes_Moved = false;
    });
}

void Frm_fullscreen::lay_out_marathon() {
    Frm_Lane_Options->hide();
    const int gap = platform::twips_to_px(40);
    // In the lane frame's place, below the options frame's title.
    Frame_Goalline_options->move(Frame_Goalline_options->x(), Frm_Lane_Options->y());
    // QRect's bottom() is the last row inside the rectangle, so 1 is added to reach the first free
    // one: a frame at 10 with height 40 has bottom 49, and free space starts at 50.
    Frame_Cmd_buttons->move(Frame_Cmd_buttons->x(),
                            Frame_Goalline_options->geometry().bottom() + 1 + gap);
}

void Frm_fullscreen::Form_Activate() {
    if (g_Exiting) return;
    kw::trapped("Form_Activate of Form Frm_fullscreen", [&] {
        if (g_Max_Picture_Height == 0) measure_max_height();
        // The moved flag is left alone here: only a load or a save clears it, so a
        // change made before the window lost the focus is still asked about at close.
    });
}

// Chooses the window height for the current crop and leaves the width, the scale and the picture
// to Form_Resize. The overlay layer is made first, at the crop's full size, since drawing works in
// frame pixels and only the copy to the picture is scaled.
void Frm_fullscreen::Set_Preview_Size() {
    kw::trapped("Set_Preview_Size of Form Frm_fullscreen", [&] {
        if (g_Max_Picture_Height == 0) measure_max_height();
        kw::judging::create_layer(g_Display_Crop_Width, g_Display_Crop_Height);
        // At every show: the replay window may have loaded other markers since.
        if (!g_Marathon_Mode)
            kw::judging::Fit_Marker_Handles(g_Lane_Setup, g_Display_Crop_Width,
                                            g_Display_Crop_Height);
        const int h = g_Display_Crop_Height;
        const int menu = height() - client_height();
        if (h > g_Max_Picture_Height) {
            // As tall as the screen: the shared height may have been measured by the
            // replay window, whose menu bar differs from this window's.
            resize(width(), screen_tall_height());
        } else {
            // The window is never lower than the options beside the picture: a crop 300 high with
            // options ending at 400 gets a client height of 400.
            const int options_bottom = Frame_form_options->geometry().bottom() + 1;
            resize(width(), std::max(h, options_bottom) + menu);
        }
        // Resizing to the size the window already has raises no event, though the crop may be new,
        // so the fitting is called directly.
        Form_Resize();
    });
}

void Frm_fullscreen::Form_Resize() {
    // The resize near the end can lead back in here, and m_Resizing cuts that loop. The returns on
    // this line and for an empty crop come before the flag is set, so they cannot leave it stuck.
    if (m_Resizing || WindowState() == platform::vbMaximized) return;
    const int w = g_Display_Crop_Width, h = g_Display_Crop_Height;
    if (w <= 0 || h <= 0) return;
    m_Resizing = true;
    // The picture is shrunk to fit but never enlarged. A crop of 440 by 1080 in a client height of
    // 810 gives a scale of 0.75 and a picture of 330 by 810; in a height of 1200 the scale stays
    // 1.
    const int ch = client_height();
    // A window squeezed to no client area keeps its last scale: every click divides by it.
    if (ch > 0) m_Scale = h > ch ? static_cast<float>(ch) / static_cast<float>(h) : 1.0f;
    const int pw = std::max(1, static_cast<int>(std::lround(w * m_Scale)));
    const int ph = std::max(1, static_cast<int>(std::lround(h * m_Scale)));
    // Compared before the new geometry is set; afterwards the sizes would match and the redraw
    // below would never run.
    const bool resized = Picture_preview->size() != QSize(pw, ph);
    Picture_preview->setGeometry(0, 0, pw, ph);
    Picture_preview->set_image_size(pw, ph);
    // The markers and the goal line at the new scale at once: with the camera stopped no
    // frame comes to redraw them, and the old ones stand where a click no longer finds them.
    if (resized) Preview_Graphics();
    Frame_form_options->move(pw + 10, 0);
    // The width follows from the picture, with 10 pixels before the options and 20 after. A
    // picture 330 wide and options 145 wide end at 485, so the window becomes 505, whatever width
    // it was dragged to.
    const int width_wanted = Frame_form_options->geometry().right() + 1 + 20;
    if (width() != width_wanted) resize(width_wanted, height());
    std::string caption = std::string(g_Marathon_Mode ? "Kelpwave Marathon mode Live Preview "
                                                      : "Kelpwave Sprint mode Live Preview ") +
                          std::to_string(w) + "*" + std::to_string(h);
    if (m_Scale < 1.0f)
        caption += " , displayed as: " + std::to_string(pw) + "*" + std::to_string(ph);
    Caption(caption);
    m_Resizing = false;
}

// Rebuilds the overlay from the globals and copies it, scaled, to the picture. Clearing comes
// first, so markers that moved or were switched off leave no trace, and the copy comes after all
// drawing.
void Frm_fullscreen::Preview_Graphics() {
    kw::trapped("Preview_Graphics of Form Frm_fullscreen", [&] {
        // Drawn by this window's own boxes, not by what the replay window shows.
        struct Shown {
            // exchange puts this window's choice in the global and returns the old value, which
            // the destructor puts back on leaving, even when a drawing call throws.
            bool lanes = std::exchange(g_Show_Lanes, g_Show_Lanes_Option);
            bool goal = std::exchange(g_Show_Goalline, g_Show_Goalline_Option);
            ~Shown() {
                g_Show_Lanes = lanes;
                g_Show_Goalline = goal;
            }
        } const shown;
        kw::judging::Clear_Graphics();
        if (g_Show_Lanes_Option) {
            // Limited by the lanes that exist: a count of 10 with 8 lanes in g_Lanes gives 8.
            g_Lanes_Drawn = static_cast<int16_t>(
                std::clamp<int>(g_Lane_Count, 0, static_cast<int>(g_Lanes.size())));
            kw::judging::Draw_lanes(g_Flip_Lanes);
        }
        if (g_Show_Goalline_Option) kw::judging::Draw_Goal_line();
        if (Check_top_delim->isChecked()) kw::judging::Draw_Top_Delimiter(g_Top_Delimiter_Y);
        kw::judging::copy_overlay(Picture_preview->image(), Picture_preview->ScaleWidth(),
                                  Picture_preview->ScaleHeight());
        Preview_Refresh();
    });
}

void Frm_fullscreen::Handle_events() {
    platform::clock::pump_events();
}

void Frm_fullscreen::Preview_Refresh() {
    Picture_preview->Refresh();
}

// --- close paths -----------------------------------------------------------------------

void Frm_fullscreen::Command_close_Click() {
    kw::trapped("Command_close_Click of Form Frm_fullscreen", [&] {
        Trace_String("*Frm_Fullscreen item_close_click");
        // setChecked does not raise triggered, so item_full_preview_Click does not run here and
        // the window is unloaded once, below.
        item_full_preview->setChecked(false);
        // Goal line ends can be dragged only while this is 1, see Picture_preview_MouseMove.
        g_Run_Mode = 0;
        platform::Unload(*this);
    });
}

void Frm_fullscreen::item_full_preview_Click() {
    // The check mark toggled already; leaving it unchecked closes the window.
    if (!item_full_preview->isChecked()) platform::Unload(*this);
}

void Frm_fullscreen::Command_menu_Click() {
    menu_form->popup(QCursor::pos());
}

// Looks the menu item up by its object name, so renaming it in the capture window would quietly
// end this link. With no capture window loaded nothing happens.
void Frm_fullscreen::uncheck_capture_preview_item() {
    if (auto* cw = kw::station::capture_window_if_loaded())
        if (QAction* a = cw->findChild<QAction*>("item_preview")) a->setChecked(false);
}

// Cancel skips only the saving: the reference argument is left as it came, so this handler does
// not hold up the closing. The moved positions then stay in the globals without being written.
void Frm_fullscreen::Form_QueryUnload(int&, int) {
    kw::trapped("Form_QueryUnload of Form Frm_fullscreen", [&] {
        if (!m_Lanes_Moved) return;
        if (dlg::MsgBox("Lanes or goal line has been moved. Save your changes?", dlg::vbOKCancel,
                        "Kelpwave Settings") != dlg::vbOK)
            return;
        Cmd_save_options_Click();
        if (!g_Exiting) uncheck_capture_preview_item();
        Trace_String("*Frm_fullscreen Form_QueryUnload, end");
    });
}

void Frm_fullscreen::Form_Unload(int&) {
    if (!g_Exiting) uncheck_capture_preview_item();
}

// --- the set-up ------------------------------------------------------------------------

void Frm_fullscreen::Set_Options() {
    // setChecked raises no clicked, so these lines neither redraw nor, for the rotate box, store
    // options and resize the window.
    Chk_Show_lanemarks->setChecked(g_Show_Lanes_Option);
    Chk_Flip_Lanemarks->setChecked(g_Flip_Lanes);
    Chk_Show_Goalline->setChecked(g_Show_Goalline_Option);
    Chk_rotate->setChecked(g_Rotate_Option);
}

void Frm_fullscreen::Save_Options() {
    // Saving in the middle of a load would write globals that have not been read yet over the
    // stored values.
    if (g_Options_Loading) return;
    kw::trapped("Save_Options of Form Frm_fullscreen", [&] {
        keys::write(keys::ShowLanes, bool_text(g_Show_Lanes_Option));
        keys::write(keys::FlipLanes, bool_text(g_Flip_Lanes));
        keys::write(keys::ShowGoalline, bool_text(g_Show_Goalline_Option));
        keys::write(keys::Rotate, bool_text(g_Rotate_Option));
        Write_Eventlog("Save_Options : ShowLanes " + bool_text(g_Show_Lanes_Option) +
                       " FlipLanes " + bool_text(g_Flip_Lanes) + " ShowGoalline " +
                       bool_text(g_Show_Goalline_Option) + " Rotate " + bool_text(g_Rotate_Option));
    });
}

void Frm_fullscreen::Save_Lanes() {
    kw::trapped("Save_Lanes of Form Frm_fullscreen", [&] {
        // With no lanes there is nothing to write, and the stored positions stay as they are
        // instead of being replaced by an empty text.
        if (g_Lanes.empty()) return;
        std::string text;
        // Each lane takes eight characters with nothing between them, so a reader finds fields by
        // position alone. Lanes at (210, 35) and (-5, 400) give "02100035-0050400".
        for (const Cls_lane& lane : g_Lanes) text += padded(lane.X(), 4) + padded(lane.Y(), 4);
        keys::write(keys::Lanes, text);
        Write_Eventlog("Save_Lanes: " + text);
    });
}

void Frm_fullscreen::Save_GoalLine() {
    kw::trapped("Save_GoalLine of Form Frm_fullscreen", [&] {
        // Commas separate these fields, so they may differ in length, unlike the lane records.
        // Ends at (166, 76) and (166, 1000) give "166,076,166,1000".
        const std::string text = padded(g_Goalline_X1, 3) + "," + padded(g_Goalline_Y1, 3) + "," +
                                 padded(g_Goalline_X2, 3) + "," + padded(g_Goalline_Y2, 3);
        keys::write(g_Marathon_Mode ? keys::Goalline_mara : keys::Goalline_spri, text);
        Write_Eventlog("Save_Goalline: " + text);
    });
}

// The lane count and first lane number are absent because their own handlers store them when
// chosen. Clearing the flag keeps the close from asking about positions just saved.
void Frm_fullscreen::Cmd_save_options_Click() {
    Save_Options();
    Save_GoalLine();
    Save_Lanes();
    m_Lanes_Moved = false;
}

// Does not check the range; its caller does. The global is set before the redraw because
// Preview_Graphics takes the number of lanes to draw from it.
void Frm_fullscreen::Set_Num_lanes(int16_t count) {
    kw::trapped("Set_Num_lanes of Form Frm_fullscreen", [&] {
        g_Lane_Count = count;
        keys::write(keys::Lane_num, std::to_string(count));
        Preview_Graphics();
    });
}

// Applies the count in the box, whether it came from the arrows, the keys, typing or the load.
// With 6 stored, typing 10 stores and draws 10, while typing 20 puts 6 back, shows the message and
// stores nothing.
void Frm_fullscreen::UpDown_Lanes_MouseUp() {
    kw::trapped("UpDown_Lanes_MouseUp of Form Frm_fullscreen", [&] {
        const int count = UpDown_Lanes->value();
        // The stored count itself is no new choice, whatever it is.
        if ((count < kFewestLanes || count > kMostLanes) && count != g_Lane_Count) {
            // The box shows the stored count again before the message takes the focus,
            // so leaving the box for the message applies nothing.
            UpDown_Lanes->setValue(g_Lane_Count);
            Lbl_num_lanes->setText(QString::number(g_Lane_Count));
            dlg::MsgBox("The number of lanes must be from " + std::to_string(kFewestLanes) +
                            " to " + std::to_string(kMostLanes) + "!",
                        dlg::vbExclamation, "Number of lanes");
            return;
        }
        Set_Num_lanes(static_cast<int16_t>(count));
        UpDown_Lanes->setValue(g_Lane_Count);
        Lbl_num_lanes->setText(QString::number(g_Lane_Count));
        Preview_Graphics();
    });
}

// Stores the choice, marks the chosen button in bold and renumbers the lanes. Form_Load calls it
// too, so the numbering and the bold face are right from the start.
void Frm_fullscreen::Option_first_lane_Click() {
    kw::trapped("Option_first_lane_Click of Form Frm_fullscreen", [&] {
        const bool zero = Option_first_lane[0]->isChecked();
        keys::write(keys::Lane_Zero, bool_text(zero));
        Write_Eventlog("Lane_Zero " + bool_text(zero));
        set_bold(Option_first_lane[0], zero);
        set_bold(Option_first_lane[1], !zero);
        // Taken from the ini file after the write above, not from the button, so the numbering
        // follows what is stored.
        g_Lane_Zero = Read_Ini_Value("Dedoz", "Lane_Zero", g_Ini_file_path, "1") == "True";
        // Three lanes become 0, 1, 2 or 1, 2, 3; only the numbers change, not the order or the
        // positions.
        for (size_t i = 0; i < g_Lanes.size(); ++i)
            g_Lanes[i].Lane_number(static_cast<int16_t>(g_Lane_Zero ? i : i + 1));
        kw::judging::overlay_changed();
        Preview_Graphics();
    });
}

void Frm_fullscreen::Reset_lane_Positions() {
    kw::trapped("Reset_lane_Positions of Form Frm_fullscreen", [&] {
        for (size_t i = 0; i < g_Lanes.size(); ++i) {
            // Puts the markers on a diagonal so that they do not cover each other: the first at
            // (30, 30), the second at (50, 50), the eighth at (170, 170). Nothing is stored yet,
            // but the moved flag makes the close ask.
            const int32_t at = 20 * static_cast<int32_t>(i + 1) + 10;
            g_Lanes[i].Lane_pos_X(at);
            g_Lanes[i].Lane_pos_Y(at);
        }
        kw::judging::overlay_changed();
        Preview_Graphics();
        m_Lanes_Moved = true;
    });
}

void Frm_fullscreen::Reset_Goal_line() {
    kw::trapped("Reset_Goal_line of Form Frm_fullscreen", [&] {
        // Frame coordinates: the picture's own size divided by the preview's scale.
        const double w = Picture_preview->ScaleWidth() / static_cast<double>(m_Scale);
        const double h = Picture_preview->ScaleHeight() / static_cast<double>(m_Scale);
        // A vertical line in the middle, from a tenth to nine tenths of the height. A picture of
        // 330 by 810 at scale 0.75 stands for a frame of 440 by 1080, giving X 220 and Y from 108
        // to 972.
        g_Goalline_X1 = g_Goalline_X2 = whole(w / 2);
        g_Goalline_Y1 = whole(0.1 * h);
        g_Goalline_Y2 = whole(0.9 * h);
        m_Lanes_Moved = true;
    });
}

// --- mouse -----------------------------------------------------------------------------

void Frm_fullscreen::Picture_preview_MouseDown(int button, float X, float Y) {
    kw::trapped("Picture_preview_MouseDown of Form Frm_fullscreen", [&] {
        const float x = X / m_Scale, y = Y / m_Scale;
        bool locked = false;
        if (obj_QX3_Player && obj_QX3_Player->File_open()) locked = obj_QX3_Player->Lanes_locked();
        // Kept in frame pixels, so the travel worked out during a drag stays right whatever the
        // preview's scale.
        g_Click_X = whole(x);
        g_Click_Y = whole(y);
        if (F1_Is_Down() && Check_top_delim->isChecked()) {
            // Whole frame pixels, as every reader of the key takes them.
            keys::write(keys::topdelim, std::to_string(whole(x)) + "," + std::to_string(whole(y)));
            QApplication::beep();
            // Reads back the position just written, so the write has to come first. The return
            // below keeps this click from also grabbing a lane or the goal line.
            kw::judging::Load_Top_Delimiter();
            return;
        }
        // Lanes are tested before the goal line, so where a marker and a goal line end overlap, a
        // press of button 1 takes the lane. Marathon mode has no lane step and goes straight to
        // the goal line.
        if (!g_Marathon_Mode) {
            kw::judging::Check_within_lanes(x, y);
            if (button == 1 && g_Hit_Lane >= 0) {
                // Leaves g_Dragged_Lane at -1, and without it a move does not shift the lane.
                if (locked) return;
                // g_Hit_Lane_Index counts from 1, hence the subtraction. The position is noted so
                // that a marker grabbed off its centre moves along with the mouse instead of
                // jumping to it.
                const Cls_lane& hit = g_Lanes[static_cast<size_t>(g_Hit_Lane_Index - 1)];
                g_Drag_Start_X = static_cast<float>(hit.X());
                g_Drag_Start_Y = static_cast<float>(hit.Y());
                g_Dragged_Lane = g_Hit_Lane;
                return;
            }
        }
        g_Drag_Start_Goal1 = {g_Goalline_X1, g_Goalline_Y1};
        g_Drag_Start_Goal2 = {g_Goalline_X2, g_Goalline_Y2};
        // A hidden goal line cannot be grabbed: g_Hit_Box then keeps the 0 left by the last
        // release.
        if (g_Show_Goalline_Option) kw::station::Check_Within_Selection_Boxes(x, y);
    });
}

void Frm_fullscreen::Picture_preview_MouseMove(int button, float X, float Y) {
    kw::trapped("Picture_preview_MouseMove of Form Frm_fullscreen", [&] {
        const float x = X / m_Scale, y = Y / m_Scale;
        if (button == 0) return;
        const int32_t W = g_Display_Crop_Width, H = g_Display_Crop_Height;
        // Rounds before testing, and both edges are excluded: in a crop 440 wide, X may run from 1
        // to 439.
        const auto inside = [&](double nx, double ny) {
            const int32_t rx = whole(nx), ry = whole(ny);
            return 0 < ry && ry < H && 0 < rx && rx < W;
        };
        if (g_Dragged_Lane >= 0 && g_Hit_Lane >= 0) {
            // New place is the start plus the travel: a lane at 200, pressed at 205 with the mouse
            // now at 225, goes to 200 - (205 - 225) = 220.
            const double nx = g_Drag_Start_X - (g_Click_X - x);
            const double ny = g_Drag_Start_Y - (g_Click_Y - y);
            const size_t at = static_cast<size_t>(g_Hit_Lane_Index - 1);
            // A place outside the frame is dropped, not clamped, so the marker waits at its last
            // place inside. An index of 0 would wrap to a huge number in the subtraction above,
            // and the size test rejects it.
            if (inside(nx, ny) && g_Show_Lanes_Option && at < g_Lanes.size()) {
                g_Lanes[at].Lane_pos_X(nx);
                g_Lanes[at].Lane_pos_Y(ny);
                kw::judging::overlay_changed();
            }
            m_Lanes_Moved = true;
            return;
        }
        if (g_Hit_Box == 0 && g_Hit_Lane < 0) return;
        Lbl_lanes_locked->hide();
        if (g_Run_Mode == 1 && g_Show_Goalline_Option) {
            // Moves one end through the references and leaves the other alone. Both coordinates
            // change or neither does: an end at (166, 76) pressed at (170, 80) with the mouse at
            // (160, 90) goes to (156, 86).
            const auto drag = [&](const std::array<int32_t, 2>& start, int32_t& ex, int32_t& ey) {
                const double nx = start[0] - (g_Click_X - x);
                const double ny = start[1] - (g_Click_Y - y);
                if (!inside(nx, ny)) return;
                ex = whole(nx);
                ey = whole(ny);
            };
            if (g_Hit_Box == 1) drag(g_Drag_Start_Goal1, g_Goalline_X1, g_Goalline_Y1);
            if (g_Hit_Box == 2) drag(g_Drag_Start_Goal2, g_Goalline_X2, g_Goalline_Y2);
            m_Lanes_Moved = true;
        }
    });
}

// Forgets the lane and the goal line end together; anything left set would be picked up by the
// next move made with a button held.
void Frm_fullscreen::Picture_preview_MouseUp() {
    Lbl_lanes_locked->hide();
    g_Dragged_Lane = -1;
    g_Hit_Lane_Index = 0;
    g_Hit_Box = 0;
    g_Hit_Lane = -1;
}

bool Frm_fullscreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == UpDown_Lanes && event->type() == QEvent::MouseButtonRelease) {
        // The control stepped at the press; the release applies its value.
        const bool handled = Form::eventFilter(watched, event);
        // Needed because editingFinished comes only with Enter or when the box loses the focus,
        // not when an arrow is released. The base class's answer is returned unchanged, so
        // applying the count does not swallow the release.
        UpDown_Lanes_MouseUp();
        return handled;
    }
    return Form::eventFilter(watched, event);
}
