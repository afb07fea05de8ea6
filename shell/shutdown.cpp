#include "shell/shutdown.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <memory>
#include <string>
#include <utility>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_utils.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "shell/startup.h"
#include "station/capture_window.h"

namespace dlg = platform::dialogs;

namespace {

std::string loaded_count() {
    return std::to_string(platform::forms::loaded().size());
}

// The shutdown; `ask`: the operator's Exit, which asks and may be forced with F held.
void run_exit(bool ask);

// The ending signals reach the event loop through a pipe: the handler only writes the
// signal's number, the shutdown runs in its turn on the window thread.
int g_signal_pipe[2] = {-1, -1};

void on_signal(int sig) {
    const int saved = errno;
    const auto b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t r = ::write(g_signal_pipe[1], &b, 1);
    errno = saved;
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGINT:
            return "SIGINT";
        default:
            return "a signal";
    }
}

// The initialization fills windows it still holds; a signal meanwhile waits for it.
int g_starting_up = 0;  // initializations running
int g_held_signal = 0;

void end_on_signal(int sig);

void on_signal_read() {
    // The pipe holds the signals in the order they were handled; the first names the end.
    // (Signals sent during a stop of the whole program keep no order of their sending:
    // the kernel hands them to whichever threads run first at the resume.)
    unsigned char b[16];
    int sig = 0;
    for (ssize_t got; (got = ::read(g_signal_pipe[0], b, sizeof b)) > 0;)
        if (sig == 0) sig = b[0];
    // A signal while the shutdown runs lets it finish.
    if (sig == 0 || g_Exiting) return;
    // Unloaded under the start-up (a wait or a box of it lets events through), a window
    // would be freed while the start-up still fills it: the program ends once the start-up
    // is through, a box it shows meanwhile ended.
    if (g_starting_up > 0) {
        if (g_held_signal == 0) g_held_signal = sig;
        QCoreApplication::exit(0);
        return;
    }
    end_on_signal(sig);
}

void end_on_signal(int sig) {
    Write_Eventlog(std::string("---------- Kelpwave Exit on ") + signal_name(sig));
    // The signal ends the program even where a window stayed loaded, the shutdown failed
    // part way (its failure is reported) or it came inside a modal box's loop, which an
    // exit ends alone: the loops are asked to end, the innermost first, for a few seconds.
    struct EndAfter {
        ~EndAfter() {
            QCoreApplication* app = QCoreApplication::instance();
            if (!app) return;
            auto* again = new QTimer(app);
            auto asked = std::make_shared<int>(0);
            QObject::connect(again, &QTimer::timeout, again, [again, asked] {
                QCoreApplication::exit(0);
                if (++*asked >= 100) again->deleteLater();
            });
            QCoreApplication::exit(0);
            again->start(50);
        }
    } end_after;
    run_exit(false);
}

}  // namespace

void install_exit_signals() {
    if (g_signal_pipe[0] >= 0 || !QCoreApplication::instance()) return;
    if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier =
        new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        kw::trapped("Exit_Signal of Module Module_devuv", [] { on_signal_read(); });
    });
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &sa, nullptr);
    // An exit() that skips the shutdown (Qt's when the X server dies) closes the capture.
    kw::station::register_exit_close();
}

ExitSignalsHeld::ExitSignalsHeld() {
    ++g_starting_up;
}

ExitSignalsHeld::~ExitSignalsHeld() {
    if (--g_starting_up > 0 || g_held_signal == 0) return;
    const int sig = std::exchange(g_held_signal, 0);
    if (!QCoreApplication::instance()) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [sig] {
            if (!g_Exiting)
                kw::trapped("Exit_Signal of Module Module_devuv", [sig] { end_on_signal(sig); });
        },
        Qt::QueuedConnection);
}

void Kelpwave_exit() {
    run_exit(true);
}

