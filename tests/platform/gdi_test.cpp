#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace platform::gdi;

constexpr Colour kRed = RGB(255, 0, 0);
constexpr Colour kBlack = RGB(0, 0, 0);

TEST(Gdi, LineLeavesOutItsEndPointLikeTheSystem) {
    auto s = Surface::memory(10, 10);
    s->pen = {kRed, 1, PS_SOLID};
    MoveTo(*s, 1, 1);
    LineTo(*s, 5, 1);
    EXPECT_EQ(GetPixel(*s, 1, 1), kRed);
    EXPECT_EQ(GetPixel(*s, 4, 1), kRed);
    EXPECT_EQ(GetPixel(*s, 5, 1), kBlack);
    EXPECT_EQ(s->cur_x, 5);
}

TEST(Gdi, BottomUpSurfaceKeepsTopDownCoordinates) {
    // Rows stored last first, as a device-independent bitmap holds them.
    QImage mem(4, 3, QImage::Format_RGB32);
    mem.fill(Qt::black);
    Surface dib(&mem, true);
    SetPixel(dib, 1, 0, kRed);
    EXPECT_EQ(mem.pixelColor(1, 2), QColor(255, 0, 0)) << "top row lives at the end of memory";
    EXPECT_EQ(GetPixel(dib, 1, 0), kRed);

    // A blit from it lands upright on a top-down surface.
    auto screen = Surface::memory(4, 3);
    BitBlt(*screen, 0, 0, 4, 3, dib, 0, 0);
    EXPECT_EQ(GetPixel(*screen, 1, 0), kRed);
    EXPECT_EQ(GetPixel(*screen, 1, 2), kBlack);
}

TEST(Gdi, BottomUpSurfaceDrawsTheSamePixelsAsATopDownOne) {
    // Lines, outlines, fills and text land on the same rows whatever the row order.
    const auto draw = [](Surface& s) {
        Clear(s, kBlack);
        s.pen = Pen{kRed, 1, PS_DOT};
        MoveTo(s, 2, 5);
        LineTo(s, 30, 5);
        s.pen = Pen{RGB(0, 255, 0), 2, PS_SOLID};
        MoveTo(s, 3, 8);
        LineTo(s, 3, 20);
        s.pen = Pen{RGB(0, 0, 255), 1, PS_SOLID};
        s.brush = Brush{RGB(255, 255, 0), false};
        Rectangle(s, 6, 10, 16, 18);
        Ellipse(s, 18, 10, 30, 22);
        s.brush = Brush{kBlack, true};
        Ellipse(s, 5, 22, 15, 31);
        FillRect(s, 20, 24, 26, 28, RGB(255, 0, 255));
    };
    QImage top_mem(32, 32, QImage::Format_RGB32), bottom_mem(32, 32, QImage::Format_RGB32);
    Surface top(&top_mem, false), bottom(&bottom_mem, true);
    draw(top);
    draw(bottom);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(GetPixel(top, x, y), GetPixel(bottom, x, y)) << x << "," << y;

    // Text is smoothed differently when flipped, but its ink sits on the same rows.
    const auto ink_rows = [](Surface& s) {
        Clear(s, kBlack);
        s.font = Font{"Arial", 8, false, false, false};
        s.text_colour = RGB(255, 255, 255);
        s.transparent_text = true;
        TextOut(s, 1, 3, "T1");
        std::vector<int> rows;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (GetPixel(s, x, y) != kBlack) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    };
    EXPECT_EQ(ink_rows(top), ink_rows(bottom));
}

// A picture drawn whole into its box gives the pixels StretchBlt gives, at the box's
// own size, shrunk, enlarged and at odd ratios, from bottom-up and top-down pictures;
// what the one-pass drawing does not take (a bottom-up box, a 32-bit picture) falls
// back to StretchBlt. Sizes change between draws, as a resized box does.
TEST(Gdi, StretchWholeGivesStretchBltsPixels) {
    struct Case {
        int sw, sh;
        bool bottom_up;
        int dw, dh;
        QImage::Format src_format, dst_format;
        bool dst_bottom_up;
    } cases[] = {
        {440, 1080, true, 440, 1080, QImage::Format_BGR888, QImage::Format_RGB32, false},
        {440, 1080, true, 293, 720, QImage::Format_BGR888, QImage::Format_RGB32, false},
        {440, 1080, true, 901, 1553, QImage::Format_BGR888, QImage::Format_RGB32, false},
        {37, 23, false, 37, 23, QImage::Format_BGR888, QImage::Format_ARGB32, false},
        {37, 23, true, 100, 9, QImage::Format_BGR888, QImage::Format_ARGB32_Premultiplied, false},
        {1, 5, true, 7, 3, QImage::Format_BGR888, QImage::Format_RGB32, false},
        {5, 1, true, 1, 1, QImage::Format_BGR888, QImage::Format_RGB32, false},
        {13, 7, true, 20, 11, QImage::Format_BGR888, QImage::Format_RGB32, true},
        {13, 7, true, 20, 11, QImage::Format_RGB32, QImage::Format_RGB32, false},
    };
    uint32_t seed = 7;
    for (const Case& c : cases) {
        QImage pic(c.sw, c.sh, c.src_format);
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < pic.bytesPerLine(); ++x)
                pic.scanLine(y)[x] =
                    static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
        Surface src(&pic, c.bottom_up);
        QImage expected(c.dw, c.dh, c.dst_format), got(c.dw, c.dh, c.dst_format);
        expected.fill(Qt::green);
        got.fill(Qt::green);
        Surface want(&expected, c.dst_bottom_up);
        int changes = 0;
        Surface dst(&got, c.dst_bottom_up, [&changes] { ++changes; });
        StretchBlt(want, 0, 0, c.dw, c.dh, src, 0, 0, c.sw, c.sh);
        StretchWhole(dst, src);
        EXPECT_EQ(got, expected) << c.sw << "x" << c.sh << " on " << c.dw << "x" << c.dh;
        EXPECT_GE(changes, 1) << "the box learns that it was drawn";
    }
}

