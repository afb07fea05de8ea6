/*
 * Carries out drawing calls on a Surface's QImage in top-down coordinates, whichever way its rows
 * are stored. Calls that need QPainter build a short-lived Painter, which flips the coordinates if
 * needed and reports the change when it is destroyed. SetPixel, Clear and one-pixel solid lines
 * write the image directly and report the change themselves. Sources of the blits are turned
 * upright by draw_part or on a copy. Pen, brush, font, text colours and current position are read
 * from the Surface at each call, so they must be set beforehand.
 */
#include "platform/gdi.h"

#include <QFontMetrics>
#include <QPainter>

namespace platform::gdi {
namespace {

// A painter on s whose coordinates are top-down whatever the row order of s.
class Painter : public QPainter {
  public:
    explicit Painter(Surface& s) : QPainter(&s.image()), s_(s) {
        if (s.bottom_up()) {
            translate(0, s.height());
            scale(1, -1);
        }
    }
    // Painting must end before the callback runs, so that it finds a finished image; the base
    // destructor would end it only afterwards.
    ~Painter() {
        end();
        s_.changed();
    }

    // An aliased stroke of odd width covers the pixel below its point; on a bottom-up
    // surface the flip turns that into the pixel above, so such strokes move one row
    // down to match the top-down drawing. Even widths are centred; fills and text
    // need nothing.
    void begin_stroke() {
        // With height 10, y = 3 maps to 7 and the stroke would cover memory row 7, which is
        // top-down row 2; the shift gives row 6, which is row 3. The shift stays in force, so
        // fills must come before it.
        if (s_.bottom_up() && (s_.pen.width <= 1 || s_.pen.width % 2 == 1)) translate(0, 1);
    }

