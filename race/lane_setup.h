#pragma once
// The lane set-up: lane markers, goal line and top delimiter from the settings file (no
// recording open, the live preview) or from an open sprint recording's header.
class cls_VideoFile_handler;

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
// One marker per lane of the recording, numbered from its start lane, at the header's
// lane_x_i, lane_y_i. Failures are raised to the caller.
void Load_Lanes_from_File(cls_VideoFile_handler& f);

}  // namespace kw::judging
