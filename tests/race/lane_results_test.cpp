/*
 * Checks how the results of the 16 lanes are ranked, looked up by place or lane, turned into
 * display rows and cleared. load() fills g_Lane_Results, copies it into the active heat array and
 * sorts that array; the lookups and result_rows() then work on the sorted copy. The arrays are
 * global, so a test that wants other results has to load again before it asks for places.
 */
#include "race/lane_results.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/globals.h"
#include "race/overlay.h"
#include "tests/support/fixture.h"

namespace {

using namespace kw::judging;

class LaneResults : public kw::test::Fixture {
  protected:
    // Lane i gets times[i] (0: no result) and click time clicks[i].
    void load(const std::vector<int32_t>& times, const std::vector<int32_t>& clicks = {}) {
        for (int i = 0; i < 16; ++i) {
            Lane_Result& r = g_Lane_Results[i];
            r.lane = static_cast<int16_t>(i);
            r.time = i < static_cast<int>(times.size()) && times[i] != 0 ? times[i] : Result_None;
            r.click_time = i < static_cast<int>(clicks.size()) ? clicks[i] : 0;
            // A time below Result_DSQ gets field 100 plus the lane, a negative time included; a
            // code gets 0.
            r.goal_field = static_cast<int16_t>(r.time < Result_DSQ ? 100 + i : 0);
        }
        Copy_Active_Heat();
        Lane_Active_Heat_Array_Sort();
    }
    std::vector<int> order() const {
        std::vector<int> lanes;
        for (int p = 1; p <= 16; ++p) lanes.push_back(g_Lane_Active_Heat_Array[p].lane);
        return lanes;
    }
};

TEST_F(LaneResults, RanksTimesThenCodesThenLanesWithoutResult) {
    // Lanes 1 and 4 tie: lane 4 was clicked first. Lane 6 crossed before the start.
    load({0, 60000, Result_DNF, Result_DSQ, 60000, 59000, -500, 0, Result_DSQ},
         {0, 20, 5, 9, 10, 0, 0, 0, 3});
    // By time: -500, 59000, then 60000 twice with clicks 10 and 20. The two DSQ lanes follow by
    // click time, 3 before 9, then the DNF, and the lanes without a result close the list by lane
    // number.
    const std::vector<int> expected{6, 5, 4, 1, 8, 3, 2, 0, 7, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(order(), expected);
    EXPECT_EQ(Lane_To_Place(6), 1) << "a negative time sorts first";
    EXPECT_EQ(Lane_To_Place(4), 3);
    EXPECT_EQ(Lane_To_Place(1), 4);
    EXPECT_EQ(Lane_To_Place(3), 0) << "a code has no place";
    EXPECT_EQ(Lane_To_Place(0), 0);
    EXPECT_EQ(Lane_To_Place(20), 0);
    EXPECT_EQ(Go_to_Goal_field(3), 104);
    EXPECT_EQ(Go_to_Goal_field(5), 0) << "the field of a code";
    EXPECT_EQ(Go_to_Goal_field(0), 0);
    EXPECT_EQ(Go_to_Goal_field(17), 0);
    EXPECT_EQ(Go_to_Goal_field(-1), 0);

    // Find_Place searches as deep as there are markers and does not look at codes.
    g_Lanes.assign(16, Cls_lane{});
    EXPECT_EQ(Find_Place(3), 6);
    EXPECT_EQ(Lane_To_Place(3), 0);
    g_Lanes.resize(5);
    // Lane 3 stands sixth, and five markers end the search before it.
    EXPECT_EQ(Find_Place(3), 0);

    // The first clicked of two equal times, clicked again after the other, goes behind.
    load({0, 60000, 0, 0, 60000}, {0, 30, 0, 0, 10});
    EXPECT_EQ(Lane_To_Place(4), 1);
    EXPECT_EQ(Lane_To_Place(1), 2);
}

TEST_F(LaneResults, RowsShowCorrectedTimesGapsAndCodes) {
    load({0, 61230, 0, Result_DSQ, 60000});
    int16_t timed = 0;
    // The correction of 1000 ms comes off each time: 60000 shows as 59,00 and 61230 as 1:00,23.
    // The gap between the two is 1230 ms with or without it.
    auto rows = result_rows(g_Lane_Active_Heat_Array, 1000, 12, timed);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(timed, 2);
    EXPECT_EQ(rows[0].rank, "1");
    EXPECT_EQ(rows[0].lane, "4");
    EXPECT_EQ(rows[0].time, " 00:59,00") << "the correction lowers the shown time";
    EXPECT_EQ(rows[0].delta, "+0,00");
    EXPECT_EQ(rows[1].time, " 01:00,23");
    EXPECT_EQ(rows[1].delta, "+1,23") << "the correction cancels out of the gap";
    EXPECT_EQ(rows[2].rank, "3");
    EXPECT_EQ(rows[2].lane, "3");
    EXPECT_EQ(rows[2].time, "DSQ");
    EXPECT_FALSE(rows[2].delta_written);

    // From 2:46:40 on a time is neither shown nor counted.
    load({0, 10000000});
    // 10000000 ms are 10000 seconds, or 2:46:40, exactly the limit. The row and its rank are still
    // given.
    rows = result_rows(g_Lane_Active_Heat_Array, 0, 12, timed);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rank, "1");
    EXPECT_FALSE(rows[0].time_written);
    EXPECT_EQ(timed, 0);
}

TEST_F(LaneResults, MoreResultsThanRowsFillTheRowsThereAre) {
    std::vector<int32_t> times;
    for (int i = 0; i < 16; ++i) times.push_back(i < 14 ? 60000 + 100 * i : Result_DNS);
    load(times);
    int16_t timed = 0;
    const auto rows = result_rows(g_Lane_Active_Heat_Array, 0, 12, timed);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[11].rank, "12");
    EXPECT_EQ(rows[11].delta, "+1,10");
    // Fourteen lanes have a time, but just the twelve in rows are counted.
    EXPECT_EQ(timed, 12);
}

TEST_F(LaneResults, ClearingSetsRecordsAndMarkersToZero) {
    load({0, 60000, Result_DSQ});
    g_Lanes.assign(3, Cls_lane{});
    g_Lanes[1].time(60000);
    Clear_Result_Array();
    for (const Lane_Result& r : g_Lane_Results) {
        // Clearing leaves 0 as the time, whereas the initialising call below fills the active
        // array with Result_None.
        EXPECT_EQ(r.time, 0);
        EXPECT_EQ(r.click_time, 0);
        EXPECT_EQ(r.goal_field, 0);
    }
    for (const Cls_lane& l : g_Lanes) EXPECT_EQ(l.time(), 0);
    Lane_all_Heats_Array_Initalize();
    for (int p = 1; p <= 16; ++p) EXPECT_EQ(g_Lane_Active_Heat_Array[p].time, Result_None);
}

}  // namespace
