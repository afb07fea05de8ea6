#include "shell/program.h"

#include <QApplication>

#include "core/app_args.h"
#include "core/resources.h"
#include "core/window_font.h"
#include "platform/form.h"
#include "platform/keys.h"
#include "shell/shutdown.h"
#include "shell/start_window.h"
#include "shell/startup.h"
#include "shell/wiring.h"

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
    kw::start_up();
    platform::form<Form_HDMI_marathon_Startup>().Show();
}

}  // namespace kw
