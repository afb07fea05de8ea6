// The registration window's rows: the selection and the heat handed to Set Time, the
// boxes written into the plan, the starts stamped or typed, and the keys and clicks of
// the rows.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/step_job.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_utils.h"
#include "marathon/registration_helpers.h"
#include "marathon/registration_window.h"
#include "marathon/settime_window.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "recording/video_file_handler.h"
#include "viewer/replay_window.h"

using platform::dialogs::MsgBox;
namespace fs = std::filesystem;
using kw::marathon::Marathon_Plan;
using kw::marathon::text_of;

namespace {

bool ctrl_held(const QMouseEvent* me) {
    return (kw::held_at_click(me) & Qt::ControlModifier) != 0;
}

}  // namespace

void Form_Kelpwave_marathon::Select_Heat(int row, bool selected) {
    if (row < 1 || row > kRows) return;
    const char* style = selected ? "background: rgb(128, 255, 128);" : "background: white;";
    Text_heat[row]->setStyleSheet(style);
    Text_heat_name[row]->setStyleSheet(style);
    last_Selected_Heat = static_cast<int16_t>(row);
}

bool Form_Kelpwave_marathon::Is_Selected(int row) const {
    return row >= 1 && row <= kRows && Text_heat[row]->styleSheet() != "background: white;";
}

void Form_Kelpwave_marathon::Deselect_all_Heats() {
    for (int i = 1; i <= kRows; ++i) Select_Heat(i, false);
    last_Selected_Heat = 0;
}

void Form_Kelpwave_marathon::Text_heat_Click(int row) {
    click_row(row, ctrl_held(nullptr), false);
}

void Form_Kelpwave_marathon::click_row(int row, bool ctrl, bool clicked_here) {
    // A row the plan does not hold is never selected: nothing could be filed under it.
    if (!Marathon_File_Present || row < 1 || row > kRows || !plan_.Has_Heat(row)) return;
    if (!ctrl) Deselect_all_Heats();
    Select_Heat(row, true);
    if (obj_QX3_Player && obj_QX3_Player->File_open() && platform::forms::IsLoaded("Frm_vazad_2")) {
        Frm_vazad_2& viewer = platform::form<Frm_vazad_2>();
        // Clicked here, the keys go on into this window: the slider waits in the replay
        // window for the judge's return. Whether this window is active yet says nothing
        // of the click: the window manager's activation may come after the press. Asked
        // from another window (Find Heat in Set Time), the keys go to the replay window
        // through its one owner: right after a click there the window manager refuses the
        // program's request alone.
        if (clicked_here)
            viewer.Slider_play->setFocus();
        else
            viewer.Keys_Back_For_Judge();
        viewer.Slider_play_Scroll();
    }
    if (g_Marathon_Mode) {
        platform::form<Frm_Kelpwave_Marathon_settime>();
        settime_row_ = row;
        Hand_Heat_Over();
    }
}

std::string Form_Kelpwave_marathon::Why_Not_In_Heat(const std::string& id,
                                                    const std::string& competitor) const {
    std::string bound;
    if (!Marathon_File_Present || id.empty() ||
        !plan_.Read(1, Marathon_Plan::kHighCompetitor, bound) || bound.empty())
        return "";
    int n = plan_.Find_Heat_from_Competitor(competitor);
    // Above every bound given: the first heat without a bound takes the rest.
    for (int i = 2; n == 0 && i <= kw::marathon::kPlanHeats; ++i)
        if (!plan_.Read(i, Marathon_Plan::kHighCompetitor, bound) || bound.empty()) n = i;
    std::string heat;
    if (n < 1 || n > kw::marathon::kPlanHeats || !plan_.Read(n, Marathon_Plan::kHeatNum, heat) ||
        heat.empty())
        return "Competitor " + competitor +
               " is not entered: the heat plan has no heat for the number.\r\nCorrect the "
               "number, or the competitor bounds of the plan.";
    if (heat == id) return "";
    return "Competitor " + competitor +
           " is not entered: by the heat plan the number races in heat " + heat + ", not in heat " +
           id + ".\r\nCorrect the number, or press Find Heat to show its heat.";
}

