#pragma once
// Printing: the target of a printout (the preview page or the printer), the page frame
// with its header (product logo, event logo or event name, the recording's file box)
// and footer, the end of a printout in the preview window or on paper, the event logo,
// and the printouts themselves: the result list, the single picture and the picture
// series. Page positions are twips from the page's top left corner on both targets.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/form.h"

class Frm_vazad_2;
class Frm_results;
class QPainter;

namespace platform::printer {
class Document;
}

// The printer and page frame, program-wide.
extern int16_t g_Printer_Count;
extern int16_t g_Printer_Width;  // twips
extern int16_t g_Printer_Height;
extern float g_Page_Left, g_Page_Top, g_Page_Right, g_Page_Bottom;
extern bool g_Print_Preview;
extern std::string g_Print_Document_Name;
extern std::string g_Print_Footer;
extern int16_t g_Print_Content_Top;
extern std::string g_Event_Logo_File;
extern bool g_Event_Logo_Loaded;
// The application title before a printout named it (restored when the printout ends
// on paper or fails).
extern std::string g_Saved_App_Title;
// Y of the footer line of the current page.
extern int32_t Footer_Y_position;

namespace kw::printing {

// One item drawn on the page, in twips: what the page holds, for checking its layout.
struct DrawnItem {
    enum Kind { Text, Picture, Rectangle } kind;
    QRectF at;
    std::string text;
};

// A drawing surface of a printout, in twips.
class PrintTarget {
  public:
    virtual ~PrintTarget() = default;
    virtual bool is_printer() const = 0;
    virtual double page_width() const = 0;
    virtual double page_height() const = 0;

    double CurrentX = 0;
    double CurrentY = 0;
    void FontName(const std::string& name);
    void FontSize(double points);
    void FontBold(bool bold);
    void FontUnderline(bool underline);
    double FontSize() const { return points_; }
    void ForeColor(const QColor& colour) { colour_ = colour; }
    // Line width in device pixels.
    void DrawWidth(int pixels) { draw_width_ = pixels; }

    // Prints text from the current position; each line break starts a new line. Then
    // x is 0 and y has moved down one line for every line printed.
    void Print(const std::string& text);
    // Prints one line cut at the right edge of box.
    void PrintClipped(const std::string& text, const QRectF& box);
    double TextWidth(const std::string& text) const;
    double TextHeight(const std::string& text) const;
    void Rectangle(double x1, double y1, double x2, double y2);
    // At its natural size (a pixel measures 15 twips), or stretched to w x h.
    void PaintPicture(const QImage& picture, double x, double y);
    void PaintPicture(const QImage& picture, double x, double y, double w, double h);
    // A blank page.
    virtual void Cls();
    // Everything drawn since the page was last blank.
    const std::vector<DrawnItem>& drawn() const { return drawn_; }

  protected:
    // The painter of the page with twips as its units; raises error 482 when the page
    // cannot be drawn on.
    virtual QPainter& begin_drawing() = 0;
    virtual void end_drawing() = 0;
    std::vector<DrawnItem> drawn_;

  private:
    QFont font() const;
    std::string face_ = "Arial";
    double points_ = 8.25;
    bool bold_ = false;
    bool underline_ = false;
    QColor colour_ = Qt::black;
    int draw_width_ = 1;
};

// The page surface: the results window's Picture_preview, 15 twips a pixel.
class PageSurface final : public PrintTarget {
  public:
    bool is_printer() const override { return false; }
    double page_width() const override;
    double page_height() const override;
    void Cls() override;
    // The page drawn so far.
    const QImage& image();

  protected:
    QPainter& begin_drawing() override;
    void end_drawing() override;

  private:
    std::unique_ptr<QPainter> painter_;
};

// The printer: a document opened by the first drawing, named with the application
// title of that moment (a PDF file when no printer is installed).
class PrinterSurface final : public PrintTarget {
  public:
    PrinterSurface();
    ~PrinterSurface() override;
    bool is_printer() const override { return true; }
    double page_width() const override { return g_Printer_Width; }
    double page_height() const override { return g_Printer_Height; }
    // Whether a document is open.
    bool open() const { return doc_ != nullptr; }
    // Ends the document: the page is printed. False when writing it failed.
    bool end_document();
    // Drops the document unprinted.
    void abort_document();
    // The PDF file of the last document ended (empty for a printer).
    const std::string& last_pdf() const { return last_pdf_; }

