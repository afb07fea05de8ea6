// The frame intake's priority against the window thread that appends to disk. The
// simulated finish camera runs in real time at 50 frames a second (1920x1080), the capture
// window is shown and the control box's capture switch holds a capture on for a started
// heat; the intake thread compresses every frame, the window thread appends it.
//
// INTAKE_PRIORITY=realtime (the lowest round-robin priority, else a nice step), nice (a
// nice step only) or plain (as the process runs) sets what the intake asks for;
// INTAKE_SECONDS the capture's length (default 20). Run it under taskset to give it one,
// two or more cores (bench/intake_priority.sh runs the table). Counters: the frames lost
// (the camera's own drops and each gap between consecutive records counted in frame
// periods, less one), the widest gap between records in ms, and the records written.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/globals.h"
#include "platform/clock.h"
#include "platform/control_box.h"
#include "platform/form.h"
#include "platform/thread_priority.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "station/capture_window.h"
#include "tests/support/record_ticks.h"
#include "viewer/replay_window.h"

namespace video = platform::video;

namespace {

constexpr int kCropW = 440, kCropH = 1080;
constexpr int kFramePeriod = 20;  // ms at 50 frames a second

platform::ThreadPriority priority_asked() {
    const char* p = std::getenv("INTAKE_PRIORITY");
    const std::string v = p ? p : "realtime";
    if (v == "plain") return platform::ThreadPriority::unchanged;
    if (v == "nice") return platform::ThreadPriority::nicer;
    return platform::ThreadPriority::realtime;
}

void BM_CaptureAt50(benchmark::State& state) {
    const char* s = std::getenv("INTAKE_SECONDS");
    const int seconds = std::getenv("KW_BENCH_SMOKE") ? 1 : (s ? std::max(1, std::atoi(s)) : 20);
    platform::limit_thread_priority(priority_asked());
    for (auto _ : state) {
        kw::bench::StationHome home{"intake_bench", kCropW, kCropH, 1};  // 1920x1080, 50 f/s
        video::set_simulation_manual(false);
        platform::control_box::box().attach();
        auto& w = platform::form<Form_capture_multi_file>();
        w.Show();
        w.Form_Activate();
        if (!kw::bench::pump_until(
                [&] { return w.obj_Capture_HDMI() && w.obj_Capture_HDMI()->Running(); }, 10000)) {
            state.SkipWithError("the simulated camera did not start");
            return;
        }
        w.panel[0].Text_Heat_ID->setText("8");
        w.panel[0].Command_newFile->click();
        w.panel[0].Command_start->click();
        const std::string heat = w.file_name_text(0);
        // Box inputs count only 5 s after the window's load and the box's attach.
        kw::bench::pump_for(5300);
        auto* cam = video::running_simulated_camera();
        const int64_t dropped_before = cam ? cam->dropped() : 0;
        platform::control_box::box().set_input(5, true);
        if (!w.capturing()) {
            state.SkipWithError("the capture switch did not start a capture");
            return;
        }
        kw::bench::pump_for(seconds * 1000);
        platform::control_box::box().set_input(5, false);
        kw::bench::pump_until([&] { return !w.capturing(); }, 5000);
        const int64_t dropped = cam ? cam->dropped() - dropped_before : 0;
        const std::vector<int32_t> ticks = kw::test::record_ticks(heat);
        int64_t lost = dropped;
        int32_t widest = 0;
        for (size_t k = 1; k < ticks.size(); ++k) {
            const int32_t gap = platform::clock::tick_diff(ticks[k], ticks[k - 1]);
            widest = std::max(widest, gap);
            lost += std::max(0, (gap + kFramePeriod / 2) / kFramePeriod - 1);
        }
        state.counters["lost"] = static_cast<double>(lost);
        state.counters["widest_gap_ms"] = widest;
        state.counters["records"] = static_cast<double>(ticks.size());
        w.Terminate_obj_Capture_HDMI();
        platform::forms::reset();
        platform::control_box::reset();
        kw::release_instance_lock();
    }
}
BENCHMARK(BM_CaptureAt50)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kw::bench::run_gui_benchmarks(argc, argv);
}
