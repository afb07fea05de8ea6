/*
 * Supplies the benchmark programs with pictures, recordings, a scratch station and a common way to
 * run. StationHome points process-wide state (data folder, capture settings, dialog backend,
 * camera provider) at itself, so only one should live at a time. run_gui_benchmarks goes through
 * run_benchmarks to run_all, which turns a failed or empty run into a nonzero exit code. The smoke
 * switch is read from the environment and shortens runs both there and in min_time and
 * repetitions.
 */
#include "bench/bench_support.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "capture/dib_section.h"
#include "capture/jpeg_codec.h"
#include "core/globals.h"
#include "platform/form.h"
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
    // The rows cut at the top are counted first; memory starts with the bottom row, so what
    // remains below the crop is skipped. A frame 5 high with a crop 2 high loses 1 row at the top
    // and starts at memory row 2.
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
    // Gradients with one cell in three (60 bytes by 40 rows) lifted by 90; sums above 255 wrap.
    // The row padding is left out, and a different seed gives a different picture.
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
    std::filesystem::remove(path);  // written again, it replaces the last run's
    f.Create_File();
    f.Cropped_X(width);
    f.Cropped_Y(height);
    f.RGB_interlaced(interlaced);
    f.Create_QX3_header();
    f.Open_qx3_for_Append();
    f.Set_JPG_Maxsize(room);
    // Both times advance by 40 a frame while numbering starts at 1: the third frame (n = 2) gets
    // 36000080, 100080 and number 3.
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& j = *frames[i];
        const auto n = static_cast<int32_t>(i);
        f.Append_Compressed_RGB_Frame(36000000 + n * 40, 100000 + n * 40, 40, 80,
                                      static_cast<int32_t>(j.size()), j.data(), n + 1);
    }
    f.JPG_Sizes(1, 1);
    f.Close_File();
}

bool pump_until(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    // done() is tested before the clock, so a condition met in the last pass still counts, and one
    // that already holds returns without running any events. A slow event handler can overrun ms.
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void pump_for(int ms) {
    pump_until([] { return false; }, ms);
}

platform::dialogs::Answer AnsweringDialogs::ask(const platform::dialogs::Request& r, QWidget*) {
    asked.push_back(r.prompt);
    // Returns before the queue is touched, so a message box does not use up a text meant for a
    // later input dialog.
    if (r.kind == platform::dialogs::Kind::MsgBox) return {platform::dialogs::vbOK, {}};
    std::string t;
    if (!texts.empty()) {
        t = texts.front();
        texts.pop_front();
    }
    return {platform::dialogs::vbOK, t};
}

StationHome::StationHome(const std::string& name, int32_t crop_w, int32_t crop_h, int videoproperty,
                         const std::string& dedoz) {
    namespace fs = std::filesystem;
    // The process id keeps benches running at the same time out of each other's folders.
    root = fs::temp_directory_path() / ("kw_" + name + "_" + std::to_string(::getpid()));
    fs::create_directories(root / "xdg" / "Kelpwave");
    fs::create_directories(root / "capture");
    ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    platform::dialogs::set_backend(&dialogs);
    g_Data_Folder = (root / "xdg" / "Kelpwave").string();
    g_Ini_file_path = (root / "xdg" / "Kelpwave" / "Kelpwave_HDMI.ini").string();
    // dedoz goes in before the next section header, so its lines fall under [Dedoz]. The stream is
    // a temporary, closed at the end of the statement, so the file is complete before anything
    // reads it.
    std::ofstream(g_Ini_file_path)
        << "[Dedoz]\r\nsave_folder1=" << (root / "capture").string() << "\r\n"
        << dedoz << "[capturesettings]\r\nfriendlyname=Simulated finish camera\r\n"
        << "videoproperty=" << videoproperty << "\r\n";
    g_Init_Done = true;
    g_Event_Name = "Bench";
    g_Kelpwave_Mode = true;
    g_Direct_Compression = true;
    g_Capture_Crop_Width = crop_w;
    g_Capture_Crop_Height = crop_h;
    g_JPG_Quality = 80;
    platform::video::set_device_provider([] { return platform::video::SourceList{}; });
}

StationHome::~StationHome() {
    // The forms go first, while the dialog backend and the folder they may use still exist.
    platform::forms::reset();
    platform::video::set_device_provider(nullptr);
    platform::dialogs::set_backend(nullptr);
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

namespace {

bool smoke() {
    const char* v = std::getenv("KW_BENCH_SMOKE");
    return v && *v && std::strcmp(v, "0") != 0;
}

// The console's report as usual, and whether any run failed.
class FailureWatch : public benchmark::BenchmarkReporter {
  public:
    explicit FailureWatch(benchmark::BenchmarkReporter& shown) : shown_(shown) {}
    bool ReportContext(const Context& context) override { return shown_.ReportContext(context); }
    // Notes the failed runs, then passes all of them on, so the console output stays as it was.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.error_occurred) failed_.push_back(r.benchmark_name());
        shown_.ReportRuns(runs);
    }
    void Finalize() override { shown_.Finalize(); }
    const std::vector<std::string>& failed() const { return failed_; }

  private:
    benchmark::BenchmarkReporter& shown_;
    std::vector<std::string> failed_;
};

}  // namespace

// A benchmark's own MinTime overrides the command-line flag, so it has to be shortened here:
// min_time(2.0) gives 0.01 in a smoke run.
double min_time(double seconds) {
    return smoke() ? 0.01 : seconds;
}

int repetitions(int count) {
    return smoke() ? 1 : count;
}

int run_all(int& argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string brief = "--benchmark_min_time=0.01";
    // Placed right after the program name, so that a minimum time given on the command line comes
    // later and wins. args keeps a pointer into brief, which must outlive it.
    if (smoke()) args.insert(args.begin() + (argc > 0 ? 1 : 0), brief.data());
    // Counted before the closing null is added, as argv[argc] is null by convention.
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
    FailureWatch watch(*benchmark::CreateDefaultDisplayReporter());
    const size_t ran = benchmark::RunSpecifiedBenchmarks(&watch);
    benchmark::Shutdown();
    for (const std::string& name : watch.failed())
        std::fprintf(stderr, "benchmark failed: %s\n", name.c_str());
    if (ran == 0) std::fprintf(stderr, "no benchmark ran\n");
    // A filter that matches nothing gives 1 as well, so an empty run cannot pass as a success.
    return watch.failed().empty() && ran > 0 ? 0 : 1;
}

int run_benchmarks(int& argc, char** argv) {
    g_Program_Name = "Kelpwave_HDMI, Full v.";
    g_Kelpwave_Mode = true;
    g_JPG_Quality = 80;
    return run_all(argc, argv);
}

int run_gui_benchmarks(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication takes Qt's own options out of argc and argv, so run_all does not reject them as
    // unrecognized.
    QApplication app(argc, argv);
    return run_benchmarks(argc, argv);
}

}  // namespace kw::bench
