// The V4L2 source over scripted devices that answer as real grabbers and webcams do:
// enumeration with its fallbacks, format choice, buffer queueing, lost frames, the
// driver's timestamps, and the end of streaming when a device goes away.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "platform/v4l2_io.h"
#include "platform/vb_error.h"
#include "platform/video.h"
#include "platform/video_v4l2.h"
#include "tests/platform/v4l2_devices.h"
#include "tests/support/fixture.h"

using namespace platform::video;
using platform::v4l2::ScriptedDevice;
using platform::v4l2::ScriptedFrame;
using platform::v4l2::ScriptedIo;
namespace dev = kw::test::v4l2;

namespace {

// The devices live in io, and set_io makes it the layer that enumerate_v4l2_sources and
// CaptureComponent work through. Tests that loop over cases build a ScriptedIo of their own and
// hand it straight to the source. The vectors below are filled by start() and outlive a single
// case, so a looping test that calls start() clears what it reads.
class V4l2Devices : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        platform::v4l2::set_io(&io);
    }
    void TearDown() override {
        // The layer is detached while io still exists: io is a member and dies after TearDown.
        platform::v4l2::set_io(nullptr);
        Fixture::TearDown();
    }

    // The source of the scripted device at path.
    std::unique_ptr<V4l2Source> source(const std::string& path) {
        const ScriptedDevice& d = io.device(path);
        return std::make_unique<V4l2Source>(d.path, d.card, d.driver, d.bus, &io);
    }

    // Starts src on its format index, recording every frame and the end of streaming.
    void start(V4l2Source& src, int index) {
        src.on_ended([this](const std::string& reason) { ended.push_back(reason); });
        std::string error;
        ASSERT_TRUE(src.start(
            index,
            [this](const Frame& f) {
                // The copy serves for plain fields such as width and capture_tick. The pixels are
                // read inside this callback, while the frame's buffer is still out of the driver's
                // queue.
                frames.push_back(f);
                // YUYV and MJPG frames come unconverted: converted here on request.
                const uint8_t* bgr = f.bgr();
                first_bytes.push_back(bgr ? bgr[0] : 0);
                if (inside) inside(f);
            },
            error))
            << error;
    }

    ScriptedIo io;
    std::vector<Frame> frames;
    std::vector<uint8_t> first_bytes;  // blue of the bottom-left pixel of each frame
    std::vector<std::string> ended;
    std::function<void(const Frame&)> inside;
};

// Puts a format into one comparable line, such as YUYV 640x480 333333, where the last number is
// the frame time in units of 100 ns. A pixel format other than the three tested for reads as BGR3.
std::string text_of(const Format& f) {
    const char* pf = f.pixel_format == FOURCC_YUYV   ? "YUYV"
                     : f.pixel_format == FOURCC_MJPG ? "MJPG"
                     : f.pixel_format == FOURCC_RGB3 ? "RGB3"
                                                     : "BGR3";
    return std::string(pf) + " " + std::to_string(f.width) + "x" + std::to_string(f.height) + " " +
           std::to_string(f.avg_time_per_frame);
}

std::vector<std::string> texts_of(const std::vector<Format>& formats) {
    std::vector<std::string> out;
    for (const Format& f : formats) out.push_back(text_of(f));
    return out;
}

// A YUYV frame of 160x120 whose upper half is white and lower half black.
std::vector<uint8_t> yuyv_frame() {
    std::vector<uint8_t> p(160 * 120 * 2);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            // YUYV keeps brightness in the even bytes, where 235 is white and 16 black, and 128 in
            // the odd bytes means no colour. The first black byte is at 60 * 160 * 2 = 19200.
            p[(y * 160 + x) * 2] = y < 60 ? 235 : 16;
            p[(y * 160 + x) * 2 + 1] = 128;
        }
    return p;
}

// The default payload of 38400 bytes is a full picture only for the scripted webcam's smallest
// YUYV size, which is its format 0.
ScriptedFrame frame(uint32_t sequence, std::vector<uint8_t> payload = yuyv_frame()) {
    ScriptedFrame f;
    f.sequence = sequence;
    f.timestamp_us = 1'000'000'000 - 5000;
    f.payload = std::move(payload);
    return f;
}

