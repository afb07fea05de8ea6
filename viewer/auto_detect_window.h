#pragma once
// The auto-detect window "Boat AutoDetect": the trigger limits (stored in the settings
// and shown on a colour wheel), the colour under the pointer, the per-lane hit counters,
// the goal line's colour statistics, and the scan's buttons. Below it, the replay
// window's side of automatic finish detection: the goal line object, the lane bands,
// the lane test of the shown field, the scan, the goal-line sampling and drawing.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/step_job.h"
#include "platform/form.h"
#include "race/auto_detect.h"

class Frm_vazad_2;

// "Halt on Autodetect hit" as it was when the scan started.
extern bool g_Halt_On_Hit;

class Form_Auto_detect : public platform::Form {
  public:
    // Counter rows: one per band; a recording has at most 16 lane markers.
    static constexpr int kRows = 16;

    Form_Auto_detect();
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& cancel, int unload_mode) override;

    // Whether the colour triggers with the limits the labels hold now; with show, the
    // colour, its values and its place on the wheel are shown.
    bool Test_pixel_for_Trigger(uint32_t colour, bool show);
    void Pixel_to_HSL(uint32_t colour);
    // The limits the labels show.
    kw::judging::TriggerLimits limits() const;
    void Store_Trigger_levels();
    void Load_Trigger_levels();
    void Load_labels();
    void Clear_labels();
    // Band i (from 0) in row i: its lane, left, centre and right hits.
    void show_counters(const std::vector<kw::judging::Auto_Lane_Band>& bands);
    // The sampled statistics, or "-" when nothing could be sampled.
    void show_goal_stats(const std::optional<kw::judging::GoalColourStats>& stats);

    // The colour wheel.
    void Draw_HSL_Circle();
    void load_HSL();
    void draw_HSL_Limits();
    void Draw_Color_Circle(int32_t hue, int32_t saturation);
    void Draw_Color_Circle_Line(double hue);
    void Draw_Hue_Segment();
    void Draw_HSL_picture();
    void Draw_Arc(double start, double end);
    static int16_t Convert_Angle(double hue);
    static double HSL_to_Polar(double hue);
    void item_show_debug_Click();

    // The values and flags of the last test.
    int32_t hue = 0, saturation = 0, luminance = 0;
    bool trig_H = false, trig_S = false, trig_L = false, trig_Tot = false;
    int16_t wheel_cx = 0, wheel_cy = 0;
    // The trigger circle's fill: red when the last colour triggered, else green.
    uint32_t trigger_circle_colour() const { return trigger_colour_; }

    QGroupBox* Frame_control;
    QPushButton* Command_start_Auto;
    QPushButton* Command_Continue_Auto;
    QCheckBox* Check_set_times_auto;
    QCheckBox* Check_halt_on_hit;
    QGroupBox* Frame_triggers;
    QLabel* Label_hue_min;
    QLabel* Label_hue_max;
    QLabel* Label_Sat_min;
    QLabel* Label_lum_min;
    QLabel* Label_lum_max;
    QSpinBox* UpDown_hue_min;
    QSpinBox* UpDown_hue_max;
    QSpinBox* UpDown_Sat_min;
    QSpinBox* UpDown_lum_min;
    QSpinBox* UpDown_lum_max;
    std::array<QLabel*, 3> Label_row_title{};
    std::array<QCheckBox*, 3> Check_use{};
    QLabel* Shape_Trigger_Circle;
    QGroupBox* Frame_goal;
    QPushButton* Command_calculate;
    std::array<QLabel*, 3> Label_min{}, Label_max{}, Label_avg{};
    QGroupBox* Frame_lanes;
    QPushButton* Command_test_auto;
    QCheckBox* Check_all;
    std::array<QLabel*, kRows> Label_lane_nums{}, Label_Left_hits{}, Label_lane_trigger{},
        Label_Right_hits{};
    QCheckBox* Check_draw_HSL;
    platform::PictureBox* Picture_HSL;
    QLabel* Shape_color;
    QGroupBox* Frame_cursor;
    platform::PictureBox* Picture_test;
    std::array<QLabel*, 3> Label_hsl{};
    QLabel* Label_XY;
    QMenu* menu_form;
    QMenu* menu_debug;
    QAction* item_show_debug;

    // The running scan: a job of this window, so closing or hiding the window ends it.
    kw::StepJob& scan_job() { return *scan_job_; }

  private:
    void build();
    kw::StepJob* scan_job_;
    // The five trigger levels, as typed or stored; their labels show them.
    enum Level { hue_min, hue_max, sat_min, lum_min, lum_max };
    std::array<std::string, 5> level_text_{"40", "88", "40", "50", "123"};
    std::array<QLabel*, 5> level_label_{};
    void set_level(Level level, const std::string& text);
    QLabel* limit_label(QWidget* parent, const char* name, Level level, int left, int top);
    QSpinBox* up_down(QWidget* parent, const char* name, Level level, int maximum, int left,
                      int top);
    // The up-down controls start from the levels.
    void sync_up_downs();
    uint32_t trigger_colour_ = 0;
    bool syncing_ = false;
};

namespace kw::judging {

// The replay window's goal line object from the open recording's header.
void Initialize_Obj_Line(Frm_vazad_2& w);
// The lane bands from the markers (band 1 from the settings' top delimiter row).
void Setup_Lanes_Auto_Detect();
// One lane test on the shown field (see AutoDetector::test); hits attach times when
// "Set times on auto hit" is checked and no test mode runs.
void Test_Auto_Lanes(Frm_vazad_2& w, bool all_lanes);
// The scan: from field 1 (continue: from the field after the last one reached) to the
// last, until a key is held or, with "Halt on Autodetect hit", a lane triggers.
void Auto_Detect(Frm_vazad_2& w, bool cont);
// The goal line's colours in the shown field from the top delimiter to the last marker.
void Calculate_Goal_HSL(Frm_vazad_2& w);
// Hue, saturation and luminance bars of the goal line's pixels, drawn on the picture.
void Draw_Goal_HSL(Frm_vazad_2& w);
// The pixel under the picture point, tested and shown in the auto-detect window.
void Test_Pixel(Frm_vazad_2& w, float x, float y);
// The field display's per-field work: the goal-line drawing, the frame test, the
// all-lane check.
void auto_detect_field_drawn(Frm_vazad_2& w);
// Empties the window's counters and goal-line labels when it is visible.
void auto_detect_clear_labels();
// Shows the window (the older options window's item).
void show_auto_detect();
// The replay window's menu items of automatic detection.
void connect_auto_detect(Frm_vazad_2& w);

// State of detection: the bands and counters, the field the scan reached, the test mode.
AutoDetector& auto_detector();
int32_t Auto_Field();
bool Auto_Test_Mode();
const std::optional<GoalColourStats>& Goal_Colour_Stats();

}  // namespace kw::judging