void Form_Kelpwave_marathon::Color_Start_Time(int row) {
    // Blue for what leaving the box takes as a start time.
    const bool ok = !kw::marathon::Normalize_Start_Time(text_of(Text_start[row])).empty();
    Text_start[row]->setStyleSheet(ok ? "color: blue;" : "color: red;");
    Text_start[row]->update();
}

void Form_Kelpwave_marathon::Validate_Start_Times() {
    for (int i = 1; i <= kRows; ++i) Color_Start_Time(i);
}

void Form_Kelpwave_marathon::show_plan_value(QLineEdit* box, const std::string& held) {
    const bool was = filling_;
    filling_ = true;
    box->setText(QString::fromStdString(held));
    filling_ = was;
}

void Form_Kelpwave_marathon::say_not_in_plan(const std::string& what) {
    QApplication::beep();
    MsgBox("The heat plan has no " + what + ", so nothing can be entered there.\r\n" +
               g_Marathon_XML_Path,
           platform::dialogs::vbExclamation);
}

std::string Form_Kelpwave_marathon::missing_what(int row, const char* field) const {
    if (!plan_.Has_Heat(row)) return "heat " + std::to_string(row);
    const std::string_view f(field);
    const char* label = f == Marathon_Plan::kHeatNum     ? "Heat ID"
                        : f == Marathon_Plan::kHeatName  ? "heat name"
                        : f == Marathon_Plan::kHeatStart ? "start time"
                                                         : "competitor bound";
    return std::string(label) + " for heat " + std::to_string(row);
}

bool Form_Kelpwave_marathon::plan_lacks(QObject* box, std::string& what) const {
    if (!Marathon_File_Present) return false;
    std::string v;
    if (box == Text_racename) {
        if (plan_.Read_Event_Name(v)) return false;
        what = "event name";
        return true;
    }
    const std::pair<const std::array<QLineEdit*, kRows + 1>*, const char*> groups[] = {
        {&Text_heat, Marathon_Plan::kHeatNum},
        {&Text_heat_name, Marathon_Plan::kHeatName},
        {&Text_start, Marathon_Plan::kHeatStart},
        {&Text_competitor, Marathon_Plan::kHighCompetitor}};
    for (const auto& [group, field] : groups)
        if (const int r = row_of(*group, box)) {
            if (plan_.Read(r, field, v)) return false;
            what = missing_what(r, field);
            return true;
        }
    return false;
}

bool Form_Kelpwave_marathon::write_field(int row, const char* field, QLineEdit* box) {
    if (plan_.Write(row, field, text_of(box))) {
        Hand_Heat_Over();
        return true;
    }
    // The row shows what the plan holds (nothing, where it has no such node); an empty
    // box left there loses nothing.
    const bool lost = !box->text().isEmpty();
    show_plan_value(box, "");
    if (lost) say_not_in_plan(missing_what(row, field));
    return false;
}

void Form_Kelpwave_marathon::save_on_leaving() {
    // Without a plan, leaving a box is said only after something was typed or stamped.
    if (!Marathon_File_Present && !change_attempted_) return;
    Save_Marathon_File();
}

bool Form_Kelpwave_marathon::Update_Start_Heat(int row) {
    bool written = false;
    kw::trapped("Start_Heat of Form Form_Kelpwave_marathon", [&] {
        if (Marathon_File_Present)
            written = write_field(row, Marathon_Plan::kHeatStart, Text_start[row]);
    });
    Hand_Heat_Over();
    return written;
}

