#pragma once
// The shared test fixture: a temporary data folder (XDG_DATA_HOME), a fake clock,
// scripted dialogs, no windows, the global state at its start values, a run as built,
// and an end of the program that fails the test instead of ending the process.
#include <gtest/gtest.h>

#include <QWidget>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "platform/clock.h"
#include "tests/support/scripted_dialogs.h"

namespace kw::test {

// Which run a test stands for: as built (errors trapped and reported to the operator)
// or a development run (errors rethrown where they happen).
enum class RunMode { as_built, development };

// Makes kw::end_program_at_once fail the running test and return instead of ending the
// process, so that no test can pass by leaving early.
void fail_on_end_of_program();

// Sets g_Error_Trapping and the command line's development switch to match mode.
void set_run_mode(RunMode mode);
const char* run_mode_name(RunMode mode);
inline void PrintTo(RunMode mode, std::ostream* os) {
    *os << run_mode_name(mode);
}

// Every test starts as the program's users run it: as built. An end of the program
// (kw::end_program_at_once) fails the test and returns, so the code under test goes on
// as far as it can; a test that expects the end installs its own handler.
class Fixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The temporary folder that XDG_DATA_HOME points at.
    const std::filesystem::path& xdg_data_home() const { return xdg_; }
    // A fresh scratch folder of this test.
    const std::filesystem::path& temp_dir() const { return tmp_; }
    // A fixture file under tests/<subsystem>/data.
    static std::filesystem::path data_file(const std::string& name) {
#ifdef KW_TEST_DATA
        return std::filesystem::path(KW_TEST_DATA) / name;
#else
        return name;
#endif
    }

    platform::clock::FakeClock clock;
    ScriptedDialogs dialogs;

  private:
    std::filesystem::path root_, xdg_, tmp_;
    std::string old_xdg_;
    bool had_xdg_ = false;
};

// A fixture run once in each run mode: derive from RunModes<YourFixture>, write TEST_P
// cases, and instantiate them with KW_RUN_MODES(YourSuite). run_mode() and as_built()
// tell the case which run it is in.
template <class Base = Fixture>
class RunModes : public Base, public ::testing::WithParamInterface<RunMode> {
  protected:
    void SetUp() override {
        Base::SetUp();
        set_run_mode(this->GetParam());
    }
    RunMode run_mode() const { return this->GetParam(); }
    bool as_built() const { return this->GetParam() == RunMode::as_built; }
};

// The two runs' parameter names: Suite/as_built and Suite/development.
struct RunModeName {
    std::string operator()(const ::testing::TestParamInfo<RunMode>& info) const {
        return run_mode_name(info.param);
    }
};

// Makes file or folder unreadable and unwritable (mode 0) for as long as it lives, and
// for root also drops the capabilities that override file modes from this thread, so
// that the refusal is real whoever runs the tests. Restores both when destroyed.
class NoAccess {
  public:
    explicit NoAccess(const std::filesystem::path& path,
                      std::filesystem::perms mode = std::filesystem::perms::none);
    ~NoAccess();
    NoAccess(const NoAccess&) = delete;
    NoAccess& operator=(const NoAccess&) = delete;

  private:
    std::filesystem::path path_;
    std::filesystem::perms old_;
    bool dropped_ = false;
};

// Reads a whole file as bytes.
std::string read_file(const std::filesystem::path& path);
// Writes bytes to a file, replacing it.
void write_file(const std::filesystem::path& path, const std::string& bytes);

// The window system shows the window and makes it the active one, as a click on it
// does: a window's activation runs when the program switches to it from another of its
// windows (tests never call Form_Activate themselves).
void activate(QWidget& window);

// Runs window events until pred holds (or limit_ms of real time pass).
bool pump_until(const std::function<bool()>& pred, int limit_ms = 5000);

}  // namespace kw::test

// Instantiates the TEST_P cases of a RunModes suite in both run modes.
#define KW_RUN_MODES(Suite)                                                                 \
    INSTANTIATE_TEST_SUITE_P(                                                               \
        , Suite,                                                                            \
        ::testing::Values(::kw::test::RunMode::as_built, ::kw::test::RunMode::development), \
        ::kw::test::RunModeName())
