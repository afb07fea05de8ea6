#include "bench/bench_support.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "capture/dib_section.h"
#include "capture/jpeg_codec.h"
#include "core/globals.h"
#include "recording/video_file_handler.h"

namespace kw::bench {

std::vector<uint8_t> patterned_jpeg(int32_t width, int32_t height, int32_t room, int seed) {
    cDIBSection pic;
    pic.Create(width, height);
    uint8_t* p = pic.DIBSectionBitsPtr();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width * 3; ++x)
            p[y * pic.BytesPerScanLine() + x] = static_cast<uint8_t>(
                x / 5 + y / 6 + seed * 40 + (((x / 60 + y / 40) % 3) ? 0 : 90));
    std::vector<uint8_t> out(static_cast<size_t>(room));
    const JpegResult r = shared_jpeg_codec().encode(pic, out.data(), room, 80);
    if (!r) std::fprintf(stderr, "encode failed: %d %s\n", r.code, r.text.c_str());
    out.resize(static_cast<size_t>(r.size));
    return out;
}

void write_recording(const std::string& path, int32_t width, int32_t height, int32_t room,
                     bool interlaced, const std::vector<const std::vector<uint8_t>*>& frames) {
    cls_VideoFile_handler f;
    f.File_name(path);
    f.Create_File();
    f.Cropped_X(width);
    f.Cropped_Y(height);
    f.RGB_interlaced(interlaced);
    f.Create_QX3_header();
    f.Open_qx3_for_Append();
    f.Set_JPG_Maxsize(room);
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& j = *frames[i];
        const auto n = static_cast<int32_t>(i);
        f.Append_Compressed_RGB_Frame(36000000 + n * 40, 100000 + n * 40, 40, 80,
                                      static_cast<int32_t>(j.size()), j.data(), n + 1);
    }
    f.JPG_Sizes(1, 1);
    f.Close_File();
}

int run_benchmarks(int& argc, char** argv) {
    g_Program_Name = "Kelpwave_HDMI, Full v.";
    g_Kelpwave_Mode = true;
    g_JPG_Quality = 80;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

int run_gui_benchmarks(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    return run_benchmarks(argc, argv);
}

}  // namespace kw::bench
