/*
 * Draws markers, goal line, end boxes and delimiter into one shared off-screen bitmap and lays its
 * non-key pixels over a picture. Drawers raise a generation counter; the copy compares it with the
 * generation its cached pixel runs were built from and rescans the bitmap when they differ. Code
 * that draws into the layer another way must call overlay_changed, or copies go on showing the old
 * runs. The layer, counter and runs are globals used without a lock, so drawing and copying belong
 * on one thread.
 */
#include "race/overlay.h"

#include <algorithm>
#include <cstring>

#include "capture/dib_section.h"
#include "capture/drawing.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "platform/gdi.h"
#include "platform/vb_error.h"

namespace gdi = platform::gdi;

int16_t g_Lanes_Drawn = 0;
int32_t g_File_Goalline_X1 = 0;
int32_t g_File_Goalline_Y1 = 0;
int32_t g_File_Goalline_X2 = 0;
int32_t g_File_Goalline_Y2 = 0;
bool g_Invert_Goalline = false;
int16_t g_Hit_Lane = -1;
int16_t g_Hit_Lane_Index = 0;
float g_Drag_Start_X = 0;
float g_Drag_Start_Y = 0;
int32_t g_Click_X = 0;
int32_t g_Click_Y = 0;
int16_t g_Hit_Box = 0;

cDIBSection& g_Draw_DIB() {
    static cDIBSection layer;
    return layer;
}

