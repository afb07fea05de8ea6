// The capture component over the video sources: numbering, properties, formats,
// frame delivery, and the simulated finish camera's scene.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cmath>

#include "platform/clock.h"
#include "platform/vb_error.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "tests/capture/video_test_sources.h"
#include "tests/support/fixture.h"

using namespace platform::video;
using kw::test::FakeDevices;
using kw::test::hd;

namespace {

class VideoSources : public kw::test::Fixture {};

struct Recorder : IVideoCapEvent {
    int frames = 0;
    Frame last;
    std::vector<uint8_t> bytes;
    std::function<void()> inside;
    void OnRGBEvent(const Frame& f) override {
        ++frames;
        last = f;
        bytes.assign(f.data, f.data + f.size);
        if (inside) inside();
    }
    void on_source_lost(const std::string& reason) override { lost.push_back(reason); }
    std::vector<std::string> lost;
};

// Blue, green, red at column x, row y from the top of a delivered frame.
std::array<uint8_t, 3> pixel(const std::vector<uint8_t>& frame, int w, int h, int x, int y) {
    const uint8_t* p = frame.data() + static_cast<size_t>(h - 1 - y) * bgr_stride(w) + 3 * x;
    return {p[0], p[1], p[2]};
}

}  // namespace

TEST_F(VideoSources, DevicesAreNumberedWithoutGapsAndTheSimulationComesLast) {
    FakeDevices devs({{"Cam A", {hd()}}, {"Cam B", {hd(), hd(200000)}}});
    CaptureComponent c;
    const std::vector<std::pair<std::string, std::string>> names = {
        {"video:1", "Cam A"}, {"video:2", "Cam B"}, {"video:3", "Simulated finish camera"}};
    for (const auto& [source, name] : names) {
        ASSERT_TRUE(c.SelectSource(source)) << source;
        EXPECT_EQ(c.GetProperty("sourceFriendlyName"), name);
    }
    EXPECT_EQ(c.GetProperty("numprops"), "7");
    EXPECT_EQ(c.GetProperty("sourceDevicePath"), "simulated:finish");
    for (const char* miss : {"video:4", "video:0", "video:", "video:1x", "cam:1"})
        EXPECT_FALSE(c.SelectSource(miss)) << miss;
    // After a miss nothing is open, and asking about the source is an error, not a crash.
    EXPECT_FALSE(c.has_source());
    EXPECT_THROW(c.GetProperty("sourceFriendlyName"), platform::VbError);
    EXPECT_THROW(c.StartCapture(), platform::VbError);
}

TEST_F(VideoSources, FormatsAreDescribedAndABadFormatIndexIsRefused) {
    FakeDevices devs({{"Cam", {hd(), {1280, 720, 166833, FOURCC_MJPG}}}});
    CaptureComponent c;
    ASSERT_TRUE(c.SelectSource("video:1"));
    const MediaType& mt = c.GetMediaType(1);
    ASSERT_NE(mt.pbFormat, nullptr);
    EXPECT_EQ(mt.pbFormat->bmiHeader.biWidth, 1280);
    EXPECT_EQ(mt.pbFormat->bmiHeader.biHeight, 720);
    EXPECT_EQ(mt.pbFormat->bmiHeader.biBitCount, 24);
    EXPECT_EQ(mt.pbFormat->bmiHeader.biSizeImage, 1280u * 3 * 720);
    EXPECT_EQ(mt.pbFormat->AvgTimePerFrame, 166833);
    EXPECT_EQ(mt.subtype, FOURCC_MJPG);
    EXPECT_EQ(c.GetVideoInfoHeader().bmiHeader.biWidth, 1920);  // format 0 until set
    c.SetProperty("SetFormat", "1");
    EXPECT_EQ(c.GetVideoInfoHeader().bmiHeader.biWidth, 1280);
    for (const char* bad : {"-1", "2", "", "one", "1 "})
        EXPECT_THROW(c.SetProperty("SetFormat", bad), platform::VbError) << bad;
    EXPECT_EQ(c.GetVideoInfoHeader().bmiHeader.biWidth, 1280);
    EXPECT_THROW(c.GetMediaType(2), platform::VbError);
}

TEST_F(VideoSources, FramesGoToAdvisedListenersOnlyWhileStarted) {
    FakeDevices devs({{"Cam", {{4, 2, 400000, FOURCC_YUYV}}}});
    CaptureComponent c;
    Recorder r;
    const int32_t cookie = c.AdviseSink(&r);
    EXPECT_NE(cookie, 0);
    ASSERT_TRUE(c.SelectSource("video:1"));
    c.StartCapture();
    auto& state = *devs[0].state;
    ASSERT_TRUE(state.running);
    std::vector<uint8_t> px(24, 7);
    Frame f{px.data(), 24, 4, 2, 0.0, 1234, 3};
    state.sink(f);
    state.sink(f);
    EXPECT_EQ(r.frames, 2);
    EXPECT_EQ(r.last.capture_tick, 1234);
    EXPECT_EQ(c.lost_frames(), 6u);
    c.StopCapture();
    EXPECT_FALSE(state.running);
    c.StartCapture();  // frames begin again after a stop
    c.UnadviseSink(cookie);
    state.sink(f);
    EXPECT_EQ(r.frames, 2);
}