void Form_Kelpwave_marathon::Start_From_box(int32_t pressed_local_mill) {
    kw::trapped("Start_From_box of Sub Form_Kelpwave_marathon", [&] {
        if (!isVisible()) return;
        const int row = last_Selected_Heat;
        // No row selected (or a heat without a row): no row is touched.
        if (row < 1 || row > kRows) return;
        Text_start[row]->setText(QString::fromStdString(
            pressed_local_mill < 0 ? Now_Time_Text() : Local_Mill_Time_Text(pressed_local_mill)));
        PlaySOUND(g_Pop_Sound, false);
        // The start counts at once: the plan and the finish-time window take it now,
        // not only when the operator happens to visit the start box.
        register_start(row);
    });
}

void Form_Kelpwave_marathon::register_start(int row) {
    if (Marathon_File_Present) {
        if (Update_Start_Heat(row)) Save_Marathon_File();
    } else {
        change_attempted_ = true;
        Hand_Heat_Over();
    }
    start_held_[row] = text_of(Text_start[row]);
}

bool Form_Kelpwave_marathon::Restart_Allowed(int row, const std::string& stamp) {
    std::string held = start_held_[row];
    if (Marathon_File_Present) plan_.Read(row, Marathon_Plan::kHeatStart, held);
    if (held.find_first_not_of(' ') == std::string::npos || held == stamp) return true;
    // One mis-aimed click must not re-time a class: the official says so, and the start
    // it replaces stays where it can be read and typed back.
    std::string id = text_of(Text_heat[row]);
    if (Marathon_File_Present) plan_.Read(row, Marathon_Plan::kHeatNum, id);
    const std::string heat = id.empty() ? "Heat " + std::to_string(row) : "Heat " + id;
    const fs::path kept =
        kw::marathon::free_name(fs::path(g_Marathon_XML_Path).parent_path(),
                                fs::path(g_Marathon_XML_Path).stem().string() + "_replaced_" +
                                    kw::marathon::file_stamp(platform::clock::now()),
                                ".xml");
    const kw::WaitGuard guard(this);
    const int answer =
        MsgBox(heat + " already started at " + held + ". Register " + stamp +
                   " as its start instead?\r\n" +
                   (Marathon_File_Present
                        ? "The plan with the start " + held + " is kept as " + kept.string() +
                              "; typing " + held + " into the start box restores it."
                        : "Typing " + held + " into the start box restores it."),
               platform::dialogs::vbOKCancel | platform::dialogs::vbQuestion |
                   platform::dialogs::vbDefaultButton2);
    if (!guard.holds() || answer != platform::dialogs::vbOK) return false;
    std::string why;
    if (Marathon_File_Present && !plan_.Save(kept.string(), &why)) {
        MsgBox("The heat plan could not be kept as " + kept.string() + " (" + why + "). " + heat +
                   " keeps its start " + held + ".",
               platform::dialogs::vbExclamation);
        return false;
    }
    Trace_String("*Start of " + heat + " " + held + " replaced by " + stamp);
    return true;
}

void Form_Kelpwave_marathon::Text_heat_LostFocus(int row) {
    if (!Marathon_File_Present) return;
    const QString id = Text_heat[row]->text();
    for (int i = 1; i <= kRows; ++i) {
        if (i == row || Text_heat[i]->text().isEmpty()) continue;
        if (Text_heat[i]->text() == id) {
            QApplication::beep();
            MsgBox("Duplicate Heat ID! " + id.toStdString());
            Text_heat[row]->clear();
            return;
        }
    }
    Save_Marathon_File();
}

void Form_Kelpwave_marathon::Text_competitor_LostFocus(int row) {
    if (!Marathon_File_Present || Text_heat_name[row]->text().isEmpty()) return;
    // Saved at once, as every other field of the plan: what was typed and left is on
    // disk if the program dies.
    if (write_field(row, Marathon_Plan::kHighCompetitor, Text_competitor[row]))
        Save_Marathon_File();
}

