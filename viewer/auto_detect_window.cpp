/*
 * Finds boats crossing the goal line by testing the colours of pixels along it against hue,
 * saturation and luminance limits. The window holds those limits as text, edits them with spin
 * boxes, keeps them in the settings and draws them on a colour wheel. The functions in kw::judging
 * read them through limits(), run the lane test on the field the replay window shows and send
 * counters and colour statistics back to the window. A scan repeats that test field by field as a
 * job of the window, and a hit can set a lane's time. The detector, the scan position and the
 * flags are shared by these functions, which expect an open recording and a goal line before
 * pixels are tested.
 */
#include "viewer/auto_detect_window.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <cmath>

#include "capture/dib_section.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/scoped_flag.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "core/window_place.h"
#include "core/window_utils.h"
#include "platform/clock.h"
#include "platform/gdi.h"
#include "platform/twips.h"
#include "platform/vb_error.h"
#include "race/overlay.h"
#include "recording/video_file_handler.h"
#include "viewer/replay_judging.h"
#include "viewer/replay_window.h"

namespace gdi = platform::gdi;
using platform::place;

// Auto_Detect copies the "Halt on Autodetect hit" box here when a scan starts, and the scan reads
// this copy, so ticking the box during a scan does not by itself change that scan.
bool g_Halt_On_Hit = false;

namespace {

// "N/A" is the default for a missing entry, and Load_Trigger_levels compares with the same text to
// tell that nothing is stored; the two must stay equal.
constexpr kw::settings::Key kTriggerLevels{"settings", "trigger_levels", "N/A"};
// Five decimals are enough here: over a full turn the angle is off by about 0.000005 radians, far
// below a pixel at the wheel's radius of 100.
constexpr double kPi = 3.14159;
constexpr int kWheelWidth = 278, kWheelHeight = 276;

// The wheel: hue clockwise from the top, saturation as the distance from the centre in
// pixels, at full value; a ring of pure hues outside saturation 100.
QImage wheel_image() {
    // Built on the first call and kept for the rest of the run. Callers get a QImage that shares
    // its pixels, and painting on such a copy detaches it, so the kept wheel stays unpainted.
    static const QImage image = [] {
        QImage img(kWheelWidth, kWheelHeight, QImage::Format_RGB32);
        img.fill(QColor(240, 240, 240));
        const double cx = kWheelWidth / 2.0, cy = kWheelHeight / 2.0;
        for (int y = 0; y < kWheelHeight; ++y) {
            for (int x = 0; x < kWheelWidth; ++x) {
                // The half pixel measures from the middle of each pixel, which keeps the wheel
                // symmetric about its centre.
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                const double r = std::sqrt(dx * dx + dy * dy);
                if (r > 125) continue;
                // Passing dx first and -dy second turns the usual angle into a clockwise one from
                // the top: a point to the right gives 90, one below gives 180, and one to the left
                // gives -90, which the next step makes 270.
                double hue = std::atan2(dx, -dy) * 180.0 / M_PI;
                if (hue < 0) hue += 360;
                const double s = r <= 100 ? r / 100.0 : 1.0;
                // Adding 360 to a hue just below zero can round to exactly 360, so fmod brings it
                // back to 0 before the division.
                img.setPixelColor(x, y, QColor::fromHsvF(std::fmod(hue, 360.0) / 360.0, s, 1.0));
            }
        }
        return img;
    }();
    return image;
}

QString circle_style(const char* fill) {
    return QString("background: %1; border: 1px solid black; border-radius: 9px;").arg(fill);
}

}  // namespace

// --- the window ------------------------------------------------------------------------

Form_Auto_detect::Form_Auto_detect() : Form("Form_Auto_detect"), scan_job_(new kw::StepJob(*this)) {
    Caption("Boat AutoDetect");
    build();
}

QLabel* Form_Auto_detect::limit_label(QWidget* parent, const char* name, Level level, int left,
                                      int top) {
    auto* l = new QLabel(QString::fromStdString(level_text_[level]), parent);
    l->setObjectName(name);
    l->setFrameShape(QFrame::Box);
    place(l, left, top, 500, 285);
    // set_level writes through this table without a null check, so the label of a level must be
    // made before anything sets that level.
    level_label_[level] = l;
    return l;
}

// The text is the master copy of a limit: limits() and the settings read it, not the spin box.
// Change a limit through here so that text and label stay equal.
void Form_Auto_detect::set_level(Level level, const std::string& text) {
    level_text_[level] = text;
    level_label_[level]->setText(QString::fromStdString(text));
}

QSpinBox* Form_Auto_detect::up_down(QWidget* parent, const char* name, Level level, int maximum,
                                    int left, int top) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(0, maximum);
    s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    place(s, left, top, 700, 285);
    connect(s, qOverload<int>(&QSpinBox::valueChanged), this, [this, level](int v) {
        // sync_up_downs raises syncing_ while it fills the spin boxes. Without the test its
        // rounded values would come back through this handler and replace a stored "12.5" by "12".
        if (!syncing_) set_level(level, std::to_string(v));
    });
    return s;
}