// Carries no picture: taking it from the queue fails with err, so its place in d.frames is the
// point where the device breaks.
ScriptedFrame failure(int err) {
    ScriptedFrame f;
    f.error = err;
    return f;
}

}  // namespace

TEST_F(V4l2Devices, FormatsFollowWhatEachDeviceAnswers) {
    // Sizes a stepwise range offers from the common table, each at the common rates
    // within its interval range.
    auto range = [](const char* pf, std::vector<std::string> sizes, std::vector<int> rates) {
        std::vector<std::string> out;
        for (const auto& s : sizes)
            for (int r : rates) out.push_back(std::string(pf) + " " + s + " " + std::to_string(r));
        return out;
    };
    // The camera's YUYV frame times run from 1/30 s to 1 s, that is 333333 to 10000000. The common
    // times 166833 and 200000 are shorter and drop out; 333667 and 400000 stay.
    std::vector<std::string> stepwise = range("YUYV",
                                              {"640x480", "720x576", "800x600", "1024x768",
                                               "1280x720", "1280x1024", "1920x1080", "2560x1440"},
                                              {333667, 400000});
    // Sizes go up from 320x240 in steps of 16: 800x600 fails because 600 - 240 = 360 is no
    // multiple of 16, 1920x1080 because 840 is none, and 2560x1440 is too wide. Frame times need
    // only lie between 1/60 and 1/15 s: 400000 is listed though it is no whole number of 1/60 s
    // steps.
    for (const auto& s : range("BGR3", {"640x480", "720x576", "1024x768", "1280x720", "1280x1024"},
                               {166833, 200000, 333667, 400000}))
        stepwise.push_back(s);
    // Frame times are cut to whole units: 2/15 s is 1333333 and 1/24 s is 416666. The grabber's
    // 200000 is worked out from its timings, since 2640 * 1125 pixels at 148.5 MHz take 0.02 s.
    const struct {
        const char* what;
        ScriptedDevice device;
        std::vector<std::string> formats;
    } cases[] = {
        {"HDMI grabber: its input's timings, 1080p50; UYVY skipped",
         dev::hdmi_grabber(),
         {"YUYV 1920x1080 200000", "RGB3 1920x1080 200000"}},
        {"UVC webcam: discrete sizes and rates, H.264 skipped",
         dev::uvc_webcam("/dev/video0"),
         {"YUYV 160x120 333333", "YUYV 160x120 666666", "YUYV 640x480 333333",
          "YUYV 640x480 666666", "YUYV 1920x1080 1333333", "YUYV 1920x1080 2000000",
          "MJPG 1280x720 333333", "MJPG 1920x1080 333333", "MJPG 1920x1080 416666"}},
        {"stepwise and continuous ranges", dev::stepwise_camera(), stepwise},
        {"nothing enumerated: current format and rate",
         dev::silent_card(true),
         {"YUYV 720x576 400000"}},
        {"nothing enumerated, no rate: the common rates",
         dev::silent_card(false),
         {"YUYV 720x576 333667", "YUYV 720x576 400000"}},
        {"not even a current format: the common sizes it takes",
         dev::mute_device(),
         {"MJPG 640x480 333667", "MJPG 640x480 400000", "MJPG 1280x720 333667",
          "MJPG 1280x720 400000"}},
    };
    for (const auto& c : cases) {
        // These devices all sit at /dev/video0, hence a device layer for each case.
        ScriptedIo one;
        const ScriptedDevice& d = one.add(c.device);
        V4l2Source src(d.path, d.card, d.driver, d.bus, &one);
        EXPECT_EQ(texts_of(src.formats()), c.formats) << c.what;
        EXPECT_EQ(d.open_count, 0) << c.what << ": the enumeration closes the device";
        src.formats();
        EXPECT_EQ(d.opens, 1) << c.what << ": enumerated once per source";
    }
}

