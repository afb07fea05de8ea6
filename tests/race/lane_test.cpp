/*
 * Checks the line geometry and the lane markers. A Class_line turns a distance along it, or a row
 * or column offset, into a 16-bit coordinate, and raises a VbError where that would divide by zero
 * or overflow. A Cls_lane tells whether a point lies in its square, and lane_colours() picks
 * colours by the result.
 */
#include "race/lane.h"

#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "platform/vb_error.h"
#include "tests/support/fixture.h"

namespace {

namespace gdi = platform::gdi;

TEST(ClassLine, CoordinatesAlongTheLine) {
    Class_line l;
    l.Start_Point(100, 50);
    l.End_Point(130, 950);
    // The root of 30 x 30 + 900 x 900 is just under 900.5 and gives 900. Halfway along, at 450,
    // the line has moved 15 columns and 450 rows from its start.
    EXPECT_EQ(l.Line_Length(), 900);
    EXPECT_EQ(l.X_coord(450), 115);
    EXPECT_EQ(l.Y_coord(450), 500);
    EXPECT_EQ(l.X_Coord_by_Y(450), 115);
    EXPECT_EQ(l.Y_Coord_by_X(-15), 500);

    struct Case {
        int16_t x2, y2, length;
    } cases[] = {{3, 4, 5}, {1, 1, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        Class_line s;
        s.End_Point(c.x2, c.y2);
        EXPECT_EQ(s.Line_Length(), c.length);
    }
}

TEST(ClassLine, ZeroDivisorsRaiseInsteadOfDividing) {
    // Gives the number of the error raised, or 0 when the call returns: 11 is Visual Basic's
    // division by zero and 6 its overflow.
    auto number = [](auto&& call) {
        try {
            call();
        } catch (const platform::VbError& e) {
            return e.number();
        }
        return 0;
    };
    Class_line point;  // both ends equal: length 0
    point.Line_Length();
    EXPECT_EQ(number([&] { point.X_coord(1); }), 11);
    EXPECT_EQ(number([&] { point.Y_coord(1); }), 11);
    Class_line flat;
    flat.End_Point(10, 0);
    flat.Line_Length();
    EXPECT_EQ(number([&] { flat.X_Coord_by_Y(3); }), 11) << "horizontal: no column by row";
    EXPECT_EQ(flat.Y_Coord_by_X(3), 0);
    Class_line upright;
    upright.End_Point(0, 10);
    upright.Line_Length();
    EXPECT_EQ(number([&] { upright.Y_Coord_by_X(3); }), 11) << "vertical: no row by column";
    Class_line far;
    far.End_Point(1, 1);
    far.Line_Length();
    EXPECT_EQ(number([&] { far.X_coord(32767); }), 0);
    // From column 0 the result is 32767, the largest 16-bit value; the new start takes it out of
    // range.
    far.Start_X = 30000;
    EXPECT_EQ(number([&] { far.X_coord(32767); }), 6) << "beyond 16 bits";
}

TEST(ClsLane, WithinIsStrictAtHalfTheSquare) {
    Cls_lane lane;
    lane.Lane_pos_X(100);
    lane.Lane_pos_Y(300);
    // A point 12.5 from the centre is exactly on the edge and counts as outside.
    EXPECT_FALSE(lane.Within(112.5f, 300));
    EXPECT_FALSE(lane.Within(87.5f, 300));
    EXPECT_TRUE(lane.Within(112.4f, 287.6f));
    lane.Lane_pos_X(100.5);
    EXPECT_EQ(lane.X(), 100) << "halves to even";
}

TEST(ClsLane, ColoursByResult) {
    const auto grey = lane_colours(0);
    EXPECT_EQ(grey.fill, gdi::RGB(200, 200, 200));
    EXPECT_EQ(grey.number, gdi::RGB(120, 120, 120));
    EXPECT_EQ(lane_colours(999999999).outline, grey.outline);
    EXPECT_EQ(lane_colours(100000002).outline, gdi::RGB(255, 0, 0));
    EXPECT_EQ(lane_colours(100000002).fill, gdi::RGB(255, 255, 255));
    EXPECT_EQ(lane_colours(60000).outline, gdi::RGB(0, 0, 255));
    EXPECT_EQ(lane_colours(-10).outline, gdi::RGB(0, 0, 0));
}

}  // namespace
