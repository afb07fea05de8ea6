#include "bench/bench_support.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/dib_section.h"
#include "capture/jpeg_codec.h"
#include "core/globals.h"
#include "platform/video.h"
#include "recording/video_file_handler.h"

namespace kw::bench {

double ns_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<uint8_t> centre_crop(const std::vector<uint8_t>& frame, int frame_w, int frame_h,
                                 int crop_w, int crop_h) {
    using platform::video::bgr_stride;
    const int stride = bgr_stride(crop_w);
    const int x = frame_w / 2 - crop_w / 2;
    const int bottom = frame_h - (frame_h / 2 - crop_h / 2) - crop_h;  // in memory rows
    std::vector<uint8_t> crop(static_cast<size_t>(stride) * crop_h);
    for (int r = 0; r < crop_h; ++r)
        std::memcpy(crop.data() + static_cast<size_t>(r) * stride,
                    frame.data() + static_cast<size_t>(bottom + r) * bgr_stride(frame_w) + 3 * x,
                    static_cast<size_t>(3 * crop_w));
    return crop;
}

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
    QApplication app(argc, argv);
    return run_benchmarks(argc, argv);
}

}  // namespace kw::bench
