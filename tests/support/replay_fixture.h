#pragma once
// The fixture of the replay window's tests (viewer, judging, results): the full
// program with no command line, its settings file in the data folder and no key held.
#include <string>

#include "core/app_args.h"
#include "core/globals.h"
#include "platform/keys.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fixture.h"
#include "viewer/replay_window.h"

namespace kw::test {

class ReplayFixture : public Fixture {
  protected:
    FakeShell shell;
    void SetUp() override {
        Fixture::SetUp();
        g_Program_Name = "Kelpwave_HDMI, Full v.";
        g_Program_Version = "1.2.3";
        g_Kelpwave_Mode = true;
        g_Ini_file_path = (xdg_data_home() / "Kelpwave_HDMI.ini").string();
        kw::app_args() = {};
        platform::keys::clear();
    }
    void TearDown() override {
        // The lock lives in this test's data folder, which goes with the test.
        kw::release_instance_lock();
        platform::keys::clear();
        kw::app_args() = {};
        Fixture::TearDown();
    }
    // Where the case's recording is written.
    std::string path() const { return (temp_dir() / "heat.qx3").string(); }
};

}  // namespace kw::test
