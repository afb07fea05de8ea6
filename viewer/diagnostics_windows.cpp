/*
 * Implements four helper windows of the viewer: the field-interval histogram, a progress popup,
 * the file properties list and the export of a range of fields as JPEG files. Work that has to
 * wait or take long runs as a step job owned by its window. Each step does one piece and returns
 * the wait before the next one, or -1 to end the job. State that must outlive a button handler,
 * such as a phase number or the next field, sits in shared pointers captured by the steps. Steps
 * run inside kw::trapped, so an exception leaves the result at -1 and ends the job. The export
 * drives the replay window itself, moving its slider and saving what it then shows.
 */
#include "viewer/diagnostics_windows.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "capture/drawing.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/window_font.h"
#include "core/window_place.h"
#include "core/window_utils.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/printer.h"
#include "platform/twips.h"
#include "platform/vb_error.h"
#include "race/result_export.h"
#include "recording/video_file_handler.h"
#include "viewer/replay_window.h"

using platform::place;

namespace kw::viewer {

// Bucket i counts the intervals of length i. Both ends collect the outliers: -3 is counted in
// bucket 0 and 250 in bucket 100, so no input can index outside the buckets.
IntervalHistogram count_intervals(const std::vector<int32_t>& intervals) {
    IntervalHistogram counts{};
    for (int32_t d : intervals) counts[static_cast<size_t>(std::clamp<int32_t>(d, 0, 100))]++;
    return counts;
}

// Builds the path and touches no disk; Cmd_export_Click creates the folder before the first file
// is written.
std::string export_folder() {
    return (std::filesystem::path(g_Data_Folder) / "Export").string();
}

// Heat "12" and field 7 give "Heat12_0007.jpg". Four digits are a minimum, so the names sort by
// field up to 9999, and field 12345 keeps its five digits. The buffer has room for the longest
// 32-bit number with its sign.
std::string export_file_name(const std::string& heat, int32_t field) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(field));
    return "Heat" + heat + "_" + digits + ".jpg";
}

}  // namespace kw::viewer

namespace {

// Position and size are in twips, as place takes them. The parent owns the label, so callers need
// not delete it.
QLabel* info_label(QWidget* parent, int left, int top, int width, int height) {
    auto* l = new QLabel(parent);
    l->setFont(kw::window_font("MS Sans Serif", 9.75, true));
    l->setStyleSheet("color: blue; border: 1px solid black;");
    place(l, left, top, width, height);
    return l;
}

}  // namespace

// ---------------------------------------------------------------- timing histogram

Form_QX3_Timing::Form_QX3_Timing() : Form("Form_QX3_Timing"), print_job_(new kw::StepJob(*this)) {
    Caption("QX3 File timing histogram");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    QWidget* c = &client();
    Frame_filedata = new QGroupBox("File data", c);
    place(Frame_filedata, 120, 120, 10200, 1335);
    Label_filename = info_label(Frame_filedata, 120, 300, 9960, 375);
    Label_File_info = info_label(Frame_filedata, 120, 780, 9960, 375);
    Frame_writing_computer = new QGroupBox("Writing computer info", c);
    place(Frame_writing_computer, 120, 1560, 10200, 1815);
    Label_CPU_info = info_label(Frame_writing_computer, 120, 300, 9960, 375);
    Label_bitness = info_label(Frame_writing_computer, 120, 780, 9960, 375);
    Label_Capture_iNFO = info_label(Frame_writing_computer, 120, 1260, 9960, 375);
    Picture_timing = new platform::PictureBox("Picture_timing", c);
    place(Picture_timing, 120, 3480, 7335, 2175);
    // Takes the same twips as the placing above, so one image pixel matches one pixel of the
    // control. Change both together.
    Picture_timing->set_image_size(platform::twips_to_px(7335), platform::twips_to_px(2175));
    Picture_timing->BackColor(platform::gdi::RGB(0xC0, 0xFF, 0xC0));
    Picture_timing->Cls();
    Picture2 = new platform::PictureBox("Picture2", c);
    // Stays hidden: it holds the captured window image between the steps of a print.
    Picture2->setVisible(false);
    Command_Clipboard = new QPushButton("To Clipboard", c);
    place(Command_Clipboard, 7680, 3480, 2535, 495);
    Command_Print = new QPushButton("Print", c);
    place(Command_Print, 7680, 4140, 2535, 495);
    Command_HIde_Form = new QPushButton("Hide Form", c);
    place(Command_HIde_Form, 7680, 4800, 2535, 495);
    Label_printdata = new QLabel("Report data", c);
    place(Label_printdata, 120, 5880, 10200, 375);
    connect(Command_Clipboard, &QPushButton::clicked, this, [this] { Command_Clipboard_Click(); });
    connect(Command_Print, &QPushButton::clicked, this, [this] { Command_Print_Form_Click(); });
    connect(Command_HIde_Form, &QPushButton::clicked, this, [this] { Command_HIde_Form_Click(); });
    resize(platform::twips_to_px(10560), platform::twips_to_px(7350));
    // Freezes the size the window has at this moment, so it has to follow the resize.
    setFixedSize(size());
}

