// A real capture device, when the machine has one: it is listed before the
// simulation, describes its formats, and delivers a frame of the chosen size.
#include "platform/video_v4l2.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/vb_error.h"
#include "platform/video.h"
#include "tests/support/fixture.h"

using namespace platform::video;

namespace {

class VideoV4l2 : public kw::test::Fixture {};

struct Counter : IVideoCapEvent {
    int frames = 0;
    Frame last;
    void OnRGBEvent(const Frame& f) override {
        ++frames;
        last = f;
    }
    void on_source_lost(const std::string&) override {}
};

}  // namespace

TEST_F(VideoV4l2, FirstDeviceDeliversFramesOfItsFormat) {
    platform::clock::set_source(nullptr);
    SourceList devices = enumerate_v4l2_sources();
    if (devices.empty()) GTEST_SKIP() << "no V4L2 capture device on this machine";
    CaptureComponent c;
    ASSERT_TRUE(c.SelectSource("video:1"));
    EXPECT_EQ(c.GetProperty("sourceFriendlyName"), devices[0]->friendly_name());
    if (devices[0]->formats().empty()) GTEST_SKIP() << "device offers no format we can read";
    const VideoInfoHeader& v = c.GetVideoInfoHeader();
    Counter r;
    c.AdviseSink(&r);
    try {
        c.StartCapture();
    } catch (const platform::VbError& e) {
        GTEST_SKIP() << "device busy or refusing: " << e.description();
    }
    QElapsedTimer t;
    t.start();
    while (r.frames < 3 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    c.StopCapture();
    ASSERT_GE(r.frames, 1);
    EXPECT_EQ(r.last.width, v.bmiHeader.biWidth);
    EXPECT_EQ(r.last.size, static_cast<int32_t>(v.bmiHeader.biSizeImage));
    // The driver's time lies in the recent past of the program's tick.
    const int32_t age = platform::clock::tick_diff(platform::clock::tick_ms(), r.last.capture_tick);
    EXPECT_GE(age, 0);
    EXPECT_LT(age, 10000);
}