TEST_F(VideoSources, SimulatedCameraFormatsAndManualFrames) {
    FakeDevices devs({});
    CaptureComponent c;
    ASSERT_TRUE(c.SelectSource("video:1"));
    ASSERT_EQ(c.GetProperty("sourceFriendlyName"), "Simulated finish camera");
    ASSERT_EQ(c.GetProperty("numprops"), "7");
    // BGR first (saved format numbers stay valid), then YUYV and Motion-JPEG.
    const int64_t durations[] = {400000, 200000, 166833, 400000, 200000, 400000, 200000};
    const uint32_t layouts[] = {FOURCC_SIM,  FOURCC_SIM,  FOURCC_SIM, FOURCC_YUYV,
                                FOURCC_YUYV, FOURCC_MJPG, FOURCC_MJPG};
    for (int i = 0; i < 7; ++i) {
        const VideoInfoHeader& v = *c.GetMediaType(i).pbFormat;
        EXPECT_EQ(v.bmiHeader.biWidth, 1920);
        EXPECT_EQ(v.bmiHeader.biHeight, 1080);
        EXPECT_EQ(v.AvgTimePerFrame, durations[i]);
        EXPECT_EQ(c.GetMediaType(i).subtype, layouts[i]);
    }
    Recorder r;
    c.AdviseSink(&r);
    c.StartCapture();
    clock.set_tick(5000);
    EXPECT_EQ(simulate_frames(2), 2);
    EXPECT_EQ(r.frames, 2);
    EXPECT_EQ(r.last.size, 1920 * 3 * 1080);
    EXPECT_EQ(r.last.capture_tick, 5000);
    EXPECT_DOUBLE_EQ(r.last.sample_time, 0.04);
    c.StopCapture();
    EXPECT_EQ(simulate_frames(1), 0);
}

TEST_F(VideoSources, SimulatedCameraFailsMidStreamOnRequest) {
    FakeDevices devs({});
    CaptureComponent c;
    ASSERT_TRUE(c.SelectSource("video:1"));
    Recorder r;
    c.AdviseSink(&r);
    c.StartCapture();
    fail_simulated_cameras_after(2, "cable pulled");
    EXPECT_EQ(simulate_frames(5), 2);
    EXPECT_EQ(r.frames, 2);
    EXPECT_EQ(r.lost, std::vector<std::string>{"cable pulled"});
    EXPECT_EQ(c.GetLastError(), "cable pulled");
    EXPECT_EQ(simulate_frames(1), 0) << "stopped";
    c.StopCapture();
    EXPECT_EQ(r.lost.size(), 1u) << "a stop asked for is not a loss";
    c.StartCapture();  // plugged back: it streams again, and fails no more
    EXPECT_EQ(simulate_frames(3), 3);
    EXPECT_EQ(r.lost.size(), 1u);
}

TEST_F(VideoSources, SimulatedBoatsCrossTheCentreLineAtTheirTimes) {
    const Format f{1920, 1080, 400000, FOURCC_SIM};
    SimulatedCamera cam;
    std::vector<uint8_t> frame(static_cast<size_t>(bgr_frame_size(1920, 1080)));
    for (int lane = 0; lane < SimulatedCamera::kLanes; ++lane) {
        int top = 0, bottom = 0;
        SimulatedCamera::boat_rows(lane, 1080, top, bottom);
        const int y = (top + bottom) / 2;
        uint8_t boat[3];
        SimulatedCamera::boat_colour(lane, boat);
        const std::array<uint8_t, 3> colour{boat[0], boat[1], boat[2]};
        // The frame at or just after the crossing shows the bow on the line; one frame
        // earlier (40 ms, 20 pixels) the line is still clear.
        const auto n =
            static_cast<int64_t>(std::ceil(SimulatedCamera::crossing_time(lane) * 25 - 1e-9));
        cam.render(f, n, frame.data());
        EXPECT_EQ(pixel(frame, 1920, 1080, 959, y), colour) << "lane " << lane;
        EXPECT_NE(pixel(frame, 1920, 1080, 962 + 25, y), colour) << "lane " << lane;
        cam.render(f, n - 1, frame.data());
        EXPECT_NE(pixel(frame, 1920, 1080, 959, y), colour) << "lane " << lane;
        EXPECT_EQ(pixel(frame, 1920, 1080, 939, y), colour) << "lane " << lane;
    }
    // The same frame number always gives the same picture; the race repeats.
    std::vector<uint8_t> again(frame.size());
    cam.render(f, 149, frame.data());
    cam.render(f, 149, again.data());
    EXPECT_TRUE(frame == again);
    cam.render(f, 149 + 300, again.data());
    EXPECT_TRUE(frame == again);
    cam.render(f, 150, again.data());
    EXPECT_FALSE(frame == again);
}

