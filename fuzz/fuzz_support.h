#pragma once
// What every fuzz harness needs: dialogs answered at once, calls that may fail, and a
// scratch folder for the files an input becomes.
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QGuiApplication>

#include "platform/dialogs.h"
#include "platform/vb_error.h"

namespace kw::fuzz {

// Answers every dialog with OK (or an empty text) without showing it.
class SilentDialogs : public platform::dialogs::Backend {
  public:
    platform::dialogs::Answer ask(const platform::dialogs::Request&, QWidget*) override {
        return {};
    }
};

// Answers every dialog of this input with SilentDialogs.
inline void silence_dialogs() {
    static SilentDialogs dialogs;
    platform::dialogs::set_backend(&dialogs);
}

// Sets an offscreen platform and makes a folder of this process named prefix + pid as
// the data home (settings land there, not in the user's); it is removed at exit.
inline const std::string& make_scratch_home(const std::string& prefix) {
    static std::string home;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    home = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    });
    return home;
}

// The harness's application. Not a static: Qt's font caches must go with the
// application (finish_application, from kw_fuzz_finish) before the program's own
// statics do, or they are left behind.
inline QGuiApplication*& application() {
    static QGuiApplication* app = nullptr;
    return app;
}
template <class App>
void start_application(int* argc, char*** argv) {
    application() = new App(*argc, *argv);
}
inline void finish_application() {
    delete application();
    application() = nullptr;
}

// Writes size bytes at data as the whole file at path.
inline void write_file(const std::string& path, const char* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs f; a raised error of the program is an allowed outcome.
template <class F>
void may_fail(F&& f) {
    try {
        f();
    } catch (const platform::VbError&) {
    }
}

// Runs f; any standard exception is an allowed outcome too.
template <class F>
void may_fail_any(F&& f) {
    try {
        f();
    } catch (const std::exception&) {
    }
}

}  // namespace kw::fuzz
