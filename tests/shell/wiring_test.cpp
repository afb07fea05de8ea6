// The program's wiring: once wired, every hook of a part that is built is connected and
// the shell answers the parts below it.
#include "shell/wiring.h"

#include <algorithm>

#include "core/globals.h"
#include "core/part_hooks.h"
#include "core/program_shell.h"
#include "platform/form.h"
#include "station/capture_window.h"
#include "tests/support/fixture.h"
#include "viewer/replay_window.h"

namespace {

// Checks the hook wiring: each test calls wire_program itself, and TearDown unwires before the
// base fixture's own teardown, so no connection passes to the next test. One test compares every
// hook's connected flag with the list of built parts, in both directions. The other goes through a
// hook and a global stop function and checks that the real replay and capture windows are reached.
class Wiring : public kw::test::Fixture {
  protected:
    void TearDown() override {
        kw::unwire_program();
        Fixture::TearDown();
    }
};

TEST_F(Wiring, NoHookOfABuiltPartIsLeftUnconnected) {
    kw::wire_program();
    const auto& built = kw::built_parts();
    for (const kw::HookBase* hook : kw::part_hooks().all()) {
        const bool part_built = std::find(built.begin(), built.end(), hook->part()) != built.end();
        if (part_built)
            EXPECT_TRUE(hook->connected())
                << hook->name() << " of the built part " << hook->part() << " is not connected";
        else
            EXPECT_FALSE(hook->connected()) << hook->name() << " is connected, but its part "
                                            << hook->part() << " is not listed as built";
    }
    EXPECT_TRUE(kw::program_shell_registered());
}

TEST_F(Wiring, TheHooksReachTheRealParts) {
    kw::wire_program();
    // The start-up has run.
    g_Program_Name = "Kelpwave_HDMI, Full v.";
    g_Init_Done = true;
    g_Ini_file_path = (temp_dir() / "Kelpwave_HDMI.ini").string();
    EXPECT_EQ(kw::part_hooks().replay_form(), &platform::form<Frm_vazad_2>());
    // Stopping captures reaches the capture object's owner.
    platform::form<Form_capture_multi_file>().Set_OBJ_Capture_Crop();
    // Raised by hand so that finding it false afterwards shows that Stop_All_Captures did its
    // work, whatever the flag held before.
    g_Capture_Running = true;
    Stop_All_Captures();
    EXPECT_FALSE(g_Capture_Running);
    ASSERT_NE((kw::station::capture_window_if_loaded()
                   ? kw::station::capture_window_if_loaded()->obj_Capture_HDMI()
                   : nullptr),
              nullptr);
    // The window is looked up again because it may not be loaded.
    if (auto* cw = kw::station::capture_window_if_loaded()) cw->Terminate_obj_Capture_HDMI();
    kw::release_instance_lock();
}

}  // namespace
