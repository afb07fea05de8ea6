/*
 * Checks how boats crossing the goal line are detected, from the colour test of a single pixel up
 * to the scan of a whole recording. The goal line gives one column for a picture row; the pixel
 * there and its left and right neighbours are held against the trigger limits, and the hits are
 * counted per lane band. A detector keeps its bands from one field to the next, so setup comes
 * first and a field's result depends on the fields before it, unless all lanes are asked for. The
 * band tests paint a small picture by hand; the last test scans a simulated recording by two
 * decoding routes and compares them.
 */
#include "race/auto_detect.h"

#include <gtest/gtest.h>

#include "capture/dib_section.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "platform/gdi.h"
#include "recording/video_file_handler.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"

namespace {

namespace gdi = platform::gdi;
using namespace kw::judging;

// Line_Length comes last because it needs both end points.
Class_line line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    Class_line l;
    l.Start_Point(x1, y1);
    l.End_Point(x2, y2);
    l.Line_Length();
    return l;
}

// The limits stand in the order hue minimum, hue maximum, saturation minimum, luminance minimum,
// luminance maximum. The asserts first place the yellow's hue strictly between 40 and 88; each
// case then moves a limit onto, or below, the measured value, so a changed flag has only that
// limit as its cause.
TEST(TriggerTest, LimitsAreStrictAndTheLuminanceMaximumTakesNoPart) {
    const uint32_t yellow = gdi::RGB(230, 200, 40);
    const HSV_Result c = RGB_To_HSV(static_cast<int32_t>(yellow));
    ASSERT_GT(c.hue, 40);
    ASSERT_LT(c.hue, 88);
    const TriggerLimits design;
    EXPECT_TRUE(test_colour(yellow, design).hit());
    struct Case {
        const char* what;
        TriggerLimits limits;
        bool hit, h, s, l;
    } cases[] = {
        {"hue at the minimum", {double(c.hue), 88, 40, 50, 123}, false, false, true, true},
        {"hue at the maximum", {40, double(c.hue), 40, 50, 123}, false, false, true, true},
        {"saturation at the minimum",
         {40, 88, double(c.saturation), 50, 123},
         false,
         true,
         false,
         true},
        {"luminance at the minimum", {40, 88, 40, double(c.value), 123}, false, true, true, false},
        {"luminance above the maximum",
         {40, 88, 40, 50, double(c.value) - 10},
         true,
         true,
         true,
         true},
    };
    // The three flags are checked besides the overall hit, so a case that fails for the wrong
    // component shows up.
    for (const Case& k : cases) {
        const TriggerTest t = test_colour(yellow, k.limits);
        EXPECT_EQ(t.hit(), k.hit) << k.what;
        EXPECT_EQ(t.trig_H, k.h) << k.what;
        EXPECT_EQ(t.trig_S, k.s) << k.what;
        EXPECT_EQ(t.trig_L, k.l) << k.what;
    }
    // A point outside the field reads as the invalid colour: white, which never triggers.
    EXPECT_FALSE(test_colour(gdi::CLR_INVALID, {-1, 361, 0, 0, 0}).hit());
}

// An unusable part leaves its own place empty and the later ones do not move up: in
// "30,abc,20,,35" the 20 is still the third level. Blanks around a number are dropped, infinity
// and NaN count as no number, and a sixth part is ignored.
TEST(TriggerLevels, PartsThatAreNotNumbersAreLeftOut) {
    struct Case {
        const char* text;
        std::array<const char*, 5> parts;  // nullptr: the caption stays
    } cases[] = {
        {"30,70,20,100,35", {"30", "70", "20", "100", "35"}},
        {"45,90", {"45", "90", nullptr, nullptr, nullptr}},
        {"30,abc,20,,35", {"30", nullptr, "20", nullptr, "35"}},
        {" 12.5 ,inf,nan,7,8,9", {"12.5", nullptr, nullptr, "7", "8"}},
        {"", {nullptr, nullptr, nullptr, nullptr, nullptr}},
    };
    for (const Case& c : cases) {
        const auto parts = parse_trigger_levels(c.text);
        for (size_t i = 0; i < 5; ++i) {
            // value_or turns a missing part into a readable mismatch instead of an access to an
            // empty optional.
            if (c.parts[i])
                EXPECT_EQ(parts[i].value_or("(none)"), c.parts[i]) << c.text << " part " << i;
            else
                EXPECT_FALSE(parts[i]) << c.text << " part " << i;
        }
    }
    EXPECT_EQ(trigger_levels_text({"40", "88", "50", "123", "40"}), "40,88,50,123,40");
}

