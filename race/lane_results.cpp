/*
 * Keeps a heat's results in two global arrays: one indexed by lane, which is loaded from and
 * written back to the recording's header, and a second holding the same records by finishing
 * position. Load_All_Heats_Array_from_File fills the first, then Copy_Active_Heat and
 * Lane_Active_Heat_Array_Sort must run in that order before places, goal fields or result rows are
 * read. The sorted copy does not follow later changes to the first array until both are run again.
 */
#include "race/lane_results.h"

#include "core/error_trap.h"
#include "core/time_utils.h"
#include "platform/vb_error.h"
#include "race/overlay.h"
#include "recording/video_file_handler.h"

std::array<Lane_Result, 16> g_Lane_Results{};
std::array<Lane_Result, 17> g_Lane_Active_Heat_Array{};
int32_t g_Start_Correction = 0;

namespace kw::judging {

namespace {

// Narrows to 16 bits by raising error 6 instead of cutting off high bits: 32767 passes, 32768
// throws.
int16_t field16(int32_t v, const char* where) {
    if (v < INT16_MIN || v > INT16_MAX) throw platform::VbError(6, where, "Overflow");
    return static_cast<int16_t>(v);
}

}  // namespace

void Load_All_Heats_Array_from_File(cls_VideoFile_handler& f, int16_t heat) {
    for (int16_t lane = 0; lane < 16; ++lane) {
        const int32_t time = f.Heat_time(heat, lane);
        const int32_t click = f.Heat_Clicktime(heat, lane);
        // Checked before the record is touched, so a failure here leaves this lane's old values
        // whole.
        const int16_t field =
            field16(f.Heat_Goalfield(heat, lane), "Load_All_Heats_Array_from_File");
        Lane_Result& r = g_Lane_Results[lane];
        r.lane = lane;
        // Result_None is larger than the other codes, so an empty lane sorts last; a 0 would sort
        // first.
        r.time = time == 0 ? Result_None : time;
        r.click_time = click;
        r.goal_field = field;
    }
}

void Copy_Active_Heat() {
    for (int i = 0; i < 16; ++i) {
        Lane_Result& to = g_Lane_Active_Heat_Array[i + 1];
        to = g_Lane_Results[i];
        to.lane = static_cast<int16_t>(i);
    }
}

void Lane_Active_Heat_Array_Sort() {
    auto& a = g_Lane_Active_Heat_Array;
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (int p = 1; p <= 15; ++p) {
            const Lane_Result& x = a[p];
            const Lane_Result& y = a[p + 1];
            // Strict comparisons leave full ties in place, which also lets the loop end. With
            // times 61000 and 61000 and clicks 5 and 3, the second entry moves up.
            if (y.time < x.time || (y.time == x.time && y.click_time < x.click_time)) {
                std::swap(a[p], a[p + 1]);
                swapped = true;
            }
        }
    }
}

void Update_File_from_Array(cls_VideoFile_handler& f) {
    for (int16_t lane = 0; lane < 16; ++lane) {
        const Lane_Result& r = g_Lane_Results[lane];
        f.Heat_result(1, lane, r.time);
        f.Heat_Clicktime(1, lane, r.click_time);
        f.Heat_Goalfield(1, lane, r.goal_field);
    }
    f.Write_XML_Header();
}

void Clear_Result_Array() {
    Clear_Lane_Objects();
    for (Lane_Result& r : g_Lane_Results) {
        r.time = 0;
        r.click_time = 0;
        r.goal_field = 0;
    }
}

void Clear_Lane_Objects() {
    for (Cls_lane& l : g_Lanes) l.time(0);
}

// A coded lane has a position but no place: DNS sorted to position 2 gives 0 here, while
// Find_Place gives 2.
int16_t Lane_To_Place(int32_t lane) {
    for (int16_t p = 1; p <= 16; ++p)
        if (g_Lane_Active_Heat_Array[p].lane == lane)
            return g_Lane_Active_Heat_Array[p].time >= Result_DSQ ? 0 : p;
    return 0;
}

int32_t Go_to_Goal_field(int64_t place) {
    if (place < 1 || place > 16) return 0;
    return g_Lane_Active_Heat_Array[static_cast<size_t>(place)].goal_field;
}

int16_t Find_Place(int32_t lane) {
    const size_t n = std::min<size_t>(g_Lanes.size(), 16);
    for (size_t p = 1; p <= n; ++p)
        if (g_Lane_Active_Heat_Array[p].lane == lane) return static_cast<int16_t>(p);
    return 0;
}

void Lane_all_Heats_Array_Initalize() {
    for (int p = 1; p <= 16; ++p) g_Lane_Active_Heat_Array[p].time = Result_None;
}

std::string code_text(int32_t time) {
    switch (time) {
        case Result_DSQ:
            return "DSQ";
        case Result_DNS:
            return "DNS";
        case Result_DNF:
            return "DNF";
        default:
            return "";
    }
}

std::vector<ResultRow> result_rows(const std::array<Lane_Result, 17>& sorted, int32_t correction,
                                   size_t max_rows, int16_t& timed) {
    std::vector<ResultRow> rows;
    timed = 0;
    for (int p = 1; p <= 16 && rows.size() < max_rows; ++p) {
        const Lane_Result& e = sorted[p];
        // Relies on the sort: the first entry without result means the rest have none either.
        if (e.time >= Result_None) break;
        ResultRow row;
        row.rank = std::to_string(p);
        row.lane = std::to_string(e.lane);
        if (e.time < kShownTimeLimit) {
            // Wide arithmetic: a correction near the 32-bit ends must not wrap.
            const int64_t shown = static_cast<int64_t>(e.time) - correction;
            // The correction shifts both times equally, so the gap omits it. Times 61000 and 62500
            // with correction 500 show as 60500 and 62000, gap 1500.
            const int64_t gap = static_cast<int64_t>(e.time) - sorted[1].time;
            row.time = Display_Mill_Time(
                static_cast<int32_t>(std::clamp<int64_t>(shown, INT32_MIN + 1, INT32_MAX)), false);
            row.delta =
                "+" +
                Display_Mill_Time(
                    static_cast<int32_t>(std::clamp<int64_t>(gap, INT32_MIN + 1, INT32_MAX)), true);
            row.time_written = row.delta_written = true;
            ++timed;
        } else if (!code_text(e.time).empty()) {
            // A time from kShownTimeLimit up that is no known code still gets a row, with only
            // rank and lane.
            row.time = code_text(e.time);
            row.time_written = true;
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace kw::judging
