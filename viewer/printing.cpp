/*
 * Draws printouts in twips through one PrintTarget interface, either on a picture in the results
 * window that feeds a preview, or on a printer document. Setup_Printer finds the page size,
 * Set_Page_Frame derives the frame from it and Handle_Preview picks the surface, so they belong
 * before a page in that order. A printout then sets its document name, calls Print_Static_Content,
 * draws between g_Print_Content_Top and Footer_Y_position, and closes with Printer_End; a failed
 * one goes to Abandon_Printout. These steps share their state through globals, which
 * reset_printing returns to their starting values. The event logo's choice and the preview window
 * are handled here too.
 */
#include "viewer/printing.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/step_job.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_place.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/picture_box.h"
#include "platform/printer.h"
#include "platform/twips.h"
#include "platform/vb_error.h"
#include "platform/x11_frame.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "viewer/replay_window.h"

int16_t g_Printer_Count = 0;
// Page size in twips, 1440 to the inch: 11904 by 16834 is about 210 by 297 mm. It holds until
// Setup_Printer finds a usable size from the printer.
int16_t g_Printer_Width = 11904;
int16_t g_Printer_Height = 16834;
// The page frame in twips, all 0 until Set_Page_Frame has run.
float g_Page_Left = 0, g_Page_Top = 0, g_Page_Right = 0, g_Page_Bottom = 0;
bool g_Print_Preview = true;
std::string g_Print_Document_Name;
std::string g_Print_Footer;
// Top of the free area below the header, in twips. draw_header sets it, so it is valid for a page
// only after Print_Static_Content.
int16_t g_Print_Content_Top = 0;
std::string g_Event_Logo_File;
bool g_Event_Logo_Loaded = false;
// The program's own title while a document name stands in g_App_Title; empty means none has been
// saved.
std::string g_Saved_App_Title;
// Top of the footer text in twips, set together with the header; page content has to end above it.
int32_t Footer_Y_position = 0;

