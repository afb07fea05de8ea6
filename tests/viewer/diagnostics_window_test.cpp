/*
 * Drives the replay window's diagnostic commands and checks what a user would get: pixels, labels,
 * message boxes, printed PDFs and exported JPEGs. A typical test writes a small recording, opens
 * it through the scripted Open dialog, triggers a menu item and reads the result. Answers to
 * dialogs go into the queue before the click or trigger that raises them. Prints and exports may
 * go on after their click, so the tests pump events until printing() or exporting() is false
 * before they count files. Slider positions and marks count fields from 1, two to a frame: four
 * frames give positions 1 to 8.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <filesystem>

#include "capture/dib_section.h"
#include "capture/jpeg_codec.h"
#include "core/app_args.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "platform/form.h"
#include "platform/printer.h"
#include "platform/screens.h"
#include "recording/video_file_handler.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fixture.h"
#include "tests/support/replay_fixture.h"
#include "tests/support/recordings.h"
#include "viewer/diagnostics_windows.h"
#include "viewer/replay_window.h"

namespace {

namespace fs = std::filesystem;

// A fixed screen area, so that results do not depend on the machine's real screens.
platform::ScreenArea full_hd(const QWidget&) {
    return {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)};
}

// Counts the regular files directly in the folder; subfolders are neither counted nor entered. A
// folder that does not exist yet counts as 0, so a test can check that nothing was written before
// the first export.
size_t files_in(const fs::path& folder) {
    size_t n = 0;
    if (fs::exists(folder))
        for (const auto& e : fs::directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

// Sends prints to PDF files under the test's temp folder and fixes the screen area. Both are
// settings outside the fixture object, so TearDown resets them or they would reach the next test.
class ReplayDiagnostics : public kw::test::ReplayFixture {
  protected:
    void SetUp() override {
        ReplayFixture::SetUp();
        platform::set_screen_area_source(full_hd);
        g_Data_Folder = (xdg_data_home() / "Kelpwave").string();
        fs::create_directories(g_Data_Folder);
        platform::printer::set_pdf_only(true);
        platform::printer::set_pdf_folder((temp_dir() / "prints").string());
    }
    void TearDown() override {
        platform::set_screen_area_source(nullptr);
        platform::printer::set_pdf_only(false);
        platform::printer::set_pdf_folder("");
        ReplayFixture::TearDown();
    }

    Frm_vazad_2& window() { return platform::form<Frm_vazad_2>(); }

    // A recording of real JPEGs whose frames carry the given capture intervals.
    Frm_vazad_2& open(const std::vector<int32_t>& intervals, const char* name = "Heat12_a.qx3") {
        const std::string p = (temp_dir() / name).string();
        cls_VideoFile_handler f;
        kw::test::new_recording(f, p, 40, 80);
        f.Set_JPG_Maxsize(20000);
        std::vector<kw::test::CapturedFrame> frames;
        int32_t mill = 1000;
        for (size_t i = 0; i < intervals.size(); ++i) {
            kw::test::CapturedFrame c;
            // The capture times advance by 40 per frame whatever the interval says: {40, 3000}
            // gives times 1040 and 1080 with capture_delta 40 and 3000. Only capture_delta carries
            // the odd values under test.
            mill += 40;
            c.capture_mill = mill;
            c.capture_local = 36000000 + mill;
            c.capture_delta = intervals[i];
            c.counter = static_cast<int32_t>(i) + 1;
            c.jpeg = kw::test::solid_jpeg(40, 80, 0x204060);
            frames.push_back(c);
        }
        kw::test::capture_segment(f, frames);
        Frm_vazad_2& w = window();
        // The dialog asks for its file while the trigger runs, so the answer must already wait in
        // the queue.
        dialogs.answer_open_file(p);
        w.item_open->trigger();
        return w;
    }
    // Drops the alpha byte, so that a pixel compares equal to plain colour constants such as
    // kBlue.
    QRgb pixel(int x, int y) {
        return platform::form<Form_QX3_Timing>().Picture_timing->image().pixel(x, y) & 0xFFFFFF;
    }
};

constexpr QRgb kBlue = 0x0000FF;
constexpr QRgb kGreen = 0xC0FFC0;

TEST_F(ReplayDiagnostics, IntervalsCountInTheirBarAndNeverOutsideTheHistogram) {
    // Values above 100 go into bar 100 and values below 1 into bar 0: 3000 joins 100, while 0, -7
    // and -32768 make up the 3 of bar 0.
    const auto counts = kw::viewer::count_intervals({40, 40, 100, 3000, 0, -7, -32768, 1});
    EXPECT_EQ(counts[40], 2);
    EXPECT_EQ(counts[100], 2) << "100 ms and 3000 ms share the last bar";
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(counts[0], 3) << "no usable interval: no bar";
}

TEST_F(ReplayDiagnostics, FileTimingAnalyzeDrawsTheBarsAndTheFacts) {
    // Four intervals of 40, two in the last bar (100 and 3000) and two without a bar, so the bars
    // stand 4 to 2. At 4 pixels per ms, 40 ms falls at x = 160, 60 ms at 240 and 100 ms at 400,
    // which gives the columns read below.
    Frm_vazad_2& w = open({40, 40, 40, 40, 100, 3000, 0, -5});
    w.item("item_timing_analyze")->trigger();
    Form_QX3_Timing& t = platform::form<Form_QX3_Timing>();
    ASSERT_TRUE(t.Visible());
    const int h = t.Picture_timing->ScaleHeight();
    // The 40 ms bar is the tallest: full height H - 20; the last bar half of it.
    // Bars are 4 pixels wide around 4 ms per pixel column; the 20/40/80 texts stand at
    // 0.9 H, so the bars are read above them.
    EXPECT_EQ(pixel(158, h - 40), kBlue);
    EXPECT_EQ(pixel(158, 1), kBlue);
    EXPECT_EQ(pixel(399, h - 21), kBlue);
    // Half height puts the top of the last bar at (H - 20) / 2: with H = 220 the base line is at
    // 200 and the top at 100, so row 102 is blue and row 96 green. The few rows of margin leave
    // room for rounding.
    EXPECT_EQ(pixel(399, (h - 20) / 2 + 2), kBlue);
    EXPECT_EQ(pixel(399, (h - 20) / 2 - 4), kGreen);
    EXPECT_EQ(pixel(239, h - 21), kGreen) << "no frame of 60 ms";
    EXPECT_EQ(pixel(4, h - 21), kGreen) << "no bar for intervals of 0 and below";
    EXPECT_EQ(pixel(200, h - 3), 0xFFFFFFu) << "white strip under the base line";
    // The "20", "40" and "80" hang below 0.9 H: nothing red above it, some below.
    auto red_in = [&](int y0, int y1) {
        int n = 0;
        // The columns start just right of x = 80, where 20 ms falls. Red means a full red byte
        // with green below half, which keeps out the white strip (green 0xFF) and the background
        // (red 0xC0) but accepts softened text edges.
        for (int x = 83; x < 100; ++x)
            for (int y = y0; y < y1; ++y)
                if ((pixel(x, y) & 0xFF0000) == 0xFF0000 && (pixel(x, y) & 0xFF00) < 0x8000) ++n;
        return n;
    };
    EXPECT_EQ(red_in(h / 2 + 1, static_cast<int>(0.9 * h) - 1), 0);
    EXPECT_GT(red_in(static_cast<int>(0.9 * h), h), 0);
    EXPECT_EQ(t.Label_filename->text().toStdString(), obj_QX3_Player->File_name());
    // rfind with position 0 can match only at the start, so this is a starts-with test that leaves
    // the rest of the label open.
    EXPECT_EQ(t.Label_File_info->text().toStdString().rfind("8 frames, ", 0), 0u);
    EXPECT_EQ(t.Label_printdata->text().toStdString().rfind("Report at: ", 0), 0u);

    // To Clipboard: the window's image.
    QTest::mouseClick(t.Command_Clipboard, Qt::LeftButton);
    // This also prepares the check after printing: the clipboard holds an image now, so finding
    // none there shows that printing cleared it.
    EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());
    // Print: one page to the printer, the clipboard emptied after, and where it went said.
    dialogs.answer_msgbox();
    QTest::mouseClick(t.Command_Print, Qt::LeftButton);
    ASSERT_TRUE(kw::test::pump_until([&] { return !t.printing(); }));
    EXPECT_EQ(files_in(temp_dir() / "prints"), 1u);
    EXPECT_EQ(dialogs.messages().back().rfind("Printed to PDF file:\r\n", 0), 0u);
    EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());

    // Hide Form unloads it: the next analysis starts on a clean picture.
    QTest::mouseClick(t.Command_HIde_Form, Qt::LeftButton);
    EXPECT_FALSE(platform::forms::IsLoaded("Form_QX3_Timing"));
}

TEST_F(ReplayDiagnostics, FilePropertiesShowsTheReportAndPrintsIt) {
    Frm_vazad_2& w = window();
    dialogs.answer_msgbox();
    w.item("item_file_properties")->trigger();
    ASSERT_EQ(dialogs.messages(), std::vector<std::string>{"No file open!"});
    EXPECT_FALSE(platform::forms::IsLoaded("Form_properties"));

    open({40, 40, 40});
    w.item("item_file_properties")->trigger();
    Form_properties& p = platform::form<Form_properties>();
    ASSERT_TRUE(p.Visible());
    EXPECT_EQ(p.Label_FileName->text().toStdString(), obj_QX3_Player->File_name());
    const std::string text = p.Text_properties->toPlainText().toStdString();
    // The line ends are part of the searched text, so 3 cannot match the start of 30, nor 1 that
    // of 10.
    EXPECT_NE(text.find("Frames : 3\nSegments : 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Dimensions : 40*80"), std::string::npos) << text;

    dialogs.answer_msgbox();
    QTest::mouseClick(p.Command_Print, Qt::LeftButton);
    ASSERT_TRUE(kw::test::pump_until([&] { return !p.printing(); }));
    // A hard assertion, because the next line takes the folder's first entry, and an empty folder
    // has none to dereference.
    ASSERT_EQ(files_in(temp_dir() / "prints"), 1u);
    const fs::path pdf = fs::directory_iterator(temp_dir() / "prints")->path();
    EXPECT_EQ(dialogs.messages().back(), "Printed to PDF file:\r\n" + pdf.string());
    // The page holds the heading, the file name and the report.
    std::string printed;
    // Reads the page back through the pdftotext tool. Its error output is merged in, so a failing
    // check below prints what the tool complained about.
    if (FILE* in = ::popen(("pdftotext '" + pdf.string() + "' - 2>&1").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, in)) > 0;) printed.append(buf, n);
        ::pclose(in);
    }
    EXPECT_NE(printed.find("Kelpwave File Properties printout at: "), std::string::npos) << printed;
    EXPECT_NE(printed.find(obj_QX3_Player->File_name()), std::string::npos) << printed;
    EXPECT_NE(printed.find("Dimensions : 40*80"), std::string::npos) << printed;
    EXPECT_FALSE(platform::form<Frm_progress>().Visible());
    QTest::mouseClick(p.Command_OK, Qt::LeftButton);
    EXPECT_FALSE(platform::forms::IsLoaded("Form_properties"));
}

TEST_F(ReplayDiagnostics, ExportWritesEveryFieldBetweenTheMarksAsAJpegThatDecodes) {
    Frm_vazad_2& w = open({40, 40, 40, 40});
    QAction* item = w.item("item_export_form");
    item->trigger();
    Frm_export& e = platform::form<Frm_export>();
    ASSERT_TRUE(e.Visible());

    // Empty marks: nothing written.
    QTest::mouseClick(e.Cmd_export, Qt::LeftButton);
    ASSERT_TRUE(kw::test::pump_until([&] { return !e.exporting(); }));
    const fs::path folder = kw::viewer::export_folder();
    EXPECT_EQ(files_in(folder), 0u);

    // In-point 3 and Out-point 2 are a reversed range, which writes no file. Moving only the
    // Out-point to 5 further down makes it 3 to 5, both ends included, hence three files.
    w.Slider_play->setValue(3);
    QTest::mouseClick(e.Lbl_inpoint, Qt::LeftButton);
    w.Slider_play->setValue(2);
    QTest::mouseClick(e.Lbl_outpoint, Qt::LeftButton);
    QTest::mouseClick(e.Cmd_export, Qt::LeftButton);
    ASSERT_TRUE(kw::test::pump_until([&] { return !e.exporting(); }));
    EXPECT_EQ(files_in(folder), 0u) << "In-point after the Out-point";

    w.Slider_play->setValue(5);
    QTest::mouseClick(e.Lbl_outpoint, Qt::LeftButton);
    EXPECT_EQ(e.Lbl_outpoint->text().toStdString(), "5");
    w.Item_extension[2]->trigger();  // "1/2": shown twice as wide
    // Makes sure the view really is 80 wide before the export; otherwise the width of 40 checked
    // in each file would prove nothing about where the size comes from.
    ASSERT_EQ(w.Picture_large->ScaleWidth(), 80);
    QTest::mouseClick(e.Cmd_export, Qt::LeftButton);
    ASSERT_TRUE(kw::test::pump_until([&] { return !e.exporting(); }));
    EXPECT_EQ(w.Slider_play->value(), 5);
    ASSERT_EQ(files_in(folder), 3u);
    for (const char* name : {"Heat12_0003.jpg", "Heat12_0004.jpg", "Heat12_0005.jpg"}) {
        const std::string bytes = kw::test::read_file(folder / name);
        cDIBSection dib;
        ASSERT_TRUE(mIntelJPEGLibrary::Decode_JPG_To_DIB(
            dib, reinterpret_cast<const uint8_t*>(bytes.data()),
            static_cast<int32_t>(bytes.size())))
            << name;
        // The recording's own size, whatever size the window shows it at.
        EXPECT_EQ(dib.Width(), 40);
        EXPECT_EQ(dib.Height(), 80);
    }
    // The menu item works as a toggle: the action that showed the form now hides it.
    item->trigger();
    EXPECT_FALSE(e.Visible());
}

// A minimised window is not a closed one: the window system's hide of a minimise ends
// none of its jobs (the export, a Print wait, playback); a hide still does.
TEST_F(ReplayDiagnostics, MinimisingAWindowEndsNoneOfItsJobs) {
    Frm_vazad_2& w = open({40, 40, 40, 40, 40, 40});
    w.item("item_export_form")->trigger();
    Frm_export& e = platform::form<Frm_export>();
    w.Slider_play->setValue(1);
    QTest::mouseClick(e.Lbl_inpoint, Qt::LeftButton);
    // Six frames of two fields each, so the marks 1 to 12 cover the whole recording.
    w.Slider_play->setValue(12);
    QTest::mouseClick(e.Lbl_outpoint, Qt::LeftButton);
    QTest::mouseClick(e.Cmd_export, Qt::LeftButton);
    // Minimised straight after the click, with no pumping by the test in between, so that it comes
    // as early in the job as possible.
    e.showMinimized();
    ASSERT_TRUE(kw::test::pump_until([&] { return !e.exporting(); }));
    EXPECT_TRUE(e.isMinimized());
    EXPECT_EQ(files_in(kw::viewer::export_folder()), 12u) << "every field of the marks";
    e.showNormal();

    w.item("item_file_properties")->trigger();
    Form_properties& p = platform::form<Form_properties>();
    dialogs.answer_msgbox();
    QTest::mouseClick(p.Command_Print, Qt::LeftButton);
    p.showMinimized();
    ASSERT_TRUE(kw::test::pump_until([&] { return !p.printing(); }));
    EXPECT_EQ(files_in(temp_dir() / "prints"), 1u) << "the page printed";
    p.showNormal();

    // Marking the Out-point left the slider at 12; without this step the final check could pass
    // with nothing played.
    w.Slider_play->setValue(1);
    kw::test::activate(w);
    w.Cmd_play->click();
    w.showMinimized();
    ASSERT_TRUE(kw::test::pump_until([&] { return !w.playing(); }, 60000));
    EXPECT_EQ(w.Slider_play->value(), 12) << "played to the end";
    w.showNormal();

    // Hidden, minimised or not, the window's job ends there: nothing printed, nothing said.
    QTest::mouseClick(p.Command_Print, Qt::LeftButton);
    p.showMinimized();
    // No answer is queued for this second print: if it went on and reported its file, that box
    // would be unexpected and fail the test. printing() must be false as soon as hide() returns,
    // before any events are pumped.
    p.hide();
    EXPECT_FALSE(p.printing());
    // The condition never comes true, so this pumps events for the whole time limit and gives a
    // print that survived the hide the chance to show up. The one file counted afterwards is from
    // the first print.
    kw::test::pump_until([] { return false; }, 800);
    EXPECT_EQ(files_in(temp_dir() / "prints"), 1u);
}

TEST_F(ReplayDiagnostics, ExportNamesFromTheFileNameAndRefusesPointsPastTheEnd) {
    // The recording goes into this subfolder, so it must exist first. Its four frames make eight
    // fields, and the marks 7 and 8 are the two fields of the last frame.
    fs::create_directories(temp_dir() / "Heat");
    Frm_vazad_2& w = open({40, 40, 40, 40}, "Heat/sub_1.qx3");
    w.item("item_export_form")->trigger();
    Frm_export& e = platform::form<Frm_export>();
    w.Slider_play->setValue(7);
    QTest::mouseClick(e.Lbl_inpoint, Qt::LeftButton);
    w.Slider_play->setValue(8);
    QTest::mouseClick(e.Lbl_outpoint, Qt::LeftButton);
    QTest::mouseClick(e.Cmd_export, Qt::LeftButton);
    ASSERT_TRUE(kw::test::pump_until([&] { return !e.exporting(); }));
    const fs::path folder = kw::viewer::export_folder();
    EXPECT_EQ(files_in(folder), 2u) << "the folder's \"Heat\" plays no part";
    // Where Heat12_a gave the prefix Heat12, sub_1 gives plain Heat.
    EXPECT_TRUE(fs::exists(folder / "Heat_0008.jpg"));

    // Marks taken on a longer recording lie past the end of this one: refused, nothing
    // written under field numbers that do not exist.
    open({40, 40}, "Heat12_b.qx3");
    // The form still holds the marks 7 and 8, while two frames make only four fields, the 4 named
    // in the message.
    dialogs.answer_msgbox();
    QTest::mouseClick(e.Cmd_export, Qt::LeftButton);
    ASSERT_TRUE(kw::test::pump_until([&] { return !e.exporting(); }));
    EXPECT_EQ(dialogs.messages().back(),
              "The Inpoint or the Outpoint lies past the last field (4) of this recording!");
    EXPECT_EQ(files_in(folder), 2u);

    // With no recording open there is nothing to export.
    w.item_close->trigger();
    // The refusal comes within the click itself, so the message is checked with no pumping in
    // between.
    dialogs.answer_msgbox();
    QTest::mouseClick(e.Cmd_export, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages().back(), "No file open!");
    EXPECT_EQ(files_in(folder), 2u);
}

TEST_F(ReplayDiagnostics, ProgressPopupIgnoresPercentsOutsideItsRange) {
    Frm_progress& p = platform::form<Frm_progress>();
    p.Show();
    EXPECT_EQ(p.grab().toImage().pixel(2, 2) & 0xFFFFFF, 0xFFFFC0u) << "light yellow";
    // Starting from 40 tells an ignored value from one clamped to an end: after 150 and -1 the bar
    // must still read 40, not 100 or 0. The limit 100 itself is accepted.
    p.Set_Percent(40);
    p.Set_Percent(150);
    EXPECT_EQ(p.ProgressBar1->value(), 40);
    p.Set_Percent(-1);
    EXPECT_EQ(p.ProgressBar1->value(), 40);
    p.Set_Percent(100);
    EXPECT_EQ(p.ProgressBar1->value(), 100);
    p.Set_Caption("Go");
    p.Adapt_Font();
    EXPECT_EQ(p.Text_caption->font().pointSizeF(), 14);
    // A caption this long must shrink the font from its 14 points, yet not below 6.
    p.Set_Caption(std::string(300, 'W'));
    p.Adapt_Font();
    EXPECT_LT(p.Text_caption->font().pointSizeF(), 14);
    EXPECT_GE(p.Text_caption->font().pointSizeF(), 6);
}

TEST_F(ReplayDiagnostics, MisbehaveTrappedIsReportedInEveryRunMode) {
    for (bool trapping : {true, false}) {
        g_Error_Trapping = trapping;
        window().item("item_misbehave")->trigger();
        ASSERT_TRUE(platform::form<QXZ_error_form>().Visible());
        EXPECT_NE(platform::form<QXZ_error_form>().report_text().find(
                      "item_misbehave_Click of Form frm_vazad_2"),
                  std::string::npos);
        // Unloaded in each round, so that the second round cannot pass on the form left visible by
        // the first.
        platform::Unload(platform::form<QXZ_error_form>());
    }
}

TEST_F(ReplayDiagnostics, DebugCommandsShowTheirValues) {
    Frm_vazad_2& w = open({40, 40});
    g_Marathon_Mode = false;
    dialogs.answer_msgbox();
    w.item("item_display_mode")->trigger();
    dialogs.answer_msgbox();
    w.item("item_dump_xml_header")->trigger();
    EXPECT_TRUE(fs::exists(fs::path(g_Data_Folder) / "xmldump.xml"));
    const auto prompts = dialogs.messages();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0], "Mode = Sprint");
    EXPECT_EQ(prompts[1].rfind("XML header dumped to: ", 0), 0u);

    // Calibrate clock opens the calibration window without waiting.
    w.item("item_calibrate")->trigger();
    EXPECT_TRUE(platform::forms::IsLoaded("Form_calibrate"));

    // -1 stands for a handler that was not called; any other exit code passes. The handler refers
    // to this local variable, so it is taken out before the test returns.
    int ended = -1;
    kw::set_end_program_handler([&](int code) { ended = code; });
    w.item("item_induce_crash")->trigger();
    EXPECT_NE(ended, -1);
    kw::set_end_program_handler(nullptr);
}

// The two timing checks on a recording of interlaced frames 40 ms apart and one of whole
// frames 20 ms apart (capture times a few ms off the grid, as they come): nothing to
// report; a frame stamped one frame late is reported once, never once a field.
TEST_F(ReplayDiagnostics, TimingChecksFitTheRecordingsOwnFramePeriod) {
    // One kind of recording, with the time between its frames in ms. The expected slider positions
    // are the same for both kinds, since a whole frame takes two positions as well.
    struct Case {
        const char* name;
        bool interlaced;
        int32_t period;
    } cases[] = {{"interlaced", true, 40}, {"whole frames", false, 20}};
    int n = 0;
    for (const Case& c : cases) {
        for (const bool late : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (late ? ", frame 3 late" : ""));
            const std::string p = (temp_dir() / ("t" + std::to_string(++n) + ".qx3")).string();
            {
                // The inner block ends the writer's life before the heat start is added and the
                // window opens the file.
                cls_VideoFile_handler f;
                kw::test::new_recording(f, p, 40, 80, false, c.interlaced);
                f.Set_JPG_Maxsize(20000);
                std::vector<kw::test::CapturedFrame> frames;
                for (int i = 0; i < 6; ++i) {
                    kw::test::CapturedFrame fr;
                    // Every second frame comes a fifth of a period off the grid: with 40 ms the
                    // offsets are 0, 48, 80, 128, 160 and 208. When late is set, the third moves
                    // from 80 to 120, a whole period, while its local time and counter stay on the
                    // grid. The checks must accept the first kind of shift and report the second.
                    fr.capture_mill = 5001000 + c.period * i + (i % 2) * (c.period / 5) +
                                      (late && i == 2 ? c.period : 0);
                    fr.capture_local = 36001000 + c.period * i;
                    fr.capture_delta = c.period;
                    // The counter agrees with the clock: the first frame comes 1000 ms after the
                    // heat start written below with counter 100, so 40 ms frames begin at 125 and
                    // 20 ms frames at 150.
                    fr.counter = 100 + 1000 / c.period + i;
                    fr.jpeg = kw::test::solid_jpeg(40, 80, 0x204060);
                    frames.push_back(fr);
                }
                kw::test::capture_segment(f, frames);
            }
            kw::test::write_heat_start(p, {5000000, 36000000, 100, "H1"});
            Frm_vazad_2& w = window();
            dialogs.answer_open_file(p);
            w.item_open->trigger();
            ASSERT_TRUE(obj_QX3_Player->File_open());
            w.item_timing_frametimestamp->trigger();
            // Forgets the dialogs of opening the file, so that messages() holds just what the
            // check says. An answer is queued only for the late case; a box in the other case
            // would be unexpected and fail the test.
            dialogs.clear();
            if (late) dialogs.answer_msgbox();
            w.item("item_timing_method")->trigger();
            if (late) {
                EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Timing mis-match!"});
                // Two frames of two fields come before the late one, so its first field is 2 * 2 +
                // 1 = 5.
                EXPECT_EQ(w.Slider_play->value(), 5) << "the late frame's first field";
            } else {
                EXPECT_TRUE(dialogs.messages().empty());
                // Position 11 is the first field of the sixth and last frame, 2 * 5 + 1.
                EXPECT_EQ(w.Slider_play->value(), 11) << "the last position tested";
            }
            // The first check moved the slider, so the second is started from the first field
            // again. It ends at 12, the last field, whether a frame was late or not.
            w.Slider_play->setValue(1);
            dialogs.clear();
            if (late) dialogs.answer_msgbox();
            w.item("item_timing_increment_analyze")->trigger();
            EXPECT_EQ(w.Slider_play->value(), 12);
            // One box covers the whole pass, with the count and the first position; comparing the
            // full list also rules out a second box.
            if (late)
                EXPECT_EQ(dialogs.messages(),
                          std::vector<std::string>{
                              "Timing increment error!\r\n2 fields, the first at field 5"});
            else
                EXPECT_TRUE(dialogs.messages().empty());
        }
    }
}

}  // namespace
