#include "viewer/replay_judging.h"

#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <typeindex>

#include "capture/dib_section.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/step_job.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_utils.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/gdi.h"
#include "platform/keys.h"
#include "platform/vb_error.h"
#include "race/field_time.h"
#include "race/heat_names.h"
#include "race/lane_results.h"
#include "race/lane_setup.h"
#include "race/overlay.h"
#include "recording/live_recordings.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "viewer/auto_detect_window.h"
#include "viewer/replay_window.h"
#include "viewer/zoom.h"

namespace gdi = platform::gdi;
namespace keys = kw::settings;
using platform::dialogs::MsgBox;

namespace kw::judging {

namespace {

int16_t g_popup_lane = -1;

bool file_open() {
    return obj_QX3_Player && obj_QX3_Player->File_open();
}

cls_VideoFile_handler& player() {
    if (!obj_QX3_Player) obj_QX3_Player = std::make_shared<cls_VideoFile_handler>();
    return *obj_QX3_Player;
}

Frm_results& results() {
    return platform::form<Frm_results>();
}

bool zoom_on() {
    return Zoom_On();
}

// Redraw after a lane option box was released.
void option_redraw(Frm_vazad_2& w) {
    if (zoom_on())
        w.Redraw_Field();
    else
        New_Graphics(w);
}

// An input box answer; nullopt-like empty for Cancel (which also answers an emptied box).
void edit_header_text(const char* place, const char* prompt,
                      const std::function<void(cls_VideoFile_handler&, const std::string&)>& set) {
    if (!file_open()) return;
    // A read-only or damaged recording takes no header text: asked for nothing.
    if (header_edit_refused()) return;
    kw::trapped(place, [&] {
        const std::string answer = platform::dialogs::InputBox(prompt);
        // Cancel changes nothing: an empty answer never replaces the stored text.
        if (answer.empty()) return;
        // The box let another program in: the file may no longer be the one opened.
        if (!file_open() || recording_lost_said()) return;
        set(*obj_QX3_Player, answer);
        Reload_Header_From_File(*obj_QX3_Player);
    });
}

// A heat start written over the recording's own only when the judge confirms it. A
// read-only recording (a damaged one too) is said so before the question.
bool confirm_heat_start_write() {
    if (header_edit_refused()) return false;
    const int answer = MsgBox(
        "This replaces the heat start stored in this recording, and every result time counts "
        "from it. Are you sure?",
        platform::dialogs::vbOKCancel | platform::dialogs::vbQuestion |
            platform::dialogs::vbDefaultButton2,
        "Set heat start");
    // The question let another program in: the file may no longer be the one opened.
    return answer == platform::dialogs::vbOK && file_open() && !recording_lost_said();
}

// "Save lanes": the open sprint recording takes the lane set-up saved in the settings
// file, as New file gives it to a new recording. A heat made before the set-up was
// saved has the default one (markers in the corner, five lanes) and cannot be judged.
void give_saved_lane_setup(Frm_vazad_2& w) {
    if (!file_open()) return;
    kw::trapped("item_save_lanes_Click of Form frm_vazad_2", [&] {
        if (g_File_Marathon_Mode) return;
        if (header_edit_refused()) return;
        if (kw::settings::read(kw::settings::Lanes) == "None") {
            MsgBox(
                "No lane set-up saved yet! Set up the lanes in the live preview and save them "
                "first.");
            return;
        }
        const int answer = MsgBox(
            "This gives the recording the saved lane set-up: lane markers, number of lanes, "
            "goal line and top delimiter. Are you sure?",
            platform::dialogs::vbOKCancel | platform::dialogs::vbQuestion |
                platform::dialogs::vbDefaultButton2,
            "Save lanes");
        if (answer != platform::dialogs::vbOK || !file_open() || recording_lost_said()) return;
        cls_VideoFile_handler& f = *obj_QX3_Player;
        // Fitted to the open recording's frame.
        const QSize frame = Shown_Frame_Size();
        const kw::judging::LaneSetup setup =
            kw::station::read_lane_setup(g_Marathon_Mode, frame.width(), frame.height());
        f.Start_Lane_Zero(setup.Lane_Zero);
        f.Show_goalline(setup.Show_Goalline_Option);
        f.Set_Goal_Line(setup.Goalline_X1, setup.Goalline_Y1, setup.Goalline_X2, setup.Goalline_Y2);
        f.Lanes_flipped(setup.Flip_Lanes);
        f.Num_Lanes(setup.Lane_Count);
        f.Lanes_Visible(setup.Show_Lanes_Option);
        for (int16_t lane = 1; lane <= setup.Lane_Count && lane <= 16; ++lane) {
            const Cls_lane& marker = setup.Lanes[static_cast<size_t>(lane - 1)];
            f.File_Lane_Pos(lane, marker.X(), marker.Y());
        }
        f.Hdr_spare1(std::to_string(setup.Top_Delimiter_Y));
        f.Write_XML_Header();
        // The markers, goal line and top delimiter of the recording as opening reads them,
        // from the file: a refused write leaves the recording's own.
        Reload_Header_From_File(f);
        Load_Lanes_from_File(f);
        g_Lanes_Drawn = f.Lane_count();
        int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        f.Get_Goalline(x1, y1, x2, y2);
        if (x1 > 0 && y1 > 0) {
            g_File_Goalline_X1 = x1;
            g_File_Goalline_Y1 = y1;
            g_File_Goalline_X2 = x2;
            g_File_Goalline_Y2 = y2;
        }
        f.Read_Top_Delimiter();
        Write_Eventlog("Save lanes: " + f.File_name() + " has the saved lane set-up, " +
                       std::to_string(setup.Lane_Count) + " lanes");
        New_Graphics(w);
    });
}

void reset_state() {
    g_Lane_Results = {};
    g_Lane_Active_Heat_Array = {};
    g_Start_Correction = 0;
    g_popup_lane = -1;
}

const bool g_reset_added = (add_globals_reset(&reset_state), true);

}  // namespace

void Reload_Header_From_File(cls_VideoFile_handler& f) {
    // Only the current format's header block is read back; a file that cannot be read
    // keeps the document as it is.
    if (!f.File_open() || f.file_suffix() != "qx3") return;
    try {
        f.Read_QX3_Headers();
    } catch (...) {
    }
}

void Forget_Stale_Keys() {
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    platform::keys::clear();
    platform::keys::set_down(platform::keys::VK_SHIFT, held & Qt::ShiftModifier);
    platform::keys::set_down(platform::keys::VK_CONTROL, held & Qt::ControlModifier);
    platform::keys::set_down(platform::keys::VK_MENU, held & Qt::AltModifier);
}

int16_t popup_lane() {
    return g_popup_lane;
}

namespace {
QSize g_shown_frame;  // of the recording the replay window opened
}  // namespace

void Set_Shown_Frame_Size(QSize size) {
    g_shown_frame = size;
}

QSize Shown_Frame_Size() {
    // The display crop is the settings' too (the settings window and the live preview
    // write it): an open recording keeps its own geometry.
    if (!file_open() || g_shown_frame.isEmpty())
        return {g_Display_Crop_Width, g_Display_Crop_Height};
    return g_shown_frame;
}

float Display_Scale(const Frm_vazad_2& w) {
    const int height = Shown_Frame_Size().height();
    if (height <= 0) return 1.0f;
    return static_cast<float>(w.Picture_large->ScaleHeight()) / static_cast<float>(height);
}

float X_Stretch(const Frm_vazad_2& w) {
    for (QAction* a : w.Item_extension) {
        if (!a || !a->isChecked()) continue;
        QString after = a->text().section('/', 1);
        after.replace(',', '.');
        bool ok = false;
        const float v = after.toFloat(&ok);
        if (ok && v > 0) return v;
    }
    return 1.0f;
}

// --- results ---------------------------------------------------------------------------

bool recording_lost_said(const std::string& mark) {
    if (!file_open()) return false;
    const std::string lost = obj_QX3_Player->recording_lost();
    if (lost.empty()) return false;
    const std::string path = obj_QX3_Player->File_name();
    std::string text = "The file no longer holds the recording it was opened with: " + lost +
                       ". Nothing is written into it: " + path;
    if (!mark.empty()) {
        // The mark has no file to go to: the event log keeps it for the judge.
        Write_Eventlog("Mark not stored, " + path + " is no longer the recording opened: " + mark);
        text += "\r\nThe mark (" + mark + ") is kept in the event log: " + kw::event_log_path();
    }
    text += "\r\nOpen the recording again to judge it.";
    MsgBox(text);
    return true;
}

bool header_edit_refused(const char* message, const std::string& mark) {
    if (!file_open()) return false;
    if (recording_lost_said(mark)) return true;
    if (obj_QX3_Player->header_editable()) return false;
    MsgBox(message);
    return true;
}

bool Follow_Header_Written_Elsewhere(Frm_vazad_2& w) {
    if (!file_open() || !obj_QX3_Player->header_written_elsewhere()) return false;
    // Another program's change is never taken as this run's: the guard refuses it.
    if (!obj_QX3_Player->recording_lost().empty()) return false;
    Reload_Header_From_File(*obj_QX3_Player);
    // Every start shown: the replay window's start time, the results window's original
    // and corrected start (the correction counts from it).
    const int32_t start_local = obj_QX3_Player->Start_local_Mill_Time(1);
    w.Label_start_time->setText(
        obj_QX3_Player->header_damaged()
            ? QString()
            : QString::fromStdString(kw::viewer::start_time_text(start_local)));
    if (platform::forms::IsLoaded("Frm_results")) {
        results().orig_Start_Local_Time = start_local;
        results().Display_Original_Start_Time();
    }
    Complete_Result_Array(w);
    w.Update_Frame_Time();
    return true;
}

namespace {

// The judge marked the time the window showed; the recording's start (or what that time
// counts from) was written since by another part of the program (a start, an abort or
// a recall of the heat). The window now shows the time from it, and the mark on the
// time seen is refused, so that nothing stored counts from a start the file no longer
// holds.
bool shown_time_moved_said(Frm_vazad_2& w, int32_t seen) {
    Follow_Header_Written_Elsewhere(w);
    if (w.heat_time_mill() == seen) return false;
    MsgBox(
        "The heat start of this recording changed while this field was shown (the heat was "
        "started, aborted or started again). The field's time is now " +
        Display_Mill_Time(w.heat_time_mill(), true) + ", it was " + Display_Mill_Time(seen, true) +
        ": nothing is stored. Mark the lane again.");
    return true;
}

}  // namespace

void Attach_Time(Frm_vazad_2& w, int16_t lane, int32_t code, bool plus) {
    // Lanes of a marathon recording are neither drawn nor listed: a mark there would be
    // a result that nothing shows.
    if (!file_open() || g_File_Marathon_Mode) return;
    bool stored = false;
    // The question lets events through: the window may go, another recording open or the
    // judge move to another field meanwhile. Then nothing is stored.
    const int32_t field_asked = w.Slider_play->value();
    // The time the judge saw at the mark: the one stored, while it still counts from the
    // start the recording holds.
    const int32_t seen = w.heat_time_mill();
    const bool timed = code < Result_DSQ;
    const kw::WaitGuard guard(&w, player_open_serial);
    // The mark as the judge gave it, for the event log when the file cannot take it.
    const auto mark = [&] {
        std::string heat;
        try {
            heat = obj_QX3_Player->heat_id(1);
        } catch (const platform::VbError&) {
            heat.clear();
        }
        // The click time the header would have kept makes each mark a line of its own.
        std::string m = "heat " + heat + ", lane " + std::to_string(lane) + " (click time " +
                        std::to_string(Get_Mill_Time()) + "): ";
        if (code == Result_None) return m + "cleared";
        if (code >= Result_DSQ) return m + code_text(code);
        const std::optional<int32_t> shown = w.shown_field();
        const int32_t ms = w.heat_time_mill() + (plus ? 10 : 0);
        return m + Display_Mill_Time(ms, true) + " (" + std::to_string(ms) + " ms) at field " +
               (shown ? std::to_string(*shown) : std::string("?"));
    };
    kw::trapped(
        "Attach_Time of Form frm_vazad_2",
        [&] {
            if (header_edit_refused("File is read-only!", mark())) return;
            if (timed && shown_time_moved_said(w, seen)) return;
            if (lane < 0 || lane > 15)
                throw platform::VbError(9, "Attach_Time", "Subscript out of range");
            // A field whose record is damaged on disk has no time: a finish set there
            // would be a made-up one.
            if (code < Result_DSQ && obj_QX3_Player->shown_record_damaged()) {
                MsgBox("This field's record is damaged in the file: its time cannot be read, "
                       "so no finish is set on it. Step to a field that shows a picture.");
                return;
            }
            Lane_Result& r = g_Lane_Results[static_cast<size_t>(lane)];
            if (r.time != 0 && r.time != Result_None &&
                // Replacing or clearing a result is never the default answer.
                (MsgBox("Override existing result?",
                        platform::dialogs::vbOKCancel | platform::dialogs::vbDefaultButton2) !=
                     platform::dialogs::vbOK ||
                 !guard.holds() || w.Slider_play->value() != field_asked))
                return;
            // The question let events through: another program may have replaced the file,
            // or this one started the heat again.
            if (recording_lost_said(mark())) return;
            if (timed && shown_time_moved_said(w, seen)) return;
            // Clearing a lane redraws the markers without their results only once it is
            // confirmed.
            if (code == Result_None) Clear_Lane_Objects();
            const int64_t time = static_cast<int64_t>(w.heat_time_mill()) + (plus ? 10 : 0);
            r.time = static_cast<int32_t>(std::clamp<int64_t>(time, INT32_MIN, INT32_MAX));
            r.click_time = Get_Mill_Time();
            if (code >= Result_DSQ) {
                r.time = code;
                r.goal_field = 0;
            } else {
                const std::optional<int32_t> shown = w.shown_field();
                if (!shown) throw platform::VbError(13, "Attach_Time", "Type mismatch");
                const int32_t field = *shown;
                if (field < INT16_MIN || field > INT16_MAX)
                    throw platform::VbError(6, "Attach_Time", "Overflow");
                r.goal_field = static_cast<int16_t>(field);
            }
            stored = true;
        },
        0, "p_Active_Result = 1, Lane = " + std::to_string(lane));
    if (!stored) return;
    kw::trapped("Update_File_from_Array of Module Module_Kelpwave",
                [] { Update_File_from_Array(*obj_QX3_Player); });
    Reload_Header_From_File(*obj_QX3_Player);
    Complete_Result_Array(w);
    if (w.Timed_Boat_Count == 1) w.Lbl_delta_time_Click();
    w.SliderPlay_Focus();
    w.Slider_play_Scroll();
}

void Complete_Result_Array(Frm_vazad_2& w) {
    kw::trapped("laha of Form Frm_vazad_2", [&] {
        kw::trapped("Load_All_Heats_Array_from_File of Form Frm_vazad_2",
                    [] { Load_All_Heats_Array_from_File(player(), 1); });
        kw::trapped("copy_active_heat of Form Frm_vazad_2", [] { Copy_Active_Heat(); });
        g_Start_Correction = file_open() ? obj_QX3_Player->Heat_Start_Correction(1) : 0;
        kw::trapped("lane_active_heat_array_Sort of Form Frm_vazad_2",
                    [] { Lane_Active_Heat_Array_Sort(); });
        Frm_results& r = results();
        r.Display_Compensate_Mill();
        r.Clear_Results();
        Fill_Results(w);
        New_Graphics(w);
    });
}

void Clear_All_Results(Frm_vazad_2& w) {
    kw::trapped("Clear_All_Results of Form frm_vazad_2", [&] {
        Clear_Result_Array();
        if (file_open()) {
            kw::trapped("Update_File_from_Array of Module Module_Kelpwave",
                        [] { Update_File_from_Array(*obj_QX3_Player); });
            // The results the file keeps when it refused the write.
            Reload_Header_From_File(*obj_QX3_Player);
        }
        Complete_Result_Array(w);
    });
}

void Fill_Results(Frm_vazad_2& w) {
    if (g_File_Marathon_Mode) return;
    w.Timed_Boat_Count = 0;
    if (!file_open()) return;
    kw::trapped("fill_results of Form Frm_vazad_2", [&] {
        cls_VideoFile_handler& f = *obj_QX3_Player;
        for (Cls_lane& l : g_Lanes) l.time(0);
        Frm_results& r = results();
        int16_t timed = 0;
        // Up to sixteen entries carry a result, the window has twelve rows: the rows
        // there are are filled, the markers show every result.
        const auto rows = result_rows(g_Lane_Active_Heat_Array, f.Heat_Start_Correction(1),
                                      Frm_results::kRows, timed);
        for (size_t i = 0; i < rows.size(); ++i) {
            r.Show_Row(static_cast<int>(i), rows[i]);
        }
        w.Timed_Boat_Count = timed;
        for (int p = 1; p <= 16; ++p) {
            const Lane_Result& e = g_Lane_Active_Heat_Array[p];
            if (e.time >= Result_None) break;
            for (Cls_lane& l : g_Lanes)
                if (l.Lane_number() == e.lane) l.time(e.time);
        }
        overlay_changed();
        const std::string heat = f.heat_id(1);
        r.Show_Heat(heat);
        r.Pict_temp->set_image_size(std::max(1, r.Lbl_heat->width()),
                                    std::max(1, r.Lbl_heat->height()));
        QFont font = r.Lbl_heat->font();
        font.setFamily("Arial");
        font.setPointSize(Max_Font(*r.Pict_temp, heat));
        r.Lbl_heat->setFont(font);
        r.Lbl_capture_time->setText(QString::number(f.Capture_mill_time()));
    });
}

void Clear_Results() {
    kw::trapped("Clear_results of Form frm_vazad_2", [] {
        Frm_results& r = results();
        r.Clear_Results();
        r.Show_Heat("");
    });
}

// --- overlay ---------------------------------------------------------------------------

void New_Graphics(Frm_vazad_2& w) {
    kw::trapped("New_graphics of Form Frm_vazad_2", [&] {
        Draw_Graphics(w, true, false);
        w.Slider_play_Scroll();
        w.Set_Focus();
    });
}

void Draw_Graphics(Frm_vazad_2& w, bool refresh, bool start_camera) {
    kw::trapped("Draw_Graphics of Form frm_vazad_2", [&] {
        // The live preview makes the shared layer at the capture crop: the recording's
        // overlay is drawn at the recording's frame.
        if (const QSize frame = Shown_Frame_Size();
            !start_camera && file_open() &&
            (g_Draw_DIB().Width() != frame.width() || g_Draw_DIB().Height() != frame.height()))
            create_layer(frame.width(), frame.height());
        Clear_Graphics();
        if (!start_camera) {
            Draw_Goal_line();
            if (file_open()) Draw_lanes(w.Chk_Flip_Lanemarks->isChecked());
        }
        if (QAction* auto_detect = w.item("item_auto_detect");
            auto_detect && auto_detect->isChecked() && file_open())
            Draw_Top_Delimiter(obj_QX3_Player->RGB_Topdelim_Y());
        if (obj_QX3_Player && obj_QX3_Player->Lap_Count() > 0)
            Overlay_Lap(w, obj_QX3_Player->Lap_Count());
        Blit_Graphics(w);
        if (!zoom_on()) refresh = true;
        if (refresh) w.P_Large_refresh();
        w.set_overlay_needs_redraw(false);
    });
}

void Blit_Graphics(Frm_vazad_2& w) {
    platform::PictureBox& box = *w.Picture_large;
    copy_overlay(box.image(), box.ScaleWidth(), box.ScaleHeight());
    box.update();
}

void Create_obj_Graphics() {
    kw::trapped("arrange_picture of Form Frm_vazad_2", [] {
        const QSize frame = Shown_Frame_Size();
        create_layer(frame.width(), frame.height());
    });
}

namespace {

// Prints text in the hidden text box and copies the box onto the layer at (fx, fy) of
// the layer's size, black transparent: the light yellow box shows behind the text.
void overlay_text(Frm_vazad_2& w, const QString& text, double fx, double fy, int points,
                  const QColor& colour) {
    gdi::Surface* dc = g_Draw_DIB().hDC();
    if (!dc) return;
    // Placed on the layer, not the picture: a stretched or scaled picture would put the
    // text outside the layer.
    const int px = static_cast<int>(kw::round_half_even(fx * dc->width()));
    const int py = static_cast<int>(kw::round_half_even(fy * dc->height()));
    platform::PictureBox& box = *w.Pict_heat_time;
    // The box is hidden: its drawing area follows its size only when asked.
    if (box.ScaleWidth() != box.width() || box.ScaleHeight() != box.height())
        box.set_image_size(std::max(1, box.width()), std::max(1, box.height()));
    box.BackColor(gdi::RGB(255, 255, 192));
    box.Picture(QImage());
    box.Cls();
    {
        QPainter p(&box.image());
        QFont font("Times New Roman");
        font.setPointSize(points);
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(QRect(0, 0, box.ScaleWidth(), box.ScaleHeight()), Qt::AlignLeft | Qt::AlignTop,
                   text);
    }
    box.Refresh();
    gdi::Surface src(&box.image());
    gdi::TransparentBlt(*dc, px, py, box.ScaleWidth(), box.ScaleHeight(), src, 0, 0,
                        box.ScaleWidth(), box.ScaleHeight(), gdi::RGB(0, 0, 0));
    overlay_changed();
}

}  // namespace

void Overlay_Lap(Frm_vazad_2& w, int16_t lap) {
    if (lap == 0) return;
    kw::trapped("Overlay_Lap of Form frm_vazad_2", [&] {
        overlay_text(w, "Lap: " + QString::number(lap), 0.75, 0.92, 36, QColor(0, 255, 0));
    });
}

void Overlay_Time(Frm_vazad_2& w, const std::string& text) {
    if (text.empty()) return;
    kw::trapped("Overlay_Time of Form frm_vazad_2", [&] {
        overlay_text(w, QString::fromStdString(text), 0.3, 0.92, 48,
                     w.lbl_elapsed_time->palette().color(QPalette::WindowText));
    });
}

void Print_Place_string(Frm_vazad_2& w, const std::string& text) {
    kw::trapped("Print_Place_string of Form frm_vazad_2", [&] {
        platform::PictureBox& box = *w.Picture_large;
        const double bw = box.ScaleWidth(), bh = box.ScaleHeight();
        const int l = static_cast<int>(kw::round_half_even(0.8 * bw));
        const int t = static_cast<int>(kw::round_half_even(0.8 * bh));
        const int r = static_cast<int>(kw::round_half_even(0.97 * bw));
        const int b = static_cast<int>(kw::round_half_even(0.95 * bh));
        if (r > l && b > t) {
            QPainter p(&box.image());
            // A character cell (ascent and descent) of 120 pixels, not a 120-pixel em.
            QFont font("Arial");
            font.setPixelSize(120);
            const int cell = QFontMetrics(font).height();
            if (cell > 0)
                font.setPixelSize(
                    std::max(1, static_cast<int>(kw::round_half_even(120.0 * 120.0 / cell))));
            p.setFont(font);
            p.setPen(Qt::white);
            p.setClipRect(QRect(l, t, r - l, b - t));
            p.drawText(QRect(l, t, r - l, b - t), Qt::AlignHCenter | Qt::AlignTop,
                       QString::fromStdString(text));
        }
        box.Refresh();
    });
}

// --- mouse -----------------------------------------------------------------------------

void Check_within_lanes(float x, float y) {
    g_Hit_Lane = -1;
    for (size_t i = 0; i < g_Lanes.size(); ++i) {
        if (g_Lanes[i].Within(x, y)) {
            g_Hit_Lane = g_Lanes[i].Lane_number();
            g_Hit_Lane_Index = static_cast<int16_t>(i + 1);
            return;
        }
    }
}

void Picture_large_MouseDown(Frm_vazad_2& w, int button, int, float x, float y) {
    if (!file_open()) return;
    kw::trapped("Picture_large_MouseDown of Form frm_vazad_2", [&] {
        if (button == 1 && zoom_on()) {
            zoom_state().Zoom_X = x;
            zoom_state().Zoom_Y = y;
            DO_RGB_Zoom(w);
            return;
        }
        g_Click_X = static_cast<int32_t>(kw::round_half_even(x));
        g_Click_Y = static_cast<int32_t>(kw::round_half_even(y));
        w.Set_Focus();
        const float scale = Display_Scale(w);
        const float stretch = X_Stretch(w);
        const float fx = scale > 0 ? x / scale / stretch : x;
        const float fy = scale > 0 ? y / scale : y;
        cls_VideoFile_handler& f = *obj_QX3_Player;
        if (F1_Is_Down()) {
            // The stand-in header of a damaged recording is never changed, not even in
            // memory: the overlay reads its top delimiter.
            if (header_edit_refused()) return;
            const std::string text = QString::number(fy, 'g', 7).toStdString();
            f.Hdr_spare1(text);
            f.Write_XML_Header();
            Reload_Header_From_File(f);
            if (f.Hdr_spare1() != text) return;  // the refused write is reported
            MsgBox("Top delimiter set at Y= " + text);
            QApplication::beep();
            f.Read_Top_Delimiter();
            New_Graphics(w);
            return;
        }
        // The markers of a marathon recording are not drawn: nothing is marked there.
        if (g_File_Marathon_Mode) return;
        Check_within_lanes(fx, fy);
        if (!f.Lanes_locked()) {
            if (button == 1 && g_Hit_Lane >= 0 && g_Hit_Lane_Index >= 1) {
                const Cls_lane& hit = g_Lanes[static_cast<size_t>(g_Hit_Lane_Index - 1)];
                g_Drag_Start_X = static_cast<float>(hit.X());
                g_Drag_Start_Y = static_cast<float>(hit.Y());
                g_Dragged_Lane = g_Hit_Lane;
            }
            return;
        }
        if (g_Hit_Lane < 0) return;
        if (Key_Is_Down(70)) Attach_Time(w, g_Hit_Lane, 0, false);
        if (button == 1) {
            const int16_t place = Lane_To_Place(g_Hit_Lane);
            if (place == 0) return;
            w.set_slider(std::max<int32_t>(1, Go_to_Goal_field(place)));
            w.Slider_play_Scroll();
            w.SliderPlay_Focus();
            Print_Place_string(w, std::to_string(place));
        } else if (button == 2) {
            w.Pict_lane_result->hide();
            g_popup_lane = g_Hit_Lane;
            w.menu_Result->popup(QCursor::pos());
        }
    });
}

void Picture_large_MouseMove(Frm_vazad_2& w, int button, int, float x, float y) {
    kw::trapped("Picture_large_MouseMove of Form Frm_vazad_2", [&] {
        w.Picture_large_Last_X = x;
        w.Picture_large_Last_Y = y;
        if (platform::forms::IsLoaded("Form_Auto_detect") &&
            platform::form<Form_Auto_detect>().Visible())
            Test_Pixel(w, x, y);
        if (button == 0 || !zoom_on()) return;
        zoom_pointer(w, x, y);
        if (button == 1) {
            zoom_state().Zoom_X = x;
            zoom_state().Zoom_Y = y;
            DO_RGB_Zoom(w);
        }
    });
}

void Picture_large_MouseUp(Frm_vazad_2& w, int, int, float, float) {
    kw::trapped("Picture_large_MouseUp of Form frm_vazad_2", [&] {
        w.SliderPlay_Focus();
        g_Dragged_Lane = -1;
        g_Hit_Lane_Index = 0;
        if (!zoom_on()) {
            g_Hit_Box = 0;
            g_Hit_Lane = -1;
        }
    });
}

// --- members no command reaches -------------------------------------------------------

void Display_Lane_Result(Frm_vazad_2& w, int16_t position) {
    kw::trapped("Display_Lane_Result of Form frm_vazad_2", [&] {
        if (position < 1 || static_cast<size_t>(position) > g_Lanes.size())
            throw platform::VbError(9, "Display_Lane_Result", "Subscript out of range");
        const Cls_lane& lane = g_Lanes[static_cast<size_t>(position - 1)];
        const int32_t t = lane.time();
        QString text;
        QColor colour(0, 0, 255);
        if (t == Result_DSQ || t == Result_DNS || t == Result_DNF) {
            text = t == Result_DSQ   ? "Disqualified"
                   : t == Result_DNS ? "Did not start"
                                     : "Did not finish";
            colour = QColor(255, 0, 0);
        } else {
            text = "Place: " + QString::number(Find_Place(lane.Lane_number())) +
                   " Time : " + QString::fromStdString(Display_Mill_Time(t, false));
        }
        platform::PictureBox& box = *w.Pict_lane_result;
        QFont font("Arial");
        font.setPointSize(14);
        const QFontMetrics fm(font);
        const int width = static_cast<int>(kw::round_half_even(1.1 * fm.horizontalAdvance(text)));
        box.set_image_size(std::max(1, width), std::max(1, box.height()));
        box.Picture(QImage());
        box.Cls();
        {
            QPainter p(&box.image());
            p.setFont(font);
            p.setPen(colour);
            p.drawText(QRect(0, 0, box.ScaleWidth(), box.ScaleHeight()),
                       Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        const int top = std::min(lane.Y() + 10, w.Picture_large->ScaleHeight() - box.height() - 10);
        box.move(lane.X() - box.width() / 2, top);
        box.Refresh();
    });
}

void Lbl_lane_result_MouseDown(Frm_vazad_2& w) {
    if (!file_open() || g_Hit_Lane < 0) return;
    const int16_t place = Find_Place(g_Hit_Lane);
    w.set_slider(std::max<int32_t>(1, Go_to_Goal_field(place)));
    w.Slider_play_Scroll();
}

void Picture_large_DragDrop(Frm_vazad_2&, float, float) {
    // A drop is the window's to open (Form_OLEDragDrop); the picture lets it through.
}

void Save_Lanes(Frm_vazad_2&) {
    if (!file_open()) return;
    kw::trapped("Save_Lanes of Form frm_vazad_2", [] {
        for (size_t i = 0; i < g_Lanes.size(); ++i)
            obj_QX3_Player->File_Lane_Pos(static_cast<int16_t>(i + 1), g_Lanes[i].X(),
                                          g_Lanes[i].Y());
    });
}

void Chk_vertical_MouseUp(Frm_vazad_2& w) {
    New_Graphics(w);
    w.SliderPlay_Focus();
}

void item_reset_goalline_Click(Frm_vazad_2& w) {
    g_Goalline_X1 = 100;
    g_Goalline_Y1 = 100;
    g_Goalline_X2 = 400;
    g_Goalline_Y2 = 400;
    Draw_Graphics(w, true, false);
}

// --- the window's controls --------------------------------------------------------------

void connect_replay_window(Frm_vazad_2& w) {
    Frm_vazad_2* win = &w;
    // A header write anywhere in the program (a heat started, aborted or started again
    // by the capture window, its counts) is followed by this window when it shows that
    // recording: on the window thread, after the writer's own work. A hidden window
    // follows at its next activation.
    kw::rec::set_header_write_listener([](const std::string&) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [] {
                platform::Form* shown = platform::forms::find(std::type_index(typeid(Frm_vazad_2)));
                if (shown && shown->isVisible())
                    Follow_Header_Written_Elsewhere(static_cast<Frm_vazad_2&>(*shown));
            },
            Qt::QueuedConnection);
    });
    QObject::connect(w.item_zoom, &QAction::triggered, win, [win] { item_Zoom_Click(*win); });
    connect_auto_detect(w);
    w.Picture_large->MouseDown = [win](int b, int s, int x, int y) {
        Picture_large_MouseDown(*win, b, s, static_cast<float>(x), static_cast<float>(y));
    };
    w.Picture_large->MouseMove = [win](int b, int s, int x, int y) {
        Picture_large_MouseMove(*win, b, s, static_cast<float>(x), static_cast<float>(y));
    };
    w.Picture_large->MouseUp = [win](int b, int s, int x, int y) {
        Picture_large_MouseUp(*win, b, s, static_cast<float>(x), static_cast<float>(y));
    };

    auto on = [win](const char* name, std::function<void()> handler) {
        if (QAction* a = win->item(name)) QObject::connect(a, &QAction::triggered, win, handler);
    };
    // The popup acts on the lane it was opened on.
    auto mark = [win](int32_t code, bool plus) {
        return [win, code, plus] {
            if (g_popup_lane >= 0) Attach_Time(*win, g_popup_lane, code, plus);
        };
    };
    on("item_set_time", mark(0, false));
    on("item_set_disq", mark(Result_DSQ, false));
    on("item_set_did_not_finish", mark(Result_DNF, false));
    on("item_set_did_not_start", mark(Result_DNS, false));
    on("item_set_time_plus", mark(0, true));
    on("item_clear_lane", mark(Result_None, false));
    QObject::connect(w.menu_Result, &QMenu::aboutToHide, win, [] {
        // The chosen item runs after the popup closes.
        QMetaObject::invokeMethod(
            qApp, [] { g_popup_lane = -1; }, Qt::QueuedConnection);
    });

    // Lane options.
    QObject::connect(w.Chk_invert_goalline, &QCheckBox::toggled, win, [win](bool on) {
        if (g_Options_Loading) return;
        g_Invert_Goalline = on;
        win->Set_Focus();
    });
    for (QCheckBox* box :
         {w.Chk_Show_lanemarks, w.Chk_Show_Goalline, w.Chk_invert_goalline, w.Chk_Flip_Lanemarks})
        QObject::connect(box, &QCheckBox::clicked, win, [win] { option_redraw(*win); });

    // Lane set-up, event and heat of the open recording.
    on("item_lane_line_length", [] {
        kw::trapped("item_lane_line_length_Click of Form frm_vazad_2", [] {
            const std::string answer =
                platform::dialogs::InputBox("Please give desired Lane line length!",
                                            "Lane line length", std::to_string(g_Lane_Line_Length));
            if (answer.empty()) return;
            bool ok = false;
            const int v = QString::fromStdString(answer).trimmed().toInt(&ok);
            if (!ok || v < INT16_MIN || v > INT16_MAX) return;
            g_Lane_Line_Length = static_cast<int16_t>(v);
            keys::write(keys::Lanelinelength, std::to_string(v));
        });
    });
    const auto set_event = [](cls_VideoFile_handler& f, const std::string& name) {
        f.Event_name(name);
    };
    on("item_set_event", [set_event] {
        edit_header_text("item_set_event_Click of Form frm_vazad_2", "Event", set_event);
    });
    on("item_set_event_name", [set_event] {
        edit_header_text("item_set_event_name_Click of Form frm_vazad_2", "Event name?", set_event);
    });
    on("item_update_event", [set_event] {
        edit_header_text("item_update_event_Click of Form frm_vazad_2", "Give event name",
                         set_event);
    });
    on("item_set_heat_id", [] {
        edit_header_text(
            "item_set_heat_id_Click of Form frm_vazad_2", "Give Heat ID!",
            [](cls_VideoFile_handler& f, const std::string& id) { f.Update_Heat_ID(1, id); });
    });
    on("item_set_lanenums", [] {
        edit_header_text("item_set_lanenums_Click of Form frm_vazad_2", "Lane numbers",
                         [](cls_VideoFile_handler& f, const std::string& text) {
                             bool ok = false;
                             const int v = QString::fromStdString(text).trimmed().toInt(&ok);
                             // A count above 15 has no marker positions in the header to load.
                             if (!ok || v < 0 || v > 15) {
                                 MsgBox("Lane numbers: give a number of lanes from 0 to 15.");
                                 return;
                             }
                             f.Lane_count(static_cast<int16_t>(v));
                         });
    });
    on("item_save_lanes", [win] { give_saved_lane_setup(*win); });
    on("itemLocalheatstart", [] {
        if (!file_open()) return;
        kw::trapped("itemLocalheatstart_Click of Form frm_vazad_2", [] {
            if (!confirm_heat_start_write()) return;
            obj_QX3_Player->Start_local_mill(1, 38793000);
            obj_QX3_Player->Write_XML_Header();
            Reload_Header_From_File(*obj_QX3_Player);
        });
    });
    on("item_heat_start", [] {
        if (!file_open()) return;
        kw::trapped("item_heat_start_Click of Form frm_vazad_2", [] {
            if (!confirm_heat_start_write()) return;
            obj_QX3_Player->Start_PC_mill(1, obj_QX3_Player->Old_HeatStart());
            obj_QX3_Player->Write_XML_Header();
            Reload_Header_From_File(*obj_QX3_Player);
        });
    });
}

}  // namespace kw::judging
