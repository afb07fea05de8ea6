/*
 * Does its checks while the window loads: the data folder's instance lock first, then the
 * control-box software; it unloads itself when both pass.
 */
#include "shell/check_software_window.h"

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/system_checks.h"
#include "core/trace.h"
#include "platform/dialogs.h"
#include "platform/twips.h"
#include "shell/shutdown.h"
#include "viewer/replay_window.h"

Form_check_software::Form_check_software() : Form("Form_check_software") {
    Caption("Form1");
    resize(platform::twips_to_px(4680), platform::twips_to_px(3090));
}

void Form_check_software::Form_Load() {
    // An empty data folder skips the lock test, as there is no folder to lock. A refused lock
    // returns at once, so the second check cannot add another message.
    if (!g_Data_Folder.empty() && !kw::take_instance_lock(g_Data_Folder)) {
        platform::dialogs::MsgBox("A previous instance of this program is already running!");
        // The shutdown unloads this window too; nothing is left to check.
        Kelpwave_exit();
        return;
    }
    Trace_String("Form_check_software Load");
    if (!Test_For_Software("Phidget")) {
        platform::dialogs::MsgBox("Phidget drivers not installed correctly!");
        kw::end_program_at_once(0);
        return;
    }
    Trace_String("Form_check_software checks OK");
    platform::Unload(*this);
}

void Form_check_software::Form_QueryUnload(int& /*cancel*/, int /*unload_mode*/) {
    Trace_String("Form_check_software Form_QueryUnload");
}
