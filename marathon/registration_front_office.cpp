// The registration window's copy of the heat plan from the front office's data folder,
// and the rename of the marathon results text file.
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "core/globals.h"
#include "core/settings_file.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "marathon/registration_window.h"
#include "marathon/settime_window.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

using platform::dialogs::MsgBox;
namespace fs = std::filesystem;
using kw::marathon::Marathon_Plan;

namespace {

// Last-modified time of a file as the logs write "now".
std::string modified_text(const fs::path& p) {
    const auto ft = fs::last_write_time(p);
    const auto sys = std::chrono::file_clock::to_sys(ft);
    const std::time_t t = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
    std::tm tm{};
    localtime_r(&t, &tm);
    platform::clock::DateTime dt;
    dt.year = tm.tm_year + 1900;
    dt.month = tm.tm_mon + 1;
    dt.day = tm.tm_mday;
    dt.hour = tm.tm_hour;
    dt.minute = tm.tm_min;
    dt.second = tm.tm_sec;
    return kw::short_date_long_time(dt);
}

}  // namespace

void Form_Kelpwave_marathon::load_FO_data_folder() {
    FO_Data_Folder = kw::settings::read(kw::settings::fo_data_folder);
    Trace_String("*Temp_folder = " + FO_Data_Folder);
    Label_fodf->setText(QString::fromStdString(FO_Data_Folder));
    Label_fodf->setToolTip(QString::fromStdString(FO_Data_Folder));
    Update_FOD_folder_Remote();
}

void Form_Kelpwave_marathon::Update_FOD_folder_Remote() {
    std::error_code ec;
    const fs::path folder(FO_Data_Folder);
    if (!folder.empty() && fs::is_directory(folder, ec)) {
        // The default is the data folder itself: no front office's plan is there.
        set_fo_status(fs::equivalent(folder, fs::path(g_Marathon_XML_Path).parent_path(), ec)
                          ? "This PC's own data folder"
                          : "Local");
        FO_Folder_Ready = true;
    } else {
        set_fo_status("Not ready!");
        FO_Folder_Ready = false;
    }
}

void Form_Kelpwave_marathon::set_fo_status(const std::string& text) {
    fo_status_ = text;
    Label_fodf_status->setText(QString::fromStdString(text));
}

void Form_Kelpwave_marathon::Copy_XML_file() {
    const std::string& status = fo_status_;
    if (!FO_Folder_Ready) {
        MsgBox("Folder not ready");
        return;
    }
    const fs::path source = fs::path(FO_Data_Folder) / "marathon.xml";
    std::error_code ec;
    if (fs::equivalent(source, g_Marathon_XML_Path, ec)) {
        MsgBox("The front office data folder " + FO_Data_Folder +
                   " is this PC's own data folder: its marathon.xml is the plan in use, there is "
                   "nothing to copy.\r\nClick the folder's name to choose the front office's "
                   "folder.",
               platform::dialogs::vbExclamation);
        return;
    }
    if (!fs::is_regular_file(source, ec)) {
        MsgBox("Marathon.xml not found in folder: " + status);
        return;
    }
    // The front office's plan is read once: the bytes checked are the bytes copied.
    std::string bytes;
    {
        errno = 0;
        std::ifstream in(source, std::ios::binary);
        std::ostringstream raw;
        if (in) raw << in.rdbuf();
        if (!in || in.bad()) {
            const int err = errno ? errno : EIO;
            MsgBox(std::to_string(err) + " " +
                   std::error_code(err, std::generic_category()).message());
            return;
        }
        bytes = raw.str();
    }
    // A plan that does not load would replace this PC's plan with one nothing can edit.
    // The loader is the check: the same function the window loads the copy with.
    Marathon_Plan candidate;
    std::string why;
    if (!candidate.Load_Text(bytes, &why)) {
        MsgBox("Marathon file of the front office not copied!\r\n" + source.string() + "\r\n" +
                   why + "\r\nThe heat plan of this PC stays.",
               platform::dialogs::vbExclamation);
        return;
    }
    // The plan on this PC may hold start times registered here: replaced only when the
    // operator says so, and kept beside the new one, as Create does.
    if (!Replace_Plan_Allowed(source.string(), fs::exists(g_Marathon_XML_Path, ec))) return;
    try {
        Label_lastmodified->setText(QString::fromStdString(modified_text(source)));
        const fs::path temp = g_Marathon_XML_Path + ".tmp";
        {
            errno = 0;
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (out) out.flush();
            if (!out) {
                const int err = errno ? errno : EIO;
                out.close();
                fs::remove(temp, ec);
                throw fs::filesystem_error("write", temp,
                                           std::error_code(err, std::generic_category()));
            }
        }
        fs::rename(temp, g_Marathon_XML_Path);
    } catch (const fs::filesystem_error& e) {
        MsgBox(std::to_string(e.code().value()) + " " + e.code().message());
        return;
    }
    // Set Time had no heat (no plan before): it takes one as at the load, without a click.
    const bool no_heat_before = settime_row_ == 0;
    Marathon_File_Present = true;
    const bool loaded = Load_Marathon_file();
    // The rows and Set Time show the copied plan.
    Load_Form_Data();
    if (loaded && g_Marathon_Mode && no_heat_before) {
        const int row = Is_Selected(last_Selected_Heat) ? last_Selected_Heat : 1;
        if (plan_.Has_Heat(row)) {
            Deselect_all_Heats();
            Select_Heat(row, true);
            platform::form<Frm_Kelpwave_Marathon_settime>();
            settime_row_ = row;
            Hand_Heat_Over();
        }
    }
    if (loaded) MsgBox(source.string() + " copied into this PC!");
}

void Form_Kelpwave_marathon::Rename_Result_File() {
    std::error_code ec;
    if (!fs::exists(g_Marathon_CSV_Path, ec)) {
        MsgBox("Found no result file to rename!");
        return;
    }
    const fs::path old_path(g_Marathon_CSV_Path);
    std::string name = old_path.filename().string();
    if (const auto dot = name.rfind(".csv"); dot != std::string::npos) name.erase(dot);
    name += Today_Text() + ".csv";
    // Only the name is made safe: the folder is where the file is, "-" and all.
    Make_Safe_File_Name(name);
    const std::string target = (old_path.parent_path() / name).string();
    fs::rename(g_Marathon_CSV_Path, target, ec);
    if (ec) {
        MsgBox("Error when renaming result file! " + std::to_string(ec.value()) + " " +
               ec.message());
        return;
    }
    MsgBox("Renamed: \r\n" + g_Marathon_CSV_Path + "\r\nto : \r\n" + target);
}
