// Reading recordings through the recording file object, against the raw library in
// the same run: opening a recording of 10 frames and of 100000 frames (a sparse file)
// should cost the same; drawing a field (read, decode, de-interlace, and on a surface)
// against a bare tjDecompress2 of the same JPEG.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/globals.h"
#include "platform/gdi.h"
#include "recording/qx3_format.h"
#include "recording/video_file_handler.h"

namespace {

constexpr int32_t kWidth = 440;
constexpr int32_t kHeight = 1080;
constexpr int32_t kRoom = 200000;
constexpr int32_t kRecord = 58 + kRoom;

std::filesystem::path scratch(const char* name) {
    auto dir = std::filesystem::temp_directory_path() / "kw_recording_read_bench";
    std::filesystem::create_directories(dir);
    return dir / name;
}

const std::vector<uint8_t>& jpeg(int i) {
    static const std::vector<uint8_t> a = kw::bench::patterned_jpeg(kWidth, kHeight, kRoom, 0),
                                      b = kw::bench::patterned_jpeg(kWidth, kHeight, kRoom, 1);
    return i ? b : a;
}

// A recording of 10 frames written by the recording file object itself.
std::string small_recording() {
    static const std::string path = [] {
        const std::string p = scratch("ten.qx3").string();
        std::filesystem::remove(p);
        std::vector<const std::vector<uint8_t>*> frames;
        for (int n = 0; n < 10; ++n) frames.push_back(&jpeg(n % 2));
        kw::bench::write_recording(p, kWidth, kHeight, kRoom, true, frames);
        return p;
    }();
    return path;
}

// The same recording grown to 100000 frames: header count, length and the last record.
std::string large_recording() {
    static const std::string path = [] {
        const std::string p = scratch("large.qx3").string();
        std::filesystem::copy_file(small_recording(), p,
                                   std::filesystem::copy_options::overwrite_existing);
        constexpr int32_t frames = 100000;
        {
            cls_VideoFile_handler f;
            f.File_name(p);
            f.Open_RGB_File();
            f.header().Frames_count(frames);
            f.Write_XML_Header();
            f.Close_File();
        }
        std::string last(kRecord, '\0');
        {
            std::ifstream in(p, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(kw::qx3::sample_offset(10, kRecord)));
            in.read(last.data(), kRecord);
        }
        std::filesystem::resize_file(p, kw::qx3::sample_offset(frames + 1, kRecord));
        std::fstream out(p, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(kw::qx3::sample_offset(frames, kRecord)));
        out.write(last.data(), kRecord);
        return p;
    }();
    return path;
}

void open_bench(benchmark::State& state, const std::string& path) {
    cls_VideoFile_handler f;
    for (auto _ : state) {
        if (!f.Open_File(path)) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(f.Num_Frames());
    }
}

void BM_Open10Frames(benchmark::State& state) {
    open_bench(state, small_recording());
}
void BM_Open100000Frames(benchmark::State& state) {
    open_bench(state, large_recording());
}
BENCHMARK(BM_Open10Frames);
BENCHMARK(BM_Open100000Frames);

// Open and close of an existing recording (what every open in the viewer does to the
// file before), against the same reads done raw: open(2), the header block, the heads of
// records 1, 2 and the last, close(2). Reported as x_raw_reads; a close after reading
// waits on no disk flush.
void BM_OpenCloseAgainstRawReads(benchmark::State& state) {
    const std::string path = small_recording();
    cls_VideoFile_handler f;
    double handler_ns = 0, raw_ns = 0;
    int64_t n = 0;
    std::vector<uint8_t> block(kw::qx3::kHeaderBlockSize), head(kw::qx3::kRecordDataOffset);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!f.Open_File(path)) state.SkipWithError("open failed");
        f.Close_File();
        const auto t1 = std::chrono::steady_clock::now();
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) state.SkipWithError("raw open failed");
        ssize_t got = ::pread(fd, block.data(), block.size(), 0);
        for (const int r : {1, 2, 10})
            got += ::pread(fd, head.data(), head.size(), kw::qx3::sample_offset(r, kRecord));
        benchmark::DoNotOptimize(got);
        ::close(fd);
        const auto t2 = std::chrono::steady_clock::now();
        handler_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        raw_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        ++n;
    }
    if (n > 0 && raw_ns > 0) {
        state.counters["x_raw_reads"] = handler_ns / raw_ns;
        state.counters["us_open_close"] = handler_ns / n / 1000.0;
        state.counters["us_raw_reads"] = raw_ns / n / 1000.0;
    }
}
BENCHMARK(BM_OpenCloseAgainstRawReads);