void Form_Auto_detect::build() {
    QWidget* c = &client();
    auto label = [](QWidget* parent, const QString& caption, int left, int top, int width,
                    int height = 255) {
        auto* l = new QLabel(caption, parent);
        place(l, left, top, width, height);
        return l;
    };

    Frame_control = new QGroupBox("Auto detect control", c);
    place(Frame_control, 120, 60, 3600, 1700);
    Command_start_Auto = new QPushButton("Start Auto Detect", Frame_control);
    Command_start_Auto->setObjectName("Command_start_Auto");
    place(Command_start_Auto, 120, 300, 1600, 400);
    Command_Continue_Auto = new QPushButton("Continue Auto Detect", Frame_control);
    Command_Continue_Auto->setObjectName("Command_Continue_Auto");
    place(Command_Continue_Auto, 1800, 300, 1700, 400);
    Check_set_times_auto = new QCheckBox("Set times on auto hit", Frame_control);
    place(Check_set_times_auto, 120, 820, 3300, 285);
    Check_halt_on_hit = new QCheckBox("Halt on Autodetect hit", Frame_control);
    place(Check_halt_on_hit, 120, 1180, 3300, 285);

    Frame_triggers = new QGroupBox("Auto Detect Triggers", c);
    place(Frame_triggers, 120, 1860, 3600, 1500);
    label(Frame_triggers, "Min          Max        Use", 720, 240, 2460);
    const char* titles[3] = {"Hue", "Sat.", "Lum."};
    for (int i = 0; i < 3; ++i) {
        Label_row_title[static_cast<size_t>(i)] =
            label(Frame_triggers, titles[i], 120, 560 + 330 * i, 560);
        Check_use[static_cast<size_t>(i)] = new QCheckBox(Frame_triggers);
        Check_use[static_cast<size_t>(i)]->setChecked(true);
        place(Check_use[static_cast<size_t>(i)], 3150, 560 + 330 * i, 300, 285);
    }
    // For each limit the label comes before its spin box, since the spin box handler writes to
    // that label. Hue and luminance have both a lower and an upper limit, saturation only a lower
    // one.
    Label_hue_min = limit_label(Frame_triggers, "Label_hue_min", hue_min, 720, 540);
    UpDown_hue_min = up_down(Frame_triggers, "UpDown_hue_min", hue_min, 150, 1220, 540);
    Label_hue_max = limit_label(Frame_triggers, "Label_hue_max", hue_max, 1920, 540);
    UpDown_hue_max = up_down(Frame_triggers, "UpDown_hue_max", hue_max, 360, 2420, 540);
    Label_Sat_min = limit_label(Frame_triggers, "Label_Sat_min", sat_min, 720, 870);
    UpDown_Sat_min = up_down(Frame_triggers, "UpDown_Sat_min", sat_min, 100, 1220, 870);
    Label_lum_min = limit_label(Frame_triggers, "Label_lum_min", lum_min, 720, 1200);
    UpDown_lum_min = up_down(Frame_triggers, "UpDown_lum_min", lum_min, 100, 1220, 1200);
    Label_lum_max = limit_label(Frame_triggers, "Label_lum_max", lum_max, 1920, 1200);
    UpDown_lum_max = up_down(Frame_triggers, "UpDown_lum_max", lum_max, 150, 2420, 1200);
    Shape_Trigger_Circle = new QLabel(Frame_triggers);
    Shape_Trigger_Circle->setObjectName("Shape_Trigger_Circle");
    place(Shape_Trigger_Circle, 3200, 240, 285, 285);
    // Must match the style set on the next line: Test_pixel_for_Trigger restyles the circle only
    // when its colour differs from this value.
    trigger_colour_ = gdi::RGB(0, 255, 0);
    Shape_Trigger_Circle->setStyleSheet(circle_style("rgb(0,255,0)"));

    Frame_goal = new QGroupBox("Goal line", c);
    place(Frame_goal, 120, 3460, 3600, 1560);
    label(Frame_goal, "Min  Max  Avg", 720, 240, 2400);
    for (size_t i = 0; i < 3; ++i) {
        label(Frame_goal, titles[i], 120, 560 + 330 * static_cast<int>(i), 560);
        const int top = 560 + 330 * static_cast<int>(i);
        Label_min[i] = label(Frame_goal, "123", 720, top, 560);
        Label_max[i] = label(Frame_goal, "123", 1320, top, 560);
        Label_avg[i] = label(Frame_goal, "123", 1920, top, 560);
        Label_min[i]->setObjectName(QString("Label_min_%1").arg(i));
        Label_max[i]->setObjectName(QString("Label_max_%1").arg(i));
        Label_avg[i]->setObjectName(QString("Label_avg_%1").arg(i));
    }
    Command_calculate = new QPushButton("Calculate", Frame_goal);
    Command_calculate->setObjectName("Command_calculate");
    place(Command_calculate, 2600, 560, 900, 400);

    Frame_lanes = new QGroupBox("Lane triggers/(debug)", c);
    place(Frame_lanes, 3840, 60, 3400, 5460);
    Command_test_auto = new QPushButton("Test Auto", Frame_lanes);
    Command_test_auto->setObjectName("Command_test_auto");
    place(Command_test_auto, 120, 260, 1300, 380);
    Check_all = new QCheckBox("Check all frames", Frame_lanes);
    place(Check_all, 1540, 300, 1800, 285);
    label(Frame_lanes, "Lane  Left  Centre  Right", 120, 720, 3200);
    Load_labels();
    Check_draw_HSL = new QCheckBox("Draw HSL on video", Frame_lanes);
    place(Check_draw_HSL, 120, 5100, 3200, 285);

    Picture_HSL = new platform::PictureBox("Picture_HSL", c);
    // place() takes twips, while the wheel is sized in pixels, hence the conversion. The image
    // below gets the same pixel size, so one unit of saturation stays one pixel.
    place(Picture_HSL, 7380, 120, platform::px_to_twips(kWheelWidth),
          platform::px_to_twips(kWheelHeight));
    Picture_HSL->set_image_size(kWheelWidth, kWheelHeight);
    // The marker is a child widget lying over the picture. It can be moved without repainting the
    // wheel, and its coordinates are those of the picture.
    Shape_color = new QLabel(Picture_HSL);
    Shape_color->setObjectName("Shape_color");
    Shape_color->setStyleSheet(
        "background: transparent; border: 3px solid rgb(255,0,255); border-radius: 7px;");
    Shape_color->resize(15, 15);

    Frame_cursor = new QGroupBox("Cursor pixel HSL", c);
    place(Frame_cursor, 7380, 4400, 4170, 1100);
    Picture_test = new platform::PictureBox("Picture_test", Frame_cursor);
    place(Picture_test, 120, 280, 700, 700);
    Picture_test->BackColor(gdi::RGB(255, 255, 255));
    const char* hsl[3] = {"H=123", "S=123", "L=123"};
    for (size_t i = 0; i < 3; ++i) {
        Label_hsl[i] = label(Frame_cursor, hsl[i], 1000 + 1000 * static_cast<int>(i), 300, 950);
        Label_hsl[i]->setObjectName(QString("Label_hsl_%1").arg(i));
    }
    Label_XY = label(Frame_cursor, "100,200", 1000, 680, 1600);
    Label_XY->setObjectName("Label_XY");

    menu_form = menuBar()->addMenu("Form");
    item_show_debug = menu_form->addAction("Show debug info");
    item_show_debug->setCheckable(true);
    // triggered comes from the user's choice and not from setChecked, so item_show_debug_Click can
    // set the check mark itself without being called again.
    connect(item_show_debug, &QAction::triggered, this, [this] { item_show_debug_Click(); });
    // Opening the Form menu with Ctrl held shows the Debug menu if it is hidden and hides it if it
    // is shown.
    connect(menu_form, &QMenu::aboutToShow, this, [this] {
        if (kw::held_at_click() & Qt::ControlModifier)
            menu_debug->menuAction()->setVisible(!menu_debug->menuAction()->isVisible());
    });
    menu_debug = menuBar()->addMenu("Debug");
    connect(menu_debug->addAction("hsl90"), &QAction::triggered, this,
            [this] { Draw_Color_Circle(90, 40); });
    connect(menu_debug->addAction("hsl240"), &QAction::triggered, this,
            [this] { Draw_Color_Circle(240, 70); });
    connect(menu_debug->addAction("Line"), &QAction::triggered, this, [this] {
        QPainter p(&Picture_HSL->image());
        p.setPen(Qt::black);
        p.drawLine(5, 5, 150, 150);
        p.end();
        Picture_HSL->Refresh();
    });
    menu_debug->addAction("Draw HSL");

    Picture_HSL->Click = [this] { Draw_HSL_picture(); };

    // The buttons act on the replay window.
    const auto replay = [] { return &platform::form<Frm_vazad_2>(); };
    connect(Command_start_Auto, &QPushButton::clicked, this,
            [replay] { kw::judging::Auto_Detect(*replay(), false); });
    connect(Command_Continue_Auto, &QPushButton::clicked, this,
            [replay] { kw::judging::Auto_Detect(*replay(), true); });
    connect(Command_test_auto, &QPushButton::clicked, this, [replay] {
        kw::judging::Test_Auto_Lanes(*replay(), true);
        replay()->SliderPlay_Focus();
    });
    connect(Check_all, &QCheckBox::clicked, this, [replay] { replay()->SliderPlay_Focus(); });
    connect(Check_draw_HSL, &QCheckBox::clicked, this, [replay] {
        replay()->SliderPlay_Focus();
        // The HSL lines are drawn by auto_detect_field_drawn after a field is drawn, so the
        // current field is shown again to make them appear or go at once.
        replay()->Slider_play_Scroll();
    });
    connect(Command_calculate, &QPushButton::clicked, this,
            [replay] { kw::judging::Calculate_Goal_HSL(*replay()); });
}

