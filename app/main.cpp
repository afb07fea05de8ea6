// The Kelpwave workstation program.
#include <QApplication>
#include <QLabel>

#include "core/app_args.h"
#include "platform/form.h"
#include "platform/keys.h"

namespace {

// The program's first window until the start window takes its place.
class Shell_window : public platform::Form {
public:
    Shell_window() : Form("Kelpwave_shell") {
        Caption("Kelpwave");
        auto* label = new QLabel("Kelpwave", &client());
        label->setGeometry(20, 20, 300, 30);
        resize(480, 200);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kelpwave");
    QApplication::setOrganizationName("Kelpwave");
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    kw::app_args() = kw::parse_args(args);
    platform::keys::install();
    platform::form<Shell_window>().Show();
    return QApplication::exec();
}
