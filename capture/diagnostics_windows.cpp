/*
 * Builds three diagnostic windows: HDMI frame timing, JPG sizes and CPU cycle calibration. In the
 * first, a frame event raises the count, scrolls a bar chart of frame intervals by one pixel and
 * rewrites the received, calculated and lost figures from the time since the last reset.
 * Activating that window has to come before plotting, because it measures the text width at which
 * the chart's reference lines start. A debug timer can feed random intervals into the same chart
 * without touching the counts. The JPG window shows figures handed to it, while the calibration
 * window averages the cycle counter over the time since Start. Copying and printing share one
 * helper that puts a window's picture on the clipboard.
 */
#include "capture/diagnostics_windows.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "capture/drawing.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/system_checks.h"
#include "core/time_utils.h"
#include "core/window_font.h"
#include "core/window_utils.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/gdi.h"
#include "platform/graphics.h"
#include "platform/printer.h"
#include "platform/twips.h"
#include "platform/vb_error.h"

namespace gdi = platform::gdi;
using platform::place;
using platform::clock::tick_diff;

namespace {

// Under the default rounding mode a tie goes to the even neighbour, so 2.5 gives 2 and 3.5 gives
// 4, unlike std::lround.
int32_t round_even(double v) {
    return static_cast<int32_t>(std::nearbyint(v));
}

constexpr gdi::Colour kBlue = gdi::RGB(0, 0, 255);
constexpr gdi::Colour kYellow = gdi::RGB(255, 255, 0);
constexpr gdi::Colour kCyan = gdi::RGB(0, 255, 255);

// Positions and sizes are in twips, as place takes them. The colour is pasted into a style sheet,
// so it may be a name, an rgb(...) text or palette(highlight). The parent widget owns the label,
// and callers keep a plain pointer.
QLabel* bordered(QWidget* parent, const char* colour, double points, int left, int top, int width,
                 int height, bool right_aligned) {
    auto* l = new QLabel(parent);
    l->setFont(kw::window_font("MS Sans Serif", points, true));
    l->setStyleSheet(QString("color: %1; border: 1px solid black;").arg(colour));
    if (right_aligned) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(l, left, top, width, height);
    return l;
}

// Borderless counterpart of bordered, with the text set at once. The default height of 255 twips
// is 17 pixels at 15 twips to a pixel, enough for one line.
QLabel* caption(QWidget* parent, const char* text, double points, int left, int top, int width,
                int height = 255) {
    auto* l = new QLabel(text, parent);
    l->setFont(kw::window_font("MS Sans Serif", points, true));
    place(l, left, top, width, height);
    return l;
}

// The whole window's picture, title bar and border included.
void window_to_clipboard(platform::Form& w) {
    // Whatever the user had on the clipboard is lost. Printing depends on this too, since it reads
    // the picture back from the clipboard.
    QClipboard* c = QGuiApplication::clipboard();
    c->clear();
    c->setImage(Module_capture::Capture_Form_Image(w));
}

// "1234.5678": up to four decimals, trailing zeros dropped.
std::string four_decimals(double v) {
    // Stripping zeros stops at the decimal point, which keeps the zeros of whole numbers:
    // "100.0000" becomes "100." and then "100", while "12.5000" becomes "12.5".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

namespace kw {

// Goes from screen pixels through twips to printer dots, so the paper size follows the screen
// size. With 15 twips to a pixel and a 600 dpi printer, 640 pixels are 9600 twips, or 6.67 inches,
// and so 4000 dots.
QRect printed_picture_rect(const QSize& picture_px, const platform::printer::Document& doc) {
    return {0, 0, doc.twips_to_device_x(platform::px_to_twips(picture_px.width())),
            doc.twips_to_device_y(platform::px_to_twips(picture_px.height()))};
}

// Calculated is the number of frames that should have arrived in the elapsed time; a period of
// zero or less counts as 40 ms. Lost is received minus calculated, so missing frames come out
// negative: 245 frames in 10000 ms at 40 ms give 250 calculated and -5 lost.
FrameCounts frame_counts(int32_t frame_count, int32_t elapsed_ms, double period_ms) {
    FrameCounts c;
    c.received = frame_count;
    c.calculated = round_even(elapsed_ms / (period_ms > 0 ? period_ms : 40.0));
    c.lost = frame_count - c.calculated;
    return c;
}

}  // namespace kw

// ---------------------------------------------------------------- performance window

Form_HDMI_performance::Form_HDMI_performance() : Form("Form_HDMI_performance") {
    // CustomizeWindowHint turns off the default title bar buttons, leaving the title and the close
    // button named here, with no minimise or maximise.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    QWidget* c = &client();
    const QFont bold = kw::window_font("MS Sans Serif", 9.75, true);

    Picture_Delta_Scroll = new platform::PictureBox("Picture_Delta_Scroll", c);
    place(Picture_Delta_Scroll, 480, 240, 7455, 1695);
    // The picture gets the pixel size of the area it is placed in, because Plot_Delta shifts its
    // pixels directly and treats one pixel of height as one unit of delta.
    Picture_Delta_Scroll->set_image_size(platform::twips_to_px(7455), platform::twips_to_px(1695));
    Picture_Delta_Scroll->BackColor(gdi::RGB(0, 0, 0));
    Picture_Delta_Scroll->Cls();
    Picture_Scale = new platform::PictureBox("Picture_Scale", c);
    place(Picture_Scale, 120, 240, 375, 1695);
    Picture_Scale->set_image_size(platform::twips_to_px(375), platform::twips_to_px(1695));
    // Stays hidden: Plot_Lines draws the dash-dot reference lines on it, and Overlay_Lines copies
    // them from there to the chart.
    Picture_delta_scroll_lines = new platform::PictureBox("Picture_delta_scroll_lines", c);
    Picture_delta_scroll_lines->hide();
    // Hidden holder for the picture being printed.
    Picture2 = new platform::PictureBox("Picture2", c);
    Picture2->hide();

    Frame_performance = new QGroupBox("HDMI Performance", c);
    Frame_performance->setFont(bold);
    place(Frame_performance, 120, 2040, 4215, 1095);
    Label_header =
        caption(Frame_performance, "Received    Calculated   Lost", 8.25, 120, 240, 3975);
    Label_Frames_received = bordered(Frame_performance, "black", 9.75, 120, 540, 1215, 375, true);
    Label_frames_Calculated =
        bordered(Frame_performance, "black", 9.75, 1440, 540, 1215, 375, true);
    Label_frames_lost = bordered(Frame_performance, "red", 9.75, 2760, 540, 1215, 375, true);
    // The hand cursor hints that this label can be clicked, which restarts the counting.
    Label_frames_lost->setCursor(Qt::PointingHandCursor);

    const char* highlight = "palette(highlight)";
    caption(c, "Pc info", 9.75, 4440, 2040, 2000);
    Lbl_PC_info = bordered(c, highlight, 8.25, 4440, 2280, 5000, 375, false);
    caption(c, "Windows version", 9.75, 4440, 2700, 2000);
    Label_Windows_version = bordered(c, highlight, 9.75, 4440, 2940, 5000, 495, false);
    caption(c, "Video Source/Property", 9.75, 120, 3240, 3000);
    Label_prop = bordered(c, highlight, 9.75, 120, 3480, 9300, 375, false);
    caption(c, "Actual sample dimensions, fps", 9.75, 120, 3900, 3000);
    Label_HDMI_dimensions = bordered(c, highlight, 9.75, 120, 4140, 4215, 375, false);

    Command_copy_to_clipboard = new QPushButton("Copy form to Clipboard", c);
    place(Command_copy_to_clipboard, 4440, 3960, 1575, 615);
    Command_Print_Form = new QPushButton("Print Form", c);
    place(Command_Print_Form, 6120, 3960, 1575, 615);
    Command_Hide_Me = new QPushButton("Hide  Form", c);
    place(Command_Hide_Me, 7800, 3960, 1575, 615);
    for (auto* b : {Command_copy_to_clipboard, Command_Print_Form, Command_Hide_Me}) {
        b->setFont(bold);
        kw::wrap_caption(b);
    }

    menu_form = menuBar()->addMenu("Form");
    item_copy = menu_form->addAction("Copy to Clipboard");
    item_copy->setShortcut(QKeySequence("Ctrl+C"));
    item_print = menu_form->addAction("Print Form");
    item_print->setShortcut(QKeySequence("Ctrl+P"));
    menu_debug = menuBar()->addMenu("Debug");
    item_random_delta = menu_debug->addAction("Random Delta");
    item_random_delta->setCheckable(true);

    Timer_delta = new QTimer(this);
    // One test bar per 40 ms, or 25 a second. The timer stays idle until Random Delta is checked.
    Timer_delta->setInterval(40);

    connect(Command_copy_to_clipboard, &QPushButton::clicked, this,
            [this] { Command_copy_to_clipboard_Click(); });
    connect(Command_Print_Form, &QPushButton::clicked, this,
            [this] { Command_Print_Form_Click(); });
    // The capture window's Hide_HDMI_performance will also clear its menu item's check.
    connect(Command_Hide_Me, &QPushButton::clicked, this, [this] { Hide(); });
    // The menu copy goes through Press_Print_Screen, whereas the button captures the window with
    // window_to_clipboard.
    connect(item_copy, &QAction::triggered, this, [] { Press_Print_Screen(); });
    connect(item_print, &QAction::triggered, this, [this] { Command_Print_Form_Click(); });
    // Uses toggled, not triggered, so the timer also follows a check state set from code.
    connect(item_random_delta, &QAction::toggled, this, [this](bool on) {
        if (on)
            Timer_delta->start();
        else
            Timer_delta->stop();
    });
    connect(Timer_delta, &QTimer::timeout, this, [this] { Timer_delta_Timer(); });
    // QLabel has no clicked signal, so eventFilter watches the label for a mouse release.
    Label_frames_lost->installEventFilter(this);
    resize(platform::twips_to_px(9615), platform::twips_to_px(5265));
}

// The release of whichever mouse button restarts the counters. The event is still passed on to the
// base class, so the label's normal handling goes on.
bool Form_HDMI_performance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label_frames_lost && event->type() == QEvent::MouseButtonRelease)
        Reset_Counters();
    return Form::eventFilter(watched, event);
}