namespace kw::printing {
namespace {

constexpr int16_t kDefaultWidth = 11904;
constexpr int16_t kDefaultHeight = 16834;
constexpr int kPrinterError = 482;

// Null until Handle_Preview has chosen; print_target then answers with the preview page.
PrintTarget* g_target = nullptr;
// What the latest ended printout drew, kept because Printer_End wipes the preview page.
std::vector<DrawnItem> g_last_page;

double nearest(double v) {
    return static_cast<double>(kw::round_half_even(v));
}

bool file_open() {
    return obj_QX3_Player && obj_QX3_Player->File_open();
}

// Besides the globals this drops an open printer document and whitens the preview page, so no
// half-drawn page survives the reset.
void reset_printing() {
    g_Printer_Count = 0;
    g_Printer_Width = kDefaultWidth;
    g_Printer_Height = kDefaultHeight;
    g_Page_Left = g_Page_Top = g_Page_Right = g_Page_Bottom = 0;
    g_Print_Preview = true;
    g_Print_Document_Name.clear();
    g_Print_Footer.clear();
    g_Print_Content_Top = 0;
    g_Event_Logo_File.clear();
    g_Event_Logo_Loaded = false;
    g_Saved_App_Title.clear();
    Footer_Y_position = 0;
    g_target = nullptr;
    g_last_page.clear();
    printer_surface().abort_document();
    page_surface().Cls();
}

// The value itself is of no use: initialising it registers the reset when the program's static
// objects are set up.
const bool g_reset_registered = [] {
    add_globals_reset(&reset_printing);
    return true;
}();

}  // namespace

// A document under way on the printer is aborted, a preview page is wiped. The program's title
// comes back in either case, if one was saved.
void Abandon_Printout() {
    if (print_target().is_printer())
        printer_surface().abort_document();
    else
        page_surface().Cls();
    if (!g_Saved_App_Title.empty()) g_App_Title = g_Saved_App_Title;
}

// --- surfaces ---------------------------------------------------------------------------

QFont PrintTarget::font() const {
    // The size is given in pixels because the painters are scaled so that one unit is one twip: 10
    // points become 200. At least 1 is used, as Qt does not accept a pixel size of 0.
    QFont f(QString::fromStdString(face_));
    // Twips are the painter's units: a point is 20 of them.
    f.setPixelSize(std::max(1, static_cast<int>(nearest(points_ * 20))));
    f.setBold(bold_);
    f.setUnderline(underline_);
    f.setStyleStrategy(QFont::PreferOutline);
    return f;
}

void PrintTarget::FontName(const std::string& name) {
    face_ = name;
}
void PrintTarget::FontSize(double points) {
    points_ = points;
}
void PrintTarget::FontBold(bool bold) {
    bold_ = bold;
}
void PrintTarget::FontUnderline(bool underline) {
    underline_ = underline;
}

// The font is sized in twips, so the width is in twips as well and can be compared with page
// positions.
double PrintTarget::TextWidth(const std::string& text) const {
    return QFontMetricsF(font()).horizontalAdvance(QString::fromStdString(text));
}

// The height of one line in the current font; the text plays no part, not even its line breaks.
double PrintTarget::TextHeight(const std::string&) const {
    return QFontMetricsF(font()).height();
}

// Writes line by line from CurrentX, CurrentY. After each line, the last included, CurrentX is 0
// and CurrentY one line lower, so a caller sets CurrentX again before its next text. A text ending
// in a line break moves down one extra line, since the empty rest after the break counts as a
// line.
void PrintTarget::Print(const std::string& text) {
    QPainter& p = begin_drawing();
    const QFont f = font();
    const QFontMetricsF fm(f);
    p.setFont(f);
    p.setPen(colour_);
    size_t pos = 0;
    for (;;) {
        const size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const QString q = QString::fromStdString(line);
        if (!q.isEmpty()) {
            // CurrentY is the top of the line, while the painter places text by its baseline,
            // hence the ascent.
            p.drawText(QPointF(CurrentX, CurrentY + fm.ascent()), q);
            drawn_.push_back({DrawnItem::Text,
                              QRectF(CurrentX, CurrentY, fm.horizontalAdvance(q), fm.height()),
                              line});
        }
        CurrentX = 0;
        CurrentY += fm.height();
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    end_drawing();
}

// Unlike Print this leaves CurrentX and CurrentY alone. The drawn list gets the full text, even
// where the box cuts it off on the page.
void PrintTarget::PrintClipped(const std::string& text, const QRectF& box) {
    QPainter& p = begin_drawing();
    const QFont f = font();
    const QFontMetricsF fm(f);
    p.setFont(f);
    p.setPen(colour_);
    // Saved and restored around the clip, so that it does not cut what the same painter draws
    // later.
    p.save();
    p.setClipRect(box);
    p.drawText(QPointF(box.left(), box.top() + fm.ascent()), QString::fromStdString(text));
    p.restore();
    drawn_.push_back({DrawnItem::Text, box, text});
    end_drawing();
}

void PrintTarget::Rectangle(double x1, double y1, double x2, double y2) {
    QPainter& p = begin_drawing();
    QPen pen(colour_);
    // A cosmetic pen is measured in device pixels. Without it the twip scale would apply, and a
    // width of 2 would be two twips, far less than a pixel on the preview.
    pen.setCosmetic(true);
    pen.setWidth(draw_width_);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF r(QPointF(x1, y1), QPointF(x2, y2));
    p.drawRect(r);
    drawn_.push_back({DrawnItem::Rectangle, r, ""});
    end_drawing();
}

void PrintTarget::PaintPicture(const QImage& picture, double x, double y) {
    // The picture's natural size: at 15 twips a pixel, 200 by 109 pixels take 3000 by 1635 twips.
    PaintPicture(picture, x, y, picture.width() * platform::kTwipsPerPixel,
                 picture.height() * platform::kTwipsPerPixel);
}

void PrintTarget::PaintPicture(const QImage& picture, double x, double y, double w, double h) {
    QPainter& p = begin_drawing();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r(x, y, w, h);
    p.drawImage(r, picture);
    drawn_.push_back({DrawnItem::Picture, r, ""});
    end_drawing();
}

// Forgets the list of drawn items; wiping the pixels is left to the surface that has them.
void PrintTarget::Cls() {
    drawn_.clear();
}

namespace {
platform::PictureBox& preview_box() {
    return *platform::form<Frm_results>().Picture_preview;
}
}  // namespace

// The page at its own size; its picture holds it at 15 twips a pixel.
double PageSurface::page_width() const {
    return g_Printer_Width;
}

double PageSurface::page_height() const {
    return g_Printer_Height;
}

// Opens a painter for one drawing, scaled so that callers work in twips: 300 twips become 20
// pixels. Without a picture to draw on it throws the printer error, which Print_Static_Content
// turns into a notice.
QPainter& PageSurface::begin_drawing() {
    platform::PictureBox& box = preview_box();
    if (box.image().isNull()) throw platform::VbError(kPrinterError, "Print", "Printer error");
    painter_ = std::make_unique<QPainter>(&box.image());
    painter_->setRenderHint(QPainter::TextAntialiasing);
    painter_->scale(1.0 / platform::kTwipsPerPixel, 1.0 / platform::kTwipsPerPixel);
    return *painter_;
}

void PageSurface::end_drawing() {
    // The painter has to go before the picture is refreshed or opened again, as an image takes one
    // active painter at a time.
    painter_.reset();
    preview_box().Refresh();
}

void PageSurface::Cls() {
    PrintTarget::Cls();
    // The list is forgotten in any case, but with the results window not loaded there is no
    // picture to whiten.
    if (!platform::forms::IsLoaded("Frm_results")) return;
    platform::PictureBox& box = preview_box();
    box.image().fill(Qt::white);
    box.Refresh();
}

const QImage& PageSurface::image() {
    return preview_box().image();
}

PrinterSurface::PrinterSurface() = default;
PrinterSurface::~PrinterSurface() = default;

// The first drawing opens the document under the title g_App_Title has at that moment, so
// Set_Document_Name must come before it. Later drawings go into the same document until it is
// ended or aborted.
QPainter& PrinterSurface::begin_drawing() {
    if (!doc_) {
        auto doc = std::make_unique<platform::printer::Document>(g_App_Title, true);
        if (!doc->ok()) throw platform::VbError(kPrinterError, "Print", "Printer error");
        // Kept only when it opened properly; after a failure doc_ stays null and the next drawing
        // tries again.
        doc_ = std::move(doc);
        drawn_.clear();
    }
    QPainter& p = doc_->painter();
    // Paired with the restore in end_drawing. The scale turns twips into device dots: at 600 dpi,
    // 1440 twips are 600 dots.
    p.save();
    p.resetTransform();
    p.scale(doc_->device().logicalDpiX() / 1440.0, doc_->device().logicalDpiY() / 1440.0);
    return p;
}

void PrinterSurface::end_drawing() {
    if (doc_) doc_->painter().restore();
}

// With no document open there is nothing to end, and that counts as success.
bool PrinterSurface::end_document() {
    if (!doc_) return true;
    const bool ok = doc_->EndDoc();
    // Read before the document is dropped, as Printer_End needs the path to tell where a PDF went.
    // The document goes even when ending it failed, so the next printout starts a new one.
    last_pdf_ = doc_->pdf_path();
    doc_.reset();
    return ok;
}

void PrinterSurface::abort_document() {
    if (!doc_) return;
    doc_->Abort();
    doc_.reset();
}

const std::vector<DrawnItem>& last_page() {
    return g_last_page;
}

PageSurface& page_surface() {
    static PageSurface s;
    return s;
}

PrinterSurface& printer_surface() {
    static PrinterSurface s;
    return s;
}

PrintTarget& print_target() {
    return g_target ? *g_target : static_cast<PrintTarget&>(page_surface());
}

const QImage& product_logo() {
    // Drawn at the first call and kept for the run. It writes text, so the Qt application object
    // has to exist by then.
    static const QImage logo = [] {
        QImage img(200, 109, QImage::Format_RGB888);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // Three kelp fronds over a wave, the name below.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 110, 60));
        // The fronds stand at x = 28, 46 and 64, their tips at y = 6, 10 and 14, each curve going
        // up one side and down the other.
        for (int i = 0; i < 3; ++i) {
            QPainterPath frond;
            const double x = 28 + 18 * i;
            frond.moveTo(x, 62);
            frond.cubicTo(x - 14, 40, x + 14, 24, x + 2 * (i - 1), 6 + 4 * i);
            frond.cubicTo(x + 10, 26, x - 4, 42, x + 6, 62);
            frond.closeSubpath();
            p.drawPath(frond);
        }
        QPainterPath wave;
        wave.moveTo(0, 60);
        // The control points lie in turn at 52 and 68, above and below the line at 60, which makes
        // the crests and troughs.
        for (int x = 0; x <= 200; x += 25)
            wave.quadTo(x + 6.25, x % 50 == 0 ? 52 : 68, x + 12.5, 60);
        wave.lineTo(200, 72);
        wave.lineTo(0, 72);
        wave.closeSubpath();
        p.setBrush(QColor(0, 80, 170));
        p.drawPath(wave);
        QFont f("Arial");
        f.setPixelSize(30);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(0, 60, 130));
        p.drawText(QRect(0, 72, 200, 37), Qt::AlignCenter, "Kelpwave");
        p.setPen(QColor(0, 80, 170));
        p.setFont(QFont("Arial", 12));
        p.drawText(QRect(90, 10, 108, 40), Qt::AlignRight | Qt::AlignTop, "photo finish");
        return img;
    }();
    return logo;
}

// --- set-up and target -------------------------------------------------------------------

void Setup_Printer() {
    // The default page size is stored before the printer is asked for its own, so each early
    // return leaves a usable page; an exception puts the defaults back.
    try {
        int count = platform::printer::printer_count();
        // With no printer installed the printouts become PDF files: that counts as one.
        if (count <= 0 && !platform::printer::device_name().empty()) count = 1;
        g_Printer_Count = static_cast<int16_t>(std::min(count, 32767));
        g_Printer_Width = kDefaultWidth;
        g_Printer_Height = kDefaultHeight;
        if (g_Printer_Count <= 0) return;
        double w = 0, h = 0;
        if (!platform::printer::page_size_twips(w, h)) return;
        const double rw = nearest(w), rh = nearest(h);
        // The size has to be at least 1 and fit 16 bits in both directions; otherwise the default
        // page stays for both.
        if (rw < 1 || rh < 1 || rw > 32767 || rh > 32767) return;
        g_Printer_Width = static_cast<int16_t>(rw);
        g_Printer_Height = static_cast<int16_t>(rh);
    } catch (...) {
        g_Printer_Width = kDefaultWidth;
        g_Printer_Height = kDefaultHeight;
    }
}

void Set_Page_Frame() {
    // Margins of 5 % at the sides and the bottom and 2 % at the top. The default page gets a left
    // edge of 595.2 and a right edge of 11308.8, so 10713.6 twips of width.
    g_Page_Left = 0.05f * g_Printer_Width;
    g_Page_Top = 0.02f * g_Printer_Height;
    g_Page_Right = 0.95f * g_Printer_Width;
    g_Page_Bottom = 0.95f * g_Printer_Height;
}

// Must run again after g_Print_Preview has changed: Printer_End goes by the flag and the drawing
// by the target, and the two have to agree. With the preview off and no printer counted, the
// target stays as it was.
void Handle_Preview() {
    kw::trapped("Handle_Preview of Form Frm_results", [] {
        if (g_Print_Preview) {
            g_target = &page_surface();
        } else {
            g_Print_Preview = false;
            if (g_Printer_Count > 0) g_target = &printer_surface();
        }
    });
}

void Set_Document_Name(const std::string& name) {
    g_Print_Document_Name = Replace_National_Chars(name);
    // Saved just when nothing is saved yet, so a second printout does not take the first one's
    // document name for the program's title.
    if (g_Saved_App_Title.empty()) g_Saved_App_Title = g_App_Title;
    g_App_Title = g_Print_Document_Name;
}

std::string Replace_National_Chars(const std::string& text) {
    static const char* const pairs[][2] = {{"\xC3\xA5", "a"}, {"\xC3\xA4", "a"}, {"\xC3\xB6", "o"},
                                           {"\xC3\x85", "A"}, {"\xC3\x84", "A"}, {"\xC3\x96", "O"}};
    std::string s = text;
    for (const auto& pr : pairs) {
        const std::string from = pr[0];
        // Each match of two bytes becomes one letter and the text gets shorter; the search goes on
        // at at + 1, right behind the letter just written.
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
            s.replace(at, from.size(), pr[1]);
    }
    return s;
}

void Make_Print_Footer() {
    kw::trapped("Make_Print_footer of Form frm_vazad_2", [] {
        // Without a printer the footer is empty, not left over from an earlier printout.
        if (g_Printer_Count == 0) {
            g_Print_Footer.clear();
            return;
        }
        g_Print_Footer = "Printed by " + g_Program_Name +
                         " at: " + kw::short_date_long_time(platform::clock::now()) + " /" +
                         g_Viewer_Version_Text + " /Computer: " + Get_Computer_Name() +
                         " /Printer: " + platform::printer::device_name();
    });
}

// --- the page header -----------------------------------------------------------------------

namespace {

// The event name at the largest size from 110 down to 8 points (steps of 2) at which
// the name with "xxx" is narrower than width and lower than height; 8 when none is.
double event_name_size(PrintTarget& t, const std::string& text, double width, double height) {
    for (int size = 110; size >= 8; size -= 2) {
        t.FontSize(size);
        if (t.TextWidth(text) < width && t.TextHeight(text) < height) return size;
    }
    return 8;
}

// Draws the frame, logo, event logo or name, file box and footer, and along the way sets the two
// limits for the page's content. It leaves the font at 8 points Arial, not bold, so callers set
// their own size afterwards.
void draw_header(PrintTarget& t) {
    const double page_h = t.page_height();
    t.ForeColor(Qt::black);
    t.DrawWidth(2);
    t.Rectangle(nearest(g_Page_Left), nearest(g_Page_Top), nearest(g_Page_Right),
                nearest(g_Page_Bottom));

    const QImage& logo = product_logo();
    const double logo_w = logo.width() * platform::kTwipsPerPixel;
    const double logo_h = logo.height() * platform::kTwipsPerPixel;
    // On the default page 11308.8 - 3000 - 100 gives 8209; the event logo or name gets the 7314
    // twips left of it.
    const double logo_x = nearest(g_Page_Right - logo_w - 100);
    t.PaintPicture(logo, logo_x, 0.03 * page_h);

    t.FontName("Arial");
    t.FontBold(true);
    t.FontUnderline(false);
    const double space = nearest(logo_x - (g_Page_Left + 300));
    double item_h = 0;
    if (g_Event_Logo_Loaded) {
        QImage event_logo;
        if (!event_logo.load(QString::fromStdString(g_Event_Logo_File)))
            throw platform::VbError(481, "Print_Static_Content", "Invalid picture");
        const double w = event_logo.width() * platform::kTwipsPerPixel;
        item_h = event_logo.height() * platform::kTwipsPerPixel;
        // A logo is made smaller to fit but not enlarged: one 600 pixels wide takes 9000 twips, so
        // in a space of 7314 it is drawn at 0.81 of its size.
        const double scale = w > space ? space / w : 1.0;
        t.PaintPicture(event_logo, g_Page_Left + 100, 0.03 * page_h, w * scale, item_h * scale);
    } else {
        const std::string name = file_open() ? obj_QX3_Player->Event_name() : g_Event_Name;
        t.FontSize(event_name_size(t, name + "xxx", space, logo_h));
        item_h = t.TextHeight(name);
        t.ForeColor(QColor(0, 0, 255));
        // Clipped, because a very long name can be wider than the space even at the smallest size
        // of 8 points.
        t.PrintClipped(name, QRectF(g_Page_Left + 100, 0.03 * page_h, space, item_h));
        t.ForeColor(Qt::black);
    }
    const double header_bottom1 = nearest(item_h + g_Page_Top + 100);

    // The file box at the right, below the logo.
    t.FontSize(8);
    t.FontBold(false);
    const std::string path = file_open() ? obj_QX3_Player->File_name() : "";
    QString line1 = QString::fromStdString("File name: " + path);
    QString line2;
    if (line1.size() > 60) {
        // Broken after the last folder separator within the first 60 characters, so the
        // recording's own name stays whole; at the 60th when there is none.
        const qsizetype slash = std::max(line1.lastIndexOf('/', 59), line1.lastIndexOf('\\', 59));
        const qsizetype cut = slash >= 0 ? slash + 1 : 60;
        line2 = line1.mid(cut);
        line1 = line1.left(cut);
    }
    // The box stays in the right 60% of the page frame whatever the path, clear of the
    // title that starts level with its last lines at the left: the rest of the path wraps
    // after its folder separators, a part wider than that by characters.
    const double room = nearest(0.6 * (g_Page_Right - g_Page_Left)) - 50;
    // The "xx" is a margin at the right, the same one the box width is measured with below.
    const auto fits = [&](const QString& text) {
        return t.TextWidth((text + "xx").toStdString()) <= room;
    };
    std::vector<std::string> lines;
    // Cuts each part into lines that fit. Where the room holds 20 characters,
    // "/data/races/heat12.avi" with its 22 is cut after "/data/races/" and "heat12.avi" goes on
    // the next line.
    for (const QString& part : {line1, line2}) {
        QString rest = part;
        while (!rest.isEmpty()) {
            qsizetype take = rest.size();
            // At least one character is taken each time, so the outer loop ends even in a room too
            // narrow for any.
            while (take > 1 && !fits(rest.left(take))) {
                // Looks from take - 2 so that a separator already at the end of the piece is not
                // found again and each round makes the piece shorter. As take is above 1 the start
                // is not negative, which Qt would count from the end.
                const qsizetype slash =
                    std::max(rest.lastIndexOf('/', take - 2), rest.lastIndexOf('\\', take - 2));
                take = slash >= 0 && fits(rest.left(slash + 1)) ? slash + 1 : take - 1;
            }
            lines.push_back(rest.left(take).toStdString());
            rest = rest.mid(take);
        }
    }
    lines.push_back("File created at: " + (file_open() ? obj_QX3_Player->DateCreated() : ""));
    lines.push_back("File last modified at: " +
                    (file_open() ? obj_QX3_Player->DateLastModified() : ""));
    // As wide as its widest line, so a short path leaves no date line across the border.
    double widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, t.TextWidth(line + "xx"));
    const double line_h = t.TextHeight(line1.toStdString());
    const double box_w = nearest(widest + 50);
    // A line's height below the last line, and room for four lines at least.
    const double box_h =
        nearest(static_cast<double>(std::max<size_t>(lines.size(), 4) + 1) * line_h);
    // The box grows to the left from an edge 100 twips inside the frame.
    const double box_x = g_Page_Right - box_w - 100;
    const double box_y = 0.14 * page_h;
    // The lines start a point down, below the border drawn a twip inside the box's top.
    for (size_t i = 0; i < lines.size(); ++i) {
        t.CurrentX = box_x + 50;
        t.CurrentY = box_y + 20 + static_cast<double>(i) * line_h;
        t.Print(lines[i]);
    }
    t.DrawWidth(1);
    t.Rectangle(box_x + 1, box_y + 1, box_x + box_w - 1, box_y + box_h - 20);
    const double header_bottom2 = nearest(0.12 * page_h + box_h);
    // The lower of the two header bottoms, as y grows downwards, capped to what 16 bits hold.
    g_Print_Content_Top =
        static_cast<int16_t>(std::min(32767.0, std::max(header_bottom1, header_bottom2)));

