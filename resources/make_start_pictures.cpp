// Draws the four start pictures (900 x 600 JPEG) of the start window. Not part of the
// build: run it once after changing a picture and commit the files it writes.
//   g++ -std=c++20 -fPIC make_start_pictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o mk
//   QT_QPA_PLATFORM=offscreen ./mk start
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <string>

namespace {

// The scenes use fixed pixel positions besides these two, so another size here crops or extends a
// picture instead of scaling it.
constexpr int W = 900;
constexpr int H = 600;

// Must run first in a picture: its two fills cover every pixel of the still uninitialised image
// and would hide anything drawn earlier. The ripple pen stays set on return, so a caller picks its
// own before drawing shapes.
void sky_and_water(QPainter& p, QColor sky_top, QColor sky_low, QColor water_top, QColor water_low,
                   int horizon) {
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0, sky_top);
    sky.setColorAt(1, sky_low);
    p.fillRect(0, 0, W, horizon, sky);
    QLinearGradient water(0, horizon, 0, H);
    water.setColorAt(0, water_top);
    water.setColorAt(1, water_low);
    p.fillRect(0, horizon, W, H - horizon, water);
    // Ripples: short light strokes that widen towards the viewer.
    p.setPen(QPen(QColor(255, 255, 255, 70), 2));
    for (int i = 0; i < 160; ++i) {
        // Multiplying and taking the remainder scatters the strokes the same way on each run. With
        // horizon 260 the divisor is 330 and y stays within 268 to 597. The horizon must be less
        // than H - 10, or the divisor falls to zero or below.
        const int y = horizon + 8 + (i * 37) % (H - horizon - 10);
        const int x = (i * 211) % W;
        // With horizon 260 a stroke at y 268 is 10 + 8 / 6 = 11 pixels long, and one at y 597 is
        // 10 + 337 / 6 = 66.
        const int len = 10 + (y - horizon) / 6;
        p.drawLine(x, y, x + len, y);
    }
}

// A kayak seen from the side with its paddler, bow to the right.
void kayak(QPainter& p, double x, double y, double scale, QColor hull, QColor shirt) {
    p.save();
    // Moving before scaling keeps x and y in picture pixels; the other way round the position
    // would be scaled too.
    p.translate(x, y);
    p.scale(scale, scale);
    QPainterPath boat;
    // A quadratic curve between ends at height 0 reaches half its control height, so at mid-boat
    // the hull lies between 4 and 11 units down: a thin crescent.
    boat.moveTo(-120, 0);
    boat.quadTo(0, 22, 130, 0);
    boat.quadTo(0, 8, -120, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(hull);
    p.drawPath(boat);
    p.setBrush(shirt);
    p.drawRoundedRect(QRectF(-12, -42, 22, 40), 8, 8);
    p.setBrush(QColor(230, 190, 160));
    p.drawEllipse(QPointF(0, -52), 10, 10);
    p.setPen(QPen(QColor(40, 40, 40), 4, Qt::SolidLine, Qt::RoundCap));
    // Drawn after the body so that the shaft passes in front of it. The blades below are centred 2
    // units beyond its ends, so they have to move with it.
    p.drawLine(QPointF(-60, 18), QPointF(55, -60));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 20, 120));
    p.drawEllipse(QPointF(-62, 20), 12, 6);
    p.drawEllipse(QPointF(57, -62), 12, 6);
    p.restore();
}

void buoys(QPainter& p, int y, QColor colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (int x = 10; x < W; x += 36) p.drawEllipse(QPoint(x, y), 5, 4);
}

void finish_line(QPainter& p, int x) {
    p.setPen(QPen(QColor(255, 40, 40), 3));
    // These heights are fixed and suit a horizon of 260: board from 150 to 200, post down to 250,
    // then the red line to the bottom edge.
    p.drawLine(x, 250, x, H);
    p.setBrush(QColor(250, 250, 250));
    p.setPen(Qt::NoPen);
    p.drawRect(x - 40, 150, 80, 50);
    p.setBrush(QColor(20, 20, 20));
    // Eight by five squares of 10 pixels fill the 80 x 50 board exactly. An odd i + j is painted
    // dark, so the top left square stays light.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 5; ++j)
            if ((i + j) % 2) p.drawRect(x - 40 + i * 10, 150 + j * 10, 10, 10);
    p.setPen(QPen(QColor(90, 90, 90), 4));
    p.drawLine(x, 200, x, 250);
}

