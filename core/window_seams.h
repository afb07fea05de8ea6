#pragma once
// Where the start, settings and older options windows reach windows of later parts of
// the program: the capture window, the replay window, the about and automatic
// detection windows and the recording file object. Each slot is filled by the part
// that owns the window when the program starts; an empty slot means that part is not
// in the program yet, and the step that uses it does nothing (a query answers false).
#include <functional>
#include <string>

namespace kw {

struct WindowSeams {
    // The capture window: its rotate switch for the next crop set-up, the crop set-up of
    // its capture object (created when missing), whether the saved source is connected,
    // selecting the saved source (or showing the source selection window), and showing
    // the window itself.
    std::function<void(bool)> set_capture_rotate;
    std::function<void()> set_obj_capture_crop;
    std::function<bool()> found_friendly;
    std::function<void()> set_source_and_property;
    std::function<void()> show_capture_window;
    // The replay window, beyond showing and hiding it (kw::startup_seams().replay_form):
    // sizing it for marathon use, showing the marathon windows in marathon mode, and
    // re-laying it for marathon mode.
    std::function<void()> set_marathon_start_size;
    std::function<void()> activate_marathon;
    std::function<void()> marathon_options;
    // The about window.
    std::function<void()> do_about;
    // The automatic finish detection window, shown.
    std::function<void()> show_auto_detect;
    // The recording file object's header test on a new recording at path.
    std::function<void(const std::string& path)> qx3_header_test;
};
WindowSeams& window_seams();

}  // namespace kw