// Draws buckets 1 to 100, each bar scaled against the fullest of them. Bucket 0 is left out of
// both the maximum and the drawing, so a large count there cannot flatten the rest. With a picture
// 145 pixels high, a bucket of 30 beside a maximum of 120 gets 30 / 120 * 125 = 31.25, a bar of 31
// pixels.
void Form_QX3_Timing::Draw_Histogram(const kw::viewer::IntervalHistogram& counts) {
    const int32_t most = *std::max_element(counts.begin() + 1, counts.end());
    QImage& img = Picture_timing->image();
    const int h = Picture_timing->ScaleHeight();
    const int w = Picture_timing->ScaleWidth();
    QPainter p(&img);
    p.fillRect(QRect(0, h - 16, w, 16), Qt::white);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(0, h - 18, w, h - 18);
    // Bars stand 4 pixels apart and the pen is 4 wide, so neighbours touch without overlapping.
    // The flat cap keeps the thick pen from lengthening a bar beyond its computed height.
    p.setPen(QPen(Qt::blue, 4, Qt::SolidLine, Qt::FlatCap));
    for (int i = 1; i <= 100; ++i) {
        // Besides skipping empty buckets, this prevents a division by zero: when the maximum is 0,
        // no bucket gets past this line.
        if (counts[static_cast<size_t>(i)] <= 0) continue;
        const int bar = static_cast<int>(
            std::nearbyint(static_cast<double>(counts[static_cast<size_t>(i)]) / most * (h - 20)));
        p.drawLine(4 * i, h - 20, 4 * i, h - 20 - bar);
    }
    p.setPen(QPen(Qt::red, 1, Qt::DashLine));
    // The marks follow the bar spacing of 4 pixels: 80, 160 and 320 are the places of buckets 20,
    // 40 and 80, which the texts below name. A change of the spacing must change these numbers
    // too.
    for (int x : {80, 160, 320}) p.drawLine(x, h, x, h / 2);
    QFont bold = p.font();
    bold.setBold(true);
    p.setFont(bold);
    // The texts hang from 0.9 H into the white strip below the base line.
    const int text_y = static_cast<int>(0.9 * h) + QFontMetrics(bold).ascent();
    p.drawText(80, text_y, "20");
    p.drawText(160, text_y, "40");
    p.drawText(320, text_y, "80");
    // The number in the top left corner is the count that a bar of full height stands for.
    p.drawText(0, QFontMetrics(bold).ascent(), QString::number(most));
    // The painter must let go of the image before the control shows it.
    p.end();
    Picture_timing->Refresh();
}

void Form_QX3_Timing::Command_Clipboard_Click() {
    // The capture comes first, so the old clipboard content is dropped only once there is an image
    // to replace it.
    const QImage image = Module_capture::Capture_Form_Image(*this);
    QClipboard* clip = QGuiApplication::clipboard();
    clip->clear();
    clip->setImage(image);
}

void Form_QX3_Timing::Command_HIde_Form_Click() {
    platform::Unload(*this);
}

