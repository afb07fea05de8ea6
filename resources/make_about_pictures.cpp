// Draws the product picture of the about window (240 x 120) and the program's icon
// (64 x 64), both PNG. Not part of the build: run it once after changing a picture and
// commit the files it writes.
//   g++ -std=c++20 -fPIC make_about_pictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o mk
//   QT_QPA_PLATFORM=offscreen ./mk about
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <string>

namespace {

// Three kelp fronds rising from the bottom edge, swaying to the right.
void kelp(QPainter& p, double x, double base, double height, double scale) {
    p.save();
    p.setPen(Qt::NoPen);
    const QColor greens[] = {QColor(40, 120, 60), QColor(70, 150, 70), QColor(30, 100, 50)};
    for (int i = 0; i < 3; ++i) {
        QPainterPath frond;
        const double x0 = x + i * 9 * scale;
        frond.moveTo(x0, base);
        frond.cubicTo(x0 - 10 * scale, base - height * 0.4, x0 + 14 * scale, base - height * 0.7,
                      x0 + 4 * scale, base - height * (0.8 + 0.1 * i));
        frond.cubicTo(x0 + 20 * scale, base - height * 0.6, x0 + 2 * scale, base - height * 0.3,
                      x0 + 6 * scale, base);
        p.setBrush(greens[i]);
        p.drawPath(frond);
    }
    p.restore();
}

// A wave line across the picture.
void wave(QPainter& p, double y, double w, double amplitude, QColor colour, double width) {
    QPainterPath path;
    path.moveTo(0, y);
    for (double x = 0; x < w; x += 40)
        path.cubicTo(x + 10, y - amplitude, x + 30, y + amplitude, x + 40, y);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

QImage product() {
    QImage img(240, 120, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sea(0, 0, 0, 120);
    sea.setColorAt(0, QColor(20, 60, 120));
    sea.setColorAt(1, QColor(10, 30, 70));
    p.fillRect(img.rect(), sea);
    wave(p, 92, 240, 6, QColor(120, 200, 230, 160), 3);
    wave(p, 104, 240, 5, QColor(90, 170, 210, 120), 2);
    kelp(p, 14, 120, 90, 1.0);
    kelp(p, 200, 120, 70, 0.8);
    // A finish line: a thin red vertical with a square target on it.
    p.setPen(QPen(QColor(220, 40, 40), 2));
    p.drawLine(QPointF(180, 12), QPointF(180, 100));
    p.setPen(Qt::white);
    QFont title("DejaVu Sans", 22, QFont::Bold);
    p.setFont(title);
    p.drawText(QRectF(40, 18, 160, 40), Qt::AlignCenter, "Kelpwave");
    QFont sub("DejaVu Sans", 8);
    p.setFont(sub);
    p.setPen(QColor(200, 230, 240));
    p.drawText(QRectF(40, 56, 160, 20), Qt::AlignCenter, "photo finish & race timing");
    return img;
}

QImage icon() {
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 60, 120));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setClipRect(QRectF(2, 2, 60, 60));
    kelp(p, 10, 62, 44, 0.6);
    wave(p, 46, 64, 4, QColor(120, 200, 230), 3);
    p.setPen(QPen(QColor(220, 40, 40), 3));
    p.drawLine(QPointF(46, 10), QPointF(46, 54));
    p.setPen(Qt::white);
    p.setFont(QFont("DejaVu Sans", 22, QFont::Bold));
    p.drawText(QRectF(14, 6, 30, 36), Qt::AlignCenter, "K");
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const std::string dir = argc > 1 ? argv[1] : ".";
    const bool ok = product().save(QString::fromStdString(dir + "/kelpwave_logga.png")) &&
                    icon().save(QString::fromStdString(dir + "/kelpwave_free.png"));
    return ok ? 0 : 1;
}