namespace kw::judging {

namespace {

// Checked before the cast: 32767 passes, while 32768 raises error 6 instead of wrapping to a
// negative coordinate.
int16_t to16(int64_t v) {
    if (v < INT16_MIN || v > INT16_MAX) throw platform::VbError(6, "Draw_Goal_line", "Overflow");
    return static_cast<int16_t>(v);
}

// The layer's drawn pixels as runs, rebuilt after a change.
struct Runs {
    struct Run {
        int32_t x0, x1;  // columns, end excluded
        size_t first;    // index of the run's first pixel
    };
    // No generation reached in practice has this value, so the first copy finds the runs stale and
    // builds them.
    uint64_t built = ~0ull;
    int32_t width = 0, height = 0;
    std::vector<size_t> row_first;  // first run of each row, height + 1 entries
    std::vector<Run> runs;
    std::vector<QRgb> pixels;
};

uint64_t g_generation = 0;
Runs g_runs;

void reset_state() {
    g_Lanes_Drawn = 0;
    g_File_Goalline_X1 = g_File_Goalline_Y1 = g_File_Goalline_X2 = g_File_Goalline_Y2 = 0;
    g_Invert_Goalline = false;
    g_Hit_Lane = -1;
    g_Hit_Lane_Index = 0;
    g_Drag_Start_X = g_Drag_Start_Y = 0;
    g_Click_X = g_Click_Y = 0;
    g_Hit_Box = 0;
    g_Draw_DIB().ClearUp();
    ++g_generation;
}

const bool g_reset_added = (add_globals_reset(&reset_state), true);

// Scans the rows from the top, skipping key pixels and storing each unbroken stretch of others as
// one run. A row of key, key, A, B, key gives one run with x0 = 2 and x1 = 4, and A and B are
// appended to the shared pixel list.
void rebuild_runs(const cDIBSection& layer) {
    Runs& r = g_runs;
    r.width = layer.Width();
    r.height = layer.Height();
    r.runs.clear();
    r.pixels.clear();
    r.row_first.assign(static_cast<size_t>(std::max(r.height, 0)) + 1, 0);
    const uint8_t* bits = layer.DIBSectionBitsPtr();
    const int32_t stride = layer.BytesPerScanLine();
    const uint32_t key = g_Key_Colour;
    const uint8_t kr = gdi::red_of(key), kg = gdi::green_of(key), kb = gdi::blue_of(key);
    // Without bitmap memory the loop is skipped and the row starts stay 0, which reads as rows
    // without runs.
    for (int32_t y = 0; y < r.height && bits; ++y) {
        r.row_first[y] = r.runs.size();
        // Rows are stored bottom-up.
        const uint8_t* row = bits + static_cast<size_t>(r.height - 1 - y) * stride;
        int32_t x = 0;
        while (x < r.width) {
            auto is_key = [&](int32_t c) {
                const uint8_t* p = row + 3 * c;
                return p[0] == kb && p[1] == kg && p[2] == kr;
            };
            while (x < r.width && is_key(x)) ++x;
            if (x >= r.width) break;
            Runs::Run run{x, x, r.pixels.size()};
            while (x < r.width && !is_key(x)) {
                const uint8_t* p = row + 3 * x;
                r.pixels.push_back(qRgb(p[2], p[1], p[0]));
                ++x;
            }
            run.x1 = x;
            r.runs.push_back(run);
        }
    }
    // The extra entry closes the last row: row y owns the runs from row_first[y] up to, but not
    // including, row_first[y + 1].
    if (r.height > 0) r.row_first[r.height] = r.runs.size();
    r.built = g_generation;
}

}  // namespace

void overlay_changed() {
    ++g_generation;
}

void create_layer(int32_t w, int32_t h) {
    if (w <= 0) return;
    g_Draw_DIB().Create(w, h);
    // A new bitmap is black: keyed at once, so that a copy before the first redraw
    // shows nothing rather than a black picture.
    if (gdi::Surface* dc = g_Draw_DIB().hDC()) gdi::Clear(*dc, g_Key_Colour);
    overlay_changed();
}

void Clear_Graphics() {
    kw::trapped("Clear_Graphics of Form Frm_vazad", [] {
        cDIBSection& layer = g_Draw_DIB();
        gdi::Surface* dc = layer.hDC();
        if (!dc) return;
        // Fill and outline both use the key colour; an outline in another colour would be copied
        // as a drawn frame.
        modAPIDraw::Draw_Rectangle(dc, 0, 0, layer.Width(), layer.Height(), g_Key_Colour, 0,
                                   modAPIDraw::BS_SOLID, gdi::PS_SOLID, 1, g_Key_Colour);
        overlay_changed();
    });
}

void Draw_lanes(bool flipped) {
    kw::trapped("Draw_lanes of Form Frm_vazad", [&] {
        if (g_Marathon_Mode || !g_Show_Lanes || g_Lanes.empty()) return;
        gdi::Surface* dc = g_Draw_DIB().hDC();
        if (!dc) return;
        overlay_changed();
        // A negative count draws nothing. With 8 wanted and 5 markers present, the five are drawn
        // first and then error 9 is raised.
        const size_t n = std::min<size_t>(std::max<int16_t>(g_Lanes_Drawn, 0), g_Lanes.size());
        for (size_t i = 0; i < n; ++i) g_Lanes[i].Draw_lane(*dc, flipped);
        if (static_cast<size_t>(std::max<int16_t>(g_Lanes_Drawn, 0)) > g_Lanes.size())
            throw platform::VbError(9, "Draw_lanes", "Subscript out of range");
    });
}

void Draw_Top_Delimiter(int16_t y) {
    cDIBSection& layer = g_Draw_DIB();
    gdi::Surface* dc = layer.hDC();
    if (!dc) return;
    const double w = layer.Width();
    Ozrik_WuLines::RGBTRIPLE blue;
    blue.rgbtBlue = 255;
    overlay_changed();
    // A layer 640 wide gives a line from 32 to 608. No trap surrounds this drawer, so an overflow
    // from to16 reaches the caller.
    Ozrik_WuLines::Draw_Wu_Line(*dc, to16(kw::round_half_even(0.05 * w)), y,
                                to16(kw::round_half_even(0.95 * w)), y, blue, 2, false);
}

void Draw_Goal_line() {
    kw::trapped("Draw_Goal_line of Form Frm_vazad", [] {
        if (!g_Show_Goalline) return;
        gdi::Surface* dc = g_Draw_DIB().hDC();
        if (dc) {
            const bool preview = g_Run_Mode == 1;
            // The four coordinates are narrowed before anything is drawn, so one out of range
            // leaves out both the line and the boxes.
            const int16_t x1 = to16(preview ? g_Goalline_X1 : g_File_Goalline_X1);
            const int16_t y1 = to16(preview ? g_Goalline_Y1 : g_File_Goalline_Y1);
            const int16_t x2 = to16(preview ? g_Goalline_X2 : g_File_Goalline_X2);
            const int16_t y2 = to16(preview ? g_Goalline_Y2 : g_File_Goalline_Y2);
            Ozrik_WuLines::RGBTRIPLE c;
            c.rgbtRed = c.rgbtGreen = c.rgbtBlue = g_Invert_Goalline ? 25 : 255;
            overlay_changed();
            Ozrik_WuLines::Draw_Wu_Line(*dc, x1, y1, x2, y2, c, 2, false);
        }
        Draw_Selection_Boxes();
    });
}

void Draw_Selection_Boxes() {
    kw::trapped("Draw_Selection_Boxes of Form Frm_vazad", [] {
        // The boxes mark the ends of the settings' goal line, so they appear only in run mode 1,
        // where Draw_Goal_line draws that line. An end at (100, 50) gives the corners (94, 44) and
        // (106, 56).
        if (g_Run_Mode != 1) return;
        gdi::Surface* dc = g_Draw_DIB().hDC();
        if (!dc) return;
        overlay_changed();
        for (auto [x, y] :
             {std::pair{g_Goalline_X1, g_Goalline_Y1}, {g_Goalline_X2, g_Goalline_Y2}})
            modAPIDraw::Draw_Rectangle(dc, x - 6, y - 6, x + 6, y + 6, 0, 0, modAPIDraw::BS_HOLLOW,
                                       gdi::PS_SOLID, 1, gdi::RGB(0, 0, 255));
    });
}

void copy_overlay(QImage& dest, int w, int h) {
    const cDIBSection& layer = g_Draw_DIB();
    if (layer.Width() <= 0 || layer.Height() <= 0 || !layer.DIBSectionBitsPtr() || w <= 0 ||
        h <= 0 || dest.isNull())
        return;
    // Rows are written as 32-bit QRgb values below, so an image with another pixel layout is
    // converted first and dest becomes RGB32.
    if (dest.format() != QImage::Format_RGB32 && dest.format() != QImage::Format_ARGB32)
        dest = dest.convertToFormat(QImage::Format_RGB32);
    if (g_runs.built != g_generation || g_runs.width != layer.Width() ||
        g_runs.height != layer.Height())
        rebuild_runs(layer);
    const Runs& r = g_runs;
    const int dw = std::min(w, dest.width()), dh = std::min(h, dest.height());
    if (w == r.width && h == r.height) {
        for (int32_t y = 0; y < dh; ++y) {
            auto* line = reinterpret_cast<QRgb*>(dest.scanLine(y));
            for (size_t i = r.row_first[y]; i < r.row_first[y + 1]; ++i) {
                const Runs::Run& run = r.runs[i];
                if (run.x0 >= dw) break;
                const int32_t end = std::min(run.x1, dw);
                std::memcpy(line + run.x0, &r.pixels[run.first],
                            static_cast<size_t>(end - run.x0) * sizeof(QRgb));
            }
        }
        return;
    }
    // Stretched: destination pixel (dx, dy) takes layer pixel (dx * lw / w, dy * lh / h).
    for (int32_t dy = 0; dy < dh; ++dy) {
        const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(dy) * r.height / h);
        auto* line = reinterpret_cast<QRgb*>(dest.scanLine(dy));
        for (size_t i = r.row_first[sy]; i < r.row_first[sy + 1]; ++i) {
            const Runs::Run& run = r.runs[i];
            // First destination column whose source column is at or after x0.
            int64_t dx = (static_cast<int64_t>(run.x0) * w + r.width - 1) / r.width;
            // With a layer 100 wide, w = 250 and a run at 3, the first dx is (750 + 99) / 100 = 8;
            // 8 * 100 / 250 gives 3, while 7 would give 2. Rounding up keeps sx - x0 from going
            // negative.
            for (; dx < dw; ++dx) {
                const int64_t sx = dx * r.width / w;
                // When shrinking, a narrow run may be passed over: at half width a run with x0 = 3
                // and x1 = 4 starts at dx 2, whose source column is already 4.
                if (sx >= run.x1) break;
                line[dx] = r.pixels[run.first + static_cast<size_t>(sx - run.x0)];
            }
        }
    }
}

}  // namespace kw::judging
