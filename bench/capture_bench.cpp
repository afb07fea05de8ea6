// Frame intake of the capture object: a 1920x1080 frame of the simulated finish camera
// cropped to 440x1080 and compressed at quality 80, against the bare library doing the
// same work in the same run. Both are timed alternately, frame by frame, so that they
// see the same machine. Three frame layouts:
//   BGR:  against a bare tjCompress2 of the crop (goal <= 1.15)
//   YUYV: against a bare tjCompress2 of the crop from BGR (goal <= 1.15); beside it the
//         whole-frame conversion yuyv_to_bgr (x_whole_convert)
//   MJPG: against a bare libjpeg decode of the crop's MCU columns plus the bare
//         tjCompress2 (goal <= 1.2); beside it a whole-frame tjDecompress2
//         (x_whole_decode)
// Counters:
//   x_bare               intake time / bare time
//   fps_intake, fps_bare  frames a second of each
//   new_per_frame        C++ allocations of the intake per frame (goal 0)
//   malloc_per_frame_intake, malloc_per_frame_bare  C allocations per frame; the
//                        library's own working memory, alike on both sides.
// The hand-over of the intake thread (kw::FrameIntake): a BGR frame taken on the intake
// thread, its JPEG announced on this one, against the bare encode of the crop:
//   x_bare                 hand-over and encode / bare encode
//   alloc_per_frame_intake   C and C++ allocations per frame on the intake thread: the
//                            library's working memory (as alloc_per_frame_bare), nothing
//                            more
//   alloc_per_frame_window   the same on the window thread, the announcement (goal 0)
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <turbojpeg.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "bench/bench_support.h"
#include "capture/capture_hdmi.h"
#include "capture/frame_intake.h"
#include "core/globals.h"
#include "platform/video.h"
#include "platform/video_convert.h"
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
constexpr int kCropX = kW / 2 - kCropW / 2;

using kw::bench::ns_since;

// The crop of a bottom-up BGR frame, bottom-up with the crop bitmap's row padding.
std::vector<uint8_t> bgr_crop(const std::vector<uint8_t>& frame) {
    return kw::bench::centre_crop(frame, kW, kH, kCropW, kCropH);
}

// The bare encode of that crop by a TurboJPEG handle of its own.
struct BareEncode {
    tjhandle tj = tjInitCompress();
    unsigned long worst = tjBufSize(kCropW, kCropH, TJSAMP_420);
    std::vector<unsigned char> out = std::vector<unsigned char>(worst);
    ~BareEncode() { tjDestroy(tj); }
    void run(const uint8_t* crop) {
        unsigned char* dst = out.data();
        unsigned long size = worst;
        tjCompress2(tj, crop, kCropW, platform::video::bgr_stride(kCropW), kCropH, TJPF_BGR, &dst,
                    &size, TJSAMP_420, kQuality, TJFLAG_NOREALLOC | TJFLAG_BOTTOMUP);
        benchmark::DoNotOptimize(size);
    }
};

// The bare libjpeg decode of only the MCU columns that hold the crop.
struct BareCropDecode {
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    std::vector<uint8_t> rows = std::vector<uint8_t>(static_cast<size_t>(kW) * 3 * kCropH);
    BareCropDecode() {
        c.err = jpeg_std_error(&err);
        jpeg_create_decompress(&c);
    }
    ~BareCropDecode() { jpeg_destroy_decompress(&c); }
    void run(const std::vector<uint8_t>& jpg) {
        jpeg_mem_src(&c, jpg.data(), jpg.size());
        jpeg_read_header(&c, TRUE);
        c.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&c);
        JDIMENSION x = kCropX, w = kCropW;
        jpeg_crop_scanline(&c, &x, &w);
        const int top = (kH - kCropH) / 2;
        if (top > 0) jpeg_skip_scanlines(&c, top);
        for (int r = 0; r < kCropH; ++r) {
            JSAMPROW row = rows.data() + static_cast<size_t>(r) * w * 3;
            jpeg_read_scanlines(&c, &row, 1);
        }
        jpeg_abort_decompress(&c);
        benchmark::DoNotOptimize(rows.data());
    }
};