// Prints a picture of the window in three steps: copy it to the clipboard, read it back into the
// hidden Picture2, then send that to the printer. The clipboard's former content is lost, and it
// is emptied after a successful print.
void Form_QX3_Timing::Command_Print_Form_Click() {
    // The waits run as steps of a job of this window: hiding or closing the window while
    // one waits ends the print there. Pressed again meanwhile, the running print goes on.
    auto phase = std::make_shared<int>(0);
    auto picture = std::make_shared<QImage>();
    print_job_->start([this, phase, picture]() -> int32_t {
        int32_t next = -1;
        kw::trapped("Command_Print_Form_Click of Form Form_QX3_Timing", [&] {
            QClipboard* clip = QGuiApplication::clipboard();
            // The phase moves on before its work is done, so a step that throws is not repeated;
            // next is then still -1 and the job ends.
            switch ((*phase)++) {
                case 0:
                    clip->clear();
                    clip->setImage(Module_capture::Capture_Form_Image(*this));
                    next = 400;
                    return;
                case 1:
                    *picture = clip->image();
                    // The clipboard is shared with other programs, so after the wait it may no
                    // longer hold an image.
                    if (picture->isNull()) throw platform::VbError(481, "Print", "Invalid picture");
                    Picture2->set_image_size(picture->width(), picture->height());
                    Picture2->Picture(*picture);
                    next = 200;
                    return;
                default:
                    break;
            }
            platform::printer::Document doc("Form_QX3_Timing");
            if (!doc.ok()) throw platform::VbError(482, "Print", "Printer error");
            doc.device().setDuplex(QPrinter::DuplexNone);
            // Going from pixels to twips to device units keeps the printed size tied to the size
            // on screen rather than to the printer's resolution.
            doc.painter().drawImage(
                QRect(0, 0, doc.twips_to_device_x(platform::px_to_twips(picture->width())),
                      doc.twips_to_device_y(platform::px_to_twips(picture->height()))),
                Picture2->image());
            if (!doc.EndDoc()) throw platform::VbError(482, "Print", "Printer error");
            clip->clear();
            if (!doc.pdf_path().empty())
                platform::dialogs::MsgBox("Printed to PDF file:\r\n" + doc.pdf_path());
        });
        return next;
    });
}

// ---------------------------------------------------------------- progress popup

Frm_progress::Frm_progress() : Form("Frm_progress") {
    // Without a frame the popup has no close box; the code that shows it must also hide it.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    platform::PictureBox* c = &client();
    // The client paints its own image: its back colour is the popup's colour.
    c->BackColor(platform::gdi::RGB(0xFF, 0xFF, 0xC0));
    Text_caption = new QLineEdit("Text_caption", c);
    Text_caption->setFont(kw::window_font("MS Sans Serif", 13.5, true));
    Text_caption->setReadOnly(true);
    place(Text_caption, 20, 120, 3995, 495);
    ProgressBar1 = new QProgressBar(c);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    resize(platform::twips_to_px(4035), platform::twips_to_px(1530));
}

void Frm_progress::Form_Load() {
    // The top and height set here last, as Form_Resize reads them back from the bar. The left edge
    // and width are recomputed at a resize.
    place(ProgressBar1, 240, 840, 2615, 375);
}

// The bar takes 70 percent of the width, with a third of the remaining space on its left. A width
// of 4035 twips gives a bar of 2824 at left 403. Geometry is read in pixels and converted back,
// because place expects twips.
void Frm_progress::Form_Resize() {
    const int width = Width();
    const int bar = static_cast<int>(width * 0.7);
    const QRect g = ProgressBar1->geometry();
    place(ProgressBar1, (width - bar) / 3, platform::px_to_twips(g.y()), bar,
          platform::px_to_twips(g.height()));
    const QRect t = Text_caption->geometry();
    place(Text_caption, 20, platform::px_to_twips(t.y()), std::max(width - 40, 0),
          platform::px_to_twips(t.height()));
}

// Repaints at once instead of waiting for the event loop, so the text also appears when the caller
// goes straight on with blocking work.
void Frm_progress::Set_Caption(const std::string& text) {
    Text_caption->setText(QString::fromStdString(text));
    Text_caption->repaint();
    repaint();
}

void Frm_progress::Set_Percent(int16_t percent) {
    // A value outside 0 to 100 is ignored and the bar keeps its last position.
    if (percent < ProgressBar1->minimum() || percent > ProgressBar1->maximum()) return;
    ProgressBar1->setValue(percent);
    repaint();
}

