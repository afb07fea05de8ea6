// A camera that goes away mid-stream: the capture object stops, keeps what the frames
// left, and reports "Camera lost: <name>: <reason>" to the trace, the event log and
// its watcher.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "capture/capture_hdmi.h"
#include "core/globals.h"
#include "core/trace.h"
#include "platform/profile.h"
#include "platform/trace_channel.h"
#include "platform/v4l2_io.h"
#include "platform/vb_error.h"
#include "platform/video_simulated.h"
#include "tests/capture/video_test_sources.h"
#include "tests/platform/v4l2_devices.h"
#include "tests/support/fixture.h"
#include "tests/support/trace_viewer.h"

using namespace platform::video;

namespace {

// Serves both as the friendly name written to the ini file and as the name expected inside the
// loss messages, so the two must stay the same text.
constexpr const char* kSimulated = "Simulated finish camera";

struct Watcher : kw::CameraWatcher {
    std::vector<std::string> messages;
    // Runs inside the camera_lost call, after the message is stored, so a test can act while the
    // capture object is still reporting the loss.
    std::function<void()> inside;
    void camera_lost(const std::string& message) override {
        messages.push_back(message);
        if (inside) inside();
    }
};

class CameraLost : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        // Stays empty when the variable was not set, which tells TearDown to unset it again
        // instead of restoring a value.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = old;
        ::setenv("XDG_RUNTIME_DIR", temp_dir().c_str(), 1);
        g_Ini_file_path = (temp_dir() / "Kelpwave_HDMI.ini").string();
        g_Data_Folder = temp_dir().string();
        g_Direct_Compression = true;
        g_JPG_Quality = 80;
    }
    void TearDown() override {
        // The capture object holds the address of watcher and a callback that counts into events.
        // Both members are declared after cap and so would be destroyed before it; releasing cap
        // here ends it while they still exist.
        cap.reset();
        platform::v4l2::set_io(nullptr);
        platform::trace_channel::disconnect();
        if (old_runtime_)
            ::setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        Fixture::TearDown();
    }

    // A capture object on the saved source, cropped, watched and running.
    void start(const std::string& source) {
        // The source is chosen through the ini file because Set_Source_from_Saved takes no name.
        // The function returns void because the ASSERT macros need that; a failed one leaves only
        // start(), not the calling test.
        platform::profile::write("capturesettings", "friendlyname", source, g_Ini_file_path);
        platform::profile::write("capturesettings", "videoproperty", "0", g_Ini_file_path);
        cap = std::make_unique<cls_Capture_HDMI>();
        cap->set_HDMI_Crop(440, 1080);
        cap->Do_CROP(true);
        ASSERT_TRUE(cap->Set_Source_from_Saved());
        cap->set_camera_watcher(&watcher);
        cap->HDMIreceived = [this] { ++events; };
        cap->Capture_Run();
        ASSERT_TRUE(cap->Running());
    }

    // Frames of the simulated camera, 40 ms apart; the number delivered.
    int frames(int n) {
        // The clock moves before each frame, so no two share a tick. Calls made after the camera
        // has failed add 0, so the result can be less than n.
        int got = 0;
        for (int i = 0; i < n; ++i) {
            clock.advance(40);
            got += simulate_frames(1);
        }
        return got;
    }

    std::string event_log() const {
        return kw::test::read_file(temp_dir() / "Kelpwave_eventlog.txt");
    }

    std::optional<std::string> old_runtime_;
    // No devices: the simulated camera is video:1, driven by hand.
    kw::test::FakeDevices devs{std::vector<kw::test::FakeDevice>{}};
    std::unique_ptr<cls_Capture_HDMI> cap;
    Watcher watcher;
    int events = 0;
};

}  // namespace

TEST_F(CameraLost, ACameraFailingMidStreamStopsCaptureAndIsReported) {
    kw::test::TraceViewer viewer(platform::trace_channel::socket_path());
    Reset_Trace_Window_Search();
    start(kSimulated);
    ASSERT_EQ(frames(3), 3);
    // Counted from here, not from the start of the run: the three frames already delivered plus
    // two more give the 5 events checked below, and the third call of the next loop meets the
    // failure.
    fail_simulated_cameras_after(2, "test unplug");
    EXPECT_EQ(frames(5), 2) << "two more frames, then the camera is gone";
    // Read after the loss and compared again after three more frame attempts, to show that a
    // stopped capture leaves its last results alone.
    const int32_t last_tick = cap->last_Capture_mill();
    const int32_t last_size = cap->Last_JPG_Compressed_Size();

    const std::string message = "Camera lost: Simulated finish camera: test unplug";
    EXPECT_EQ(watcher.messages, std::vector<std::string>{message});
    EXPECT_EQ(cap->camera_lost_message(), message);
    EXPECT_EQ(cap->Last_Error(), "test unplug");
    EXPECT_FALSE(cap->Running());
    // Including the line end in the search proves that nothing follows the reason on the log line.
    EXPECT_NE(event_log().find(message + "\r\n"), std::string::npos) << event_log();
    EXPECT_TRUE(viewer.received(message));
    EXPECT_TRUE(dialogs.messages().empty()) << "nothing waits for the operator";

    // Nothing after the loss is announced; what the frames left stays.
    EXPECT_EQ(frames(3), 0);
    EXPECT_EQ(events, 5);
    EXPECT_EQ(cap->HDMI_events(), 5);
    EXPECT_EQ(cap->Direct_Compressed_Num(), 5);
    EXPECT_EQ(cap->last_Capture_mill(), last_tick);
    EXPECT_EQ(cap->Last_JPG_Compressed_Size(), last_size);
    EXPECT_EQ(cap->Failed_Frame_Num(), 0);

    // The camera is back: a new run captures again and forgets the loss.
    cap->Capture_Run();
    EXPECT_EQ(frames(2), 2);
    // The callback set in start() survives the loss: 5 events before it plus 2 from the new run.
    EXPECT_EQ(events, 7);
    EXPECT_TRUE(cap->camera_lost_message().empty());
    EXPECT_EQ(watcher.messages.size(), 1u);
}

