/*
 * Draws and hit-tests the numbered lane markers, and works out points along a straight line.
 * Cls_lane keeps a marker's centre, number and times; its colours follow from the time alone.
 * Class_line is independent of it: set both points, then call Line_Length, which fills the DX, DY
 * and Length that the coordinate methods read. Moving a point afterwards leaves those values old
 * until Line_Length runs again. Results out of range and divisions by zero are thrown as VbError 6
 * and 11.
 */
#include "race/lane.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <string>

#include "capture/drawing.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "platform/gdi.h"
#include "platform/vb_error.h"

namespace gdi = platform::gdi;

namespace {

int32_t nearest(double v) {
    return static_cast<int32_t>(kw::round_half_even(v));
}

// The negated test also catches NaN, which fails both comparisons. The cast drops any fraction, so
// callers floor first.
int16_t to16(double v, const char* where) {
    if (!(v >= -32768.0 && v <= 32767.0)) throw platform::VbError(6, where, "Overflow");
    return static_cast<int16_t>(v);
}

[[noreturn]] void division_by_zero(const char* where) {
    throw platform::VbError(11, where, "Division by zero");
}

}  // namespace

void Cls_lane::Clear_Rank() {
    time_ = 0;
    click_time_ = 0;
    field_ = 0;
}

void Cls_lane::Lane_pos_X(double x) {
    x_ = nearest(x);
}

void Cls_lane::Lane_pos_Y(double y) {
    y_ = nearest(y);
}

// The same 25-pixel square the circle is drawn in, edges excluded: a centre at 100 takes x above
// 87.5 and below 112.5.
bool Cls_lane::Within(float x, float y) const {
    const float fx = static_cast<float>(x_), fy = static_cast<float>(y_);
    return fx - 12.5f < x && x < fx + 12.5f && fy - 12.5f < y && y < fy + 12.5f;
}

LaneColours lane_colours(int32_t time) {
    LaneColours c{gdi::RGB(255, 255, 255), gdi::RGB(0, 0, 0), gdi::RGB(0, 0, 0), false};
    if (time == 0 || time == 999999999) {
        c.transparent_text = true;
        c.fill = gdi::RGB(200, 200, 200);
        c.outline = c.number = gdi::RGB(120, 120, 120);
        return c;
    }
    // The second range lies inside the first and overrides it: 5000 gives blue, 100000001 gives
    // red. Negative times and those above 999999999 stay black.
    if (time >= 1 && time <= 999999998) c.outline = c.number = gdi::RGB(0, 0, 255);
    if (time >= 100000001 && time <= 999999998) c.outline = c.number = gdi::RGB(255, 0, 0);
    return c;
}