// Runs again at each activation, which brings the time in the caption up to date. Plot_Lines goes
// first because it sets text_w_ and text_h_, and Draw_lines needs text_w_ for later bars.
void Form_HDMI_performance::Form_Activate() {
    Plot_Lines();
    Picture_delta_scroll_lines->Refresh();
    Enable_Close_Button(this, 0);
    Caption("HDMI performance " + g_Program_Name + " " + g_Program_Version + " " +
            Now_Date_Time_Text());
    Label_Windows_version->setText(QString::fromStdString(
        g_OS_Caption + "\r\nCPU = " + g_CPU_Bitness + " OS = " + g_OS_Bitness));
    Lbl_PC_info->setText(
        QString::fromStdString(g_Computer_Name + " " + g_CPU_Text + "  " + g_RAM_Text));
    // Hiding the menu's own action removes the whole Debug menu from the bar; it shows only while
    // error trapping is off.
    menu_debug->menuAction()->setVisible(!g_Error_Trapping);
}

// Without this the random bars would go on being drawn after the window is unloaded.
void Form_HDMI_performance::Form_Unload(int& /*cancel*/) {
    Timer_delta->stop();
}

// Adds one bar at the right edge, one pixel high per unit of delta. In a chart 113 pixels high, a
// delta of 40 runs from y = 112 up to y = 72, by the 40 line at y = 73. A delta of 500 is cut to
// 113 and a negative one to 0.
void Form_HDMI_performance::Plot_Delta(int32_t delta) {
    platform::PictureBox& box = *Picture_Delta_Scroll;
    QImage& img = box.image();
    const int w = box.ScaleWidth(), h = box.ScaleHeight();
    // Scroll a pixel to the left in place; the new column starts empty, so a short bar
    // never stands under the remains of a tall one.
    const int bpp = img.depth() / 8;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = img.scanLine(y);
        // Source and destination overlap by all but one pixel, which memmove allows and memcpy
        // does not. The last pixel keeps its old value until the fill below clears that column.
        std::memmove(row, row + bpp, static_cast<size_t>(w - 1) * bpp);
    }
    gdi::Surface& dc = box.hDC();
    gdi::FillRect(dc, w - 1, 0, w, h, box.BackColor());
    // A bar taller than the chart is cut at its top edge.
    const int bar = std::clamp<int32_t>(delta, 0, h);
    dc.pen = {kBlue, 1, gdi::PS_SOLID};
    gdi::MoveTo(dc, w - 1, h - 1);
    gdi::LineTo(dc, w - 1, h - 1 - bar);
    // Redrawn after each bar, since the cleared column has no reference lines and the bar may have
    // covered them. This also refreshes the box, so the bar itself appears here.
    Draw_lines();
}

