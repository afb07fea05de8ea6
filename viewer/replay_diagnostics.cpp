// The replay window's diagnostic commands: the timing analyses and histogram, the file
// properties, the frame export and the commands of the hidden menus.
#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "capture/diagnostics_windows.h"
#include "capture/dib_section.h"
#include "capture/jpeg_codec.h"
#include "core/build_info.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/system_info.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "race/overlay.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/twips.h"
#include "platform/vb_error.h"
#include "recording/video_file_handler.h"
#include "viewer/diagnostics_windows.h"
#include "viewer/replay_judging.h"
#include "viewer/replay_window.h"

namespace {

using platform::dialogs::MsgBox;

// Narrowing to float and printing with %g keeps at most six significant digits: 1234567 comes out
// as 1.23457e+06, and a whole number has no decimal point.
std::string single(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", static_cast<float>(v));
    return buf;
}

// 5 / (20 - 20), as the misbehaving commands compute it.
[[noreturn]] void divide_by_zero() {
    throw platform::VbError(11, "Frm_vazad_2", "Division by zero");
}

}  // namespace

// Qt changes the check mark before it signals the click, so the state read here is the new one:
// checked shows the export window, unchecked hides it if it is loaded.
void Frm_vazad_2::item_export_form_Click() {
    // Owned by this window, which its In and Out boxes activate: kept in front of it.
    if (item("item_export_form")->isChecked())
        platform::form<Frm_export>().Show(platform::vbModeless, this);
    else if (platform::forms::IsLoaded("Frm_export"))
        platform::form<Frm_export>().Hide();
}