    // The footer carries the time of this printout.
    Make_Print_Footer();
    t.FontName("Arial");
    t.FontSize(8);
    t.FontBold(false);
    t.CurrentX = g_Page_Left + 100;
    t.CurrentY = g_Page_Bottom - 200;
    // Noted before the footer is printed, since Print moves CurrentY on. On the default page this
    // is 15792.
    Footer_Y_position = static_cast<int32_t>(kw::round_half_even(t.CurrentY));
    t.Print(g_Print_Footer);
}

}  // namespace

// False means that the page has already been abandoned and the failure told or reported, so a
// caller just returns without ending the printout.
bool Print_Static_Content() {
    try {
        draw_header(print_target());
        return true;
    } catch (const platform::VbError& e) {
        Abandon_Printout();
        if (e.number() == kPrinterError) {
            kw::viewer::Judge_Notice("Printer error");
            return false;
        }
        kw::report_or_rethrow("Print_Static_Content of Form Frm_results");
    } catch (...) {
        Abandon_Printout();
        kw::report_or_rethrow("Print_Static_Content of Form Frm_results");
    }
    return false;
}

void Printer_End() {
    kw::trapped("Printer_End of Module Module_devuv", [] {
        // Taken first: wiping the preview page below also empties its list of drawn items.
        g_last_page = print_target().drawn();
        if (g_Print_Preview) {
            Form_LCS_preview& preview = platform::form<Form_LCS_preview>();
            preview.clear_page();
            preview.Show();
            // The preview takes its own copy of the page, which is why the page can be wiped right
            // after.
            preview.show_page(page_surface().image());
            page_surface().Cls();
            preview.activateWindow();
        } else {
            if (platform::forms::IsLoaded("Form_LCS_preview"))
                platform::form<Form_LCS_preview>().Hide();
            const bool printed = printer_surface().end_document();
            // Comes before the check for failure, so the program has its own title back even when
            // printing failed.
            if (!g_Saved_App_Title.empty()) g_App_Title = g_Saved_App_Title;
            if (!printed) throw platform::VbError(kPrinterError, "Printer_End", "Printer error");
            // A PDF lands in a folder nobody looks at unless told.
            if (!printer_surface().last_pdf().empty())
                platform::form<Frm_results>().Show_Print_Mess(printer_surface().last_pdf());
        }
    });
}

