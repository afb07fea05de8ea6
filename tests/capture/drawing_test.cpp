/*
 * Checks line and shape drawing pixel by pixel on small bitmaps. The lines of Ozrik_WuLines blend
 * with what is already there, so their tests first fill the bitmap with one known grey and then
 * compare exact values. The modAPIDraw shapes return 1 when drawn, and 0 after a message box when
 * there is no surface. Both draw through the bitmap's hDC, and the results are read from its
 * memory in blue, green, red order.
 */
#include "capture/drawing.h"

#include <string>

#include "capture/dib_section.h"
#include "platform/vb_error.h"
#include "tests/capture/pixels.h"
#include "tests/support/fixture.h"

namespace {

using kw::test::Bgr;
using kw::test::bgr;
namespace gdi = platform::gdi;
using Ozrik_WuLines::Draw_Wu_Line;
using Ozrik_WuLines::RGBTRIPLE;

class DrawingTest : public kw::test::Fixture {
  protected:
    // A bitmap filled with one grey, the background the lines blend with.
    static void grey(cDIBSection& dib, int w, int h, int level) {
        ASSERT_TRUE(dib.Create(w, h));
        // The product puts the same byte in all three channels: level 50 gives 0x323232.
        dib.Fill_with_RGB(level * 0x010101);
    }
    static Bgr g(int level) {
        const auto v = static_cast<uint8_t>(level);
        return {v, v, v};
    }
};

TEST_F(DrawingTest, BlendByteRoundsHalvesToEven) {
    // The factor is the weight of b: 200 * 0.75 + 100 * 0.25 = 175. At the halves, 127.5 goes to
    // 128, 0.5 to 0 and 1.5 to 2.
    const struct {
        uint8_t a, b;
        float f;
        int want;
    } cases[] = {{200, 100, 0.25f, 175}, {255, 0, 0.5f, 128}, {1, 0, 0.5f, 0},
                 {3, 0, 0.5f, 2},        {10, 250, 0.0f, 10}, {10, 250, 1.0f, 250}};
    for (const auto& c : cases)
        EXPECT_EQ(Ozrik_WuLines::Blend_Byte(c.a, c.b, c.f), c.want)
            << int(c.a) << " " << int(c.b) << " " << c.f;
}

TEST_F(DrawingTest, ThickHorizontalLineCoversTwoRowsAndLeavesTheThird) {
    cDIBSection dib;
    grey(dib, 14, 10, 50);
    const RGBTRIPLE red{0, 0, 255};
    Draw_Wu_Line(*dib.hDC(), 10, 5, 0, 5, red, 2, false);  // walked from the left all the same
    for (int x = 0; x <= 10; ++x) {
        EXPECT_EQ(bgr(dib, x, 4), (Bgr{0, 0, 255})) << x;
        EXPECT_EQ(bgr(dib, x, 5), (Bgr{0, 0, 255})) << x;
        EXPECT_EQ(bgr(dib, x, 6), g(50)) << x;
        EXPECT_EQ(bgr(dib, x, 3), g(50)) << x;
    }
    // Column 10 is an end of the line and is drawn; 11 is the first column past it.
    EXPECT_EQ(bgr(dib, 11, 5), g(50));
}

TEST_F(DrawingTest, ThinLineSplitsItsWeightBetweenTwoPixels) {
    cDIBSection dib;
    grey(dib, 8, 6, 0);
    Draw_Wu_Line(*dib.hDC(), 0, 0, 4, 1, RGBTRIPLE{200, 200, 200}, 1, false);
    // Step i: t = i / 4; row floor(t) gets 200 * (1 - frac), the row below 200 * frac.
    const int want[5][2] = {{200, 0}, {150, 50}, {100, 100}, {50, 150}, {0, 0}};
    // The loop stops before step 4, where t reaches 1 and the full weight moves down to row 1;
    // that step is checked on its own below.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bgr(dib, i, 0), g(want[i][0])) << i;
        EXPECT_EQ(bgr(dib, i, 1), g(want[i][1])) << i;
    }
    EXPECT_EQ(bgr(dib, 4, 1), g(200));  // t = 1: the full colour on row 1
    EXPECT_EQ(bgr(dib, 4, 2), g(0));
    EXPECT_EQ(bgr(dib, 5, 1), g(0));
}