// Fits the caption into 90 percent of the text box, so the text and the box width must be set
// before the call. Each call starts again from 14 points, which lets a shorter text grow back, and
// goes down one point at a time. The box takes over only the resulting size and keeps its own
// family and weight. With an empty text the box font stays as it is.
void Frm_progress::Adapt_Font() {
    const int limit = static_cast<int>(Text_caption->width() * 0.9);
    QFont f = font();
    f.setPointSizeF(14);
    setFont(f);
    const QString text = Text_caption->text();
    if (text.isEmpty()) return;
    // Sizes below 6 points are unreadable: the fitting stops there.
    while (f.pointSizeF() > 6 && QFontMetrics(f).horizontalAdvance(text) > limit)
        f.setPointSizeF(f.pointSizeF() - 1);
    setFont(f);
    QFont box = Text_caption->font();
    box.setPointSizeF(f.pointSizeF());
    Text_caption->setFont(box);
}

// ---------------------------------------------------------------- file properties

Form_properties::Form_properties() : Form("Form_properties"), print_job_(new kw::StepJob(*this)) {
    Caption("Kelpwave File properties");
    QWidget* c = &client();
    Label_FileName = new QLabel(c);
    Label_FileName->setFont(kw::window_font("Microsoft Sans Serif", 14.25, true));
    Label_FileName->setStyleSheet("border: 1px solid black;");
    place(Label_FileName, 120, 120, 9015, 495);
    Text_properties = new QPlainTextEdit(c);
    Text_properties->setFont(kw::window_font("MS Sans Serif", 9.75, true));
    Text_properties->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text_properties->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text_properties->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    place(Text_properties, 120, 720, 9015, 5535);
    Command_OK = new QPushButton("OK", c);
    place(Command_OK, 120, 6360, 1575, 495);
    Command_Print = new QPushButton("Print", c);
    place(Command_Print, 7560, 6360, 1575, 495);
    connect(Command_OK, &QPushButton::clicked, this, [this] { platform::Unload(*this); });
    connect(Command_Print, &QPushButton::clicked, this, [this] { Command_Print_Click(); });
    resize(platform::twips_to_px(9405), platform::twips_to_px(7455));
}

void Form_properties::Command_Print_Click() {
    // The waits run as steps of a job of this window: OK (which unloads it) or its hiding
    // while one waits ends the print there, and the popup goes. Pressed again meanwhile,
    // the running print goes on.
    struct Print {
        // Counts the steps begun. It reaches 4 only when the step after the last wait has run; the
        // destructor and the end handler take 3 or less as a print that failed or was cut short.
        int phase = 0;
        std::unique_ptr<platform::printer::Document> doc;
        // Empty unless the print went to a PDF file; the end handler then names that file.
        std::string pdf;
        // A print ended before its end (the window gone) prints nothing.
        ~Print() {
            if (phase > 3) return;
            if (doc) doc->Abort();
            if (platform::forms::IsLoaded("Frm_progress"))
                platform::form<Frm_progress>().Visible(false);
        }
    };
    // Shared by the step and the end handler. When the last of them is released, the destructor
    // runs, which covers a job dropped without its end handler being called.
    auto print = std::make_shared<Print>();
    const auto step = [this, print]() -> int32_t {
        Frm_progress& progress = platform::form<Frm_progress>();
        int32_t next = -1;
        // A failed print is reported and never leaves the popup standing.
        kw::trapped("Command_Print_Click of Form Form_properties", [&] {
            // Counted up before the work, so a throwing step leaves the phase at 3 or less and is
            // seen as unfinished.
            switch (print->phase++) {
                case 0:
                    progress.Set_Caption("Printing....");
                    progress.Visible(true);
                    print->doc = std::make_unique<platform::printer::Document>("Form_properties");
                    if (!print->doc->ok()) throw platform::VbError(482, "Print", "Printer error");
                    print->doc->FontSize(12);
                    progress.Set_Percent(25);
                    next = 200;
                    return;
                case 1:
                    print->doc->Print(
                        "Kelpwave File Properties printout at: " +
                        QDateTime::currentDateTime().toString(Qt::TextDate).toStdString() + "\r\n");
                    progress.Set_Percent(50);
                    next = 200;
                    return;
                case 2:
                    print->doc->Print(Label_FileName->text().toStdString());
                    print->doc->Print(Text_properties->toPlainText().toStdString());
                    progress.Set_Percent(100);
                    if (!print->doc->EndDoc())
                        throw platform::VbError(482, "Print", "Printer error");
                    print->pdf = print->doc->pdf_path();
                    // Leaves the full bar standing for one more wait; the next step only moves the
                    // phase to 4 and ends the job.
                    next = 200;
                    return;
                default:
                    return;
            }
        });
        return next;
    };
    // Becomes null when the window is destroyed, so the end handler can test it before setting the
    // focus.
    const QPointer<Form_properties> self(this);
    print_job_->start(step, [self, print] {
        // The popup goes before the message box opens, which would otherwise wait for its answer
        // with the popup still standing.
        if (platform::forms::IsLoaded("Frm_progress"))
            platform::form<Frm_progress>().Visible(false);
        if (print->phase <= 3) {
            if (print->doc) print->doc->Abort();
            return;
        }
        if (self) self->Command_OK->setFocus();
        if (!print->pdf.empty()) platform::dialogs::MsgBox("Printed to PDF file:\r\n" + print->pdf);
    });
}