// Makes kRows rows of four labels, 250 twips apart: row 0 at 1020, row 1 at 1270. The object names
// carry the row number, as in Label_lane_nums_0.
void Form_Auto_detect::Load_labels() {
    for (int i = 0; i < kRows; ++i) {
        const int top = 1020 + 250 * i;
        const auto make = [&](const char* name, int left) {
            auto* l = new QLabel(Frame_lanes);
            l->setObjectName(QString("%1_%2").arg(name).arg(i));
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            place(l, left, top, 600, 240);
            return l;
        };
        const size_t r = static_cast<size_t>(i);
        Label_lane_nums[r] = make("Label_lane_nums", 120);
        Label_Left_hits[r] = make("Label_Left_hits", 820);
        Label_lane_trigger[r] = make("Label_lane_trigger", 1620);
        Label_Right_hits[r] = make("Label_Right_hits", 2420);
    }
}

// Blanks the text only. The detector's counters and the goal statistics stay, so Draw_Goal_HSL can
// still draw its minimum and maximum lines afterwards.
void Form_Auto_detect::Clear_labels() {
    for (size_t i = 0; i < kRows; ++i)
        for (QLabel* l :
             {Label_lane_nums[i], Label_Left_hits[i], Label_lane_trigger[i], Label_Right_hits[i]})
            l->setText("");
    for (size_t i = 0; i < 3; ++i)
        for (QLabel* l : {Label_min[i], Label_max[i], Label_avg[i]}) l->setText("");
}

// Row i shows band i. Rows past the last band are blanked, and bands past kRows get no row
// although the detector still tests them.
void Form_Auto_detect::show_counters(const std::vector<kw::judging::Auto_Lane_Band>& bands) {
    for (size_t i = 0; i < kRows; ++i) {
        const bool used = i < bands.size();
        const auto num = [&](int v) { return used ? QString::number(v) : QString(); };
        Label_lane_nums[i]->setText(used ? QString::number(bands[i].lane) : QString());
        // The condition is repeated in the argument because an argument is evaluated before num()
        // runs: bands[i] would otherwise be read past the end for an unused row.
        Label_Left_hits[i]->setText(num(used ? bands[i].Left_Hits : 0));
        Label_lane_trigger[i]->setText(num(used ? bands[i].Centre_Hits : 0));
        Label_Right_hits[i]->setText(num(used ? bands[i].Right_Hits : 0));
    }
}

// Without statistics the nine labels show "-". The default result then only gives the references
// something to bind to, as text() ignores its values.
void Form_Auto_detect::show_goal_stats(const std::optional<kw::judging::GoalColourStats>& s) {
    const auto text = [&](int32_t v) { return s ? QString::number(v) : QString("-"); };
    const HSV_Result none;
    const HSV_Result& mn = s ? s->min : none;
    const HSV_Result& mx = s ? s->max : none;
    const HSV_Result& av = s ? s->avg : none;
    const int32_t mins[3] = {mn.hue, mn.saturation, mn.value};
    const int32_t maxs[3] = {mx.hue, mx.saturation, mx.value};
    const int32_t avgs[3] = {av.hue, av.saturation, av.value};
    for (size_t i = 0; i < 3; ++i) {
        Label_min[i]->setText(text(mins[i]));
        Label_max[i]->setText(text(maxs[i]));
        Label_avg[i]->setText(text(avgs[i]));
    }
}

