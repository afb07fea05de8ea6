#pragma once
// A picture box: a widget with a persistent backing image (drawing stays until
// cleared) and a drawing surface that plays the role of its device context.
#include <QImage>
#include <QWidget>
#include <functional>

#include "platform/gdi.h"

namespace platform {

class PictureBox : public QWidget {
  public:
    explicit PictureBox(const std::string& name, QWidget* parent = nullptr);

    const std::string& Name() const { return name_; }
    gdi::Surface& hDC() { return surface_; }
    QImage& image() { return image_; }

    // Clears the picture to the back colour.
    void Cls();
    gdi::Colour BackColor() const { return back_colour_; }
    void BackColor(gdi::Colour c);
    // Shows a picture (scaled to nothing: drawn at 0, 0 as it is).
    void Picture(const QImage& picture);
    // Size of the drawing area in pixels.
    int ScaleWidth() const { return image_.width(); }
    int ScaleHeight() const { return image_.height(); }
    // Makes the drawing area w x h pixels (the widget follows), keeping what fits.
    void set_image_size(int w, int h);
    // Grows the drawing area to the box's size, keeping what was drawn. A box placed but
    // not shown yet has had no resize: what is drawn to its size first calls this.
    void grow_to_box();
    // Re-paints the widget from the backing image.
    void Refresh() { update(); }

    // Mouse handlers: button (1 left, 2 right, 4 middle), shift bits (1 Shift, 2 Ctrl,
    // 4 Alt), x and y in pixels.
    std::function<void(int, int, int, int)> MouseDown, MouseMove, MouseUp;
    std::function<void()> Click, DblClick;

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

  private:
    std::string name_;
    QImage image_;
    gdi::Surface surface_;
    gdi::Colour back_colour_ = gdi::RGB(0xF0, 0xF0, 0xF0);
    bool fixed_size_ = false;
};

// Button and shift codes of a mouse event, as the mouse handlers take them.
int vb_button(Qt::MouseButtons b);
int vb_shift(Qt::KeyboardModifiers m);

}  // namespace platform
