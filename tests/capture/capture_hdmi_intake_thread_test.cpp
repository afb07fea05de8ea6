// The capture object's intake thread: frames taken while the window thread is held up,
// announced in order with their own stamps and lost counts, before a stop or a lost camera.
#include "tests/capture/capture_hdmi_fixture.h"

using namespace platform::video;
using kw::test::CaptureHdmi;

// Frames taken on the capture object's own thread while the window thread is held up
// (a judge's long operation) are queued compressed and announced afterwards, in order,
// on the window thread, with their own stamps; after the stop no frame event comes.
TEST_F(CaptureHdmi, TheIntakeThreadKeepsTheFramesOfAHeldUpWindowThread) {
    ASSERT_NO_FATAL_FAILURE(real_time_intake_camera());
    struct Seen {
        int32_t tick, counter;
        uint32_t lost;
        int width, height;
        bool window_thread;
    };
    std::vector<Seen> seen;
    int32_t hold_from = 0, hold_to = 0;
    cap->HDMIreceived = [&] {
        int w = 0, h = 0;
        kw::shared_jpeg_codec().read_header(cap->Last_JPG_addr(), cap->Last_JPG_Compressed_Size(),
                                            w, h);
        seen.push_back({cap->last_Capture_mill(), cap->HDMI_events(), cap->Lost_Frame_Num(), w, h,
                        QThread::currentThread() == QCoreApplication::instance()->thread()});
        if (seen.size() == 10) {
            hold_from = platform::clock::tick_ms();
            QThread::msleep(1000);  // fifty frames' time
            hold_to = platform::clock::tick_ms();
        }
    };
    cap->Capture_Run();
    QElapsedTimer t;
    t.start();
    while (seen.size() < 100 && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    cap->Stop_Capture();
    const size_t announced = seen.size();
    t.restart();
    while (t.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(seen.size(), announced) << "a frame event after the stop";
    ASSERT_GE(announced, 100u);
    int during_hold = 0;
    for (size_t i = 0; i < announced; ++i) {
        const Seen& s = seen[i];
        EXPECT_TRUE(s.window_thread) << i;
        EXPECT_EQ(s.counter, static_cast<int32_t>(i + 1));
        EXPECT_EQ(s.width, 80) << i;
        EXPECT_EQ(s.height, 240) << i;
        if (i > 0) {
            // 20 ms apart, but for frames a starved machine made the camera drop.
            EXPECT_EQ(platform::clock::tick_diff(s.tick, seen[i - 1].tick),
                      20 * static_cast<int32_t>(1 + s.lost - seen[i - 1].lost))
                << i;
        }
        if (platform::clock::tick_diff(s.tick, hold_from) > 0 &&
            platform::clock::tick_diff(s.tick, hold_to) < 0)
            ++during_hold;
    }
    // The window thread's own intake would keep only the camera's queue of four.
    EXPECT_GE(during_hold, 40);

    // Switched off, the camera delivers on the window thread again.
    cap->set_intake_thread(false);
    seen.clear();
    cap->Capture_Run();
    t.restart();
    while (seen.size() < 5 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    cap->Stop_Capture();
    ASSERT_GE(seen.size(), 5u);
    EXPECT_TRUE(seen.back().window_thread);
    EXPECT_EQ(seen.back().width, 80);
}

// A camera lost while the window thread is held up: the frames it took before the end
// are announced first, then the loss, once.
TEST_F(CaptureHdmi, TheIntakeThreadAnnouncesTheFramesBeforeTheCameraIsLost) {
    ASSERT_NO_FATAL_FAILURE(real_time_intake_camera());
    struct Watcher : kw::CameraWatcher {
        std::vector<std::string>* log;
        void camera_lost(const std::string& m) override { log->push_back("lost " + m); }
    } watcher;
    std::vector<std::string> log;
    watcher.log = &log;
    cap->set_camera_watcher(&watcher);
    cap->HDMIreceived = [&] {
        log.push_back("frame");
        // Held up while the camera delivers its last frames and ends.
        if (log.size() == 1) QThread::msleep(400);
    };
    cap->Capture_Run();
    ASSERT_NE(running_simulated_camera(), nullptr);
    fail_simulated_cameras_after(10, "unplugged");
    QElapsedTimer t;
    t.start();
    while ((log.empty() || log.back().rfind("lost", 0) != 0) && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t.restart();
    while (t.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(),
              "lost Camera lost: " + std::string(SimulatedCamera::kFriendlyName) + ": unplugged");
    EXPECT_EQ(std::count(log.begin(), log.end(), "frame"), static_cast<long>(log.size() - 1));
    EXPECT_GE(log.size(), 11u) << "the frames before the end";
    EXPECT_EQ(cap->HDMI_events(), static_cast<int32_t>(log.size() - 1));
    cap->set_camera_watcher(nullptr);
}

// The heat start fixes the threshold while a frame may be half compressed in free mode:
// that frame is waited for and counted, so it is never queued over the threshold and lost
// as over-size at its announcement.
TEST_F(CaptureHdmi, AFrameCompressedWhileTheThresholdIsFixedFitsIt) {
    constexpr int32_t w = 1920, h = 1080;
    std::vector<uint8_t> pixels(static_cast<size_t>(bgr_stride(w)) * h);
    uint32_t seed = 12345;  // noise compresses badly, so each encode takes a while
    for (auto& p : pixels) p = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    Frame frame;
    frame.data = pixels.data();
    frame.size = static_cast<int32_t>(pixels.size());
    frame.width = w;
    frame.height = h;
    kw::FrameIntake intake(4, [] {});
    intake.set_crop(440, 1080, kw::jpeg_worst_size(440, 1080));
    intake.set_quality(80);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        intake.set_threshold(0);
        frame.capture_tick = 1000 + round * 40;
        std::thread camera([&] { intake.take(frame); });
        int32_t tick = 0, pending = 0;
        while (!(intake.newest_arrival(tick, pending) && tick == frame.capture_tick && pending > 0))
            std::this_thread::yield();
        // Known so far: a much smaller frame than the one coming.
        const int32_t largest = intake.fix_threshold(1000, kw::compression_threshold);
        camera.join();
        kw::IntakeFrame* f = intake.oldest();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->result, kw::IntakeFrame::Result::ok);
        EXPECT_LE(f->size, kw::compression_threshold(largest));
        intake.release();
    }
}

// Frames waiting in the intake's queue: each frame event shows the lost count as it stood
// for its own frame, and a stop announces every frame taken before it.
TEST_F(CaptureHdmi, TheIntakeQueueKeepsEveryFrameAtAStopAndEachFrameItsOwnLostCount) {
    ASSERT_NO_FATAL_FAILURE(manual_intake_camera());
    std::vector<uint32_t> lost;
    cap->HDMIreceived = [&] { lost.push_back(cap->Lost_Frame_Num()); };
    cap->Capture_Run();
    const int queue = kw::FrameIntake::kQueueSeconds * 60;
    // The window thread does not turn meanwhile: the full queue refuses the last five.
    ASSERT_EQ(simulate_frames_on_camera_thread(queue + 5), queue + 5);
    EXPECT_TRUE(lost.empty());
    EXPECT_EQ(cap->Lost_Frame_Num(), 5u);
    ASSERT_TRUE(kw::test::pump_until([&] { return lost.size() == static_cast<size_t>(queue); }));
    EXPECT_EQ(std::count(lost.begin(), lost.end(), 0u), queue) << "taken before any was lost";

    // Three more, then a stop before the window thread's turn: none is forgotten.
    ASSERT_EQ(simulate_frames_on_camera_thread(3), 3);
    cap->Stop_Capture();
    ASSERT_EQ(lost.size(), static_cast<size_t>(queue + 3));
    EXPECT_EQ(lost.back(), 5u);
    EXPECT_EQ(cap->HDMI_events(), queue + 3);
    EXPECT_EQ(cap->Lost_Frame_Num(), 5u);
    QCoreApplication::processEvents();
    EXPECT_EQ(lost.size(), static_cast<size_t>(queue + 3)) << "no frame event after the stop";
}

// The intake thread only compresses: without direct compression the crop stays the
// window thread's, uncompressed.
TEST_F(CaptureHdmi, WithoutDirectCompressionFramesGoTheWindowThreadsWay) {
    ASSERT_NO_FATAL_FAILURE(manual_intake_camera());
    int events = 0;
    cap->HDMIreceived = [&] { ++events; };
    g_Direct_Compression = false;
    cap->Capture_Run();
    ASSERT_EQ(simulate_frames_on_camera_thread(2), 2);
    ASSERT_TRUE(kw::test::pump_until([&] { return events == 2; }));
    EXPECT_EQ(cap->Direct_Compressed_Num(), 0);
    cap->Stop_Capture();
    g_Direct_Compression = true;
    cap->Capture_Run();
    ASSERT_EQ(simulate_frames_on_camera_thread(1), 1);
    ASSERT_TRUE(kw::test::pump_until([&] { return events == 3; }));
    EXPECT_EQ(cap->Direct_Compressed_Num(), 1);
}