void Form_Auto_detect::Form_Load() {
    int32_t left = 0, top = 0, width = 0, height = 0;
    // The width and height read here are not applied: Form_QueryUnload stores them as 0, and
    // item_show_debug_Click sets the size.
    Get_Form_Pos(Name(), left, top, width, height);
    Move(left, top);
    kw::keep_on_area(*this);
    // The limits must be loaded before the wheel is drawn, because the wheel's lines and dark
    // segment are computed from them.
    Load_Trigger_levels();
    Draw_HSL_Circle();
    // A new action is unchecked and this call does not come from it, so it becomes checked and the
    // window opens in its wide layout.
    item_show_debug_Click();
    menu_debug->menuAction()->setVisible(!g_Error_Trapping);
}

void Form_Auto_detect::item_show_debug_Click() {
    // Toggled by the user through the action itself; the load toggles it here.
    if (sender() != item_show_debug) item_show_debug->setChecked(!item_show_debug->isChecked());
    // The frames are placed relative to the client area below the menu bar, while resize() counts
    // the menu bar in, so its height is added to both layouts.
    const int menu_px = menuBar()->sizeHint().height();
    if (item_show_debug->isChecked()) {
        resize(Picture_HSL->geometry().right() + platform::twips_to_px(100),
               Frame_cursor->geometry().bottom() + menu_px + platform::twips_to_px(200));
    } else {
        resize(Frame_control->geometry().right() + platform::twips_to_px(100),
               Frame_triggers->geometry().bottom() + menu_px + platform::twips_to_px(200));
    }
}

void Form_Auto_detect::Form_Activate() {
    draw_HSL_Limits();
}

void Form_Auto_detect::Form_QueryUnload(int&, int) {
    Store_Form_Pos(Name(), Left(), Top(), 0, 0);
    Store_Trigger_levels();
}

// Parses the texts anew at each call, so a fraction from the settings counts in full although the
// spin box shows a whole number. Text that is no number, an empty one included, gives 0.
kw::judging::TriggerLimits Form_Auto_detect::limits() const {
    const auto num = [this](Level l) {
        return QString::fromStdString(level_text_[l]).trimmed().toDouble();
    };
    kw::judging::TriggerLimits t;
    t.hue_min = num(hue_min);
    t.hue_max = num(hue_max);
    t.sat_min = num(sat_min);
    t.lum_min = num(lum_min);
    t.lum_max = num(lum_max);
    return t;
}

void Form_Auto_detect::Pixel_to_HSL(uint32_t colour) {
    const HSV_Result c = RGB_To_HSV(static_cast<int32_t>(colour));
    hue = c.hue;
    saturation = c.saturation;
    luminance = c.value;
}

// Leaves the colour's hue, saturation and luminance and the three trig_ flags in members, where
// Draw_Goal_HSL picks them up after each call. With show false the sample box, the labels and the
// wheel marker stay untouched, which suits a loop over many pixels.
bool Form_Auto_detect::Test_pixel_for_Trigger(uint32_t colour, bool show) {
    trig_Tot = false;
    for (QLabel* l : Label_row_title) l->setStyleSheet("color: black;");
    const kw::judging::TriggerTest t = kw::judging::test_colour(colour, limits());
    hue = t.hsl.hue;
    saturation = t.hsl.saturation;
    luminance = t.hsl.value;
    trig_H = t.trig_H;
    trig_S = t.trig_S;
    trig_L = t.trig_L;
    const bool hit = t.hit();
    const uint32_t fill = hit ? gdi::RGB(255, 0, 0) : gdi::RGB(0, 255, 0);
    // Setting a style sheet makes Qt restyle the widget, so it is done only when the state
    // changes; along the goal line many neighbouring pixels give the same result.
    if (fill != trigger_colour_) {
        trigger_colour_ = fill;
        Shape_Trigger_Circle->setStyleSheet(circle_style(hit ? "rgb(255,0,0)" : "rgb(0,255,0)"));
    }
    if (!show) return hit;
    // Black and the invalid colour of a point outside the field leave the box as it is.
    if (colour > 1 && colour != gdi::CLR_INVALID) {
        Picture_test->BackColor(colour);
        Picture_test->Cls();
    }
    Picture_test->Refresh();
    Label_hsl[0]->setText("H= " + QString::number(hue));
    Label_hsl[1]->setText("S= " + QString::number(saturation));
    Label_hsl[2]->setText("L= " + QString::number(luminance));
    Draw_Color_Circle(hue, saturation);
    // The cursor position belongs to the replay window, so the label keeps its old text while that
    // window is not loaded.
    if (platform::forms::IsLoaded("Frm_vazad_2")) {
        const Frm_vazad_2& w = platform::form<Frm_vazad_2>();
        Label_XY->setText(QString::number(w.Picture_large_Last_X) + "," +
                          QString::number(w.Picture_large_Last_Y));
    }
    return hit;
}

void Form_Auto_detect::Store_Trigger_levels() {
    const auto& t = level_text_;
    // The order is hue minimum, hue maximum, luminance minimum, luminance maximum, saturation
    // minimum. Load_Trigger_levels assigns the parts by position, so both lists must change
    // together.
    kw::settings::write(kTriggerLevels,
                        kw::judging::trigger_levels_text(
                            {t[hue_min], t[hue_max], t[lum_min], t[lum_max], t[sat_min]}));
}

void Form_Auto_detect::Load_Trigger_levels() {
    const std::string text = kw::settings::read(kTriggerLevels);
    if (text != "N/A") {
        const auto parts = kw::judging::parse_trigger_levels(text);
        // The stored order.
        const Level levels[5] = {hue_min, hue_max, lum_min, lum_max, sat_min};
        // A part that could not be read is empty and leaves its level at the value it had.
        for (size_t i = 0; i < 5; ++i)
            if (parts[i]) set_level(levels[i], *parts[i]);
    }
    // Runs even when nothing was stored, so that the spin boxes start from the same values as the
    // labels.
    sync_up_downs();
}

