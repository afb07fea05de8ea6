// The capture object's frame intake on the window thread: each frame event with its times,
// counters and rate measures, the event chosen, and the simulated camera's whole path.
#include "tests/capture/capture_hdmi_fixture.h"

using namespace platform::video;
using kw::test::CaptureHdmi;
using kw::test::pattern_frame;

TEST_F(CaptureHdmi, FrameEventCarriesTimesAndAWholeJpeg) {
    clock.set_now({2026, 12, 14, 10, 0, 0, 0, 1});
    start(440, 1080);
    const int32_t local_at_start = 10 * 3600000;
    // The frame was taken 30 ms before it reached us: both of its times say so.
    clock.set_tick(200030);
    Frame f;
    std::vector<uint8_t> frame = pattern_frame();
    f.data = frame.data();
    f.size = static_cast<int32_t>(frame.size());
    f.capture_tick = 200000;
    devs[1].state->sink(f);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(cap->last_Capture_mill(), 200000);
    EXPECT_EQ(cap->last_Capture_local(), local_at_start - 30);
    EXPECT_EQ(cap->last_Capture_delta(), 0);  // first frame: the delta is the whole tick
    EXPECT_EQ(cap->HDMI_events(), 1);
    EXPECT_EQ(cap->Get_last_Buffsize(), static_cast<int32_t>(frame.size()));
    EXPECT_EQ(cap->Last_JPG_Compressed_Size(), static_cast<int32_t>(last_jpeg.size()));
    EXPECT_EQ(cap->Direct_Compressed_Num(), 1);

    // The JPEG copied inside the event is a whole picture of the crop.
    tjhandle d = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    ASSERT_EQ(tjDecompressHeader3(d, last_jpeg.data(), last_jpeg.size(), &w, &h, &sub, &cs), 0);
    tjDestroy(d);
    EXPECT_EQ(w, 440);
    EXPECT_EQ(h, 1080);

    clock.advance(40);
    f.capture_tick = 200040;
    devs[1].state->sink(f);
    EXPECT_EQ(cap->last_Capture_delta(), 40);
    EXPECT_EQ(cap->HDMI_events(), 2);
}

TEST_F(CaptureHdmi, RateMeasuresFromFrameTicks) {
    g_Direct_Compression = false;  // the measures need no pictures
    start(440, 1080);
    const std::vector<uint8_t> frame = pattern_frame();
    // Tick of frame i (from 1) at 25 frames a second from 100000.
    auto tick25 = [](int i) { return 100000 + (i - 1) * 40; };
    EXPECT_EQ(cap->Format_fps(), 0.0f) << "no frame yet";
    for (int i = 1; i <= 131; ++i) {
        deliver(frame, tick25(i));
        if (i == 1) {
            EXPECT_EQ(cap->Format_fps(), 25.0f);
        }  // the format's rate from the first frame on
        if (i == 30) {
            EXPECT_EQ(cap->Measured_fps(), 0.0f);
        }  // before frame 131 of the first run
        if (i == 50) {
            EXPECT_EQ(cap->Running_Fps(), 0);
        }  // 50000 / (tick - 0)
        if (i == 99) {
            EXPECT_EQ(cap->Running_Fps(), 0);
        }
        if (i == 100) {
            EXPECT_EQ(cap->Running_Fps(), 25);
        }
    }
    EXPECT_EQ(cap->HDMI_10_mill(), 400);
    EXPECT_EQ(cap->Measured_fps(), 25.0f);
    EXPECT_EQ(events, 131);

    // A new run keeps the old ticks until it reaches those counts again; frames 31 to
    // 131 at 30 frames a second (3336 ms) measure 30.
    cap->Capture_Run();
    const int32_t base = 500000;
    for (int i = 1; i <= 131; ++i) {
        const int32_t t = i <= 31 ? base + (i - 1) * 33 : base + 30 * 33 + (i - 31) * 3336 / 100;
        deliver(frame, t);
        if (i == 25) {
            EXPECT_EQ(cap->HDMI_10_mill(), tick25(31) - (base + 20 * 33));
        }  // old 31, new 21
    }
    EXPECT_EQ(cap->Measured_fps(), 30.0f);
    EXPECT_EQ(cap->HDMI_10_mill(), 330);
}

