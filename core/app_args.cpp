#include "core/app_args.h"

namespace kw {

AppArgs parse_args(const std::vector<std::string>& args) {
    AppArgs a;
    std::string rest;
    for (const auto& arg : args) {
        if (arg == "--dev") {
            a.development_run = true;
            continue;
        }
        // A path with blanks may come as several words; they are one path.
        if (!rest.empty()) rest += ' ';
        rest += arg;
    }
    a.recording_path = rest;
    return a;
}

AppArgs& app_args() {
    static AppArgs a;
    return a;
}

}  // namespace kw