TEST_F(CameraLost, AnUnpluggedGrabberEndsCaptureWithItsNameAndWhy) {
    platform::v4l2::ScriptedIo io;
    platform::v4l2::set_io(&io);
    set_device_provider(nullptr);  // the machine's devices: the scripted grabber
    auto& grabber = io.add(kw::test::v4l2::hdmi_grabber());
    platform::v4l2::ScriptedFrame f;
    f.payload.assign(1920 * 1080 * 2, 128);
    f.timestamp_us = io.monotonic_us();
    grabber.frames = {f, f};
    // The jump in sequence number stands for frames the driver dropped: going from 0 to 3 leaves
    // out 1 and 2, the two lost frames expected below.
    grabber.frames[1].sequence = 3;
    start("unicam");
    io.ready();
    EXPECT_EQ(events, 2);
    io.unplug(grabber.path);
    io.ready();

    const std::string message = "Camera lost: unicam: the device was disconnected (No such device)";
    EXPECT_EQ(watcher.messages, std::vector<std::string>{message});
    EXPECT_NE(event_log().find(message + "\r\n"), std::string::npos) << event_log();
    EXPECT_FALSE(cap->Running());
    EXPECT_EQ(cap->HDMI_events(), 2);
    EXPECT_EQ(cap->Lost_Frame_Num(), 2u) << "the frames lost before stay counted";
    // Checked while cap still exists, so the loss itself must have unmapped the buffers and closed
    // the device, not the destructor.
    EXPECT_EQ(grabber.mapped, 0);
    EXPECT_EQ(grabber.open_count, 0);

    // Starting a camera that is gone is reported, as any refused start.
    dialogs.answer_msgbox();
    cap->Capture_Run();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0],
              "Capture_run error at 4 description = Cannot open /dev/video0: No such device");
}

TEST_F(CameraLost, TheWatcherMayReleaseTheCaptureObject) {
    start(kSimulated);
    // Destroys the capture object from within its own report, so the code that calls the watcher
    // must not touch the object's members afterwards.
    watcher.inside = [this] { cap.reset(); };
    fail_simulated_cameras_after(1, "driver error");
    EXPECT_EQ(frames(2), 1);
    EXPECT_EQ(cap, nullptr);
    EXPECT_EQ(watcher.messages.size(), 1u);
    EXPECT_NE(event_log().find("Camera lost: Simulated finish camera: driver error"),
              std::string::npos);
}

TEST_F(CameraLost, AnEventLogThatCannotBeWrittenStillReachesTheWatcher) {
    for (const bool as_built : {true, false}) {
        SCOPED_TRACE(as_built ? "run as built" : "development run");
        watcher.messages.clear();
        // Decides how the failing log write surfaces: trapped, it ends in a "Log error" box;
        // untrapped, it leaves frames() as a VbError.
        g_Error_Trapping = as_built;
        start(kSimulated);
        // Changed only after start(), so the capture starts with a valid folder and the report of
        // the loss is what meets the missing one.
        g_Data_Folder = (temp_dir() / "no_such_folder").string();
        fail_simulated_cameras_after(0, "gone");
        if (as_built) {
            dialogs.answer_msgbox();
            EXPECT_EQ(frames(1), 0);
            ASSERT_FALSE(dialogs.messages().empty());
            EXPECT_EQ(dialogs.messages().back().rfind("Log error", 0), 0u);
        } else {
            EXPECT_THROW(frames(1), platform::VbError) << "a development run stops there";
        }
        // Holds in both rounds: the watcher is told exactly once, even when the log error leaves
        // as an exception.
        EXPECT_EQ(watcher.messages.size(), 1u);
        EXPECT_FALSE(cap->Running());
        // Gives the next round a valid folder to start with.
        g_Data_Folder = temp_dir().string();
    }
}