// Tick and count must be reset together, because the calculated figure runs from the tick and is
// compared with the count. The labels keep their old numbers until the next HDMI_event.
void Form_HDMI_performance::Reset_Counters() {
    start_tick_ = platform::clock::tick_ms();
    frame_count_ = 0;
}

// Called per frame. The frame is counted before the figures are worked out, so received includes
// it. A period_ms of zero or less falls back to 40 ms in frame_counts.
void Form_HDMI_performance::HDMI_event(int32_t /*capture_time*/, int32_t delta, double period_ms) {
    ++frame_count_;
    Plot_Delta(delta);
    const kw::FrameCounts n = kw::frame_counts(
        frame_count_, tick_diff(platform::clock::tick_ms(), start_tick_), period_ms);
    Label_Frames_received->setText(QString::number(n.received));
    Label_frames_Calculated->setText(QString::number(n.calculated));
    Label_frames_lost->setText(QString::number(n.lost));
    // repaint draws at once, where update would wait for the event loop, so the numbers keep up
    // even when frames keep the thread busy.
    Frame_performance->repaint();
}

void Form_HDMI_performance::Show_Properties(const std::string& text) {
    Label_prop->setText(QString::fromStdString(text));
}

void Form_HDMI_performance::HDMI_Dimensions(const std::string& text) {
    Label_HDMI_dimensions->setText(QString::fromStdString(text));
}

