// The replay window in marathon mode: its panels arranged for the clock time and a
// single goal line, its start size, and the marathon windows beside it.
#include <QMenuBar>
#include <algorithm>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/part_hooks.h"
#include "core/program_shell.h"
#include "core/window_font.h"
#include "platform/screens.h"
#include "platform/twips.h"
#include "results/results_window.h"
#include "viewer/replay_window.h"

namespace {

// Bottom edge in twips within the parent widget, so that the gaps added to it can be given in
// twips as well.
int bottom_twips(const QWidget* w) {
    return (w->y() + w->height()) * platform::kTwipsPerPixel;
}

void move_top(QWidget* w, int top_twips) {
    w->move(w->x(), platform::twips_to_px(top_twips));
}

void set_height(QWidget* w, int height_twips) {
    w->resize(w->width(), platform::twips_to_px(height_twips));
}

}  // namespace

// Each position is measured from the bottom of the widget placed just before it, so the calls must
// keep their order: a widget measured before its own move or resize would give the old edge.
void Frm_vazad_2::Marathon_Options() {
    kw::trapped("Marathon_Options of Sub Frm_vazad_2", [&] {
        Chk_Show_lanemarks->hide();
        Chk_Flip_Lanemarks->hide();
        Chk_reverse_lanes->hide();
        move_top(Chk_Show_Goalline, 240);
        move_top(Chk_invert_goalline, bottom_twips(Chk_Show_Goalline) + 20);
        set_height(Frm_options, bottom_twips(Chk_invert_goalline) + 40);
        Label_start->hide();
        Label_start_time->hide();
        move_top(Label_elapsed_time, bottom_twips(Label_heatID) + 40);
        Label_elapsed_time->setText("Clock time");
        move_top(lbl_elapsed_time, bottom_twips(Label_elapsed_time) + 20);
        lbl_elapsed_time->setFont(kw::window_font("Arial", 12, true));
        Label_delta->hide();
        Lbl_delta_time->hide();
        move_top(Label_video_field, bottom_twips(lbl_elapsed_time) + 10);
        move_top(Lbl_frameno, bottom_twips(Label_video_field) + 10);
        move_top(Frm_time, bottom_twips(Frm_options) + 40);
        // The time labels were moved first, so the frame's height follows from the lowest of them.
        set_height(Frm_time, bottom_twips(Lbl_frameno) + 40);
        move_top(Frm_play, bottom_twips(Frm_time) + 40);
        Lbl_heatID->setText("File ID");
        Frm_time->setTitle("Video file");
        Cmd_play->hide();
        // With Cmd_play hidden the frame ends just under the slider.
        set_height(Frm_play, bottom_twips(Slider_play) + 40);
        Frm_options->setTitle("Goalline options");
        move_top(Command_resume_capture, bottom_twips(Frm_play) + 80);
        // These figures are pixels, not twips, so the margin of 20 is wider than the ones above.
        Frame_Controls->resize(Frame_Controls->width(),
                               Command_resume_capture->y() + Command_resume_capture->height() + 20);
    });
}

void Frm_vazad_2::Set_Marathon_Start_Size() {
    // The border turns a content height into an outer height, which can be compared with the
    // screen. With a frame of 640, a client area of 580 and a height() of 610, content of 900
    // gives 960 outside; on a screen of 800 it is cut to 800, and resize() gets 800 - 30 = 770,
    // since it counts without the window frame.
    const int border = frameGeometry().height() - client().height();
    resize_pending_ = true;
    const int content = std::max(Picture_large->y() + Picture_large->height(),
                                 Frame_Controls->y() + Frame_Controls->height());
    // No taller than the screen's available area, and on it.
    const QRect area = platform::screen_area(*this).available;
    resize(width(),
           std::min(content + border, area.height()) - (frameGeometry().height() - height()));
    keep_on_screen(area);
    resize_pending_ = false;
    Refresh();
}

void Frm_vazad_2::Activate_Marathon() {
    // Outside marathon mode, or once the program is ending, activation leaves the other windows
    // alone.
    if (!g_Marathon_Mode || g_Exiting) return;
    if (platform::forms::IsLoaded("Frm_results")) platform::form<Frm_results>().Hide();
    Show_Marathon_Forms(true);
}
