#pragma once
// Three windows that let the operator watch the capture; none changes it:
// - Form_HDMI_performance: a scrolling strip chart of the interval between camera
//   frames (one column a frame, one pixel a millisecond, lines at 40 and 80 ms) and the
//   frames received against those the camera's own frame period predicts. The capture window's
//   "HDMI Performance" item will show it and feed it HDMI_event once per frame.
// - Form_Kelpwave_HDMI_debug: the sizes of the JPEG frames of direct compression and the
//   rate measured from them, set by the capture object while it is visible. The capture
//   window's "Debug_form" item will show and hide it.
// - Form_calibrate: the processor's cycle counter against the millisecond tick. The
//   replay window's "Calibrate clock" item of its "Specials" menu will open it.
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRect>
#include <QTimer>
#include <cstdint>
#include <string>

#include "platform/form.h"
#include "platform/picture_box.h"

namespace platform::printer {
class Document;
}

namespace kw {

// Where a window's picture of picture_px pixels goes on a printed page: at the page's
// origin, as large as the window stands on the screen.
QRect printed_picture_rect(const QSize& picture_px, const platform::printer::Document& doc);

// The counts of the performance window after frame_count frames, tick ms after its reset,
// with the camera's frame period (ms; 40 when not known): calculated = elapsed / period
// rounded (halves to even), lost = received - calculated.
struct FrameCounts {
    int32_t received = 0, calculated = 0, lost = 0;
};
FrameCounts frame_counts(int32_t frame_count, int32_t elapsed_ms, double period_ms);

}  // namespace kw

class Form_HDMI_performance : public platform::Form {
  public:
    Form_HDMI_performance();

    void Form_Activate() override;
    void Form_Unload(int& cancel) override;

    // One step of the strip chart: scroll left a pixel, a blue bar of delta pixels at the
    // right edge, the reference lines again.
    void Plot_Delta(int32_t delta);
    void Get_Start() { Reset_Counters(); }
    void Reset_Counters();
    void Get_Prop() {}
    // One frame: counted, its delta plotted, the three counts shown against the camera's
    // frame period (ms).
    void HDMI_event(int32_t capture_time, int32_t delta, double period_ms);
    void Show_Properties(const std::string& text);
    void HDMI_Dimensions(const std::string& text);
    void Draw_lines();
    void Plot_Lines();
    void Overlay_Lines();

    int16_t text_width() const { return text_w_; }
    int16_t text_height() const { return text_h_; }
    int32_t frame_count() const { return frame_count_; }

    platform::PictureBox* Picture_Delta_Scroll;
    platform::PictureBox* Picture_Scale;
    platform::PictureBox* Picture_delta_scroll_lines;
    platform::PictureBox* Picture2;
    QGroupBox* Frame_performance;
    QLabel* Label_header;
    QLabel* Label_Frames_received;
    QLabel* Label_frames_Calculated;
    QLabel* Label_frames_lost;
    QLabel* Lbl_PC_info;
    QLabel* Label_Windows_version;
    QLabel* Label_prop;
    QLabel* Label_HDMI_dimensions;
    QPushButton* Command_copy_to_clipboard;
    QPushButton* Command_Print_Form;
    QPushButton* Command_Hide_Me;
    QMenu* menu_form;
    QAction* item_copy;
    QAction* item_print;
    QMenu* menu_debug;
    QAction* item_random_delta;
    QTimer* Timer_delta;

  protected:
    // A click on the red "Lost" count resets the counters.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Command_copy_to_clipboard_Click();
    void Command_Print_Form_Click();
    void Timer_delta_Timer();
    int32_t start_tick_ = 0;
    int32_t frame_count_ = 0;
    int16_t text_w_ = 0, text_h_ = 0;
};

class Form_Kelpwave_HDMI_debug : public platform::Form {
  public:
    Form_Kelpwave_HDMI_debug();
    // The five values after a compressed frame.
    void Show_values(int32_t largest, int32_t smallest, int32_t average, int32_t number,
                     int32_t fps);

    QLabel* Label_version;
    QLabel* Label_max_dircomp_size;
    QLabel* Label_min_dircomp_size;
    QLabel* Label_Average_JPG_size;
    QLabel* Label_num_direct_comp;
    QLabel* Label_fps;
    QPushButton* Command_form_to_Clipboard;

  private:
    void Command_form_to_Clipboard_Click();
};

class Form_calibrate : public platform::Form {
  public:
    Form_calibrate();
    void Form_Unload(int& cancel) override;

    QPushButton* Cmd_start;
    QPushButton* Cmd_end;
    QPushButton* Cmd_get;
    QLabel* Lbl_CycleCount;
    QLabel* Lbl_cycles_per_second;
    QTimer* Timer1;

  private:
    void Timer1_Timer();
    int64_t start_count_ = 0;
    int32_t start_tick_ = 0;
};
