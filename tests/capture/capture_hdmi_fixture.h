#pragma once
// What the capture object's tests share: a capture object on fake cameras, frames
// delivered through the camera as the component does, and test frames of known pixels.
#include <turbojpeg.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

#include "capture/capture_hdmi.h"
#include "capture/frame_intake.h"
#include "capture/hdmi_support.h"
#include "capture/jpeg_codec.h"
#include "capture/videobuff.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "platform/form.h"
#include "platform/graphics.h"
#include "platform/picture_box.h"
#include "platform/profile.h"
#include "platform/vb_error.h"
#include "shell/shutdown.h"
#include "tests/capture/video_test_sources.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fixture.h"

namespace kw::test {

using namespace platform::video;

// A 1920x1080 frame whose pixel at column x, row y (from the top) holds blue = x & 255,
// green = x >> 8, red = y & 255.
inline std::vector<uint8_t> pattern_frame(int w = 1920, int h = 1080) {
    std::vector<uint8_t> f(static_cast<size_t>(bgr_frame_size(w, h)));
    for (int y = 0; y < h; ++y) {
        uint8_t* row = f.data() + static_cast<size_t>(h - 1 - y) * bgr_stride(w);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = static_cast<uint8_t>(x & 255);
            row[3 * x + 1] = static_cast<uint8_t>(x >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(y & 255);
        }
    }
    return f;
}

// The source column and row (y & 255) that the pattern gives for a pixel of a bitmap.
inline std::pair<int, int> source_of(const cDIBSection& dib, int x, int y) {
    const uint8_t* p = dib.DIBSectionBitsPtr() +
                       static_cast<size_t>(dib.Height() - 1 - y) * dib.BytesPerScanLine() + 3 * x;
    return {p[0] | (p[1] << 8), p[2]};
}

// A frame of noise around grey, amp the noise's spread (0 flat, 255 full).
inline std::vector<uint8_t> noise_frame(int amp, uint32_t seed = 777) {
    std::vector<uint8_t> f(static_cast<size_t>(bgr_frame_size(1920, 1080)));
    for (auto& b : f) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(128 - amp / 2 + static_cast<int>((seed >> 24) * amp / 255));
    }
    return f;
}

class CaptureHdmi : public Fixture {
  protected:
    FakeShell shell;
    void SetUp() override {
        Fixture::SetUp();
        g_Ini_file_path = (temp_dir() / "Kelpwave_HDMI.ini").string();
        g_Direct_Compression = true;
        g_JPG_Quality = 80;
        shell.on_stop_capture = [this] {
            ++stops;
            if (cap) cap->Stop_Capture();
        };
    }
    void TearDown() override {
        cap.reset();
        Fixture::TearDown();
    }

    void save_source(const std::string& name, const std::string& format) {
        platform::profile::write("capturesettings", "friendlyname", name, g_Ini_file_path);
        platform::profile::write("capturesettings", "videoproperty", format, g_Ini_file_path);
    }

    // A capture object on the saved camera 1, cropped and running, counting its events.
    void start(int16_t cw, int16_t ch, bool rotate = false) {
        save_source("Cam", "0");
        cap = std::make_unique<cls_Capture_HDMI>();
        cap->ID_string("obj_Capture_HDMI");
        cap->Capture_Rotate_RGB(rotate);
        cap->set_HDMI_Crop(cw, ch);
        cap->Do_CROP(true);
        ASSERT_TRUE(cap->Set_Source_from_Saved());
        cap->HDMIreceived = [this] {
            ++events;
            // The owner copies the JPEG inside the event: it must be whole there.
            if (g_Direct_Compression && cap->Last_JPG_Compressed_Size() > 0)
                last_jpeg.assign(cap->Last_JPG_addr(),
                                 cap->Last_JPG_addr() + cap->Last_JPG_Compressed_Size());
        };
        cap->Capture_Run();
        g_Capture_Running = true;
    }

    // Delivers one frame through the camera, as the component does.
    void deliver(const std::vector<uint8_t>& frame, int32_t tick, int32_t size = -1, int w = 1920,
                 int h = 1080) {
        auto& state = *devs[1].state;
        ASSERT_TRUE(state.running) << "camera not running";
        Frame f;
        f.data = frame.data();
        f.size = size >= 0 ? size : static_cast<int32_t>(frame.size());
        f.width = w;
        f.height = h;
        f.capture_tick = tick;
        clock.set_tick(tick);
        state.sink(f);
    }

    // A 50 f/s simulated camera in real time, cropped to 80 x 240 on the intake thread.
    void real_time_intake_camera() {
        platform::clock::set_source(nullptr);
        intake_camera(false);
    }

    // The simulated camera driven by hand, its frames taken on the intake thread
    // (simulate_frames_on_camera_thread), cropped to 80 x 240.
    void manual_intake_camera() { intake_camera(true); }

    void intake_camera(bool manual) {
        set_simulation_manual(manual);
        set_simulated_formats({{320, 240, 200000, FOURCC_SIM}});
        save_source(SimulatedCamera::kFriendlyName, "0");
        cap = std::make_unique<cls_Capture_HDMI>();
        cap->set_intake_thread(true);
        cap->set_HDMI_Crop(80, 240);
        cap->Do_CROP(true);
        ASSERT_TRUE(cap->Set_Source_from_Saved());
    }

    FakeDevices devs{
        {{"Other", {hd()}}, {"Cam", {hd(), hd(200000), {1280, 720, 400000, FOURCC_YUYV}}}}};
    std::unique_ptr<cls_Capture_HDMI> cap;
    int events = 0;
    int stops = 0;
    std::vector<uint8_t> last_jpeg;

    // The text of the error report window, "" when nothing was reported.
    static std::string report() {
        auto* f = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
        return f ? f->report_text() : "";
    }
};

}  // namespace kw::test
