/*
 * Draws the goal line, the lane markers and the top delimiter on a layer of 200 by 100 pixels and
 * reads single pixels back to check what was drawn and what was left out. The drawing calls take
 * their input from globals, so a test sets the flags and positions first, draws, then probes. The
 * layer is copied over a picture, where pixels in the key colour leave the picture as it is. The
 * last test works without pixels: it writes settings, loads them and compares the lane and goal
 * line globals.
 */
#include "race/overlay.h"

#include <gtest/gtest.h>

#include <vector>

#include "capture/dib_section.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "platform/gdi.h"
#include "race/lane_setup.h"
#include "tests/support/fixture.h"

namespace {

namespace gdi = platform::gdi;
using namespace kw::judging;

class Overlay : public kw::test::Fixture {
  protected:
    // The key colour must be set before Clear_Graphics, which fills the new layer with it; the
    // pixel checks for "nothing drawn" compare against this grey.
    void SetUp() override {
        Fixture::SetUp();
        g_Key_Colour = gdi::RGB(128, 128, 128);
        g_Lane_Line_Length = 200;
        create_layer(200, 100);
        Clear_Graphics();
    }
    gdi::Colour at(int x, int y) { return gdi::GetPixel(*g_Draw_DIB().hDC(), x, y); }
    // Both ends of the x range are included. Scanning a short range instead of one pixel leaves
    // room for the pen's width.
    bool row_has(int y, int x0, int x1, gdi::Colour c) {
        for (int x = x0; x <= x1; ++x)
            if (at(x, y) == c) return true;
        return false;
    }
};

TEST_F(Overlay, MarkerAndGoalLinePixels) {
    EXPECT_EQ(at(0, 0), g_Key_Colour);
    EXPECT_EQ(at(199, 99), g_Key_Colour);

    g_Show_Goalline = true;
    g_File_Goalline_X1 = 10;
    g_File_Goalline_Y1 = 10;
    g_File_Goalline_X2 = 10;
    g_File_Goalline_Y2 = 90;
    Draw_Goal_line();
    EXPECT_TRUE(row_has(50, 8, 12, gdi::RGB(255, 255, 255)));
    EXPECT_FALSE(row_has(50, 14, 60, gdi::RGB(255, 255, 255)));
    EXPECT_EQ(at(10, 95), g_Key_Colour);
    // An end box reaches 6 pixels around its point, so one at (10, 10) would cover 4 to 16 and its
    // sides would cross row 5.
    EXPECT_FALSE(row_has(5, 0, 199, gdi::RGB(0, 0, 255))) << "end boxes only in the live preview";

    g_Show_Lanes = true;
    g_Lanes.assign(1, Cls_lane{});
    g_Lanes[0].Lane_number(3);
    g_Lanes[0].Lane_pos_X(100);
    g_Lanes[0].Lane_pos_Y(50);
    g_Lanes[0].time(60000);
    g_Lanes_Drawn = 1;
    Draw_lanes(false);
    // Box 88..113 x 38..63: blue outline, white fill, three dotted red rows to the right.
    EXPECT_TRUE(row_has(38, 95, 105, gdi::RGB(0, 0, 255)) ||
                row_has(39, 95, 105, gdi::RGB(0, 0, 255)));
    EXPECT_FALSE(row_has(36, 0, 199, gdi::RGB(0, 0, 255)));
    // Column 91 lies 3 pixels inside the box's left edge at 88. The copies below probe this same
    // point again.
    EXPECT_EQ(at(91, 50), gdi::RGB(255, 255, 255));
    // Three adjacent rows at the circle's bottom (row 63, give or take the pen's row).
    std::vector<int> red_rows;
    for (int row = 0; row < 100; ++row)
        if (row_has(row, 114, 199, gdi::RGB(255, 0, 0))) red_rows.push_back(row);
    // This has to be an assertion that ends the test, because the next lines index red_rows up to
    // 2. The rows were gathered from top to bottom, so three entries with a span of 2 are
    // adjacent.
    ASSERT_EQ(red_rows.size(), 3u);
    EXPECT_EQ(red_rows[2] - red_rows[0], 2);
    EXPECT_NEAR(red_rows[1], 63, 1);
    EXPECT_FALSE(row_has(63, 0, 85, gdi::RGB(255, 0, 0))) << "not flipped: to the right";

    // Copied over a picture: the key colour lets the picture through.
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::black);
    copy_overlay(picture, 200, 100);
    EXPECT_EQ(picture.pixel(50, 50), qRgb(0, 0, 0));
    EXPECT_EQ(picture.pixel(91, 50), qRgb(255, 255, 255));
    // Stretched twice: each layer pixel covers two by two.
    QImage big(400, 200, QImage::Format_RGB32);
    big.fill(Qt::black);
    copy_overlay(big, 400, 200);
    // Layer pixel (91, 50) becomes the block from (182, 100) to (183, 101), so both of its corners
    // are white. Picture pixel (100, 100) comes from layer pixel (50, 50), which holds the key
    // colour.
    EXPECT_EQ(big.pixel(182, 100), qRgb(255, 255, 255));
    EXPECT_EQ(big.pixel(183, 101), qRgb(255, 255, 255));
    EXPECT_EQ(big.pixel(100, 100), qRgb(0, 0, 0));

