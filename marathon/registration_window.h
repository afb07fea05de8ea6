#pragma once
// The marathon heat registration window: the heat plan of the event (heats 1 to 30 as
// rows), the selected heat that the finish-time window works with, start times by
// Ctrl+click or from the control box, and the copy of the plan from the front office.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <cstdint>
#include <string>

#include "platform/form.h"
#include "race/marathon_plan.h"

class Form_Kelpwave_marathon : public platform::Form {
  public:
    static constexpr int kRows = 30;

    Form_Kelpwave_marathon();

    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& cancel, int unload_mode) override;

    // The control box's start button: the selected row's start time := the moment the
    // button was pressed (local milliseconds since midnight; -1: now), written into the
    // plan and handed to the finish-time window at once (a Ctrl+click on a start box
    // likewise). A press handled late, behind a message box, keeps its own moment.
    void Start_From_box(int32_t pressed_local_mill = -1);
    // A click on row's Heat ID box (Ctrl held adds the row to the selection).
    void Text_heat_Click(int row);
    int16_t Find_Heat_from_Competitor(const std::string& competitor) const {
        return plan_.Find_Heat_from_Competitor(competitor);
    }
    // Why competitor may not be filed under the heat with Heat ID id, "" when the plan puts
    // the number there or places no numbers (no plan, no bound in heat 1). A number above
    // every bound given belongs to a heat without a bound of its own.
    std::string Why_Not_In_Heat(const std::string& id, const std::string& competitor) const;

    // A new, empty plan; over a plan holding registered starts only when the operator
    // says so, the replaced plan kept beside it as marathon_replaced_<YYMMDDHHMMSS>.xml.
    void Create_Marathon_File();
    // Whether the plan may be replaced by with (a text for the question): over a plan
    // holding registered starts only when the operator says so, and only once the
    // present plan is kept as marathon_replaced_<YYMMDDHHMMSS>.xml; without starts it
    // asks only when ask_always. Create and the front-office copy both ask through it.
    bool Replace_Plan_Allowed(const std::string& with, bool ask_always);
    // Whether the plan holds a start time in any heat.
    bool Plan_Holds_Starts() const;
    // False when the plan was not written (said to the user).
    bool Save_Marathon_File();
    // False when the plan did not load (said to the user; the window is then without a
    // plan, so no edit goes into a document that is never saved).
    bool Load_Marathon_file();
    void Load_Form_Data();
    void Select_Heat(int row, bool selected);
    void Deselect_all_Heats();
    bool Is_Selected(int row) const;
    // The row's start box into the plan; false (said, the box showing what the plan
    // holds) when the plan has no start for that heat.
    bool Update_Start_Heat(int row);
    // The one place that hands the plan to the finish-time window: Set Time shows the
    // heat of the row it was given (a click, Find Heat, the load) as the plan holds it
    // now, and nothing when the plan holds no such heat.
    void Hand_Heat_Over();
    void Validate_Start_Times();
    void Color_Start_Time(int row);
    void Copy_XML_file();
    void load_FO_data_folder();
    void Update_FOD_folder_Remote();
    void Update_Clock();

    const kw::marathon::Marathon_Plan& plan() const { return plan_; }

    bool Marathon_File_Present = false;
    int16_t last_Selected_Heat = 0;
    std::string FO_Data_Folder;
    bool FO_Folder_Ready = false;
    std::string Stop_Time;

    QLabel* Label2;
    QLineEdit* Text_racename;
    QLabel* Label_PC_time;
    QGroupBox* Frame_Kelpwave_data;
    QLabel* Label_fodf;
    QLabel* Label_fodf_status;
    QLabel* Label_lastmodified;
    QGroupBox* Frame_classes;
    QLabel* Label_heats;
    QLabel* Label3;
    // Index 1 to 30; 0 is unused.
    std::array<QLineEdit*, kRows + 1> Text_heat{};
    std::array<QLineEdit*, kRows + 1> Text_heat_name{};
    std::array<QLineEdit*, kRows + 1> Text_start{};
    std::array<QLineEdit*, kRows + 1> Text_competitor{};
    QPushButton* Cmd_start;
    QPushButton* Cmd_stop;
    QTimer* Timer1;
    QLabel* Shape_circle;
    QLabel* Label1;

    QMenu* menu_form;
    QAction* item_create;
    QAction* item_rename;
    QAction* item_copy_fo;
    QMenu* menu_debug;
    QAction* item_dump;
    QAction* item_end;
    QAction* item_add_elements;
    QAction* item_exit;
    QMenu* menu_heat;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The clock shows the time as soon as the window does, not at the timer's first tick.
    void showEvent(QShowEvent* event) override;

  private:
    void set_fo_status(const std::string& text);
    // The front-office folder's status, as Label_fodf_status shows it.
    std::string fo_status_;
    void build_controls();
    // The four boxes of rows 1 to 30, each row 10 twips below the one above.
    void Create_Heat_Rows();
    void build_menus();
    void click_row(int row, bool ctrl, bool clicked_here);
    void Text_heat_LostFocus(int row);
    void Text_competitor_LostFocus(int row);
    void Text_start_LostFocus(int row);
    void Cmd_stop_Click();
    // A start stamped in row: into the plan and saved, and to the finish-time window.
    void register_start(int row);
    // Whether a Ctrl+click may stamp stamp over the start row holds: asked (Cancel by
    // default), the plan as it stood kept as marathon_replaced_<YYMMDDHHMMSS>.xml.
    bool Restart_Allowed(int row, const std::string& stamp);
    // The row whose heat Set Time shows (0: none).
    int settime_row_ = 0;
    // After the plan was filled in again (a copy, a load, Create): Set Time keeps the
    // heat it shows where the plan still holds that Heat ID (the selection follows it to
    // its row), else it shows none and the row is no longer selected.
    void follow_shown_heat();
    void Rename_Result_File();
    int row_of(const std::array<QLineEdit*, kRows + 1>& group, QObject* box) const;

    kw::marathon::Marathon_Plan plan_;
    // Filling the rows: the change handlers leave the plan and the clipboard alone.
    bool filling_ = false;
    // Each row's start as last registered or loaded: what a refused start puts back
    // while there is no plan (with a plan, the plan's own heat_start).
    std::array<std::string, kRows + 1> start_held_{};
    // Something was typed or stamped without a plan since "No Marathon file! (smf)" was
    // last said; the message is being shown.
    bool change_attempted_ = false;
    bool saying_no_plan_ = false;
    // A failed save being said (and the plan reloaded from the file).
    bool saying_not_saved_ = false;
    // After a failed save, the plan's text as reloaded from the file: a save of that same
    // text has nothing to write. Empty otherwise.
    std::string as_on_disk_;
    // Writes the box's text into the row's field; a plan without that node is said in
    // plain words, and the box shows what the plan holds.
    bool write_field(int row, const char* field, QLineEdit* box);
    // The box's text set to held without its change handler writing the plan.
    void show_plan_value(QLineEdit* box, const std::string& held);
    // What the plan lacks for the row's field, in the official's words ("heat 4", "start
    // time of heat 3").
    std::string missing_what(int row, const char* field) const;
    // The box is one whose node the plan lacks (what it lacks in what).
    bool plan_lacks(QObject* box, std::string& what) const;
    void say_not_in_plan(const std::string& what);
    // A box left: the plan saved (without a plan, said only after an attempt to change it).
    void save_on_leaving();
};

namespace kw::marathon {
// The registration window when it is loaded, else nullptr (never created by asking).
Form_Kelpwave_marathon* registration_window_if_loaded();
}  // namespace kw::marathon