TEST_F(V4l2Devices, CaptureDevicesAreListedByNodeBeforeTheSimulation) {
    io.add(dev::hdmi_grabber("/dev/video0"));
    io.add(dev::uvc_webcam("/dev/video2"));
    io.add(dev::uvc_metadata("/dev/video3"));
    // This list counts from 0 and holds V4L2 devices alone, while the video:N names given to
    // SelectSource count from 1 and put the simulated camera after the last device.
    SourceList list = enumerate_v4l2_sources();
    ASSERT_EQ(list.size(), 2u) << "the metadata node captures no video";
    EXPECT_EQ(list[1]->friendly_name(), "HD Pro Webcam C920");
    EXPECT_EQ(list[1]->description(), "uvcvideo usb-0000:00:14.0-2");
    EXPECT_EQ(list[1]->device_path(), "/dev/video2");

    io.unplug("/dev/video0");  // devices come and go: each selection enumerates afresh
    CaptureComponent c;
    ASSERT_TRUE(c.SelectSource("video:1"));
    EXPECT_EQ(c.GetProperty("sourceFriendlyName"), "HD Pro Webcam C920");
    ASSERT_TRUE(c.SelectSource("video:2"));
    EXPECT_EQ(c.GetProperty("sourceFriendlyName"), "Simulated finish camera");
}

TEST_F(V4l2Devices, StartAsksForTheChosenFormatAndRateAndASecondOfBuffers) {
    // The index counts the formats the source lists, so the skipped H.264 and UYVY take no number:
    // 8 is the webcam's last MJPG entry and 1 the grabber's RGB24. The grabber's 43 comes from the
    // memory limit: a picture has 1920 * 1080 * 3 = 6220800 bytes, and 268435456 / 6220800 is
    // 43.15, where a full second would be 50.
    const struct {
        ScriptedDevice device;
        int index;
        uint32_t pf, w, h;
        uint32_t interval;  // in 100-ns units
        // A second of frames asked for (at most 256 MiB of them), what the driver grants.
        uint32_t asked, granted;
    } cases[] = {
        {dev::uvc_webcam("/dev/video0"), 8, V4L2_PIX_FMT_MJPEG, 1920, 1080, 416666, 24, 24},
        {dev::uvc_webcam("/dev/video0"), 1, V4L2_PIX_FMT_YUYV, 160, 120, 666666, 15, 15},
        {dev::hdmi_grabber(), 1, V4L2_PIX_FMT_RGB24, 1920, 1080, 200000, 43, 32},
    };
    for (const auto& c : cases) {
        ScriptedIo one;
        const ScriptedDevice& d = one.add(c.device);
        V4l2Source src(d.path, d.card, d.driver, d.bus, &one);
        std::string error;
        ASSERT_TRUE(src.start(
            c.index, [](const Frame&) {}, error))
            << error;
        ASSERT_TRUE(d.set_format);
        EXPECT_EQ(d.set_format->pixelformat, c.pf);
        EXPECT_EQ(d.set_format->width, c.w);
        EXPECT_EQ(d.set_format->height, c.h);
        ASSERT_TRUE(d.set_interval);
        // The frame time is handed over in ten-millionths of a second. The grabber is asked as
        // well, although its rate_control is off.
        EXPECT_EQ(d.set_interval->numerator, c.interval);
        EXPECT_EQ(d.set_interval->denominator, 10000000u);
        EXPECT_EQ(d.dv_set, d.dv.has_value()) << "a grabber is set to its input's timings";
        EXPECT_EQ(d.requested_buffers, c.asked);
        EXPECT_EQ(d.mapped, static_cast<int>(c.granted));
        EXPECT_EQ(d.queued.size(), c.granted);
        EXPECT_TRUE(d.streaming);
        EXPECT_TRUE(src.running());
        src.stop();
        EXPECT_FALSE(d.streaming);
        EXPECT_EQ(d.mapped, 0);
        EXPECT_EQ(d.open_count, 0);
        EXPECT_TRUE(ended.empty()) << "a stop asked for is not an end by error";
    }
}

