/*
 * Draws an enlarged inset of the current video picture, with its overlay, into the replay window
 * and switches it on and off. One shared state holds the switch, the zoom point and the rectangle
 * last drawn. DO_RGB_Zoom first has the field shown again, then makes sure the inset lands on top
 * of it; drawing records the rectangle that Within_Zoom later tests and zoom_pointer uses to
 * choose the cursor. The zoom point is only read here, so callers must set it through zoom_state()
 * before a redraw.
 */
#include "viewer/zoom.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "capture/dib_section.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "platform/gdi.h"
#include "platform/vb_error.h"
#include "race/overlay.h"
#include "recording/video_file_handler.h"
#include "viewer/replay_judging.h"
#include "viewer/replay_window.h"

namespace gdi = platform::gdi;

namespace kw::judging {

namespace {

ZoomState g_zoom;
// Set while DO_RGB_Zoom shows the field again, so that the field display's own call
// draws the inset instead of showing the field once more.
bool g_redisplaying = false;
// Set by the nested DO_RGB_Zoom call to tell the outer one that the inset is already drawn.
bool g_drawn_inside = false;

void reset_state() {
    g_zoom = {};
    g_redisplaying = g_drawn_inside = false;
}
// The comma expression registers the reset while statics are initialised, before any function here
// is called.
const bool g_reset_added = (add_globals_reset(&reset_state), true);

// Narrows with a range check: 32767 passes, 32768 throws error 6 instead of wrapping to a negative
// coordinate.
int16_t to16(int64_t v) {
    if (v < INT16_MIN || v > INT16_MAX) throw platform::VbError(6, "DO_RGB_Zoom", "Overflow");
    return static_cast<int16_t>(v);
}

int64_t nearest(double v) {
    return kw::round_half_even(v);
}

// The magnifier: a lens and a handle, hot spot at the lens's centre.
const QCursor& magnify_cursor() {
    // Built on first use, because a QPixmap needs the GUI application to exist already.
    static const QCursor cursor = [] {
        QPixmap pm(32, 32);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 3));
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.drawLine(QPointF(18, 18), QPointF(29, 29));
        p.setPen(QPen(Qt::white, 1));
        p.drawEllipse(QPointF(12, 12), 6, 6);
        // Painting must end before the pixmap is handed to the cursor.
        p.end();
        return QCursor(pm, 12, 12);
    }();
    return cursor;
}

// Stretch-copies the source rectangle of src into the inset (dx, dy, dw, dh), clipped to
// the source so that what is copied stays in register with the picture.
template <class Copy>
void copy_clipped(const cDIBSection& src, int sx, int sy, int sw, int sh, int dx, int dy, int dw,
                  int dh, Copy copy) {
    if (sw <= 0 || sh <= 0 || src.Width() <= 0) return;
    const int x0 = std::max(sx, 0), y0 = std::max(sy, 0);
    const int x1 = std::min(sx + sw, static_cast<int>(src.Width()));
    const int y1 = std::min(sy + sh, static_cast<int>(src.Height()));
    if (x0 >= x1 || y0 >= y1) return;
    // The target shrinks in proportion to the clipping. With a source 640 wide, sx 600, sw 100 and
    // dw 200, 40 columns remain and fill 80 pixels, not 200.
    const double fx = static_cast<double>(dw) / sw, fy = static_cast<double>(dh) / sh;
    const int tx0 = dx + static_cast<int>(nearest((x0 - sx) * fx));
    const int ty0 = dy + static_cast<int>(nearest((y0 - sy) * fy));
    const int tx1 = dx + static_cast<int>(nearest((x1 - sx) * fx));
    const int ty1 = dy + static_cast<int>(nearest((y1 - sy) * fy));
    copy(tx0, ty0, tx1 - tx0, ty1 - ty0, x0, y0, x1 - x0, y1 - y0);
}

