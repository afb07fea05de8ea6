#pragma once
// What the program does between making its application object and running its event
// loop: name, arguments, key tracker, resources, wiring, start-up, the start window.
// The program's main and the race-day driver both start the program through it.
#include <string>
#include <vector>

namespace kw {

// args: the command line without the program's own name. Needs a QApplication.
void start_program(const std::vector<std::string>& args);

}  // namespace kw