void Cls_lane::Draw_lane(gdi::Surface& dc, bool flipped) {
    // Worked out in 64 bits so that the range test comes before narrowing. Halves go to even: x_
    // 100 gives 87.5 and so 88, and x_ 101 gives 88.5 and also 88.
    const int64_t left64 = kw::round_half_even(static_cast<double>(x_) - 12.5);
    const int64_t top64 = kw::round_half_even(static_cast<double>(y_) - 12.5);
    if (left64 + 25 > INT32_MAX || top64 + 25 > INT32_MAX || left64 < INT32_MIN ||
        top64 < INT32_MIN)
        throw platform::VbError(6, "Draw_lane", "Overflow");
    const int32_t left = static_cast<int32_t>(left64), top = static_cast<int32_t>(top64);
    const int32_t right = left + 25, bottom = top + 25;
    // These two points hold the circle's box for now; the lane line overwrites them below.
    line_start_ = {left, top};
    line_end_ = {right, bottom};

    const LaneColours c = lane_colours(time_);
    modAPIDraw::Draw_Ellipse(&dc, left, top, right, bottom, c.fill, 0, modAPIDraw::BS_SOLID,
                             gdi::PS_SOLID, 2, c.outline);

    // The number, without smoothing: a blended edge pixel could land on the key grey and
    // turn transparent.
    const std::string text = std::to_string(lane_number_);
    const bool one = text.size() == 1;
    QFont font("Arial");
    font.setPixelSize(one ? 18 : 14);
    font.setWeight(QFont::DemiBold);
    font.setStyleStrategy(QFont::NoAntialias);
    const int avg = QFontMetrics(font).averageCharWidth();
    // Squeezes or widens the font towards an average width of 8 pixels for one digit, 6 for more:
    // an average of 10 gives a stretch of 80 for one digit. The clamp keeps to the range Qt
    // accepts.
    if (avg > 0) font.setStretch(std::clamp((one ? 8 : 6) * 100 / avg, 1, 4000));
    {
        QPainter p(&dc.image());
        // A bottom-up surface has its rows in reverse, so the painter is mirrored to keep the
        // number upright. The block ends the painter before the surface is drawn on by other
        // means.
        if (dc.bottom_up()) {
            p.translate(0, dc.height());
            p.scale(1, -1);
        }
        p.setFont(font);
        p.setPen(gdi::to_qcolor(c.number));
        p.drawText(QRect(left, top + 2, 25, 23), Qt::AlignCenter | Qt::TextSingleLine,
                   QString::fromStdString(text));
    }
    dc.changed();

    const int32_t centre = nearest(static_cast<double>(right) - 12.5);
    const int32_t length = g_Lane_Line_Length;
    line_end_ = {centre, bottom};
    line_start_ = {flipped ? centre - length : centre + length, bottom};
    Do_DrawDCLine_lane(dc);
    // Three dotted lines, at bottom, one row above and one below, make a band three pixels thick.
    // The plus 2 undoes the minus 1 first.
    line_start_.y -= 1;
    line_end_.y -= 1;
    Do_DrawDCLine_lane(dc);
    line_start_.y += 2;
    line_end_.y += 2;
    Do_DrawDCLine_lane(dc);
}

void Cls_lane::Do_DrawDCLine_lane(gdi::Surface& dc) {
    modAPIDraw::Draw_Line(&dc, line_start_.x, line_start_.y, line_end_.x, line_end_.y, gdi::PS_DOT,
                          1, gdi::RGB(255, 0, 0));
}

void Class_line::Start_Point(int16_t x, int16_t y) {
    Start_X = x;
    Start_Y = y;
}

void Class_line::End_Point(int16_t x, int16_t y) {
    End_X = x;
    End_Y = y;
}

// The fields are stored before the range check, so they hold the new values even when the length
// overflows and throws.
int16_t Class_line::Line_Length() {
    DX = static_cast<float>(End_X - Start_X);
    DY = static_cast<float>(End_Y - Start_Y);
    Exact_Length = std::sqrt(DY * DY + DX * DX);
    Length = std::floor(Exact_Length);
    return to16(Length, "Line_Length");
}

// n counts pixels from the start point. From Start_X 10 with DX 30, DY 40 and Length 50, n 50
// gives 40, the end. n is not limited to the line, and Length is 0 when both points coincide.
int16_t Class_line::X_coord(int16_t n) const {
    if (Length == 0) division_by_zero("X_coord");
    return to16(std::floor(static_cast<double>(n / Length * DX) + Start_X), "X_coord");
}

int16_t Class_line::Y_coord(int16_t n) const {
    if (Length == 0) division_by_zero("Y_coord");
    return to16(std::floor(static_cast<double>(n / Length * DY) + Start_Y), "Y_coord");
}

int16_t Class_line::Y_Coord_by_X(int16_t x) const {
    if (DX == 0) division_by_zero("Y_Coord_by_X");
    return to16(std::floor(static_cast<double>(x / DX * DY) + End_Y), "Y_Coord_by_X");
}

// y counts from the start point's row, not from the top of the frame: with DX 30, DY 40 and
// Start_X 10, y 40 gives 40. A level line has DY 0 and raises the error.
int16_t Class_line::X_Coord_by_Y(int16_t y) const {
    if (DY == 0) division_by_zero("X_Coord_by_Y");
    return to16(std::floor(static_cast<double>(y / DY * DX) + Start_X), "X_Coord_by_Y");
}
