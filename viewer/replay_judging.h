#pragma once
// Judging in the replay window: marking lanes with the mouse, the keys and the "Result"
// popup, attaching results and reloading them from the header, filling the results rows,
// the overlay of the replay window, and the window's lane options and menu items that
// edit the lane set-up or the open recording. The replay window calls these directly.
#include <QSize>
#include <cstdint>
#include <string>

class Frm_vazad_2;
class cls_VideoFile_handler;

namespace kw::judging {

// Connects the judging controls of the window: the picture's mouse, the "Result" popup,
// the lane option boxes and the lane, event and heat menu items.
void connect_replay_window(Frm_vazad_2& w);

// Attaches the shown heat time (code 0, plus: 10 ms more) or a code to a lane, writes
// the sixteen lanes into the header and reloads everything.
// The one guard of every path that writes the open recording's header (the Specials
// items, F1 + click, lane keys, F + click, the result pop-up, auto hits, Save lanes, Set
// lanenums, the heat starts, the start corrections, Clear all results): a read-only
// recording, or one shown under a stand-in header, is refused with "File is read-only!"
// before anything is asked or changed in memory. True when refused; false with no
// recording open (the caller has nothing to write).
// A file that is no longer the recording opened (`recording_lost`) is refused first, in
// its own words; a mark given (a lane's result, as the judge would read it) is then
// written to the event log, and the message says so.
bool header_edit_refused(const char* message = "File is read-only!",
                         const std::string& mark = std::string());
// The refusal of a file no longer the recording opened alone: true when said.
bool recording_lost_said(const std::string& mark = std::string());
void Attach_Time(Frm_vazad_2& w, int16_t lane, int32_t code, bool plus);
// The open recording's header written by another part of this run since the window read
// it (the capture window's start, abort, capture counts): read again, and the results,
// the markers and the shown field's time follow it. True when read again. Every header
// write of the run asks for it, on the window thread.
bool Follow_Header_Written_Elsewhere(Frm_vazad_2& w);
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
// "Lap: n" on the overlay at 75 % of its width and 92 % of its height (nothing for 0).
void Overlay_Lap(Frm_vazad_2& w, int16_t lap);
// A time text on the overlay at 30 % and 92 %, in the elapsed-time label's colour
// (nothing for an empty text).
void Overlay_Time(Frm_vazad_2& w, const std::string& text);
// A text large in the lower right corner of the picture (a place number).
void Print_Place_string(Frm_vazad_2& w, const std::string& text);
// Hit test of the markers at a frame point: g_Hit_Lane, g_Hit_Lane_Index.
void Check_within_lanes(float x, float y);

// The hidden lane result box under the marker at position (from 1): "Place: p Time : t"
// in blue, or the code in red. No command reaches it.
void Display_Lane_Result(Frm_vazad_2& w, int16_t position);
// Goes to the finish field of the hit lane's place (the handler of a label the window
// does not have).
void Lbl_lane_result_MouseDown(Frm_vazad_2& w);
// A drop on the picture lets pending window messages run; nothing else.
void Picture_large_DragDrop(Frm_vazad_2& w, float x, float y);
// Each marker's position, rounded, into the header document's lane_x_i, lane_y_i (from 1);
// the header is not written to the file.
void Save_Lanes(Frm_vazad_2& w);
// Overlay redrawn and the slider focused (the handler of a box the window does not have).
void Chk_vertical_MouseUp(Frm_vazad_2& w);
// The finish line of the settings to (100, 100) - (400, 400), the overlay redrawn.
void item_reset_goalline_Click(Frm_vazad_2& w);

// Mouse on the picture (button 1 left, 2 right, 4 middle; shift bits 1, 2, 4).
void Picture_large_MouseDown(Frm_vazad_2& w, int button, int shift, float x, float y);
void Picture_large_MouseMove(Frm_vazad_2& w, int button, int shift, float x, float y);
void Picture_large_MouseUp(Frm_vazad_2& w, int button, int shift, float x, float y);

// The size of the shown frame, upright: the open recording's own (its stored size,
// exchanged when it was recorded on its side, as the replay window's open handed it
// over), whatever window ran since; with no recording open, the display crop. Every
// geometry of the replay window (layout, scale, marker and zoom mapping, exported
// frames, the overlay) is taken from it.
QSize Shown_Frame_Size();
void Set_Shown_Frame_Size(QSize size);

// Picture pixels per frame pixel, and the horizontal stretch of the "X-Stretch" menu.
float Display_Scale(const Frm_vazad_2& w);
float X_Stretch(const Frm_vazad_2& w);

// Reads the open recording's header back from its file after a write, so that a write
// the file refused (reported by the writer) leaves no value in memory that the file lacks.
void Reload_Header_From_File(cls_VideoFile_handler& f);

// Forgets the held keys whose release may have been missed (it fell while a message box
// had the keyboard, or while another window had it); the modifiers are taken from the
// keyboard itself. A run that stops on a key press (playback, automatic detection) starts
// with it.
void Forget_Stale_Keys();

// The lane the "Result" popup was opened on (-1 when none).
int16_t popup_lane();

}  // namespace kw::judging
