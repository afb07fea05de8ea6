#include "race/field_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace {

using kw::viewer::compute_field_time;
using kw::viewer::FieldTimeInput;

// A sample captured elapsed ms after a start that is a frame of the sample's camera run:
// `counted` frames of the run lie between them (their stamps jitter by a few ms).
FieldTimeInput stamped(int32_t elapsed, int16_t field, int32_t start = 5000000,
                       int32_t counted = INT32_MIN) {
    FieldTimeInput in;
    in.start_mill = start;
    in.capture_mill =
        static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(elapsed));
    in.start_hdmi_events = 1000;
    in.capture_hdmi_events =
        1000 + (counted == INT32_MIN ? static_cast<int32_t>(std::lround(elapsed / 40.0)) : counted);
    in.field_to_show = field;
    return in;
}

TEST(FieldTime, AStartFramedInTheRunIsOnTheRunsGridAndField2IsLater) {
    struct Case {
        int32_t elapsed;
        int16_t field;
        int32_t heat_time;
        const char* text;
    } cases[] = {
        {1234, 1, 1240, " 00:01,24"},         {1234, 2, 1260, " 00:01,26"},
        {1206, 1, 1200, " 00:01,20"},         {-1200, 1, -1200, "-00:01,20"},
        {-1190, 1, -1200, "-00:01,20"},       {3723450, 1, 3723440, " 1:02:03,44"},
        {3723430, 2, 3723460, " 1:02:03,46"},
    };
    for (const auto& c : cases) {
        const auto in = stamped(c.elapsed, c.field);
        ASSERT_TRUE(kw::viewer::start_is_frame_of_run(in)) << c.elapsed;
        const auto t = compute_field_time(in);
        EXPECT_EQ(t.heat_time_mill, c.heat_time) << c.elapsed << " field " << c.field;
        EXPECT_EQ(t.rounding_mill, t.elapsed_rounded_mill - c.elapsed);
        EXPECT_EQ(kw::viewer::elapsed_text(t.heat_time_mill), c.text) << c.elapsed;
    }
    // The sample values keep their grid (the sample-data lines): halves to even.
    for (const auto& [elapsed, rounded] : std::vector<std::pair<int32_t, int32_t>>{
             {20, 0}, {60, 80}, {100, 80}, {140, 160}, {-60, -80}})
        EXPECT_EQ(compute_field_time(stamped(elapsed, 1)).elapsed_rounded_mill, rounded) << elapsed;
}

// The camera's runs and the boats' true crossings on the program's tick: each run's
// frames lie on its own grid (its first frame's tick + k x the period), counted from 1.
// The start comes from any source: a frame of a run, or its own moment. A lane's heat
// time must be its crossing less the start, whatever the grids, under both methods.
TEST(FieldTime, EveryLaneIsItsTrueCrossingLessTheStartWhateverTheStartAndTheRuns) {
    struct Run {
        int32_t first_tick;  // the tick of the run's frame 1
    };
    struct Case {
        const char* what;
        int32_t start;         // the start's moment
        int32_t start_events;  // frames of the start's run counted up to it (0: none)
        Run run;               // the run the lanes were captured in
        bool start_framed;     // the start is a frame of that run
    };
    const int32_t r1 = 7000013;  // run 1's grid
    const Case cases[] = {
        {"framed start, same run", r1 + 40 * 99, 100, {r1}, true},
        {"start while judging, the camera started again", 7004017, 0, {7009003}, false},
        {"the same stored with the stopped run's count", 7004017, 3, {7009003}, false},
        {"start half a period off the run's grid", r1 + 40 * 99 + 20, 0, {r1}, false},
        {"start at its moment 7 ms after a frame that came late", r1 + 40 * 99 + 7, 0, {r1}, false},
        {"start at its moment 1 ms after a frame, the camera running",
         r1 + 40 * 99 + 1,
         0,
         {r1},
         false},
        {"start at its moment 39 ms after a frame, the camera running",
         r1 + 40 * 99 + 39,
         0,
         {r1},
         false},
        {"framed start, the camera started again before the finish",
         r1 + 40 * 99,
         100,
         {7031029},
         false},
        {"framed start, the program killed and started again", r1 + 40 * 99, 100, {7090037}, false},
        {"start before the camera ever delivered", 7000500, 0, {7001001}, false},
        {"framed start, the 32-bit tick wrapping in the heat",
         INT32_MAX - 80 + 1,
         100,
         {INT32_MAX - 80 + 1 - 40 * 99},
         true},
    };
    // Crossings a whole number of frames into the run (the simulated boats' 5.64 s to 7.36 s
    // after the run's first frame), half a period apart where two lanes are close.
    const int32_t crossings[] = {5640, 5800, 6000, 6200, 6440, 6600, 6960, 7360, 7400};
    for (const Case& c : cases) {
        for (const bool frame_count : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (frame_count ? ", frame count" : ", time stamps"));
            std::vector<int32_t> shown;
            for (const int32_t at : crossings) {
                FieldTimeInput in;
                in.start_mill = c.start;
                in.start_hdmi_events = c.start_events;
                const int32_t frame = 1 + at / 40;  // counted from 1
                in.capture_mill = static_cast<int32_t>(static_cast<uint32_t>(c.run.first_tick) +
                                                       static_cast<uint32_t>(at));
                in.capture_hdmi_events = frame;
                in.frame_count = frame_count;
                const int32_t truth = platform::clock::tick_diff(in.capture_mill, c.start);
                for (const int16_t field : {1, 2}) {
                    in.field_to_show = field;
                    EXPECT_EQ(kw::viewer::start_is_frame_of_run(in), c.start_framed);
                    EXPECT_EQ(compute_field_time(in).heat_time_mill, truth + (field == 2 ? 20 : 0))
                        << "lane crossing " << at << " ms into the run, field " << field;
                }
                in.field_to_show = 1;
                shown.push_back(compute_field_time(in).heat_time_mill);
            }
            // Gaps are the crossings' gaps.
            for (size_t k = 1; k < shown.size(); ++k)
                EXPECT_EQ(shown[k] - shown[k - 1], crossings[k] - crossings[k - 1]);
        }
    }
}

