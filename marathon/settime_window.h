#pragma once
// The marathon finish-time entry window: the clock time of the field on screen, the
// selected heat's start and the elapsed time between them; "Set time" files the typed
// competitor's finish in the temporary results file, "Close(rename) temporary result
// file" closes that file under a dated name and starts the next. frm_dualentry is the
// dialog for a competitor already entered in that heat.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <set>
#include <string>

#include "platform/form.h"
#include "race/result_xml.h"

// Appends the text and CR LF to the marathon results text file (g_Marathon_CSV_Path).
void append_Marathon_result(const std::string& text);

class Frm_Kelpwave_Marathon_settime : public platform::Form {
  public:
    Frm_Kelpwave_Marathon_settime();

    void Form_Load() override;
    void Form_QueryUnload(int& cancel, int unload_mode) override;

    // From the replay window for every field shown: its clock time text and ms since
    // midnight; the elapsed time follows.
    void Set_Field_Time(const std::string& clock_text, int32_t local_mill);
    void Set_Heattime_Local_mill(int32_t ms) {
        Heattime_Local_mill = ms;
        field_time_known_ = true;
    }
    void Update_Elapsed_Time();
    // The selected heat, from the registration window.
    void Set_Heat(const std::string& id, const std::string& name, const std::string& start);
    void Set_Heat_Start_Time(const std::string& start);

    // The heat entries go to; the labels only show it.
    struct ShownHeat {
        std::string id, name, start;
    };
    const ShownHeat& shown_heat() const { return shown_heat_; }
    const std::string& elapsed() const { return elapsed_; }
    // The competitor number typed, without the blanks around it.
    std::string competitor() const;

    // One CSV line for the competitor at the shown field, appended to the marathon
    // results text file; no command reaches it.
    void Append_Marathon_CSV_Line();
    // The same entry as an element of marathon_results.xml; no command reaches it.
    void Add_Marathon_Result();

    void Initialize_Result_File();
    void Check_For_Existing_Result_File();
    void Update_Num_Entries();

    Class_Kelpwave_result_XML Result_XML;
    std::string Temp_Result_File;
    int32_t Heattime_Local_mill = 0;
    // No field's time has come since the load: there is no elapsed time to show.
    bool field_time_known_ = false;
    int32_t Last_Entry_Tick = 0;
    std::string Previous_Video_File;
    int32_t Previous_Video_Frame = 0;
    std::string Current_Video_File;
    int32_t Current_Video_Frame = 0;

    QLabel* Lbl_heatID;
    QLabel* Lbl_heatname;
    QLabel* Label_starttime;
    QLabel* Label_heattime;
    QLabel* Label_elapsed;
    QLineEdit* Text_kanoe_num;
    QPushButton* Command_XML;
    QPushButton* Command_find_heat;
    QPushButton* Command_close;
    QLabel* Label_num_competitors;

    // The Competitor box holds exactly what the official typed after the last entry: its
    // text is selected after each entry and by a click into it, so the next digit
    // replaces it; once a key has reached the box, nothing but the official's own keys
    // moves its cursor or selection (a click whose press the window manager hands on
    // after the keys typed behind it included).
    class CompetitorKeys;
    CompetitorKeys* competitor_keys_ = nullptr;

  private:
    void Command_XML_Click();
    void Command_find_heat_Click();
    void Command_close_Click();
    // Says why the number must be typed again, with the keys in the competitor box; keys
    // counted since `keys` (competitor_keys_) leave the box's cursor and selection alone.
    void retype_competitor(const std::string& why, unsigned keys);
    // After an entry: the number stays, selected, for the next one to replace.
    void entry_done(unsigned keys);
    void Add_Marathon_XML();

    // An entry has been added since the window was made: the lock-out runs from it.
    bool has_entry_ = false;
    // The temporary file could be neither read nor moved aside: nothing is written
    // over it.
    bool results_blocked_ = false;
    ShownHeat shown_heat_;
    // The elapsed time Label_elapsed shows, without its leading blank.
    std::string elapsed_;
    // Heats whose official was told why an entry has no elapsed time.
    std::set<std::string> told_no_time_;
    // Why the heat shown gives no elapsed time now.
    std::string why_no_elapsed_time() const;
};

class frm_dualentry : public platform::Form {
  public:
    frm_dualentry();
    void Form_Load() override;
    void Form_QueryUnload(int& cancel, int unload_mode) override;

    QLabel* Label_errormsg;
    QPushButton* Override;
    QPushButton* CancelButton;
    QPushButton* Command_show_old;
    QPushButton* Command_show_current;

  private:
    void Override_Click();
    void Command_show_old_Click();
    void Command_show_current_Click();
    void Open_Current();
};

namespace kw::marathon {

// The windows when they are loaded, else nullptr (never created by asking).
Frm_Kelpwave_Marathon_settime* settime_window_if_loaded();
}  // namespace kw::marathon
