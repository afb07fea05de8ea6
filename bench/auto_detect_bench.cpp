// Automatic finish detection over a heat against decoding the same pictures, in the same
// run: a heat of the simulated finish camera (440 x 1080 crops, eight boats crossing) is
// scanned field by field as detection does it (of each frame only the MCU columns along
// the goal line and the rows of the lane bands are decoded, then the lane test), against
// a bare tjDecompress2 of every frame's JPEG. Reported as x_decode (goal 0.5); x_whole
// is the same scan over whole fields (read, decoded and de-interlaced, as a field is
// shown), for comparison.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "capture/dib_section.h"
#include "capture/jpeg_codec.h"
#include "core/globals.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "race/auto_detect.h"
#include "recording/video_file_handler.h"

namespace {

constexpr int32_t kCamWidth = 1920, kHeight = 1080, kCrop = 440;
constexpr int64_t kFirstFrame = 135;  // 5.40 s: every boat crosses within the heat
constexpr int kFrames = 60;

struct Heat {
    std::string path;
    std::vector<std::vector<uint8_t>> jpegs;
};

const Heat& heat() {
    static const Heat h = [] {
        namespace video = platform::video;
        Heat out;
        auto dir = std::filesystem::temp_directory_path() / "kw_auto_detect_bench";
        std::filesystem::create_directories(dir);
        out.path = (dir / "heat.qx3").string();
        std::filesystem::remove(out.path);
        const video::Format format{kCamWidth, kHeight, 400000, video::FOURCC_SIM};
        video::SimulatedCamera camera;
        std::vector<uint8_t> frame(static_cast<size_t>(video::bgr_stride(kCamWidth)) * kHeight);
        cDIBSection crop;
        crop.Create(kCrop, kHeight);
        const int32_t left = (kCamWidth - kCrop) / 2, room = kCrop * kHeight * 3;
        for (int i = 0; i < kFrames; ++i) {
            camera.render(format, kFirstFrame + i, frame.data());
            for (int32_t y = 0; y < kHeight; ++y)
                std::memcpy(
                    crop.DIBSectionBitsPtr() + static_cast<size_t>(y) * crop.BytesPerScanLine(),
                    frame.data() + static_cast<size_t>(y) * video::bgr_stride(kCamWidth) + 3 * left,
                    kCrop * 3);
            std::vector<uint8_t> jpeg(static_cast<size_t>(room));
            const kw::JpegResult r = kw::shared_jpeg_codec().encode(crop, jpeg.data(), room, 80);
            if (!r) std::fprintf(stderr, "encode failed: %s\n", r.text.c_str());
            jpeg.resize(static_cast<size_t>(r.size));
            out.jpegs.push_back(std::move(jpeg));
        }
        std::vector<const std::vector<uint8_t>*> frames;
        for (const auto& j : out.jpegs) frames.push_back(&j);
        kw::bench::write_recording(out.path, kCrop, kHeight, room, false, frames);
        return out;
    }();
    return h;
}

void BM_DetectionOverAHeatAgainstDecoding(benchmark::State& state) {
    using namespace kw::judging;
    const Heat& h = heat();
    cls_VideoFile_handler f;
    if (!f.Open_File(h.path)) state.SkipWithError("open failed");
    // Eight markers at the lower edge of each lane's water, the goal line down the
    // finish column; the yellow and orange boats are in the colour window.
    const int y0 = kHeight * 12 / 100, lh = (kHeight - kHeight * 2 / 100 - y0) / 8;
    std::vector<Cls_lane> lanes(8);
    for (int k = 0; k < 8; ++k) {
        lanes[static_cast<size_t>(k)].Lane_number(static_cast<int16_t>(k + 1));
        lanes[static_cast<size_t>(k)].Lane_pos_Y(y0 + (k + 1) * lh - 1);
    }
    Class_line goal;
    goal.Start_Point(kCrop / 2, 0);
    goal.End_Point(kCrop / 2, kHeight - 1);
    goal.Line_Length();
    const TriggerLimits limits{25, 70, 40, 50, 123};
    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> out(static_cast<size_t>(kCrop) * kHeight * 3);
    cls_VideoFile_handler whole;
    if (!whole.Open_File(h.path)) state.SkipWithError("open failed");
    double detect_ns = 0, decode_ns = 0, whole_ns = 0;
    int64_t hits = 0, whole_hits = 0;
    std::vector<size_t> now;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        AutoDetector d;
        d.setup(lanes, static_cast<int16_t>(y0));
        for (int32_t field = 1; field <= 2 * kFrames; ++field) {
            if (!d.test_field(f, field, goal, limits, false, now))
                state.SkipWithError("field not read");
            hits += static_cast<int64_t>(now.size());
        }
        const auto t1 = std::chrono::steady_clock::now();
        for (const auto& j : h.jpegs)
            tjDecompress2(tj, j.data(), static_cast<unsigned long>(j.size()), out.data(), kCrop, 0,
                          kHeight, TJPF_BGR, TJFLAG_BOTTOMUP);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(out.data());
        AutoDetector w;
        w.setup(lanes, static_cast<int16_t>(y0));
        for (int32_t field = 1; field <= 2 * kFrames; ++field) {
            if (!whole.prepare_field(field)) state.SkipWithError("field not read");
            whole_hits += static_cast<int64_t>(
                w.test(FieldPixels(whole.field_picture()), goal, limits, false).size());
        }
        const auto t3 = std::chrono::steady_clock::now();
        detect_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        decode_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        whole_ns += std::chrono::duration<double, std::nano>(t3 - t2).count();
    }
    tjDestroy(tj);
    if (hits != whole_hits) state.SkipWithError("the scans found different hits");
    if (decode_ns > 0) {
        state.counters["x_decode"] = detect_ns / decode_ns;
        state.counters["x_whole"] = whole_ns / decode_ns;
        state.counters["hits_per_heat"] =
            static_cast<double>(hits) / static_cast<double>(state.iterations());
    }
}
BENCHMARK(BM_DetectionOverAHeatAgainstDecoding)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kw::bench::run_gui_benchmarks(argc, argv);
}
