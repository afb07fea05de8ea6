// The whole program wired over the simulated camera, for test programs that link the
// shell (kw_test_support itself links nothing above core, so this is header-only).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "capture/capture_hdmi.h"
#include "platform/clock.h"
#include "platform/form.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "shell/wiring.h"
#include "station/capture_window.h"
#include "tests/support/fixture.h"
#include "viewer/replay_window.h"

namespace kw::test {

// Offers only the simulated camera, stepped by the test, and wires the program.
inline void wire_with_simulated_camera() {
    namespace video = platform::video;
    video::set_device_provider([] { return video::SourceList{}; });
    video::set_simulated_formats({{320, 240, 200000, video::FOURCC_SIM}});
    video::set_simulation_manual(true);
    kw::wire_program();
}

// Releases the camera and every window, then undoes wire_with_simulated_camera.
inline void unwire_with_simulated_camera() {
    if (auto* cw = kw::station::capture_window_if_loaded()) cw->Terminate_obj_Capture_HDMI();
    platform::unload_all();
    kw::release_instance_lock();
    kw::unwire_program();
    namespace video = platform::video;
    video::set_simulation_manual(false);
    video::set_simulated_formats({});
    video::set_device_provider(nullptr);
}

// Camera frames 20 ms apart on the clock, each handed over to the capture window before the
// next.
inline void camera_frames(Form_capture_multi_file& capture, platform::clock::FakeClock& clock,
                          int n) {
    for (int k = 0; k < n; ++k) {
        clock.advance(20);
        platform::video::simulate_frames(1);
        ASSERT_TRUE(
            pump_until([&] { return !capture.obj_Capture_HDMI()->frames_queued(); }, 30000));
    }
}

// The camera's frames are stamped by its own schedule, which the program's waits (on the
// fake clock) leave behind: it delivers until it is at the clock again. said tells what
// else the test knows when a frame does not come.
inline void camera_catch_up(Form_capture_multi_file& capture, platform::clock::FakeClock& clock,
                            const std::function<std::string()>& said = {}) {
    cls_Capture_HDMI& camera = *capture.obj_Capture_HDMI();
    for (int k = 0;
         k < 100000 && platform::clock::tick_diff(clock.tick_ms(), camera.last_Capture_mill()) > 20;
         ++k) {
        ASSERT_EQ(platform::video::simulate_frames(1), 1)
            << "camera on " << camera.Running() << ", its last frame at "
            << camera.last_Capture_mill() << ", the clock at " << clock.tick_ms()
            << (said ? said() : "");
        ASSERT_TRUE(pump_until([&] { return !camera.frames_queued(); }, 30000));
    }
}

}  // namespace kw::test