// --- event logo, file check, replay window items ------------------------------------------

void Load_logo(Frm_vazad_2& w) {
    kw::trapped("Load_logo of Form frm_vazad_2", [&] {
        platform::PictureBox& box = *w.Picture_logo;
        box.Picture(QImage());
        box.Cls();
        // Cleared before the file is looked at, so a missing or unreadable logo leaves it false
        // and the header falls back to the event name.
        g_Event_Logo_Loaded = false;
        g_Event_Logo_File = kw::settings::read(kw::settings::event_logo);
        std::error_code ec;
        // The form with an error code is used because it reports a bad path through ec instead of
        // throwing.
        if (g_Event_Logo_File.empty() || !std::filesystem::is_regular_file(g_Event_Logo_File, ec)) {
            box.hide();
            return;
        }
        QImage logo;
        if (!logo.load(QString::fromStdString(g_Event_Logo_File)) || logo.isNull()) {
            // The header then shows the event name.
            box.hide();
            throw platform::VbError(481, "Load_logo", "Invalid picture: " + g_Event_Logo_File);
        }
        g_Event_Logo_Loaded = true;
        // The smaller of the two scales keeps the logo's aspect and fits it both ways; a logo of
        // 400 by 100 in a box of 200 by 100 is drawn at 0.5, so 200 by 50.
        const double s = std::min(static_cast<double>(box.ScaleWidth()) / logo.width(),
                                  static_cast<double>(box.ScaleHeight()) / logo.height());
        {
            // In a block of its own, so the painter is finished before the box is refreshed.
            QPainter p(&box.image());
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(0, 0, logo.width() * s, logo.height() * s), logo);
        }
        box.show();
        box.Refresh();
    });
}

