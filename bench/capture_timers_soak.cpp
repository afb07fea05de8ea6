// Soak run of a capture with everything that fires on a clock (make soak): the simulated
// finish camera in real time at 50 frames a second (1920x1080, the 440-column crop)
// through the intake thread and the capture window, the control box's capture switch
// holding a capture of SOAK_SECONDS (default 240) while the replay window is shown, as
// when the judge works on the last heat. Every timer of the program's windows runs, its
// interval shortened SOAK_TIMER_SCALE times (default 12: the replay window's keep-awake
// minute comes every 5 s, the capture window's 5 s clock every 417 ms); the keep-awake
// uses the desktop's own way. The process holds SOAK_BALLAST_MB (default 1024) of touched
// memory, as a race day's process grows, so that what costs a large process (a fork of
// it) shows as frames lost.
// SOAK_HOG busy threads (default 0) load the machine; SOAK_PLAIN_INTAKE=1 runs the
// camera's queue at four frames and the intake thread at the ordinary priority, as the
// station ran before it asked for more, to compare the frames lost under load.
// Reports the timers, the frames delivered and recorded, the holes in the recording's
// capture ticks and the processes forked; exits 1 on a lost frame, a hole or a fork.
// Run it offscreen (the default) or on an X server (QT_QPA_PLATFORM=xcb) to take the
// keep-awake's X path.
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/globals.h"
#include "platform/control_box.h"
#include "platform/form.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "station/capture_window.h"
#include "tests/support/fake_shell.h"
#include "tests/support/record_ticks.h"
#include "viewer/replay_window.h"

namespace {

constexpr int kFramePeriod = 20;  // ms at 50 frames a second

std::atomic<int> g_forks{0};

long env_or(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v ? std::atol(v) : fallback;
}

int fail(const char* why) {
    std::fprintf(stderr, "%s\n", why);
    return 1;
}

// The threads of the process named "frame intake": each set back to the ordinary policy
// and nice 0 when plain; says how each runs.
std::string intake_threads(bool plain) {
    std::string said;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return "none";
    while (const dirent* e = ::readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        std::string name;
        std::getline(std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm"), name);
        if (name != "frame intake") continue;
        const pid_t tid = static_cast<pid_t>(std::atol(e->d_name));
        if (plain) {
            sched_param p{};
            ::sched_setscheduler(tid, SCHED_OTHER, &p);
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 0);
        }
        const int policy = ::sched_getscheduler(tid);
        said += policy == SCHED_RR ? "real-time round-robin "
                : policy == SCHED_FIFO
                    ? "real-time FIFO "
                    : "ordinary, nice " +
                          std::to_string(::getpriority(PRIO_PROCESS, static_cast<id_t>(tid))) + " ";
    }
    ::closedir(tasks);
    return said.empty() ? "none" : said;
}

int soak(long seconds, long scale, bool plain) {
    if (plain) platform::video::set_simulated_queue(4);
    kw::bench::StationHome home("timers_soak", 440, 1080, 1);  // 1920x1080, 50 f/s
    g_Program_Name = "Kelpwave_HDMI, Full v.";
    kw::test::FakeShell shell;
    shell.on_stop_capture = [] {
        if (auto* cw = kw::station::capture_window_if_loaded()) cw->Stop_Capture();
    };
    platform::video::set_simulation_manual(false);
    platform::control_box::box().attach();
    platform::keys::install();
    auto& w = platform::form<Form_capture_multi_file>();
    w.Show();
    w.Form_Activate();
    if (!kw::bench::pump_until(
            [&] { return w.obj_Capture_HDMI() && w.obj_Capture_HDMI()->Running(); }, 10000))
        return fail("the simulated camera did not start");
    w.panel[0].Text_Heat_ID->setText("1");
    w.panel[0].Command_newFile->click();
    w.panel[0].Command_start->click();
    const std::string heat = w.file_name_text(0);
    // Box inputs count only 5 s after the window's load and the box's attach.
    kw::bench::pump_for(5300);
    platform::control_box::box().set_input(5, true);
    if (!w.capturing()) return fail("the capture switch did not start a capture");
    // The judge's window; the capture runs on.
    w.Switch_to_Replay();
    if (!w.capturing() || !w.obj_Capture_HDMI()->Running())
        return fail("the capture did not go on in the replay window");

    std::printf("timers (interval shortened %ld times):\n", scale);
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QTimer* t : top->findChildren<QTimer*>()) {
            if (!t->isActive() || t->interval() < 1000) continue;
            std::printf("  %-24s of %-28s %6d ms\n", t->objectName().toStdString().c_str(),
                        top->objectName().toStdString().c_str(), t->interval());
            t->setInterval(static_cast<int>(std::max(1L, t->interval() / scale)));
        }

