/*
 * Measures how long one JPEG encode takes, and paints a random test picture. JPG_Bench() creates
 * and fills the bitmap first, since Compress_DIB() encodes dib_ as it finds it, ten times over.
 * Fill_Picture() takes its size from the same dib_ when that has one.
 */
#include "capture/jpeg_bench.h"

#include <QPainter>
#include <random>
#include <vector>

#include "capture/jpeg_codec.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

int16_t Class_JPG_Bench::JPG_Bench(int16_t width, int16_t height) {
    dib_.ID_string("JPG_Bench");
    dib_.Create(width, height);
    Fill_DIB();
    return Compress_DIB();
}

int16_t Class_JPG_Bench::Compress_DIB() {
    constexpr int32_t kBuffer = 100000;
    std::vector<uint8_t> buffer(kBuffer);
    const int32_t start = platform::clock::tick_ms();
    for (int i = 0; i < 10; ++i) {
        int32_t size = kBuffer;
        if (!mIntelJPEGLibrary::Encode_DIB_To_JPG(dib_, buffer.data(), size, 80))
            platform::dialogs::MsgBox("JPEG comp error!");
    }
    // Ten encodes in 57 ms give 5; a difference of -57 would give -(66 / 10) = -6, so both signs
    // round down.
    const int32_t elapsed = platform::clock::tick_diff(platform::clock::tick_ms(), start);
    // Whole milliseconds per encode, rounded down (the tick only rises).
    result_ = static_cast<int16_t>(elapsed >= 0 ? elapsed / 10 : -((-elapsed + 9) / 10));
    return result_;
}

void Class_JPG_Bench::Fill_Picture() {
    // The picture is made once, so a later call paints its 100 circles over the earlier ones.
    if (picture_.isNull()) {
        const int w = dib_.Width() > 0 ? dib_.Width() : 640;
        const int h = dib_.Height() > 0 ? dib_.Height() : 480;
        picture_ = QImage(w, h, QImage::Format_RGB32);
        picture_.fill(Qt::white);
    }
    std::mt19937 rng(std::random_device{}());
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    QPainter p(&picture_);
    for (int i = 0; i < 100; ++i) {
        QPen pen(QColor(pick(0, 255), pick(0, 255), pick(0, 255)));
        pen.setWidth(pick(1, 30));
        p.setPen(pen);
        const int radius = pick(0, 200);
        p.drawEllipse(QPoint(pick(0, picture_.width() - 1), pick(0, picture_.height() - 1)), radius,
                      radius);
    }
}
