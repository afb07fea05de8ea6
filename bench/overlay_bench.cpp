// The overlay over a shown field against the field alone, in the same run: each pass
// reads, decodes and draws a field of a recording into a picture of its size; the
// overlay pass then lays the judging overlay (eight numbered lane markers with results,
// the goal line, the top delimiter and a lap text) over it. Reported as x_field_alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/globals.h"
#include "platform/gdi.h"
#include "race/lane_results.h"
#include "race/overlay.h"
#include "recording/video_file_handler.h"

namespace {

constexpr int32_t kWidth = 440;
constexpr int32_t kHeight = 1080;
constexpr int32_t kRoom = 200000;

std::string recording() {
    static const std::string path = [] {
        auto dir = std::filesystem::temp_directory_path() / "kw_overlay_bench";
        std::filesystem::create_directories(dir);
        const std::string p = (dir / "heat.qx3").string();
        std::filesystem::remove(p);
        const std::vector<uint8_t> a = kw::bench::patterned_jpeg(kWidth, kHeight, kRoom, 0),
                                   b = kw::bench::patterned_jpeg(kWidth, kHeight, kRoom, 1);
        std::vector<const std::vector<uint8_t>*> frames;
        for (int n = 0; n < 10; ++n) frames.push_back(n % 2 ? &b : &a);
        kw::bench::write_recording(p, kWidth, kHeight, kRoom, true, frames);
        return p;
    }();
    return path;
}

// The judging overlay of an eight-lane heat, drawn once as the replay window does.
void draw_overlay() {
    using namespace kw::judging;
    g_Key_Colour = platform::gdi::RGB(128, 128, 128);
    g_Lane_Line_Length = 200;
    create_layer(kWidth, kHeight);
    Clear_Graphics();
    g_Show_Goalline = true;
    g_Show_Lanes = true;
    g_File_Goalline_X1 = 220;
    g_File_Goalline_Y1 = 20;
    g_File_Goalline_X2 = 230;
    g_File_Goalline_Y2 = 1060;
    Draw_Goal_line();
    g_Lanes.assign(8, Cls_lane{});
    const int32_t results[] = {61230, 60000, Result_DSQ, 0, 62000, Result_DNF, 59000, 0};
    for (int i = 0; i < 8; ++i) {
        g_Lanes[i].Lane_number(static_cast<int16_t>(i + 1));
        g_Lanes[i].Lane_pos_X(200);
        g_Lanes[i].Lane_pos_Y(100 + 120 * i);
        g_Lanes[i].time(results[i]);
    }
    g_Lanes_Drawn = 8;
    Draw_lanes(false);
    Draw_Top_Delimiter(40);
    platform::gdi::Surface& dc = *g_Draw_DIB().hDC();
    dc.font.size_pt = 36;
    dc.text_colour = platform::gdi::RGB(0, 255, 0);
    platform::gdi::TextOut(dc, 330, 990, "Lap: 3");
    overlay_changed();
}

void BM_FieldWithOverlayAgainstFieldAlone(benchmark::State& state) {
    cls_VideoFile_handler f;
    if (!f.Open_File(recording())) state.SkipWithError("open failed");
    draw_overlay();
    auto picture = platform::gdi::Surface::memory(kWidth, kHeight);
    double alone_ns = 0, overlay_ns = 0;
    int64_t n = 0;
    const int32_t field = 1;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        f.Draw_RGB_Field(field, *picture);
        const auto t1 = std::chrono::steady_clock::now();
        // Another frame, so that this pass decodes too.
        f.Draw_RGB_Field(field == 1 ? 3 : 1, *picture);
        kw::judging::copy_overlay(picture->image(), kWidth, kHeight);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(picture->image().constBits());
        alone_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        overlay_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        ++n;
    }
    if (n > 0 && alone_ns > 0) {
        state.counters["x_field_alone"] = overlay_ns / alone_ns;
        state.counters["us_field"] = alone_ns / n / 1000.0;
        state.counters["us_field_overlay"] = overlay_ns / n / 1000.0;
    }
}
BENCHMARK(BM_FieldWithOverlayAgainstFieldAlone);

}  // namespace

int main(int argc, char** argv) {
    return kw::bench::run_gui_benchmarks(argc, argv);
}
