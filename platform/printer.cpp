/*
 * Prints to the default printer, or to a PDF file when there is none or printers are ignored. A
 * Document picks its target in its constructor, so the module's settings must be made before that.
 * Once begun it joins a list of running documents, which EndDoc, Abort or the destructor takes it
 * off again. Print moves a position kept in twips and converts it to device pixels as it draws.
 */
#include "platform/printer.h"

#include <QFontMetrics>
#include <QPageSize>
#include <QPrinterInfo>
#include <QString>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/data_folder.h"

namespace platform::printer {
namespace {

bool g_pdf_only = false;
bool g_pdf_fallback = true;
std::string g_pdf_folder;

bool has_device() {
    return !g_pdf_only && !QPrinterInfo::defaultPrinter().isNull();
}

// A file name from the job name: letters, digits, '-' and '_' only, and the time. A run
// of other characters (": " in "Heat: A-1") is one '_', so that the printouts of a heat
// are named alike whatever stands between the words of their document names.
std::string pdf_name(const std::string& job) {
    std::string safe;
    for (char c : job) {
        // std::isalnum needs a non-negative value, and bytes of UTF-8 text can be negative as
        // char.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '_')
            safe += c;
        else if (!safe.empty() && safe.back() != '_')
            safe += '_';
    }
    while (!safe.empty() && safe.back() == '_') safe.pop_back();
    // A job name such as "::" leaves nothing, and the file is then called print_ and the time.
    if (safe.empty()) safe = "print";
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
    return safe + "_" + stamp;
}

}  // namespace

bool available() {
    return has_device() || g_pdf_fallback;
}

void set_pdf_only(bool pdf_only) {
    g_pdf_only = pdf_only;
}
void set_pdf_fallback(bool enabled) {
    g_pdf_fallback = enabled;
}
void set_pdf_folder(const std::string& folder) {
    g_pdf_folder = folder;
}

std::string pdf_folder() {
    if (!g_pdf_folder.empty()) return g_pdf_folder;
    std::string error;
    const std::string data = data_folder::locate(error);
    // Without a data folder there is no place for a PDF, and the Document constructor gives up on
    // the empty answer.
    if (data.empty()) return "";
    return (std::filesystem::path(data) / "Prints").string();
}

int printer_count() {
    return g_pdf_only ? 0 : static_cast<int>(QPrinterInfo::availablePrinters().size());
}

std::string device_name() {
    if (has_device()) return QPrinterInfo::defaultPrinter().printerName().toStdString();
    return g_pdf_fallback ? "PDF file" : "";
}

bool page_size_twips(double& width, double& height) {
    QPageSize size;
    if (has_device()) {
        size = QPrinterInfo::defaultPrinter().defaultPageSize();
    } else if (g_pdf_fallback) {
        QPrinter pdf(QPrinter::HighResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        size = pdf.pageLayout().pageSize();
    }
    if (!size.isValid()) return false;
    const QSizeF points = size.size(QPageSize::Point);
    // A point is 20 twips: A4, 595 x 842 points, gives 11900 x 16840.
    width = points.width() * 20;
    height = points.height() * 20;
    return width > 0 && height > 0;
}

namespace {
// Documents begun and not yet ended, oldest first.
std::vector<Document*>& in_progress() {
    static std::vector<Document*> docs;
    return docs;
}
void forget(Document* doc) {
    auto& docs = in_progress();
    docs.erase(std::remove(docs.begin(), docs.end(), doc), docs.end());
}
}  // namespace

void KillDoc() {
    // Walks a copy, because Abort takes each document off the list itself.
    for (Document* doc : std::vector<Document*>(in_progress())) doc->Abort();
}

// Each early return leaves ok_ false, and Print, NewPage, EndDoc and Abort then do nothing.
Document::Document(const std::string& job_name, bool full_page, bool landscape) {
    if (has_device()) {
        printer_ =
            std::make_unique<QPrinter>(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    } else if (g_pdf_fallback) {
        const std::string folder = pdf_folder();
        if (folder.empty()) return;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::filesystem::path path = std::filesystem::path(folder) / (pdf_name(job_name) + ".pdf");
        // Two jobs of one name within the same second would share a file, so the later one gets
        // _2, then _3.
        for (int n = 2; std::filesystem::exists(path); ++n)
            path = std::filesystem::path(folder) /
                   (pdf_name(job_name) + "_" + std::to_string(n) + ".pdf");
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer_->setOutputFormat(QPrinter::PdfFormat);
        printer_->setOutputFileName(QString::fromStdString(path.string()));
        pdf_path_ = path.string();
    } else {
        return;
    }
    printer_->setDocName(QString::fromStdString(job_name));
    printer_->setFullPage(full_page);
    if (landscape) printer_->setPageOrientation(QPageLayout::Landscape);
    printer_->setDuplex(QPrinter::DuplexNone);
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(printer_.get())) {
        painter_.reset();
        pdf_path_.clear();
        return;
    }
    font_ = QFont(QStringLiteral("Arial"));
    font_.setPointSizeF(8.25);
    apply_font();
    ok_ = true;
    // Listed only once begun, so KillDoc meets no document without a painter.
    in_progress().push_back(this);
}

Document::~Document() {
    // A document that goes out of scope unfinished is completed, not dropped; call Abort first to
    // drop it.
    if (ok_ && !ended_) EndDoc();
    forget(this);
}

void Document::FontSize(double points) {
    font_.setPointSizeF(points);
    apply_font();
}

void Document::FontItalic(bool italic) {
    font_.setItalic(italic);
    apply_font();
}

void Document::FontBold(bool bold) {
    font_.setBold(bold);
    apply_font();
}

void Document::FontUnderline(bool underline) {
    font_.setUnderline(underline);
    apply_font();
}

// font_ keeps the latest choice in any case, since Print measures with it; the painter takes it
// only while active.
void Document::apply_font() {
    if (painter_ && painter_->isActive()) painter_->setFont(font_);
}

int Document::twips_to_device_x(int twips) const {
    // 1440 twips make an inch: 720 twips at 1200 dpi are 600 pixels. The product is widened first
    // because it could overflow an int.
    return static_cast<int>(static_cast<long long>(twips) * printer_->logicalDpiX() / 1440);
}

int Document::twips_to_device_y(int twips) const {
    return static_cast<int>(static_cast<long long>(twips) * printer_->logicalDpiY() / 1440);
}

void Document::Print(const std::string& text, bool keep_line) {
    if (!ok_ || ended_) return;
    const QFontMetrics fm(font_, printer_.get());
    const int line_twips = fm.height() * 1440 / printer_->logicalDpiY();
    const int left = CurrentX;
    size_t pos = 0;
    for (;;) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const QString q = QString::fromStdString(line);
        // drawText takes the baseline, so the ascent is added to make CurrentY the top of the
        // line.
        painter_->drawText(twips_to_device_x(CurrentX), twips_to_device_y(CurrentY) + fm.ascent(),
                           q);
        // The last piece ends the call. "A\nB" moves down two lines, or with keep_line one line
        // and then right by the width of B. Text that ends in a line break has an empty last
        // piece, so it moves down one line more.
        if (nl == std::string::npos) {
            if (keep_line) {
                CurrentX += fm.horizontalAdvance(q) * 1440 / printer_->logicalDpiX();
            } else {
                CurrentX = left;
                CurrentY += line_twips;
            }
            return;
        }
        CurrentX = left;
        CurrentY += line_twips;
        pos = nl + 1;
    }
}

void Document::NewPage() {
    if (!ok_ || ended_) return;
    printer_->newPage();
    CurrentX = 0;
    CurrentY = 0;
}

void Document::Abort() {
    if (!ok_ || ended_) return;
    // Marked as ended first, so that the destructor does not end it again.
    ended_ = true;
    forget(this);
    // A printer's job is cancelled while the painter is still active, since ending the painter
    // would complete it. A PDF is closed by end() and then deleted.
    if (pdf_path_.empty()) printer_->abort();
    painter_->end();
    if (!pdf_path_.empty()) {
        std::error_code ec;
        std::filesystem::remove(pdf_path_, ec);
        pdf_path_.clear();
    }
}

bool Document::EndDoc() {
    if (!ok_ || ended_) return false;
    ended_ = true;
    forget(this);
    return painter_->end();
}

}  // namespace platform::printer
