#pragma once
// The overlay layer: lane markers, the goal line with its end boxes and the top
// delimiter, drawn into one off-screen bitmap in frame space and copied over a picture
// with the key colour transparent. The replay window and the live preview share it.
#include <QImage>
#include <cstdint>
#include <vector>

#include "race/lane.h"
#include "race/lane_setup.h"

class cDIBSection;

// How many markers, from position 1, are drawn.
extern int16_t g_Lanes_Drawn;
// The open recording's goal line (the settings' one is g_Goalline_X1..).
extern int32_t g_File_Goalline_X1;
extern int32_t g_File_Goalline_Y1;
extern int32_t g_File_Goalline_X2;
extern int32_t g_File_Goalline_Y2;
extern bool g_Invert_Goalline;
// Hit and drag state of the mouse on a picture (replay window and live preview).
extern int16_t g_Hit_Lane;
extern int16_t g_Hit_Lane_Index;
extern float g_Drag_Start_X;
extern float g_Drag_Start_Y;
extern int32_t g_Click_X;
extern int32_t g_Click_Y;
extern int16_t g_Hit_Box;

// The layer (empty until sized).
cDIBSection& g_Draw_DIB();

namespace kw::judging {

// Fills the whole layer with the key colour.
void Clear_Graphics();
// The first g_Lanes_Drawn markers; nothing in marathon mode, with "Show lane markers"
// off or without markers.
void Draw_lanes(bool flipped);
// Blue line across 5 % to 95 % of the width at row y.
void Draw_Top_Delimiter(int16_t y);
// The goal line (settings' while the live preview is shown, else the recording's), then
// the end boxes; nothing with "Show goalline" off.
void Draw_Goal_line();
void Draw_Selection_Boxes();
// (Re)creates the layer at w x h; nothing when w is not above 0.
void create_layer(int32_t w, int32_t h);

// Tells the copy that the layer changed (every drawer above does it).
void overlay_changed();
// Copies the layer over dest, stretched to w x h at its top left (nearest pixel), all
// but the key colour. The layer's drawn pixels are kept as runs between changes, so a
// copy touches only them.
void copy_overlay(QImage& dest, int w, int h);

}  // namespace kw::judging
