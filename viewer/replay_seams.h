#pragma once
// Where the replay window reaches the members that judging, results, printing,
// marathon and the capture station add to it or to their own windows. Each slot is
// filled by the part that owns it when the program starts; an empty slot means that
// part is not in the program yet: the step that uses it does nothing, and a query
// answers 0 (no place, no finish field).
#include <cstdint>
#include <functional>
#include <string>

namespace kw {

struct ReplaySeams {
    // --- judging -------------------------------------------------------------------
    // Lane markers from the open recording's header.
    std::function<void()> load_lanes_from_file;
    // Lane markers, goal line and top delimiter from the settings file.
    std::function<void()> load_lane_setup;
    // The window's goal line object from the open recording's header.
    std::function<void()> initialize_obj_line;
    // Result rows of the results window emptied (the replay window's Clear_Results).
    std::function<void()> clear_results;
    // Lane results of heat 1 reloaded, sorted and shown.
    std::function<void()> complete_result_array;
    // Time, click time and field of all 16 lane results set to 0.
    std::function<void()> clear_result_array;
    // The overlay layer at the shown size; cleared; redrawn with the field.
    std::function<void()> create_obj_graphics;
    std::function<void()> clear_graphics;
    std::function<void()> new_graphics;
    // Lays the overlay over the picture; redraws it (refresh, start-camera flags).
    std::function<void()> blit_graphics;
    std::function<void(bool refresh, bool start_camera)> draw_graphics;
    // Marks a lane with a result code (0: the shown field's heat time).
    std::function<void(int16_t lane, int32_t code, bool plus)> attach_time;
    // Place of a lane (0 when none); finish field of a place (0 when none).
    std::function<int16_t(int16_t lane)> lane_to_place;
    std::function<int32_t(int16_t place)> go_to_goal_field;
    // The magnifier is on; draws it.
    std::function<bool()> zoom_on;
    std::function<void()> do_rgb_zoom;
    // Automatic detection: its window's labels emptied when it is visible; the
    // per-field hooks of the redraw (HSL plot and pixel test, lane test).
    std::function<void()> auto_detect_clear_labels;
    std::function<void()> auto_detect_field_drawn;

    // --- results and printing ------------------------------------------------------
    std::function<void(int32_t local_mill)> results_orig_start_local_time;
    std::function<void()> results_display_original_start_time;
    // Slider to the finish field of place index + 1 and redraw.
    std::function<void(int16_t index)> results_goto_field;
    std::function<void()> results_clear_results;
    std::function<void()> results_clear_heat_data;
    std::function<void(bool visible)> results_visible;
    // The results window's event label: caption and tool tip.
    std::function<void(const std::string& event_name)> results_event_label;
    // Printer set-up, print footer, event logo, print preview window loaded hidden.
    std::function<void()> setup_printer;
    std::function<void()> make_print_footer;
    std::function<void()> load_logo;
    std::function<void()> load_print_preview;

    // --- marathon ------------------------------------------------------------------
    // The finish-time window: clock time text of the shown field and its ms since
    // midnight (it then recomputes its elapsed time).
    std::function<void(const std::string& text, int32_t local_mill)> marathon_field_time;
};
ReplaySeams& replay_seams();

}  // namespace kw
