#pragma once
// Plain rules of the capture station that need no window: the recording's name from the
// event name and Heat ID, the [active_heats] entry of a started heat, and the lane and
// finish-line set-up that New file copies from the settings file.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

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

// The lane and finish-line set-up as the live preview stores it in the settings file.
struct LaneSetup {
    std::array<int32_t, 16> x{}, y{};
    int16_t lane_count = 5;
    bool lane_zero = false;
    int32_t goal_x1 = 100, goal_y1 = 100, goal_x2 = 505, goal_y2 = 100;
    bool show_lanes = true, flip_lanes = false, show_goalline = true;
    int16_t top_delimiter_y = 0;
};

// Reads [Dedoz] Lanes, Lane_num, Lane_Zero, Goalline_spri (Goalline_mara in marathon
// mode), ShowLanes, FlipLanes, ShowGoalline and [settings] topdelim; a missing or
// damaged value keeps its default.
LaneSetup read_lane_setup(bool marathon);

}  // namespace kw::station
