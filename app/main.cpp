// The Kelpwave workstation program.
#include <QApplication>

#include "shell/program.h"

// Passes the command-line arguments, without the program name, to start_program, then runs Qt's
// event loop.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    kw::start_program(args);
    return QApplication::exec();
}
