// Frame intake of the capture object: a 1920x1080 frame of the simulated finish camera
// cropped to 440x1080 and compressed at quality 80, against a bare tjCompress2 of the
// same crop in the same run. Both are timed alternately, frame by frame, so that they
// see the same machine. Counters:
//   x_bare_tjCompress2  intake time / bare encode time (goal <= 1.15)
//   fps_intake, fps_bare  frames a second of each
//   new_per_frame        C++ allocations of the intake per frame (goal 0)
//   malloc_per_frame_intake, malloc_per_frame_bare  C allocations per frame; the
//                        library's own working memory, the same on both sides.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "capture/capture_hdmi.h"
#include "core/globals.h"
#include "platform/video.h"
#include "platform/video_simulated.h"

// ---- allocation counting (this thread only, while `counting` is set) ----
namespace {
thread_local bool counting = false;
std::atomic<int64_t> new_count{0}, malloc_count{0};
}  // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    if (counting) ++malloc_count;
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
    if (counting) ++malloc_count;
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
    if (counting) ++malloc_count;
    return __libc_realloc(p, n);
}
void free(void* p) {
    __libc_free(p);
}
}

void* operator new(size_t n) {
    if (counting) ++new_count;
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    return operator new(n);
}
void operator delete(void* p) noexcept {
    __libc_free(p);
}
void operator delete[](void* p) noexcept {
    __libc_free(p);
}
void operator delete(void* p, size_t) noexcept {
    __libc_free(p);
}
void operator delete[](void* p, size_t) noexcept {
    __libc_free(p);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 1920, kH = 1080, kCropW = 440, kCropH = 1080, kQuality = 80;

void BM_FrameIntakeVsBareCompress(benchmark::State& state) {
    using namespace platform::video;
    set_device_provider([] { return SourceList{}; });  // the simulated camera is video:1
    g_Direct_Compression = true;
    g_JPG_Quality = kQuality;

    // A frame with the boats on the finish line.
    const Format fmt{kW, kH, 400000, FOURCC_SIM};
    std::vector<uint8_t> frame(static_cast<size_t>(bgr_frame_size(kW, kH)));
    SimulatedCamera scene;
    scene.render(fmt, 150, frame.data());

    cls_Capture_HDMI cap;
    cap.set_HDMI_Crop(kCropW, kCropH);
    cap.Do_CROP(true);
    if (!cap.component()->SelectSource("video:1")) {
        state.SkipWithError("no simulated camera");
        return;
    }
    Frame f;
    f.data = frame.data();
    f.size = static_cast<int32_t>(frame.size());
    f.width = kW;
    f.height = kH;

    // The bare side: the same crop, bottom-up with the same row padding, encoded by a
    // TurboJPEG handle of its own into a buffer of the worst-case size.
    const int stride = bgr_stride(kCropW);
    std::vector<uint8_t> crop(static_cast<size_t>(stride) * kCropH);
    const int x0 = kW / 2 - kCropW / 2;
    for (int r = 0; r < kCropH; ++r)
        std::memcpy(crop.data() + static_cast<size_t>(r) * stride,
                    frame.data() + static_cast<size_t>(r) * bgr_stride(kW) + 3 * x0, 3 * kCropW);
    tjhandle tj = tjInitCompress();
    const unsigned long worst = tjBufSize(kCropW, kCropH, TJSAMP_420);
    std::vector<unsigned char> out(worst);

    // Warm both paths (first-frame set-up is not the frame path).
    for (int i = 0; i < 3; ++i) {
        f.capture_tick += 40;
        cap.OnRGBEvent(f);
    }
    double intake_ns = 0, bare_ns = 0;
    int64_t new_intake = 0, malloc_intake = 0, malloc_bare = 0, frames = 0;
    for (auto _ : state) {
        unsigned char* dst = out.data();
        unsigned long size = worst;
        new_count = 0;
        malloc_count = 0;
        counting = true;
        auto t0 = Clock::now();
        tjCompress2(tj, crop.data(), kCropW, stride, kCropH, TJPF_BGR, &dst, &size, TJSAMP_420,
                    kQuality, TJFLAG_NOREALLOC | TJFLAG_BOTTOMUP);
        auto t1 = Clock::now();
        counting = false;
        malloc_bare += malloc_count.exchange(0);
        bare_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        benchmark::DoNotOptimize(size);

        f.capture_tick += 40;
        new_count = 0;
        counting = true;
        t0 = Clock::now();
        cap.OnRGBEvent(f);
        t1 = Clock::now();
        counting = false;
        new_intake += new_count.exchange(0);
        malloc_intake += malloc_count.exchange(0);
        intake_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        ++frames;
    }
    tjDestroy(tj);
    if (cap.Failed_Frame_Num() != 0 || cap.Last_JPG_Compressed_Size() <= 0) {
        state.SkipWithError("the intake did not compress its frames");
        return;
    }
    const double n = static_cast<double>(std::max<int64_t>(frames, 1));
    state.counters["x_bare_tjCompress2"] = intake_ns / bare_ns;
    state.counters["fps_intake"] = 1e9 * n / intake_ns;
    state.counters["fps_bare"] = 1e9 * n / bare_ns;
    state.counters["new_per_frame"] = static_cast<double>(new_intake) / n;
    state.counters["malloc_per_frame_intake"] = static_cast<double>(malloc_intake) / n;
    state.counters["malloc_per_frame_bare"] = static_cast<double>(malloc_bare) / n;
    state.counters["jpeg_bytes"] = cap.Last_JPG_Compressed_Size();
    set_device_provider(nullptr);
}
BENCHMARK(BM_FrameIntakeVsBareCompress)->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
