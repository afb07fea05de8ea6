/*
 * Gives a test its own folders, fake services and reset global state, and puts the process back
 * afterwards. SetUp and TearDown work on process-wide state (an environment variable, the clock
 * and dialog hooks, the globals, the end handler), so whatever one installs the other has to clear
 * or restore. The helpers below them work without the fixture: NoAccess changes a file mode and
 * this thread's capabilities for a scope, activate and pump_until drive Qt's event queue, and the
 * last two move whole files as bytes.
 */
#include "tests/support/fixture.h"

#include "core/window_utils.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "core/app_args.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/part_hooks.h"
#include "core/program_shell.h"
#include "platform/form.h"
#include "platform/keys.h"

namespace kw::test {

void Fixture::SetUp() {
    // The process id keeps test programs running side by side apart; the random number separates
    // tests within one process.
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() /
            ("kw_test_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
    xdg_ = root_ / "xdg";
    tmp_ = root_ / "tmp";
    std::filesystem::create_directories(xdg_);
    std::filesystem::create_directories(tmp_);
    // The flag tells an unset variable from one set to an empty string, and the value is copied
    // because setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("XDG_DATA_HOME")) {
        had_xdg_ = true;
        old_xdg_ = old;
    }
    ::setenv("XDG_DATA_HOME", xdg_.c_str(), 1);
    // The clock and the dialogs are members of the fixture, so TearDown must unhook both before
    // they are destroyed.
    platform::clock::set_source(&clock);
    platform::dialogs::set_backend(&dialogs);
    platform::forms::reset();
    platform::forms::set_modal_handler([](platform::Form& f) {
        ADD_FAILURE() << "window " << f.Name() << " shown modal without a test handler";
        f.Hide();
    });
    platform::keys::clear();
    reset_globals();
    // No hook connected: a test wires what it needs. A test's FakeShell member
    // registers itself before this runs; tear-down unregisters it.
    kw::part_hooks().disconnect_all();
    kw::app_args() = {};
    // Comes after app_args is cleared, which would otherwise overwrite the development switch set
    // here.
    set_run_mode(RunMode::as_built);
    fail_on_end_of_program();
}

void Fixture::TearDown() {
    kw::forget_click_origin();  // no click of this test carries into the next
    platform::forms::reset();
    platform::forms::set_modal_handler(nullptr);
    EXPECT_EQ(dialogs.pending(), 0u) << "scripted dialog answers were never asked for";
    platform::dialogs::set_backend(nullptr);
    platform::clock::set_source(nullptr);
    platform::keys::clear();
    reset_globals();
    kw::register_program_shell(nullptr);
    kw::part_hooks().disconnect_all();
    kw::app_args() = {};
    // A test that installed its own handler may have put the real exit back.
    fail_on_end_of_program();
    // A variable that was unset before the test is removed again, not left behind as an empty one.
    if (had_xdg_)
        ::setenv("XDG_DATA_HOME", old_xdg_.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    // Removes both subfolders with their root; the error code keeps a failed removal from throwing
    // out of the tear-down.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

void fail_on_end_of_program() {
    // The lambda captures nothing, so it can stay installed after the fixture that set it is gone.
    kw::set_end_program_handler([](int code) {
        ADD_FAILURE() << "the program was ended (code " << code
                      << "); a test that expects this installs its own end handler";
    });
}

// The two switches are opposites: as_built gives trapping on and development_run off. RunModes
// calls this after the base SetUp, which has already chosen as_built.
void set_run_mode(RunMode mode) {
    g_Error_Trapping = mode == RunMode::as_built;
    kw::app_args().development_run = mode == RunMode::development;
}

// These names become part of gtest case names, so they may hold just letters, digits and
// underscores.
const char* run_mode_name(RunMode mode) {
    return mode == RunMode::as_built ? "as_built" : "development";
}

namespace {

// The effective capability set of this thread, or false when it cannot be read.
bool effective_caps(__user_cap_data_struct (&data)[2]) {
    // Version 3 of the interface passes 64-bit capability sets as two 32-bit halves, hence the
    // arrays of two; pid 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}
bool set_caps(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}
// Both capabilities have numbers below 32, so their bits lie in element 0 of the array.
constexpr uint32_t kOverrideBits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

}  // namespace

// The old mode is read in the initialiser list, before the body changes it. Create and destroy the
// object on the same thread, because the capabilities belong to the thread.
NoAccess::NoAccess(const std::filesystem::path& path, std::filesystem::perms mode)
    : path_(path), old_(std::filesystem::status(path).permissions()) {
    std::filesystem::permissions(path, mode);
    __user_cap_data_struct caps[2]{};
    if (effective_caps(caps) && (caps[0].effective & kOverrideBits)) {
        // Leaves the permitted set alone, which is what lets the destructor raise the bits again.
        caps[0].effective &= ~kOverrideBits;
        dropped_ = set_caps(caps);
    }
}

NoAccess::~NoAccess() {
    if (dropped_) {
        __user_cap_data_struct caps[2]{};
        if (effective_caps(caps)) {
            // The kernel refuses effective bits that are not permitted, so the mask is cut down to
            // the permitted ones.
            caps[0].effective |= kOverrideBits & caps[0].permitted;
            set_caps(caps);
        }
    }
    // A destructor must not throw, and the test may have deleted the path meanwhile.
    std::error_code ec;
    std::filesystem::permissions(path_, old_, ec);
}

void activate(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
    QApplication::processEvents();  // the activation, posted by the first round
}

// Tests pred before the time, so a condition that already holds returns true without running an
// event, even with a limit of 0. The limit is real time, untouched by the fake clock.
bool pump_until(const std::function<bool()>& pred, int limit_ms) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > limit_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is waiting; the sleep keeps the loop from
        // spinning and lets other threads run.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The stream creates no folders, so the parent must already exist.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kw::test
