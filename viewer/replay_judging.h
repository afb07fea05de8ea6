#pragma once
// Judging in the replay window: marking lanes with the mouse, the keys and the "Result"
// popup, attaching results and reloading them from the header, filling the results rows,
// the overlay of the replay window, and the window's lane options and menu items that
// edit the lane set-up or the open recording. The replay window calls these directly.
#include <cstdint>
#include <string>

class Frm_vazad_2;

namespace kw::judging {

// Connects the judging controls of the window: the picture's mouse, the "Result" popup,
// the lane option boxes and the lane, event and heat menu items.
void connect_replay_window(Frm_vazad_2& w);

// Attaches the shown heat time (code 0, plus: 10 ms more) or a code to a lane, writes
// the sixteen lanes into the header and reloads everything.
void Attach_Time(Frm_vazad_2& w, int16_t lane, int32_t code, bool plus);
// Reload from the header, sort, the correction shown, rows filled, overlay redrawn.
void Complete_Result_Array(Frm_vazad_2& w);
// All sixteen lanes cleared, written when a recording is open, reloaded.
void Clear_All_Results(Frm_vazad_2& w);
// The results rows from the sorted lanes; the markers take their lanes' results.
void Fill_Results(Frm_vazad_2& w);
// Empties the results rows, the heat label and the capture time label.
void Clear_Results();
// Overlay redrawn with the field shown again and the slider focused.
void New_Graphics(Frm_vazad_2& w);
// Redraws the whole overlay and copies it over the picture.
void Draw_Graphics(Frm_vazad_2& w, bool refresh, bool start_camera);
// Copies the overlay over the picture, stretched to it.
void Blit_Graphics(Frm_vazad_2& w);
// The overlay at the shown frame size.
void Create_obj_Graphics();
// "Lap: n" on the overlay (nothing for 0).
void Overlay_Lap(Frm_vazad_2& w, int16_t lap);
// A text large in the lower right corner of the picture (a place number).
void Print_Place_string(Frm_vazad_2& w, const std::string& text);
// Hit test of the markers at a frame point: g_Hit_Lane, g_Hit_Lane_Index.
void Check_within_lanes(float x, float y);

// Mouse on the picture (button 1 left, 2 right, 4 middle; shift bits 1, 2, 4).
void Picture_large_MouseDown(Frm_vazad_2& w, int button, int shift, float x, float y);
void Picture_large_MouseMove(Frm_vazad_2& w, int button, int shift, float x, float y);
void Picture_large_MouseUp(Frm_vazad_2& w, int button, int shift, float x, float y);

// Picture pixels per frame pixel, and the horizontal stretch of the "X-Stretch" menu.
float Display_Scale(const Frm_vazad_2& w);
float X_Stretch(const Frm_vazad_2& w);

// The lane the "Result" popup was opened on (-1 when none).
int16_t popup_lane();

}  // namespace kw::judging