// Runs the intake of frame f and the bare work alternately; extra, timed on its own,
// is the whole-frame conversion reported beside them.
void intake_vs_bare(benchmark::State& state, platform::video::Frame f,
                    const std::function<void()>& bare, const std::function<void()>& before,
                    const std::function<void()>& extra, const char* extra_name) {
    using namespace platform::video;
    set_device_provider([] { return SourceList{}; });  // the simulated camera is video:1
    g_Direct_Compression = true;
    g_JPG_Quality = kQuality;
    cls_Capture_HDMI cap;
    cap.set_HDMI_Crop(kCropW, kCropH);
    cap.Do_CROP(true);
    if (!cap.component()->SelectSource("video:1")) {
        state.SkipWithError("no simulated camera");
        return;
    }
    // Warm both paths (first-frame set-up is not the frame path).
    for (int i = 0; i < 3; ++i) {
        f.capture_tick += 40;
        before();
        cap.OnRGBEvent(f);
        bare();
    }
    double intake_ns = 0, bare_ns = 0, extra_ns = 0;
    int64_t new_intake = 0, malloc_intake = 0, malloc_bare = 0, frames = 0;
    for (auto _ : state) {
        new_count = 0;
        malloc_count = 0;
        counting = true;
        auto t0 = Clock::now();
        bare();
        bare_ns += ns_since(t0);
        counting = false;
        malloc_bare += malloc_count.exchange(0);

        before();  // a new frame: nothing converted yet
        f.capture_tick += 40;
        new_count = 0;
        counting = true;
        t0 = Clock::now();
        cap.OnRGBEvent(f);
        intake_ns += ns_since(t0);
        counting = false;
        new_intake += new_count.exchange(0);
        malloc_intake += malloc_count.exchange(0);

        if (extra) {
            t0 = Clock::now();
            extra();
            extra_ns += ns_since(t0);
        }
        ++frames;
    }
    if (cap.Failed_Frame_Num() != 0 || cap.Last_JPG_Compressed_Size() <= 0) {
        state.SkipWithError("the intake did not compress its frames");
        return;
    }
    const double n = static_cast<double>(std::max<int64_t>(frames, 1));
    state.counters["x_bare"] = intake_ns / bare_ns;
    state.counters["fps_intake"] = 1e9 * n / intake_ns;
    state.counters["fps_bare"] = 1e9 * n / bare_ns;
    state.counters["ms_intake"] = intake_ns / n / 1e6;
    state.counters["ms_bare"] = bare_ns / n / 1e6;
    if (extra) {
        state.counters[extra_name] = extra_ns / bare_ns;
        state.counters["ms_whole"] = extra_ns / n / 1e6;
    }
    state.counters["new_per_frame"] = static_cast<double>(new_intake) / n;
    state.counters["malloc_per_frame_intake"] = static_cast<double>(malloc_intake) / n;
    state.counters["malloc_per_frame_bare"] = static_cast<double>(malloc_bare) / n;
    state.counters["jpeg_bytes"] = cap.Last_JPG_Compressed_Size();
    set_device_provider(nullptr);
}

// A frame with the boats on the finish line, as format fmt delivers it.
std::vector<uint8_t> scene_frame(uint32_t pixel_format, std::vector<uint8_t>& bgr) {
    using namespace platform::video;
    const Format fmt{kW, kH, 400000, pixel_format};
    SimulatedCamera scene;
    bgr.resize(static_cast<size_t>(bgr_frame_size(kW, kH)));
    scene.render(fmt, 150, bgr.data());
    std::vector<uint8_t> raw;
    scene.render_raw(fmt, 150, raw);
    return raw;
}

// The scene as a BGR frame in `frame`, and the frame that points at it.
platform::video::Frame bgr_scene_frame(std::vector<uint8_t>& frame) {
    using namespace platform::video;
    scene_frame(FOURCC_SIM, frame);
    Frame f;
    f.data = frame.data();
    f.size = static_cast<int32_t>(frame.size());
    f.width = kW;
    f.height = kH;
    return f;
}

void BM_IntakeBgr(benchmark::State& state) {
    std::vector<uint8_t> frame;
    const platform::video::Frame f = bgr_scene_frame(frame);
    const std::vector<uint8_t> crop = bgr_crop(frame);
    BareEncode enc;
    intake_vs_bare(
        state, f, [&] { enc.run(crop.data()); }, [] {}, nullptr, "");
}
BENCHMARK(BM_IntakeBgr)->MinTime(kw::bench::min_time(2.0))->Unit(benchmark::kMillisecond);

void BM_IntakeYuyv(benchmark::State& state) {
    using namespace platform::video;
    std::vector<uint8_t> bgr;
    const std::vector<uint8_t> yuyv = scene_frame(FOURCC_YUYV, bgr);
    // The bare side encodes the crop of the frame as the whole conversion makes it.
    std::vector<uint8_t> whole(bgr.size());
    yuyv_to_bgr(yuyv.data(), yuyv.size(), kW, kH, 0, whole.data(), bgr_stride(kW));
    const std::vector<uint8_t> crop = bgr_crop(whole);
    YuyvPixels pixels;
    Frame f;
    f.size = static_cast<int32_t>(bgr.size());
    f.width = kW;
    f.height = kH;
    f.pixels = &pixels;
    BareEncode enc;
    intake_vs_bare(
        state, f, [&] { enc.run(crop.data()); },
        [&] { pixels.set(yuyv.data(), yuyv.size(), kW, kH, 0); },
        [&] { yuyv_to_bgr(yuyv.data(), yuyv.size(), kW, kH, 0, whole.data(), bgr_stride(kW)); },
        "x_whole_convert");
}
BENCHMARK(BM_IntakeYuyv)->MinTime(kw::bench::min_time(2.0))->Unit(benchmark::kMillisecond);

