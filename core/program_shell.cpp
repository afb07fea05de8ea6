#include "core/program_shell.h"

#include <string>

#include "core/globals.h"
#include "core/part_hooks.h"
#include "core/trace.h"
#include "core/window_utils.h"
#include "platform/form.h"
#include "platform/vb_error.h"

namespace kw {
namespace {

// Answers every call with an error: a part reached the shell before it was wired.
class Unwired final : public ProgramShell {
    [[noreturn]] static void fail(const char* what) {
        throw platform::VbError(91, "Kelpwave", std::string("The program is not wired: ") + what);
    }
    void initialize() override { fail("initialize"); }
    void exit() override { fail("exit"); }
    void close_box_exit(int&, int) override { fail("close_box_exit"); }
    void restart() override { fail("restart"); }
    void stop_capture() override { fail("stop_capture"); }
};

Unwired g_unwired;
ProgramShell* g_shell = nullptr;

}  // namespace

void register_program_shell(ProgramShell* shell) {
    g_shell = shell;
}

ProgramShell& program_shell() {
    return g_shell ? *g_shell : g_unwired;
}

bool program_shell_registered() {
    return g_shell != nullptr;
}

}  // namespace kw

void Stop_All_Captures() {
    try {
        Trace_String("***Stop_all_captures***");
    } catch (...) {
    }
    g_Capture_Running = false;
    try {
        kw::program_shell().stop_capture();
    } catch (...) {
    }
}

void Emergency_Stop() {
    Stop_All_Captures();
    Flush_DV_events();
}

void Show_Marathon_Forms(bool visible) {
    auto& hooks = kw::part_hooks();
    platform::Form* marathon = hooks.marathon_form();
    platform::Form* settime = hooks.marathon_settime_form();
    if (!marathon || !settime) return;
    // Owned before it is shown: the window manager keeps it in front of the replay window.
    if (platform::Form* replay = hooks.replay_form()) settime->Owner(replay);
    if (!visible) {
        marathon->Visible(false);
        settime->Visible(false);
        return;
    }
    // Shown beside the window the judge works in, which keeps the keys. Asked for them, a
    // window gets them once the window manager has mapped it: under load that is after the
    // judge's next click, which they would then leave.
    marathon->Show_without_activation();
    // Minimised by the window manager with the replay window and hidden since (the capture
    // window in front): shown so, it would take the replay window back down with it.
    settime->setWindowState(settime->windowState() & ~Qt::WindowMinimized);
    settime->Show_without_activation();
    settime->raise();
}
