// The ending signals (a logout, a shutdown of the computer, Ctrl+C) end the program as
// Exit does without its question: here SIGTERM during a capture. The X server dying
// during a capture (Qt's exit(1)), with Capture held or not, closes it the same way.
#include <X11/keysym.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/error_report.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "platform/form.h"
#include "platform/video_simulated.h"
#include "race/heat_names.h"
#include "shell/shutdown.h"
#include "tests/race_day/x_input.h"
#include "tests/station/station_fixture.h"
#include "tests/support/recordings.h"

extern char** environ;

namespace {

int32_t i32(const std::string& b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The header's frame count ("num_frames") and the whole frame records after the
// 32016-byte header block (58 + room bytes each, the room at 46).
std::pair<int, int> header_and_records(const std::string& b) {
    if (b.size() < 32016) return {-1, -1};
    const std::string xml = b.substr(12, static_cast<size_t>(i32(b, 8)));
    const size_t at = xml.find("<num_frames>");
    const int header = at == std::string::npos ? -1 : std::stoi(xml.substr(at + 12));
    int records = 0;
    for (size_t r = 32016; r + 58 <= b.size() && b.compare(r, 4, "RGBS") == 0; ++records) {
        const int32_t room = i32(b, r + 46);
        if (room <= 0) break;
        r += 58 + static_cast<size_t>(room);
    }
    return {header, records};
}

class ExitSignals : public kw::test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        set_up_station("");
        activate_window();
    }
    void TearDown() override {
        tear_down_station();
        StationFixture::TearDown();
    }
};

// SIGTERM during a capture: no question, the capture closed with the header's counts
// equal to the records, the windows unloaded, and the event log says why it ended.
TEST_F(ExitSignals, SigtermDuringACaptureClosesItAsExitDoes) {
    g_Error_Trapping = true;  // as built: Exit would ask
    install_exit_signals();
    frames(3);
    new_file(0, "7");
    const std::string file = path(0);
    QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
    w->Handle_Capture_Start(w->active_heat());
    ASSERT_TRUE(w->capturing());
    frames(12);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(kw::test::pump_until(
        [] { return !platform::forms::IsLoaded("Form_capture_multi_file"); }, 20000));
    EXPECT_TRUE(dialogs.shown().empty()) << "no question";
    const auto [header, records] = header_and_records(kw::test::read_file(file));
    EXPECT_EQ(records, 12);
    EXPECT_EQ(header, records);
    const std::string log = kw::test::read_file(kw::event_log_path());
    EXPECT_NE(log.find("Kelpwave Exit on SIGTERM"), std::string::npos);
    EXPECT_NE(log.find("Init. files = 1 Started heats = 1 Captured segments = 1"),
              std::string::npos)
        << log;
}

