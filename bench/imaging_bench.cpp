// Imaging speed against the raw work in the same run: our JPEG encode and decode
// against bare tjCompress2/tjDecompress2 on the same buffers (goal: ratio <= 1.05),
// and Rotate90 against a memcpy of the same bytes (goal: ratio <= 2; it turns every
// frame of a camera mounted on its side).
// Each iteration runs ours and the raw call once, alternately; the counters give the
// mean time of each and their ratio.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "capture/dib_section.h"
#include "capture/jpeg_codec.h"
#include "platform/graphics.h"

namespace {

using Clock = std::chrono::steady_clock;

// A gradient with noise on top: neither flat nor pure noise, like a camera picture.
void fill_picture(cDIBSection& dib, int w, int h) {
    dib.Create(w, h);
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> noise(-12, 12);
    uint8_t* bits = dib.DIBSectionBitsPtr();
    for (int row = 0; row < h; ++row) {
        uint8_t* p = bits + static_cast<size_t>(row) * dib.BytesPerScanLine();
        for (int x = 0; x < w; ++x) {
            const int base[3] = {x * 255 / w, row * 255 / h, (x + row) * 255 / (w + h)};
            for (int c = 0; c < 3; ++c)
                p[3 * x + c] = static_cast<uint8_t>(std::clamp(base[c] + noise(rng), 0, 255));
        }
    }
}

// Runs ours and raw alternately and reports both means and ours / raw.
template <class Ours, class Raw>
void compare(benchmark::State& state, Ours&& ours, Raw&& raw) {
    double ours_s = 0, raw_s = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours();
        auto t1 = Clock::now();
        raw();
        auto t2 = Clock::now();
        ours_s += std::chrono::duration<double>(t1 - t0).count();
        raw_s += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = ours_s / n * 1e6;
    state.counters["raw_us"] = raw_s / n * 1e6;
    state.counters["ratio"] = raw_s > 0 ? ours_s / raw_s : 0;
}

constexpr int kQuality = 80;

void BM_Encode_DIB_To_JPG(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    cDIBSection dib;
    fill_picture(dib, w, h);
    // The frame path's buffer: far below TurboJPEG's worst case, as a recording's is.
    std::vector<uint8_t> ours_out(1 << 20);
    unsigned long worst = tjBufSize(w, h, TJSAMP_420);
    unsigned char* raw_out = tjAlloc(static_cast<int>(worst));
    tjhandle handle = tjInitCompress();
    int32_t size = 0;
    compare(
        state,
        [&] {
            size = static_cast<int32_t>(ours_out.size());
            mIntelJPEGLibrary::Encode_DIB_To_JPG(dib, ours_out.data(), size, kQuality);
            benchmark::DoNotOptimize(size);
        },
        [&] {
            unsigned long raw_size = worst;
            tjCompress2(handle, dib.DIBSectionBitsPtr(), w, dib.BytesPerScanLine(), h, TJPF_BGR,
                        &raw_out, &raw_size, TJSAMP_420, kQuality,
                        TJFLAG_NOREALLOC | TJFLAG_BOTTOMUP);
            benchmark::DoNotOptimize(raw_size);
        });
    state.counters["jpeg_bytes"] = size;
    tjDestroy(handle);
    tjFree(raw_out);
}

void BM_Decode_JPG_To_DIB(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    cDIBSection src, ours;
    fill_picture(src, w, h);
    std::vector<uint8_t> jpg(1 << 22);
    int32_t size = static_cast<int32_t>(jpg.size());
    mIntelJPEGLibrary::Encode_DIB_To_JPG(src, jpg.data(), size, kQuality);
    // The raw decode writes into the same bitmap memory as ours.
    mIntelJPEGLibrary::Decode_JPG_To_DIB(ours, jpg.data(), size);
    tjhandle handle = tjInitDecompress();
    compare(
        state,
        [&] {
            benchmark::DoNotOptimize(mIntelJPEGLibrary::Decode_JPG_To_DIB(ours, jpg.data(), size));
        },
        [&] {
            benchmark::DoNotOptimize(tjDecompress2(
                handle, jpg.data(), static_cast<unsigned long>(size), ours.DIBSectionBitsPtr(), w,
                ours.BytesPerScanLine(), h, TJPF_BGR, TJFLAG_BOTTOMUP));
        });
    tjDestroy(handle);
}

void BM_Rotate90(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    cDIBSection src, dst, copy;
    fill_picture(src, w, h);
    dst.Create(h, w);
    copy.Create(w, h);
    compare(
        state,
        [&] {
            platform::graphics::Rotate90(src.DIBSectionBitsPtr(), dst.DIBSectionBitsPtr(), w, h);
            benchmark::ClobberMemory();
        },
        [&] {
            std::memcpy(copy.DIBSectionBitsPtr(), src.DIBSectionBitsPtr(),
                        static_cast<size_t>(src.SizeImage()));
            benchmark::ClobberMemory();
        });
}

BENCHMARK(BM_Encode_DIB_To_JPG)
    ->Args({440, 1080})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode_JPG_To_DIB)
    ->Args({440, 1080})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rotate90)->Args({440, 1080})->Args({601, 1000})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return kw::bench::run_all(argc, argv);
}