TEST_F(DrawingTest, DashedSteepLineSkipsItsGaps) {
    std::string drawn_dashed, drawn_whole;
    for (bool dashed : {true, false}) {
        cDIBSection dib;
        grey(dib, 10, 34, 0);
        Draw_Wu_Line(*dib.hDC(), 5, 30, 5, 0, RGBTRIPLE{255, 255, 255}, 1, dashed);
        std::string& drawn = dashed ? drawn_dashed : drawn_whole;
        for (int y = 0; y <= 31; ++y) {
            drawn += bgr(dib, 5, y) == g(255) ? '#' : '.';
            EXPECT_EQ(bgr(dib, 6, y), g(0));  // frac 0: the second edge gets nothing
        }
    }
    // Rows 0 to 8 and 20 to 29 are drawn. Row 30, an end point that the whole line does draw,
    // falls in a gap here, and row 31 lies past both lines.
    EXPECT_EQ(drawn_dashed, "#########...........##########..");
    EXPECT_EQ(drawn_whole, std::string(31, '#') + ".");
}

TEST_F(DrawingTest, EqualPointsDrawNothingAndOverflowRaises) {
    cDIBSection dib;
    grey(dib, 4, 4, 9);
    Draw_Wu_Line(*dib.hDC(), 2, 2, 2, 2, RGBTRIPLE{255, 255, 255}, 3, false);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(bgr(dib, x, y), g(9));
    try {
        // Each end fits a 16-bit integer, but the distance between them, 60000, does not.
        Draw_Wu_Line(*dib.hDC(), -30000, 0, 30000, 0, RGBTRIPLE{}, 1, false);
        FAIL() << "no overflow";
    } catch (const platform::VbError& e) {
        EXPECT_EQ(e.number(), 6);
    }
}

TEST_F(DrawingTest, ShapesUseTheirPenAndBrushAndRestoreTheSurface) {
    cDIBSection dib;
    grey(dib, 12, 12, 0);
    gdi::Surface& dc = *dib.hDC();
    const gdi::Pen pen_before = dc.pen;
    EXPECT_EQ(modAPIDraw::Draw_Line(&dc, 1, 1, 6, 1, gdi::PS_SOLID, 1, gdi::RGB(255, 0, 0)), 1);
    EXPECT_EQ(bgr(dib, 1, 1), (Bgr{0, 0, 255}));
    EXPECT_EQ(bgr(dib, 5, 1), (Bgr{0, 0, 255}));
    EXPECT_EQ(bgr(dib, 6, 1), g(0));  // the end point is left out

    // Corners given the other way round: the same rectangle.
    EXPECT_EQ(
        modAPIDraw::Draw_Rectangle(&dc, 10, 10, 3, 3, gdi::RGB(0, 0, 255), 0, modAPIDraw::BS_SOLID,
                                   gdi::PS_SOLID, 1, gdi::RGB(0, 255, 0)),
        1);
    EXPECT_EQ(bgr(dib, 3, 3), (Bgr{0, 255, 0}));
    EXPECT_EQ(bgr(dib, 6, 6), (Bgr{255, 0, 0}));
    // The right and bottom edges are left out, so the corner given as (10, 10) keeps the
    // background.
    EXPECT_EQ(bgr(dib, 10, 10), g(0));
    EXPECT_EQ(dc.pen.colour, pen_before.colour);
    EXPECT_EQ(dc.pen.width, pen_before.width);

    EXPECT_EQ(modAPIDraw::Draw_Ellipse(&dc, 0, 0, 12, 12, 0, 0, modAPIDraw::BS_HOLLOW,
                                       gdi::PS_SOLID, 1, gdi::RGB(255, 255, 255)),
              1);
    EXPECT_EQ(bgr(dib, 6, 6), (Bgr{255, 0, 0}));  // hollow: the inside stays

    dialogs.answer_msgbox();
    // Without a surface the error ends in a message box and a return of 0, and no exception
    // reaches the caller.
    EXPECT_EQ(modAPIDraw::Draw_Line(nullptr, 0, 0, 1, 1, 0, 1, 0), 0);
    EXPECT_EQ(dialogs.messages().back(), "6");
}

}  // namespace