// The camera stopped (the replay window, Stop Camera) or paused and run again: the running
// rate counts the new run's frames only, never a span over the stop.
TEST_F(CaptureHdmi, TheRunningRateAfterAStopOrAPauseCountsTheNewRunsFramesOnly) {
    g_Direct_Compression = false;
    start(440, 1080);
    const std::vector<uint8_t> frame = pattern_frame();
    for (int i = 1; i <= 100; ++i) deliver(frame, 100000 + (i - 1) * 20);
    ASSERT_EQ(cap->Running_Fps(), 50);
    int32_t base = 100000;
    for (const bool pause : {false, true}) {
        SCOPED_TRACE(pause ? "paused" : "stopped");
        if (pause) {
            cap->Pause_Capture();
            cap->UnPause_Capture();
        } else {
            cap->Stop_Capture();
            cap->Capture_Run();
        }
        base += 600000;  // ten minutes in the replay window
        for (int i = 1; i <= 120; ++i) {
            deliver(frame, base + (i - 1) * 20);
            ASSERT_EQ(cap->Running_Fps(), 50) << "frame " << i;
        }
    }
}

TEST_F(CaptureHdmi, RunningRateMeasuresWhileTheTickIsNegative) {
    // After about 24.8 days the 32-bit tick reads negative: the first measurement, from
    // no previous mark, must still start the 50-frame cycle.
    g_Direct_Compression = false;
    start(440, 1080);
    const std::vector<uint8_t> frame = pattern_frame();
    for (int i = 1; i <= 100; ++i) deliver(frame, -2000000000 + (i - 1) * 40);
    EXPECT_EQ(cap->Running_Fps(), 25);
}

TEST_F(CaptureHdmi, CropSwitchOffRaisesTheEventWithoutCompressing) {
    start(440, 1080);
    cap->Do_CROP(false);
    deliver(pattern_frame(), 100000);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(cap->Direct_Compressed_Num(), 0);
}

TEST_F(CaptureHdmi, EventSelectorChoosesTheEvent) {
    start(440, 1080);
    int clean = 0;
    cap->HDMIreceivedclean = [&] { ++clean; };
    const std::vector<uint8_t> frame = pattern_frame();
    for (int16_t sel : {2, 3, 1}) {
        cap->Event_to_Send(sel);
        deliver(frame, 100000 + 40 * sel);
    }
    EXPECT_EQ(clean, 1);
    EXPECT_EQ(events, 1);
}

TEST_F(CaptureHdmi, SimulatedCameraFramesPassTheWholePath) {
    save_source("Simulated finish camera", "0");
    cls_Capture_HDMI c;
    c.set_HDMI_Crop(440, 1080);
    c.Do_CROP(true);
    ASSERT_TRUE(c.Set_Source_from_Saved());
    int n = 0;
    c.HDMIreceived = [&] { ++n; };
    c.Capture_Run();
    for (int i = 0; i < 3; ++i) {
        clock.advance(40);
        simulate_frames(1);
    }
    EXPECT_EQ(n, 3);
    EXPECT_EQ(c.last_Capture_delta(), 40);
    EXPECT_EQ(c.Direct_Compressed_Num(), 3);
    EXPECT_GT(c.Last_JPG_Compressed_Size(), 1000);
    c.Stop_Capture();
    EXPECT_EQ(simulate_frames(1), 0);
}

TEST_F(CaptureHdmi, PreviewAndRunningArmDrawing) {
    start(440, 1080);
    const std::vector<uint8_t> frame = pattern_frame();
    for (int i = 1; i <= 25; ++i) deliver(frame, 100000 + 40 * i);  // indicator at 25
    platform::PictureBox box("Picture_preview");
    box.set_image_size(110, 270);
    cap->Draw_Cropped_DIB(box);
    // The crop fills the box: its middle shows the frame's column 960, row 540.
    const platform::gdi::Colour mid = platform::gdi::GetPixel(box.hDC(), 55, 135);
    EXPECT_NEAR(platform::gdi::blue_of(mid) | (platform::gdi::green_of(mid) << 8), 960, 4);
    EXPECT_NEAR(platform::gdi::red_of(mid), 540 & 255, 4);

    // Position 25 points right: a red hand from the right edge to the centre.
    cap->Draw_Running_Arm_2(box, platform::gdi::RGB(255, 0, 0));
    EXPECT_EQ(platform::gdi::GetPixel(box.hDC(), 100, 135), platform::gdi::RGB(255, 0, 0));
    EXPECT_EQ(platform::gdi::GetPixel(box.hDC(), 10, 135), box.BackColor());  // cleared
    EXPECT_EQ(platform::gdi::GetPixel(box.hDC(), 55, 20), box.BackColor());
}
