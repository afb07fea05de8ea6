#pragma once
// The shared test fixture: a temporary data folder (XDG_DATA_HOME), a fake clock,
// scripted dialogs, no windows and the global state at its start values.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "tests/support/scripted_dialogs.h"

namespace kw::test {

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

}  // namespace kw::test
