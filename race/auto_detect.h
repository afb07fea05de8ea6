#pragma once
// Automatic finish detection: the trigger colour range, the lane bands along the goal
// line, the per-field lane test and the sampling of the goal line's colours. Plain C++
// over a field picture; the replay window and the auto-detect window drive it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/window_utils.h"
#include "race/lane.h"
#include "recording/field_rect.h"

class cDIBSection;
class cls_VideoFile_handler;

namespace kw::judging {

// The colour range that counts as a finish. The luminance maximum is kept and shown but
// takes no part in the test.
struct TriggerLimits {
    double hue_min = 40, hue_max = 88, sat_min = 40, lum_min = 50, lum_max = 123;
};

struct TriggerTest {
    HSV_Result hsl;
    bool trig_H = false, trig_S = false, trig_L = false;
    bool hit() const { return trig_H && trig_S && trig_L; }
};

// Hue strictly inside its window, saturation and luminance strictly above their minima.
TriggerTest test_colour(uint32_t colour, const TriggerLimits& limits);

// The settings text: hue min, hue max, lum min, lum max, sat min joined by commas.
std::string trigger_levels_text(const std::array<std::string, 5>& captions);
// The captions a settings text sets, in the order of trigger_levels_text: a part that is
// missing or not a number leaves its caption (nullopt).
std::array<std::optional<std::string>, 5> parse_trigger_levels(const std::string& text);

// A field picture's pixels (bottom-up BGR rows as the recording draws them).
class FieldPixels {
  public:
    FieldPixels() = default;
    explicit FieldPixels(const cDIBSection& pic);
    // A rectangle of a field decoded on its own: pixels of the picture outside the
    // rectangle read as outside it (the rectangle holds all that is read).
    explicit FieldPixels(const kw::rec::FieldRectPixels& rect);
    int width() const { return w_; }
    int height() const { return h_; }
    // The colour (red in the low byte) or the invalid colour outside the picture.
    uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0xFFFFFFFFu;
        x -= x0_;
        y -= y0_;
        if (x < 0 || y < 0 || x >= rw_ || y >= rh_) return 0xFFFFFFFFu;
        const uint8_t* p = top_ + y * step_ + 3 * x;
        return p[2] | (p[1] << 8) | (static_cast<uint32_t>(p[0]) << 16);
    }

  private:
    const uint8_t* top_ = nullptr;           // the top row of the pixels held
    std::ptrdiff_t step_ = 0;                // from one row to the one below it
    int w_ = 0, h_ = 0;                      // the picture
    int x0_ = 0, y0_ = 0, rw_ = 0, rh_ = 0;  // the pixels held
};

// The goal line's column at row y (the line's point on that row). False when the line
// has no single point on a row (horizontal, or of length 0) or the column is beyond 16
// bits: that row is not tested.
bool goal_column(const Class_line& line, int32_t y, int32_t& x);

struct Auto_Lane_Band {
    int16_t Bottom_Y = 0, Top_Y = 0;
    int16_t Left_Hits = 0, Right_Hits = 0, Centre_Hits = 0;
    bool Triggered = false;
    int16_t lane = 0;  // the lane number of the band's marker
};

// A band triggers at this many centre hits in one field.
constexpr int16_t kCentreHitsToTrigger = 3;

class AutoDetector {
  public:
    // One band per marker, in marker order: from the previous marker's row (the top
    // delimiter for the first) down to its own. Counters and triggers cleared.
    void setup(const std::vector<Cls_lane>& lanes, int16_t top_delimiter);
    // One lane test on a field. all_lanes: every band with fresh counters; otherwise
    // triggered bands are skipped. Returns the bands (indices) that triggered now.
    std::vector<size_t> test(const FieldPixels& field, const Class_line& goal,
                             const TriggerLimits& limits, bool all_lanes);
    // The same test on field `field` of an open recording, decoding only the rectangle
    // the test reads (read_field_rect); where that cannot be decoded alone, the field is
    // prepared whole. False when the field cannot be read.
    bool test_field(cls_VideoFile_handler& f, int32_t field, const Class_line& goal,
                    const TriggerLimits& limits, bool all_lanes, std::vector<size_t>& triggered);
    // The rectangle of the shown picture that the next test reads: the goal line's
    // column and its neighbours on every row of the bands it tests (nothing without one).
    std::optional<kw::rec::PictureRect> tested_rect(const Class_line& goal, bool all_lanes) const;
    const std::vector<Auto_Lane_Band>& bands() const { return bands_; }
    bool set_up() const { return set_up_; }
    bool hit() const { return hit_; }
    void clear() { *this = AutoDetector(); }

  private:
    std::vector<Auto_Lane_Band> bands_;
    kw::rec::FieldRectPixels rect_;  // kept between fields: no allocation per field
    bool set_up_ = false;
    bool hit_ = false;
};

// Minimum, maximum and average of the goal line's colours from row top to row bottom.
struct GoalColourStats {
    HSV_Result min, max, avg;
    int32_t rows = 0;
};
// Nothing when no row could be sampled (bottom above top, or no column on any row).
std::optional<GoalColourStats> sample_goal_colours(const FieldPixels& field, const Class_line& goal,
                                                   int32_t top, int32_t bottom);

}  // namespace kw::judging
