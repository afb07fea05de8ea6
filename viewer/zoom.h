#pragma once
// The zoom inset of the replay window: the frame under the zoom point stretched to twice
// its width at its own height, with the overlay stretched alike, drawn straight into the
// picture at the zoom point; it follows the left button.
#include <cstdint>

class Frm_vazad_2;

namespace kw::judging {

struct ZoomState {
    bool Zoom_On = false;
    float Zoom_X = 0, Zoom_Y = 0;
    // The inset last drawn (picture pixels): left, top, width, height.
    int16_t rect_left = 0, rect_top = 0, rect_width = 0, rect_height = 0;
};
ZoomState& zoom_state();

inline bool Zoom_On() {
    return zoom_state().Zoom_On;
}

// "Zoom" (Ctrl+Z): toggles the inset when a recording is open and shows the field again.
void item_Zoom_Click(Frm_vazad_2& w);
// Shows the field again and draws the inset at the zoom point.
void DO_RGB_Zoom(Frm_vazad_2& w);
// The point (picture pixels) lies strictly inside the inset last drawn.
bool Within_Zoom(float x, float y);
// The pointer while a button is held in zoom mode: the magnifier over the inset.
void zoom_pointer(Frm_vazad_2& w, float x, float y);

// The inset's size in picture pixels for a picture of that inner size.
struct InsetSize {
    int32_t w = 0, h = 0;
};
InsetSize inset_size(int32_t picture_width, int32_t picture_height, bool marathon);

}  // namespace kw::judging
