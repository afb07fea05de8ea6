/*
 * Draws on gdi surfaces and copies windows into images, in three groups that share no state. The
 * modAPIDraw calls swap the surface's pen, and for shapes its brush, for the caller's, draw, and
 * put the old ones back. Draw_Wu_Line smooths its edges by reading pixels and blending them
 * itself, without pen or brush. The Module_capture functions have a widget paint itself into a
 * QImage, with a plain frame added where the window system would draw one.
 */
#include "capture/drawing.h"

#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/twips.h"
#include "platform/vb_error.h"

namespace gdi = platform::gdi;

namespace modAPIDraw {
namespace {

// ERROR_INVALID_HANDLE: what the system reports for a drawing call without a context.
constexpr int kInvalidHandle = 6;

Qt::BrushStyle hatch_pattern(int32_t hatch) {
    switch (hatch) {
        case HS_HORIZONTAL:
            return Qt::HorPattern;
        case HS_VERTICAL:
            return Qt::VerPattern;
        case HS_FDIAGONAL:
            return Qt::FDiagPattern;
        case HS_BDIAGONAL:
            return Qt::BDiagPattern;
        case HS_CROSS:
            return Qt::CrossPattern;
        default:
            return Qt::DiagCrossPattern;
    }
}

// Fills the inside of the box (right and bottom excluded) with a hatch, its gaps in the
// back colour unless the background mode is transparent.
void fill_hatched(gdi::Surface& s, const QRect& box, bool ellipse, uint32_t colour, int32_t hatch) {
    QPainter p(&s.image());
    // The memory of such a surface starts at the bottom line, so the painter is flipped: with
    // height 100, y 10 goes to 90.
    if (s.bottom_up()) {
        p.translate(0, s.height());
        p.scale(1, -1);
    }
    p.setPen(Qt::NoPen);
    QPainterPath path;
    if (ellipse)
        path.addEllipse(box);
    else
        path.addRect(box);
    if (!s.transparent_text) p.fillPath(path, gdi::to_qcolor(s.back_colour));
    p.fillPath(path, QBrush(gdi::to_qcolor(colour), hatch_pattern(hatch)));
    p.end();
    s.changed();
}

// Without a surface this returns 0 silently, unlike Draw_Line, which shows a message. The corners
// may come in any order, as they are sorted before use.
int32_t draw_shape(gdi::Surface* hdc, bool ellipse, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   uint32_t brush_colour, int32_t brush_hatch, int32_t brush_style,
                   int32_t pen_style, int32_t pen_width, uint32_t pen_colour) {
    if (!hdc) return 0;
    const gdi::Brush kept_brush = hdc->brush;
    const gdi::Pen kept_pen = hdc->pen;
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    hdc->brush = gdi::Brush{brush_colour, brush_style != BS_SOLID};
    hdc->pen = gdi::Pen{pen_colour, pen_width, pen_style};
    // The hatch goes on first so that the outline drawn by the shape call below lies over it.
    if (brush_style == BS_HATCHED)
        fill_hatched(*hdc, QRect(left, top, right - left, bottom - top), ellipse, brush_colour,
                     brush_hatch);
    if (ellipse)
        gdi::Ellipse(*hdc, left, top, right, bottom);
    else
        gdi::Rectangle(*hdc, left, top, right, bottom);
    hdc->brush = kept_brush;
    hdc->pen = kept_pen;
    return 1;
}

}  // namespace

int32_t Draw_Line(gdi::Surface* hdc, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  int32_t pen_style, int32_t pen_width, uint32_t pen_colour) {
    if (!hdc) {
        platform::dialogs::MsgBox(std::to_string(kInvalidHandle));
        return 0;
    }
    const gdi::Pen kept = hdc->pen;
    hdc->pen = gdi::Pen{pen_colour, pen_width, pen_style};
    gdi::MoveTo(*hdc, x1, y1);
    gdi::LineTo(*hdc, x2, y2);
    hdc->pen = kept;
    return 1;
}

int32_t Draw_Ellipse(gdi::Surface* hdc, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     uint32_t brush_colour, int32_t brush_hatch, int32_t brush_style,
                     int32_t pen_style, int32_t pen_width, uint32_t pen_colour) {
    return draw_shape(hdc, true, x1, y1, x2, y2, brush_colour, brush_hatch, brush_style, pen_style,
                      pen_width, pen_colour);
}

int32_t Draw_Rectangle(gdi::Surface* hdc, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       uint32_t brush_colour, int32_t brush_hatch, int32_t brush_style,
                       int32_t pen_style, int32_t pen_width, uint32_t pen_colour) {
    return draw_shape(hdc, false, x1, y1, x2, y2, brush_colour, brush_hatch, brush_style, pen_style,
                      pen_width, pen_colour);
}

}  // namespace modAPIDraw

