// The capture diagnostics windows driven as the operator and the capture window do: the
// performance window's counts and strip chart, the debug window's values, calibration.
#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <filesystem>

#include "capture/capture_hdmi.h"
#include "capture/diagnostics_windows.h"
#include "capture/drawing.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "platform/gdi.h"
#include "platform/graphics.h"
#include "platform/printer.h"
#include "platform/video.h"
#include "tests/support/fixture.h"

namespace gdi = platform::gdi;

namespace {
using DiagnosticsWindows = kw::test::Fixture;

// The PDF files printed into folder.
int pdfs_in(const std::filesystem::path& folder) {
    int n = 0;
    // A test that prints nothing may leave the folder uncreated, and directory_iterator throws on
    // a missing one, so that case counts as no files.
    if (!std::filesystem::exists(folder)) return 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".pdf" && std::filesystem::file_size(e.path()) > 0) ++n;
    return n;
}

// Lets window events run until cond holds or ms milliseconds have passed.
template <class Cond>
bool events_until(Cond cond, int ms) {
    // cond is tried before the first wait and once more after the last, so it still counts if it
    // comes true just as the time runs out.
    QDeadlineTimer deadline(ms);
    while (!cond() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return cond();
}

// Gives an empty string when no error window is found, so comparing with "" checks that nothing
// was reported.
std::string report() {
    auto* f = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
    return f ? f->report_text() : "";
}

// Prints to PDF files in a folder of the test for as long as it lives.
struct PdfPrints {
    explicit PdfPrints(const std::filesystem::path& folder) {
        platform::printer::set_pdf_only(true);
        platform::printer::set_pdf_folder(folder.string());
    }
    ~PdfPrints() {
        platform::printer::set_pdf_only(false);
        // The constructor does not touch the fallback, but a test may switch it off while this
        // object lives; turning it back on here keeps that from reaching later tests.
        platform::printer::set_pdf_fallback(true);
        platform::printer::set_pdf_folder("");
    }
};
}  // namespace

// Calculated is the time since the reset divided by 40 ms, with halves going to the even number:
// 20 ms gives 0.5 and shows 0, 60 ms gives 1.5 and shows 2, 100 ms gives 2.5 and shows 2. Lost is
// the gap between received and calculated, so it shows 1 for 1 against 0 and also for 3 against 2.
TEST_F(DiagnosticsWindows, PerformanceCountsFollowTheFortyMillisecondPeriod) {
    Form_HDMI_performance& w = platform::form<Form_HDMI_performance>();
    clock.set_tick(500000);
    w.Reset_Counters();
    const struct {
        int32_t after;
        const char *received, *calculated, *lost;
    } frames[] = {{20, "1", "0", "1"}, {60, "2", "2", "0"}, {100, "3", "2", "1"}};
    for (const auto& f : frames) {
        clock.set_tick(500000 + f.after);
        w.HDMI_event(0, 40, 40.0);
        EXPECT_EQ(w.Label_Frames_received->text(), f.received);
        EXPECT_EQ(w.Label_frames_Calculated->text(), f.calculated);
        EXPECT_EQ(w.Label_frames_lost->text(), f.lost);
    }
    // A click on the red "Lost" count starts the counting again.
    w.Show();
    QTest::mouseClick(w.Label_frames_lost, Qt::LeftButton);
    EXPECT_EQ(w.frame_count(), 0);
    // The click came at tick 500100, which is the new start. After 40 ms one frame is received and
    // 40 / 40 = 1 is calculated, so none is lost.
    clock.set_tick(500000 + 100 + 40);
    w.HDMI_event(0, 40, 40.0);
    EXPECT_EQ(w.Label_frames_lost->text(), "0");
}

