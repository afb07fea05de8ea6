// Heats the last run left started, reloaded into their panels at the first activation
// (or their entries forgotten).
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "platform/vb_error.h"
#include "race/heat_names.h"
#include "recording/video_file_handler.h"
#include "station/capture_window.h"

bool Form_capture_multi_file::Check_for_Active_Heats(bool load) {
    bool found = false;
    for (int16_t i = 0; i < kPanels; ++i) {
        // A panel this run has used holds its own heat: its entry is that heat's.
        if (panel_in_use(i)) continue;
        const std::string entry =
            Read_Ini_Value("active_heats", "Heat" + std::to_string(i), g_Ini_file_path);
        if (!kw::station::claims_start(entry)) continue;
        if (!load) {
            found = true;
            continue;
        }
        // A damaged entry is reported and the other panels still reload.
        kw::trapped("Check_for_Active_Heats of Function Form_capture_multi_file", [&] {
            const auto heat = kw::station::parse_started_entry(entry);
            if (!heat) {
                // The panel stays empty; it says why, beside the error report's detail.
                panel[idx(i)].Label_filename->setText(kUnreadHeat);
                throw platform::VbError(
                    13, "Check_for_Active_Heats",
                    "Type mismatch: [active_heats] Heat" + std::to_string(i) + " = " + entry);
            }
            Panel& p = panel[idx(i)];
            // The recording says whether the heat is started: an abort cleared its start
            // there and left the entry. Where its header cannot be read, the entry's word.
            bool started = true;
            {
                // A heat left by a killed program: its header counts the records on disk
                // before anything is captured into it.
                cls_VideoFile_handler count;
                count.ID_string("Recovery");
                count.File_name(heat->path);
                if (count.Recount_Records())
                    started =
                        count.Start_local_Mill_Time(1) >= 1 || count.Start_PC_Mill_time(1) >= 1;
            }
            m_Heat[idx(i)].reload(heat->path, started ? heat->start_local : 0, heat->room);
            // A heat reloaded started is a heat started in this run: its start, abort and
            // capture are this run's, and so is its count in the exit's statistics.
            if (started) ++g_Started_Heats;
            show_file_name(i);
            set_file_name_colour(i, started ? "red" : "cyan");
            p.Text_Heat_ID->setText(QString::fromStdString(heat->heat_id));
            p.Label_start_time->setText(
                started ? QString::fromStdString(Display_Start_Time(heat->start_local))
                        : QString("Aborted"));
            show_started(i, started);
            Set_Active_heat(i);
            Reset_JPG_maxsize(heat->room);
            Update_File_Size(i);
        });
    }
    return load ? false : found;
}

void Form_capture_multi_file::Delete_Heat_ini_entries() {
    kw::trapped("Delete_Heat_ini_entries of Sub Form_capture_multi_file", [&] {
        for (int16_t i = 0; i < kPanels; ++i)
            if (!panel_in_use(i))
                Delete_Ini_Key("active_heats", "Heat" + std::to_string(i), g_Ini_file_path);
    });
}

void Form_capture_multi_file::Reset_JPG_maxsize(int32_t size) {
    kw::trapped("Reset_JPG_maxsize of Sub Form_capture_multi_file", [&] {
        cls_VideoFile_handler& f = *obj_Capture_File_Handler;
        if (f.File_open()) return;  // a running capture keeps its own file
        f.File_name(m_Heat[idx(m_Active_Start_Heat)].path);
        if (!f.Open_RGB_File()) return;
        f.Set_JPG_Maxsize(f.record_room_for(size));
        f.Close_File();
    });
}
