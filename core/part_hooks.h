#pragma once
// Calls from a lower part of the program into a higher one, and into parts that are not
// built yet (judging, results, printing, marathon, capture station, about, automatic
// detection). This is the one file that holds them. Each hook
// names the part that connects it in the shell's wiring (shell/wiring.cpp); a part that
// can link its caller's callee replaces its hooks by direct calls when it is built. A
// test checks that, once the program is wired, no hook of a built part is left
// unconnected. Calling an unconnected hook traces that its part is missing (once per
// hook) and answers the type's zero value.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class Form;
}

namespace kw {

class HookBase {
  public:
    HookBase(const char* name, const char* part);
    HookBase(const HookBase&) = delete;
    HookBase& operator=(const HookBase&) = delete;
    virtual ~HookBase() = default;
    const char* name() const { return name_; }
    const char* part() const { return part_; }
    virtual bool connected() const = 0;
    virtual void disconnect() = 0;

  protected:
    // Traces the first call of an unconnected hook.
    void note_missing() const;

  private:
    const char* name_;
    const char* part_;
    mutable bool noted_ = false;
};

template <class Sig>
class Hook;

template <class R, class... A>
class Hook<R(A...)> final : public HookBase {
  public:
    using HookBase::HookBase;
    void connect(std::function<R(A...)> fn) { fn_ = std::move(fn); }
    bool connected() const override { return static_cast<bool>(fn_); }
    void disconnect() override { fn_ = nullptr; }
    R operator()(A... args) const {
        if (fn_) return fn_(std::forward<A>(args)...);
        note_missing();
        if constexpr (!std::is_void_v<R>) return R{};
    }

  private:
    std::function<R(A...)> fn_;
};

struct PartHooks {
    // --- judging: lane results, the overlay, the zoom inset, automatic detection ----
    // Lane markers from the open recording's header.
    Hook<void()> load_lanes_from_file{"load_lanes_from_file", "judging"};
    // Lane markers, goal line and top delimiter from the settings file.
    Hook<void()> load_lane_setup{"load_lane_setup", "judging"};
    // The replay window's goal line object from the open recording's header.
    Hook<void()> initialize_obj_line{"initialize_obj_line", "judging"};
    // Lane results of heat 1 reloaded, sorted and shown.
    Hook<void()> complete_result_array{"complete_result_array", "judging"};
    // Time, click time and field of all 16 lane results set to 0.
    Hook<void()> clear_result_array{"clear_result_array", "judging"};
    // The overlay layer at the shown size; cleared; redrawn with the field.
    Hook<void()> create_obj_graphics{"create_obj_graphics", "judging"};
    Hook<void()> clear_graphics{"clear_graphics", "judging"};
    Hook<void()> new_graphics{"new_graphics", "judging"};
    // Lays the overlay over the picture; redraws it (refresh, start-camera flags).
    Hook<void()> blit_graphics{"blit_graphics", "judging"};
    Hook<void(bool refresh, bool start_camera)> draw_graphics{"draw_graphics", "judging"};
    // Marks a lane with a result code (0: the shown field's heat time).
    Hook<void(int16_t lane, int32_t code, bool plus)> attach_time{"attach_time", "judging"};
    // Place of a lane (0 when none); finish field of a place (0 when none).
    Hook<int16_t(int16_t lane)> lane_to_place{"lane_to_place", "judging"};
    Hook<int32_t(int16_t place)> go_to_goal_field{"go_to_goal_field", "judging"};
    // The zoom inset is on; draws it.
    Hook<bool()> zoom_on{"zoom_on", "judging"};
    Hook<void()> do_rgb_zoom{"do_rgb_zoom", "judging"};
    // Automatic detection: its window's labels emptied when it is visible; the
    // per-field work of the redraw; its window shown.
    Hook<void()> auto_detect_clear_labels{"auto_detect_clear_labels", "auto-detect"};
    Hook<void()> auto_detect_field_drawn{"auto_detect_field_drawn", "auto-detect"};
    Hook<void()> show_auto_detect{"show_auto_detect", "auto-detect"};

    // --- results and printing ------------------------------------------------------
    // Result rows of the results window emptied.
    Hook<void()> clear_results{"clear_results", "results"};
    Hook<void(int32_t local_mill)> results_orig_start_local_time{"results_orig_start_local_time",
                                                                 "results"};
    Hook<void()> results_display_original_start_time{"results_display_original_start_time",
                                                     "results"};
    // Slider to the finish field of place index + 1 and redraw.
    Hook<void(int16_t index)> results_goto_field{"results_goto_field", "results"};
    Hook<void()> results_clear_results{"results_clear_results", "results"};
    Hook<void()> results_clear_heat_data{"results_clear_heat_data", "results"};
    Hook<void(bool visible)> results_visible{"results_visible", "results"};
    // The results window's event label: caption and tool tip.
    Hook<void(const std::string& event_name)> results_event_label{"results_event_label", "results"};
    // Printer set-up, print footer, event logo, print preview window loaded hidden.
    Hook<void()> setup_printer{"setup_printer", "printing"};
    Hook<void()> make_print_footer{"make_print_footer", "printing"};
    Hook<void()> load_logo{"load_logo", "printing"};
    Hook<void()> load_print_preview{"load_print_preview", "printing"};

    // --- marathon ------------------------------------------------------------------
    // The finish-time window: clock time text of the shown field and its ms since
    // midnight (it then recomputes its elapsed time).
    Hook<void(const std::string& text, int32_t local_mill)> marathon_field_time{
        "marathon_field_time", "marathon"};
    // The registration window Form_Kelpwave_marathon and the set-time window
    // Frm_Kelpwave_Marathon_settime, created hidden when missing.
    Hook<platform::Form*()> marathon_form{"marathon_form", "marathon"};
    Hook<platform::Form*()> marathon_settime_form{"marathon_settime_form", "marathon"};

    // --- replay window -------------------------------------------------------------
    // Frm_vazad_2, created hidden when missing.
    Hook<platform::Form*()> replay_form{"replay_form", "viewer"};

    // --- capture station -------------------------------------------------------------
    // The capture window shown.
    Hook<void()> show_capture_window{"show_capture_window", "station"};

    // --- about window --------------------------------------------------------------
    Hook<void()> show_about{"show_about", "about"};

    // Every hook above, for the wiring test and for tests that reset them.
    std::vector<HookBase*> all();
    void disconnect_all();
};
PartHooks& part_hooks();

}  // namespace kw