void item_select_logo_file_Click(Frm_vazad_2& w) {
    kw::trapped("item_select_logo_file_Click of Form frm_vazad_2", [&] {
        // The folder of the logo chosen last; with none chosen yet, the home folder itself.
        const std::string current = kw::settings::read(kw::settings::event_logo_choose);
        const std::string home = kw::settings::default_of(kw::settings::event_logo_choose);
        std::string folder = std::filesystem::path(current).parent_path().string();
        if (current == home || folder.empty()) folder = home;
        const kw::WaitGuard guard(&w);
        const std::string chosen = platform::dialogs::open_file(
            "Select Logo File", folder, "Picture file (*.jpg;*.gif;*.bmp)|*.jpg;*.gif;*.bmp");
        // The replay window can go away while the dialog is open; then nothing more may touch it.
        if (!guard.holds()) return;
        // Cancel removes the logo: the printouts then show the event name.
        g_Event_Logo_File = chosen;
        // Must come before Load_logo, which reads the file name back from this setting.
        kw::settings::write(kw::settings::event_logo, chosen);
        Load_logo(w);
        if (!chosen.empty()) w.Form_Resize();
    });
}

bool Check_File_Open() {
    // Stays false when the check itself fails, so a printout does not start on an unknown state.
    bool open = false;
    kw::trapped("Check_File_Open of Form frm_vazad_2", [&] {
        open = file_open();
        if (!open) kw::viewer::Judge_Notice("No file open!");
    });
    return open;
}

