#pragma once
// The lane results of a sprint heat: one record per lane (a heat time, or a code), the
// copy sorted into finishing order from which places are read, and the header of the
// open recording (heat 1) as their only store. Plain C++: tests read it like a table.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class cls_VideoFile_handler;

// Codes held in a result's time.
constexpr int32_t Result_DSQ = 100000001;
constexpr int32_t Result_DNS = 100000002;
constexpr int32_t Result_DNF = 100000003;
constexpr int32_t Result_None = 999999999;
// A time below this is shown as a time; from Result_DSQ on there is no timed boat.
constexpr int32_t kShownTimeLimit = 10000000;

struct Lane_Result {
    int16_t lane = 0;
    int32_t time = 0;        // ms from the heat's start, or a code
    int32_t click_time = 0;  // the millisecond tick when it was attached; ranks equal times
    int16_t goal_field = 0;  // field shown when the time was attached; 0 for a code
};

// By lane 0 to 15 (heat 1).
extern std::array<Lane_Result, 16> g_Lane_Results;
// Positions 1 to 16 in finishing order (element 0 unused).
extern std::array<Lane_Result, 17> g_Lane_Active_Heat_Array;
// Heat 1's start correction in ms: corrected start = start + correction.
extern int32_t g_Start_Correction;

namespace kw::judging {

// Heat 1's lanes from the header: a stored 0 is no result. A failure at a lane is
// raised; the lanes from that one on keep their values.
void Load_All_Heats_Array_from_File(cls_VideoFile_handler& f, int16_t heat);
void Copy_Active_Heat();
// Bubble sort by time, then click time (stable): timed boats, codes, no result.
void Lane_Active_Heat_Array_Sort();
// Writes the sixteen lanes into heat 1 and rewrites the header once.
void Update_File_from_Array(cls_VideoFile_handler& f);
// The records (and the markers' times) to 0, in memory only.
void Clear_Result_Array();
// Every lane marker's time to 0.
void Clear_Lane_Objects();
// Place of a timed lane, 0 otherwise.
int16_t Lane_To_Place(int32_t lane);
// The goal field stored at a place 1 to 16, 0 otherwise.
int32_t Go_to_Goal_field(int64_t place);
// Position of a lane in the sorted copy, searched as deep as there are lane markers.
int16_t Find_Place(int32_t lane);
// All sixteen sorted entries to no result.
void Lane_all_Heats_Array_Initalize();

// One results row as the results window shows it.
struct ResultRow {
    std::string rank, lane, time, delta;
    bool time_written = false, delta_written = false;
};

// The rows of the sorted copy up to the first entry without result: at most max_rows
// rows (the rest of the entries get no row). Times are shown less the correction; the
// gap counts from position 1. timed counts the rows written with a time.
std::vector<ResultRow> result_rows(const std::array<Lane_Result, 17>& sorted, int32_t correction,
                                   size_t max_rows, int16_t& timed);

// "DSQ", "DNS", "DNF", or the empty text.
std::string code_text(int32_t time);

}  // namespace kw::judging
