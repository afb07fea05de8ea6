/*
 * Carries one heat panel through its states: made or reload sets it up, start, abort and finish
 * change it, and the label and entry texts are derived from the fields when asked for. No call
 * checks the state it finds, so the right order is the caller's business.
 */
#include "race/heat_panel_state.h"

#include "race/heat_names.h"

namespace kw::station {

std::string HeatPanelState::file_name_text() const {
    return finished && !path.empty() ? path + " finished" : path;
}

std::string HeatPanelState::active_heats_entry(const std::string& heat_id) const {
    if (started() && created && !finished)
        return started_entry(path, start_local_mill, heat_id, jpeg_room);
    return file_name_text();
}

// The reset also clears capturing and puts starts back to 0.
void HeatPanelState::made(const std::string& recording) {
    *this = HeatPanelState{};
    path = recording;
    created = true;
}

void HeatPanelState::start(int32_t pc_mill, int32_t local_mill, int32_t room) {
    start_pc_mill = pc_mill;
    start_local_mill = local_mill;
    jpeg_room = room;
    aborted = false;
    ++starts;
}

void HeatPanelState::abort() {
    start_pc_mill = 0;
    start_local_mill = 0;
    aborted = true;
}

void HeatPanelState::finish() {
    start_pc_mill = 0;
    start_local_mill = 0;
    created = false;
    aborted = false;
    finished = !path.empty();
}

void HeatPanelState::reload(const std::string& recording, int32_t local_mill, int32_t room) {
    *this = HeatPanelState{};
    path = recording;
    created = true;
    start_local_mill = local_mill;
    jpeg_room = room;
}

}  // namespace kw::station
