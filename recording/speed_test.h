#pragma once
// The state of the recording file object's speed tests of the frame pipeline.
#include <cstdint>
#include <vector>

namespace kw::rec {

struct SpeedTest {
    std::vector<uint8_t> sample;  // one PAL DV frame
    bool prepared = false;
    bool draw_result = false;  // whether the last decompression test decoded the sample
    double getfile_mean = 0;   // mean ms of one read in the last benchmark_getfile
};

}  // namespace kw::rec