namespace {

void run_exit(bool ask) {
    int16_t line = 1;
    try {
        if (ask && Is_F_Down()) {
            Trace_String("******forced shutdown!!!");
            dlg::MsgBox("Performing forced shutdown");
            kw::end_program_at_once(0);
            return;
        }
        line = 2;
        Reset_Trace_Window_Search();
        line = 3;
        Write_Eventlog("Init. files = " + std::to_string(g_Init_Files) +
                       " Started heats = " + std::to_string(g_Started_Heats) +
                       " Captured segments = " + std::to_string(g_Captured_Segments));
        line = 4;
        Write_Eventlog("---------- Kelpwave Exit, Computer Uptime = " + Get_Computer_Uptime());
        line = 5;
        Write_Eventlog("---------- Kelpwave Exit, Program Uptime = " + Get_Program_Uptime());
        line = 6;
        Trace_String("*Kelpwave_exit start");

        // Ask before raising the exiting flag: while the question is open frames keep
        // being recorded, and Cancel must leave the capture untouched.
        line = 8;
        if (ask && g_Error_Trapping) {
            const auto comma = g_Program_Name.find(',');
            const std::string name =
                comma == std::string::npos ? g_Program_Name : g_Program_Name.substr(0, comma + 1);
            const int answer =
                dlg::MsgBox("Exiting " + name + " are you sure?",
                            dlg::vbOKCancel | dlg::vbDefaultButton2, "Kelpwave Exit");
            if (answer != dlg::vbOK) return;
            // A signal's shutdown ran under the question: the program ends once.
            if (g_Exiting) return;
        }
        line = 7;
        g_Exiting = true;

        line = 9;
        if (auto* capture = kw::station::capture_window_if_loaded())
            capture->Terminate_obj_Capture_HDMI();

        line = 10;
        if (g_Capture_Running) {
            Trace_String("*Kelpwave_exit Stop_All_Captures");
            Stop_All_Captures();
            for (int i = 0; i < 50; ++i) {
                platform::clock::sleep_plain(30);
                platform::clock::pump_events();
            }
        }
        line = 11;
        Trace_String("*Kelpwave_exit captures stopped");

        line = 12;
        for (int pass = 1; pass <= 2; ++pass) {
            Trace_String("*Start unloading forms, count = " + loaded_count() +
                         " ,my_i = " + std::to_string(pass));
            for (platform::Form* form : platform::forms::loaded()) {
                // A handler of an earlier unload may have unloaded this one already.
                if (platform::forms::find(form->Name()) != form) continue;
                const std::string name = form->Name();
                Trace_String("*About to unload " + name);
                platform::Unload(*form, platform::vbAppWindows);
                Do_Sleep(200, true);
                Trace_String("*Unloaded " + name);
                Trace_String("forms.count = " + loaded_count());
            }
        }

        line = 13;
        Do_Sleep(500, true);
        line = 14;
        Trace_String("*Kelpwave_exit, after Do_sleep");
        line = 15;
        if (g_Taskbar_Hidden) Taskbar_Visible(true);
        line = 16;
        Trace_String("********Kelpwave_exit end*********");
        // The counts of the log's folded lines, before the program ends.
        kw::flush_event_log();
        // With no window left the program ends.
        if (platform::forms::loaded().empty() && QCoreApplication::instance())
            QCoreApplication::exit(0);
    } catch (...) {
        kw::report_or_rethrow("Kelpwave_exit of Module Module_devuv", line);
    }
}

}  // namespace

int32_t UpdateFileCopyStatus(int64_t, int64_t, int64_t, int64_t, int32_t, int32_t, void*, void*,
                             void*) {
    try {
        platform::clock::pump_events();
    } catch (...) {
        try {
            kw::report_or_rethrow("UpdateFileCopyStatus of Module Module_devuv");
        } catch (...) {
        }
    }
    return 0;
}

void Close_Box_Exit(int& cancel, int unload_mode) {
    if (unload_mode != platform::vbFormControlMenu || g_Exiting) return;
    // The shutdown unloads this window with the others; a cancelled one keeps it open.
    cancel = 1;
    Kelpwave_exit();
}
