// The Kelpwave workstation program.
#include <QApplication>
#include <QLabel>
#include <QMenuBar>

#include "core/app_args.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "core/resources.h"
#include "core/shutdown.h"
#include "core/startup.h"
#include "platform/form.h"
#include "platform/keys.h"

namespace {

// The program's first window until the start window takes its place.
class Shell_window : public platform::Form {
  public:
    Shell_window() : Form("Kelpwave_shell") {
        Caption(g_Error_Trapping ? "Kelpwave" : "Kelpwave IDE");
        auto* label = new QLabel("Kelpwave", &client());
        label->setGeometry(20, 20, 300, 30);
        QMenu* file = menuBar()->addMenu("&File");
        item_exit = file->addAction("E&xit");
        item_exit->setShortcut(QKeySequence("Ctrl+X"));
        QObject::connect(item_exit, &QAction::triggered, [] { Kelpwave_exit(); });
        resize(480, 200);
    }
    // Its close box ends the program in order, as Exit does.
    void Form_QueryUnload(int& cancel, int unload_mode) override {
        Close_Box_Exit(cancel, unload_mode);
    }

    QAction* item_exit;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kelpwave");
    QApplication::setOrganizationName("Kelpwave");
    // The program ends when its shutdown has unloaded every window, not when the last
    // visible one closes (the main windows are hidden and shown while it runs).
    QApplication::setQuitOnLastWindowClosed(false);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    kw::app_args() = kw::parse_args(args);
    platform::keys::install();
    kw::init_resources();
    try {
        Kelpwave_Initialization();
    } catch (...) {
        // A development run does not trap the start-up's failures: show them all the same.
        g_Error_Trapping = true;
        kw::report_or_rethrow("Kelpwave_Initialization of Module Module_devuv");
        g_Error_Trapping = false;
    }
    platform::form<Shell_window>().Show();
    return QApplication::exec();
}