// ---------------------------------------------------------------- frame export

Frm_export::Frm_export() : Form("Frm_export"), export_job_(new kw::StepJob(*this)) {
    Caption("Export");
    QWidget* c = &client();
    Label1 = new QLabel("Inpoint", c);
    place(Label1, 120, 120, 1215, 255);
    Lbl_inpoint = new QLabel(c);
    Lbl_inpoint->setStyleSheet("border: 1px solid black;");
    place(Lbl_inpoint, 1440, 120, 1215, 255);
    Label2 = new QLabel("Outpoint", c);
    place(Label2, 120, 480, 1215, 255);
    Lbl_outpoint = new QLabel(c);
    Lbl_outpoint->setStyleSheet("border: 1px solid black;");
    place(Lbl_outpoint, 1440, 480, 1215, 255);
    Cmd_export = new QPushButton("Export", c);
    place(Cmd_export, 2880, 120, 1095, 615);
    // A QLabel has no clicked signal, so the clicks on both labels are picked up in eventFilter.
    Lbl_inpoint->installEventFilter(this);
    Lbl_outpoint->installEventFilter(this);
    // Without tracking, Qt reports mouse moves only while a button is held, and Form_MouseMove
    // would miss plain hovering.
    client().setMouseTracking(true);
    client().MouseMove = [this](int b, int sh, int x, int y) { Form_MouseMove(b, sh, x, y); };
    connect(Cmd_export, &QPushButton::clicked, this, [this] { Cmd_export_Click(); });
    resize(platform::twips_to_px(4140), platform::twips_to_px(2220));
}

// Restores the position only; the stored width and height are read because the call returns them,
// but the window keeps its built size. The check against the screen area comes last, since it has
// to judge the restored position.
void Frm_export::Form_Load() {
    int32_t left = 0, top = 0, width = 0, height = 0;
    Get_Form_Pos("Frm_export", left, top, width, height);
    Left(left);
    Top(top);
    kw::keep_on_area(*this);
}

void Frm_export::Form_QueryUnload(int& /*cancel*/, int /*unload_mode*/) {
    // Zeros stand in for width and height, which Form_Load does not use.
    Store_Form_Pos("Frm_export", Left(), Top(), 0, 0);
    // Closed by its close box: the replay window's "Export form" shows it is gone, so the
    // next click shows it again.
    if (platform::forms::IsLoaded("Frm_vazad_2"))
        if (QAction* item = platform::form<Frm_vazad_2>().item("item_export_form"))
            item->setChecked(false);
}

// Treats the release of any mouse button on one of the two labels as a click and consumes it.
// Other events go on to the base class.
bool Frm_export::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        (watched == Lbl_inpoint || watched == Lbl_outpoint)) {
        if (watched == Lbl_inpoint)
            Lbl_inpoint_Click();
        else
            Lbl_outpoint_Click();
        return true;
    }
    return Form::eventFilter(watched, event);
}