void Replay_Printer_Test() {
    // No printer and no PDF folder: there is nothing to test.
    if (!platform::printer::available()) {
        QApplication::beep();
        return;
    }
    // The test puts its own long name in the title for the time of one document and prints through
    // that document alone; the chosen target and the page globals are not touched.
    const std::string before = g_App_Title;
    g_App_Title = "Print_test a very long document name shall be tested here ";
    {
        platform::printer::Document doc(g_App_Title, true);
        if (doc.ok()) {
            doc.Print("Testing A,B,C");
            doc.Print("Testing 1,2,3");
            if (doc.EndDoc() && !doc.pdf_path().empty())
                kw::viewer::Judge_Notice("Printed to PDF file:\r\n" + doc.pdf_path());
        }
    }
    // A title saved by a printout is the program's own, while the one held before the test may
    // still be a document name.
    g_App_Title = g_Saved_App_Title.empty() ? before : g_Saved_App_Title;
}

void connect_replay_window(Frm_vazad_2& w) {
    // An item the menu does not have is passed over. The window is also the connection's context
    // object, so Qt drops the connection with it and the captured reference is not used
    // afterwards.
    if (QAction* a = w.item("item_logo"))
        QObject::connect(a, &QAction::triggered, &w, [&w] { item_select_logo_file_Click(w); });
    if (QAction* a = w.item("item_printer_test"))
        QObject::connect(a, &QAction::triggered, &w, [] { Replay_Printer_Test(); });
}

}  // namespace kw::printing

