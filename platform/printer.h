#pragma once
// The printer: the default printer when one is configured, else a PDF file in a
// folder (the data folder's "Prints" unless set). Positions are in twips from the
// page's printable corner, as the windows' printouts were laid out.
#include <QFont>
#include <QPainter>
#include <QPrinter>
#include <memory>
#include <string>

namespace platform::printer {

// Whether printing can go anywhere: a configured printer or the PDF fallback.
bool available();
// Ignores configured printers, so that every document becomes a PDF (tests).
void set_pdf_only(bool pdf_only);
// Allows or forbids the PDF fallback (forbidden: no printer means nothing prints).
void set_pdf_fallback(bool enabled);
// Folder of the PDF files; empty: "Prints" in the data folder.
void set_pdf_folder(const std::string& folder);
std::string pdf_folder();
// Printers installed (none while set_pdf_only).
int printer_count();
// Name of the printer a document goes to: the default printer's, else "PDF file"
// (empty when nothing can print).
std::string device_name();
// Page size of that printer in twips; false when it cannot be read.
bool page_size_twips(double& width, double& height);

class Document;
// Ends every print job in progress: each document begun and not ended is dropped.
void KillDoc();

// One printed document, begun when made and ended by end().
class Document {
  public:
    // Begins a document named job_name; ok() tells whether it could be begun.
    // full_page: positions from the page's own top left corner, not the printable one.
    explicit Document(const std::string& job_name, bool full_page = false, bool landscape = false);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    bool ok() const { return ok_; }
    QPainter& painter() { return *painter_; }
    QPrinter& device() { return *printer_; }
    // The PDF file written (empty when printing to a printer).
    const std::string& pdf_path() const { return pdf_path_; }

    // Text position in twips.
    int CurrentX = 0;
    int CurrentY = 0;
    // Font of the text that follows (Arial, the size in points).
    void FontSize(double points);
    void FontItalic(bool italic);
    void FontBold(bool bold);
    void FontUnderline(bool underline);
    // Prints text at the position; each line break (CR LF or LF) starts a new line at
    // the left edge the text began at; ends with a new line unless keep_line.
    void Print(const std::string& text, bool keep_line = false);
    // Starts a new page.
    void NewPage();
    // Ends the document; false when writing it failed.
    bool EndDoc();
    // Drops the document: nothing is printed and no PDF file is left.
    void Abort();

    int twips_to_device_x(int twips) const;
    int twips_to_device_y(int twips) const;

  private:
    void apply_font();
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
    QFont font_;
    std::string pdf_path_;
    bool ok_ = false;
    bool ended_ = false;
};

}  // namespace platform::printer