TEST_F(DiagnosticsWindows, StripChartBarsScrollUnderTheReferenceLines) {
    Form_HDMI_performance& w = platform::form<Form_HDMI_performance>();
    w.Show();  // activation measures the scale text and readies the lines
    QApplication::processEvents();
    platform::PictureBox& chart = *w.Picture_Delta_Scroll;
    const int W = chart.ScaleWidth(), H = chart.ScaleHeight();
    // The highest row probed by its distance from the bottom is H - 85, so a much lower chart
    // would be read outside its picture.
    ASSERT_GT(H, 90);
    const gdi::Colour blue = gdi::RGB(0, 0, 255), yellow = gdi::RGB(255, 255, 0);
    w.Plot_Delta(80);
    // One pixel a millisecond from the bottom row up: 80 pixels.
    EXPECT_EQ(gdi::GetPixel(chart.hDC(), W - 1, H - 1), blue);
    EXPECT_EQ(gdi::GetPixel(chart.hDC(), W - 1, H - 60), blue);
    EXPECT_NE(gdi::GetPixel(chart.hDC(), W - 1, H - 85), blue);
    // The 40 ms line crosses the chart in yellow from beside the scale text.
    EXPECT_EQ(gdi::GetPixel(chart.hDC(), W / 2, H - 40), yellow);
    EXPECT_NE(gdi::GetPixel(chart.hDC(), 0, H - 40), yellow);
    // The next frame moves the bar a column left; a short bar leaves no trace of it.
    w.Plot_Delta(10);
    EXPECT_EQ(gdi::GetPixel(chart.hDC(), W - 2, H - 60), blue);
    EXPECT_EQ(gdi::GetPixel(chart.hDC(), W - 1, H - 5), blue);
    // A bar of 10 covers only rows H - 1 to H - 10. Row H - 60 would still be blue here if the
    // newest column kept anything of the bar of 80.
    EXPECT_NE(gdi::GetPixel(chart.hDC(), W - 1, H - 60), blue);
    // A bar taller than the chart is cut at its top.
    w.Plot_Delta(100000);
    EXPECT_EQ(gdi::GetPixel(chart.hDC(), W - 1, 0), blue);
}

TEST_F(DiagnosticsWindows, DebugMenuAndRandomDeltaOnlyInADevelopmentRun) {
    for (const auto mode : {kw::test::RunMode::as_built, kw::test::RunMode::development}) {
        SCOPED_TRACE(kw::test::run_mode_name(mode));
        const bool as_built = mode == kw::test::RunMode::as_built;
        kw::test::set_run_mode(mode);
        Form_HDMI_performance& w = platform::form<Form_HDMI_performance>();
        kw::test::activate(w);
        EXPECT_EQ(w.menu_debug->menuAction()->isVisible(), !as_built);
        // "Random Delta" plots bars of 40 to 70 ms every 40 ms and counts nothing.
        platform::PictureBox& chart = *w.Picture_Delta_Scroll;
        const int W = chart.ScaleWidth(), H = chart.ScaleHeight();
        const gdi::Colour blue = gdi::RGB(0, 0, 255);
        // The item is triggered as an action, without opening its menu, so it can be tried in the
        // as-built run too, where the menu is hidden.
        w.item_random_delta->trigger();
        EXPECT_TRUE(w.item_random_delta->isChecked());
        // The bars come with real time, not with the test's clock, so events have to run until a
        // first bar stands in the newest column.
        ASSERT_TRUE(
            events_until([&] { return gdi::GetPixel(chart.hDC(), W - 1, H - 1) == blue; }, 2000));
        // The second trigger unchecks the item and stops the timer, so the chart stands still
        // while its columns are read.
        w.item_random_delta->trigger();
        EXPECT_FALSE(w.Timer_delta->isActive());
        for (int x = W - 1; x > W - 4; --x) {
            if (gdi::GetPixel(chart.hDC(), x, H - 1) != blue) break;  // columns of ticks
            // Row H - 31 is the 31st pixel from the bottom, inside even the shortest bar of 40;
            // row H - 73 is the 73rd, above the tallest of 70.
            EXPECT_EQ(gdi::GetPixel(chart.hDC(), x, H - 31), blue) << x;
            EXPECT_NE(gdi::GetPixel(chart.hDC(), x, H - 73), blue) << x;
        }
        EXPECT_EQ(w.frame_count(), 0);
        EXPECT_EQ(w.Label_Frames_received->text(), "");
        // Without this the second round would meet the window of the first, with its menu already
        // set up and bars on its chart.
        platform::unload_all();
    }
}

TEST_F(DiagnosticsWindows, DebugWindowShowsTheCompressionOnlyWhileVisible) {
    g_Direct_Compression = true;
    g_JPG_Quality = 80;
    cls_Capture_HDMI cap;
    cap.set_HDMI_Crop(16, 16);
    cap.Do_CROP(true);
    platform::video::set_device_provider([] { return platform::video::SourceList{}; });
    ASSERT_TRUE(cap.component()->SelectSource("video:1"));  // the simulated camera
    Form_Kelpwave_HDMI_debug& w = platform::form<Form_Kelpwave_HDMI_debug>();
    EXPECT_EQ(w.Label_version->text().left(16), "JPG performance ");
    // Owns the pixels for both frames: f only points into this buffer, so it has to live until the
    // last OnRGBEvent.
    std::vector<uint8_t> px(static_cast<size_t>(platform::video::bgr_frame_size(1920, 1080)), 90);
    platform::video::Frame f;
    f.data = px.data();
    f.size = static_cast<int32_t>(px.size());
    f.width = 1920;
    f.height = 1080;
    f.capture_tick = 1000;
    cap.OnRGBEvent(f);
    EXPECT_EQ(w.Label_num_direct_comp->text(), "");  // hidden: nothing set
    w.Show();
    f.capture_tick = 1040;
    cap.OnRGBEvent(f);
    EXPECT_EQ(w.Label_num_direct_comp->text(), "2");
    EXPECT_EQ(w.Label_max_dircomp_size->text().toInt(), cap.Max_Seen_Compressed_Size());
    EXPECT_EQ(w.Label_fps->text(), "0");  // no 21st frame yet
    platform::video::set_device_provider(nullptr);
}

