#pragma once
// Drawing primitives for the other subsystems: lines, ellipses and rectangles with a
// pen (and brush) made for the one call, the anti-aliased line of the finish line, and
// the image of a window.
#include <QImage>
#include <cstdint>

#include "platform/gdi.h"

class QWidget;
namespace platform {
class Form;
}

namespace modAPIDraw {

// Brush styles and hatches as the windowing system numbers them.
enum BrushStyle : int32_t { BS_SOLID = 0, BS_HOLLOW = 1, BS_HATCHED = 2 };
enum HatchStyle : int32_t {
    HS_HORIZONTAL = 0,
    HS_VERTICAL = 1,
    HS_FDIAGONAL = 2,
    HS_BDIAGONAL = 3,
    HS_CROSS = 4,
    HS_DIAGCROSS = 5
};

// A line from point 1 to point 2 (the end point left out) with a pen of the style,
// width and colour; the surface's pen is restored. Returns 1, or 0 when there is no
// surface, after a message with the system's error number.
int32_t Draw_Line(platform::gdi::Surface* hdc, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  int32_t pen_style, int32_t pen_width, uint32_t pen_colour);
// An ellipse inside the rectangle of the two corners, filled with the brush and
// outlined with the pen; pen and brush are restored. Returns 1, or 0 without a surface.
int32_t Draw_Ellipse(platform::gdi::Surface* hdc, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     uint32_t brush_colour, int32_t brush_hatch, int32_t brush_style,
                     int32_t pen_style, int32_t pen_width, uint32_t pen_colour);
// A rectangle between the two corners, filled and outlined likewise.
int32_t Draw_Rectangle(platform::gdi::Surface* hdc, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       uint32_t brush_colour, int32_t brush_hatch, int32_t brush_style,
                       int32_t pen_style, int32_t pen_width, uint32_t pen_colour);

}  // namespace modAPIDraw

namespace Ozrik_WuLines {

// A colour laid out as blue, green, red.
struct RGBTRIPLE {
    uint8_t rgbtBlue = 0;
    uint8_t rgbtGreen = 0;
    uint8_t rgbtRed = 0;
};

// nearest((1 - f) * a + f * b), halves to even: a is the line's byte, b the background's.
uint8_t Blend_Byte(uint8_t a, uint8_t b, float f);

// An anti-aliased line of the given thickness: per step two blended edge pixels and
// thickness - 1 solid ones between them, blended with what lies beneath. Dashed steep
// lines draw 9 steps, then skip 11 and draw 10 in turn; flat lines are always whole.
// Raises the overflow error (6) when a coordinate leaves the 16-bit range; pixels
// outside the surface are neither read nor written.
void Draw_Wu_Line(platform::gdi::Surface& hdc, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                  const RGBTRIPLE& colour, int16_t thickness, bool dashed);

}  // namespace Ozrik_WuLines

namespace Module_capture {

// The image of the whole window, title bar and border included, at its outer size.
QImage Capture_Form_Image(platform::Form& form);
// The image of a rectangle of the window: of its client area, or of the whole window
// with its frame (drawn by us where the window system has one).
QImage Capture_Window_Image(QWidget* window, bool client, int32_t left, int32_t top, int32_t width,
                            int32_t height);

}  // namespace Module_capture