QImage start4() {
    QImage img(W, H, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    sky_and_water(p, QColor(70, 130, 210), QColor(200, 225, 245), QColor(40, 100, 140),
                  QColor(10, 40, 70), 260);
    p.fillRect(0, 235, W, 25, QColor(60, 110, 60));
    for (int lane = 0; lane < 5; ++lane) buoys(p, 300 + lane * 62, QColor(250, 200, 0));
    finish_line(p, 620);
    const QColor hulls[] = {QColor(240, 240, 240), QColor(220, 60, 40), QColor(250, 220, 0),
                            QColor(40, 160, 80)};
    const QColor shirts[] = {QColor(30, 60, 200), QColor(250, 250, 250), QColor(200, 30, 30),
                             QColor(240, 140, 0)};
    // Far boats come first, so nearer and larger ones overlap them. Each floats 30 pixels below
    // its buoy row; the last, at x 585 and scale 0.96, has its bow near 710, past the finish line
    // at 620.
    for (int i = 0; i < 4; ++i)
        kayak(p, 450 + i * 45, 330 + i * 62, 0.6 + i * 0.12, hulls[i], shirts[i]);
    return img;
}

QImage c1_european() {
    QImage img(W, H, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    sky_and_water(p, QColor(250, 150, 80), QColor(255, 220, 160), QColor(180, 110, 80),
                  QColor(40, 30, 60), 300);
    QRadialGradient sun(QPointF(700, 230), 90);
    sun.setColorAt(0, QColor(255, 250, 210));
    // Zero alpha at the rim lets the glow fade into the sky and, below y 300, into the water.
    sun.setColorAt(1, QColor(255, 200, 120, 0));
    // Drops the ripple pen left by sky_and_water, which would otherwise outline the sun, the hull
    // and the canoeist.
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(700, 230), 90, 90);
    // A kneeling canoeist: a single-blade paddle on one side.
    p.save();
    p.translate(420, 400);
    QPainterPath hull;
    hull.moveTo(-260, 0);
    hull.quadTo(0, 40, 270, -5);
    hull.quadTo(0, 15, -260, 0);
    p.setBrush(QColor(30, 30, 40));
    p.drawPath(hull);
    p.drawRoundedRect(QRectF(-20, -95, 40, 95), 14, 14);
    p.drawEllipse(QPointF(5, -115), 20, 20);
    p.setPen(QPen(QColor(30, 30, 40), 7, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, -80), QPointF(120, -150));
    p.drawLine(QPointF(120, -150), QPointF(150, 60));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(138, 40, 26, 70), 8, 8);
    p.restore();
    return img;
}

QImage devuv_sprint() {
    QImage img(W, H, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    sky_and_water(p, QColor(100, 160, 230), QColor(220, 235, 250), QColor(30, 120, 150),
                  QColor(0, 50, 80), 180);
    p.fillRect(0, 150, W, 30, QColor(50, 100, 50));
    for (int lane = 0; lane < 8; ++lane) buoys(p, 210 + lane * 50, QColor(240, 90, 20));
    const QColor hulls[] = {QColor(250, 250, 250), QColor(230, 50, 50), QColor(40, 90, 200),
                            QColor(250, 210, 0),   QColor(30, 150, 70), QColor(240, 240, 240),
                            QColor(120, 40, 160),  QColor(250, 130, 0)};
    // The remainder staggers the boats unevenly: x offsets 0, 53, 106, 39 and so on. A shirt takes
    // the hull colour three places further, wrapping round, so boat 6 uses colour 1.
    for (int i = 0; i < 8; ++i)
        kayak(p, 300 + ((i * 53) % 120), 232 + i * 50, 0.35 + i * 0.03, hulls[i],
              hulls[(i + 3) % 8]);
    p.setPen(QPen(QColor(255, 40, 40), 3));
    p.drawLine(520, 185, 520, H);
    return img;
}

QImage dragonboat() {
    QImage img(W, H, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    sky_and_water(p, QColor(60, 90, 170), QColor(180, 200, 230), QColor(20, 90, 110),
                  QColor(0, 30, 50), 240);
    p.save();
    p.translate(450, 380);
    QPainterPath hull;
    hull.moveTo(-360, -10);
    hull.lineTo(340, -10);
    hull.quadTo(360, 25, 300, 30);
    hull.lineTo(-330, 30);
    hull.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 30));
    p.drawPath(hull);
    p.setBrush(QColor(250, 200, 0));
    for (int x = -330; x < 320; x += 30) p.drawEllipse(QPointF(x, 12), 9, 6);
    // The dragon's head at the bow and its tail at the stern.
    QPainterPath head;
    head.moveTo(330, -10);
    head.quadTo(360, -80, 400, -70);
    head.lineTo(420, -50);
    head.lineTo(380, -40);
    head.quadTo(370, -10, 345, 5);
    head.closeSubpath();
    p.setBrush(QColor(30, 140, 60));
    p.drawPath(head);
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QPointF(395, -60), 5, 5);
    QPainterPath tail;
    tail.moveTo(-350, -10);
    tail.quadTo(-390, -60, -420, -90);
    // The path is left open; filling it joins the end to the start with a straight line.
    tail.quadTo(-380, -40, -335, 5);
    p.setBrush(QColor(30, 140, 60));
    p.drawPath(tail);
    for (int i = 0; i < 10; ++i) {
        const double x = -280 + i * 60;
        p.setBrush(i % 2 ? QColor(250, 250, 250) : QColor(250, 220, 0));
        p.drawRoundedRect(QRectF(x - 10, -50, 20, 40), 7, 7);
        p.setBrush(QColor(225, 185, 150));
        p.drawEllipse(QPointF(x, -60), 9, 9);
        p.setPen(QPen(QColor(60, 40, 20), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x + 5, -40), QPointF(x + 40, 50));
        // Without this the next paddler's body and head, and after the loop the last ellipse,
        // would get the paddle's brown outline.
        p.setPen(Qt::NoPen);
    }
    // The drummer at the bow.
    p.setBrush(QColor(150, 80, 30));
    p.drawEllipse(QPointF(290, -25), 18, 14);
    p.restore();
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // The folder must exist already, as saving does not create it. The first picture that fails to
    // save ends the run with exit code 1; those written before it remain.
    const std::string dir = argc > 1 ? argv[1] : ".";
    const struct {
        const char* name;
        QImage (*draw)();
    } pictures[] = {{"start4.jpg", start4},
                    {"c1_european.jpg", c1_european},
                    {"devuv_sprint.jpg", devuv_sprint},
                    {"dragonboat.jpg", dragonboat}};
    for (const auto& pic : pictures)
        if (!pic.draw().save(QString::fromStdString(dir + "/" + pic.name), "JPG", 85)) return 1;
    return 0;
}
