// The shell's services as the parts below it reach them, and the hooks into higher parts.
#include "core/program_shell.h"

#include <QWindow>
#include <algorithm>

#include "core/globals.h"
#include "core/part_hooks.h"
#include "platform/form.h"
#include "platform/vb_error.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fixture.h"

namespace {

// Bare forms that carry only the window names; the hooks return them in the tests below.
struct Marathon : platform::Form {
    Marathon() : Form("Form_Kelpwave_marathon") {}
};
struct SetTime : platform::Form {
    SetTime() : Form("Frm_Kelpwave_Marathon_settime") {}
};
struct Replay : platform::Form {
    Replay() : Form("Frm_vazad_2") {}
};

using ProgramShell = kw::test::Fixture;

// The first half must run before FakeShell is made, since it tests the state with no shell
// registered.
TEST_F(ProgramShell, AnUnwiredShellRaisesInsteadOfDoingNothing) {
    EXPECT_FALSE(kw::program_shell_registered());
    EXPECT_THROW(kw::program_shell().exit(), platform::VbError);
    // Stopping captures never fails, wired or not.
    g_Capture_Running = true;
    Stop_All_Captures();
    EXPECT_FALSE(g_Capture_Running);

    kw::test::FakeShell shell;
    Emergency_Stop();
    // Emergency_Stop reaches the shell as exactly one call.
    EXPECT_EQ(shell.calls, std::vector<std::string>{"stop_capture"});
}

TEST_F(ProgramShell, UnconnectedHooksAnswerZero) {
    auto& hooks = kw::part_hooks();
    EXPECT_EQ(hooks.marathon_form(), nullptr);
    EXPECT_EQ(hooks.replay_form(), nullptr);
    hooks.replay_form.connect([] { return &platform::form<Replay>(); });
    EXPECT_EQ(hooks.replay_form(), &platform::form<Replay>());
    // Every hook is listed once, so the wiring test sees them all.
    auto all = hooks.all();
    // adjacent_find compares neighbours only, so equal entries have to be sorted next to each
    // other first.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST_F(ProgramShell, MarathonWindows) {
    Show_Marathon_Forms(true);  // no marathon windows in the program: nothing happens
    // Looks a form up by name without creating it, which platform::form<Replay>() would do.
    EXPECT_FALSE(platform::forms::IsLoaded("Frm_vazad_2"));
    auto& hooks = kw::part_hooks();
    hooks.marathon_form.connect([] { return &platform::form<Marathon>(); });
    hooks.marathon_settime_form.connect([] { return &platform::form<SetTime>(); });
    hooks.replay_form.connect([] { return &platform::form<Replay>(); });
    // With false both windows are loaded but stay hidden.
    Show_Marathon_Forms(false);
    EXPECT_TRUE(platform::forms::IsLoaded("Form_Kelpwave_marathon"));
    EXPECT_TRUE(platform::forms::IsLoaded("Frm_Kelpwave_Marathon_settime"));
    EXPECT_FALSE(platform::form<Marathon>().Visible());
    Show_Marathon_Forms(true);
    EXPECT_TRUE(platform::form<Marathon>().Visible());
    EXPECT_TRUE(platform::form<SetTime>().Visible());
    // The native window must exist before the next line goes through its pointer.
    ASSERT_NE(platform::form<SetTime>().windowHandle(), nullptr);
    // The time window belongs to the replay window, so the window system keeps it above that one.
    EXPECT_EQ(platform::form<SetTime>().windowHandle()->transientParent(),
              platform::form<Replay>().windowHandle());
}

}  // namespace
