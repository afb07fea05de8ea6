#pragma once
// The live preview window: the camera picture as large as the screen allows, with the
// lane set-up drawn over it, and the set-up itself (dragging the lane markers and the
// goal line's ends, the lane count, the first lane, the resets and the top delimiter),
// stored in the settings file, from which New file copies it into every new recording.
// The capture window paints the frames into it; the window never reads the camera.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <array>
#include <cstdint>

#include "platform/form.h"
#include "platform/picture_box.h"
#include "race/lane_setup.h"

// Both goal-line end points at the press that may drag one of them.
extern std::array<int32_t, 2> g_Drag_Start_Goal1;
extern std::array<int32_t, 2> g_Drag_Start_Goal2;

namespace kw::station {

// ShowLanes, FlipLanes, ShowGoalline, Rotate and Lane_Zero from [Dedoz]; a flag is true
// only for the exact text "True". The option boxes' handlers do nothing meanwhile.
void Load_options();
// The goal-line end box under a frame point: g_Hit_Box 1 or 2, else 0.
void Check_Within_Selection_Boxes(float x, float y);

}  // namespace kw::station

class Frm_fullscreen : public platform::Form {
  public:
    Frm_fullscreen();

    void Form_Load() override;
    void Form_Activate() override;
    void Form_Resize() override;
    void Form_QueryUnload(int& cancel, int unload_mode) override;
    void Form_Unload(int& cancel) override;

    // --- what the capture window uses ------------------------------------------------
    // Clears and redraws the overlay and lays it over the picture.
    void Preview_Graphics();
    void Handle_events();
    void Preview_Refresh();
    // Makes the overlay at the display crop size and sizes the picture and the window.
    void Set_Preview_Size();
    void Set_Display_Crop(int16_t, int16_t) {}
    void Form_MaxHeight();
    void Draw_Zoomed(float, float) {}

    // --- the set-up ------------------------------------------------------------------
    void Save_Options();
    void Save_Lanes();
    void Save_GoalLine();
    void Set_Num_lanes(int16_t count);
    void Reset_lane_Positions();
    void Reset_Goal_line();
    void Set_Options();
    void UpDown_Lanes_MouseUp();
    void Option_first_lane_Click();
    void Cmd_save_options_Click();
    void Command_close_Click();

    // Mouse on the picture: button (1 left, 2 right), position in picture pixels.
    void Picture_preview_MouseDown(int button, float X, float Y);
    void Picture_preview_MouseMove(int button, float X, float Y);
    void Picture_preview_MouseUp();

    // --- state other parts and tests read -------------------------------------------
    float scale() const { return m_Scale; }
    bool lanes_moved() const { return m_Lanes_Moved; }

    // --- controls --------------------------------------------------------------------
    platform::PictureBox* Picture_preview;
    QLabel* Lbl_lanes_locked;
    QGroupBox* Frame_form_options;
    QGroupBox* Frm_Lane_Options;
    QCheckBox* Chk_Show_lanemarks;
    QCheckBox* Chk_Flip_Lanemarks;
    QCheckBox* Check_top_delim;
    QCheckBox* Chk_rotate;
    QGroupBox* Frame_num_lanes;
    QLabel* Lbl_num_lanes;
    QSpinBox* UpDown_Lanes;
    QGroupBox* Frame_first_lane;
    std::array<QRadioButton*, 2> Option_first_lane{};
    QGroupBox* Frame_Goalline_options;
    QCheckBox* Chk_Show_Goalline;
    QGroupBox* Frame_Cmd_buttons;
    QPushButton* Cmd_save_options;
    QPushButton* Command_close;
    QPushButton* Command_menu;

    QMenu* menu_form;
    QAction* item_full_preview;
    QAction* item_reset_positions;
    QAction* item_reset_goal_line;
    QAction* item_Zoom;
    QAction* item_close;
    QAction* item_maximize;
    QMenu* menu_crop;
    // Items (1) to (6) of the "Crop size" menu, which do nothing.
    std::array<QAction*, 7> item_crop{};
    QMenu* menu_settings;
    QAction* item_event_name;
    QMenu* menu_debug;
    QAction* item_sizes;
    QAction* item_picture_sizes;

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build_menus();
    void measure_max_height();
    // The window height (title bar and borders aside) that fills the screen's height.
    int screen_tall_height() const;
    int client_height() const;
    void lay_out_marathon();
    void item_full_preview_Click();
    void Command_menu_Click();
    void uncheck_capture_preview_item();

    float m_Scale = 1.0f;
    bool m_Lanes_Moved = false;
    bool m_Resizing = false;
};