// --- the preview window --------------------------------------------------------------------

Form_LCS_preview::Form_LCS_preview() : Form("Form_LCS_preview") {
    Caption("Printer preview");
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The page is stretched over whatever room the window has.
    kw::fit_on_screen(*this, QSize(1, 1));
}

void Form_LCS_preview::Form_Load() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const double work_bottom = static_cast<double>(
        kw::round_half_even(platform::kTwipsPerPixel * (work.y() + work.height())));
    // The page's real size in twips, reduced at the same aspect when it is higher than the
    // screen's work area. With a work area ending at 1080 pixels, or 16200 twips, the default page
    // becomes 11456 by 16200.
    double height = g_Printer_Height, width = g_Printer_Width;
    if (work_bottom < g_Printer_Height) {
        const float f = static_cast<float>(work_bottom / g_Printer_Height);
        height = g_Printer_Height * f;
        width = f * g_Printer_Width;
    }
    Move(0, 0, static_cast<int>(kw::round_half_even(width)),
         static_cast<int>(kw::round_half_even(height)));
}

void Form_LCS_preview::Form_Unload(int&) {
    // Closed by the judge, the preview hands the keys back to the replay window, once it is
    // gone: the window manager would give them to the results window the print came from.
    QPointer<Frm_vazad_2> replay = kw::viewer::replay_window_if_loaded();
    if (!replay || g_Exiting) return;
    // Closed by its close box or Alt+F4, the window manager's: the press that closed it is
    // the last the X server reported.
    const unsigned long cause = platform::x11::last_press_time();
    // Runs from the event loop after this unload has finished. The press time is read beforehand,
    // because by then another press may have come in.
    QTimer::singleShot(0, replay, [replay, cause] {
        if (replay) kw::viewer::Keys_Back_To_Judge(cause);
    });
}

void Form_LCS_preview::clear_page() {
    page_ = QImage();
    client().Picture(QImage());
    client().Cls();
    client().Refresh();
}

void Form_LCS_preview::show_page(const QImage& page) {
    // A copy, since Printer_End wipes the source picture as soon as this returns.
    page_ = page.copy();
    platform::PictureBox& box = client();
    if (box.image().isNull()) return;
    {
        QPainter p(&box.image());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(0, 0, box.ScaleWidth(), box.ScaleHeight()), page_);
    }
    box.Refresh();
}
