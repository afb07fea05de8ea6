/*
 * Builds recording files for tests by driving cls_VideoFile_handler through a capture:
 * new_recording creates the header, capture_segment appends frames, and write_heat_start reopens
 * the closed file to add the start. make_recording and make_simulated_heat run these steps in that
 * order, the first with plain grey pictures, the second with cropped pictures from the simulated
 * camera. Frames pass between the steps as CapturedFrame values that own their JPEG bytes.
 * mark_marathon instead edits the header bytes of a finished file directly.
 */
#include "tests/support/recordings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "capture/dib_section.h"
#include "capture/jpeg_codec.h"
#include "platform/video_simulated.h"
#include "recording/qx3_format.h"
#include "recording/video_file_handler.h"
#include "tests/support/fixture.h"

namespace kw::test {

// The crop size and flags are set before Create_QX3_header so that the header is made with them.
// The handler keeps the file name, which capture_segment relies on when it opens the file for
// appending.
void new_recording(cls_VideoFile_handler& f, const std::string& path, int32_t width, int32_t height,
                   bool rotated, bool interlaced) {
    f.File_name(path);
    // Removing a path that does not exist is no error, so a first write passes here too.
    std::filesystem::remove(path);  // a test that writes a recording again replaces it
    f.Create_File();
    f.Cropped_X(width);
    f.Cropped_Y(height);
    f.RGB_Rotated(rotated);
    f.RGB_interlaced(interlaced);
    f.Create_QX3_header();
}

void capture_segment(cls_VideoFile_handler& f, const std::vector<CapturedFrame>& frames) {
    f.Open_qx3_for_Append();
    // Opposite extremes, so the first frame replaces both: sizes 300, 120 and 500 end as 120 and
    // 500. An empty list would hand on the starting values, and make_recording makes no segment
    // when it has no frames.
    int32_t smallest = INT32_MAX, largest = 0;
    for (const CapturedFrame& c : frames) {
        const auto size = static_cast<int32_t>(c.jpeg.size());
        f.Append_Compressed_RGB_Frame(c.capture_local, c.capture_mill, c.capture_delta, c.quality,
                                      size, c.jpeg.data(), c.counter);
        smallest = std::min(smallest, size);
        largest = std::max(largest, size);
    }
    // Must come before Close_File, while the segment is still open.
    f.JPG_Sizes(smallest, largest);
    f.Close_File();
}

// With sizes {100, 250} and first_mill 1000, the second frame has 250 bytes of value 2,
// capture_mill 1040 and counter 2. The fill value is one byte, so it wraps to 0 at the 256th
// frame.
std::vector<CapturedFrame> filler_frames(const std::vector<int32_t>& sizes, int32_t first_mill) {
    std::vector<CapturedFrame> frames;
    int32_t i = 0;
    for (const int32_t size : sizes) {
        CapturedFrame c;
        c.capture_local = 36000000 + i * 40;
        c.capture_mill = first_mill + i * 40;
        c.jpeg.assign(static_cast<size_t>(size), static_cast<uint8_t>(i + 1));
        c.counter = i + 1;
        frames.push_back(std::move(c));
        ++i;
    }
    return frames;
}

std::vector<uint8_t> solid_jpeg(int32_t width, int32_t height, uint32_t colour, int32_t quality) {
    cDIBSection dib;
    dib.Create(width, height);
    dib.Fill_with_RGB(colour);
    // Three bytes a pixel plus 4096 spare: 440 x 1080 gives 1429696 bytes. The encoder writes into
    // this buffer, which is then cut to the real size.
    std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height) * 3 + 4096);
    const kw::JpegResult r =
        kw::shared_jpeg_codec().encode(dib, out.data(), static_cast<int32_t>(out.size()), quality);
    EXPECT_TRUE(r) << r.text;
    // A failed encoding fails the test but does not stop it; the caller then gets an empty vector.
    out.resize(r ? static_cast<size_t>(r.size) : 0);
    return out;
}

// Opens the file with a handler of its own, so the one that wrote the frames must have closed it.
// A failed ASSERT leaves this function but not its caller.
void write_heat_start(const std::string& path, const HeatStart& start) {
    cls_VideoFile_handler s;
    s.File_name(path);
    ASSERT_TRUE(s.Open_RGB_File());
    s.Start_PC_mill(1, start.pc_mill);
    s.Start_local_mill(1, start.local_mill);
    s.Start_HDMI_events(1, start.events);
    // An empty id leaves the heat's id as the file has it.
    if (!start.heat_id.empty()) s.heat_id(1, start.heat_id);
    s.Write_QX3_header();
    s.Close_File();
}