// Copies the limit texts to the spin boxes, rounding halves to the even number: "12.5" shows 12
// and "13.5" shows 14. A value outside a box's range is clamped by the box, while the text keeps
// it.
void Form_Auto_detect::sync_up_downs() {
    syncing_ = true;
    const std::pair<QSpinBox*, Level> pairs[] = {{UpDown_hue_min, hue_min},
                                                 {UpDown_hue_max, hue_max},
                                                 {UpDown_Sat_min, sat_min},
                                                 {UpDown_lum_min, lum_min},
                                                 {UpDown_lum_max, lum_max}};
    for (const auto& [spin, level] : pairs)
        spin->setValue(static_cast<int>(
            kw::round_half_even(QString::fromStdString(level_text_[level]).toDouble())));
    syncing_ = false;
}

// --- the wheel -------------------------------------------------------------------------

void Form_Auto_detect::Draw_HSL_Circle() {
    // The order matters: the fresh wheel wipes earlier limit lines, and the centre must be known
    // before the new ones are drawn. For a picture of 278 by 276 the centre is 139, 138.
    Clear_Picture(*Picture_HSL);
    load_HSL();
    wheel_cx = static_cast<int16_t>(kw::round_half_even(Picture_HSL->ScaleWidth() / 2.0));
    wheel_cy = static_cast<int16_t>(kw::round_half_even(Picture_HSL->ScaleHeight() / 2.0));
    draw_HSL_Limits();
}

void Form_Auto_detect::load_HSL() {
    Picture_HSL->Picture(wheel_image());
    Picture_HSL->Refresh();
}

// Paints over the picture as it stands; Draw_HSL_Circle is the call that starts from a clean
// wheel.
void Form_Auto_detect::draw_HSL_Limits() {
    const kw::judging::TriggerLimits t = limits();
    Draw_Color_Circle_Line(t.hue_min);
    Draw_Color_Circle_Line(t.hue_max);
    Draw_Hue_Segment();
}

// Turns a hue, clockwise from the top, into a whole-degree angle for cos and sin with y pointing
// down. Hue 90 gives 0, to the right; hue 0 gives -90 and so 270, straight up.
int16_t Form_Auto_detect::Convert_Angle(double h) {
    // The clamp keeps an extreme limit from the settings within the range of int16_t, so the cast
    // below cannot overflow.
    const double v = std::clamp(h - 90, -32768.0, 32767.0);
    int16_t a = static_cast<int16_t>(kw::round_half_even(v));
    if (a < 0) a = static_cast<int16_t>(a + 360);
    return a;
}

// Turns a hue into the angle that Qt's arcs use, anticlockwise from three o'clock: hue 0 gives 90,
// and hue 120 gives -30 and so 330. fmod keeps the sign of its operand, hence the correction.
double Form_Auto_detect::HSL_to_Polar(double h) {
    double a = std::fmod(90 - h, 360.0);
    if (a < 0) a += 360;
    return a;
}

// Draws from the centre to the rim at saturation 100. Hue 150 becomes 60 degrees, so the line ends
// 50 pixels right of the centre and 87 below it.
void Form_Auto_detect::Draw_Color_Circle_Line(double h) {
    const double a = Convert_Angle(h) * kPi / 180;
    const int dx = static_cast<int>(kw::round_half_even(100 * std::cos(a)));
    const int dy = static_cast<int>(kw::round_half_even(100 * std::sin(a)));
    QPainter p(&Picture_HSL->image());
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(wheel_cx, wheel_cy, wheel_cx + dx, wheel_cy + dy);
    p.end();
    Picture_HSL->Refresh();
}

void Form_Auto_detect::Draw_Arc(double start, double end) {
    QPainter p(&Picture_HSL->image());
    p.setPen(QPen(Qt::black, 1));
    // Adding 360 before fmod lets an arc run through zero: from 350 to 10 gives a span of 20.
    // drawArc counts in sixteenths of a degree, hence the factor 16 below.
    const double span = std::fmod(end - start + 360.0, 360.0);
    p.drawArc(QRectF(wheel_cx - 50, wheel_cy - 50, 100, 100), static_cast<int>(start * 16),
              static_cast<int>(span * 16));
}

void Form_Auto_detect::Draw_Hue_Segment() {
    const kw::judging::TriggerLimits t = limits();
    // Hue runs clockwise and Qt's arcs anticlockwise, so the arc starts at the upper limit and
    // ends at the lower. Limits 60 and 150 give a start of 300, an end of 30 and a span of 90.
    const double start = HSL_to_Polar(t.hue_max), end = HSL_to_Polar(t.hue_min);
    double span = std::fmod(end - start + 360.0, 360.0);
    // Limits such as 0 and 360 fall on the same angle but mean the whole circle. Equal limits keep
    // a span of zero.
    if (span == 0 && t.hue_max != t.hue_min) span = 360;
    QPainter p(&Picture_HSL->image());
    p.setPen(QPen(Qt::black, 4));
    // Arcs shrinking towards the centre darken the colours the saturation limit leaves out.
    for (double r = std::min(t.sat_min, 200.0); r >= 0.1; r *= 0.9)
        p.drawArc(QRectF(wheel_cx - r, wheel_cy - r, 2 * r, 2 * r), static_cast<int>(start * 16),
                  static_cast<int>(span * 16));
    p.end();
    Picture_HSL->Refresh();
}

// Saturation is used directly as the distance in pixels, matching the wheel. With the centre at
// 139, 138, hue 90 and saturation 40 put the marker's middle at 179, 138; half its width of 15,
// rounded to 8, is taken off, so its corner goes to 171, 130.
void Form_Auto_detect::Draw_Color_Circle(int32_t h, int32_t s) {
    const double r = s;
    const int half = static_cast<int>(kw::round_half_even(Shape_color->width() / 2.0));
    const double angle = (h - 90) * kPi / 180;
    Shape_color->move(wheel_cx + static_cast<int>(kw::round_half_even(r * std::cos(angle))) - half,
                      wheel_cy + static_cast<int>(kw::round_half_even(r * std::sin(angle))) - half);
    Picture_HSL->Refresh();
    Shape_color->update();
}

