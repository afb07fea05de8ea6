// The orderly shutdown, stopping captures and the emergency stop.
#include "shell/shutdown.h"

#include <filesystem>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/window_utils.h"
#include "platform/form.h"
#include "platform/keys.h"
#include "station/capture_window.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fixture.h"

namespace fs = std::filesystem;
namespace dlg = platform::dialogs;

namespace {

struct Heat_window : platform::Form {
    Heat_window() : Form("Form_capture_multi_file") {}
};
struct Other_window : platform::Form {
    Other_window() : Form("Frm_results") {}
};
// A main window: its close box runs the shutdown.
struct Main_window : platform::Form {
    Main_window() : Form("Form_HDMI_marathon_Startup") {}
    void Form_QueryUnload(int& cancel, int unload_mode) override {
        Close_Box_Exit(cancel, unload_mode);
    }
};
// A window whose unload brings another one back, as some handlers do.
struct Reviving_window : platform::Form {
    Reviving_window() : Form("Frm_vazad_2") {}
    void Form_Unload(int&) override { platform::form<Other_window>(); }
};

class Shutdown : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        g_Data_Folder = (xdg_data_home() / "Kelpwave").string();
        fs::create_directories(g_Data_Folder);
        g_Ini_file_path = (fs::path(g_Data_Folder) / "Kelpwave_HDMI.ini").string();
        g_Program_Name = "Kelpwave_HDMI, Full v.";
        g_Error_Trapping = true;
        kw::set_end_program_handler([this](int code) { ended.push_back(code); });
        shell.on_stop_capture = [this] { calls.push_back("stop"); };
        // A capture object to release; its release is the "terminate" of calls.
        platform::form<Form_capture_multi_file>().Set_OBJ_Capture_Crop();
    }
    void TearDown() override {
        if (auto* cw = kw::station::capture_window_if_loaded()) cw->Terminate_obj_Capture_HDMI();
        kw::set_end_program_handler(nullptr);
        set_taskbar_backend(nullptr);
        Fixture::TearDown();
    }
    std::string event_log() const {
        return kw::test::read_file(fs::path(g_Data_Folder) / "Kelpwave_eventlog.txt");
    }
    // What reached the capture window: "terminate" when the capture object went, then
    // the stops asked of the shell.
    std::vector<std::string> capture_calls() const {
        std::vector<std::string> out;
        if (!(kw::station::capture_window_if_loaded()
                  ? kw::station::capture_window_if_loaded()->obj_Capture_HDMI()
                  : nullptr))
            out.push_back("terminate");
        out.insert(out.end(), calls.begin(), calls.end());
        return out;
    }
    kw::test::FakeShell shell;
    std::vector<int> ended;
    std::vector<std::string> calls;
};

