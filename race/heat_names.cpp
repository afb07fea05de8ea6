/*
 * Makes recording names and paths, writes and reads the comma-joined entry of a started heat, and
 * loads the lane set-up from the settings file. A name goes from file_name_part through
 * recording_file_name to recording_path, which also checks where the result lies. started_entry
 * and parse_started_entry must agree on the order of the fields, so change them together. Text
 * that does not parse gives an empty optional or leaves a default standing.
 */
#include "race/heat_names.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <vector>

#include "core/globals.h"
#include "core/settings_file.h"

namespace fs = std::filesystem;

namespace kw::station {
namespace {

// The whole text must be one number: "12a", " 12" and values beyond 32 bits give nothing.
// std::from_chars takes no leading plus sign, so one is stepped over first.
std::optional<int32_t> to_int(const std::string& s) {
    if (s.empty()) return std::nullopt;
    int32_t v = 0;
    const char* b = s.data();
    const char* e = b + s.size();
    if (*b == '+') ++b;
    const auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e) return std::nullopt;
    return v;
}

// A decimal number with or without a fraction, rounded to the nearest whole (halves to
// even).
std::optional<int32_t> to_whole(const std::string& s) {
    // Plain whole numbers take the exact integer way; "12.5" fails there at the point, is read as
    // a double and becomes 12, while "13.5" becomes 14.
    if (const auto v = to_int(s)) return v;
    if (s.empty()) return std::nullopt;
    double d = 0;
    const char* b = s.data();
    const auto r = std::from_chars(b, b + s.size(), d);
    // std::from_chars also accepts "inf" and "nan", and casting a double outside the int32_t range
    // is undefined, so both are turned away before the cast.
    if (r.ec != std::errc() || r.ptr != b + s.size() || !std::isfinite(d) ||
        std::fabs(d) > 2147483647.0)
        return std::nullopt;
    return static_cast<int32_t>(std::nearbyint(d));
}

// Empty pieces are kept: "a,,b" gives three, and an empty text gives one empty piece.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return out;
        from = at + 1;
    }
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Any other text leaves the flag as the caller set it, so the value held before the call is the
// default for a damaged setting.
void read_flag(const std::string& value, bool& flag) {
    if (value == "True" || value == "Checked") flag = true;
    if (value == "False" || value == "Unchecked") flag = false;
}

}  // namespace

std::string file_name_part(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out.push_back(c == '/' || c == '\\' || u < 0x20 || u == 0x7f ? '_' : c);
    }
    // The replacement is as long as what it replaces, so the search can go on from the same place:
    // "..." becomes "__.". A single point stays.
    for (size_t at = out.find(".."); at != std::string::npos; at = out.find("..", at))
        out.replace(at, 2, "__");
    return out;
}

std::string recording_file_name(const std::string& event_name, const std::string& heat_id,
                                const std::string& date_time) {
    std::string name =
        file_name_part(event_name) + "Heat" + file_name_part(heat_id) + " " + date_time + ".qx3";
    // Runs over the joined name, so commas typed in the event name or Heat ID cannot act as field
    // separators when the path is put into an entry.
    for (char& c : name)
        if (c == ':' || c == '-' || c == ',') c = '_';
    return name;
}

std::string recording_path(const std::string& folder, const std::string& event_name,
                           const std::string& heat_id, const std::string& date_time) {
    const std::string name = recording_file_name(event_name, heat_id, date_time);
    if (folder.empty()) return "";
    const fs::path path = fs::path(folder) / name;
    std::error_code ec;
    // Folder and file are resolved alike before they are compared, so a link or ".." in the
    // folder's own text changes both sides. The caller gets the unresolved path, with the folder
    // as it was given.
    const fs::path dir = fs::weakly_canonical(fs::path(folder), ec);
    const fs::path parent = fs::weakly_canonical(path, ec).parent_path();
    if (ec || dir != parent) return "";
    return path.string();
}

std::string started_entry(const std::string& path, int32_t start_local, const std::string& heat_id,
                          int32_t room) {
    return path + ",started," + std::to_string(start_local) + "," + heat_id + "," +
           std::to_string(room);
}

// The ending is tested first, so a finished recording whose folder has a field "started" claims
// nothing. This is looser than parse_started_entry: "x,started" claims a start here but cannot be
// parsed there.
bool claims_start(const std::string& entry) {
    static const std::string kFinished = " finished";
    if (entry.size() >= kFinished.size() &&
        entry.compare(entry.size() - kFinished.size(), kFinished.size(), kFinished) == 0)
        return false;
    for (const std::string& field : split(entry, ','))
        if (field == "started") return true;
    return false;
}