void draw_inset(Frm_vazad_2& w) {
    if (!obj_QX3_Player || !obj_QX3_Player->File_open()) return;
    cls_VideoFile_handler& f = *obj_QX3_Player;
    platform::PictureBox& box = *w.Picture_large;
    const InsetSize size = inset_size(box.ScaleWidth(), box.ScaleHeight(), g_Marathon_Mode);
    // Both sizes are checked before any rect_ field changes, so an oversized inset leaves the old
    // rectangle in place.
    const int16_t iw = to16(size.w), ih = to16(size.h);
    const int32_t left = static_cast<int32_t>(nearest(g_zoom.Zoom_X));
    const int32_t top = static_cast<int32_t>(nearest(g_zoom.Zoom_Y));
    g_zoom.rect_left = to16(left);
    g_zoom.rect_top = to16(top);
    g_zoom.rect_width = iw;
    g_zoom.rect_height = ih;

    const bool rotated = f.RGB_Rotated();
    cDIBSection& src = rotated ? f.rotation_target() : f.field_picture();
    const float scale = Display_Scale(w), stretch = X_Stretch(w);
    // Converts the zoom point from box pixels to source pixels; only x also carries the stretch.
    // With scale 1.5 and stretch 2, the point (300, 300) maps to (100, 200).
    const int sx = static_cast<int>(nearest(g_zoom.Zoom_X / (scale * stretch)));
    const int sy = static_cast<int>(nearest(g_zoom.Zoom_Y / scale));
    // Half the inset's width is read but its full height, which gives the doubling in x only.
    const int sw = static_cast<int>(nearest(iw / 2.0));
    const int sh = ih;
    gdi::Surface& dc = box.hDC();
    if (const gdi::Surface* s = src.hDC())
        copy_clipped(src, sx, sy, sw, sh, left, top, iw, ih,
                     [&](int x, int y, int cw, int ch, int qx, int qy, int qw, int qh) {
                         gdi::StretchBlt(dc, x, y, cw, ch, *s, qx, qy, qw, qh, !rotated);
                     });
    // The overlay uses the same source rectangle as the picture so both line up; pixels in the key
    // colour are left out and the picture shows through.
    cDIBSection& layer = g_Draw_DIB();
    if (const gdi::Surface* s = layer.hDC())
        copy_clipped(layer, sx, sy, sw, sh, left, top, iw, ih,
                     [&](int x, int y, int cw, int ch, int qx, int qy, int qw, int qh) {
                         gdi::TransparentBlt(dc, x, y, cw, ch, *s, qx, qy, qw, qh, g_Key_Colour);
                     });
    // The box's own pen and brush are put back after the outline. The hollow brush keeps Rectangle
    // from filling over the inset.
    const gdi::Pen pen = dc.pen;
    const gdi::Brush brush = dc.brush;
    dc.pen = gdi::Pen{gdi::RGB(255, 255, 16), 4, gdi::PS_SOLID};
    dc.brush.hollow = true;
    gdi::Rectangle(dc, left, top, left + iw, top + ih);
    dc.pen = pen;
    dc.brush = brush;
    box.Refresh();
}

}  // namespace

ZoomState& zoom_state() {
    return g_zoom;
}

// Normally width leads: a 640 by 480 picture gives 320 by 224. In marathon mode height leads: the
// same picture gives 360 by 240.
InsetSize inset_size(int32_t picture_width, int32_t picture_height, bool marathon) {
    InsetSize s;
    if (marathon) {
        s.h = static_cast<int32_t>(nearest(0.5 * picture_height));
        s.w = static_cast<int32_t>(nearest(1.5 * s.h));
    } else {
        s.w = static_cast<int32_t>(nearest(0.5 * picture_width));
        s.h = static_cast<int32_t>(nearest(0.7 * s.w));
    }
    return s;
}

void item_Zoom_Click(Frm_vazad_2& w) {
    kw::trapped("item_zoom_Click of Form frm_vazad_2", [&] {
        const bool open = obj_QX3_Player && obj_QX3_Player->File_open();
        if (!open) {
            // The item's own toggle is taken back: nothing changes without a recording.
            w.item_zoom->setChecked(g_zoom.Zoom_On);
            return;
        }
        g_zoom.Zoom_On = w.item_zoom->isChecked();
        if (!g_zoom.Zoom_On) {
            w.Picture_large->unsetCursor();
            // An empty rectangle makes Within_Zoom false for every point, so the magnifier can't
            // return over an inset that is gone.
            g_zoom.rect_width = g_zoom.rect_height = 0;
        }
        // Needed when switching off too, since the inset was painted into the picture itself.
        w.Slider_play_Scroll();
    });
}

void DO_RGB_Zoom(Frm_vazad_2& w) {
    if (g_redisplaying) {
        // Set before drawing, so the outer call doesn't draw again even if draw_inset returns
        // early.
        g_drawn_inside = true;
        draw_inset(w);
        return;
    }
    g_redisplaying = true;
    g_drawn_inside = false;
    // Clears the flag even if the redisplay throws; otherwise every later call would take the
    // nested branch and never show the field again.
    struct Release {
        ~Release() { g_redisplaying = false; }
    } release;
    w.Slider_play_Scroll();
    g_redisplaying = false;
    // The field display draws the inset itself when it ran; otherwise it is drawn here.
    if (!g_drawn_inside) draw_inset(w);
}

bool Within_Zoom(float x, float y) {
    bool inside = false;
    kw::trapped("Within_Zoom of Form frm_vazad_2", [&] {
        const ZoomState& z = g_zoom;
        const int32_t right = z.rect_left + z.rect_width, bottom = z.rect_top + z.rect_height;
        // With rect_left 100 and rect_width 320, x must lie between 100 and 420, both excluded. If
        // an edge overflows 16 bits, to16 throws and inside keeps its false.
        inside = z.rect_left < x && x < to16(right) && z.rect_top < y && y < to16(bottom);
    });
    return inside;
}

void zoom_pointer(Frm_vazad_2& w, float x, float y) {
    if (Within_Zoom(x, y))
        w.Picture_large->setCursor(magnify_cursor());
    else
        w.Picture_large->unsetCursor();
}

}  // namespace kw::judging