// A picture made of rows of another (a field of its frame) is drawn as StretchBlt draws
// that picture built row by row: at its own size, enlarged (whole groups of columns
// from one load), shrunk past what one load reaches, at odd widths, and with the last
// rows of the image repeated, where a load may not run past its memory. What the
// one-pass drawing does not take is left to the caller, undrawn.
TEST(Gdi, StretchWholeRowsDrawsThePictureOfThoseRows) {
    struct Case {
        int sw, sh, dw, dh;
        int (*row)(int r, int h);
        bool dst_bottom_up;
        bool drawn;
    } cases[] = {
        {440, 1080, 440, 1080, [](int r, int) { return r | 1; }, false, true},
        {440, 1080, 700, 1000, [](int r, int) { return r & ~1; }, false, true},
        {45, 31, 77, 50, [](int r, int h) { return std::min(h - 1, r + 1); }, false, true},
        {45, 31, 19, 40, [](int r, int) { return r / 2; }, false, true},
        {5, 3, 9, 7, [](int, int h) { return h - 1; }, false, true},
        {13, 7, 20, 11, [](int r, int) { return r; }, true, false},
    };
    uint32_t seed = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " on " +
                     std::to_string(c.dw) + "x" + std::to_string(c.dh));
        QImage frame(c.sw, c.sh, QImage::Format_BGR888), field(c.sw, c.sh, QImage::Format_BGR888);
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < frame.bytesPerLine(); ++x)
                frame.scanLine(y)[x] =
                    static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
        for (int y = 0; y < c.sh; ++y)
            std::memcpy(field.scanLine(y), frame.constScanLine(c.row(y, c.sh)),
                        static_cast<size_t>(field.bytesPerLine()));
        Surface from(&frame, true), built(&field, true);
        QImage expected(c.dw, c.dh, QImage::Format_RGB32), got(c.dw, c.dh, QImage::Format_RGB32);
        expected.fill(Qt::green);
        got.fill(Qt::green);
        Surface want(&expected, c.dst_bottom_up), dst(&got, c.dst_bottom_up);
        StretchBlt(want, 0, 0, c.dw, c.dh, built, 0, 0, c.sw, c.sh);
        const int h = c.sh;
        EXPECT_EQ(StretchWholeRows(dst, from, [&](int r) { return c.row(r, h); }), c.drawn);
        if (c.drawn)
            EXPECT_EQ(got, expected);
        else
            EXPECT_EQ(got.pixel(0, 0), QColor(Qt::green).rgb()) << "nothing drawn";
    }
}

TEST(Gdi, TransparentAndAlphaBlits) {
    auto src = Surface::memory(2, 1, RGB(0, 255, 0));
    SetPixel(*src, 1, 0, RGB(255, 0, 255));
    auto dst = Surface::memory(2, 1, RGB(0, 0, 200));
    TransparentBlt(*dst, 0, 0, 2, 1, *src, 0, 0, 2, 1, RGB(255, 0, 255));
    EXPECT_EQ(GetPixel(*dst, 0, 0), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(*dst, 1, 0), RGB(0, 0, 200));

    auto white = Surface::memory(1, 1, RGB(255, 255, 255));
    auto black = Surface::memory(1, 1, kBlack);
    AlphaBlend(*black, 0, 0, 1, 1, *white, 0, 0, 1, 1, 128);
    EXPECT_NEAR(red_of(GetPixel(*black, 0, 0)), 128, 2);
}

TEST(Gdi, ShapesPixelsAndText) {
    auto s = Surface::memory(20, 20, RGB(255, 255, 255));
    s->pen = {kRed, 1, PS_SOLID};
    s->brush = {RGB(0, 0, 255), false};
    Rectangle(*s, 2, 2, 8, 8);
    EXPECT_EQ(GetPixel(*s, 2, 2), kRed);
    EXPECT_EQ(GetPixel(*s, 7, 7), kRed);
    EXPECT_EQ(GetPixel(*s, 8, 8), RGB(255, 255, 255)) << "right and bottom are outside";
    EXPECT_EQ(GetPixel(*s, 4, 4), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(*s, -1, 0), CLR_INVALID);

    auto t = Surface::memory(60, 30, RGB(255, 255, 255));
    t->text_colour = kBlack;
    TextOut(*t, 0, 0, "8");
    int dark = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) dark += red_of(GetPixel(*t, x, y)) < 128;
    EXPECT_GT(dark, 5);
    EXPECT_GT(TextExtent(*t, "88").width(), TextExtent(*t, "8").width());
}

}  // namespace