// Read, decode and de-interlace a field of another frame each time into the field
// picture (the bitmap that is then drawn).
void BM_DrawField(benchmark::State& state) {
    cls_VideoFile_handler f;
    if (!f.Open_File(small_recording())) state.SkipWithError("open failed");
    int32_t field = 1;
    for (auto _ : state) {
        if (!f.prepare_field(field)) state.SkipWithError("no field");
        field = field == 1 ? 3 : 1;
    }
}
BENCHMARK(BM_DrawField);

// The same, then stretched over a picture box of the field's size.
void BM_DrawFieldToSurface(benchmark::State& state) {
    cls_VideoFile_handler f;
    if (!f.Open_File(small_recording())) state.SkipWithError("open failed");
    auto dc = platform::gdi::Surface::memory(kWidth, kHeight);
    int32_t field = 1;
    for (auto _ : state) {
        f.Draw_RGB_Field(field, *dc);
        field = field == 1 ? 3 : 1;
    }
}
BENCHMARK(BM_DrawFieldToSurface);

// A field on the window's surface against the bare decode of its sample, in the same
// run: each iteration draws a field of another frame (read, decode, de-interlace,
// stretched over a surface of the window's pixel format) and decodes the same JPEG with
// tjDecompress2. Reported as x_decode (goal 1.2) for a surface of the field's size and
// for one that scales it.
void BM_FieldOnSurfaceAgainstDecoding(benchmark::State& state) {
    cls_VideoFile_handler f;
    if (!f.Open_File(small_recording())) state.SkipWithError("open failed");
    auto dc = platform::gdi::Surface::memory(static_cast<int>(state.range(0)),
                                             static_cast<int>(state.range(1)));
    tjhandle h = tjInitDecompress();
    const int32_t stride = (kWidth * 3 + 3) & ~3;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * kHeight);
    double draw_ns = 0, decode_ns = 0;
    int i = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        f.Draw_RGB_Field(i ? 3 : 1, *dc);  // frame 1 holds jpeg(0), frame 2 jpeg(1)
        const auto t1 = std::chrono::steady_clock::now();
        const auto& j = jpeg(i);
        tjDecompress2(h, j.data(), j.size(), pixels.data(), kWidth, stride, kHeight, TJPF_BGR,
                      TJFLAG_BOTTOMUP);
        benchmark::DoNotOptimize(pixels.data());
        const auto t2 = std::chrono::steady_clock::now();
        draw_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        decode_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        i ^= 1;
    }
    tjDestroy(h);
    if (decode_ns > 0) {
        state.counters["x_decode"] = draw_ns / decode_ns;
        state.counters["us_draw"] = draw_ns / static_cast<double>(state.iterations()) / 1000.0;
        state.counters["us_decode"] = decode_ns / static_cast<double>(state.iterations()) / 1000.0;
    }
}
BENCHMARK(BM_FieldOnSurfaceAgainstDecoding)->Args({kWidth, kHeight})->Args({700, 1000});

// Read and decode only (no de-interlace, no drawing).
void BM_ReadDecodeSample(benchmark::State& state) {
    cls_VideoFile_handler f;
    if (!f.Open_File(small_recording())) state.SkipWithError("open failed");
    int32_t n = 1;
    for (auto _ : state) {
        f.Read_RGB_sample(n, true);
        n = n == 1 ? 2 : 1;
    }
}
BENCHMARK(BM_ReadDecodeSample);

void BM_BareTjDecompress(benchmark::State& state) {
    tjhandle h = tjInitDecompress();
    std::vector<uint8_t> pixels;
    const int32_t stride = (kWidth * 3 + 3) & ~3;
    pixels.resize(static_cast<size_t>(stride) * kHeight);
    int i = 0;
    for (auto _ : state) {
        const auto& j = jpeg(i);
        if (tjDecompress2(h, j.data(), j.size(), pixels.data(), kWidth, stride, kHeight, TJPF_BGR,
                          TJFLAG_BOTTOMUP) != 0)
            state.SkipWithError(
                (std::string(tjGetErrorStr2(h)) + " size " + std::to_string(j.size())).c_str());
        benchmark::DoNotOptimize(pixels.data());
        i ^= 1;
    }
    tjDestroy(h);
}
BENCHMARK(BM_BareTjDecompress);

}  // namespace

int main(int argc, char** argv) {
    return kw::bench::run_gui_benchmarks(argc, argv);
}
