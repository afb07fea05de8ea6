#include "race/lane_setup.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "platform/dialogs.h"
#include "platform/vb_error.h"
#include "race/overlay.h"
#include "recording/video_file_handler.h"

namespace keys = kw::settings;

kw::judging::LaneSetup g_Lane_Setup;

namespace kw::judging {

namespace {
const bool g_reset_added = (add_globals_reset([] { g_Lane_Setup = LaneSetup{}; }), true);
}  // namespace

void Load_Lane_Setup() {
    Load_Lanes();
    Load_Goalline();
    Load_Top_Delimiter();
}

namespace {

// The markers from a stored Lanes text: four digits of X, then four of Y, a lane (a
// short text leaves the later lanes at 20, 30). False when a piece is no number.
bool stored_lanes(const std::string& s, std::vector<Cls_lane>& lanes) {
    lanes.clear();
    const auto piece = [&](size_t from, int32_t fallback, int32_t& out) {
        out = fallback;
        if (from >= s.size()) return true;
        try {
            out = kw::vb_clng(s.substr(from, 4));
            return out >= -32768 && out <= 32767;
        } catch (const platform::VbError&) {
            return false;
        }
    };
    for (int16_t i = 0; i < 16; ++i) {
        int32_t x = 0, y = 0;
        if (!piece(8 * static_cast<size_t>(i), 20, x) ||
            !piece(8 * static_cast<size_t>(i) + 4, 30, y))
            return false;
        Cls_lane lane;
        lane.Lane_pos_X(x);
        lane.Lane_pos_Y(y);
        lane.Lane_number(i);
        lanes.push_back(lane);
    }
    return true;
}

}  // namespace

void Load_Lanes() {
    g_Lanes.clear();
    overlay_changed();
    kw::trapped("Load_Lanes of Form Frm_vazad", [] {
        const std::string s = keys::read(keys::Lanes);
        Write_Eventlog("Load_Lanes_from_ini: " + s);
        // A damaged value is named with its default, whose built-in positions are then
        // used: it must not stop the start-up or the live preview.
        if (s != "None" && !stored_lanes(s, g_Lanes))
            keys::report_damaged(keys::Lanes, s,
                                 "a list of lane positions (four digits of X and four of Y "
                                 "a lane)");
        if (!g_Lanes.empty()) {
            g_Lane_Count = static_cast<int16_t>(keys::number(keys::Lane_num, 0, 16));
        } else {
            for (int16_t i = 0; i < 16; ++i) {
                Cls_lane lane;
                lane.Lane_number(i);
                lane.Lane_pos_X(15 * i);
                lane.Lane_pos_Y(20 * i);
                g_Lanes.push_back(lane);
            }
        }
    });
}

void Load_Goalline() {
    kw::trapped("Load_Goalline of Form Frm_vazad", [] {
        const keys::Key& key = g_Marathon_Mode ? keys::Goalline_mara : keys::Goalline_spri;
        const std::string v = keys::read(key);
        Write_Eventlog("Load_Goalline_from_ini: " + v);
        if (v == "None") return;
        // The ends are 16-bit where a recording keeps them; a damaged value is named and
        // left out (the default "None"), not an overflow.
        std::vector<int32_t> n;
        if (!keys::leading_numbers(key, v, 4, -32768, 32767, n)) return;
        g_Goalline_X1 = n[0], g_Goalline_Y1 = n[1], g_Goalline_X2 = n[2], g_Goalline_Y2 = n[3];
    });
}

void Load_Top_Delimiter() {
    const std::string v = keys::read(keys::topdelim);
    std::vector<int32_t> n;
    if (v == "N/A" || !keys::leading_numbers(keys::topdelim, v, 2, -32768, 32767, n)) {
        g_Top_Delimiter_X = g_Top_Delimiter_Y = 0;
        return;
    }
    g_Top_Delimiter_X = static_cast<int16_t>(n[0]);
    g_Top_Delimiter_Y = static_cast<int16_t>(n[1]);
}

void Fit_Unstored_Goalline(LaneSetup& s, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    // Strictly inside, as a drag keeps an end.
    const auto inside = [&](int32_t x, int32_t y) { return x > 0 && x < w && y > 0 && y < h; };
    if (inside(s.Goalline_X1, s.Goalline_Y1) && inside(s.Goalline_X2, s.Goalline_Y2)) return;
    s.Goalline_X1 = s.Goalline_X2 = static_cast<int32_t>(kw::round_half_even(w / 2.0));
    s.Goalline_Y1 = static_cast<int32_t>(kw::round_half_even(0.1 * h));
    s.Goalline_Y2 = static_cast<int32_t>(kw::round_half_even(0.9 * h));
}

void Fit_Marker_Handles(LaneSetup& s, int32_t w, int32_t h) {
    // The handle is drawn from the point less 12.5 (rounded) to 25 past that.
    static constexpr int32_t kLow = 13, kHighMargin = 14;
    const auto fit = [](int32_t v, int32_t size) {
        return size - kHighMargin < kLow ? v : std::clamp(v, kLow, size - kHighMargin);
    };
    bool moved = false;
    for (Cls_lane& lane : s.Lanes) {
        const int32_t x = fit(lane.X(), w), y = fit(lane.Y(), h);
        if (x == lane.X() && y == lane.Y()) continue;
        lane.Lane_pos_X(x);
        lane.Lane_pos_Y(y);
        moved = true;
    }
    if (moved) overlay_changed();
}

void Load_Lanes_from_File(cls_VideoFile_handler& f) {
    const int16_t n = f.Lane_count();
    g_Lanes.clear();
    overlay_changed();
    for (int16_t i = 1; i <= n; ++i) {
        Cls_lane lane;
        lane.Lane_number(i);
        lane.Lane_pos_X(15 * i);
        lane.Lane_pos_Y(20 * i);
        g_Lanes.push_back(lane);
    }
    const int16_t start = f.Start_lane();
    for (int16_t i = 1; i <= n; ++i) {
        Cls_lane& lane = g_Lanes[static_cast<size_t>(i - 1)];
        lane.Lane_number(static_cast<int16_t>(start + i - 1));
        lane.Lane_pos_X(f.LaneX(i));
        lane.Lane_pos_Y(f.LaneY(i));
    }
}

}  // namespace kw::judging