TEST_F(Shutdown, ConfirmedExitUnloadsEverything) {
    g_Init_Files = 1;
    g_Started_Heats = 2;
    g_Captured_Segments = 3;
    platform::form<Heat_window>();
    platform::form<Reviving_window>();
    dialogs.answer_msgbox(dlg::vbOK);
    Kelpwave_exit();

    ASSERT_EQ(dialogs.shown().size(), 1u);
    const auto& q = dialogs.shown()[0];
    EXPECT_EQ(q.prompt, "Exiting Kelpwave_HDMI, are you sure?");
    EXPECT_EQ(q.title, "Kelpwave Exit");
    EXPECT_EQ(q.style, dlg::vbOKCancel | dlg::vbDefaultButton2);
    EXPECT_TRUE(g_Exiting);
    EXPECT_EQ(capture_calls(), std::vector<std::string>{"terminate"});  // no capture ran: no stop
    // The window brought back during the first pass goes in the second.
    EXPECT_TRUE(platform::forms::loaded().empty());

    const std::string log = event_log();
    EXPECT_NE(log.find("Init. files = 1 Started heats = 2 Captured segments = 3\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("---------- Kelpwave Exit, Computer Uptime = "), std::string::npos);
    EXPECT_NE(log.find("---------- Kelpwave Exit, Program Uptime = "), std::string::npos);
    EXPECT_TRUE(ended.empty());
}

// Answers the question like a person would, noting what a frame handler would have
// seen while the box was open.
class Watching_dialogs : public dlg::Backend {
  public:
    dlg::Answer ask(const dlg::Request&, QWidget*) override {
        exiting_while_asked = g_Exiting;
        return {answer, ""};
    }
    int answer = dlg::vbCancel;
    bool exiting_while_asked = true;
};

TEST_F(Shutdown, CancelKeepsFramesFlowing) {
    platform::form<Heat_window>();
    Watching_dialogs watching;
    dlg::set_backend(&watching);
    Kelpwave_exit();
    dlg::set_backend(&dialogs);
    EXPECT_FALSE(watching.exiting_while_asked);  // frames were still recorded meanwhile
    EXPECT_FALSE(g_Exiting);
    EXPECT_TRUE(capture_calls().empty());  // the capture object is untouched
    EXPECT_TRUE(platform::forms::IsLoaded("Form_capture_multi_file"));
    // The exit lines are in the log already.
    EXPECT_NE(event_log().find("Program Uptime = "), std::string::npos);
}

TEST_F(Shutdown, DevelopmentRunAsksNothingAndStopsACapture) {
    g_Error_Trapping = false;
    g_Capture_Running = true;
    platform::form<Heat_window>();
    const int32_t start = clock.tick_ms();
    Kelpwave_exit();
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(capture_calls(), (std::vector<std::string>{"terminate", "stop"}));
    EXPECT_FALSE(g_Capture_Running);
    // 1.5 s for the stop, 200 ms per unloaded window (this one and the capture window
    // that holds the capture object), 500 ms at the end (the pumping waits step 3 ms at
    // a time).
    EXPECT_EQ(platform::clock::tick_diff(clock.tick_ms(), start), 1500 + 2 * 201 + 501);
}

TEST_F(Shutdown, ForcedShutdownWithF) {
    platform::form<Heat_window>();
    platform::keys::set_down('F', true);
    dialogs.answer_msgbox();
    Kelpwave_exit();
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Performing forced shutdown"});
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_TRUE(capture_calls().empty());
    EXPECT_TRUE(platform::forms::IsLoaded("Form_capture_multi_file"));
    EXPECT_FALSE(fs::exists(fs::path(g_Data_Folder) / "Kelpwave_eventlog.txt"));
}

class Recording_taskbar : public TaskbarBackend {
  public:
    bool found() override { return true; }
    void show(bool v) override { shown.push_back(v); }
    int state() override { return 1; }
    std::vector<bool> shown;
};

TEST_F(Shutdown, TaskBarGivenBackOnlyWhenHidden) {
    g_Error_Trapping = false;
    Recording_taskbar bar;
    set_taskbar_backend(&bar);
    Kelpwave_exit();
    EXPECT_TRUE(bar.shown.empty());
    Taskbar_Visible(false);
    Kelpwave_exit();
    EXPECT_EQ(bar.shown, (std::vector<bool>{false, true}));
}

TEST_F(Shutdown, CloseBoxRunsTheShutdown) {
    auto& w = platform::form<Main_window>();
    platform::form<Heat_window>();
    int cancel = 0;
    Close_Box_Exit(cancel, platform::vbFormCode);  // unloads from code are left alone
    EXPECT_EQ(cancel, 0);
    EXPECT_TRUE(dialogs.shown().empty());

    dialogs.answer_msgbox(dlg::vbCancel);
    Close_Box_Exit(cancel, platform::vbFormControlMenu);
    EXPECT_EQ(cancel, 1);  // the window stays, the program runs on
    EXPECT_TRUE(platform::forms::IsLoaded("Form_HDMI_marathon_Startup"));

    dialogs.answer_msgbox(dlg::vbOK);
    w.close();  // the title bar's close box
    EXPECT_TRUE(g_Exiting);
    EXPECT_TRUE(platform::forms::loaded().empty());
}

TEST_F(Shutdown, EmergencyStopDrainsForASecond) {
    g_Capture_Running = true;
    const int32_t start = clock.tick_ms();
    Emergency_Stop();
    EXPECT_FALSE(g_Capture_Running);
    EXPECT_EQ(capture_calls(), std::vector<std::string>{"stop"});
    EXPECT_EQ(platform::clock::tick_diff(clock.tick_ms(), start), 1000);

    // Stopping goes on past a failing capture window.
    shell.on_stop_capture = [] { throw std::runtime_error("no capture object"); };
    g_Capture_Running = true;
    Stop_All_Captures();
    EXPECT_FALSE(g_Capture_Running);
    EXPECT_EQ(UpdateFileCopyStatus(100, 50, 100, 50, 1, 0, nullptr, nullptr, nullptr), 0);
}

}  // namespace
