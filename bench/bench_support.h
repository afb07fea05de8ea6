#pragma once
// What the bench programs share: a crop JPEG of a usual size, a recording written by the
// recording file object, and the run of the benchmarks with the program's settings.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace kw::bench {

// Nanoseconds since t0 on the steady clock.
double ns_since(std::chrono::steady_clock::time_point t0);

// The centre crop of a bottom-up BGR frame, bottom-up with the crop bitmap's row padding.
std::vector<uint8_t> centre_crop(const std::vector<uint8_t>& frame, int frame_w, int frame_h,
                                 int crop_w, int crop_h);

// A width x height crop with some structure, encoded at quality 80 into at most room bytes.
std::vector<uint8_t> patterned_jpeg(int32_t width, int32_t height, int32_t room, int seed);

// Writes a new recording at path, one frame a JPEG of frames (40 ms apart).
void write_recording(const std::string& path, int32_t width, int32_t height, int32_t room,
                     bool interlaced, const std::vector<const std::vector<uint8_t>*>& frames);

// Runs the event loop until done() holds or ms milliseconds of real time have passed;
// done() at the end.
bool pump_until(const std::function<bool()>& done, int ms);
// Runs the event loop for ms milliseconds.
void pump_for(int ms);

// Message boxes answered OK at once, input and file dialogs from a queue of texts (empty:
// an empty answer); every prompt is kept.
struct AnsweringDialogs : platform::dialogs::Backend {
    std::vector<std::string> asked;
    std::deque<std::string> texts;
    platform::dialogs::Answer ask(const platform::dialogs::Request& r, QWidget*) override;
};

// The scratch home of a bench that runs the capture window: a data folder whose settings
// file names the capture folder and the simulated camera (format videoproperty), the
// capture settings a station has after its start-up (crop, quality, direct compression)
// and dialogs answered by `dialogs`; no real camera is listed. Gone with the object.
struct StationHome {
    // dedoz: further [Dedoz] lines, each ending in CR LF.
    StationHome(const std::string& name, int32_t crop_w, int32_t crop_h, int videoproperty = 0,
                const std::string& dedoz = "");
    ~StationHome();
    StationHome(const StationHome&) = delete;
    StationHome& operator=(const StationHome&) = delete;

    std::filesystem::path root;
    AnsweringDialogs dialogs;
};

// Runs the benchmarks named on the command line; nonzero when any of them failed
// (SkipWithError). With KW_BENCH_SMOKE set in the environment (the test run), each runs
// once and briefly: a check that it runs clean, not a figure.
int run_all(int& argc, char** argv);
// Under KW_BENCH_SMOKE: a minimum time of 10 ms and one repetition, for the benchmarks
// that set their own.
double min_time(double seconds);
int repetitions(int count);

// Sets the program's settings and runs the benchmarks as run_all does.
int run_benchmarks(int& argc, char** argv);

// The same under an offscreen QApplication, for benches that draw or open windows.
int run_gui_benchmarks(int argc, char** argv);

}  // namespace kw::bench