TEST(FieldTime, AFramedStartKeepsTheRunsGridOverTheStampsJitter) {
    // A start that is a frame of the run and fields whose stamps stray by up to a quarter
    // period: on the grid, so places and gaps are whole frames, as counted.
    for (const int32_t jitter : {-10, -3, 0, 4, 10}) {
        for (const bool frame_count : {false, true}) {
            FieldTimeInput in = stamped(6440 + jitter, 1, 5000000, 161);
            in.frame_count = frame_count;
            EXPECT_EQ(compute_field_time(in).heat_time_mill, 6440) << jitter;
        }
    }
    // Beyond it, or a frame lost between (the count a frame short), the stamps rule.
    FieldTimeInput in = stamped(6440 + 11, 1, 5000000, 161);
    EXPECT_EQ(compute_field_time(in).heat_time_mill, 6451);
    in = stamped(6440, 1, 5000000, 160);
    in.frame_count = true;
    EXPECT_EQ(compute_field_time(in).heat_time_mill, 6440);
}

TEST(FieldTime, WhateverTheCountsTheTimeIsTheStampsLessTheStartWithinAQuarterPeriod) {
    // However the counters of the start and the sample stand to their stamps (a camera
    // paused or restarted, frames lost, a start off the frames), the heat time never
    // strays from the sample's stamp less the start's by more than a quarter period.
    for (const bool whole : {false, true})
        for (const bool frame_count : {false, true})
            for (int32_t offset = -45; offset <= 45; ++offset)
                for (const int32_t counted : {-3, 0, 1, 150, 151, 160, 40000}) {
                    FieldTimeInput in = stamped(6000 + offset, 1, 5000000, counted);
                    in.whole_frames = whole;
                    in.frame_count = frame_count;
                    const int32_t t = compute_field_time(in).heat_time_mill;
                    EXPECT_LE(std::abs(t - (6000 + offset)), whole ? 5 : 10)
                        << offset << " ms off, " << counted << " counted, whole " << whole
                        << ", frame count " << frame_count;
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
        FieldTimeInput in = stamped(c.elapsed, c.field, 5000000, c.elapsed / 20);
        in.whole_frames = true;
        in.capture_local = 50607460;
        const auto t = compute_field_time(in);
        EXPECT_EQ(t.heat_time_mill, c.heat_time) << c.elapsed << " field " << c.field;
        EXPECT_EQ(t.capture_local, 50607460) << c.elapsed << " field " << c.field;
    }
    // Counted frames are 20 ms apart.
    FieldTimeInput in = stamped(521, 1, 5000000, 26);
    in.whole_frames = true;
    in.frame_count = true;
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
    FieldTimeInput in = stamped(1042, 1, 5000000, 26);
    in.frame_count = true;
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
