// The registration window's heat plan: whether a plan may be replaced, its file loaded
// and saved, the rows filled from it, and the heat Set Time shows handed over from it.
#include <filesystem>
#include <string>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/step_job.h"
#include "core/time_utils.h"
#include "core/window_utils.h"
#include "marathon/registration_helpers.h"
#include "marathon/registration_window.h"
#include "marathon/settime_window.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

using platform::dialogs::MsgBox;
namespace fs = std::filesystem;
using kw::marathon::Marathon_Plan;
using kw::marathon::text_of;

bool Form_Kelpwave_marathon::Plan_Holds_Starts() const {
    if (!Marathon_File_Present) return false;
    for (int i = 1; i <= kw::marathon::kPlanHeats; ++i) {
        std::string start;
        if (plan_.Read(i, Marathon_Plan::kHeatStart, start) &&
            start.find_first_not_of(' ') != std::string::npos)
            return true;
    }
    return false;
}

void Form_Kelpwave_marathon::Create_Marathon_File() {
    kw::trapped("Create_Marathon_file of Form Form_Kelpwave_marathon", [&] {
        if (!Replace_Plan_Allowed("a new empty plan", false)) return;
        plan_.Clear();
        plan_.Create_Kelpwave_Marathon_File(kw::now_text());
        Marathon_File_Present = true;
        plan_.Write_Event_Name(text_of(Text_racename));
        // A save that fails has said so and shown the file again.
        if (Save_Marathon_File() && Load_Marathon_file()) Load_Form_Data();
        Deselect_all_Heats();
    });
}

bool Form_Kelpwave_marathon::Replace_Plan_Allowed(const std::string& with, bool ask_always) {
    const kw::WaitGuard guard(this);
    const int ask = platform::dialogs::vbOKCancel | platform::dialogs::vbQuestion |
                    platform::dialogs::vbDefaultButton2;
    if (!Plan_Holds_Starts()) {
        if (!ask_always) return true;
        const int answer = MsgBox("Replace the heat plan of this PC with " + with + "?", ask);
        return guard.holds() && answer == platform::dialogs::vbOK;
    }
    // Starts registered in the plan are not lost by one click: the operator says so,
    // and the plan replaced stays beside the new one under a dated name.
    const fs::path kept =
        kw::marathon::free_name(fs::path(g_Marathon_XML_Path).parent_path(),
                                fs::path(g_Marathon_XML_Path).stem().string() + "_replaced_" +
                                    kw::marathon::file_stamp(platform::clock::now()),
                                ".xml");
    const int answer = MsgBox("The heat plan holds registered start times. Replace it with " +
                                  with + "?\r\nThe present plan is kept as " + kept.string(),
                              ask);
    if (!guard.holds() || answer != platform::dialogs::vbOK) return false;
    std::string why;
    if (!plan_.Save(kept.string(), &why)) {
        MsgBox("The heat plan could not be kept as " + kept.string() + " (" + why +
                   "). It stays in use.",
               platform::dialogs::vbExclamation);
        return false;
    }
    return true;
}

bool Form_Kelpwave_marathon::Save_Marathon_File() {
    if (!Marathon_File_Present) {
        // Once per attempt: not again for the focus the message itself moves, and not
        // while the program ends.
        change_attempted_ = false;
        if (g_Exiting || saying_no_plan_) return false;
        saying_no_plan_ = true;
        MsgBox("No Marathon file! (smf)");
        saying_no_plan_ = false;
        return false;
    }
    // One failure, one message: the focus the message moves and the reload that follows
    // save nothing again, nor does a box left later with what the file already holds.
    if (saying_not_saved_) return false;
    if (!as_on_disk_.empty() && plan_.XML() == as_on_disk_) return true;
    std::string why = "The plan is empty.";
    std::string failed = g_Marathon_XML_Path;
    // An empty document (a failed load) is never written over the file.
    if (!plan_.Too_Short_To_Save() && plan_.Save(g_Marathon_XML_Path, &why, &failed)) {
        as_on_disk_.clear();
        return true;
    }
    saying_not_saved_ = true;
    MsgBox("Marathon file not saved! (smf)\r\n" + failed + "\r\n" + why,
           platform::dialogs::vbExclamation);
    // The window and Set Time show what the file holds, not a change that was lost.
    if (Load_Marathon_file()) as_on_disk_ = plan_.XML();
    Load_Form_Data();
    saying_not_saved_ = false;
    return false;
}

