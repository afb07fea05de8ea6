// The intro animation of the replay window and its idle timers: the keep-awake timer and
// the waiting arm.
#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <memory>

#include "core/error_trap.h"
#include "core/trace.h"
#include "core/window_font.h"
#include "platform/keep_awake.h"
#include "viewer/replay_window.h"

namespace {

constexpr const char* kIntroText = "Regatta Timing & Photofinish";

// Our own intro picture: water with buoyed lanes under an evening sky and a sprint boat
// crossing the finish line.
QImage intro_picture() {
    QImage img(900, 600, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 260);
    sky.setColorAt(0, QColor(255, 236, 190));
    sky.setColorAt(1, QColor(250, 200, 150));
    p.fillRect(0, 0, 900, 260, sky);
    QLinearGradient water(0, 260, 0, 600);
    water.setColorAt(0, QColor(70, 140, 190));
    water.setColorAt(1, QColor(20, 70, 120));
    p.fillRect(0, 260, 900, 340, water);
    for (int lane = 0; lane < 6; ++lane) {
        const int y = 300 + lane * 50;
        for (int x = 10 + (lane % 2) * 15; x < 900; x += 30) {
            p.setBrush(lane % 2 ? QColor(255, 220, 0) : QColor(230, 60, 40));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPoint(x, y), 4, 3);
        }
    }
    p.setPen(QPen(QColor(255, 255, 255), 3));
    p.drawLine(620, 260, 620, 600);  // the finish line
    QPainterPath hull;
    hull.moveTo(420, 432);
    hull.quadTo(560, 416, 700, 430);
    hull.quadTo(560, 446, 420, 432);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 240, 240));
    p.drawPath(hull);
    p.setPen(QPen(QColor(40, 40, 40), 4));
    p.drawLine(600, 428, 585, 398);  // the paddler
    p.drawLine(560, 396, 640, 420);  // the paddle
    p.end();
    return img;
}

}  // namespace

void Frm_vazad_2::Run_Intro() {
    // Once started it runs to its end: a second "Run intro" meanwhile is refused.
    if (intro_job_->running()) return;
    bool drawn = false;
    kw::trapped("Run_Intro of Form Frm_vazad_2", [&] {
        Intro_Centre_X = static_cast<int32_t>(std::lround(client().width() / 2.0));
        Intro_Centre_Y = static_cast<int32_t>(std::lround(client().height() / 2.0));
        const QImage intro = intro_picture();
        Picture_intro_2->resize(intro.size());
        Picture_intro_2->set_image_size(intro.width(), intro.height());
        Picture_intro_2->Cls();
        QPainter p(&Picture_intro_2->image());
        p.drawImage(0, 0, intro);
        p.setFont(kw::window_font("Arial", 128, false));
        p.setPen(QColor(0, 0, 255));
        p.drawText(static_cast<int>(intro.width() * 0.05),
                   static_cast<int>(intro.height() * 0.05) + p.fontMetrics().ascent(), "Kelpwave");
        drawn = true;
    });
    if (!drawn) return;
    // Each step draws, then leaves its 60 ms pause to the event loop, so the window thread
    // stays free (a running capture keeps its frames): 30 growing steps, then the line
    // typed a letter a step, then a second before the picture goes.
    constexpr int32_t kGrowSteps = 30, kPause = 60, kLastPause = 1000;
    const QString text = kIntroText;
    auto step = std::make_shared<int32_t>(0);
    intro_job_->start(
        [this, step, text]() -> int32_t {
            const int32_t i = ++*step;
            if (i <= kGrowSteps) {
                Run_Intro_Loop(i);
                return kPause;
            }
            const int32_t letter = i - kGrowSteps - 1;
            if (letter == text.size()) return kLastPause;
            if (letter > text.size()) return -1;
            kw::trapped("Run_Intro of Form Frm_vazad_2", [&] {
                const QFont font = kw::window_font("Arial", 36, false);
                const QFontMetrics fm(font);
                // Drawn on the shown copy at the source's coordinates, as the program drew it.
                const int x = static_cast<int>(Picture_intro_2->ScaleWidth() * 0.05) +
                              fm.horizontalAdvance(text.left(letter));
                const int y = static_cast<int>(Picture_intro_2->ScaleHeight() * 0.6);
                QPainter p(&Picture_intro->image());
                p.setFont(font);
                p.setPen(QColor(0, 0, 255));
                p.drawText(x, y + fm.ascent(), text.mid(letter, 1));
                p.end();
                Picture_intro->repaint();
            });
            return kPause;
        },
        [this] { Picture_intro->hide(); });
}

void Frm_vazad_2::Run_Intro_Loop(int32_t i) {
    kw::trapped("Run_Intro_Loop of Form Frm_vazad_2", [&] {
        const QImage& source = Picture_intro_2->image();
        Picture_intro->hide();
        const int w = std::max(1, source.width() * i / 35);
        const int h = std::max(1, source.height() * i / 35);
        Picture_intro->setGeometry(Intro_Centre_X - w / 2, Intro_Centre_Y - h / 2, w, h);
        Picture_intro->set_image_size(w, h);
        {
            QPainter p(&Picture_intro->image());
            p.drawImage(QRect(0, 0, w, h), source);
        }
        Picture_intro->show();
        Picture_intro->raise();
        Picture_intro->repaint();
        repaint();
    });
}

void Frm_vazad_2::Picture_intro_Click() {
    // The intro runs to its end once started.
    if (intro_job_->running()) return;
    Picture_intro->hide();
}

void Frm_vazad_2::Timer_keyb_event_Timer() {
    kw::trapped("timer_keyb of Form frm_vazad_2",
                [] { platform::keep_awake::poke("Kelpwave is waiting for the next heat"); });
}

void Frm_vazad_2::Draw_waiting_arm(platform::PictureBox& box) {
    kw::trapped("Draw_waiting_arm of Form frm_vazad_2", [&] {
        Arm_Angle_Step += 1;
        if (Arm_Angle_Step > 360) Arm_Angle_Step = 0;
        const double angle = Arm_Angle_Step / 6.28318;
        const int cx = box.ScaleWidth() / 2;
        const int cy = box.ScaleHeight() / 2;
        box.Cls();
        QPainter p(&box.image());
        p.setPen(QColor(0, 0, 255));
        p.drawLine(QPointF(cx + cx * std::cos(angle), cy + cy * std::sin(angle)), QPointF(cx, cy));
        p.end();
        box.Refresh();
    });
}

void Frm_vazad_2::wait_timer_Timer() {
    kw::trapped("wait_timer_Timer of Form frm_vazad_2",
                [&] { Wait_Timer_Kept = Wait_Timer_Stored; });
}
