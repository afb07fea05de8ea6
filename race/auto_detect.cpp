/*
 * Decides, lane by lane, whether enough of the goal line in a field picture shows the trigger
 * colour. AutoDetector::setup turns the lane markers into bands of rows and must run first, as a
 * detector without bands finds nothing. test then walks the goal line through the bands, taking
 * the column from goal_column and the pixel from FieldPixels, and judges it with test_colour.
 * test_field feeds test from a recording, if possible from just the rectangle tested_rect works
 * out. A band's trigger outlasts the call, which lets later tests skip it. sample_goal_colours
 * follows the same line to gather colour figures.
 */
#include "race/auto_detect.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "capture/dib_section.h"
#include "core/time_utils.h"
#include "platform/graphics.h"
#include "recording/video_file_handler.h"

namespace kw::judging {

TriggerTest test_colour(uint32_t colour, const TriggerLimits& limits) {
    TriggerTest t;
    t.hsl = RGB_To_HSV(static_cast<int32_t>(colour));
    t.trig_H = limits.hue_min < t.hsl.hue && t.hsl.hue < limits.hue_max;
    t.trig_S = t.hsl.saturation > limits.sat_min;
    t.trig_L = t.hsl.value > limits.lum_min;
    return t;
}

std::string trigger_levels_text(const std::array<std::string, 5>& captions) {
    std::string text;
    for (size_t i = 0; i < captions.size(); ++i) text += (i ? "," : "") + captions[i];
    return text;
}

// Parts keep their position: "40,,50" sets captions 0 and 2 and leaves 1, 3 and 4 alone. Parts
// after the fifth are ignored, and an accepted part is returned as written, only trimmed.
std::array<std::optional<std::string>, 5> parse_trigger_levels(const std::string& text) {
    std::array<std::optional<std::string>, 5> out;
    const QStringList parts = QString::fromStdString(text).split(',');
    for (int i = 0; i < parts.size() && i < 5; ++i) {
        const QString part = parts[i].trimmed();
        bool ok = false;
        const double v = part.toDouble(&ok);
        // A part that is not a finite number would fail every pixel's test.
        if (ok && std::isfinite(v)) out[static_cast<size_t>(i)] = part.toStdString();
    }
    return out;
}

// Borrows the picture's memory, so the picture must outlive this object. The top row is the last
// one in memory (row 239 of 240) and the negative step walks back from it. Without bits or size
// the members stay zero and at() returns the invalid colour everywhere.
FieldPixels::FieldPixels(const cDIBSection& pic) {
    const uint8_t* bits = const_cast<cDIBSection&>(pic).DIBSectionBitsPtr();
    if (!bits || pic.Width() <= 0 || pic.Height() <= 0) return;
    // Rows are bottom-up in memory.
    step_ = -static_cast<std::ptrdiff_t>(pic.BytesPerScanLine());
    top_ = bits + static_cast<size_t>(pic.Height() - 1) * pic.BytesPerScanLine();
    w_ = rw_ = pic.Width();
    h_ = rh_ = pic.Height();
}

// Here rows are packed at three bytes a pixel with the top row first, so the step is positive. The
// buffer is borrowed too.
FieldPixels::FieldPixels(const kw::rec::FieldRectPixels& rect)
    : top_(rect.bgr.data()),
      step_(static_cast<std::ptrdiff_t>(rect.rect.w) * 3),
      w_(rect.width),
      h_(rect.height),
      x0_(rect.rect.x),
      y0_(rect.rect.y),
      rw_(rect.rect.w),
      rh_(rect.rect.h) {
    // A buffer too short for its rectangle (3 by 10 pixels need 90 bytes) is treated as holding no
    // pixels, so at() cannot read past its end.
    if (rect.bgr.size() < static_cast<size_t>(rw_) * 3 * static_cast<size_t>(std::max(rh_, 0)))
        rw_ = rh_ = 0;
}

// Interpolates along the line: from Start_X 100, Start_Y 0 with DX 10 and DY 200, row 50 gives
// 102.5 and so column 102. floor keeps -0.5 at column -1, outside the picture, where a cast would
// make it 0. On false x is left unchanged.
bool goal_column(const Class_line& line, int32_t y, int32_t& x) {
    if (line.DY == 0 || line.Length == 0) return false;
    const int32_t offset = y - line.Start_Y;
    if (offset < INT16_MIN || offset > INT16_MAX) return false;
    const double col = std::floor(
        static_cast<double>(static_cast<float>(offset) / line.DY * line.DX) + line.Start_X);
    if (!(col >= INT16_MIN && col <= INT16_MAX)) return false;
    x = static_cast<int32_t>(col);
    return true;
}

// Both ends of a band are tested, so a marker's row belongs to two bands: a delimiter of 10 and
// markers at 50 and 90 give rows 10 to 50 and 50 to 90. A marker above the one before it makes an
// empty band, which cannot trigger.
void AutoDetector::setup(const std::vector<Cls_lane>& lanes, int16_t top_delimiter) {
    bands_.assign(lanes.size(), Auto_Lane_Band{});
    const auto row = [](int32_t y) {
        return static_cast<int16_t>(std::clamp<int32_t>(y, INT16_MIN, INT16_MAX));
    };
    for (size_t i = 0; i < lanes.size(); ++i) {
        Auto_Lane_Band& b = bands_[i];
        b.Bottom_Y = row(lanes[i].Y());
        b.Top_Y = i == 0 ? top_delimiter : row(lanes[i - 1].Y());
        b.lane = lanes[i].Lane_number();
    }
    set_up_ = true;
    hit_ = false;
}

// hit_ tells of this call alone, while Triggered stays set until setup or clear. With all_lanes a
// band that triggered earlier is tested again and, given enough hits, returned again. Bands passed
// over keep their old counters.
std::vector<size_t> AutoDetector::test(const FieldPixels& field, const Class_line& goal,
                                       const TriggerLimits& limits, bool all_lanes) {
    std::vector<size_t> triggered;
    hit_ = false;
    for (Auto_Lane_Band& b : bands_)
        if (all_lanes || !b.Triggered) b.Centre_Hits = b.Left_Hits = b.Right_Hits = 0;
    for (size_t i = 0; i < bands_.size(); ++i) {
        Auto_Lane_Band& b = bands_[i];
        if (!all_lanes && b.Triggered) continue;
        int32_t centre = 0, left = 0, right = 0;
        for (int32_t y = b.Top_Y; y <= b.Bottom_Y; ++y) {
            int32_t x = 0;
            if (!goal_column(goal, y, x)) continue;
            if (!test_colour(field.at(x, y), limits).hit()) continue;
            ++centre;
            // Neighbours count only on rows where the centre hit, so neither side count can exceed
            // the centre's. They play no part in triggering.
            if (test_colour(field.at(x - 1, y), limits).hit()) ++left;
            if (test_colour(field.at(x + 1, y), limits).hit()) ++right;
        }
        const auto to16 = [](int32_t v) { return static_cast<int16_t>(std::min(v, 32767)); };
        b.Centre_Hits = to16(centre);
        b.Left_Hits = to16(left);
        b.Right_Hits = to16(right);
        if (b.Centre_Hits >= kCentreHitsToTrigger) {
            b.Triggered = true;
            hit_ = true;
            triggered.push_back(i);
        }
    }
    return triggered;
}

// Must cover what test reads, with the same band and row choices, since a pixel left out would
// read as the invalid colour. Columns 100 to 102 on rows 10 to 50 give left 99, top 10, width 5
// and height 41.
std::optional<kw::rec::PictureRect> AutoDetector::tested_rect(const Class_line& goal,
                                                              bool all_lanes) const {
    int32_t left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
    for (const Auto_Lane_Band& b : bands_) {
        if (!all_lanes && b.Triggered) continue;
        for (int32_t y = b.Top_Y; y <= b.Bottom_Y; ++y) {
            int32_t x = 0;
            if (!goal_column(goal, y, x)) continue;
            left = std::min(left, x - 1);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // The start values are still in place when no row had a column.
    if (left > right) return std::nullopt;
    return kw::rec::PictureRect{left, top, right - left + 1, bottom - top + 1};
}

bool AutoDetector::test_field(cls_VideoFile_handler& f, int32_t field, const Class_line& goal,
                              const TriggerLimits& limits, bool all_lanes,
                              std::vector<size_t>& triggered) {
    const kw::rec::PictureRect rect = tested_rect(goal, all_lanes).value_or(kw::rec::PictureRect{});
    if (f.read_field_rect(field, rect, rect_)) {
        triggered = test(FieldPixels(rect_), goal, limits, all_lanes);
        return true;
    }
    if (!f.prepare_field(field)) return false;
    cDIBSection* shown = &f.field_picture();
    // The whole picture is tested in the orientation it is drawn in, so a rotated recording is
    // turned into the rotation target first.
    if (f.RGB_Rotated()) {
        // Turned as the drawing turns it.
        cDIBSection& target = f.rotation_target();
        if (!holds_turned(target, *shown)) return false;
        platform::graphics::Rotate90(shown->DIBSectionBitsPtr(), target.DIBSectionBitsPtr(),
                                     shown->Width(), shown->Height());
        shown = &target;
    }
    triggered = test(FieldPixels(*shown), goal, limits, all_lanes);
    return true;
}

std::optional<GoalColourStats> sample_goal_colours(const FieldPixels& field, const Class_line& goal,
                                                   int32_t top, int32_t bottom) {
    int64_t sum[3] = {0, 0, 0};
    GoalColourStats s;
    s.min = {999, 999, 999};
    s.max = {0, 0, 0};
    for (int32_t y = top; y <= bottom; ++y) {
        int32_t x = 0;
        if (!goal_column(goal, y, x)) continue;
        const HSV_Result c = RGB_To_HSV(static_cast<int32_t>(field.at(x, y)));
        const int32_t v[3] = {c.hue, c.saturation, c.value};
        int32_t* mins[3] = {&s.min.hue, &s.min.saturation, &s.min.value};
        int32_t* maxs[3] = {&s.max.hue, &s.max.saturation, &s.max.value};
        for (int k = 0; k < 3; ++k) {
            sum[k] += v[k];
            *mins[k] = std::min(*mins[k], v[k]);
            *maxs[k] = std::max(*maxs[k], v[k]);
        }
        ++s.rows;
    }
    // Keeps the start values 999 and 0 from being returned as colours, and the averages from
    // dividing by zero.
    if (s.rows == 0) return std::nullopt;
    // Halves go to the even number: a sum of 5 over 2 rows gives 2, a sum of 7 gives 4.
    const auto avg = [&](int k) {
        return static_cast<int32_t>(
            kw::round_half_even(static_cast<double>(sum[k]) / static_cast<double>(s.rows)));
    };
    s.avg = {avg(0), avg(1), avg(2)};
    return s;
}

}  // namespace kw::judging
