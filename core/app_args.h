#pragma once
// What the command line told the program: a development run (--dev) and the path
// of a recording to open in the replay window.
#include <string>
#include <vector>

namespace kw {

struct AppArgs {
    bool development_run = false;
    std::string recording_path;  // empty when none was given
};

// Reads the arguments after the program name.
AppArgs parse_args(const std::vector<std::string>& args);

// The arguments of this run (set once by main, or by a test).
AppArgs& app_args();

}  // namespace kw
