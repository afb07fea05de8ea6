/*
 * Resolves the folder afresh from the environment on each call, keeping no state, and reports
 * failure as an empty path plus a message.
 */
#include "platform/data_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform::data_folder {

std::string locate(std::string& error) {
    namespace fs = std::filesystem;
    // A caller's reused string must not carry an old message into a successful call.
    error.clear();
    fs::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and to be ignored.
    if (xdg && *xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        // HOME=/home/u gives /home/u/.local/share; an empty HOME counts as unset.
        base = fs::path(home) / ".local" / "share";
    } else {
        error = "The data folder cannot be found: neither XDG_DATA_HOME nor HOME is set.";
        return "";
    }
    const fs::path folder = base / "Kelpwave";
    std::error_code ec;
    // With ec a failed creation does not throw; the directory check below decides, so an existing
    // folder passes.
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder)) {
        error = "The data folder " + folder.string() +
                " cannot be created: " + (ec ? ec.message() : std::string("not a folder"));
        return "";
    }
    return folder.string();
}

}  // namespace platform::data_folder
