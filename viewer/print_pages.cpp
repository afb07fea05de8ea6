// The printouts: the result list, the single picture and the picture series.
#include <QPoint>
#include <algorithm>
#include <cmath>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "platform/picture_box.h"
#include "race/lane_results.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "viewer/printing.h"
#include "viewer/replay_judging.h"
#include "viewer/replay_window.h"

namespace kw::printing {
namespace {

double nearest(double v) {
    // Rounded to a whole number but kept as a double, so the twip sums it goes into are not
    // narrowed halfway.
    return static_cast<double>(kw::round_half_even(v));
}

// Text already as wide as the column, or wider, comes back uncut, so a long value pushes the rest
// of its line to the right instead of losing characters. "7" in a width of 3 becomes two spaces
// and the 7.
std::string right_aligned(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string heat_of_open_recording() {
    return obj_QX3_Player ? obj_QX3_Player->heat_id(1) : "";
}

// The printout's name tells the event its pages show: the printed recording's.
std::string event_of_open_recording() {
    return obj_QX3_Player && obj_QX3_Player->File_open() ? obj_QX3_Player->Event_name()
                                                         : g_Event_Name;
}

// Picture_large's height over its width; 0 for a picture without area.
float picture_aspect(Frm_vazad_2& w) {
    const platform::PictureBox& box = *w.Picture_large;
    if (box.ScaleWidth() <= 0 || box.ScaleHeight() <= 0) return 0.0f;
    return static_cast<float>(box.ScaleHeight()) / static_cast<float>(box.ScaleWidth());
}

// Drops a printout whose header was drawn but which did not reach its end, also when
// a development run's failure unwinds through it.
struct OpenPrintout {
    // Set once Print_Static_Content has succeeded. When that call fails it has already abandoned
    // the printout itself, so the destructor must not do so again.
    bool header_drawn = false;
    bool ended = false;
    ~OpenPrintout() {
        if (header_drawn && !ended) Abandon_Printout();
    }
};

}  // namespace

// --- result list ----------------------------------------------------------------------------

void Handle_Print_results(Frm_vazad_2&) {
    if (!Check_File_Open()) return;
    Print_Results(platform::form<Frm_results>(), false);
}

// The list and the picture series share this one page: with include_pictures the pictures go below
// the last result line, and Printer_End closes both together.
void Print_Results(Frm_results& r, bool include_pictures) {
    // Stands outside the trapped body, so its destructor runs after a failure in there, whether
    // the trap swallowed it or passed it on.
    OpenPrintout printout;
    kw::trapped("Print_Results of Form Frm_results", [&] {
        const std::string heat = heat_of_open_recording();
        // Comes before the first drawing, because a printer document takes its title when that
        // drawing opens it.
        Set_Document_Name(event_of_open_recording() + " Heat: " + heat + " " +
                          (include_pictures ? "Series" : "Results"));
        if (!Print_Static_Content()) return;
        printout.header_drawn = true;
        PrintTarget& t = print_target();
        t.CurrentX = g_Page_Left;
        t.CurrentY = g_Print_Content_Top;
        t.FontSize(16);
        t.Print("Results for Heat: " + heat);
        t.FontSize(10);
        t.CurrentX = g_Page_Left;
        t.Print("\r\n");
        // The columns are lined up with spaces, which works only in a face whose characters all
        // have the same width.
        t.FontName("Courier New");
        t.FontSize(15);
        t.FontUnderline(true);
        t.CurrentX = g_Page_Left;
        t.FontBold(true);
        t.Print("Place Lane       Time   Diff.");
        t.FontUnderline(false);
        for (const kw::results::ExportRow& row : r.shown_rows()) {
            std::string line =
                " " + right_aligned(row.place, 3) + right_aligned(row.lane, 6) + "  ";
            // A place without a time gets words in place of the time, and its difference is left
            // off.
            const std::string& time = row.time;
            if (time == "DSQ")
                line += " Disqualified";
            else if (time == "DNF")
                line += " Did not finish";
            else if (time == "DNS")
                line += " Did not start";
            else
                line += time + "  " + row.delta;
            t.CurrentX = g_Page_Left;
            t.Print(line);
        }
        // 300 twips are 15 points of air between the list and whatever follows it.
        t.CurrentY += 300;
        // The position is held in 16 bits, so it is capped at 32767 before the cast; a larger
        // value would not fit. Print_Series reads it later from the results window.
        r.Y_Pos_After_Results = static_cast<int16_t>(std::min(32767.0, nearest(t.CurrentY)));
        if (include_pictures) Print_Series_HD(platform::form<Frm_vazad_2>(), r.Y_Pos_After_Results);
        // Set before Printer_End, since from here on closing the printout is that function's task;
        // a failure inside it must not lead to Abandon_Printout as well.
        printout.ended = true;
        Printer_End();
    });
}

// --- single picture ----------------------------------------------------------------------------

void Handle_Print_Single(Frm_vazad_2& w) {
    if (!Check_File_Open()) return;
    PrintSingle(w);
}

void PrintSingle(Frm_vazad_2& w) {
    OpenPrintout printout;
    kw::trapped("PrintSingle of Form frm_vazad_2", [&] {
        const std::string heat = heat_of_open_recording();
        if (platform::forms::IsLoaded("Form_LCS_preview"))
            platform::form<Form_LCS_preview>().clear_page();
        Set_Document_Name(event_of_open_recording() + " Heat " + heat + " Single");
        // The preview page is one lasting picture that may still hold an earlier drawing, so it is
        // wiped first. A printer starts with a fresh document and needs no wiping.
        if (!print_target().is_printer()) print_target().Cls();
        if (!Print_Static_Content()) return;
        printout.header_drawn = true;
        PrintTarget& t = print_target();
        t.CurrentX = g_Page_Left + 100;
        t.CurrentY = g_Print_Content_Top;
        t.FontSize(16);
        t.Print("Heat = " + heat);
        const auto th = static_cast<int16_t>(nearest(t.TextHeight("Heat")));
        t.CurrentX = g_Page_Left + 100;
        t.Print("Video field no: " + std::to_string(w.Slider_play->value()) + "\r\n");
        const QImage picture = w.Picture_large->image().copy();
        // Two text lines of 16 points stand above the picture: the heat and the field number. The
        // top is worked out from their height, not from CurrentY, which the line break ending the
        // second text has moved one line further down.
        const int32_t top = th * 2 + g_Print_Content_Top;
        // The room is the page frame less 100 twips on either side, and downwards it ends at the
        // footer line that Print_Static_Content has just set.
        const QSizeF size = single_picture_size(nearest(g_Page_Right - 100 - (g_Page_Left + 100)),
                                                Footer_Y_position - top, picture_aspect(w));
        if (!size.isEmpty())
            t.PaintPicture(picture, g_Page_Left + 100, top, size.width(), size.height());
        printout.ended = true;
        Printer_End();
    });
}

// --- picture series --------------------------------------------------------------------------

void Handle_Print_Series(Frm_vazad_2&) {
    if (!Check_File_Open()) return;
    kw::trapped("handle_print_series of Form Frm_vazad_2", [] {
        // Print_Results draws and ends the whole printout, so the preview is already filled when
        // it is brought to the front below.
        Print_Results(platform::form<Frm_results>(), true);
        if (g_Print_Preview && platform::forms::IsLoaded("Form_LCS_preview")) {
            Form_LCS_preview& preview = platform::form<Form_LCS_preview>();
            if (preview.Visible()) preview.activateWindow();
        }
    });
}

// Starts from the full height and falls back to the full width when that is too wide. A room of
// 10000 by 12000 with aspect 0.75 first gives 16000 by 12000; 16000 is over 10000, so the result
// is 10000 by 7500.
QSizeF single_picture_size(double room_width, double room_height, float aspect) {
    // A picture without area has no aspect to keep: nothing is printed.
    if (!(aspect > 0) || !std::isfinite(aspect) || room_width <= 0 || room_height <= 0) return {};
    double ph = room_height;
    double pw = nearest(ph / aspect);
    // Fitted inside the frame in both directions, its aspect kept.
    if (pw > room_width) {
        pw = room_width;
        ph = nearest(pw * aspect);
    }
    return {pw, ph};
}

namespace {

// Cells of the size, each followed by a gap of 5 % of it, that fit the room.
int16_t cells_that_fit(int16_t cell, int32_t room) {
    // The last cell needs no gap after it, hence one gap is added to the room before dividing.
    // Cells of 1000 in a room of 4200 give 4250 / 1050 = 4.05, so 4: they take 4150 with their
    // three gaps.
    const float c = cell;
    const float q = (0.05f * c + static_cast<float>(room)) / (c + 0.05f * c);
    // A negative room, as when the results reach below the footer, ends as 0 cells.
    return static_cast<int16_t>(std::clamp(std::floor(q), 0.0f, 32767.0f));
}

}  // namespace

int16_t Num_X_prints(int16_t w, int32_t print_width) {
    return cells_that_fit(w, print_width);
}

int16_t Num_Y_prints(int16_t h, int32_t free_height) {
    return cells_that_fit(h, free_height);
}

// Tries ever smaller cells, a k-th of the width each, until n pictures fit. With a width of 10714,
// a height of 8000, aspect 0.75 and n = 8, k = 3 gives 2 by 2 cells, too few, and k = 4 gives 3 by
// 3, which is enough. If even k = 10 is too small that grid is returned, and its cells hold just
// the first places.
SeriesGrid series_grid(int32_t print_width, int32_t free_height, float aspect, int n) {
    SeriesGrid g;
    for (int k = 3; k <= 10; ++k) {
        g.k = k;
        g.w = static_cast<int16_t>(kw::round_half_even(static_cast<float>(print_width) / k));
        g.h = static_cast<int16_t>(kw::round_half_even(aspect * static_cast<float>(g.w)));
        g.columns = Num_X_prints(g.w, print_width);
        // A picture without area has aspect 0 and so height 0; it gets no rows, which keeps a zero
        // cell out of the division.
        g.rows = g.h > 0 ? Num_Y_prints(g.h, free_height) : 0;
        if (g.columns * g.rows >= n) break;
    }
    return g;
}

// r and c count from 1, so cell 1, 1 lies exactly at page_left and top; each further one is a cell
// and its 5 % gap away.
QPoint series_cell(const SeriesGrid& g, int r, int c, float page_left, int32_t top) {
    const float w = g.w, h = g.h;
    return {static_cast<int>(
                kw::round_half_even((w + 0.05f * w) * static_cast<float>(c - 1) + page_left)),
            static_cast<int>(kw::round_half_even((h + 0.05f * h) * static_cast<float>(r - 1) +
                                                 static_cast<float>(top)))};
}

namespace {

// The places with a time (not disqualified, not out), counted from the first.
int timed_places() {
    // The printing loops stop at the first place without a time, so this count matches their
    // pictures as long as the timed places come first in the array.
    int n = 0;
    for (int p = 1; p <= 16; ++p)
        if (g_Lane_Active_Heat_Array[static_cast<size_t>(p)].time < Result_DSQ) ++n;
    return n;
}

// The field where a place's boat reaches the line, its place written on it.
QImage place_picture(Frm_vazad_2& w, int place) {
    platform::PictureBox& box = *w.Picture_large;
    box.Picture(QImage());
    box.Cls();
    // The slider is kept at 1 or above, whatever field the search for the goal returns.
    w.set_slider(std::max<int32_t>(1, kw::judging::Go_to_Goal_field(static_cast<int16_t>(place))));
    w.Slider_play_Scroll();
    kw::judging::Print_Place_string(w, std::to_string(place));
    box.Refresh();
    // A copy, because the next place is drawn into the same picture box.
    return box.image().copy();
}

}  // namespace

void Print_Series_HD(Frm_vazad_2& w, int16_t y_after_results) {
    kw::trapped("Print_Series of Form frm_vazad_2", [&] {
        const auto wp = static_cast<int32_t>(kw::round_half_even(g_Page_Right - g_Page_Left));
        const float asp = picture_aspect(w);
        // The pictures end above the footer line.
        const int32_t hav = Footer_Y_position - y_after_results;
        const int n = timed_places();
        const SeriesGrid g = series_grid(wp, hav, asp, n);
        PrintTarget& t = print_target();
        int p = 1;
        for (int r = 1; r <= g.rows; ++r) {
            for (int c = 1; c <= g.columns; ++c) {
                // Leaves the lambda and with it both loops: the remaining cells stay empty.
                if (p > 16 || g_Lane_Active_Heat_Array[static_cast<size_t>(p)].time >= Result_DSQ)
                    return;
                const QPoint at = series_cell(g, r, c, g_Page_Left, y_after_results);
                t.PaintPicture(place_picture(w, p), at.x(), at.y(), g.w, g.h);
                ++p;
            }
        }
    });
}

void Print_Series(Frm_vazad_2& w) {
    kw::trapped("Print_Series of Form frm_vazad_2", [&] {
        if (!Print_Static_Content()) return;
        const double wp = nearest(g_Page_Right - g_Page_Left);
        // Pictures of a rotated recording stand upright, 4 high to 3 wide, and are narrower, so
        // four go in a row instead of three.
        const bool rotated = obj_QX3_Player && obj_QX3_Player->RGB_Rotated();
        int columns = rotated ? 4 : 3;
        double cw = nearest(wp / (columns * 1.05));
        double ch = rotated ? nearest(4.0 / 3.0 * cw) : nearest(0.75 * cw);
        const int timed = timed_places();
        if (timed > 8) {
            cw = nearest(0.8 * cw);
            ch = nearest(0.8 * ch);
            columns = 5;
        }
        const double pitch = nearest(wp / columns);
        // The height at which the latest Print_Results ended its list; that must have run before
        // for the pictures to clear the results.
        const double top = platform::form<Frm_results>().Y_Pos_After_Results;
        PrintTarget& t = print_target();
        int p = 1;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < columns; ++c) {
                // Ends just this row, but p stays where it is, so the rows after it stop at their
                // first cell too.
                if (p > 16 || g_Lane_Active_Heat_Array[static_cast<size_t>(p)].time >= Result_DSQ)
                    break;
                t.PaintPicture(place_picture(w, p), g_Page_Left + pitch * c, r * ch * 1.05 + top,
                               cw, ch);
                ++p;
            }
        }
        w.set_slider(0);
        w.Slider_play_Scroll();
    });
}

}  // namespace kw::printing
