#pragma once
// Drawing surfaces in the role of device contexts: blits (plain, stretched, transparent,
// alpha), pixels, pens, brushes and text, on QPainter. A surface can be bottom-up (rows
// stored last first, as device-independent bitmaps are); its coordinates stay top-down.
#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::gdi {

// A colour as the windowing system gives it: red in the lowest byte.
using Colour = uint32_t;
constexpr Colour RGB(int r, int g, int b) {
    return static_cast<Colour>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int red_of(Colour c) { return c & 0xFF; }
constexpr int green_of(Colour c) { return (c >> 8) & 0xFF; }
constexpr int blue_of(Colour c) { return (c >> 16) & 0xFF; }

enum PenStyle { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5 };

struct Pen {
    Colour colour = 0;
    int width = 1;
    int style = PS_SOLID;
};

struct Brush {
    Colour colour = RGB(255, 255, 255);
    bool hollow = false;  // NULL_BRUSH: shapes are outlined only
};

struct Font {
    std::string face = "Liberation Sans";
    double size_pt = 8.25;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

class Surface {
public:
    // Wraps an image that someone else owns; on_change runs after each drawing call.
    Surface(QImage* image, bool bottom_up = false, std::function<void()> on_change = {});
    // A memory surface of its own (a compatible memory context with its bitmap).
    static std::unique_ptr<Surface> memory(int width, int height, Colour fill = RGB(0, 0, 0));

    QImage& image() { return *image_; }
    const QImage& image() const { return *image_; }
    void rebind(QImage* image) { image_ = image; }
    bool bottom_up() const { return bottom_up_; }
    int width() const { return image_->width(); }
    int height() const { return image_->height(); }
    void changed() const {
        if (on_change_) on_change_();
    }

    Pen pen;
    Brush brush;
    Font font;
    Colour text_colour = RGB(0, 0, 0);
    Colour back_colour = RGB(255, 255, 255);
    bool transparent_text = true;  // background mode: text drawn without its box
    int cur_x = 0, cur_y = 0;      // current position of MoveTo/LineTo

private:
    std::unique_ptr<QImage> owned_;
    QImage* image_;
    bool bottom_up_;
    std::function<void()> on_change_;
};

void BitBlt(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy);
void StretchBlt(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy, int sw,
                int sh, bool halftone = false);
// StretchBlt of the whole of src over the whole of dst, with the same pixels. A 24-bit
// src on a top-down 32-bit dst (a picture drawn into its box) takes one pass that
// converts and scales at once; anything else goes through StretchBlt.
void StretchWhole(Surface& dst, const Surface& src);
// StretchWhole of a picture made of rows of src: its memory row r is memory row
// source_row(r) of src (a row of src for every r). Draws a de-interlaced field straight
// from its frame. False, drawing nothing, where StretchWhole would go through StretchBlt.
bool StretchWholeRows(Surface& dst, const Surface& src, const std::function<int(int)>& source_row);
// Copies all but the pixels of the transparent colour.
void TransparentBlt(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy,
                    int sw, int sh, Colour transparent);
// Blends src over dst with a constant opacity 0..255.
void AlphaBlend(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy, int sw,
                int sh, int alpha);

void SetPixel(Surface& s, int x, int y, Colour c);
// Colour at x, y; CLR_INVALID (0xFFFFFFFF) outside the surface.
Colour GetPixel(const Surface& s, int x, int y);
constexpr Colour CLR_INVALID = 0xFFFFFFFF;

void MoveTo(Surface& s, int x, int y);
// Draws from the current position to x, y (excluding the end point) with the pen.
void LineTo(Surface& s, int x, int y);
// Rectangle and ellipse in the box left, top, right, bottom (right and bottom excluded):
// outlined with the pen, filled with the brush.
void Rectangle(Surface& s, int left, int top, int right, int bottom);
void Ellipse(Surface& s, int left, int top, int right, int bottom);
void FillRect(Surface& s, int left, int top, int right, int bottom, Colour c);
void Clear(Surface& s, Colour c);
// Text with its top-left corner at x, y, in the surface's font and text colour.
void TextOut(Surface& s, int x, int y, const std::string& text);
// Width and height in pixels of text in the surface's font.
QSize TextExtent(const Surface& s, const std::string& text);

QColor to_qcolor(Colour c);
Colour from_qcolor(const QColor& c);
QFont to_qfont(const Font& f);

}  // namespace platform::gdi
