// The replay window's caption, the event name the results window shows, and the
// command that gives the event its name.
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/text_utils.h"
#include "platform/dialogs.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "station/capture_window.h"
#include "viewer/replay_window.h"

void Frm_vazad_2::Update_Form_Caption() {
    kw::trapped("Update_form_caption of Form frm_vazad_2", [&] {
        std::string caption = "Kelpwave Video Replay ";
        if (file_open())
            caption += ParsePath(obj_QX3_Player->File_name(), 0);
        else
            // The name as the official set it, "N/A" too; only no name at all is the
            // default caption.
            caption += g_Event_Name.empty() ? "Regatta timing" : g_Event_Name;
        Caption(caption);
    });
}

void Frm_vazad_2::Set_Captions() {
    kw::trapped("Set_Captions of Form frm_vazad_2", [&] {
        const std::string name = file_open() ? obj_QX3_Player->Event_name() : g_Event_Name;
        platform::form<Frm_results>().Set_Event_Label(name);
    });
}

void Frm_vazad_2::Enter_Event_name() {
    kw::trapped("item_ange_match_Click of Form frm_vazad_2", [&] {
        const std::string answer =
            platform::dialogs::InputBox("Enter event name!", "Kelpwave event name", g_Event_Name);
        // Cancel (which the box also answers for an emptied text) keeps the name.
        if (answer.empty()) return;
        kw::station::give_event_name(answer);
    });
}