namespace Ozrik_WuLines {
namespace {

// Coordinates are computed in wider integers but held to the 16-bit range: a line from x -20000 to
// 20000 has length 40000 and raises error 6 before anything is drawn, while a cross position that
// leaves the range does so partway along the line.
int32_t checked16(int64_t v) {
    if (v < INT16_MIN || v > INT16_MAX) throw platform::VbError(6, "Ozrik_WuLines", "Overflow");
    return static_cast<int32_t>(v);
}

// Blends the pixel at (x, y) with the line colour; f is the background's weight.
void blend_pixel(gdi::Surface& s, int32_t x, int32_t y, const RGBTRIPLE& c, float f) {
    const gdi::Colour present = gdi::GetPixel(s, x, y);
    if (present == gdi::CLR_INVALID) return;
    gdi::SetPixel(s, x, y,
                  gdi::RGB(Blend_Byte(c.rgbtRed, static_cast<uint8_t>(gdi::red_of(present)), f),
                           Blend_Byte(c.rgbtGreen, static_cast<uint8_t>(gdi::green_of(present)), f),
                           Blend_Byte(c.rgbtBlue, static_cast<uint8_t>(gdi::blue_of(present)), f)));
}

}  // namespace

// f 0 gives a and f 1 gives b; a 200, b 100 and f 0.25 give 150 + 25 = 175.
uint8_t Blend_Byte(uint8_t a, uint8_t b, float f) {
    const float v = (1.0f - f) * static_cast<float>(a) + f * static_cast<float>(b);
    return static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0f, 255.0f));
}

