#pragma once
// The per-user data folder of the program: $XDG_DATA_HOME/Kelpwave, normally
// ~/.local/share/Kelpwave, created when missing.
#include <string>

namespace platform::data_folder {

// The folder, created when missing; empty with a message in error when it cannot be
// found (no XDG_DATA_HOME and no HOME) or created.
std::string locate(std::string& error);

}  // namespace platform::data_folder