// Ties each menu item, found by its name, to its handler. The menu items must exist before this
// runs, and with this window as the context the connections end when it is destroyed.
void Frm_vazad_2::connect_diagnostics() {
    auto on = [this](const char* name, auto handler) {
        connect(item(name), &QAction::triggered, this, handler);
    };
    on("item_timing_analyze", [this] { Timing_Analyze(); });
    on("item_timing_method", [this] { Timing_Method_Analyze(); });
    on("item_timing_increment_analyze", [this] { Timing_Increment_analyze(); });
    // The check mark toggles by itself; the redraw prints the sample data while it is on.
    on("item_display_sample_data", [this] { Slider_play_Scroll(); });
    on("item_misbehave", [] {
        // Set before the trapped call and not put back here, so it stays on for what runs later.
        g_Error_Trapping = true;
        kw::trapped("item_misbehave_Click of Form frm_vazad_2", [] { divide_by_zero(); });
    });
    on("item_misbehave_uncaptured", [] {
        // No trap: the error ends the program as any error that nothing handles.
        MsgBox("Run-time error '11':\r\n\r\nDivision by zero", platform::dialogs::vbCritical);
        kw::end_program_at_once(1);
    });
    on("item_file_properties", [this] { item_file_properties_Click(); });
    on("item_display_mode", [] { MsgBox(g_Marathon_Mode ? "Mode = Marathon" : "Mode = Sprint"); });
    on("item_display_time", [] {
        // The clock is read again for the lines below, so the figures in one box can differ by a
        // few milliseconds.
        const int32_t tick = platform::clock::tick_ms();
        // Whole units of 100 ns, which the division by 10000 below turns into milliseconds with
        // four decimals: 1234567800 ns gives 12345678 units, shown as 1234.5678. The steady
        // clock's zero is arbitrary, so only differences between two readings mean anything.
        const int64_t counter = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count() /
                                100;
        char perf[64];
        std::snprintf(perf, sizeof perf, "%.4f", static_cast<double>(counter) / 10000.0);
        // Trailing zeros go first and then a bare point: 12.3400 becomes 12.34, and 12.0000
        // becomes 12. The four decimals guarantee a point, which stops the loop before it can eat
        // zeros of the whole part.
        std::string perf_text = perf;
        while (perf_text.back() == '0') perf_text.pop_back();
        if (perf_text.back() == '.') perf_text.pop_back();
        // Keeps the part within one day of 86400000 ms: 90000000 leaves 3600000, one hour. A
        // negative tick leaves a negative remainder.
        const auto day = [](int32_t ms) { return Display_Mill_Time(ms % 86400000, false); };
        MsgBox("timeGetTime(): " + std::to_string(tick) +
               "\r\nDisplay format: " + day(platform::clock::tick_ms()) +
               "\r\nGetTickCount&: " + std::to_string(platform::clock::tick_ms()) +
               "\r\nDisplay format: " + day(platform::clock::tick_ms()) +
               "\r\nQueryPerformanceCounter: " + perf_text);
    });
    on("item_induce_crash", [this] { Induce_crash(); });
    on("item_do_trace", [] { Write_Trace({"This is a trace!..."}); });
    on("item_test_trace", [] { Write_Trace({"Test a trace ************"}); });
    on("item_computer_model", [] {
        MsgBox("Computer model : " + Get_Computer_Model() + "\r\nOS_version_WMI : " +
               Get_OS_Caption() + "\r\nGetManufacturer : " + GetManufacturer());
    });
    on("item_display_jpeg_bench", [] {
        if (obj_QX3_Player) MsgBox(obj_QX3_Player->File_comment1());
    });
    on("item_dump_xml_header", [] {
        kw::trapped("item_dump_xml_header_Click of Form frm_vazad_2",
                    [] { obj_QX3_Player->Dump_XML_Header(""); });
    });
    on("item_sizes", [this] {
        // Height() is divided by this to give pixels; the picture's sizes and the screen's height
        // below are printed without conversion.
        const double twips_per_px = platform::kTwipsPerPixel;
        // Without a primary screen the empty rectangle reports a height of 0 instead of a null
        // pointer being followed.
        const QRect screen = QGuiApplication::primaryScreen()
                                 ? QGuiApplication::primaryScreen()->geometry()
                                 : QRect();
        MsgBox(
            "Picture_large.ScaleWidth/Picture_large.ScaleHeight= " +
            single(Picture_large->ScaleWidth()) + "/" + single(Picture_large->ScaleHeight()) +
            "\r\nPicture_large.Width/Picture_large.Height= " + single(Picture_large->width()) +
            "/" + single(Picture_large->height()) + "\r\nFrm_vazad_2.ScaleHeight= " +
            single(ScaleHeight()) + "\r\nFrm_vazad_2.Scalewidth= " + single(ScaleWidth()) +
            "\r\nFrm_vazad_2.height= " + single(Height() / twips_per_px) +
            "\r\nFrm_vazad_2.Height / Screen.TwipsPerPixelY = " + single(Height() / twips_per_px) +
            "\r\nScreen.Height / Screen.TwipsPerPixelY = " + single(screen.height()));
    });
    on("item_display_positions",
       [this] { Caption("me.top: " + single(Top()) + " me.left: " + single(Left())); });
    // The order is y, x, width, height: the vertical position comes first.
    on("item_large", [this] {
        MsgBox(single(Picture_large->y()) + "," + single(Picture_large->x()) + "," +
               single(Picture_large->width()) + "," + single(Picture_large->height()));
    });
    on("item_hide_large_icture",
       [this] { Picture_large->setVisible(!Picture_large->isVisible()); });
    on("item_show_frame", [this] {
        kw::trapped("item_show_frame_Click of Form frm_vazad_2",
                    [this] { obj_QX3_Player->Draw_Current_RGB_frame(*Picture_large); });
    });
    on("item_browse_for_folder", [] {
        kw::trapped("item_browse_for_folder_Click of Form frm_vazad_2",
                    [] { platform::dialogs::browse_folder("Example", ""); });
    });
    on("item_export_form", [this] { item_export_form_Click(); });
    on("item_calibrate", [] { platform::form<Form_calibrate>().Show(); });
    on("item_disk_perf", [] {
        Class_disk_mem_perf perf;
        MsgBox(perf.DiskPerf());
    });
}