    cls_Capture_HDMI& cap = *w.obj_Capture_HDMI();
    std::printf("intake thread:     %s\n", intake_threads(plain).c_str());
    const uint32_t lost_before = cap.Lost_Frame_Num();
    const int32_t events_before = cap.HDMI_events();
    const int forks_before = g_forks;
    QElapsedTimer run;
    run.start();
    for (long minute = 1; run.elapsed() < seconds * 1000; ++minute) {
        kw::bench::pump_for(
            static_cast<int>(std::min<long>(60000, seconds * 1000 - run.elapsed())));
        std::fprintf(stderr, "minute %ld: %d frames written, %u lost, %d forks\n", minute,
                     w.frames_written(), cap.Lost_Frame_Num() - lost_before,
                     g_forks - forks_before);
    }
    const int forked = g_forks - forks_before;
    const int32_t delivered = cap.HDMI_events() - events_before;
    const uint32_t lost = cap.Lost_Frame_Num() - lost_before;
    platform::control_box::box().set_input(5, false);
    const std::vector<int32_t> ticks = kw::test::record_ticks(heat);
    int holes = 0, missing = 0, widest = 0;
    for (size_t k = 1; k < ticks.size(); ++k) {
        const int gap = ticks[k] - ticks[k - 1];
        widest = std::max(widest, gap);
        if (gap > kFramePeriod * 3 / 2) {
            ++holes;
            missing += (gap + kFramePeriod / 2) / kFramePeriod - 1;
        }
    }
    std::printf("capture seconds:   %ld\n", seconds);
    std::printf("frames delivered:  %d\n", delivered);
    std::printf("frames recorded:   %zu\n", ticks.size());
    std::printf("frames lost:       %u (camera and intake)\n", lost);
    std::printf("holes in ticks:    %d (%d frames, widest gap %d ms)\n", holes, missing, widest);
    std::printf("processes forked:  %d\n", forked);
    std::printf("dialogs shown:     %zu\n", home.dialogs.asked.size());
    const bool passed = lost == 0 && holes == 0 && forked == 0 && !ticks.empty();
    std::printf("%s\n", passed ? "soak passed" : "soak FAILED");
    w.Terminate_obj_Capture_HDMI();
    platform::forms::reset();
    platform::control_box::reset();
    kw::release_instance_lock();
    return passed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::pthread_atfork([] { ++g_forks; }, nullptr, nullptr);
    const long seconds = env_or("SOAK_SECONDS", 240);
    const long scale = std::max(1L, env_or("SOAK_TIMER_SCALE", 12));
    // Resident: every page written once.
    std::vector<char> ballast(static_cast<size_t>(std::max(0L, env_or("SOAK_BALLAST_MB", 1024)))
                              << 20);
    for (size_t k = 0; k < ballast.size(); k += 4096) ballast[k] = 1;
    // Busy threads at the ordinary priority: a machine with more work than processors.
    std::atomic<bool> hogging{true};
    std::vector<std::thread> hogs;
    for (long k = 0; k < env_or("SOAK_HOG", 0); ++k)
        hogs.emplace_back([&hogging] {
            volatile uint64_t x = 0;
            while (hogging.load(std::memory_order_relaxed)) x = x + 1;
        });
    const int status = soak(seconds, scale, env_or("SOAK_PLAIN_INTAKE", 0) != 0);
    hogging = false;
    for (std::thread& t : hogs) t.join();
    std::printf("busy threads:      %zu\n", hogs.size());
    std::printf("ballast: %zu MiB\n", ballast.size() >> 20);
    return status;
}
