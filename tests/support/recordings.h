#pragma once
// Recordings made as the capture station makes them, through the recording file object:
// New file, capture segments and the heat start. Shared by the recording and viewer tests.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class cls_VideoFile_handler;

namespace kw::test {

// One frame handed to the recording file object by the capture window.
struct CapturedFrame {
    int32_t capture_local = 0;
    int32_t capture_mill = 0;
    int32_t capture_delta = 40;
    int16_t quality = 80;
    std::vector<uint8_t> jpeg;
    int32_t counter = 0;
};

// New file: header only (crop size, rotation, interlace), the file closed after.
void new_recording(cls_VideoFile_handler& f, const std::string& path, int32_t width = 440,
                   int32_t height = 1080, bool rotated = false, bool interlaced = false);

// One capture segment: opened at its end, one append per frame, the segment's JPEG
// sizes, closed.
void capture_segment(cls_VideoFile_handler& f, const std::vector<CapturedFrame>& frames);

// Frames whose JPEG bytes are only filler: frame i (from 0) holds sizes[i] bytes of
// value i + 1, is captured at first_mill + 40 i (local 36000000 + 40 i), counter i + 1.
std::vector<CapturedFrame> filler_frames(const std::vector<int32_t>& sizes, int32_t first_mill);

// A real JPEG of width x height in one colour (0x00BBGGRR).
std::vector<uint8_t> solid_jpeg(int32_t width, int32_t height, uint32_t colour,
                                int32_t quality = 80);

// The heat's start as the start handling writes it into heat 1.
struct HeatStart {
    int32_t pc_mill = 0;
    int32_t local_mill = 0;
    int32_t events = 0;
    std::string heat_id;
};

void write_heat_start(const std::string& path, const HeatStart& start);

// A whole recording: New file, one segment of real grey JPEGs (frame i from 0 in grey
// 0x101010 x (i + 1), captured first_mill + 40 i, local first_local + 40 i, counter
// first_counter + i), then the start when given.
struct RecordingSpec {
    int frames = 3;
    int32_t width = 440;
    int32_t height = 1080;
    bool rotated = false;
    int32_t room = 20000;
    int32_t first_mill = 40;
    int32_t first_local = 36000000;
    int32_t first_counter = 1;
    // Frames 40 ms apart come from a 25-frame camera, which the station marks interlaced.
    bool interlaced = false;
    std::optional<HeatStart> start;
};

void make_recording(const std::string& path, const RecordingSpec& spec = {});

// The recording's header marked as a marathon recording's (<marathon_mode>y).
void mark_marathon(const std::string& path);

// A heat filmed by the simulated finish camera at 25 frames a second: scene frames
// first_frame .. first_frame + frames - 1, each cropped to the crop_width centre columns
// and stored as a real JPEG (quality 90), captured 40 ms apart at start_mill + 40 n (scene
// frame n), the heat started at scene frame 0. So a field's heat time is its scene time,
// and the finish line is the crop's column finish_column().
struct SimulatedHeat {
    int32_t camera_width = 960;
    int32_t camera_height = 540;
    int32_t crop_width = 220;
    int64_t first_frame = 135;
    int frames = 56;
    int32_t start_mill = 5000000;
    int32_t finish_column() const { return camera_width / 2 - (camera_width - crop_width) / 2; }
    // Field of the recording in which lane's bow first covers the finish line.
    int32_t crossing_field(int lane) const;
};

void make_simulated_heat(const std::string& path, const SimulatedHeat& heat = {});

}  // namespace kw::test
