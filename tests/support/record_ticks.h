#pragma once
// The capture tick of every record of a recording, as the recording file object reads
// them: what the race day and the judge-while-capturing bench check for lost frames.
// Header only, so that the benches use it without the test support library.
#include <cstdint>
#include <string>
#include <vector>

#include "recording/video_file_handler.h"

namespace kw::test {

inline std::vector<int32_t> record_ticks(const std::string& path) {
    std::vector<int32_t> ticks;
    cls_VideoFile_handler f;
    f.File_name(path);
    if (!f.Open_RGB_File()) return ticks;
    for (int32_t i = 1; i <= f.Num_Frames(); ++i) {
        f.Read_RGB_sample(i, false);
        ticks.push_back(f.QX3_Capture_mill());
    }
    f.Close_File();
    return ticks;
}

}  // namespace kw::test