void Form_Auto_detect::Draw_HSL_picture() {
    // A click on the wheel clears it, waits 200 ms and draws it afresh, which also removes lines
    // left from earlier limits.
    Clear_Picture(*Picture_HSL);
    Do_Sleep(200, false);
    Draw_HSL_Circle();
}

// --- detection in the replay window ------------------------------------------------------

namespace kw::judging {

namespace {

AutoDetector g_detector;
// The field the scan showed last, 0 before the first scan. A continued scan starts one after it,
// and a pending hit is dropped if the slider no longer stands on it.
int32_t g_auto_field = 0;
// Set while the menu's lane test runs; attach_hit then sets no times, whatever the check box says.
bool g_test_mode = false;
// Held while lanes are tested. It keeps a second test from starting inside the first and makes
// auto_detect_field_drawn do nothing for a field redrawn meanwhile.
bool g_in_lane_test = false;
std::optional<GoalColourStats> g_goal_stats;

void reset_state() {
    g_Halt_On_Hit = false;
    g_detector.clear();
    g_auto_field = 0;
    g_test_mode = false;
    g_in_lane_test = false;
    g_goal_stats.reset();
}
// The comma expression makes the registration run while the program's static objects are
// initialised; the value itself carries nothing.
const bool g_reset_added = (add_globals_reset(&reset_state), true);

bool file_open() {
    return obj_QX3_Player && obj_QX3_Player->File_open();
}

Form_Auto_detect* window_if_loaded() {
    // Callers must expect null. This is for code that merely reacts to the window, while code that
    // needs its limits asks for the form directly.
    if (!platform::forms::IsLoaded("Form_Auto_detect")) return nullptr;
    return &platform::form<Form_Auto_detect>();
}

// The picture the shown field was drawn from.
FieldPixels shown_field() {
    // Dereferences the player without a check: callers must have seen file_open() return true.
    cls_VideoFile_handler& f = *obj_QX3_Player;
    return FieldPixels(f.RGB_Rotated() ? f.rotation_target() : f.field_picture());
}

void load_goal_line(Frm_vazad_2& w) {
    Class_line* line = w.goal_line();
    if (!line || !file_open()) return;
    int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    obj_QX3_Player->Get_Goalline(x1, y1, x2, y2);
    line->Start_Point(x1, y1);
    line->End_Point(x2, y2);
    // Called after both ends are set, as a length depends on them; the loops along the line take
    // their bounds from line.Length.
    line->Line_Length();
}

void draw_line(gdi::Surface& dc, int x1, int y1, int x2, int y2, gdi::Colour colour, int width) {
    // The pen stays changed after the call. Draw_Goal_HSL therefore saves it before its first line
    // and restores it after the last.
    dc.pen = gdi::Pen{colour, width, gdi::PS_SOLID};
    gdi::MoveTo(dc, x1, y1);
    gdi::LineTo(dc, x2, y2);
}

}  // namespace

AutoDetector& auto_detector() {
    return g_detector;
}
int32_t Auto_Field() {
    return g_auto_field;
}
bool Auto_Test_Mode() {
    return g_test_mode;
}
const std::optional<GoalColourStats>& Goal_Colour_Stats() {
    return g_goal_stats;
}

void Initialize_Obj_Line(Frm_vazad_2& w) {
    // Puts an error trap around load_goal_line. Calculate_Goal_HSL and the Test Line item call
    // load_goal_line directly because they already run inside traps of their own.
    kw::trapped("Initialize_Obj_Line of Form frm_vazad_2", [&] { load_goal_line(w); });
}

void Setup_Lanes_Auto_Detect() {
    g_detector.setup(g_Lanes, g_Top_Delimiter_Y);
}

namespace {

// One lane test on the shown field: the lanes of the bands that triggered now.
std::vector<int16_t> lane_test(Frm_vazad_2& w, bool all_lanes) {
    // Needs an open recording and a goal line, and callers hold g_in_lane_test around it. Lanes
    // are set up here only if nobody has done so; markers changed later count after the next
    // Setup_Lanes_Auto_Detect.
    if (!g_detector.set_up()) Setup_Lanes_Auto_Detect();
    Form_Auto_detect& win = platform::form<Form_Auto_detect>();
    const std::vector<size_t> hits =
        g_detector.test(shown_field(), *w.goal_line(), win.limits(), all_lanes);
    win.show_counters(g_detector.bands());
    std::vector<int16_t> lanes;
    // The hits are positions in the detector's bands. They are turned into lane numbers at once,
    // so the result stays valid if the bands are set up anew while times are being attached.
    for (const size_t i : hits) lanes.push_back(g_detector.bands()[i].lane);
    return lanes;
}

// A hit's time goes to its lane when "Set times on auto hit" is checked. Attach_Time may
// ask before it overrides; it re-checks the window and the recording after the question.
void attach_hit(Frm_vazad_2& w, int16_t lane) {
    const Form_Auto_detect* win = window_if_loaded();
    if (win && win->Check_set_times_auto->isChecked() && !g_test_mode)
        Attach_Time(w, lane, 0, false);
}

}  // namespace

// With all_lanes false each hit beeps and waits before its time is attached; with true the hits
// are handled silently. The flag stays held through the loop, so a redraw caused by attaching a
// time starts no nested test.
void Test_Auto_Lanes(Frm_vazad_2& w, bool all_lanes) {
    if (!file_open() || g_in_lane_test || !w.goal_line()) return;
    const kw::ScopedFlag release(g_in_lane_test);
    // Attach_Time may put a question, and the replay window can be gone when it returns. The
    // pointer then turns null and the loop ends instead of using the dead reference.
    const QPointer<Frm_vazad_2> replay(&w);
    for (const int16_t lane : lane_test(w, all_lanes)) {
        if (!replay) return;
        if (!all_lanes) {
            QApplication::beep();
            // Short and bounded: no message runs meanwhile.
            Do_Sleep(250, false);
        }
        attach_hit(*replay, lane);
    }
}

void Auto_Detect(Frm_vazad_2& w, bool cont) {
    if (!file_open()) return;
    Form_Auto_detect& win = platform::form<Form_Auto_detect>();
    // Pressed again during a scan: the scan that runs goes on alone.
    if (win.scan_job().running()) return;
    int32_t start = 1;
    // Continuing keeps the lanes as they are set up: a scan that stopped at field 120 goes on with
    // 121. If no lanes are set up yet, Continue acts like Start.
    if (cont && g_detector.set_up()) {
        start = g_auto_field + 1;
    } else {
        Setup_Lanes_Auto_Detect();
    }
    g_Halt_On_Hit = win.Check_halt_on_hit->isChecked();
    // Only a key pressed during the scan stops it.
    Forget_Stale_Keys();
    // The scan runs in steps from the event loop, one turn for each field shown, one for
    // each field tested and a 250 ms pause before each hit's time is attached. It is a job
    // of the detection window: closing or hiding that window ends it, and so do a closed
    // replay window and another recording opened or this one closed.
    struct Scan {
        QPointer<Frm_vazad_2> replay;
        int32_t field = 1;
        bool shown = false;
        std::vector<int16_t> hits;  // lanes whose time waits for its pause
    };
    // The step function may be copied by whoever stores it; through the shared pointer each copy
    // works on the same state.
    auto scan = std::make_shared<Scan>();
    scan->replay = &w;
    scan->field = start;
    win.scan_job().start(
        [scan]() -> int32_t {
            // A capture switched on shows no field: the scan would test a stale picture.
            if (!scan->replay || !file_open() || g_Capture_Running) return -1;
            Frm_vazad_2& w = *scan->replay;
            // Waiting hits come first, because scan->field already points to the next field while
            // they belong to the one still shown.
            if (!scan->hits.empty()) {
                // The judge moved the replay during the pause: the hit's field is gone.
                if (w.Slider_play->value() != g_auto_field) return -1;
                const int16_t lane = scan->hits.front();
                // The lane leaves the list before its time is attached, since Attach_Time may stop
                // for a question.
                scan->hits.erase(scan->hits.begin());
                attach_hit(w, lane);
                if (!scan->hits.empty()) {
                    QApplication::beep();
                    return 250;
                }
                // Halting is decided after the last waiting lane, so boats that hit in the same
                // field all get their turn.
                return g_Halt_On_Hit && g_detector.hit() ? -1 : 0;
            }
            if (!scan->shown) {
                // Every field the window can show: a recording's frame count counts two
                // fields each.
                if (scan->field > w.Slider_play->maximum()) return -1;
                g_auto_field = scan->field;
                w.set_slider(scan->field);
                w.Slider_play_Scroll();
                scan->shown = true;
                // Testing waits for another turn, which lets the event loop paint the field and
                // take key presses first.
                return 0;
            }
            if (First_Key_Down() != 0) return -1;
            scan->shown = false;
            // Moves on before the test, so a field that cannot be tested, for want of a goal line
            // or because another test runs, is passed over and not tried again forever.
            ++scan->field;
            if (g_in_lane_test || !w.goal_line()) return 0;
            {
                // The inner block releases the flag before the pause, so other lane tests are not
                // locked out for those 250 ms.
                const kw::ScopedFlag release(g_in_lane_test);
                scan->hits = lane_test(w, false);
            }
            if (!scan->hits.empty()) {
                QApplication::beep();
                return 250;
            }
            return 0;
        },
        {}, player_open_serial);
}

void Calculate_Goal_HSL(Frm_vazad_2& w) {
    if (!file_open() || !w.goal_line()) return;
    kw::trapped("Command_calculate_Click of Form Form_Auto_detect", [&] {
        // The slider's field is shown and the goal line reloaded first, so the samples come from
        // the current picture and the current line.
        w.Slider_play_Scroll();
        load_goal_line(w);
        Form_Auto_detect& win = platform::form<Form_Auto_detect>();
        // Writes the shared setting, not a local copy: later lane setups also start from row 10.
        if (g_Top_Delimiter_Y == 0) g_Top_Delimiter_Y = 10;
        // Cleared before sampling, so without markers the window shows dashes and no figures from
        // an earlier field.
        g_goal_stats.reset();
        // Without markers there is no last row: nothing is sampled.
        if (!g_Lanes.empty())
            g_goal_stats = sample_goal_colours(shown_field(), *w.goal_line(), g_Top_Delimiter_Y,
                                               g_Lanes.back().Y());
        win.show_goal_stats(g_goal_stats);
    });
}

// Draws three bar graphs beside the goal line, one row per point, growing leftwards from W, W - 60
// and W - 120. Hue is divided by 5, so 150 gives 30 pixels; saturation and luminance count one
// pixel per unit. The colour of a bar tells whether that value passed its limits.
void Draw_Goal_HSL(Frm_vazad_2& w) {
    if (!file_open() || !w.goal_line()) return;
    Class_line& line = *w.goal_line();
    Form_Auto_detect& win = platform::form<Form_Auto_detect>();
    platform::PictureBox& box = *w.Picture_large;
    gdi::Surface& dc = box.hDC();
    const gdi::Pen saved = dc.pen;
    const int W = box.ScaleWidth();
    // A length of zero or less gives an empty loop.
    const int length = line.Length > 0 ? static_cast<int>(line.Length) : 0;
    const FieldPixels field = shown_field();
    for (int n = 1; n <= length; ++n) {
        const int x = line.X_coord(static_cast<int16_t>(n));
        const int y = line.Y_coord(static_cast<int16_t>(n));
        // Called for the values it leaves in the window's members, which the three bars below
        // read; the returned hit is not needed.
        win.Test_pixel_for_Trigger(field.at(x, y), false);
        const int h5 = static_cast<int>(kw::round_half_even(win.hue / 5.0));
        draw_line(dc, W, y, W - h5, y, win.trig_H ? gdi::RGB(255, 0, 0) : gdi::RGB(0, 0, 255), 2);
        draw_line(dc, W - 60, y, W - 60 - win.saturation, y,
                  win.trig_S ? gdi::RGB(0, 255, 0) : gdi::RGB(255, 255, 0), 2);
        draw_line(dc, W - 120, y, W - 120 - win.luminance, y,
                  win.trig_L ? gdi::RGB(255, 0, 0) : gdi::RGB(0, 255, 255), 2);
    }
    // The lines use the same offsets and scale as the bars, so a bar can be compared with the
    // sampled minimum in white and maximum in yellow.
    if (g_goal_stats) {
        const int H = box.ScaleHeight();
        const GoalColourStats& s = *g_goal_stats;
        const auto vline = [&](int x, gdi::Colour c) { draw_line(dc, x, 0, x, H, c, 1); };
        const gdi::Colour white = gdi::RGB(255, 255, 255), yellow = gdi::RGB(255, 255, 0);
        // A fifth of the hue to the pixel nearest, as the per-row lines take it.
        const auto fifth = [](double hue) {
            return static_cast<int>(kw::round_half_even(hue / 5.0));
        };
        vline(W - fifth(s.min.hue), white);
        vline(W - fifth(s.max.hue), yellow);
        vline(W - 60 - s.min.saturation, white);
        vline(W - 60 - s.max.saturation, yellow);
        vline(W - 120 - s.min.value, white);
        vline(W - 120 - s.max.value, yellow);
    }
    dc.pen = saved;
    box.Refresh();
}

void Test_Pixel(Frm_vazad_2& w, float x, float y) {
    if (!file_open()) return;
    const float scale = Display_Scale(w), stretch = X_Stretch(w);
    const auto to16 = [](double v) {
        const int64_t r = kw::round_half_even(v);
        // A position outside the 16-bit range raises error 6 instead of wrapping round to some
        // other pixel of the field.
        if (r < INT16_MIN || r > INT16_MAX) throw platform::VbError(6, "Test_Pixel", "Overflow");
        return static_cast<int16_t>(r);
    };
    // Undoes the display's scaling, where only x is stretched as well: with scale 2 and stretch
    // 1.5, the point 300, 300 is field pixel 100, 150.
    const int16_t fx = to16(x / (scale * stretch)), fy = to16(y / scale);
    const uint32_t colour = obj_QX3_Player->Get_Field_Pixel(fx, fy);
    platform::form<Form_Auto_detect>().Test_pixel_for_Trigger(colour, true);
}

void auto_detect_field_drawn(Frm_vazad_2& w) {
    // Tests are made on the field as it is, so a redraw that comes during one must neither draw
    // lines nor start another.
    if (g_in_lane_test) return;
    Form_Auto_detect* win = window_if_loaded();
    if (win && win->Check_draw_HSL->isChecked()) {
        Draw_Goal_HSL(w);
        // Comes after the goal line pass, which leaves the trigger circle at its last pixel; this
        // sets it back to the pixel under the cursor.
        Test_Pixel(w, w.Picture_large_Last_X, w.Picture_large_Last_Y);
    }
    if (w.item_auto_for_frame && w.item_auto_for_frame->isChecked()) Test_Auto_Lanes(w, false);
    // Counts only while the window is visible, so a box left ticked in a hidden window does not
    // test every field.
    if (win && win->Visible() && win->Check_all->isChecked()) Test_Auto_Lanes(w, true);
}

void auto_detect_clear_labels() {
    if (Form_Auto_detect* win = window_if_loaded(); win && win->Visible()) win->Clear_labels();
}

void show_auto_detect() {
    platform::form<Form_Auto_detect>().Show();
}

void connect_auto_detect(Frm_vazad_2& w) {
    Frm_vazad_2* win = &w;
    auto on = [win](const char* name, std::function<void()> handler) {
        // A menu item that does not exist is skipped. With the window as context, Qt drops the
        // connection when the window is destroyed.
        if (QAction* a = win->item(name)) QObject::connect(a, &QAction::triggered, win, handler);
    };
    if (QAction* a = w.item("item_auto_detect")) a->setCheckable(true);
    if (QAction* a = w.item("item_display_HSL")) a->setCheckable(true);
    on("item_auto_detect", [win] {
        kw::trapped("item_auto_detect_Click of Form frm_vazad_2", [&] {
            // Qt has already flipped the check mark when this runs, so it tells the state wanted:
            // shown if checked, hidden if not.
            if (win->item("item_auto_detect")->isChecked())
                platform::form<Form_Auto_detect>().Show();
            else if (Form_Auto_detect* d = window_if_loaded())
                d->Hide();
            if (file_open()) New_Graphics(*win);
        });
    });
    on("item_test_auto_lanes", [win] {
        kw::trapped("item_test_auto_lanes_Click of Form frm_vazad_2", [&] {
            // Test mode lasts until this handler ends, so the counters show what would trigger
            // while no lane gets a time.
            const kw::ScopedFlag release(g_test_mode);
            Setup_Lanes_Auto_Detect();
            Test_Auto_Lanes(*win, true);
        });
    });
    on("item_auto_for_frame", [win] {
        // Lanes are set up afresh when the per-frame test is switched on; switching it off leaves
        // them as they are.
        if (win->item_auto_for_frame->isChecked()) Setup_Lanes_Auto_Detect();
    });
    on("item_setup_auto", [] { Setup_Lanes_Auto_Detect(); });
    on("item_Test_Line", [win] {
        if (!file_open()) return;
        kw::trapped("item_Test_Line_Click of Form frm_vazad_2", [&] {
            load_goal_line(*win);
            Class_line& line = *win->goal_line();
            const int length = line.Length > 0 ? static_cast<int>(line.Length) : 0;
            // Marks every tenth point in yellow: a length of 25 gives points 1, 11 and 21. They
            // are written into the field's own pixels, so the field has to be drawn again below
            // before they show.
            for (int n = 1; n <= length; n += 10)
                obj_QX3_Player->Let_Field_Pixel(line.X_coord(static_cast<int16_t>(n)),
                                                line.Y_coord(static_cast<int16_t>(n)),
                                                gdi::RGB(255, 255, 0));
            obj_QX3_Player->Draw_Current_Field(*win->Picture_large);
            win->Picture_large->Refresh();
        });
    });
}

}  // namespace kw::judging