TEST_F(V4l2Devices, AStartTheDeviceRefusesLeavesNothingOpenOrMapped) {
    // An empty error marks a start that must succeed. At 50 frames a second the first request is
    // for 50 buffers: a limit of 4 refuses it but lets the second request, for four, through,
    // while a limit of 3 refuses both and the start fails with the text of ENOMEM.
    const struct {
        const char* what;
        std::function<void(ScriptedDevice&)> change;
        std::string error;
        uint32_t buffers;  // granted when the start works
    } cases[] = {
        {"the grabber's input is now 720p",
         [](ScriptedDevice& d) {
             d.dv->width = 1280;
             d.dv->height = 720;
         },
         "The device does not offer 1920x1080 now", 0},
        {"one buffer only", [](ScriptedDevice& d) { d.max_buffers = 1; },
         "The device gives too few buffers", 0},
        {"two buffers are enough", [](ScriptedDevice& d) { d.max_buffers = 2; }, "", 2},
        {"no memory for a second of buffers: four",
         [](ScriptedDevice& d) { d.refuse_buffers_above = 4; }, "", 4},
        {"no memory even for four", [](ScriptedDevice& d) { d.refuse_buffers_above = 3; },
         "Cannot get buffers: Cannot allocate memory", 0},
    };
    for (const auto& c : cases) {
        ScriptedIo one;
        ScriptedDevice& d = one.add(dev::hdmi_grabber());
        V4l2Source src(d.path, d.card, d.driver, d.bus, &one);
        // The formats are read before the change, so the source starts from what it remembers:
        // 1920x1080 is still in its list when the input has gone to 720p.
        ASSERT_FALSE(src.formats().empty());
        c.change(d);
        std::string error;
        const bool ok = src.start(
            0, [](const Frame&) {}, error);
        EXPECT_EQ(ok, c.error.empty()) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(src.running(), ok) << c.what;
        EXPECT_EQ(d.mapped, static_cast<int>(c.buffers)) << c.what;
        EXPECT_EQ(d.open_count, ok ? 1 : 0) << c.what;
    }
}

TEST_F(V4l2Devices, EachFrameIsConvertedAndItsBufferQueuedAgain) {
    ScriptedDevice& d = io.add(dev::uvc_webcam("/dev/video0"));
    d.max_buffers = 4;  // six frames go round its buffers
    for (uint32_t s = 0; s < 6; ++s) d.frames.push_back(frame(s));
    auto src = source("/dev/video0");
    std::vector<size_t> queued_inside;
    inside = [&](const Frame&) { queued_inside.push_back(d.queued.size()); };
    start(*src, 0);  // YUYV 160x120
    EXPECT_EQ(io.ready(), 1);
    ASSERT_EQ(frames.size(), 6u) << "every ready frame is taken at once";
    EXPECT_EQ(frames[0].width, 160);
    EXPECT_EQ(frames[0].height, 120);
    EXPECT_EQ(frames[0].size, 160 * 3 * 120);
    EXPECT_EQ(first_bytes[0], 0) << "bottom row first: black";
    EXPECT_EQ(queued_inside, std::vector<size_t>(6, 3u)) << "the sink has the frame's buffer";
    EXPECT_EQ(d.queued.size(), 4u);
    // Buffers are filled in turn: frames 4 and 5 land in buffers 0 and 1 again, so those two go
    // back twice and the others once.
    EXPECT_EQ(d.requeues, (std::vector<uint32_t>{2, 2, 1, 1}));
    EXPECT_EQ(io.ready(), 0) << "nothing more to read";
}

TEST_F(V4l2Devices, SequenceGapsAndDamagedFramesCountAsLost) {
    ScriptedDevice& d = io.add(dev::uvc_webcam("/dev/video0"));
    // Frame 5 has all its bytes but the driver's error flag; frame 6 has no such flag added but
    // only 1000 of the 38400 bytes. Each needs a check of its own.
    ScriptedFrame damaged = frame(5);
    damaged.flags |= V4L2_BUF_FLAG_ERROR;
    ScriptedFrame cut = frame(6, std::vector<uint8_t>(1000, 16));  // shorter than the format
    d.frames = {frame(0), frame(1), frame(4), damaged, cut, frame(7), frame(3), frame(4)};
    CaptureComponent c;
    ASSERT_TRUE(c.SelectSource("video:1"));
    struct Listener : IVideoCapEvent {
        std::vector<uint32_t> lost;
        void OnRGBEvent(const Frame& f) override { lost.push_back(f.lost_before); }
        void on_source_lost(const std::string&) override {}
    } l;
    c.AdviseSink(&l);
    // No format is chosen here, so the capture has to begin on the webcam's first one, YUYV
    // 160x120, for which the frames are made.
    c.StartCapture();
    io.ready();
    // 2 and 3 missing before 4; 5 and 6 taken but unusable; a sequence that starts
    // again lower (the driver restarted its count) loses nothing.
    EXPECT_EQ(l.lost, (std::vector<uint32_t>{0, 0, 2, 2, 0, 0}));
    EXPECT_EQ(c.lost_frames(), 4u);
    EXPECT_EQ(d.queued.size(), static_cast<size_t>(d.mapped))
        << "damaged frames' buffers go back too";
}