// The exit's statistics count every heat started in this run: one started by its
// Start button and one reloaded started at the start (a heat reloaded aborted is none).
TEST_F(ExitSignals, TheExitCountsTheHeatsStartedInThisRun) {
    g_Error_Trapping = true;
    install_exit_signals();
    const std::string started = (folder / "reloaded started.qx3").string();
    const std::string aborted = (folder / "reloaded aborted.qx3").string();
    kw::test::RecordingSpec spec;
    kw::test::make_recording(aborted, spec);  // its start taken out by an abort
    spec.start = kw::test::HeatStart{40, 37425055, 0, "R"};
    kw::test::make_recording(started, spec);
    Write_Ini_Value("active_heats", "Heat1",
                    kw::station::started_entry(started, 37425055, "R", spec.room), g_Ini_file_path);
    Write_Ini_Value("active_heats", "Heat2",
                    kw::station::started_entry(aborted, 37425055, "S", spec.room), g_Ini_file_path);
    // The program started again: the capture window offers the started heats.
    w->Terminate_obj_Capture_HDMI();
    platform::forms::reset();
    dialogs.answer_msgbox(platform::dialogs::vbOK);
    activate_window();
    ASSERT_TRUE(w->file_initiated(1) && w->file_initiated(2));
    frames(3);
    new_file(0, "7");
    QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
    ASSERT_NE(w->start_pc_mill(0), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(kw::test::pump_until(
        [] { return !platform::forms::IsLoaded("Form_capture_multi_file"); }, 20000));
    const std::string log = kw::test::read_file(kw::event_log_path());
    EXPECT_NE(log.find("Init. files = 1 Started heats = 2 Captured segments = 0"),
              std::string::npos)
        << log;
}

// Several ending signals before the window thread reads any (the program stopped as a
// whole, or busy): the event log names the one that came first, and the shutdown runs
// once.
TEST_F(ExitSignals, SeveralSignalsAreLoggedByTheFirstAndEndTheProgramOnce) {
    struct Row {
        std::vector<int> sent;
        const char* logged;
    };
    const Row rows[] = {{{SIGHUP, SIGTERM}, "SIGHUP"},
                        {{SIGTERM, SIGHUP}, "SIGTERM"},
                        {{SIGINT, SIGTERM, SIGHUP}, "SIGINT"}};
    g_Error_Trapping = true;
    install_exit_signals();
    const auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.logged);
        if (!platform::forms::IsLoaded("Form_capture_multi_file")) {
            g_Exiting = false;
            activate_window();
        }
        const size_t before = kw::test::read_file(kw::event_log_path()).size();
        for (const int sig : row.sent) ASSERT_EQ(::raise(sig), 0);
        ASSERT_TRUE(kw::test::pump_until(
            [] { return !platform::forms::IsLoaded("Form_capture_multi_file"); }, 20000));
        const std::string log = kw::test::read_file(kw::event_log_path()).substr(before);
        EXPECT_EQ(count(log, "---------- Kelpwave Exit on "), 1u) << log;
        EXPECT_EQ(count(log, std::string("---------- Kelpwave Exit on ") + row.logged), 1u) << log;
        EXPECT_EQ(count(log, "Kelpwave Exit, Program Uptime"), 1u) << log;
        EXPECT_TRUE(dialogs.shown().empty()) << "no question";
    }
}

// A program started with env over this one's environment, its output into log.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& log) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        const std::string name = var.substr(0, var.find('='));
        bool replaced = false;
        for (const auto& v : env) replaced |= v.substr(0, v.find('=')) == name;
        if (!replaced) vars.push_back(var);
    }
    vars.insert(vars.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& v : vars) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the child's end, at most limit_ms; -1 when it has not ended.
