// The capture object's run control: runs started, stopped and released, also while a
// stop lets events through, and what a stop keeps.
#include "tests/capture/capture_hdmi_fixture.h"

using namespace platform::video;
using kw::test::CaptureHdmi;
using kw::test::pattern_frame;

TEST_F(CaptureHdmi, RunControlAndRelease) {
    save_source("Cam", "0");
    auto& state = *devs[1].state;
    {
        cls_Capture_HDMI c;
        c.Stop_Capture();  // not running: the component is not asked
        c.Pause_Capture();
        EXPECT_FALSE(c.Paused());
        ASSERT_TRUE(c.Set_Source_from_Saved());
        c.Capture_Run();
        EXPECT_TRUE(c.Running());
        EXPECT_TRUE(state.running);
        c.Pause_Capture();
        EXPECT_TRUE(c.Paused());
        EXPECT_TRUE(c.Running());
        EXPECT_FALSE(state.running);
        c.UnPause_Capture();
        EXPECT_FALSE(c.Paused());
        EXPECT_TRUE(state.running);
        c.UnAdvise();
        c.Advise();
        c.Advise();  // one registration only: each frame reaches the object once
        c.set_HDMI_Crop(440, 1080);
        c.Do_CROP(true);
        int announced = 0;
        c.HDMIreceived = [&] { ++announced; };
        const int32_t before = c.HDMI_events();
        const std::vector<uint8_t> frame = pattern_frame();
        Frame f;
        f.data = frame.data();
        f.size = static_cast<int32_t>(frame.size());
        f.width = 1920;
        f.height = 1080;
        f.capture_tick = 100000;
        state.sink(f);
        EXPECT_EQ(c.HDMI_events(), before + 1);
        EXPECT_EQ(announced, 1);
    }
    EXPECT_FALSE(state.running);  // release stops the camera

    // Without a source the run reports the component's error and nothing crashes.
    cls_Capture_HDMI c;
    dialogs.answer_msgbox();
    c.Capture_Run();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].rfind("Capture_run error at 4 description = ", 0), 0u);
    c.xDelete_ocapture();
    EXPECT_EQ(c.FriendlyName(), "");
}

// The stop of a failed crop and of storing a frame lets
// events through for about a second: Exit may release the capture object there. What
// follows the stop leaves the released object alone and reports nothing.
TEST_F(CaptureHdmi, CaptureObjectReleasedDuringTheStopIsLeftAlone) {
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<uint8_t> frame = pattern_frame();
    const std::vector<Case> cases = {
        {"short frame", [&] { deliver(frame, 100000, static_cast<int32_t>(frame.size()) - 5760); }},
        {"store after a frame",
         [&] {
             deliver(frame, 100000);
             cap->Store_HDMI_Buffer();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(start(440, 1080));
        const size_t stored = g_Frame_Collection.size();
        shell.on_stop_capture = [this] {
            if (cap) cap->Stop_Capture();
            // Exit's release, handled by the stop's pump.
            QMetaObject::invokeMethod(
                qApp, [this] { cap.reset(); }, Qt::QueuedConnection);
        };
        c.act();  // a box would fail the test
        EXPECT_EQ(cap, nullptr) << "the stop let no events through";
        EXPECT_EQ(report(), "");
        EXPECT_EQ(g_Frame_Collection.size(), stored);
        cap.reset();
        platform::unload_all();
    }
}

// The stop clears the linear switch only: Post_linear is the owner's, which sets it at
// every start.
TEST_F(CaptureHdmi, StopKeepsPostLinearAndReleaseTheStoredFrames) {
    ASSERT_NO_FATAL_FAILURE(start(80, 240));
    cap->Post_linear(true);
    for (int k = 0; k < 3; ++k) g_Frame_Collection.push_back(std::make_unique<CVideobuff_RGB>());
    cap->Stop_Capture();
    EXPECT_TRUE(cap->Post_linear());
    cap->Ext_terminate();
    EXPECT_TRUE(g_Frame_Collection.empty());
}