void Form_HDMI_performance::Draw_lines() {
    platform::PictureBox& box = *Picture_Delta_Scroll;
    gdi::Surface& dc = box.hDC();
    const int w = box.ScaleWidth(), h = box.ScaleHeight();
    dc.pen = {kYellow, 2, gdi::PS_SOLID};
    for (const int at : {40, 80}) {
        gdi::MoveTo(dc, text_w_ + 2, h - at);
        gdi::LineTo(dc, w, h - at);
    }
    box.Refresh();
}

// Measures "40" first, then sizes the hidden picture to the chart and draws the reference lines on
// it, and last writes the scale. The measuring font and the scale's font have to stay the same, or
// the numbers no longer sit centred on their lines.
void Form_HDMI_performance::Plot_Lines() {
    gdi::Surface& lines = Picture_delta_scroll_lines->hDC();
    lines.font = {"Times", 10, false, false, false};
    const QSize text = gdi::TextExtent(lines, "40");
    text_w_ = static_cast<int16_t>(text.width());
    text_h_ = static_cast<int16_t>(text.height());
    const int w = Picture_Delta_Scroll->ScaleWidth(), h = Picture_Delta_Scroll->ScaleHeight();
    Picture_delta_scroll_lines->set_image_size(w, h);
    // Fetched again after set_image_size, so that drawing goes to the resized picture and not
    // through the reference used for measuring.
    gdi::Surface& ref = Picture_delta_scroll_lines->hDC();
    gdi::Clear(ref, gdi::RGB(0, 0, 0));
    ref.pen = {kYellow, 2, gdi::PS_DASHDOT};
    for (const int at : {40, 80}) {
        gdi::MoveTo(ref, text_w_ + 2, h - at);
        gdi::LineTo(ref, w, h - at);
    }
    gdi::Surface& scale = Picture_Scale->hDC();
    scale.font = {"Times", 10, false, false, false};
    scale.text_colour = kCyan;
    // Half the text height is taken off to centre the number on its line. With h = 113 and text 16
    // high, "40" is written at y = 65 and its middle falls on the line at y = 73.
    for (const int at : {40, 80}) gdi::TextOut(scale, 1, h - at - text_h_ / 2, std::to_string(at));
    Picture_Scale->Refresh();
}