void BM_IntakeMjpg(benchmark::State& state) {
    using namespace platform::video;
    std::vector<uint8_t> bgr;
    const std::vector<uint8_t> jpg = scene_frame(FOURCC_MJPG, bgr);
    std::vector<uint8_t> whole(bgr.size());
    tjhandle dec = tjInitDecompress();
    tjDecompress2(dec, jpg.data(), jpg.size(), whole.data(), kW, bgr_stride(kW), kH, TJPF_BGR,
                  TJFLAG_BOTTOMUP);
    const std::vector<uint8_t> crop = bgr_crop(whole);
    MjpegPixels pixels;
    Frame f;
    f.size = static_cast<int32_t>(bgr.size());
    f.width = kW;
    f.height = kH;
    f.pixels = &pixels;
    BareEncode enc;
    BareCropDecode crop_dec;
    intake_vs_bare(
        state, f,
        [&] {
            crop_dec.run(jpg);
            enc.run(crop.data());
        },
        [&] { pixels.set(jpg.data(), jpg.size(), kW, kH); },
        [&] {
            tjDecompress2(dec, jpg.data(), jpg.size(), whole.data(), kW, bgr_stride(kW), kH,
                          TJPF_BGR, TJFLAG_BOTTOMUP);
        },
        "x_whole_decode");
    tjDestroy(dec);
}
BENCHMARK(BM_IntakeMjpg)->MinTime(kw::bench::min_time(2.0))->Unit(benchmark::kMillisecond);

void BM_IntakeThreadHandOff(benchmark::State& state) {
    std::vector<uint8_t> frame;
    const platform::video::Frame f = bgr_scene_frame(frame);
    const std::vector<uint8_t> crop = bgr_crop(frame);
    BareEncode enc;

    int64_t announced = 0, jpeg_bytes = 0;
    kw::FrameIntake* self = nullptr;
    kw::FrameIntake intake(kw::FrameIntake::kQueueSeconds * 60, [&] {
        if (kw::IntakeFrame* got = self->oldest()) {
            jpeg_bytes = got->size;
            self->release();
            ++announced;
        }
    });
    self = &intake;
    intake.set_crop(kCropW, kCropH, kCropW * kCropH * 3);
    intake.set_quality(kQuality);
    // On the intake thread, counted there.
    int64_t taken_allocs = 0;
    auto take = [&](bool count) {
        QMetaObject::invokeMethod(
            intake.context(),
            [&] {
                const int64_t before = new_count + malloc_count;
                counting = count;
                intake.take(f);
                counting = false;
                if (count) taken_allocs += new_count + malloc_count - before;
            },
            Qt::BlockingQueuedConnection);
    };
    for (int i = 0; i < 3; ++i) take(false);  // warm: the buffers' first sizes
    kw::bench::pump_until([&] { return announced == 3; }, 10000);

    double intake_ns = 0, bare_ns = 0;
    int64_t window_allocs = 0, bare_allocs = 0, frames = 0;
    for (auto _ : state) {
        const int64_t bare_before = new_count + malloc_count;
        counting = true;
        auto t0 = Clock::now();
        enc.run(crop.data());
        bare_ns += ns_since(t0);
        counting = false;
        bare_allocs += new_count + malloc_count - bare_before;

        t0 = Clock::now();
        take(true);
        const int64_t before = new_count + malloc_count;
        counting = true;
        while (announced < frames + 4)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        counting = false;
        window_allocs += new_count + malloc_count - before;
        intake_ns += ns_since(t0);
        ++frames;
    }
    if (jpeg_bytes <= 0) {
        state.SkipWithError("the intake did not compress its frames");
        return;
    }
    const double n = static_cast<double>(std::max<int64_t>(frames, 1));
    state.counters["x_bare"] = intake_ns / bare_ns;
    state.counters["alloc_per_frame_intake"] = static_cast<double>(taken_allocs) / n;
    state.counters["alloc_per_frame_window"] = static_cast<double>(window_allocs) / n;
    state.counters["alloc_per_frame_bare"] = static_cast<double>(bare_allocs) / n;
}
BENCHMARK(BM_IntakeThreadHandOff)->MinTime(kw::bench::min_time(2.0))->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return kw::bench::run_all(argc, argv);
}