void Frm_export::Lbl_inpoint_Click() {
    take_point(*Lbl_inpoint, in_point_);
}

void Frm_export::Lbl_outpoint_Click() {
    take_point(*Lbl_outpoint, out_point_);
}

// Marks the field the replay slider stands on, in the label and in the stored point alike. The
// order of the two points and the length of the recording are not checked here but at the export.
// The focus goes back to the replay window, so its keys work on without another click.
void Frm_export::take_point(QLabel& label, std::optional<int32_t>& point) {
    Frm_vazad_2& replay = platform::form<Frm_vazad_2>();
    const int32_t field = replay.Slider_play->value();
    point = field;
    label.setText(QString::number(field));
    replay.Set_Focus();
}

void Frm_export::Form_MouseMove(int, int, int, int) {
    // Removes one override cursor, if one is set; with none set, Qt does nothing.
    QApplication::restoreOverrideCursor();
}

void Frm_export::Cmd_export_Click() {
    // Pressed again during an export: the running one goes on alone.
    if (export_job_->running()) return;
    kw::trapped("Cmd_export_Click of Form Frm_export", [this] {
        // The heat part of the recording's own name (never of its folders), or the whole
        // Heat ID when that name split it, so that two heats never share a name.
        const bool open = obj_QX3_Player && obj_QX3_Player->File_open();
        const std::string heat = open ? kw::results::export_heat_part(obj_QX3_Player->File_name(),
                                                                      obj_QX3_Player->heat_id(1))
                                      : "";
        // Zero cannot serve as "not set" here, so the marks are optionals; a missing one gives
        // only a beep.
        if (!in_point_ || !out_point_) {
            QApplication::beep();
            return;
        }
        // Copies, so clicking the labels during a running export does not move its range.
        const int32_t first = *in_point_;
        const int32_t last = *out_point_;
        // Equal marks pass and export a single field; a reversed pair exports nothing.
        if (first > last) return;
        if (!open) {
            platform::dialogs::MsgBox("No file open!");
            return;
        }
        Frm_vazad_2& replay = platform::form<Frm_vazad_2>();
        // A mark past the end (taken on a longer recording) would give copies of the last
        // field under field numbers that do not exist.
        const int32_t fields = replay.Slider_play->maximum();
        if (first < replay.Slider_play->minimum() || last > fields) {
            platform::dialogs::MsgBox("The Inpoint or the Outpoint lies past the last field (" +
                                      std::to_string(fields) + ") of this recording!");
            return;
        }
        // A folder of our own in the data folder: never a fixed path.
        const std::filesystem::path folder = kw::viewer::export_folder();
        // An existing folder is no error. A failure throws, and the surrounding trap ends the
        // export before any field is shown.
        std::filesystem::create_directories(folder);
        // One field a step from the event loop: a running capture loses no frame to a long
        // export. Closing or hiding this window, closing the replay window, and another
        // recording opened or this one closed end it.
        auto next = std::make_shared<int32_t>(first);
        // The steps reach the replay window through this pointer, which turns null when that
        // window is destroyed, and end there.
        const QPointer<Frm_vazad_2> player(&replay);
        export_job_->start(
            [player, next, last, heat, folder]() -> int32_t {
                // A capture switched on shows no field: the file would hold a stale one.
                if (!player || *next > last || g_Capture_Running) return -1;
                bool ok = false;
                kw::trapped("Cmd_export_Click of Form Frm_export", [&] {
                    // Marks 5 and 7 write fields 5, 6 and 7; the step after that finds 8 past the
                    // last and ends the job.
                    const int32_t i = (*next)++;
                    // The order matters: the slider is set, its scroll handler brings up that
                    // field, and only then is the picture saved. Saving earlier would put the
                    // previous field under this field's number.
                    player->set_slider(i);
                    player->Slider_play_Scroll();
                    player->Save_Jpeg((folder / kw::viewer::export_file_name(heat, i)).string());
                    ok = true;
                });
                // Zero asks for the next step without a wait. After a failure the remaining fields
                // are not tried, so one full disk gives one report instead of one for each field.
                return ok ? 0 : -1;
            },
            {}, player_open_serial);
    });
}
