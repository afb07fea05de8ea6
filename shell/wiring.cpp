/*
 * Connects lower parts to the shell through one static object, whose overrides forward to the
 * start-up, exit and start-window code, and through callables stored in the part hooks. The form
 * lookups sit inside those callables, so a window is looked up when its hook is called, not while
 * wiring.
 */
#include "shell/wiring.h"

#include "core/part_hooks.h"
#include "core/program_shell.h"
#include "core/settings_file.h"
#include "core/window_utils.h"
#include "marathon/registration_window.h"
#include "marathon/settime_window.h"
#include "platform/form.h"
#include "shell/about_window.h"
#include "shell/shutdown.h"
#include "shell/start_window.h"
#include "shell/startup.h"
#include "station/capture_window.h"
#include "viewer/replay_window.h"

namespace kw {
namespace {

class Shell final : public ProgramShell {
    void initialize() override { Kelpwave_Initialization(); }
    void exit() override { Kelpwave_exit(); }
    void close_box_exit(int& cancel, int unload_mode) override {
        Close_Box_Exit(cancel, unload_mode);
    }
    void restart() override {
        // The start window is looked up after the unloading, so the reference is not one taken
        // before the forms went.
        Unload_All_Forms();
        auto& start = platform::form<Form_HDMI_marathon_Startup>();
        start.Visible(true);
        start.Restart_program();
    }
    // A capture window not loaded has no capture object to stop.
    void stop_capture() override {
        if (auto* w = station::capture_window_if_loaded()) w->Stop_Capture();
    }
};

// Registered by address, so it has static storage and outlives the wiring.
Shell g_shell;

}  // namespace

const std::vector<std::string>& built_parts() {
    // Written by hand: a part added or removed here needs its connection in wire_program changed
    // too.
    static const std::vector<std::string> parts{"core",    "capture", "header",  "recording",
                                                "viewer",  "judging", "results", "about",
                                                "station", "marathon"};
    return parts;
}

void wire_program() {
    register_program_shell(&g_shell);
    // A settings read before the start-up ran starts it.
    set_initialization(&Kelpwave_Initialization);
    part_hooks().replay_form.connect(
        []() -> platform::Form* { return &platform::form<Frm_vazad_2>(); });
    part_hooks().show_about.connect(&Do_about);
    part_hooks().marathon_form.connect(
        []() -> platform::Form* { return &platform::form<Form_Kelpwave_marathon>(); });
    part_hooks().marathon_settime_form.connect(
        []() -> platform::Form* { return &platform::form<Frm_Kelpwave_Marathon_settime>(); });
    part_hooks().set_source_and_property.connect(
        [] { platform::form<Form_capture_multi_file>().Set_Source_and_Property(); });
}

void unwire_program() {
    register_program_shell(nullptr);
    // From here a settings read no longer starts the initialisation.
    set_initialization(nullptr);
    part_hooks().disconnect_all();
}

}  // namespace kw