    // A change of the layer is seen by the next copy.
    Clear_Graphics();
    // The picture has to be black again first: a copy skips key-coloured pixels, so the white from
    // the earlier copy would otherwise stay.
    picture.fill(Qt::black);
    copy_overlay(picture, 200, 100);
    EXPECT_EQ(picture.pixel(91, 50), qRgb(0, 0, 0));
}

TEST_F(Overlay, OptionsAndModesLeaveThingsOut) {
    g_Lanes.assign(1, Cls_lane{});
    g_Lanes[0].Lane_pos_X(100);
    g_Lanes[0].Lane_pos_Y(50);
    g_Lanes_Drawn = 1;
    // Each of the two Draw_lanes calls is stopped by a different condition: first the lanes are
    // switched off, then they are on but marathon mode is set.
    g_Show_Lanes = false;
    Draw_lanes(false);
    g_Show_Lanes = true;
    g_Marathon_Mode = true;
    Draw_lanes(false);
    g_Marathon_Mode = false;
    g_Show_Goalline = false;
    // With run mode 1 the line comes from g_Goalline_*, while the first test, which leaves the
    // mode alone, gets its line from g_File_Goalline_*.
    g_Run_Mode = 1;
    g_Goalline_X1 = 50;
    g_Goalline_Y1 = 50;
    g_Goalline_X2 = 150;
    g_Goalline_Y2 = 50;
    Draw_Goal_line();
    // One scan covers the three calls above, since lane outlines and end boxes are both blue. The
    // goal line itself is not blue, so its midpoint (100, 50) is checked separately.
    for (int y = 0; y < 100; ++y) ASSERT_FALSE(row_has(y, 0, 199, gdi::RGB(0, 0, 255))) << y;
    EXPECT_EQ(at(100, 50), g_Key_Colour);

    // The live preview: the settings' line, inverted, with its end boxes.
    g_Show_Goalline = true;
    g_Invert_Goalline = true;
    Draw_Goal_line();
    EXPECT_TRUE(row_has(50, 60, 140, gdi::RGB(25, 25, 25)));
    EXPECT_EQ(at(44, 47), gdi::RGB(0, 0, 255)) << "box from (44, 44) to (56, 56)";
    // An equal pair of end points draws nothing (and divides by nothing).
    Clear_Graphics();
    g_Goalline_X2 = 50;
    Draw_Goal_line();
    EXPECT_EQ(at(50, 50), g_Key_Colour);

    Draw_Top_Delimiter(5);
    EXPECT_TRUE(row_has(5, 10, 20, gdi::RGB(0, 0, 255)));
    EXPECT_EQ(at(5, 5), g_Key_Colour) << "from 5 % of the width";
}

TEST_F(Overlay, LaneSetUpFromTheSettings) {
    g_Ini_file_path = (xdg_data_home() / "Kelpwave_HDMI.ini").string();
    // Seven is an arbitrary count that differs from the 16 slots and from the 5 stored later, so
    // an overwrite would show.
    g_Lane_Count = 7;
    Load_Lanes();
    ASSERT_EQ(g_Lanes.size(), 16u);
    EXPECT_EQ(g_Lanes[15].X(), 225);
    EXPECT_EQ(g_Lanes[15].Y(), 300);
    EXPECT_EQ(g_Lanes[15].Lane_number(), 15);
    EXPECT_EQ(g_Lane_Count, 7) << "unchanged without stored lanes";

    // Each lane takes eight digits, four for X and four for Y: "01230456" gives 123 and 456. The
    // 40 digits fill slots 0 to 4; slot 5 has none and comes out at 20 and 30.
    Write_Ini_Value("Dedoz", "Lanes", "0123045600100020001000300010004000100050", g_Ini_file_path);
    Write_Ini_Value("Dedoz", "Lane_num", "5", g_Ini_file_path);
    Load_Lanes();
    ASSERT_EQ(g_Lanes.size(), 16u);
    EXPECT_EQ(g_Lanes[0].X(), 123);
    EXPECT_EQ(g_Lanes[0].Y(), 456);
    EXPECT_EQ(g_Lanes[4].Y(), 50);
    EXPECT_EQ(g_Lanes[5].X(), 20);
    EXPECT_EQ(g_Lanes[5].Y(), 30);
    EXPECT_EQ(g_Lane_Count, 5);

    Write_Ini_Value("Dedoz", "Goalline_spri", "1,2,3,4", g_Ini_file_path);
    Write_Ini_Value("Dedoz", "Goalline_mara", "5,6,7,8", g_Ini_file_path);
    Write_Ini_Value("settings", "topdelim", "12,34", g_Ini_file_path);
    Load_Lane_Setup();
    EXPECT_EQ(g_Goalline_X1, 1);
    EXPECT_EQ(g_Goalline_Y2, 4);
    EXPECT_EQ(g_Top_Delimiter_X, 12);
    EXPECT_EQ(g_Top_Delimiter_Y, 34);
    // The mode decides which stored line is read at load time, so it must be set before
    // Load_Goalline. X1 then changes from 1 to 5.
    g_Marathon_Mode = true;
    Load_Goalline();
    EXPECT_EQ(g_Goalline_X1, 5);
}

}  // namespace