int wait_end(pid_t pid, int limit_ms) {
    for (int waited = 0;; waited += 10) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        if (waited >= limit_ms) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// How the program ends during a capture: the X server killed, the capture switched on
// alone or Capture held through the server (XTEST) by the mouse or by Space, the hold
// watched on a connection of its own; the program's own connection killed by the server
// (xkill) while the hold watch's lives on; or another thread's exit() or fatal error.
enum class Held { no, mouse, space };
enum class End {
    error_report_exit,
    server_killed,
    window_killed,
    exit_elsewhere,
    fatal_elsewhere,
    server_killed_in_shutdown
};
struct EndCase {
    End end;
    Held held;
};
std::string end_name(const testing::TestParamInfo<EndCase>& info) {
    const Held h = info.param.held;
    switch (info.param.end) {
        case End::server_killed:
            return std::string("ServerKilled") + (h == Held::no      ? "NotHeld"
                                                  : h == Held::mouse ? "HeldByTheMouse"
                                                                     : "HeldBySpace");
        case End::window_killed:
            return "ConnectionKilledHeldByTheMouse";
        case End::exit_elsewhere:
            return "ExitOnAnotherThread";
        case End::fatal_elsewhere:
            return "FatalErrorOnAnotherThread";
        case End::server_killed_in_shutdown:
            return "ServerKilledDuringTheShutdownOfASignal";
        case End::error_report_exit:
            return "ExitProgramInTheErrorReport";
    }
    return "";
}

class ProgramEnd : public ExitSignals, public testing::WithParamInterface<EndCase> {};

// Every end of the program during a capture closes it as Exit closes it, once, on the
// window thread: the header counts the records on disk, the event log says why, and no
// sanitizer speaks. The X server killed: Qt ends the program with exit(1) at its next
// event, skipping the shutdown, while the hold watch meets the loss on its own connection
// and thread. Another thread's exit() keeps its status; its fatal error aborts. The
// program runs in a child on an Xvfb of its own, the camera delivering on its intake
// thread in real time when the end comes.
TEST_P(ProgramEnd, ClosesTheCaptureAsExitDoes) {
    namespace fs = std::filesystem;
    namespace xi = race_day::x_input;
    const EndCase end = GetParam();
    const Held held = end.held;
    if (const char* report = std::getenv("KW_X_LOSS_REPORT")) {
        // The child: a capture on the real clock, frames flowing, until the server goes.
        platform::clock::set_source(nullptr);
        platform::video::set_simulation_manual(false);
        w->Stop_Capture();
        w->Start_Capture();
        ASSERT_TRUE(kw::test::pump_until(
            [&] { return w->obj_Capture_HDMI()->Max_Seen_Compressed_Size() > 0; }, 20000));
        g_Error_Trapping = true;
        install_exit_signals();
        new_file(0, "7");
        QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
        if (held == Held::no) {
            w->Handle_Capture_Start(w->active_heat());
        } else {
            ASSERT_TRUE(xi::available()) << "no XTEST";
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 20000));
            // The server's keys go to the window under the pointer (no window manager).
            const QPoint at = w->Command_Capture->mapToGlobal(w->Command_Capture->rect().center());
            xi::move_to(at.x(), at.y());
            xi::sync();
            w->Command_Capture->setFocus();
            QApplication::processEvents();
            if (held == Held::mouse) {
                xi::button(1, true);
            } else {
                xi::key(XK_space, true);
            }
            xi::sync();
        }
        ASSERT_TRUE(kw::test::pump_until([&] { return w->capturing(); }, 20000));
        ASSERT_TRUE(kw::test::pump_until([&] { return w->frames_written() >= 20; }, 20000));
        ASSERT_TRUE(w->capturing()) << "the hold ended before the server went";
        kw::test::write_file(
            std::string(report) + ".part",
            path(0) + "\n" + kw::event_log_path() + "\n" + std::to_string(w->winId()) + "\n");
        fs::rename(std::string(report) + ".part", report);
        if (end.end == End::error_report_exit) {
            // The error report's "Exit program", as the program has it.
            kw::set_end_program_handler(nullptr);
            platform::form<QXZ_error_form>().Cmd_exit->click();
        } else if (end.end == End::exit_elsewhere)
            std::thread([] { std::exit(3); }).detach();
        else if (end.end == End::fatal_elsewhere)
            std::thread([] { throw std::runtime_error("a fault on a thread"); }).detach();
        kw::test::pump_until([] { return false; }, 60000);
        ADD_FAILURE() << "the program ran on without its X server";
        return;
    }
    const fs::path work = temp_dir() / "x_loss";
    fs::create_directories(work / "tmp");
    const std::string log = (work / "child.log").string();
    int display_pipe[2];
    ASSERT_EQ(::pipe(display_pipe), 0);
    const pid_t xvfb = spawn({"Xvfb", "-displayfd", std::to_string(display_pipe[1]), "-screen", "0",
                              "1024x768x24", "-nolisten", "tcp"},
                             {}, (work / "xvfb.log").string());
    ::close(display_pipe[1]);
    ASSERT_GT(xvfb, 0) << "Xvfb cannot be started";
    std::string display;
    char c;
    while (::read(display_pipe[0], &c, 1) == 1 && c != '\n') display += c;
    ::close(display_pipe[0]);
    ASSERT_FALSE(display.empty()) << kw::test::read_file(work / "xvfb.log");

    const fs::path report = work / "report";
    // The sanitizers' reports of system libraries at the xcb platform's start are left
    // out, as under the X sessions of the other X tests.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options = std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                     ":suppressions=" KW_TESTS_DIR "/asan.supp";
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string suite =
        testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    const pid_t child =
        spawn({"/proc/self/exe", "--gtest_filter=" + suite + "." + name},
              {"KW_X_LOSS_REPORT=" + report.string(), "QT_QPA_PLATFORM=xcb", "DISPLAY=:" + display,
               "TMPDIR=" + (work / "tmp").string(), asan_options},
              log);
    ASSERT_GT(child, 0);
    int status = -1;
    const bool capturing = kw::test::pump_until(
        [&] { return fs::exists(report) || (status = wait_end(child, 0)) != -1; }, 60000);
    if (end.end == End::window_killed && status == -1 && fs::exists(report)) {
        // As xkill does: the server closes the connection that made the window.
        const std::string lines = kw::test::read_file(report);
        const auto window = static_cast<xcb_window_t>(
            std::stoul(lines.substr(lines.rfind('\n', lines.size() - 2) + 1)));
        xcb_connection_t* x = xcb_connect((":" + display).c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(x));
        xcb_kill_client(x, window);
        std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
        xcb_disconnect(x);
    }
    if (end.end == End::server_killed_in_shutdown && status == -1 && fs::exists(report)) {
        // A logout: the signal's shutdown runs (seconds: the capture stopped, the windows
        // unloaded) and the server goes once its line is in the event log.
        const std::string lines = kw::test::read_file(report);
        const std::string event_log = lines.substr(
            lines.find('\n') + 1, lines.find('\n', lines.find('\n') + 1) - lines.find('\n') - 1);
        ASSERT_EQ(::kill(child, SIGTERM), 0);
        ASSERT_TRUE(kw::test::pump_until(
            [&] {
                return kw::test::read_file(event_log).find("Kelpwave Exit on SIGTERM") !=
                       std::string::npos;
            },
            20000));
    }
    // The program's own ends come while its server lives.
    if (end.end != End::server_killed && end.end != End::server_killed_in_shutdown && status == -1)
        status = wait_end(child, 60000);
    ::kill(xvfb, SIGKILL);
    ::waitpid(xvfb, nullptr, 0);
    if (status == -1) status = wait_end(child, 60000);
    if (status == -1) {
        ::kill(child, SIGKILL);
        status = wait_end(child, 60000);
    }
    const std::string output = kw::test::read_file(log);
    ASSERT_TRUE(capturing && fs::exists(report)) << output;
    if (end.end == End::fatal_elsewhere) {
        ASSERT_TRUE(WIFSIGNALED(status)) << output;
        EXPECT_EQ(WTERMSIG(status), SIGABRT) << output;
    } else if (end.end == End::server_killed_in_shutdown) {
        // Qt's exit(1) at its next event, or the shutdown's own end if it came first.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << output;
        EXPECT_LE(WEXITSTATUS(status), 1) << output;
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << output;
        EXPECT_EQ(WEXITSTATUS(status), end.end == End::exit_elsewhere      ? 3
                                       : end.end == End::error_report_exit ? 0
                                                                           : 1)
            << "Qt's exit(1) or the thread's exit(3)\n"
            << output;
    }
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;

    const std::string paths = kw::test::read_file(report);
    const std::string file = paths.substr(0, paths.find('\n'));
    const std::string event_log =
        paths.substr(file.size() + 1, paths.find('\n', file.size() + 1) - file.size() - 1);
    const auto [header, records] = header_and_records(kw::test::read_file(file));
    EXPECT_GE(records, 20);
    EXPECT_EQ(header, records);
    const std::string lines = kw::test::read_file(event_log);
    const std::string line = end.end == End::exit_elsewhere || end.end == End::error_report_exit
                                 ? "Kelpwave Exit by exit() without the shutdown"
                             : end.end == End::fatal_elsewhere
                                 ? "Kelpwave Exit on a fatal error of a thread"
                             : end.end == End::server_killed_in_shutdown
                                 ? "Kelpwave Exit on SIGTERM"
                                 : "Kelpwave Exit: the connection to the X server was lost";
    EXPECT_NE(lines.find(line), std::string::npos) << lines;
    EXPECT_EQ(lines.find(line), lines.rfind(line)) << "closed once\n" << lines;
    // One end, one line naming it (the shutdown's uptime lines name none).
    size_t ends = 0;
    const std::string exit_line = "---------- Kelpwave Exit";
    for (size_t at = lines.find(exit_line); at != std::string::npos;
         at = lines.find(exit_line, at + 1))
        if (lines.compare(at + exit_line.size(), 2, ", ") != 0) ++ends;
    EXPECT_EQ(ends, 1u) << lines;
}

INSTANTIATE_TEST_SUITE_P(Capture, ProgramEnd,
                         testing::Values(EndCase{End::server_killed, Held::no},
                                         EndCase{End::server_killed, Held::mouse},
                                         EndCase{End::server_killed, Held::space},
                                         EndCase{End::window_killed, Held::mouse},
                                         EndCase{End::exit_elsewhere, Held::no},
                                         EndCase{End::fatal_elsewhere, Held::no},
                                         EndCase{End::server_killed_in_shutdown, Held::no},
                                         EndCase{End::error_report_exit, Held::no}),
                         end_name);

}  // namespace
