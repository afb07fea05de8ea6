#pragma once
// The lane set-up: lane markers, lane count and first lane number, goal line, top
// delimiter and the display options. The live preview edits it and stores it in the
// settings file, the replay window loads it from there or (markers) from an open sprint
// recording's header, New file copies the stored one into each recording and the
// overlay draws it.
#include <cstdint>
#include <vector>

#include "race/lane.h"

class cls_VideoFile_handler;

namespace kw::judging {

struct LaneSetup {
    std::vector<Cls_lane> Lanes;  // in lane order, positions from 1 (element 0 is 1)
    int16_t Lane_Count = 0;       // markers in use, from position 1
    bool Lane_Zero = false;       // lanes numbered from 0, else from 1
    int32_t Goalline_X1 = 0, Goalline_Y1 = 0, Goalline_X2 = 0, Goalline_Y2 = 0;
    int16_t Top_Delimiter_X = 0, Top_Delimiter_Y = 0;
    bool Show_Lanes_Option = false;
    bool Flip_Lanes = false;  // lane lines drawn to the left of their markers
    bool Show_Goalline_Option = false;
    bool Rotate_Option = false;  // stored and shown only
};

}  // namespace kw::judging

// The program-wide set-up, at its start values until loaded.
extern kw::judging::LaneSetup g_Lane_Setup;

// The program's names for its cells.
inline std::vector<Cls_lane>& g_Lanes = g_Lane_Setup.Lanes;
inline int16_t& g_Lane_Count = g_Lane_Setup.Lane_Count;
inline bool& g_Lane_Zero = g_Lane_Setup.Lane_Zero;
inline int32_t& g_Goalline_X1 = g_Lane_Setup.Goalline_X1;
inline int32_t& g_Goalline_Y1 = g_Lane_Setup.Goalline_Y1;
inline int32_t& g_Goalline_X2 = g_Lane_Setup.Goalline_X2;
inline int32_t& g_Goalline_Y2 = g_Lane_Setup.Goalline_Y2;
inline int16_t& g_Top_Delimiter_X = g_Lane_Setup.Top_Delimiter_X;
inline int16_t& g_Top_Delimiter_Y = g_Lane_Setup.Top_Delimiter_Y;
inline bool& g_Show_Lanes_Option = g_Lane_Setup.Show_Lanes_Option;
inline bool& g_Flip_Lanes = g_Lane_Setup.Flip_Lanes;
inline bool& g_Show_Goalline_Option = g_Lane_Setup.Show_Goalline_Option;
inline bool& g_Rotate_Option = g_Lane_Setup.Rotate_Option;

namespace kw::judging {

// Load_Lanes, Load_Goalline, then Load_Top_Delimiter.
void Load_Lane_Setup();
// Sixteen markers numbered 0 to 15 from [Dedoz] Lanes (g_Lane_Count from Lane_num), or at
// (15 i, 20 i) when none are stored.
void Load_Lanes();
// The goal line from [Dedoz] Goalline_mara in marathon mode, else Goalline_spri.
void Load_Goalline();
// The top delimiter point from [settings] topdelim ("x,y"); both 0 when none, and both
// 0 after a message naming the key when the value is not two numbers.
void Load_Top_Delimiter();
// A goal line that no setting holds (the built-in (100, 100) to (505, 100) in a frame
// narrower than that) and that does not lie inside a frame of w x h, where its ends can
// be taken, goes where the reset puts it: down the middle from a tenth to nine tenths of
// the height. A frame of no size changes nothing.
void Fit_Unstored_Goalline(LaneSetup& s, int32_t w, int32_t h);
// Every marker whose handle (the 25-pixel circle round its point) does not lie wholly
// inside a frame of w x h goes to the nearest point where it does, so that a press on any
// part of it lands on the picture. An axis too short for a handle changes nothing.
void Fit_Marker_Handles(LaneSetup& s, int32_t w, int32_t h);
// One marker per lane of the recording, numbered from its start lane, at the header's
// lane_x_i, lane_y_i. Failures are raised to the caller.
void Load_Lanes_from_File(cls_VideoFile_handler& f);

}  // namespace kw::judging