TEST_F(DiagnosticsWindows, CalibrationCountsCyclesPerSecond) {
    // The counter lambda holds this variable by reference, so assigning to it sets what the window
    // reads next.
    int64_t cycles = 123456789;
    platform::graphics::set_cycle_counter([&cycles] { return cycles; });
    Form_calibrate& w = platform::form<Form_calibrate>();
    w.Cmd_get->click();
    EXPECT_EQ(w.Lbl_CycleCount->text(), "12345.6789");
    clock.set_tick(10000);
    w.Cmd_start->click();
    EXPECT_TRUE(w.Timer1->isActive());
    cycles += 31415926;
    clock.set_tick(10400);  // under half a second: nothing to divide by yet
    // Raises the timer's signal by hand, so the elapsed time comes from the test clock alone. Here
    // 400 ms round to 0 seconds, and the label keeps the text it had before.
    QMetaObject::invokeMethod(w.Timer1, "timeout");
    EXPECT_EQ(w.Lbl_cycles_per_second->text(), "Label1");
    // (counted / 10000) / whole seconds, the seconds rounded halves to even.
    const struct {
        int32_t after_ms;
        int64_t counted;
        const char* shown;
    } ticks[] = {{1000, 31415926, "3141.5926"},
                 {1500, 62831852, "3141.5926"},
                 {2500, 62831852, "3141.5926"},
                 {3499, 3000000000, "100000"}};
    // At 1500 ms, 1.5 seconds round to 2, and 62831852 / 10000 / 2 = 3141.5926; 2500 ms round to 2
    // as well. At 3499 ms the divisor is 3, and 3000000000 / 10000 / 3 = 100000. That last count
    // is above the signed 32-bit range, so it has to be carried in 64 bits.
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.after_ms);
        cycles = 123456789 + t.counted;
        clock.set_tick(10000 + t.after_ms);
        QMetaObject::invokeMethod(w.Timer1, "timeout");
        EXPECT_EQ(w.Lbl_cycles_per_second->text(), t.shown);
    }
    w.Cmd_end->click();
    EXPECT_FALSE(w.Timer1->isActive());
    EXPECT_EQ(w.Lbl_cycles_per_second->text(), "100000");
    // The counter must go before cycles does, or it would keep a reference to a dead local.
    platform::graphics::set_cycle_counter(nullptr);
}

TEST_F(DiagnosticsWindows, PrintFormPrintsTheWindowPictureAndClearsTheClipboard) {
    const auto prints = temp_dir() / "prints";
    PdfPrints pdf(prints);
    Form_HDMI_performance& w = platform::form<Form_HDMI_performance>();
    w.Show();
    QApplication::processEvents();
    w.Command_Print_Form->click();
    EXPECT_EQ(pdfs_in(prints), 1);
    // The picture travels to the printer by way of the clipboard, which has to be empty again
    // afterwards.
    EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
    EXPECT_EQ(w.Picture2->ScaleWidth(), w.frameGeometry().width()) << "the window's picture";
    // The "Print Form" item of the "Form" menu does the same.
    w.item_print->trigger();
    EXPECT_EQ(pdfs_in(prints), 2);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(report(), "");
}

TEST_F(DiagnosticsWindows, PrintFormFirstEndsAPrintJobInProgress) {
    const auto prints = temp_dir() / "prints";
    PdfPrints pdf(prints);
    Form_HDMI_performance& w = platform::form<Form_HDMI_performance>();
    w.Show();
    QApplication::processEvents();
    // Still open when the button is clicked, so the form's print has to end it before starting its
    // own.
    platform::printer::Document other("another window's print");
    ASSERT_TRUE(other.ok());
    other.Print("half a page");
    w.Command_Print_Form->click();
    EXPECT_FALSE(other.EndDoc()) << "ended by the print";
    EXPECT_EQ(pdfs_in(prints), 1);
    EXPECT_EQ(report(), "");
}

