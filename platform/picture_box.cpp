/*
 * Keeps what is drawn in an off-screen image and copies that image to the widget at each paint.
 * The constructor hands the drawing surface the image and a callback that schedules a repaint. A
 * size change builds a new image, copies the old one in and rebinds the surface to it. Mouse
 * events reach the handlers that are set as plain integers.
 */
#include "platform/picture_box.h"

#include <QMouseEvent>
#include <QPainter>

namespace platform {

PictureBox::PictureBox(const std::string& name, QWidget* parent)
    : QWidget(parent),
      name_(name),
      image_(1, 1, QImage::Format_RGB32),
      surface_(&image_, false, [this] { update(); }) {
    setObjectName(QString::fromStdString(name));
    image_.fill(gdi::to_qcolor(back_colour_));
    // paintEvent covers the whole widget itself, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
}

void PictureBox::Cls() {
    image_.fill(gdi::to_qcolor(back_colour_));
    surface_.cur_x = surface_.cur_y = 0;
    update();
}

void PictureBox::BackColor(gdi::Colour c) {
    back_colour_ = c;
    Cls();
}

void PictureBox::Picture(const QImage& picture) {
    QPainter p(&image_);
    p.drawImage(0, 0, picture);
    p.end();
    update();
}

void PictureBox::set_image_size(int w, int h) {
    // Set before setFixedSize, whose resize event would otherwise let grow_to_box change the
    // image.
    fixed_size_ = true;
    QImage next(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
    next.fill(gdi::to_qcolor(back_colour_));
    QPainter p(&next);
    p.drawImage(0, 0, image_);
    p.end();
    image_ = std::move(next);
    surface_.rebind(&image_);
    setFixedSize(w, h);
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), gdi::to_qcolor(back_colour_));
    p.drawImage(0, 0, image_);
}

void PictureBox::resizeEvent(QResizeEvent*) {
    grow_to_box();
}

void PictureBox::grow_to_box() {
    // Each side only grows: an image of 100 x 50 in a box of 80 x 60 becomes 100 x 60.
    if (fixed_size_ || (width() <= image_.width() && height() <= image_.height())) return;
    // The backing image grows with the widget and keeps what was drawn.
    QImage next(std::max(width(), image_.width()), std::max(height(), image_.height()),
                QImage::Format_RGB32);
    next.fill(gdi::to_qcolor(back_colour_));
    QPainter p(&next);
    p.drawImage(0, 0, image_);
    p.end();
    image_ = std::move(next);
    surface_.rebind(&image_);
}

int vb_button(Qt::MouseButtons b) {
    int r = 0;
    if (b & Qt::LeftButton) r |= 1;
    if (b & Qt::RightButton) r |= 2;
    if (b & Qt::MiddleButton) r |= 4;
    return r;
}

int vb_shift(Qt::KeyboardModifiers m) {
    int r = 0;
    if (m & Qt::ShiftModifier) r |= 1;
    if (m & Qt::ControlModifier) r |= 2;
    if (m & Qt::AltModifier) r |= 4;
    return r;
}

void PictureBox::mousePressEvent(QMouseEvent* e) {
    if (MouseDown)
        MouseDown(vb_button(e->button()), vb_shift(e->modifiers()), e->position().toPoint().x(),
                  e->position().toPoint().y());
}

void PictureBox::mouseMoveEvent(QMouseEvent* e) {
    // buttons() holds every button that is down, so left and right together pass 3; press and
    // release pass just the one that changed.
    if (MouseMove)
        MouseMove(vb_button(e->buttons()), vb_shift(e->modifiers()), e->position().toPoint().x(),
                  e->position().toPoint().y());
}

void PictureBox::mouseReleaseEvent(QMouseEvent* e) {
    if (MouseUp)
        MouseUp(vb_button(e->button()), vb_shift(e->modifiers()), e->position().toPoint().x(),
                e->position().toPoint().y());
    // Click follows MouseUp, and a release outside the box gives none.
    if (Click && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) Click();
}

// Qt sends this in place of the second press, so MouseDown is not called for that one.
void PictureBox::mouseDoubleClickEvent(QMouseEvent*) {
    if (DblClick) DblClick();
}

}  // namespace platform