TEST(GoalColumn, RowsWithoutASinglePointAreNotTested) {
    int32_t x = -1;
    // Row 500 lies 450 of 900 rows down the line, so the column is half of the 30 columns further
    // right: 100 + 15 = 115.
    EXPECT_TRUE(goal_column(line(100, 50, 130, 950), 500, x));
    EXPECT_EQ(x, 115);
    EXPECT_TRUE(goal_column(line(20, 0, 20, 99), 7, x));
    EXPECT_EQ(x, 20);
    // Both ends share a row here, so the slope has no row difference to divide by. The last case
    // has a difference of one row: at row 20000 the column would be 20000 x 30000 = 600000000,
    // which must be refused and not cut down to 16 bits.
    EXPECT_FALSE(goal_column(line(10, 40, 90, 40), 40, x)) << "horizontal";
    EXPECT_FALSE(goal_column(line(10, 40, 10, 40), 40, x)) << "a point";
    // Nearly horizontal: far rows have columns beyond 16 bits.
    EXPECT_FALSE(goal_column(line(0, 0, 30000, 1), 20000, x));
}

// A field of 40 x 100, grey, with a vertical goal line at column 20 and yellow runs.
class Bands : public ::testing::Test {
  protected:
    cDIBSection pic;
    std::vector<Cls_lane> lanes;
    Class_line goal = line(20, 0, 20, 99);
    // A lane's Y position is the lower edge of its band; the upper edge is the lane before's, or
    // for the first lane the top row given to setup. That is why the tests pass 10 there.
    void SetUp() override {
        pic.Create(40, 100);
        pic.Fill_with_RGB(gdi::RGB(90, 90, 90));
        for (int i = 0; i < 3; ++i) {
            Cls_lane l;
            l.Lane_number(static_cast<int16_t>(i + 1));
            l.Lane_pos_X(5);
            l.Lane_pos_Y(30 + 30 * i);  // bands 10..30, 30..60, 60..90
            lanes.push_back(l);
        }
    }
    // Both ends of each range are painted, so 40 to 41 is two rows. The paint stays in the
    // picture, and a later call adds to it.
    void paint(int x0, int x1, int y0, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) gdi::SetPixel(*pic.hDC(), x, y, gdi::RGB(240, 220, 0));
    }
};

// A band triggers at three rows hit in the goal column itself. Band 2 has only rows 40 and 41, so
// its two hits at the centre and two on the right are not enough; band 3 has five. The returned
// numbers are indices into bands(), counted from 0: index 2 is lane 3.
TEST_F(Bands, ThreeCentreHitsTriggerAndATriggeredBandIsSkipped) {
    AutoDetector d;
    d.setup(lanes, 10);
    ASSERT_EQ(d.bands().size(), 3u);
    EXPECT_EQ(d.bands()[0].Top_Y, 10);
    EXPECT_EQ(d.bands()[2].Top_Y, 60);
    EXPECT_EQ(d.bands()[2].Bottom_Y, 90);
    EXPECT_EQ(d.bands()[1].lane, 2);

    paint(20, 21, 40, 41);  // band 2: two rows, the right neighbour too
    paint(19, 20, 70, 74);  // band 3: five rows, the left neighbour too
    const TriggerLimits limits;
    auto hits = d.test(FieldPixels(pic), goal, limits, false);
    EXPECT_EQ(hits, std::vector<size_t>{2});
    EXPECT_TRUE(d.hit());
    EXPECT_EQ(d.bands()[1].Centre_Hits, 2);
    EXPECT_EQ(d.bands()[1].Right_Hits, 2);
    EXPECT_EQ(d.bands()[1].Left_Hits, 0);
    EXPECT_FALSE(d.bands()[1].Triggered);
    EXPECT_EQ(d.bands()[2].Centre_Hits, 5);
    EXPECT_EQ(d.bands()[2].Left_Hits, 5);

    // Next field: band 2 reaches three rows; band 3, triggered, is not tested again.
    paint(20, 20, 42, 42);
    // Row 42 joins rows 40 and 41, which are still yellow, and makes three. Band 3 is still yellow
    // too, so its absence from the result shows that it was skipped.
    hits = d.test(FieldPixels(pic), goal, limits, false);
    EXPECT_EQ(hits, std::vector<size_t>{1});
    EXPECT_EQ(d.bands()[2].Centre_Hits, 5) << "kept from its hit";
    // All lanes: every band afresh.
    hits = d.test(FieldPixels(pic), goal, limits, true);
    EXPECT_EQ(hits, (std::vector<size_t>{1, 2}));
}

// The whole picture is yellow, so a row tested by mistake would count as a hit; empty results
// therefore mean that no row was tested. The two lines are a horizontal one and a single point.
TEST_F(Bands, AGoalLineWithoutColumnsTestsNothingAndSamplesNothing) {
    paint(0, 39, 0, 99);
    AutoDetector d;
    d.setup(lanes, 10);
    for (const Class_line& g : {line(0, 50, 39, 50), line(20, 50, 20, 50)}) {
        EXPECT_TRUE(d.test(FieldPixels(pic), g, {}, true).empty());
        EXPECT_EQ(d.bands()[0].Centre_Hits, 0);
        EXPECT_FALSE(sample_goal_colours(FieldPixels(pic), g, 10, 90));
    }
    // The last marker above the top row: no row to sample.
    EXPECT_FALSE(sample_goal_colours(FieldPixels(pic), goal, 60, 59));
    // Without markers there are no bands.
    d.setup({}, 10);
    EXPECT_TRUE(d.test(FieldPixels(pic), goal, {}, true).empty());
}