// Reads the recording from first frame to last, collects the capture interval of each and hands
// the counts to the histogram window, then labels that window with the file's and the machine's
// details. With no file open it only beeps.
void Frm_vazad_2::Timing_Analyze() {
    if (!obj_QX3_Player || !obj_QX3_Player->File_open()) {
        QApplication::beep();
        return;
    }
    cls_VideoFile_handler& f = *obj_QX3_Player;
    std::vector<int32_t> intervals;
    const int32_t frames = f.Num_Frames();
    // A negative count cast to size_t would ask for an enormous reserve and throw, so it is raised
    // to 0 first; the loop then runs no turn.
    intervals.reserve(static_cast<size_t>(std::max(frames, 0)));
    // Frames count from 1. QX3_Capture_Delta takes no frame number, so it must be asked right
    // after the read of the frame it belongs to.
    for (int32_t n = 1; n <= frames; ++n) {
        f.Read_RGB_sample(n, false);
        intervals.push_back(f.QX3_Capture_Delta());
    }
    Form_QX3_Timing& t = platform::form<Form_QX3_Timing>();
    t.Draw_Histogram(kw::viewer::count_intervals(intervals));
    t.Show();
    t.Label_filename->setText(QString::fromStdString(f.File_name()));
    t.Label_CPU_info->setText(
        QString::fromStdString(f.Computer_name() + " " + f.Computer_CPUInfo()));
    // The pixel size is the text this window already shows in Lbl_Frame_size, while the frame
    // count comes from the file.
    t.Label_File_info->setText(
        QString::fromStdString(std::to_string(f.QX3_Num_Frames()) + " frames, " +
                               Lbl_Frame_size->text().toStdString() + " pixels"));
    t.Label_Capture_iNFO->setText(QString::fromStdString(f.Capture_Info()));
    t.Label_bitness->setText(
        QString::fromStdString("CPU: " + f.CPU_bitness() + " OS:" + f.OS_bitness()));
    t.Label_printdata->setText(QString::fromStdString(
        "Report at: " + QDateTime::currentDateTime().toString(Qt::TextDate).toStdString() + " by " +
        g_Program_Name + " " + g_Program_Version + "(" + kw::build_info::build_stamp + ")"));
}

namespace {

// The open recording's frame period in ms (40 interlaced, 20 for whole frames) and
// whether each frame is one moment (its second field the same picture).
struct FramePeriod {
    // Stays 40 when there is no player or its period is not positive, so on_grid never gets a zero
    // divisor from here.
    int32_t ms = 40;
    bool whole_frames = false;
};

// Equal frame and field periods mark whole frames: 20 and 20 do, 40 and 20 are interlaced.
FramePeriod frame_period_of_player() {
    FramePeriod p;
    if (obj_QX3_Player && obj_QX3_Player->frame_period() > 0) {
        p.ms = obj_QX3_Player->frame_period();
        p.whole_frames = obj_QX3_Player->frame_period() == obj_QX3_Player->field_period();
    }
    return p;
}

// Rounds to the nearest multiple of period, a tie going to the even multiple: on a 40 ms grid 50
// becomes 40, 60 (1.5 periods) becomes 80, and 100 (2.5 periods) also becomes 80. The period must
// not be 0.
int32_t on_grid(int32_t ms, int32_t period) {
    return static_cast<int32_t>(kw::round_half_even(static_cast<double>(ms) / period) * period);
}

}  // namespace

// Steps the slider through the recording and compares the time counted in events with the elapsed
// milliseconds. It stops at the first mismatch and leaves the slider there; a run without one ends
// silently.
void Frm_vazad_2::Timing_Method_Analyze() {
    if (!file_open()) return;
    // Both times on the recording's own frame grid: a whole-frame recording counts its
    // frames 20 ms apart, not on the 40 ms grid of an interlaced one.
    const FramePeriod period = frame_period_of_player();
    // Two slider positions make one frame, so a step of 2 visits each frame once.
    for (int v = Slider_play->minimum(); v <= Slider_play->maximum(); v += 2) {
        set_slider(v);
        Slider_play_Scroll();
        // Widened before multiplying, so a long count cannot overflow 32 bits. With 250 events at
        // 40 ms this is 10000, and an elapsed_mill from 9980 to 10020 agrees with it, both ends
        // being ties that round to the even 250.
        const int64_t by_counter = static_cast<int64_t>(time_.elapsed_hdmi_events) * period.ms;
        if (by_counter != on_grid(time_.elapsed_mill, period.ms)) {
            MsgBox("Timing mis-match!");
            return;
        }
    }
}

// Walks the slider field by field and checks how far the heat time moves at each step, counting
// the wrong steps and remembering the first.
void Frm_vazad_2::Timing_Increment_analyze() {
    if (!file_open()) return;
    // Interlaced fields follow 20 ms apart; the two fields of a whole frame are one
    // moment, and the next frame follows one frame period later.
    const FramePeriod period = frame_period_of_player();
    // Whole-frame times are rounded to the grid, so an offset of a few milliseconds is no error;
    // interlaced times are compared exactly.
    const auto shown = [&] {
        return period.whole_frames ? on_grid(time_.heat_time_mill, period.ms)
                                   : time_.heat_time_mill;
    };
    int32_t before = shown();
    int32_t errors = 0, first = 0;
    for (int v = Slider_play->minimum() + 1; v <= Slider_play->maximum(); ++v) {
        set_slider(v);
        Slider_play_Scroll();
        // In a whole-frame recording an odd position opens a new frame and the even one after it
        // is its second field: with a 20 ms period, field 3 must add 20 and field 4 nothing.
        const int32_t expected = !period.whole_frames ? 20 : (v % 2 == 1 ? period.ms : 0);
        const int32_t now = shown();
        // The count rises only when the step is wrong, because the right side of && is skipped
        // otherwise; the old value 0 then marks the first error.
        if (static_cast<int64_t>(now) - before != expected && errors++ == 0) first = v;
        // Moves on even after an error, so a lasting shift in the times counts once and not at
        // every later field.
        before = now;
    }
    // One message for the run, never one a field.
    if (errors > 0)
        MsgBox("Timing increment error!\r\n" + std::to_string(errors) +
               (errors == 1 ? " field, at field " : " fields, the first at field ") +
               std::to_string(first));
}