void Form_HDMI_performance::Overlay_Lines() {
    platform::PictureBox& box = *Picture_Delta_Scroll;
    // Black is the transparent colour, so only the yellow lines reach the chart and the bars stay
    // visible between them. This relies on Plot_Lines clearing the hidden picture to black.
    gdi::TransparentBlt(box.hDC(), 0, 0, box.ScaleWidth(), box.ScaleHeight(),
                        Picture_delta_scroll_lines->hDC(), 0, 0, box.ScaleWidth(),
                        box.ScaleHeight(), gdi::RGB(0, 0, 0));
    box.Refresh();
}

// The generator is static, so it is seeded once and carries on between ticks. Values run from 40
// to 70 and go straight to Plot_Delta, leaving the frame counts and labels alone.
void Form_HDMI_performance::Timer_delta_Timer() {
    static std::mt19937 random{std::random_device{}()};
    Plot_Delta(round_even(40 + 30 * std::uniform_real_distribution<double>(0, 1)(random)));
}

void Form_HDMI_performance::Command_copy_to_clipboard_Click() {
    window_to_clipboard(*this);
}

// The picture travels from the window to the clipboard, from there into Picture2, and then to the
// printer. On success the clipboard is left empty; after a failed print the captured picture is
// not cleared from it.
void Form_HDMI_performance::Command_Print_Form_Click() {
    // Every failure is caught here, in either run mode: a print must not stop capture.
    try {
        window_to_clipboard(*this);
        const QImage picture = QGuiApplication::clipboard()->image();
        // Null means the clipboard gave back no image; 481 leads to the short message box below
        // instead of the error handler.
        if (picture.isNull()) throw platform::VbError(481, "Print_Form", "Invalid picture");
        Picture2->set_image_size(picture.width(), picture.height());
        Picture2->Picture(picture);
        platform::printer::KillDoc();
        platform::printer::Document doc("Form_HDMI_performance");
        if (!doc.ok()) throw platform::VbError(482, "Print_Form", "Printer error");
        doc.device().setDuplex(QPrinter::DuplexNone);
        // At its own size: a printer's pixels are far smaller than the screen's.
        doc.painter().drawImage(kw::printed_picture_rect(Picture2->image().size(), doc),
                                Picture2->image());
        // Checked before the clipboard is cleared, because a failure that shows up on ending the
        // document must still be reported.
        if (!doc.EndDoc()) throw platform::VbError(482, "Print_Form", "Printer error");
        QGuiApplication::clipboard()->clear();
    } catch (const platform::VbError& e) {
        if (e.number() == 481) {
            platform::dialogs::MsgBox("Sorry can't print this time....");
            return;
        }
        QXZ_Error_Handler(e.description(), e.number(), 0,
                          "Command_Print_Form_Click of Form Form_HDMI_performance");
    } catch (const std::exception& e) {
        // A standard exception carries no error number of its own, so 5 is reported for it.
        QXZ_Error_Handler(e.what(), 5, 0, "Command_Print_Form_Click of Form Form_HDMI_performance");
    }
}

// ---------------------------------------------------------------- debug window

Form_Kelpwave_HDMI_debug::Form_Kelpwave_HDMI_debug() : Form("Form_Kelpwave_HDMI_debug") {
    Caption("Kelpwave HDMI debug");
    QWidget* c = &client();
    Label_version = caption(c, "", 8.25, 120, 120, 5400);
    // Set once in the constructor, so the time shown is when the window was made; the performance
    // window renews its own at each activation.
    Label_version->setText(QString::fromStdString("JPG performance " + g_Program_Name + " " +
                                                  g_Program_Version + " " + Now_Date_Time_Text()));
    // Holds the address of a member pointer, so the loop below can create each label and store it
    // in its member.
    struct Row {
        const char* text;
        const char* colour;
        QLabel** label;
    };
    const Row rows[] = {{"Largest seen JPG", "rgb(0, 0, 255)", &Label_max_dircomp_size},
                        {"Smallest seen JPG", "rgb(192, 0, 0)", &Label_min_dircomp_size},
                        {"Average JPG", "rgb(192, 0, 0)", &Label_Average_JPG_size},
                        {"Number of HDMI:s", "rgb(0, 0, 255)", &Label_num_direct_comp},
                        {"Measured fps", "rgb(255, 0, 255)", &Label_fps}};
    int top = 480;
    // Rows are 480 twips apart, from 480 to 2400. A caption 255 high placed 60 lower leaves 60
    // above and below it, centred on its 375 high value box.
    for (const Row& r : rows) {
        caption(c, r.text, 9.75, 120, top + 60, 2400);
        *r.label = bordered(c, r.colour, 9.75, 2640, top, 1695, 375, true);
        top += 480;
    }
    Command_form_to_Clipboard = new QPushButton("Form to Clipboard", c);
    place(Command_form_to_Clipboard, 4440, 2880, 1095, 495);
    kw::wrap_caption(Command_form_to_Clipboard);
    connect(Command_form_to_Clipboard, &QPushButton::clicked, this,
            [this] { Command_form_to_Clipboard_Click(); });
    resize(platform::twips_to_px(5715), platform::twips_to_px(3810));
}