std::optional<StartedHeat> parse_started_entry(const std::string& entry) {
    // From the right: the room. From the left: the path ends where ",started,<digits>,"
    // first follows; what lies between is the Heat ID, commas and all.
    const size_t last = entry.rfind(',');
    if (last == std::string::npos) return std::nullopt;
    const auto room = to_int(entry.substr(last + 1));
    if (!room) return std::nullopt;
    static const std::string kMark = ",started,";
    // In "/d/a.qx3,started,5000,7,2,90" the last comma gives room 90, the first mark ends the
    // path, 5000 is the start, and "7,2" between them is the Heat ID.
    for (size_t at = entry.find(kMark); at != std::string::npos && at < last;
         at = entry.find(kMark, at + 1)) {
        const size_t num = at + kMark.size();
        const size_t end = entry.find(',', num);
        if (end == std::string::npos || end > last) break;
        const auto local = to_int(entry.substr(num, end - num));
        // A mark with no number after it belongs to the path, and a mark at the very front would
        // leave the path empty. The search moves on by one character, so a mark sharing its comma
        // with the last one is still found.
        if (!local || at == 0) continue;
        StartedHeat h;
        h.path = entry.substr(0, at);
        h.start_local = *local;
        // When the comma after the start is also the one before the room, there is no Heat ID
        // field; the substr length would otherwise wrap below zero.
        h.heat_id = end == last ? std::string() : entry.substr(end + 1, last - end - 1);
        h.room = *room;
        return h;
    }
    return std::nullopt;
}

kw::judging::LaneSetup read_lane_setup(bool marathon, int32_t frame_width, int32_t frame_height) {
    kw::judging::LaneSetup s;
    std::array<int32_t, 16> x{}, y{};
    for (int i = 0; i < 16; ++i) {
        x[static_cast<size_t>(i)] = 15 * i;
        y[static_cast<size_t>(i)] = 20 * i;
    }
    s.Lane_Count = 5;
    s.Goalline_X1 = 100, s.Goalline_Y1 = 100, s.Goalline_X2 = 505, s.Goalline_Y2 = 100;
    s.Show_Lanes_Option = s.Show_Goalline_Option = true;
    const auto ini = [](const char* section, const char* key, const char* def) {
        return Read_Ini_Value(section, key, g_Ini_file_path, def);
    };
    const std::string lanes = ini("Dedoz", "Lanes", "None");
    if (lanes != "None") {
        for (size_t i = 0; i < 16; ++i) {
            // Lanes is fixed-width text, eight characters a marker: four for x, four for y, so
            // marker 2 has its x at 16 and y at 20. A piece that is missing or no number becomes
            // 20 for x and 30 for y, not the marker's own preset. The length test comes first
            // because substr throws when it starts past the end.
            const auto piece = [&](size_t at, int32_t def) {
                if (at >= lanes.size()) return def;
                return to_int(trimmed(lanes.substr(at, 4))).value_or(def);
            };
            x[i] = piece(8 * i, 20);
            y[i] = piece(8 * i + 4, 30);
        }
        // The count is read only when marker positions are stored, and must fit the sixteen
        // markers; otherwise five stays.
        if (const auto n = to_int(ini("Dedoz", "Lane_num", "5")); n && *n >= 0 && *n <= 16)
            s.Lane_Count = static_cast<int16_t>(*n);
    }
    // All sixteen markers are added whatever Lane_Count says.
    for (size_t i = 0; i < 16; ++i) {
        Cls_lane& lane = s.Lanes.emplace_back();
        lane.Lane_number(static_cast<int16_t>(i));
        lane.Lane_pos_X(x[i]);
        lane.Lane_pos_Y(y[i]);
    }
    read_flag(ini("Dedoz", "Lane_Zero", "False"), s.Lane_Zero);
    const std::string goal = ini("Dedoz", marathon ? "Goalline_mara" : "Goalline_spri", "None");
    bool goal_stored = false;
    if (goal != "None") {
        const auto p = split(goal, ',');
        if (p.size() >= 4) {
            const auto x1 = to_int(trimmed(p[0])), y1 = to_int(trimmed(p[1]));
            const auto x2 = to_int(trimmed(p[2])), y2 = to_int(trimmed(p[3]));
            // The four numbers are taken together or not at all, so a damaged entry never mixes
            // stored and default ends. It then counts as not stored and is fitted to the frame.
            if (x1 && y1 && x2 && y2) {
                s.Goalline_X1 = *x1, s.Goalline_Y1 = *y1, s.Goalline_X2 = *x2, s.Goalline_Y2 = *y2;
                goal_stored = true;
            }
        }
    }
    if (!goal_stored) kw::judging::Fit_Unstored_Goalline(s, frame_width, frame_height);
    read_flag(ini("Dedoz", "ShowLanes", "True"), s.Show_Lanes_Option);
    read_flag(ini("Dedoz", "FlipLanes", "False"), s.Flip_Lanes);
    read_flag(ini("Dedoz", "ShowGoalline", "True"), s.Show_Goalline_Option);
    const std::string top = ini("settings", "topdelim", "N/A");
    if (top != "N/A") {
        const auto p = split(top, ',');
        // Whole frame pixels; older versions stored the fraction of a scaled preview.
        if (p.size() >= 2)
            if (const auto v = to_whole(trimmed(p[1])); v && *v >= 0 && *v <= 32767)
                s.Top_Delimiter_Y = static_cast<int16_t>(*v);
    }
    return s;
}

}  // namespace kw::station
