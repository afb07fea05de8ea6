#pragma once
// A heat "A-1" started at 10:00:00 with results stored in heat 1, as judging leaves
// them: the recording the results and printing tests open.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recording/video_file_handler.h"
#include "tests/support/recordings.h"

namespace kw::test {

constexpr int32_t kStartMill = 7000000;
constexpr int32_t kStartLocal = 36000000;  // 10:00:00

struct Mark {
    int16_t lane;
    int32_t time;
    int32_t field;
};

// Eight frames from a second after the start; `more` writes into the file before it
// closes.
inline void write_judged_heat(const std::string& path, const std::vector<Mark>& marks,
                              int width, int height,
                              const std::function<void(cls_VideoFile_handler&)>& more) {
    RecordingSpec r;
    r.frames = 8;
    r.width = width;
    r.height = height;
    r.first_mill = kStartMill + 1000;
    r.first_local = kStartLocal + 1000;
    r.start = HeatStart{kStartMill, kStartLocal, 1, "A-1"};
    make_recording(path, r);
    cls_VideoFile_handler f;
    f.File_name(path);
    ASSERT_TRUE(f.Open_RGB_File());
    int32_t click = 100;
    for (const Mark& m : marks) {
        f.Heat_result(1, m.lane, m.time);
        f.Heat_Clicktime(1, m.lane, ++click);
        f.Heat_Goalfield(1, m.lane, m.field);
    }
    more(f);
    f.Close_File();
}

}  // namespace kw::test