TEST_F(DiagnosticsWindows, PrintedWindowPictureKeepsItsScreenSize) {
    PdfPrints pdf(temp_dir() / "prints");
    // Declared after pdf, so it is destroyed first, while the PDF settings still hold.
    platform::printer::Document doc("size");
    ASSERT_TRUE(doc.ok());
    const QRect r = kw::printed_picture_rect(QSize(640, 351), doc);
    EXPECT_EQ(r.topLeft(), QPoint(0, 0));
    // 640 pixels of 15 twips stand 9600 twips (6.67 inches) wide on the page too.
    EXPECT_NEAR(r.width() * 1440.0 / doc.device().logicalDpiX(), 9600, 2);
    // The height works out to 351 * 15 = 5265 twips. The margin of 2 twips takes in rounding to
    // whole device pixels.
    EXPECT_NEAR(r.height() * 1440.0 / doc.device().logicalDpiY(), 351 * 15, 2);
    doc.EndDoc();
}

TEST_F(DiagnosticsWindows, PrintWithoutAPictureSaysSoAndPrintsNothing) {
    const auto prints = temp_dir() / "prints";
    PdfPrints pdf(prints);
    Form_HDMI_performance& w = platform::form<Form_HDMI_performance>();
    w.Show();
    QApplication::processEvents();
    // Another program takes the clipboard as soon as the window's picture is on it.
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Clearing the clipboard raises dataChanged again. The image is null by then, so the handler
    // stops there instead of calling itself without end.
    const auto taken = QObject::connect(clipboard, &QClipboard::dataChanged, [clipboard] {
        if (!clipboard->image().isNull()) clipboard->clear();
    });
    // Queued before the click, because the message box comes up inside it.
    dialogs.answer_msgbox();
    w.Command_Print_Form->click();
    // The clipboard outlives the test, so a connection left in place would empty it in later tests
    // too.
    QObject::disconnect(taken);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Sorry can't print this time...."});
    EXPECT_EQ(pdfs_in(prints), 0);
    EXPECT_EQ(report(), "");
}

TEST_F(DiagnosticsWindows, PrinterFailureIsReportedInEitherRun) {
    for (const auto mode : {kw::test::RunMode::as_built, kw::test::RunMode::development}) {
        SCOPED_TRACE(kw::test::run_mode_name(mode));
        kw::test::set_run_mode(mode);
        PdfPrints pdf(temp_dir() / "prints");
        platform::printer::set_pdf_fallback(false);  // no printer and no PDF: nowhere to print
        Form_HDMI_performance& w = platform::form<Form_HDMI_performance>();
        w.Show();
        QApplication::processEvents();
        EXPECT_NO_THROW(w.Command_Print_Form->click());
        EXPECT_NE(report().find("Command_Print_Form_Click of Form Form_HDMI_performance"),
                  std::string::npos);
        EXPECT_TRUE(w.isVisible()) << "the window stays usable";
        platform::unload_all();
    }
}

TEST_F(DiagnosticsWindows, CopyButtonsPutTheWholeWindowPictureOnTheClipboard) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    Form_HDMI_performance& perf = platform::form<Form_HDMI_performance>();
    perf.Show();
    QApplication::processEvents();
    clipboard->clear();
    perf.Command_copy_to_clipboard->click();
    // Title bar and border included: the window's outer size, its picture inside.
    const QImage copied = clipboard->image();
    EXPECT_EQ(copied.size(), perf.frameGeometry().size());
    // QImage finds two pictures of different formats unequal, so both sides are brought to RGB32
    // before comparing.
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32),
              Module_capture::Capture_Form_Image(perf).convertToFormat(QImage::Format_RGB32));

    Form_Kelpwave_HDMI_debug& debug = platform::form<Form_Kelpwave_HDMI_debug>();
    debug.Show();
    QApplication::processEvents();
    clipboard->clear();
    debug.Command_form_to_Clipboard->click();
    EXPECT_EQ(clipboard->image().size(), debug.frameGeometry().size());
    EXPECT_EQ(report(), "");
}

TEST_F(DiagnosticsWindows, CopyItemPutsTheActiveWindowNotTheScreenOnTheClipboard) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    Form_HDMI_performance& perf = platform::form<Form_HDMI_performance>();
    perf.Show();
    QApplication::setActiveWindow(&perf);  // the operator's click on it
    // Activation arrives with the window events, and the copy depends on which window is active,
    // so the test goes no further until it has come.
    ASSERT_TRUE(events_until([&] { return perf.isActiveWindow(); }, 2000));
    clipboard->clear();
    perf.item_copy->trigger();
    const QImage copied = clipboard->image();
    ASSERT_FALSE(copied.isNull());
    EXPECT_NE(copied.size(), QGuiApplication::primaryScreen()->size());
    // The size may lie anywhere from the window without its frame to the window with it, so the
    // test holds whether or not the frame is copied.
    EXPECT_GE(copied.width(), perf.width());
    EXPECT_LE(copied.width(), perf.frameGeometry().width());
    EXPECT_GE(copied.height(), perf.height());
    EXPECT_LE(copied.height(), perf.frameGeometry().height());
}