  private:
    Surface& s_;
};

// The image rectangle that holds the top-down rectangle r of s.
QRect image_rect(const Surface& s, const QRect& r) {
    if (!s.bottom_up()) return r;
    // With height 10, rows 2 to 4 (y 2, height 3) lie in memory rows 5 to 7, so y becomes 10 - 2 -
    // 3 = 5.
    return QRect(r.x(), s.height() - r.y() - r.height(), r.width(), r.height());
}

// Draws src's part into target of p; a bottom-up source is turned upright.
void draw_part(QPainter& p, const QRect& target, const Surface& src, const QRect& part) {
    const QRect from = image_rect(src, part);
    if (!src.bottom_up()) {
        p.drawImage(target, src.image(), from);
        return;
    }
    p.save();
    // Together with the scale this maps y to 2 * top + height - y, a flip about the target's own
    // middle: for top 5 and height 4, edge 5 goes to 9 and 9 to 5, so the target stays in place.
    p.translate(0, 2 * target.y() + target.height());
    p.scale(1, -1);
    p.drawImage(target, src.image(), from);
    p.restore();
}

QPen to_qpen(const Pen& pen) {
    if (pen.style == PS_NULL) return QPen(Qt::NoPen);
    QPen p(to_qcolor(pen.colour));
    // Qt treats width 0 as a cosmetic pen that ignores scaling, so widths below 1 become 1.
    p.setWidth(std::max(1, pen.width));
    p.setCapStyle(Qt::FlatCap);
    p.setJoinStyle(Qt::MiterJoin);
    switch (pen.style) {
        case PS_DASH:
            p.setStyle(Qt::DashLine);
            break;
        case PS_DOT:
            p.setStyle(Qt::DotLine);
            break;
        case PS_DASHDOT:
            p.setStyle(Qt::DashDotLine);
            break;
        case PS_DASHDOTDOT:
            p.setStyle(Qt::DashDotDotLine);
            break;
        default:
            break;
    }
    return p;
}

}  // namespace

QColor to_qcolor(Colour c) {
    return QColor(red_of(c), green_of(c), blue_of(c));
}
Colour from_qcolor(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}

QFont to_qfont(const Font& f) {
    QFont q(QString::fromStdString(f.face));
    q.setPointSizeF(f.size_pt);
    q.setBold(f.bold);
    q.setItalic(f.italic);
    q.setUnderline(f.underline);
    return q;
}

Surface::Surface(QImage* image, bool bottom_up, std::function<void()> on_change)
    : image_(image), bottom_up_(bottom_up), on_change_(std::move(on_change)) {}

std::unique_ptr<Surface> Surface::memory(int width, int height, Colour fill) {
    // A QImage with a zero side is null and can't be painted on, hence at least 1 by 1.
    auto img =
        std::make_unique<QImage>(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    img->fill(to_qcolor(fill));
    auto s = std::make_unique<Surface>(img.get());
    // Moving the unique_ptr leaves the QImage where it is, so the pointer already held by the
    // surface stays valid.
    s->owned_ = std::move(img);
    return s;
}

void BitBlt(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy) {
    Painter p(dst);
    // Source mode replaces the target pixels, alpha included, instead of blending.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    draw_part(p, QRect(x, y, w, h), src, QRect(sx, sy, w, h));
}

void StretchBlt(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy,
                int sw, int sh, bool halftone) {
    Painter p(dst);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform, halftone);
    if (w >= 0 && h >= 0) {
        draw_part(p, QRect(x, y, w, h), src, QRect(sx, sy, sw, sh));
        return;
    }
    // Negative extents mirror, as the system's stretch does.
    QImage part = src.image().copy(image_rect(src, QRect(sx, sy, sw, sh)));
    // The copy is still in memory order. A bottom-up source is therefore already upside down, and
    // a negative h needs no further vertical flip.
    part = part.mirrored(w < 0, (h < 0) != src.bottom_up());
    // The target must have positive extents: x = 50 with w = -20 becomes x = 30 and width 20.
    p.drawImage(QRect(w < 0 ? x + w : x, h < 0 ? y + h : y, std::abs(w), std::abs(h)), part);
}

void TransparentBlt(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy,
                    int sw, int sh, Colour transparent) {
    QImage part = src.image().copy(image_rect(src, QRect(sx, sy, sw, sh)));
    if (src.bottom_up()) part = part.mirrored(false, true);
    part = part.convertToFormat(QImage::Format_ARGB32);
    // Colour keeps red in the lowest byte and QRgb keeps it in the third, so the key is rebuilt
    // before comparing. Matching pixels become fully transparent before any scaling, and the
    // default blending then leaves the target as it was there.
    const QRgb key = qRgb(red_of(transparent), green_of(transparent), blue_of(transparent));
    for (int row = 0; row < part.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(part.scanLine(row));
        for (int col = 0; col < part.width(); ++col)
            if ((line[col] & 0xFFFFFF) == (key & 0xFFFFFF)) line[col] = 0;
    }
    Painter p(dst);
    p.drawImage(QRect(x, y, w, h), part);
}

void AlphaBlend(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy,
                int sw, int sh, int alpha) {
    Painter p(dst);
    p.setOpacity(std::clamp(alpha, 0, 255) / 255.0);
    draw_part(p, QRect(x, y, w, h), src, QRect(sx, sy, sw, sh));
}

void SetPixel(Surface& s, int x, int y, Colour c) {
    if (x < 0 || y < 0 || x >= s.width() || y >= s.height()) return;
    const int row = s.bottom_up() ? s.height() - 1 - y : y;
    s.image().setPixelColor(x, row, to_qcolor(c));
    s.changed();
}

Colour GetPixel(const Surface& s, int x, int y) {
    // Colours from from_qcolor have a zero top byte, so no real pixel equals CLR_INVALID.
    if (x < 0 || y < 0 || x >= s.width() || y >= s.height()) return CLR_INVALID;
    const int row = s.bottom_up() ? s.height() - 1 - y : y;
    return from_qcolor(s.image().pixelColor(x, row));
}

void MoveTo(Surface& s, int x, int y) {
    s.cur_x = x;
    s.cur_y = y;
}

void LineTo(Surface& s, int x, int y) {
    // A null pen draws nothing and reports no change, but the current position still moves below.
    if (s.pen.style == PS_NULL) {
    } else if (s.pen.width <= 1 && s.pen.style == PS_SOLID) {
        // One pixel wide: Bresenham, end point left out, as the system's lines are.
        const QColor c = to_qcolor(s.pen.colour);
        int x0 = s.cur_x, y0 = s.cur_y;
        const int dx = std::abs(x - x0), dy = -std::abs(y - y0);
        const int step_x = x0 < x ? 1 : -1, step_y = y0 < y ? 1 : -1;
        // err holds the balance between both axes, with dy kept negative. From 0,0 to 3,1 it
        // starts at 3 - 1 = 2 and the loop sets 0,0, then 1,0, then 2,1, stopping before 3,1.
        int err = dx + dy;
        QImage& img = s.image();
        while (x0 != x || y0 != y) {
            // Clipped pixel by pixel, so a line that starts outside still enters at the right
            // place.
            if (x0 >= 0 && y0 >= 0 && x0 < s.width() && y0 < s.height())
                img.setPixelColor(x0, s.bottom_up() ? s.height() - 1 - y0 : y0, c);
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += step_x;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += step_y;
            }
        }
        s.changed();
    } else {
        Painter p(s);
        p.setPen(to_qpen(s.pen));
        p.begin_stroke();
        p.drawLine(QPoint(s.cur_x, s.cur_y), QPoint(x, y));
    }
    s.cur_x = x;
    s.cur_y = y;
}

