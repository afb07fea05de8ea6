#include "shell/program.h"

#include <QApplication>
#include <QMetaObject>
#include <string>

#include "core/app_args.h"
#include "core/resources.h"
#include "core/trace.h"
#include "core/window_font.h"
#include "platform/form.h"
#include "platform/keys.h"
#include "platform/thread_priority.h"
#include "shell/shutdown.h"
#include "shell/start_window.h"
#include "shell/startup.h"
#include "shell/wiring.h"

namespace {

// The first thread refused its raised priority, said once in the event log, written on
// the window thread (a failing log shows its message there).
void report_priority(const char* thread, platform::ThreadPriority got) {
    const std::string text =
        std::string("Thread priority: ") + thread +
        (got == platform::ThreadPriority::nicer
             ? " runs at a raised nice value, real-time priority refused"
             : " runs at plain priority, raising it refused; frames may be lost under load");
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [text] { Write_Eventlog(text); }, Qt::QueuedConnection);
}

}  // namespace

namespace kw {

void start_program(const std::vector<std::string>& args) {
    QApplication::setApplicationName("Kelpwave");
    QApplication::setOrganizationName("Kelpwave");
    // The program ends when its shutdown has unloaded every window, not when the last
    // visible one closes (the main windows are hidden and shown while it runs).
    QApplication::setQuitOnLastWindowClosed(false);
    kw::use_window_fonts();
    kw::app_args() = kw::parse_args(args);
    platform::keys::install();
    kw::init_resources();
    kw::wire_program();
    install_exit_signals();
    platform::on_priority_refused(report_priority);
    kw::start_up();
    platform::form<Form_HDMI_marathon_Startup>().Show();
}

}  // namespace kw