// With frames at 0 the result is a header alone, plus the start if one is given.
void make_recording(const std::string& path, const RecordingSpec& spec) {
    cls_VideoFile_handler f;
    new_recording(f, path, spec.width, spec.height, spec.rotated, spec.interlaced);
    if (spec.frames > 0) {
        f.Set_JPG_Maxsize(spec.room);
        std::vector<CapturedFrame> frames;
        for (int i = 0; i < spec.frames; ++i) {
            // The quality stays at the struct's 80, which is also solid_jpeg's default, so the
            // stored value matches the encoding.
            CapturedFrame c;
            c.capture_local = spec.first_local + 40 * i;
            c.capture_mill = spec.first_mill + 40 * i;
            // Grey steps, over again after the fifteenth (a colour is at most 0xFFFFFF).
            c.jpeg =
                solid_jpeg(spec.width, spec.height, static_cast<uint32_t>(0x101010 * (i % 15 + 1)));
            c.counter = spec.first_counter + i;
            frames.push_back(std::move(c));
        }
        capture_segment(f, frames);
    }
    if (spec.start) write_heat_start(path, *spec.start);
}

// Works in scene frames, then converts to the recording's fields, counted from 1 with two to a
// frame; the result is the first field of its frame. A crossing outside the filmed frames is not
// clamped and gives a number outside 1 to 2 x frames.
int32_t SimulatedHeat::crossing_field(int lane) const {
    // The bow covers the line's column once it is past it: the first frame after the
    // crossing time (whole milliseconds, frames 40 ms apart).
    const auto crossing_ms = static_cast<int64_t>(
        std::llround(platform::video::SimulatedCamera::crossing_time(lane) * 1000));
    // A crossing at 5610 ms gives 5610 / 40 + 1 = 141; with first_frame 135 that is the
    // recording's 7th frame, so field 2 x 7 - 1 = 13. A crossing exactly on a frame time, such as
    // 5600 ms, also counts for the next frame.
    const int64_t frame = crossing_ms / 40 + 1;
    return static_cast<int32_t>(2 * (frame - first_frame + 1) - 1);
}

void make_simulated_heat(const std::string& path, const SimulatedHeat& heat) {
    namespace video = platform::video;
    const video::Format format{heat.camera_width, heat.camera_height, 400000, video::FOURCC_SIM};
    video::SimulatedCamera camera;
    std::vector<uint8_t> frame(static_cast<size_t>(video::bgr_stride(heat.camera_width)) *
                               static_cast<size_t>(heat.camera_height));
    cDIBSection crop;
    crop.Create(heat.crop_width, heat.camera_height);
    // Centres the crop: (960 - 220) / 2 = 370, so camera column 480, the finish line, lands in
    // crop column 110, as finish_column() reports.
    const int32_t left = (heat.camera_width - heat.crop_width) / 2;
    // Serves both as the file's JPEG limit and as the size of each encoding buffer, so no stored
    // frame can exceed the limit.
    const int32_t room = heat.crop_width * heat.camera_height * 3 + 4096;

    cls_VideoFile_handler f;
    new_recording(f, path, heat.crop_width, heat.camera_height);
    f.Set_JPG_Maxsize(room);
    std::vector<CapturedFrame> frames;
    for (int i = 0; i < heat.frames; ++i) {
        const int64_t n = heat.first_frame + i;
        camera.render(format, n, frame.data());
        // Both are bottom-up rows: the crop takes the same columns of every row.
        for (int32_t y = 0; y < heat.camera_height; ++y)
            std::memcpy(crop.DIBSectionBitsPtr() + static_cast<size_t>(y) * crop.BytesPerScanLine(),
                        frame.data() +
                            static_cast<size_t>(y) * video::bgr_stride(heat.camera_width) +
                            3 * left,
                        static_cast<size_t>(heat.crop_width) * 3);
        CapturedFrame c;
        // Times count from scene frame 0, not from the first filmed frame: with the defaults,
        // frame 135 is captured at 5000000 + 5400, which is 5400 ms into the heat.
        c.capture_mill = heat.start_mill + static_cast<int32_t>(40 * n);
        c.capture_local = 36000000 + static_cast<int32_t>(40 * n);
        c.counter = static_cast<int32_t>(n + 1);
        c.quality = 90;
        c.jpeg.resize(static_cast<size_t>(room));
        const kw::JpegResult r = kw::shared_jpeg_codec().encode(crop, c.jpeg.data(), room, 90);
        EXPECT_TRUE(r) << r.text;
        c.jpeg.resize(r ? static_cast<size_t>(r.size) : 0);
        frames.push_back(std::move(c));
    }
    capture_segment(f, frames);
    // Uses the same two bases as the capture times above; changing one without the other would
    // shift the heat times.
    write_heat_start(path, HeatStart{heat.start_mill, 36000000, 1, "SIM-1"});
}

// Works once per recording: a header already marked has no "n" entry left, so the search fails the
// test and the file stays unwritten.
void mark_marathon(const std::string& path) {
    std::string bytes = read_file(path);
    kw::qx3::HeaderBlock block;
    ASSERT_TRUE(kw::qx3::parse_header_block(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            bytes.size(), block));
    std::string text = block.text;
    const std::string from = "<marathon_mode>n</marathon_mode>";
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    // Both strings have the same length, so the header text does not grow or shrink.
    text.replace(at, from.size(), "<marathon_mode>y</marathon_mode>");
    const auto built = kw::qx3::build_header_block(text);
    // Overwrites exactly as many bytes as the new block has, so the frame data behind it keeps its
    // offsets.
    bytes.replace(0, built.size(), reinterpret_cast<const char*>(built.data()), built.size());
    write_file(path, bytes);
}

}  // namespace kw::test