// Shows the figures as given, with no calculation here; fps is a whole number.
void Form_Kelpwave_HDMI_debug::Show_values(int32_t largest, int32_t smallest, int32_t average,
                                           int32_t number, int32_t fps) {
    Label_max_dircomp_size->setText(QString::number(largest));
    Label_min_dircomp_size->setText(QString::number(smallest));
    Label_Average_JPG_size->setText(QString::number(average));
    Label_num_direct_comp->setText(QString::number(number));
    Label_fps->setText(QString::number(fps));
}

void Form_Kelpwave_HDMI_debug::Command_form_to_Clipboard_Click() {
    kw::trapped("Command_form_to_Clipboard_Click of Form Form_Kelpwave_HDMI_debug",
                [this] { window_to_clipboard(*this); });
}

// ---------------------------------------------------------------- calibration window

Form_calibrate::Form_calibrate() : Form("Form_calibrate") {
    Caption("Calibrate");
    QWidget* c = &client();
    Cmd_start = new QPushButton("Start", c);
    place(Cmd_start, 240, 2880, 1575, 615);
    Cmd_end = new QPushButton("End", c);
    place(Cmd_end, 2040, 2880, 1575, 615);
    Cmd_get = new QPushButton("Get", c);
    place(Cmd_get, 3840, 2880, 1575, 615);
    Lbl_CycleCount = bordered(c, "black", 9.75, 240, 480, 6855, 495, false);
    Lbl_CycleCount->setText("Label1");
    Lbl_cycles_per_second = bordered(c, "black", 9.75, 240, 1440, 6855, 495, false);
    Lbl_cycles_per_second->setText("Label1");
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    // Count and tick are read one after the other so both cover the same span. The timer may start
    // before them, as its timeout is handled only once control is back in the event loop. Pressing
    // Start again begins a new average.
    connect(Cmd_start, &QPushButton::clicked, this, [this] {
        Timer1->start();
        start_count_ = platform::graphics::GetCycleCount();
        start_tick_ = platform::clock::tick_ms();
    });
    // Stops the updates only; the last result stays on show.
    connect(Cmd_end, &QPushButton::clicked, this, [this] { Timer1->stop(); });
    // Shows the counter's absolute value divided by 10000, not the difference since Start, so it
    // works without Start having been pressed.
    connect(Cmd_get, &QPushButton::clicked, this, [this] {
        Lbl_CycleCount->setText(QString::fromStdString(
            four_decimals(static_cast<double>(platform::graphics::GetCycleCount()) / 10000.0)));
    });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
    resize(platform::twips_to_px(7575), platform::twips_to_px(4200));
}

void Form_calibrate::Form_Unload(int& /*cancel*/) {
    Timer1->stop();
}

// Averages over the whole time since Start, not over the last second. A count 15,060,000,000
// higher after 5020 ms gives 1506000 / 5, shown as 301200, because the time is rounded to whole
// seconds while the count is not.
void Form_calibrate::Timer1_Timer() {
    const int32_t seconds = round_even(tick_diff(platform::clock::tick_ms(), start_tick_) / 1000.0);
    // Under half a second after Start there is no whole second to divide by yet.
    if (seconds <= 0) return;
    // The counts are subtracted before the conversion to double, so rounding affects the
    // difference and not two very large numbers.
    const double cycles =
        static_cast<double>(platform::graphics::GetCycleCount() - start_count_) / 10000.0;
    Lbl_cycles_per_second->setText(QString::fromStdString(four_decimals(cycles / seconds)));
}