void Form_Kelpwave_marathon::Text_start_LostFocus(int row) {
    kw::trapped("Text_start_LostFocus of Sub Form_Kelpwave_marathon", [&] {
        if (!g_Marathon_Mode) return;
        const std::string typed = text_of(Text_start[row]);
        const std::string normal = kw::marathon::Normalize_Start_Time(typed);
        // What cannot be read is refused: the box shows the start the plan holds now
        // (a start stamped while the box had the focus included).
        if (normal.empty() && typed.find_first_not_of(' ') != std::string::npos) {
            std::string held = start_held_[row];
            if (Marathon_File_Present) plan_.Read(row, Marathon_Plan::kHeatStart, held);
            Text_start[row]->setText(QString::fromStdString(held));
            MsgBox("Can't read start time " + typed + "! Type it as hh:mm:ss.");
            return;
        }
        Text_start[row]->setText(QString::fromStdString(normal));
        const bool written = !Marathon_File_Present || Update_Start_Heat(row);
        start_held_[row] = text_of(Text_start[row]);
        if (written) save_on_leaving();
    });
}

void Form_Kelpwave_marathon::Cmd_stop_Click() {
    if (!Marathon_File_Present) return;
    Stop_Time = Now_Time_Text();
    Save_Marathon_File();
    Load_Form_Data();
}

int Form_Kelpwave_marathon::row_of(const std::array<QLineEdit*, kRows + 1>& group,
                                   QObject* box) const {
    for (int i = 1; i <= kRows; ++i)
        if (group[i] == box) return i;
    return 0;
}

bool Form_Kelpwave_marathon::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if (t == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (int r = row_of(Text_heat, watched)) {
            click_row(r, ctrl_held(me), true);
            return false;
        }
        if (int r = row_of(Text_start, watched)) {
            if (ctrl_held(me)) {
                // The moment of the click, whatever the question takes.
                const std::string stamp = Now_Time_Text();
                if (!Restart_Allowed(r, stamp)) return true;
                Text_start[r]->setText(QString::fromStdString(stamp));
                // A start stamped by Ctrl+click counts at once, as one from the box does.
                if (g_Marathon_Mode) register_start(r);
            }
            return false;
        }
        if (watched == Frame_classes || watched == Label_heats ||
            (watched == &client() && Marathon_File_Present)) {
            Deselect_all_Heats();
            return false;
        }
        if (watched == Label_fodf) {
            const kw::WaitGuard guard(this);
            const std::string chosen = platform::dialogs::browse_folder("", FO_Data_Folder);
            if (!guard.holds()) return true;
            if (!chosen.empty()) {
                Write_Ini_Value("Dedoz", "fo_data_folder", chosen, g_Ini_file_path);
                load_FO_data_folder();
            }
            Update_FOD_folder_Remote();
            return false;
        }
        if (watched == Label_fodf_status) {
            set_fo_status("Looking for folder....");
            Label_fodf_status->repaint();
            Update_FOD_folder_Remote();
            return false;
        }
    } else if (t == QEvent::KeyPress) {
        const auto* ke = static_cast<QKeyEvent*>(event);
        const bool moves = ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab;
        const bool edits = !moves && (!ke->text().isEmpty() || ke->key() == Qt::Key_Backspace ||
                                      ke->key() == Qt::Key_Delete);
        if ((row_of(Text_heat, watched) || row_of(Text_heat_name, watched)) &&
            !Marathon_File_Present && edits) {
            change_attempted_ = true;
            QApplication::beep();
            return true;
        }
        // A box whose node the plan lacks (a row of a smaller plan) takes no keys: said
        // plainly, the box keeps showing what the plan holds.
        std::string what;
        if (edits && plan_lacks(watched, what)) {
            say_not_in_plan(what);
            return true;
        }
    } else if (t == QEvent::FocusOut) {
        if (int r = row_of(Text_heat, watched))
            Text_heat_LostFocus(r);
        else if (row_of(Text_heat_name, watched))
            save_on_leaving();
        else if (int r = row_of(Text_start, watched))
            Text_start_LostFocus(r);
        else if (int r = row_of(Text_competitor, watched))
            Text_competitor_LostFocus(r);
    }
    return platform::Form::eventFilter(watched, event);
}