  protected:
    QPainter& begin_drawing() override;
    void end_drawing() override;

  private:
    std::unique_ptr<platform::printer::Document> doc_;
    std::string last_pdf_;
};

// What the last page that a printout ended held (preview or printer).
const std::vector<DrawnItem>& last_page();

PageSurface& page_surface();
PrinterSurface& printer_surface();
// The surface of the current printout (g_Print_Target).
PrintTarget& print_target();

// The product logo, 200 x 109 pixels.
const QImage& product_logo();

// Counts printers and reads the page size (11904 x 16834 twips when there is none or
// it cannot be read).
void Setup_Printer();
// The page frame from the page size (the replay window's load, after Setup_Printer).
void Set_Page_Frame();
// The target from g_Print_Preview.
void Handle_Preview();
// Frame, header and footer on the target; false after a failure, which has then
// dropped the printout.
bool Print_Static_Content();
// The footer text, stamped with the time it is built.
void Make_Print_Footer();
// A printout that failed: the printer document is dropped (or the page blanked) and
// the application title is the program's again.
void Abandon_Printout();
// Shows the page in the preview window, or prints it.
void Printer_End();
// "å", "ä", "ö", "Å", "Ä", "Ö" made plain letters.
std::string Replace_National_Chars(const std::string& text);
// Names the printout and makes the name the application title.
void Set_Document_Name(const std::string& name);

// The event logo from the settings into the replay window's logo box.
void Load_logo(Frm_vazad_2& w);
// "Select Logo file".
void item_select_logo_file_Click(Frm_vazad_2& w);
// True with a recording open; else "No file open!".
bool Check_File_Open();
// The replay window's "Select Logo file" and "printer test" items.
void connect_replay_window(Frm_vazad_2& w);
// The replay window's "printer test": two lines on the printer.
void Replay_Printer_Test();

// --- printouts ----------------------------------------------------------------------
void Handle_Print_results(Frm_vazad_2& w);
void Handle_Print_Single(Frm_vazad_2& w);
void Handle_Print_Series(Frm_vazad_2& w);
void Print_Results(Frm_results& r, bool include_pictures);
void PrintSingle(Frm_vazad_2& w);
void Print_Series_HD(Frm_vazad_2& w, int16_t y_after_results);
// The older series, which no command reaches: the page header, then up to three rows of
// fixed cells below the result list (Frm_results::Y_Pos_After_Results); the slider goes
// back to its start. It leaves the printout open: the caller ends it (Printer_End).
void Print_Series(Frm_vazad_2& w);

// Size in twips of the single picture in a room of room_width x room_height: as high as
// the room, narrowed to its width with its aspect (height / width) kept; empty for a
// picture without area.
QSizeF single_picture_size(double room_width, double room_height, float aspect);

// Cell size of the picture series: for k = 3 to 10 cells of Wp / k until columns x rows
// hold n pictures (k = 10 when none does).
struct SeriesGrid {
    int k = 0;
    int16_t w = 0, h = 0, columns = 0, rows = 0;
};
// Columns of cell width w that fit the print width, and rows of cell height h that fit
// the free height: cells are separated by gaps of 5 % of their own size.
int16_t Num_X_prints(int16_t w, int32_t print_width);
int16_t Num_Y_prints(int16_t h, int32_t free_height);
SeriesGrid series_grid(int32_t print_width, int32_t free_height, float aspect, int n);
// Top left corner of cell (row r, column c, both from 1).
QPoint series_cell(const SeriesGrid& g, int r, int c, float page_left, int32_t top);

}  // namespace kw::printing

// The print preview window: the last preview page stretched over its client area.
class Form_LCS_preview : public platform::Form {
  public:
    Form_LCS_preview();
    void Form_Load() override;
    // The page shown (empty when none).
    const QImage& page() const { return page_; }
    void clear_page();
    void show_page(const QImage& page);

  protected:
    void Form_Unload(int& cancel) override;

  private:
    QImage page_;
};
