#pragma once
// Plain rules of the capture station that need no window: the recording's name from the
// event name and Heat ID, the [active_heats] entry of a started heat, and the lane
// set-up that New file copies from the settings file.
#include <cstdint>
#include <optional>
#include <string>

#include "race/lane_setup.h"

namespace kw::station {

// A typed or received text made fit for one file name: path separators, control
// characters and ".." become "_", so the text can name nothing outside its folder.
std::string file_name_part(const std::string& text);

// The recording's file name: event name, "Heat", Heat ID, " ", date and time
// ("yyyy-mm-dd hh:nn:ss") and ".qx3"; ':', '-' and ',' become '_'.
std::string recording_file_name(const std::string& event_name, const std::string& heat_id,
                                const std::string& date_time);
// The longest file name the file systems take, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;

// The recording's full path: folder, "/", event name, "Heat", Heat ID, " ", date and time
// ("yyyy-mm-dd hh:nn:ss") and ".qx3". ':', '-' and ',' of the file name become '_'; the
// folder is kept as it is. Empty when the name would not lie inside the folder.
std::string recording_path(const std::string& folder, const std::string& event_name,
                           const std::string& heat_id, const std::string& date_time);

// The [active_heats] entry of a started heat: path, "started", start local ms, Heat ID,
// JPEG room, joined by ",".
std::string started_entry(const std::string& path, int32_t start_local, const std::string& heat_id,
                          int32_t room);

struct StartedHeat {
    std::string path;
    int32_t start_local = 0;
    std::string heat_id;
    int32_t room = 0;
};

// Whether an [active_heats] entry claims a started heat: one of its comma-separated
// fields is "started" and it is not a finished heat's path.
bool claims_start(const std::string& entry);

// Reads an entry written by started_entry. The fixed fields are taken from both ends, so
// a comma in the Heat ID (or in the folder) does not shift them; empty unless the second
// field is exactly "started" and both numbers are numbers.
std::optional<StartedHeat> parse_started_entry(const std::string& entry);

// The lane set-up as the live preview stored it in the settings file: [Dedoz] Lanes,
// Lane_num, Lane_Zero, Goalline_spri (Goalline_mara in marathon mode), ShowLanes,
// FlipLanes, ShowGoalline and [settings] topdelim (its y). A missing or damaged value
// keeps its default: sixteen markers numbered 0 to 15 at (15 i, 20 i), five lanes, the
// goal line (100, 100) to (505, 100), lanes and goal line shown, top delimiter 0. With a
// frame size given, a goal line not stored is held inside that frame
// (kw::judging::Fit_Unstored_Goalline).
kw::judging::LaneSetup read_lane_setup(bool marathon, int32_t frame_width = 0,
                                       int32_t frame_height = 0);

}  // namespace kw::station
