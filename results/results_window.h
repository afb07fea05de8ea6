#pragma once
// The results window: twelve result rows (place, lane, time, gap to the winner) that
// judging fills, the heat ID and event name, and the heat's start time with the start
// correction that the judge adjusts and stores into the open recording.
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <array>
#include <cstdint>
#include <string>

#include "platform/form.h"

class Frm_results : public platform::Form {
  public:
    static constexpr int kRows = 12;

    Frm_results();

    void Form_Load() override;
    void Form_QueryUnload(int& cancel, int unload_mode) override;

    // Rows, the heat label and the capture time emptied.
    void Clear_Results();
    // Heat label emptied, correction and start times to 0 and shown.
    void Clear_Heat_Data();
    void Display_Compensate_Mill();
    void Display_Original_Start_Time();
    void Display_Corrected_Start_Time();
    // The viewer's slider to the finish field of place index + 1, then redrawn.
    void GoTo_Field(int16_t index);
    // Heat 1's correction := g_Start_Correction, written into the recording.
    void Update_File_With_Time_Correction();
    void Deselect_Correction_Items();
    void Create_Result_Objects();
    // The event label and its tool tip.
    void Set_Event_Label(const std::string& name);

    int32_t orig_Start_Local_Time = 0;
    int32_t Corrected_Start_Local_Time = 0;

    QLabel* lbl_event_name;
    QLabel* LBL_XID;
    QLabel* Lbl_heat;
    QLabel* lbl_result_header;
    QLabel* Lbl_capture_time;
    std::array<QLabel*, kRows> Lbl_result_rank{};
    std::array<QLabel*, kRows> Lbl_result_lane{};
    std::array<QLabel*, kRows> Lbl_result_time{};
    std::array<QLabel*, kRows> Lbl_result_delta_time{};
    QGroupBox* Frm_time_select;
    QGroupBox* Frm_orig_time;
    QGroupBox* Frm_correction;
    QGroupBox* Frm_Corrected_time;
    QGroupBox* Frm_create_time;
    std::array<QLabel*, 4> Lbl_hms{};
    std::array<QLabel*, 4> Lbl_hms_correction{};
    std::array<QLabel*, 4> Lbl_hms_corrected{};
    QLabel* Lbl_Minus;
    std::array<QPushButton*, 2> Cmd_time{};
    platform::PictureBox* Pict_temp;

    QMenu* menu_form;
    QMenu* menu_debug;
    QAction* item_clear_all_results;
    QAction* item_load_results;

    // The correction step in ms (0: no component selected).
    int32_t correction_step() const { return step_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build_controls();
    void build_menus();
    void select_correction(int k);
    void reset_correction();
    void row_click(int i);
    void item_clear_all_results_Click();

    int32_t step_ = 0;
};

namespace kw::results {
// Part of a time: "h" hours, "m" minutes, "s" seconds, "t" hundredths (not rounded) of
// the time modulo 24 hours; 0 for any other letter.
int16_t Get_Time_Part(char part, int32_t ms);
}  // namespace kw::results