TEST_F(VideoSources, SimulatedCameraRunsOnATimer) {
    platform::clock::set_source(nullptr);  // real time drives the timer
    FakeDevices devs({});
    set_simulation_manual(false);
    set_simulated_formats({{64, 48, 200000, FOURCC_SIM}});  // 50 frames a second
    CaptureComponent c;
    Recorder r;
    // Each frame is stamped with the tick at which it was due, not when it arrived.
    std::vector<std::pair<int32_t, int32_t>> stamps;  // stamp, due tick
    r.inside = [&] {
        const SimulatedCamera* cam = running_simulated_camera();
        ASSERT_NE(cam, nullptr);
        stamps.emplace_back(r.last.capture_tick,
                            cam->frame_tick(std::llround(r.last.sample_time * 50)));
        EXPECT_LE(platform::clock::tick_diff(r.last.capture_tick, platform::clock::tick_ms()), 0);
    };
    c.AdviseSink(&r);
    ASSERT_TRUE(c.SelectSource("video:1"));
    c.StartCapture();
    QElapsedTimer t;
    t.start();
    while (r.frames < 5 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 took = t.elapsed();
    c.StopCapture();
    EXPECT_GE(r.frames, 5);
    EXPECT_GE(took, 60);  // five frames of 20 ms cannot come at once
    EXPECT_EQ(r.last.width, 64);
    for (size_t i = 0; i < stamps.size(); ++i) EXPECT_EQ(stamps[i].first, stamps[i].second) << i;
    ASSERT_GE(stamps.size(), 2u);
    EXPECT_EQ(platform::clock::tick_diff(stamps[1].first, stamps[0].first) % 20, 0);
}

// A reader that takes one turn of its event loop every 30 ms (a judge's window at work)
// gets every frame: a turn hands it all the frames queued since the last one.
TEST_F(VideoSources, SimulatedCameraHandsAReaderEveryQueuedFrameInOneTurn) {
    platform::clock::set_source(nullptr);
    FakeDevices devs({});
    set_simulation_manual(false);
    set_simulated_formats({{64, 48, 200000, FOURCC_SIM}});  // 50 frames a second
    CaptureComponent c;
    Recorder r;
    std::vector<int64_t> numbers;
    std::vector<uint32_t> lost;
    r.inside = [&] {
        numbers.push_back(std::llround(r.last.sample_time * 50));
        lost.push_back(r.last.lost_before);
    };
    c.AdviseSink(&r);
    ASSERT_TRUE(c.SelectSource("video:1"));
    c.StartCapture();
    QElapsedTimer t;
    t.start();
    while (numbers.size() < 40 && t.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(30);
    }
    c.StopCapture();
    ASSERT_GE(numbers.size(), 40u);
    for (size_t i = 1; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << i;
        EXPECT_EQ(lost[i], 0u) << i;
    }
}

// A reader held up gets the frames it missed in order while the device's queue holds
// them, a second of frames; a longer hold loses the older ones.
TEST_F(VideoSources, SimulatedCameraQueuesFramesForALateReader) {
    platform::clock::set_source(nullptr);
    FakeDevices devs({});
    set_simulation_manual(false);
    set_simulated_formats({{64, 48, 200000, FOURCC_SIM}});  // 50 frames a second
    CaptureComponent c;
    Recorder r;
    std::vector<int64_t> numbers;
    std::vector<uint32_t> lost;
    r.inside = [&] {
        numbers.push_back(std::llround(r.last.sample_time * 50));
        lost.push_back(r.last.lost_before);
        if (numbers.size() == 2) QThread::msleep(300);    // fifteen late: all queued
        if (numbers.size() == 30) QThread::msleep(1600);  // eighty late: thirty lost
    };
    c.AdviseSink(&r);
    ASSERT_TRUE(c.SelectSource("video:1"));
    c.StartCapture();
    QElapsedTimer t;
    t.start();
    while (numbers.size() < 34 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    c.StopCapture();
    ASSERT_GE(numbers.size(), 34u);
    for (size_t i = 1; i < 30; ++i) {
        EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << i;
        EXPECT_EQ(lost[i], 0u) << i;
    }
    EXPECT_GT(lost[30], 0u);
    EXPECT_EQ(numbers[30], numbers[29] + 1 + lost[30]);
}
