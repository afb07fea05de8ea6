// The whole program wired over the simulated camera, for test programs that link the
// shell (kw_test_support itself links nothing above core, so this is header-only).
#pragma once

#include "platform/form.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "shell/wiring.h"
#include "station/capture_window.h"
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

}  // namespace kw::test