// Ten yellow and ten grey rows weigh the same, so the mean value is the plain average of the two
// colours. The highest hue comes from the yellow, the lowest saturation, 0, from the grey.
TEST_F(Bands, GoalColoursAreSampledAlongTheLine) {
    paint(20, 20, 0, 9);  // rows 0..9 yellow, 10..19 grey
    const auto s = sample_goal_colours(FieldPixels(pic), goal, 0, 19);
    ASSERT_TRUE(s);
    const HSV_Result y = RGB_To_HSV(static_cast<int32_t>(gdi::RGB(240, 220, 0)));
    const HSV_Result g = RGB_To_HSV(static_cast<int32_t>(gdi::RGB(90, 90, 90)));
    EXPECT_EQ(s->rows, 20);
    EXPECT_EQ(s->max.hue, y.hue);
    EXPECT_EQ(s->min.saturation, 0);
    EXPECT_EQ(s->avg.value, kw::round_half_even((y.value + g.value) / 2.0));
    // Rows outside the picture read as white.
    const auto outside = sample_goal_colours(FieldPixels(pic), goal, 200, 201);
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->avg.value, 100);
}

// A scan that decodes only the goal line's columns finds what the scan of whole fields
// finds, field for field, along a straight and a slanted goal line of the simulated race.
class RecordedScan : public kw::test::Fixture {
  protected:
    // The base class sets up first, so the globals given here are the ones the test runs with.
    void SetUp() override {
        Fixture::SetUp();
        g_Program_Name = "Kelpwave_HDMI, Full v.";  // a recording's header holds a heat
        g_Kelpwave_Mode = true;
    }
};

TEST_F(RecordedScan, DecodingTheGoalLineAloneFindsWhatWholeFieldsShow) {
    const kw::test::SimulatedHeat heat;
    const std::string path = (temp_dir() / "heat.qx3").string();
    kw::test::make_simulated_heat(path, heat);
    // The lanes share the height between 12 percent from the top and 2 percent from the bottom.
    // With a height of 1000, y0 is 120 and lh is 860 / 8 = 107, so the first lane's lower edge is
    // row 226 and the eighth's is row 975.
    const int h = heat.camera_height, y0 = h * 12 / 100, lh = (h - h * 2 / 100 - y0) / 8;
    std::vector<Cls_lane> lanes(8);
    for (int k = 0; k < 8; ++k) {
        lanes[static_cast<size_t>(k)].Lane_number(static_cast<int16_t>(k + 1));
        lanes[static_cast<size_t>(k)].Lane_pos_Y(y0 + (k + 1) * lh - 1);
    }
    const auto col = static_cast<int16_t>(heat.finish_column());
    const auto bottom = static_cast<int16_t>(h - 1);
    const TriggerLimits limits{25, 70, 40, 50, 123};  // the yellow and the orange boat
    for (const Class_line& goal : {line(col, 0, col, bottom), line(col - 5, 0, col + 6, bottom)}) {
        // Each route has its own handler and its own detector, so neither decoded fields nor
        // triggered bands pass from one to the other.
        cls_VideoFile_handler alone, whole;
        ASSERT_TRUE(alone.Open_File(path));
        ASSERT_TRUE(whole.Open_File(path));
        AutoDetector a, b;
        a.setup(lanes, static_cast<int16_t>(y0));
        b.setup(lanes, static_cast<int16_t>(y0));
        int found = 0;
        // Fields count from 1, two to a frame.
        for (int32_t field = 1; field <= 2 * heat.frames; ++field) {
            std::vector<size_t> hits;
            ASSERT_TRUE(a.test_field(alone, field, goal, limits, false, hits));
            ASSERT_TRUE(whole.prepare_field(field));
            EXPECT_EQ(hits, b.test(FieldPixels(whole.field_picture()), goal, limits, false))
                << "field " << field;
            // The counts are compared as well, since two scans can report the same hits from
            // different pixels.
            for (size_t i = 0; i < a.bands().size(); ++i) {
                EXPECT_EQ(a.bands()[i].Centre_Hits, b.bands()[i].Centre_Hits) << field;
                EXPECT_EQ(a.bands()[i].Left_Hits, b.bands()[i].Left_Hits) << field;
                EXPECT_EQ(a.bands()[i].Right_Hits, b.bands()[i].Right_Hits) << field;
            }
            found += static_cast<int>(hits.size());
        }
        // Triggered bands are skipped, so each boat counts once. The total also keeps the test
        // from passing when both routes agree on finding nothing.
        EXPECT_EQ(found, 2) << "lanes 1 and 5 cross the line";
    }
}

}  // namespace
