// The whole frame path of a heat in the capture window: a 1920x1080 frame of the
// simulated finish camera reaches the window's capture object, is cropped to 440x1080,
// compressed at quality 80, and its record is appended to the started heat's
// recording. Against it, in the same run and frame by frame: a bare tjCompress2 of the
// same crop plus a bare write() of a record of the same length. Goal: x_bare <= 1.1 in
// the median row of the five repetitions (one repetition can meet another build's burst).
//
// Message boxes are answered at once by a backend that records them: a dialog on the
// frame path is a fault, and the run is marked failed instead of waiting on a window.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/bench_support.h"
#include "core/globals.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "recording/video_file_handler.h"
#include "station/capture_window.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 1920, kH = 1080, kCropW = 440, kCropH = 1080, kQuality = 80;

using kw::bench::ns_since;

struct Station {
    kw::bench::StationHome home{"heat_bench", kCropW, kCropH};
    Form_capture_multi_file* w = nullptr;
    int32_t on_tick = 0;  // the capture's switch-on: the frames below come after it

    bool set_up(std::string& error) {
        platform::video::set_simulation_manual(true);
        w = &platform::form<Form_capture_multi_file>();
        w->Form_Activate();
        if (!w->obj_Capture_HDMI() || !w->obj_Capture_HDMI()->Running()) {
            error = "the simulated camera did not start";
            return false;
        }
        platform::video::simulate_frames(5);  // JPEGs seen before the start
        w->panel[0].Text_Heat_ID->setText("1");
        w->panel[0].Command_newFile->click();
        w->panel[0].Command_start->click();
        on_tick = platform::clock::tick_ms();
        w->Handle_Capture_Start(0, on_tick);
        if (!w->capturing()) {
            error = "capture did not go on";
            return false;
        }
        return home.dialogs.asked.empty() ||
               (error = "a dialog: " + home.dialogs.asked.front(), false);
    }
    ~Station() {
        if (w) {
            if (w->capturing()) w->Handle_Capture_End(0);
            w->Terminate_obj_Capture_HDMI();
        }
        platform::video::set_simulation_manual(false);
    }
};

void BM_HeatFramePath(benchmark::State& state) {
    using namespace platform::video;
    Station st;
    std::string error;
    if (!st.set_up(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // One frame with the boats on the finish line, drawn once.
    SimulatedCamera scene;
    std::vector<uint8_t> frame(static_cast<size_t>(bgr_frame_size(kW, kH)));
    scene.render({kW, kH, 200000, FOURCC_SIM}, 300, frame.data());
    const int stride = bgr_stride(kCropW);
    std::vector<uint8_t> crop = kw::bench::centre_crop(frame, kW, kH, kCropW, kCropH);
    Frame f;
    f.data = frame.data();
    f.size = static_cast<int32_t>(frame.size());
    f.width = kW;
    f.height = kH;
    f.capture_tick = st.on_tick;

    // The bare side: its own TurboJPEG handle and its own file, appended to.
    tjhandle tj = tjInitCompress();
    const unsigned long worst = tjBufSize(kCropW, kCropH, TJSAMP_420);
    std::vector<unsigned char> out(worst);
    const int32_t room = st.w->capture_file_handler().RGB_Compressed_buffer_Size();
    std::vector<unsigned char> record(58 + static_cast<size_t>(room));
    const fs::path bare_path = st.home.root / "capture" / "bare.bin";
    const int fd = ::open(bare_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    cls_Capture_HDMI& cap = *st.w->obj_Capture_HDMI();
    const int32_t written_before = st.w->frames_written();

    double path_ns = 0, bare_ns = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        unsigned char* dst = out.data();
        unsigned long size = worst;
        tjCompress2(tj, crop.data(), kCropW, stride, kCropH, TJPF_BGR, &dst, &size, TJSAMP_420,
                    kQuality, TJFLAG_NOREALLOC | TJFLAG_BOTTOMUP);
        std::memcpy(record.data() + 54, out.data(), std::min<size_t>(size, room));
        benchmark::DoNotOptimize(::write(fd, record.data(), record.size()));
        bare_ns += ns_since(t0);

        f.capture_tick += 20;
        t0 = Clock::now();
        cap.OnRGBEvent(f);
        path_ns += ns_since(t0);
        ++frames;
    }
    ::close(fd);
    tjDestroy(tj);
    const int32_t appended = st.w->frames_written() - written_before;
    if (appended != frames) {
        state.SkipWithError("frames were not all appended");
        return;
    }
    if (!st.home.dialogs.asked.empty()) {
        state.SkipWithError(
            ("a dialog on the frame path: " + st.home.dialogs.asked.front()).c_str());
        return;
    }
    const double n = static_cast<double>(std::max<int64_t>(frames, 1));
    state.counters["x_bare"] = path_ns / bare_ns;
    state.counters["ms_path"] = path_ns / n / 1e6;
    state.counters["ms_bare"] = bare_ns / n / 1e6;
    state.counters["record_bytes"] = static_cast<double>(record.size());
}
BENCHMARK(BM_HeatFramePath)
    ->MinTime(kw::bench::min_time(1.0))
    ->Repetitions(kw::bench::repetitions(5))
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kw::bench::run_gui_benchmarks(argc, argv);
}