void Rectangle(Surface& s, int left, int top, int right, int bottom) {
    // QRect's corners are inclusive and a one-pixel outline adds a pixel to each side's length:
    // for left 0 and right 10 the width is cut to 9 and the outline covers 0 to 9. The fill has no
    // pen and takes back the full width of 10.
    const QRect r = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).adjusted(0, 0, -1, -1);
    Painter p(s);
    if (!s.brush.hollow) {
        p.setPen(Qt::NoPen);
        p.setBrush(to_qcolor(s.brush.colour));
        p.drawRect(r.adjusted(0, 0, 1, 1));
    }
    p.setPen(to_qpen(s.pen));
    p.setBrush(Qt::NoBrush);
    // Comes after the fill, which must not be shifted, and the outline is drawn over the fill's
    // edge.
    p.begin_stroke();
    p.drawRect(r);
}

void Ellipse(Surface& s, int left, int top, int right, int bottom) {
    const QRect r = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).adjusted(0, 0, -1, -1);
    Painter p(s);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (!s.brush.hollow) {
        p.setPen(Qt::NoPen);
        p.setBrush(to_qcolor(s.brush.colour));
        p.drawEllipse(QRectF(r).adjusted(0, 0, 1, 1));
    }
    p.setPen(to_qpen(s.pen));
    p.setBrush(Qt::NoBrush);
    p.begin_stroke();
    p.drawEllipse(r);
}

void FillRect(Surface& s, int left, int top, int right, int bottom, Colour c) {
    Painter p(s);
    p.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), to_qcolor(c));
}

void Clear(Surface& s, Colour c) {
    s.image().fill(to_qcolor(c));
    s.changed();
}

void TextOut(Surface& s, int x, int y, const std::string& text) {
    const QString t = QString::fromStdString(text);
    const QFont f = to_qfont(s.font);
    const QFontMetrics fm(f);
    // Measured the same way as in TextExtent, so the opaque background covers the size that it
    // returns.
    const QRect box(x, y, fm.horizontalAdvance(t), fm.height());
    Painter p(s);
    p.setFont(f);
    if (!s.transparent_text) p.fillRect(box, to_qcolor(s.back_colour));
    p.setPen(to_qcolor(s.text_colour));
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop, t);
}

QSize TextExtent(const Surface& s, const std::string& text) {
    const QFontMetrics fm(to_qfont(s.font));
    return {fm.horizontalAdvance(QString::fromStdString(text)), fm.height()};
}

}  // namespace platform::gdi