void Frm_vazad_2::Induce_crash() {
    // Outside the error trap: the program ends at once, as after a crash.
    kw::end_program_at_once(3);
}

// Runs inside the trap, so an error from building the report is dealt with there and does not
// leave the handler.
void Frm_vazad_2::item_file_properties_Click() {
    kw::trapped("item_file_properties_Click of Form frm_vazad_2", [] {
        if (!obj_QX3_Player || !obj_QX3_Player->File_open()) {
            MsgBox("No file open!");
            return;
        }
        // Built first: a report that fails leaves no window behind.
        const std::string report = obj_QX3_Player->QX3_Properties();
        Form_properties& p = platform::form<Form_properties>();
        p.Label_FileName->setText(QString::fromStdString(obj_QX3_Player->File_name()));
        p.Text_properties->setPlainText(QString::fromStdString(report).replace("\r\n", "\n"));
        p.Show();
        p.Command_OK->setFocus();
    });
}

// Draws the field into memory, converts it to a DIB, encodes that and writes the file. Failures
// leave as VbError, 481 for no usable picture and 75 for a file that cannot be written; nothing
// here traps them, so the caller must.
void Frm_vazad_2::Save_Jpeg(const std::string& file_name) {
    // The shown field with its overlay, at the recording's own frame size (the window may
    // show it scaled or stretched).
    const QSize frame = kw::judging::Shown_Frame_Size();
    const int32_t w = frame.width(), h = frame.height();
    if (!file_open() || w <= 0 || h <= 0)
        throw platform::VbError(481, "Save_Jpeg", "Invalid picture");
    const auto field = platform::gdi::Surface::memory(w, h);
    obj_QX3_Player->Draw_Current_Field(*field);
    // Must follow the drawing of the field, which would otherwise paint over the overlay.
    kw::judging::copy_overlay(field->image(), w, h);
    cDIBSection dib;
    dib.CreateFromPicture(field->image());
    if (dib.Width() <= 0 || dib.Height() <= 0)
        throw platform::VbError(481, "Save_Jpeg", "Invalid picture");
    // The spare 64 KiB leaves room for the JPEG's headers and tables, which can outweigh the
    // pixels of a very small picture.
    std::vector<uint8_t> jpeg(static_cast<size_t>(dib.SizeImage()) + 65536);
    // Goes in as the room in the buffer; after the encoding it is the number of bytes written to
    // the file.
    int32_t size = static_cast<int32_t>(jpeg.size());
    mIntelJPEGLibrary::Encode_DIB_To_JPG(dib, jpeg.data(), size, 90);
    // Written beside the target and renamed, so no half file carries the name.
    const std::string part = file_name + ".part";
    {
        FILE* out = std::fopen(part.c_str(), "wb");
        if (!out) throw platform::VbError(75, "Save_Jpeg", "Path/File access error: " + file_name);
        const bool ok = std::fwrite(jpeg.data(), 1, static_cast<size_t>(size), out) ==
                        static_cast<size_t>(size);
        // fclose stands first so that the file is closed even after a short write. It also flushes
        // the last buffered bytes, so a full disk may show only here.
        if (std::fclose(out) != 0 || !ok) {
            std::remove(part.c_str());
            throw platform::VbError(75, "Save_Jpeg", "Path/File access error: " + file_name);
        }
    }
    // Both names lie in the same folder, so this is a rename within one file system; on POSIX it
    // replaces an existing file of that name in one step.
    if (std::rename(part.c_str(), file_name.c_str()) != 0) {
        std::remove(part.c_str());
        throw platform::VbError(75, "Save_Jpeg", "Path/File access error: " + file_name);
    }
}