bool Form_Kelpwave_marathon::Load_Marathon_file() {
    as_on_disk_.clear();
    std::string why;
    // The loader is the one judge: a plan it refuses goes aside, and work goes on in a
    // new, empty plan.
    if (plan_.Load(g_Marathon_XML_Path, &why)) return true;
    const fs::path path(g_Marathon_XML_Path);
    const fs::path aside = kw::marathon::free_name(
        path.parent_path(),
        path.stem().string() + "_damaged_" + kw::marathon::file_stamp(platform::clock::now()),
        ".xml");
    std::string move_why;
    if (!kw::marathon::move_no_replace(path, aside, move_why)) {
        plan_.Clear();
        Marathon_File_Present = false;
        MsgBox("Marathon file not loaded!\r\n" + g_Marathon_XML_Path + "\r\n" + why +
                   "\r\nIt could not be moved aside (" + move_why +
                   "); nothing can be edited until a plan is created or copied from the front "
                   "office.",
               platform::dialogs::vbExclamation);
        return false;
    }
    plan_.Create_Kelpwave_Marathon_File(kw::now_text());
    std::string save_why;
    const bool saved = plan_.Save(g_Marathon_XML_Path, &save_why);
    Marathon_File_Present = saved;
    MsgBox("Marathon file not loaded!\r\n" + g_Marathon_XML_Path + "\r\n" + why +
               "\r\nIt was moved to " + aside.string() +
               (saved ? ".\r\nA new empty plan is in use."
                      : ".\r\nNo new plan could be saved (" + save_why +
                            "); nothing can be edited until a plan is created or copied from "
                            "the front office."),
           platform::dialogs::vbExclamation);
    if (!saved) plan_.Clear();
    return saved;
}

void Form_Kelpwave_marathon::Load_Form_Data() {
    if (!Marathon_File_Present) {
        Hand_Heat_Over();
        return;
    }
    filling_ = true;
    // Each box shows what the plan holds, nothing where it holds nothing: a smaller plan
    // leaves no row of the one before.
    const auto read = [this](int row, const char* field) {
        std::string v;
        plan_.Read(row, field, v);
        return v;
    };
    for (int i = 1; i <= kRows; ++i) {
        Text_heat_name[i]->setText(QString::fromStdString(read(i, Marathon_Plan::kHeatName)));
        Text_heat[i]->setText(QString::fromStdString(read(i, Marathon_Plan::kHeatNum)));
        start_held_[i] = read(i, Marathon_Plan::kHeatStart);
        Text_start[i]->setText(QString::fromStdString(start_held_[i]));
        Text_competitor[i]->setText(
            QString::fromStdString(read(i, Marathon_Plan::kHighCompetitor)));
        Color_Start_Time(i);
    }
    std::string name;
    plan_.Read_Event_Name(name);
    Text_racename->setText(QString::fromStdString(name));
    filling_ = false;
    follow_shown_heat();
}

void Form_Kelpwave_marathon::follow_shown_heat() {
    auto* settime = kw::marathon::settime_window_if_loaded();
    const std::string shown = settime ? settime->shown_heat().id : std::string();
    std::string id;
    if (settime_row_ >= 1 && !shown.empty() &&
        !(plan_.Read(settime_row_, Marathon_Plan::kHeatNum, id) && id == shown)) {
        // The heat moved to another row or left the plan: the selection goes with it.
        const int old_row = settime_row_;
        settime_row_ = 0;
        for (int r = 1; r <= kRows && !settime_row_; ++r)
            if (plan_.Read(r, Marathon_Plan::kHeatNum, id) && id == shown) settime_row_ = r;
        if (Is_Selected(old_row)) {
            Deselect_all_Heats();
            if (settime_row_) Select_Heat(settime_row_, true);
        }
    }
    Hand_Heat_Over();
}

void Form_Kelpwave_marathon::Hand_Heat_Over() {
    auto* settime = kw::marathon::settime_window_if_loaded();
    if (!settime) return;
    std::string id, name, start;
    if (Marathon_File_Present && settime_row_ >= 1 && settime_row_ <= kRows) {
        plan_.Read(settime_row_, Marathon_Plan::kHeatNum, id);
        plan_.Read(settime_row_, Marathon_Plan::kHeatName, name);
        plan_.Read(settime_row_, Marathon_Plan::kHeatStart, start);
    }
    const auto& shown = settime->shown_heat();
    if (shown.id != id || shown.name != name || shown.start != start)
        settime->Set_Heat(id, name, start);
}
