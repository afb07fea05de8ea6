#pragma once
// The geometry of judging: a lane marker (where a lane crosses the picture, the number it
// shows and the result that colours it) and a straight line with a few coordinate
// operations. Coordinates are pixels of the displayed frame, origin top left, y down.
#include <cstdint>

namespace platform::gdi {
class Surface;
}

class Cls_lane {
  public:
    // Sets time, click time and field to 0.
    void Clear_Rank();
    int16_t Field() const { return field_; }
    void Field(int16_t v) { field_ = v; }
    void Lane_number(int16_t v) { lane_number_ = v; }
    int16_t Lane_number() const { return lane_number_; }
    // Positions written from a fraction are rounded, halves to even.
    void Lane_pos_X(double x);
    void Lane_pos_Y(double y);
    int32_t X() const { return x_; }
    int32_t Y() const { return y_; }
    void time(int32_t v) { time_ = v; }
    int32_t time() const { return time_; }
    int32_t click_time() const { return click_time_; }
    void click_time(int32_t v) { click_time_ = v; }
    // The point lies strictly inside the 25-pixel square centred on the marker.
    bool Within(float x, float y) const;
    // The numbered circle in its result's colours and three dotted red lane lines of
    // g_Lane_Line_Length pixels to the right (to the left when flipped).
    void Draw_lane(platform::gdi::Surface& dc, bool flipped);
    // The dotted red segment from the line start to the line end (end point left out).
    void Do_DrawDCLine_lane(platform::gdi::Surface& dc);

    struct Point {
        int32_t x = 0, y = 0;
    };
    Point Line_Start() const { return line_start_; }
    Point Line_End() const { return line_end_; }

  private:
    int16_t lane_number_ = 0;
    int32_t x_ = 0, y_ = 0;
    int32_t time_ = 0;
    int32_t click_time_ = 0;
    int16_t field_ = 0;
    Point line_start_, line_end_;
};

// The colours of a marker for its result.
struct LaneColours {
    uint32_t fill, outline, number;
    bool transparent_text;
};
LaneColours lane_colours(int32_t time);

// A straight line between two points. Line_Length computes the derived fields that the
// coordinate members use. A zero divisor raises error 11 and a result beyond 16 bits
// error 6 (platform::VbError): no coordinate is produced then.
class Class_line {
  public:
    void Start_Point(int16_t x, int16_t y);
    void End_Point(int16_t x, int16_t y);
    int16_t Line_Length();
    // Point at step n of Length steps along the line.
    int16_t X_coord(int16_t n) const;
    int16_t Y_coord(int16_t n) const;
    // Row of the line at column End_X + x; column of the line at row Start_Y + y.
    int16_t Y_Coord_by_X(int16_t x) const;
    int16_t X_Coord_by_Y(int16_t y) const;

    int32_t Start_X = 0, Start_Y = 0, End_X = 0, End_Y = 0;
    float DX = 0, DY = 0, Exact_Length = 0, Length = 0;
};
