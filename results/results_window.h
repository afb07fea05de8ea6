#pragma once
// The results window: twelve result rows (place, lane, time, gap to the winner) that
// judging fills, the heat ID and event name, the heat's start time with the start
// correction that the judge adjusts and stores into the open recording, the printer
// choice and print commands (viewer/printing.h) and the CSV and XML exports of the
// shown heat.
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/time_utils.h"
#include "platform/form.h"
#include "race/lane_results.h"
#include "race/result_export.h"

class Frm_results : public platform::Form {
  public:
    static constexpr int kRows = 12;

    Frm_results();

    void Form_Load() override;
    void Form_QueryUnload(int& cancel, int unload_mode) override;
    // Shown, the controls are arranged for the screen the window opens on.
    void setVisible(bool visible) override;
    // The width of its frame once shown on the screen it is placed on (arranged for that
    // screen first when hidden): the room the replay window leaves it.
    int shown_frame_width();

    // The rows shown, up to the first empty place.
    std::vector<kw::results::ExportRow> shown_rows() const;
    // Row i shows the row's place and lane, and its time and gap where written (a cell
    // not written keeps what it showed).
    void Show_Row(int i, const kw::judging::ResultRow& row);
    // The Heat ID the window shows and exports.
    void Show_Heat(const std::string& heat);
    const std::string& shown_heat() const { return shown_heat_; }
    // Rows and the capture time emptied.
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
    void Set_Index(int16_t index) { m_Index = index; }
    void Set_Heat_Letter(const std::string& letter) { m_Result_Heat_Letter = letter; }
    // text with blanks in front up to length.
    static std::string Pad_left(const std::string& text, int16_t length);
    // Box i of the group shows part i of "hmst" of ms, in decimal.
    static void Display_Time_Components(const std::array<QLabel*, 4>& group, int32_t ms);

    // --- exports ---------------------------------------------------------------------
    void Export_CSV_file();
    void Export_New_XML_File();
    // The older heat_result layout and the LIF file (no command reaches them).
    void Export_XML_file();
    void Export_LIF_file();
    // True when the export folder exists, else "Result export folder not found!".
    bool Check_Export_Folder();
    bool lane_all_heats_array_Dimensioned() const { return true; }
    void Load_Export_format();
    void Load_Export_Folder();
    void Update_capture_folder_Remote();
    void Show_Export_Mess();
    // The export message box of the window telling where a PDF printout went.
    void Show_Print_Mess(const std::string& pdf_path);
    // The text of the export message as the window gave it (its lines end in CR LF).
    const std::string& export_message() const { return export_message_; }
    // What the drive box shows (the last text printed there).
    const std::string& drive_box_text() const { return remote_text_; }

    // The Y (twips) below the printed result list, where the picture series starts.
    int16_t Y_Pos_After_Results = 0;
    int32_t orig_Start_Local_Time = 0;
    int32_t Corrected_Start_Local_Time = 0;
    int16_t m_Index = 0;
    std::string m_Result_Heat_Letter;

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
    platform::PictureBox* Picture_preview;

    QGroupBox* Frm_printer;
    std::array<QRadioButton*, 2> Opt_printer{};
    QGroupBox* Frm_export;
    QGroupBox* Frm_export_format;
    std::array<QRadioButton*, 3> Opt_exp_format{};  // 1 CSV, 2 XML (0 unused)
    QGroupBox* Frm_export_folder;
    QLabel* Label;
    platform::PictureBox* Pict_export_folder;
    QLabel* Label1;
    platform::PictureBox* Pict_remote;
    QPushButton* Cmd_export;
    QLabel* Label_test;
    QGroupBox* Frm_export_mess;
    QPlainTextEdit* Text_export_mess;
    QPushButton* Cmd_result_export_OK;

    QMenu* menu_form;
    QMenu* menu_debug;
    QAction* item_print_results;
    QAction* item_print;
    QAction* item_print_series;
    QAction* item_export_results;
    QAction* item_hide;
    QAction* item_clear_all_results;
    QAction* item_exit;
    QAction* item_do_preview;
    QAction* item_printer_test;
    QAction* item_maped_drive;
    QAction* item_test_position;
    QAction* item_load_results;

    // The correction step in ms (0: no component selected).
    int32_t correction_step() const { return step_; }
    // A correction button is held (it repeats from a timer until let go).
    bool repeating() const { return repeating_; }
    // A move by the window manager not yet docked back.
    bool redock_pending() const { return redock_.isActive(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    // What the rows and the heat label show; the labels never feed back.
    std::array<kw::results::ExportRow, kRows> shown_rows_{};
    std::string shown_heat_;

    void build_controls();
    void build_export_controls();
    void build_menus();
    void select_correction(int k);
    void reset_correction();
    void row_click(int i);
    void row_hover(int i);
    void Cmd_time_MouseDown(int k);
    void Cmd_time_MouseUp(int k);
    // One repeat of the held button, from its timer.
    void repeat_step();
    // One step of the held button's correction; the next repeat is timed, faster each time
    // after the first.
    void step_held_correction(bool faster);
    void item_clear_all_results_Click();
    void item_print_results_Click();
    void item_print_series_Click();
    // Hides the export message frame.
    void Cmd_result_export_OK_Click();
    void Cmd_export_Click();
    void Opt_exp_format_Click(int index);
    void Opt_printer_Click(int index);
    void item_printer_test_Click();
    void item_test_position_Click();
    void Pict_export_folder_Click();
    void place_export_message();
    // As designed, the export frame below the rows beside the start correction; on a
    // screen too low for that, beside the rows: every control shows without scrolling.
    void arrange_for_screen();
    // arrange_for_screen, when the window is not fixed for the screen it is placed on.
    void arrange_if_screen_changed();
    // Undoes what the window manager offers beyond a minimise and a close: shaded, kept
    // below, on another desktop than the replay window, or stacked under it.
    void keep_with_replay();
    // Refuses a change of a read-only recording with the message; true when refused.
    bool refuse_read_only();

    int32_t step_ = 0;
    int32_t delay_ = 0;
    bool repeating_ = false;
    bool press_taken_ = false;
    // The hold: its button and what the repeats re-check (boxes opened, shown, recording).
    QTimer repeat_timer_;
    // Docks the window again once a move the window manager made has ended.
    QTimer redock_;
    QRect fixed_for_;  // the screen area its fixed size was arranged for
    static constexpr int kRedockAfterMs = 300;
    int held_ = 0;
    unsigned held_boxes_ = 0;
    bool held_shown_ = false;
    int64_t held_recording_ = 0;
    std::string alternative_name_;
    std::string export_message_;
    std::string remote_text_;
    QPoint export_place_;  // the export frame's designed place
};

namespace kw::results {
// The clock's parts of a time, as every start time shows them (core/time_utils.h).
using ::Get_Time_Part;
}  // namespace kw::results
