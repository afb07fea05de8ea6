#include "race/field_time.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using kw::viewer::compute_field_time;
using kw::viewer::FieldTimeInput;

// A sample captured elapsed ms after the start, by time stamps.
FieldTimeInput stamped(int32_t elapsed, int16_t field, int32_t start = 5000000) {
    FieldTimeInput in;
    in.start_mill = start;
    in.capture_mill =
        static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(elapsed));
    in.field_to_show = field;
    return in;
}

TEST(FieldTime, TimeStampTimingRoundsToTheFrameGridAndTimesField2Later) {
    struct Case {
        int32_t elapsed;
        int16_t field;
        int32_t heat_time;
        const char* text;
    } cases[] = {
        {1234, 1, 1240, " 00:01,24"},
        {1234, 2, 1260, " 00:01,26"},
        {20, 1, 0, " 00:00,00"},
        {60, 1, 80, " 00:00,08"},
        {100, 1, 80, " 00:00,08"},
        {140, 1, 160, " 00:00,16"},
        {-60, 1, -80, "-00:00,08"},
        {-1200, 1, -1200, "-00:01,20"},
        {3723450, 1, 3723440, " 1:02:03,44"},
    };
    for (const auto& c : cases) {
        const auto t = compute_field_time(stamped(c.elapsed, c.field));
        EXPECT_EQ(t.heat_time_mill, c.heat_time) << c.elapsed << " field " << c.field;
        EXPECT_EQ(t.rounding_mill, t.elapsed_rounded_mill - c.elapsed);
        EXPECT_EQ(kw::viewer::elapsed_text(t.heat_time_mill), c.text) << c.elapsed;
    }
}

TEST(FieldTime, WholeFramesShowTheirOwnTimeInBothFields) {
    // 50 frames a second, each a whole picture: a frame 2900 ms or 2940 ms after the start
    // is at that time, not on the 40 ms grid of a 25-frame recording (2880, 2960), and its
    // second field is the same picture at the same moment.
    struct Case {
        int32_t elapsed;
        int16_t field;
        int32_t heat_time;
    } cases[] = {
        {2900, 1, 2900}, {2900, 2, 2900}, {2940, 1, 2940}, {2940, 2, 2940},
        {2913, 2, 2913}, {-20, 1, -20},   {0, 2, 0},
    };
    for (const auto& c : cases) {
        FieldTimeInput in = stamped(c.elapsed, c.field);
        in.whole_frames = true;
        in.capture_local = 50607460;
        const auto t = compute_field_time(in);
        EXPECT_EQ(t.heat_time_mill, c.heat_time) << c.elapsed << " field " << c.field;
        EXPECT_EQ(t.capture_local, 50607460) << c.elapsed << " field " << c.field;
    }
    // Counted frames are 20 ms apart.
    FieldTimeInput in;
    in.whole_frames = true;
    in.frame_count = true;
    in.start_hdmi_events = 1000;
    in.capture_hdmi_events = 1026;
    for (int16_t field : {1, 2}) {
        in.field_to_show = field;
        EXPECT_EQ(compute_field_time(in).heat_time_mill, 520) << "field " << field;
    }
}

TEST(FieldTime, ElapsedTicksWrapAcrossTheTickOverflow) {
    // Start 100 ms before the 32-bit tick wraps, sample 1134 ms after it.
    const auto t = compute_field_time(stamped(1234, 1, INT32_MAX - 99));
    EXPECT_EQ(t.elapsed_mill, 1234);
    EXPECT_EQ(t.heat_time_mill, 1240);
}

TEST(FieldTime, FrameCountTimingCountsFramesFromTheStart) {
    FieldTimeInput in;
    in.frame_count = true;
    in.start_hdmi_events = 1000;
    in.capture_hdmi_events = 1026;
    in.start_mill = 0;
    in.capture_mill = 999999;  // ignored by this method
    in.field_to_show = 1;
    EXPECT_EQ(kw::viewer::elapsed_text(compute_field_time(in).heat_time_mill), " 00:01,04");
    in.field_to_show = 2;
    EXPECT_EQ(kw::viewer::elapsed_text(compute_field_time(in).heat_time_mill), " 00:01,06");
}

TEST(FieldTime, WithoutARegisteredStartTheSampleValuesShow) {
    FieldTimeInput in;
    in.capture_mill = 3723455;  // grid: 3723440
    in.capture_hdmi_events = 30;
    in.capture_local = 50607460;
    in.field_to_show = 2;
    auto t = compute_field_time(in);
    EXPECT_EQ(t.heat_time_mill, 3723460);
    EXPECT_EQ(t.capture_local, 50607480) << "the clock time of field 2 is 20 ms later";
    in.frame_count = true;
    t = compute_field_time(in);
    EXPECT_EQ(t.heat_time_mill, 30 * 40 + 20);
}

TEST(FieldTime, DeltaShowsDashesBeforeTheReference) {
    EXPECT_EQ(kw::viewer::delta_text(1240, 1240), " 00:00,00");
    EXPECT_EQ(kw::viewer::delta_text(1260, 1240), " 00:00,02");
    EXPECT_EQ(kw::viewer::delta_text(-1200, 1240), "---");
}

TEST(FieldTime, LabelsOfARecording) {
    EXPECT_EQ(kw::viewer::start_time_text(((9 * 60 + 23) * 60 + 45) * 1000 + 670), " 9:23:45,");
    EXPECT_EQ(kw::viewer::start_time_text(((10 * 60 + 23) * 60 + 45) * 1000 + 670), " 10:23:45");
    EXPECT_EQ(kw::viewer::start_time_text(0), " 00:00,00");
    EXPECT_EQ(kw::viewer::frame_size_text(1080, 440, true), "1080*440R");
    EXPECT_EQ(kw::viewer::frame_size_text(440, 1080, false), "440*1080");
    EXPECT_EQ(kw::viewer::file_size_text(3, static_cast<int64_t>(118.4 * 1048576)), "3/118.4 MB");
    EXPECT_EQ(kw::viewer::file_size_text(1, 32016), "1/0.0 MB");
    EXPECT_EQ(kw::viewer::field_number_text(1), "0001");
    EXPECT_EQ(kw::viewer::field_number_text(32766), "32766");
}

TEST(FieldTime, CommandLineStripsQuotesOnlyWhenBothEndsAreQuotes) {
    struct Case {
        const char* line;
        const char* path;
    } cases[] = {
        {"\"/races/heat 1.qx3\"", "/races/heat 1.qx3"},
        {"/races/heat1.qx3", "/races/heat1.qx3"},
        {"  /races/heat1.qx3 ", "/races/heat1.qx3"},
        {"\"/races/heat1.qx3", "\"/races/heat1.qx3"},
        {"\"\"", ""},
        {"", ""},
        {"x", "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(kw::viewer::command_line_path(c.line), c.path) << c.line;
}

}  // namespace
