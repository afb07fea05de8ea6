#include "core/part_hooks.h"

#include "core/trace.h"

namespace kw {

HookBase::HookBase(const char* name, const char* part) : name_(name), part_(part) {}

void HookBase::note_missing() const {
    if (noted_) return;
    noted_ = true;
    Trace_String(std::string("*") + name_ + ": the " + part_ + " part is not in this program");
}

std::vector<HookBase*> PartHooks::all() {
    return {&load_lanes_from_file,
            &load_lane_setup,
            &initialize_obj_line,
            &complete_result_array,
            &clear_result_array,
            &create_obj_graphics,
            &clear_graphics,
            &new_graphics,
            &blit_graphics,
            &draw_graphics,
            &attach_time,
            &lane_to_place,
            &go_to_goal_field,
            &zoom_on,
            &do_rgb_zoom,
            &auto_detect_clear_labels,
            &auto_detect_field_drawn,
            &show_auto_detect,
            &clear_results,
            &results_orig_start_local_time,
            &results_display_original_start_time,
            &results_goto_field,
            &results_clear_results,
            &results_clear_heat_data,
            &results_visible,
            &results_event_label,
            &setup_printer,
            &make_print_footer,
            &load_logo,
            &load_print_preview,
            &marathon_field_time,
            &marathon_form,
            &marathon_settime_form,
            &replay_form,
            &show_capture_window,
            &show_about};
}

void PartHooks::disconnect_all() {
    for (HookBase* h : all()) h->disconnect();
}

PartHooks& part_hooks() {
    static PartHooks p;
    return p;
}

}  // namespace kw

// all() lists every member: a hook added above without listing it fails here.
static_assert(sizeof(kw::PartHooks) == 36 * sizeof(kw::Hook<void()>));
