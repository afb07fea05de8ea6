#pragma once
// What the bench programs share: a crop JPEG of a usual size, a recording written by the
// recording file object, and the run of the benchmarks with the program's settings.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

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

// Sets the program's settings and runs the benchmarks named on the command line.
int run_benchmarks(int& argc, char** argv);

// The same under an offscreen QApplication, for benches that draw or open windows.
int run_gui_benchmarks(int argc, char** argv);

}  // namespace kw::bench