TEST_F(V4l2Devices, DriverTimestampsMoveOntoTheProgramsTick) {
    const int64_t now_us = 1'000'000'000;
    // The program's tick, in milliseconds, stands at 5000 when the driver's clock stands at
    // now_us. A frame's age is taken off it: 30 ms gives 4970 and 9.9 s gives -4900, so a tick
    // below zero is valid. A time that is not believed gives the current tick, and an age of
    // exactly 10 s already counts as such.
    const struct {
        const char* what;
        int64_t timestamp_us;
        uint32_t flags;
        int32_t tick;
    } cases[] = {
        {"taken 30 ms ago", now_us - 30'000, V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, 4970},
        {"taken 9.9 s ago", now_us - 9'900'000, V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, 5000 - 9900},
        {"older than 10 s: not believed", now_us - 10'000'000, V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC,
         5000},
        {"in the future: not believed", now_us + 1000, V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, 5000},
        {"not a monotonic time", now_us - 30'000, V4L2_BUF_FLAG_TIMESTAMP_COPY, 5000},
    };
    for (const auto& c : cases) {
        ScriptedIo one;
        ScriptedDevice& d = one.add(dev::uvc_webcam("/dev/video0"));
        one.set_monotonic_us(now_us);
        clock.set_tick(5000);
        ScriptedFrame f = frame(0);
        f.timestamp_us = c.timestamp_us;
        f.flags = c.flags;
        d.frames = {f};
        V4l2Source src(d.path, d.card, d.driver, d.bus, &one);
        frames.clear();
        start(src, 0);
        one.ready();
        ASSERT_EQ(frames.size(), 1u) << c.what;
        EXPECT_EQ(frames[0].capture_tick, c.tick) << c.what;
        // The sample time stays the driver's own, in seconds, even where the tick does not follow
        // it: 30 ms before now is 999.97.
        EXPECT_NEAR(frames[0].sample_time, c.timestamp_us / 1e6, 1e-6) << c.what;
    }
}

TEST_F(V4l2Devices, ADeviceThatGoesAwayEndsStreamingAndSaysWhy) {
    const struct {
        const char* what;
        std::function<void(ScriptedIo&, ScriptedDevice&)> fault;
        std::string reason;
    } cases[] = {
        {"unplugged: DQBUF answers ENODEV",
         [](ScriptedIo&, ScriptedDevice& d) { d.frames.push_back(failure(ENODEV)); },
         "the device was disconnected (No such device)"},
        {"unplugged: every call fails",
         [](ScriptedIo& io, ScriptedDevice& d) { io.unplug(d.path); },
         "the device was disconnected (No such device)"},
        {"driver error: DQBUF answers EIO",
         [](ScriptedIo&, ScriptedDevice& d) { d.frames.push_back(failure(EIO)); },
         "the driver reported an error (Input/output error)"},
        {"driver error: nothing to take and poll says POLLERR",
         [](ScriptedIo&, ScriptedDevice& d) {
             ScriptedFrame f;
             // No call fails with an errno here: the poll flag alone tells that the device is
             // broken, so the reason carries no system error text.
             f.poll_error = true;
             d.frames.push_back(f);
         },
         "the device reports an error and delivers no more frames"},
    };
    for (const auto& c : cases) {
        ScriptedIo one;
        ScriptedDevice& d = one.add(dev::uvc_webcam("/dev/video0"));
        d.frames = {frame(0), frame(1)};
        V4l2Source src(d.path, d.card, d.driver, d.bus, &one);
        frames.clear();
        ended.clear();
        start(src, 0);
        one.ready();
        ASSERT_EQ(frames.size(), 2u) << c.what;
        // The fault strikes a source that is already streaming. Unplugging must leave d itself
        // alive, since the test goes on adding frames to it and reading its counters.
        c.fault(one, d);
        d.frames.push_back(frame(2));  // never delivered
        one.ready();
        EXPECT_EQ(ended, std::vector<std::string>{c.reason}) << c.what;
        EXPECT_EQ(frames.size(), 2u) << c.what;
        EXPECT_FALSE(src.running()) << c.what;
        EXPECT_EQ(d.mapped, 0) << c.what << ": buffers unmapped";
        EXPECT_EQ(d.open_count, 0) << c.what << ": device closed";
        EXPECT_EQ(one.ready(), 0) << c.what << ": nothing watches the device any more";
        // A stop after the end must find nothing left to do and send no second report.
        src.stop();
        EXPECT_EQ(ended.size(), 1u) << c.what;
    }
}

TEST_F(V4l2Devices, TheComponentTellsItsListenersWhenTheDeviceGoesAway) {
    ScriptedDevice& d = io.add(dev::hdmi_grabber());
    // Two bytes a pixel make a whole picture in the grabber's YUYV format; a shorter one would
    // count as lost and not reach the listeners.
    ScriptedFrame f = frame(0, std::vector<uint8_t>(1920 * 1080 * 2, 16));
    d.frames = {f, f, failure(ENODEV)};
    d.frames[1].sequence = 3;
    CaptureComponent c;
    ASSERT_TRUE(c.SelectSource("video:1"));
    struct Listener : IVideoCapEvent {
        int frames = 0;
        std::vector<std::string> lost;
        std::function<void()> on_lost;
        void OnRGBEvent(const Frame&) override { ++frames; }
        void on_source_lost(const std::string& reason) override {
            lost.push_back(reason);
            if (on_lost) on_lost();
        }
    } first, second;
    const int32_t cookie = c.AdviseSink(&first);
    c.AdviseSink(&second);
    // The first listener removes itself in the middle of the round of calls, so the component must
    // walk its listeners in a way that bears a removal.
    first.on_lost = [&] { c.UnadviseSink(cookie); };  // leaving does not skip the next
    c.StartCapture();
    io.ready();
    const std::string reason = "the device was disconnected (No such device)";
    EXPECT_EQ(first.lost, std::vector<std::string>{reason});
    EXPECT_EQ(second.lost, std::vector<std::string>{reason});
    EXPECT_EQ(second.frames, 2);
    EXPECT_EQ(c.GetLastError(), reason);
    EXPECT_EQ(c.lost_frames(), 2u) << "the counts stay";
    // The scripted ENODEV ended the stream but left the device in the layer; it is taken out so
    // that the new start finds none.
    io.unplug(d.path);
    EXPECT_THROW(c.StartCapture(), platform::VbError) << "a device gone cannot start";
}

TEST_F(V4l2Devices, AListenerMayReleaseTheComponentWhenTheDeviceGoesAway) {
    ScriptedDevice& d = io.add(dev::uvc_webcam("/dev/video0"));
    d.frames = {frame(0), failure(ENODEV)};
    auto c = std::make_unique<CaptureComponent>();
    ASSERT_TRUE(c->SelectSource("video:1"));
    // Destroys the component from inside the component's own call, so nothing on the way back from
    // on_source_lost may touch its members any more.
    struct Listener : IVideoCapEvent {
        std::unique_ptr<CaptureComponent>* owner = nullptr;
        int lost = 0;
        void OnRGBEvent(const Frame&) override {}
        void on_source_lost(const std::string&) override {
            ++lost;
            owner->reset();
        }
    } l;
    l.owner = &c;
    c->AdviseSink(&l);
    c->StartCapture();
    io.ready();
    EXPECT_EQ(l.lost, 1);
    EXPECT_EQ(c, nullptr);
    // The device belongs to io and not to the component, so its counters can still be read after
    // the release.
    EXPECT_EQ(d.mapped, 0);
    EXPECT_EQ(d.open_count, 0);
}