void Draw_Wu_Line(gdi::Surface& hdc, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                  const RGBTRIPLE& colour, int16_t thickness, bool dashed) {
    // Equal ends draw nothing, which also keeps len at 1 or more for the division by it below.
    if (x1 == x2 && y1 == y2) return;
    const int32_t half = static_cast<int32_t>(std::floor(thickness / 2.0));
    const int32_t upper = thickness - half;
    const bool flat = std::abs(x2 - x1) > std::abs(y2 - y1);
    // Walked along the main axis from the end with the smaller main coordinate.
    int32_t ms, cs, len, d;  // main start, cross start, length, cross change
    // Both orders of the ends lead to the same walk: (10, 5) to (2, 1) is flat and starts at ms 2,
    // cs 1 with len 8 and d 4, as it would from the other end.
    if (flat) {
        const bool first = x1 < x2;
        ms = first ? x1 : x2;
        cs = first ? y1 : y2;
        len = checked16(std::abs(x2 - x1));
        d = checked16((first ? y2 : y1) - cs);
    } else {
        const bool first = y1 < y2;
        ms = first ? y1 : y2;
        cs = first ? x1 : x2;
        len = checked16(std::abs(y2 - y1));
        d = checked16((first ? x2 : x1) - cs);
    }
    const gdi::Colour solid = gdi::RGB(colour.rgbtRed, colour.rgbtGreen, colour.rgbtBlue);
    auto put = [&](int32_t m, int32_t k, auto&& draw) {
        if (flat)
            draw(m, k);
        else
            draw(k, m);
    };
    int c = 0;
    for (int32_t i = 0; i <= len; ++i) {
        // Steep lines, exact diagonals included, are the ones that can be dashed. The first 9
        // steps are drawn, then 11 are skipped and 10 drawn in turn, as c wraps to 0 on a drawn
        // step.
        if (dashed && !flat) {
            if (++c > 20)
                c = 0;
            else if (c >= 10)
                continue;
        }
        const auto t = static_cast<float>(static_cast<double>(i) / len * d);
        // floor rounds down for falling lines too: t -0.5 gives -1 and frac 0.5, so frac does not
        // go negative and can serve as a blend weight.
        const float floor_t = std::floor(t);
        const float frac = t - floor_t;
        const int32_t k = checked16(static_cast<int64_t>(floor_t) + cs);
        const int32_t m = checked16(int64_t{ms} + i);
        const int32_t lo = checked16(int64_t{k} - half), hi = checked16(int64_t{k} + upper);
        // The two edge pixels share one pixel's worth of colour, so the line keeps its thickness
        // along its length. With thickness 3, k 10 and frac 0.25, pixel 9 takes 75 % of the
        // colour, 10 and 11 are solid and 12 takes 25 %: 3 pixels in sum.
        put(m, lo, [&](int32_t x, int32_t y) { blend_pixel(hdc, x, y, colour, frac); });
        put(m, hi, [&](int32_t x, int32_t y) { blend_pixel(hdc, x, y, colour, 1.0f - frac); });
        for (int32_t p = lo + 1; p <= hi - 1; ++p)
            put(m, p, [&](int32_t x, int32_t y) { gdi::SetPixel(hdc, x, y, solid); });
    }
}

}  // namespace Ozrik_WuLines

namespace Module_capture {

// The form's size is in twips, so it is converted to pixels first; client is false, so the frame
// is part of the picture.
QImage Capture_Form_Image(platform::Form& form) {
    return Capture_Window_Image(&form, false, 0, 0, platform::twips_to_px(form.Width()),
                                platform::twips_to_px(form.Height()));
}

// left and top pick the point that lands at the image's corner, counted from the central widget,
// if there is one, when client is set, and from the frame for a visible top-level window. A
// missing window or an empty size yields a null image.
QImage Capture_Window_Image(QWidget* window, bool client, int32_t left, int32_t top, int32_t width,
                            int32_t height) {
    if (!window || width <= 0 || height <= 0) return {};
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(window->palette().color(QPalette::Window));
    QPainter p(&image);
    QWidget* source = window;
    QPoint offset(-left, -top);
    if (client) {
        // The client area of a main window is its central widget.
        if (auto* main = qobject_cast<QMainWindow*>(window); main && main->centralWidget())
            source = main->centralWidget();
    } else if (window->isWindow() && window->isVisible()) {
        // The frame that the window system draws is not ours to read: draw it plainly,
        // a title bar with the caption above the window's own picture.
        const QRect frame = window->frameGeometry(), inner = window->geometry();
        const QPoint inset = inner.topLeft() - frame.topLeft();
        if (inset.y() > 0 || inset.x() > 0) {
            // The whole frame is filled, and the window's picture, shifted by inset, then covers
            // its inside, leaving title bar and borders. A frame at (100, 100) with contents at
            // (108, 131) gives a bar 31 high and a left border 8 wide.
            p.fillRect(QRect(-left, -top, frame.width(), frame.height()),
                       window->palette().color(QPalette::Highlight));
            p.setPen(window->palette().color(QPalette::HighlightedText));
            p.drawText(QRect(-left + inset.x() + 4, -top, frame.width() - 8, inset.y()),
                       Qt::AlignLeft | Qt::AlignVCenter, window->windowTitle());
        }
        offset += inset;
    }
    // render has the widget and its children paint themselves, so other windows lying over it on
    // the screen do not show up in the picture.
    source->render(&p, offset, QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

}  // namespace Module_capture
