#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/app_args.h"
#include "core/build_info.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "platform/form.h"
#include "platform/keys.h"
#include "platform/printer.h"
#include "platform/vb_error.h"
#include "race/lane_results.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "tests/results/judged_heat.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"
#include "tests/support/replay_fixture.h"
#include "viewer/printing.h"
#include "viewer/replay_window.h"

namespace {

namespace fs = std::filesystem;
namespace settings = kw::settings;
using kw::printing::DrawnItem;

using kw::test::kStartLocal;
using kw::test::kStartMill;
using kw::test::Mark;

void write_heat(const std::string& path, const std::vector<Mark>& marks, int width = 120,
                int height = 80) {
    kw::test::write_judged_heat(path, marks, width, height,
                                [](cls_VideoFile_handler& f) { f.Event_name("Cup Regatta"); });
}

std::string pdf_text(const std::string& pdf) {
    std::string out;
    FILE* p = ::popen(("pdftotext -layout '" + pdf + "' - 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// The words of a PDF's first page with their boxes in points, as pdftotext reads them.
struct PdfWord {
    QRectF at;
    std::string text;
};
std::vector<PdfWord> pdf_words(const std::string& pdf) {
    std::string out;
    FILE* p = ::popen(("pdftotext -bbox -f 1 -l 1 '" + pdf + "' - 2>&1").c_str(), "r");
    if (!p) return {};
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    std::vector<PdfWord> words;
    const QRegularExpression word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = word.globalMatch(QString::fromStdString(out)); it.hasNext();) {
        const auto m = it.next();
        words.push_back({QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                         m.captured(5).toStdString()});
    }
    return words;
}

// Runs of blanks made one blank, and leading blanks of a line dropped.
std::string squeezed(const std::string& text) {
    std::string out;
    bool blank = true;
    for (char c : text) {
        if (c == ' ') {
            if (!blank) out += ' ';
            blank = true;
        } else {
            if (c == '\n' && !out.empty() && out.back() == ' ') out.pop_back();
            out += c;
            blank = c == '\n';
        }
    }
    return out;
}

std::vector<fs::path> pdfs_in(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".pdf") found.push_back(e.path());
    return found;
}

std::vector<DrawnItem> items_of(const std::vector<DrawnItem>& page, DrawnItem::Kind kind) {
    std::vector<DrawnItem> out;
    for (const DrawnItem& d : page)
        if (d.kind == kind) out.push_back(d);
    return out;
}

const DrawnItem* text_item(const std::vector<DrawnItem>& page, const std::string& start) {
    for (const DrawnItem& d : page)
        if (d.kind == DrawnItem::Text && d.text.rfind(start, 0) == 0) return &d;
    return nullptr;
}

class Printing : public kw::test::ReplayFixture {
  protected:
    fs::path prints;
    void SetUp() override {
        ReplayFixture::SetUp();
        g_App_Title = "Kelpwave";
        prints = temp_dir() / "prints";
        platform::printer::set_pdf_only(true);
        platform::printer::set_pdf_folder(prints.string());
        clock.set_now({2024, 5, 4, 9, 30, 0, 0, 6});
    }
    void TearDown() override {
        ReplayFixture::TearDown();
        platform::printer::set_pdf_only(false);
        platform::printer::set_pdf_fallback(true);
        platform::printer::set_pdf_folder("");
    }
    std::string path() const { return (temp_dir() / "CupHeatA_1 2024_05_04.qx3").string(); }
    Frm_results& open(const std::vector<Mark>& marks, int width = 120, int height = 80) {
        write_heat(path(), marks, width, height);
        Frm_vazad_2& w = platform::form<Frm_vazad_2>();
        dialogs.answer_open_file(path());
        w.item_open->trigger();
        EXPECT_TRUE(obj_QX3_Player->File_open());
        return platform::form<Frm_results>();
    }
    // The results window's "Printer" option chosen.
    static void to_printer(Frm_results& r) {
        ASSERT_TRUE(r.Opt_printer[1]->isEnabled());
        r.Opt_printer[1]->click();
        ASSERT_FALSE(g_Print_Preview);
    }
    std::string only_pdf_text() {
        const auto found = pdfs_in(prints);
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? "" : pdf_text(found.front().string());
    }
};

const std::vector<Mark> kThreeBoats = {{5, 58120, 3}, {3, 60020, 5}, {4, Result_DNF, 0}};

// No printer and no PDF: the page is 11904 x 16834 and goes to the preview.
TEST_F(Printing, PageFrameAndHeaderOfTheWorkedPage) {
    platform::printer::set_pdf_fallback(false);
    Frm_results& r = open(kThreeBoats);
    EXPECT_EQ(g_Printer_Count, 0);
    EXPECT_EQ(r.Opt_printer[1]->text().toStdString(), "No printer");
    EXPECT_FALSE(r.Opt_printer[1]->isEnabled());
    EXPECT_TRUE(r.Opt_printer[0]->isChecked());
    EXPECT_EQ(r.Picture_preview->ScaleWidth(), 794);
    EXPECT_EQ(r.Picture_preview->ScaleHeight(), 1122);
    EXPECT_EQ(g_Print_Footer, "") << "no printer, no footer";

    r.item_printer_test->trigger();
    const auto& page = kw::printing::last_page();
    const auto rects = items_of(page, DrawnItem::Rectangle);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].at, QRectF(QPointF(595, 337), QPointF(11309, 15992)));
    const auto pictures = items_of(page, DrawnItem::Picture);
    ASSERT_EQ(pictures.size(), 1u) << "the product logo";
    EXPECT_EQ(pictures[0].at.left(), 8209);
    EXPECT_NEAR(pictures[0].at.top(), 505.02, 0.01);
    EXPECT_EQ(pictures[0].at.size(), QSizeF(3000, 1635));
    const DrawnItem* event = text_item(page, "Cup Regatta");
    ASSERT_NE(event, nullptr);
    EXPECT_NEAR(event->at.left(), 695.2, 0.01);
    EXPECT_NEAR(event->at.top(), 505.02, 0.01);
    EXPECT_EQ(event->at.width(), 7314);
    EXPECT_NEAR(rects[1].at.top(), 2356.76 + 1, 0.01) << "the file box";
    EXPECT_EQ(Footer_Y_position, 15792);
    // The content starts below the file box (taken at 0.12 of the page height, its
    // border from 1 to its height - 20), which reaches lower than the logo and event.
    const double box_height = rects[1].at.height() + 21;
    EXPECT_EQ(g_Print_Content_Top, kw::round_half_even(0.12 * 16834 + box_height));
    EXPECT_GT(g_Print_Content_Top, pictures[0].at.bottom());

    Form_LCS_preview& preview = platform::form<Form_LCS_preview>();
    EXPECT_TRUE(preview.Visible());
    EXPECT_EQ(preview.page().size(), QSize(794, 1122));
    EXPECT_EQ(preview.Caption(), "Printer preview");
}

TEST_F(Printing, ResultListOnPaper) {
    Frm_results& r = open(kThreeBoats);
    EXPECT_EQ(r.Opt_printer[1]->text().toStdString(), "PDF file");
    g_Event_Name = "Cup Regatta";
    to_printer(r);
    // The footer carries the time of the printout, not of the window's load.
    clock.set_now({2024, 5, 4, 11, 45, 30, 0, 6});
    r.item_print_results->trigger();
    const std::string text = only_pdf_text();
    EXPECT_NE(text.find("Cup Regatta"), std::string::npos) << text;
    EXPECT_NE(text.find("File name: "), std::string::npos);
    EXPECT_NE(text.find("Results for Heat: A-1"), std::string::npos);
    // The page's text as pdftotext reads it (blanks squeezed), and the exact lines.
    const std::string words = squeezed(text);
    const std::vector<std::string> lines = {
        "Place Lane       Time   Diff.", "   1     5   00:58,12  +0,00",
        "   2     3   01:00,02  +1,90", "   3     4   Did not finish"};
    for (const std::string& line : lines) {
        EXPECT_NE(words.find(squeezed(line)), std::string::npos) << line << "\n" << text;
        EXPECT_NE(text_item(kw::printing::last_page(), line), nullptr) << line;
    }
    const std::string stamp =
        kw::short_date_long_time(platform::clock::DateTime{2024, 5, 4, 11, 45, 30, 0, 6});
    EXPECT_NE(text.find("Printed by Kelpwave_HDMI, Full v. at: " + stamp), std::string::npos)
        << text;
    EXPECT_NE(text.find("/Printer: PDF file"), std::string::npos) << text;
    // The build's own date, not a fixed one.
    EXPECT_NE(words.find(std::string(".EXE cd: ") + kw::build_info::build_stamp), std::string::npos)
        << text;
    EXPECT_EQ(text.find("2017-07-09"), std::string::npos);
    EXPECT_EQ(g_App_Title, "Kelpwave") << "restored after paper";
    EXPECT_EQ(g_Print_Document_Name, "Cup Regatta Heat: A-1 Results");
    // The window says where the PDF went.
    ASSERT_TRUE(r.Frm_export_mess->isVisibleTo(&r));
    EXPECT_EQ(r.Text_export_mess->toPlainText().toStdString(),
              "Printed to PDF file:\n" + pdfs_in(prints).front().string());
}

TEST_F(Printing, DocumentNameLosesNationalLettersAndPreviewKeepsIt) {
    Frm_results& r = open(kThreeBoats);
    // The printout is named from the recording it prints, whatever the program's name.
    g_Event_Name = "Regatta Day1";
    dialogs.answer_input("\xC3\x85sa \xC3\xA4r \xC3\x96land \xC3\xA5\xC3\xB6\xC3\x84");
    platform::form<Frm_vazad_2>().item("item_set_event_name")->trigger();
    r.item_print_results->trigger();
    EXPECT_EQ(g_Print_Document_Name, "Asa ar Oland aoA Heat: A-1 Results");
    EXPECT_EQ(g_App_Title, g_Print_Document_Name) << "a preview keeps the name";
    EXPECT_TRUE(pdfs_in(prints).empty());
    ASSERT_NE(text_item(kw::printing::last_page(), "Results for Heat: A-1"), nullptr);
    EXPECT_EQ(text_item(kw::printing::last_page(), "   4"), nullptr);
}

// A failure inside the page header drops the printer document and gives the title back.
class PrintFailure : public kw::test::RunModes<Printing> {};

TEST_P(PrintFailure, HeaderFailureDropsTheDocument) {
    Frm_results& r = open(kThreeBoats);
    const fs::path logo = temp_dir() / "logo.bmp";
    QImage(40, 20, QImage::Format_RGB888).save(QString::fromStdString(logo.string()), "BMP");
    settings::write(settings::event_logo, logo.string());
    kw::printing::Load_logo(platform::form<Frm_vazad_2>());
    ASSERT_TRUE(g_Event_Logo_Loaded);
    kw::test::write_file(logo, "not a picture any more");
    to_printer(r);
    if (as_built()) {
        r.item_print_results->trigger();
        auto* report = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
        ASSERT_NE(report, nullptr);
        EXPECT_NE(report->report_text().find("Print_Static_Content"), std::string::npos);
        platform::Unload(*report);
    } else {
        EXPECT_THROW(kw::printing::Print_Results(r, false), platform::VbError);
    }
    EXPECT_TRUE(pdfs_in(prints).empty()) << "no half page left behind";
    EXPECT_FALSE(kw::printing::printer_surface().open());
    EXPECT_EQ(g_App_Title, "Kelpwave");
}
KW_RUN_MODES(PrintFailure);

TEST_F(Printing, PrinterErrorSaysSoAndRestores) {
    Frm_results& r = open(kThreeBoats);
    to_printer(r);
    kw::test::write_file(prints, "a file where the folder should be");
    dialogs.answer_msgbox();
    r.item_print->trigger();
    EXPECT_EQ(dialogs.messages().back(), "Printer error");
    EXPECT_FALSE(kw::printing::printer_surface().open());
    EXPECT_EQ(g_App_Title, "Kelpwave");
}

// An event logo that cannot be read is reported once; the pages show the event name.
TEST_F(Printing, UnreadableEventLogoLeavesPrintingWorking) {
    const fs::path logo = temp_dir() / "broken.jpg";
    kw::test::write_file(logo, "\xFF\xD8 broken");
    settings::write(settings::event_logo, logo.string());
    Frm_results& r = open(kThreeBoats);
    auto* report = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
    ASSERT_NE(report, nullptr);
    EXPECT_NE(report->report_text().find("Load_logo"), std::string::npos);
    platform::Unload(*report);
    EXPECT_FALSE(g_Event_Logo_Loaded);
    EXPECT_FALSE(
        platform::form<Frm_vazad_2>().Picture_logo->isVisibleTo(&platform::form<Frm_vazad_2>()));

    r.item_print_results->trigger();
    EXPECT_EQ(platform::forms::find("QXZ_error_form"), nullptr);
    EXPECT_NE(text_item(kw::printing::last_page(), "Cup Regatta"), nullptr);
    EXPECT_NE(text_item(kw::printing::last_page(), "Results for Heat: A-1"), nullptr);
}

// A wide logo is scaled down to the space beside the product logo, a narrow one keeps
// its size; cancelling the choice removes the logo.
TEST_F(Printing, EventLogoOnThePage) {
    platform::printer::set_pdf_fallback(false);
    open(kThreeBoats);
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    Frm_results& r = platform::form<Frm_results>();
    struct Case {
        int width, height;
        QSizeF painted;
    } cases[] = {{1000, 100, QSizeF(7314, 731.4)}, {200, 50, QSizeF(3000, 750)}};
    for (const Case& c : cases) {
        const fs::path logo = temp_dir() / ("logo" + std::to_string(c.width) + ".bmp");
        QImage(c.width, c.height, QImage::Format_RGB888)
            .save(QString::fromStdString(logo.string()), "BMP");
        dialogs.answer_open_file(logo.string());
        w.item("item_logo")->trigger();
        ASSERT_TRUE(g_Event_Logo_Loaded);
        // The choice starts in the home folder itself, then where the last logo was.
        EXPECT_EQ(dialogs.shown().back().initial,
                  c.width == 1000 ? settings::default_of(settings::event_logo_choose)
                                  : temp_dir().string());
        EXPECT_TRUE(w.Picture_logo->isVisibleTo(&w));
        r.item_printer_test->trigger();
        const auto pictures = items_of(kw::printing::last_page(), DrawnItem::Picture);
        ASSERT_EQ(pictures.size(), 2u);
        EXPECT_NEAR(pictures[1].at.left(), 695.2, 0.01);
        EXPECT_NEAR(pictures[1].at.width(), c.painted.width(), 0.01) << c.width;
        EXPECT_NEAR(pictures[1].at.height(), c.painted.height(), 0.01) << c.width;
    }
    dialogs.answer_open_file("");
    w.item("item_logo")->trigger();
    EXPECT_FALSE(g_Event_Logo_Loaded);
    EXPECT_EQ(settings::read(settings::event_logo), "N/A");
}

// The single picture stays inside the frame whichever way the picture is shaped.
TEST_F(Printing, SinglePictureFitsThePage) {
    platform::printer::set_pdf_fallback(false);
    for (const auto& [width, height] : {std::pair{400, 100}, std::pair{100, 400}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        Frm_results& r = open(kThreeBoats, width, height);
        Frm_vazad_2& w = platform::form<Frm_vazad_2>();
        const double asp =
            double(w.Picture_large->ScaleHeight()) / double(w.Picture_large->ScaleWidth());
        r.item_print->trigger();
        const auto& page = kw::printing::last_page();
        ASSERT_NE(text_item(page, "Heat = A-1"), nullptr);
        ASSERT_NE(text_item(page, "Video field no: "), nullptr);
        const auto pictures = items_of(page, DrawnItem::Picture);
        ASSERT_EQ(pictures.size(), 2u);
        const QRectF at = pictures[1].at;
        EXPECT_NEAR(at.left(), 695.2, 0.01);
        EXPECT_LE(at.right(), g_Page_Right - 100 + 0.5);
        EXPECT_LE(at.bottom(), Footer_Y_position + 0.5);
        EXPECT_NEAR(at.height() / at.width(), asp, 0.002);
        EXPECT_TRUE(std::abs(at.right() - (g_Page_Right - 100)) < 1 ||
                    std::abs(at.bottom() - Footer_Y_position) < 1)
            << "as large as the page allows";
        platform::form<Frm_vazad_2>().item_close->trigger();
    }
}

TEST(SinglePicture, AsLargeAsTheRoomWithItsAspectAndNothingWithoutArea) {
    struct Case {
        double room_w, room_h;
        float aspect;
        QSizeF size;
    } cases[] = {
        {10000, 5000, 0.5f, QSizeF(10000, 5000)},  // as high as the room
        {4000, 5000, 0.5f, QSizeF(4000, 2000)},    // narrowed to the room
        {4000, 5000, 0.0f, QSizeF()},              // a picture of no height
        {4000, 0, 0.5f, QSizeF()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kw::printing::single_picture_size(c.room_w, c.room_h, c.aspect), c.size)
            << c.room_w << " " << c.room_h << " " << c.aspect;
}

TEST(SeriesGrid, CellsFromTheNumberOfBoats) {
    const float asp = 568.0f / 720.0f;
    struct Case {
        int n, k, w, h, columns, rows;
    } cases[] = {
        {5, 3, 3571, 2817, 2, 3},     // the worked page: 2 x 3 cells of a third of the width
        {16, 5, 2143, 1691, 4, 5},    // sixteen boats
        {0, 3, 3571, 2817, 2, 3},     // no timed boat: the first size
        {200, 10, 1071, 845, 9, 11},  // more than any size holds: the smallest
    };
    for (const Case& c : cases) {
        const auto g = kw::printing::series_grid(10714, 15792 - 6000, asp, c.n);
        EXPECT_EQ(g.k, c.k) << c.n;
        EXPECT_EQ(g.w, c.w) << c.n;
        EXPECT_EQ(g.h, c.h) << c.n;
        EXPECT_EQ(g.columns, c.columns) << c.n;
        EXPECT_EQ(g.rows, c.rows) << c.n;
    }
    const auto g = kw::printing::series_grid(10714, 9792, asp, 5);
    EXPECT_EQ(kw::printing::series_cell(g, 1, 1, 595.2f, 6000), QPoint(595, 6000));
    EXPECT_EQ(kw::printing::series_cell(g, 1, 2, 595.2f, 6000), QPoint(4345, 6000));
    EXPECT_EQ(kw::printing::series_cell(g, 2, 1, 595.2f, 6000), QPoint(595, 8958));
    EXPECT_EQ(kw::printing::series_cell(g, 3, 2, 595.2f, 6000), QPoint(4345, 11916));
}

// The list, then one picture per timed boat until the first boat without a time. The
// print neither pauses nor lets events through on the way (the clock stands still).
TEST_F(Printing, PictureSeriesBelowTheList) {
    platform::printer::set_pdf_fallback(false);
    Frm_results& r =
        open({{5, 58120, 3}, {3, 60020, 5}, {2, 61000, 6}, {4, Result_DSQ, 0}, {6, 62000, 7}});
    g_Event_Name = "Cup Regatta";
    const int32_t before = clock.tick_ms();
    r.item_print_series->trigger();
    EXPECT_EQ(clock.tick_ms(), before) << "the series print waited";
    EXPECT_EQ(g_Print_Document_Name, "Cup Regatta Heat: A-1 Series");
    const auto& page = kw::printing::last_page();
    ASSERT_NE(text_item(page, "   5     4   Disqualified"), nullptr);
    const auto pictures = items_of(page, DrawnItem::Picture);
    ASSERT_EQ(pictures.size(), 1u + 4u) << "the logo and the four timed boats";
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    const float asp = float(w.Picture_large->ScaleHeight()) / float(w.Picture_large->ScaleWidth());
    const auto wp = static_cast<int32_t>(kw::round_half_even(g_Page_Right - g_Page_Left));
    const auto g = kw::printing::series_grid(wp, Footer_Y_position - r.Y_Pos_After_Results, asp, 4);
    for (int i = 0; i < 4; ++i) {
        const QPoint cell = kw::printing::series_cell(g, i / g.columns + 1, i % g.columns + 1,
                                                      g_Page_Left, r.Y_Pos_After_Results);
        EXPECT_EQ(pictures[1 + i].at, QRectF(cell, QSizeF(g.w, g.h))) << i;
        EXPECT_GE(pictures[1 + i].at.top(), r.Y_Pos_After_Results);
        EXPECT_LE(pictures[1 + i].at.bottom(), Footer_Y_position);
    }
    EXPECT_EQ(w.Slider_play->value(), 7) << "the last printed boat's finish field";
    EXPECT_TRUE(platform::form<Form_LCS_preview>().Visible());
}

// The older series, which no command reaches: fixed cells of a third of the print width
// (five a row, 0.8 as large, with more than eight timed boats) below the result list.
TEST_F(Printing, OlderSeriesOfFixedCells) {
    platform::printer::set_pdf_fallback(false);
    open({{5, 58120, 3}, {3, 60020, 5}, {2, 61000, 6}, {4, Result_DSQ, 0}, {6, 62000, 7}});
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    Frm_results& r = platform::form<Frm_results>();
    r.Y_Pos_After_Results = 3000;
    const int32_t before = clock.tick_ms();
    kw::printing::Print_Series(w);
    EXPECT_EQ(clock.tick_ms(), before) << "the series print waited";
    kw::printing::Printer_End();
    const auto pictures = items_of(kw::printing::last_page(), DrawnItem::Picture);
    ASSERT_EQ(pictures.size(), 1u + 4u) << "the logo and the four timed boats";
    const double wp = kw::round_half_even(g_Page_Right - g_Page_Left);
    const double cw = kw::round_half_even(wp / (3 * 1.05));
    const double ch = kw::round_half_even(0.75 * cw);
    const double pitch = kw::round_half_even(wp / 3);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pictures[1 + i].at,
                  QRectF(g_Page_Left + pitch * (i % 3), (i / 3) * ch * 1.05 + 3000, cw, ch))
            << i;
    EXPECT_EQ(w.Slider_play->value(), w.Slider_play->minimum()) << "back at the start";
}

TEST_F(Printing, PrintCommandsNeedAnOpenRecording) {
    Frm_results& r = platform::form<Frm_results>();
    to_printer(r);
    for (QAction* item : {r.item_print_results, r.item_print, r.item_print_series}) {
        dialogs.answer_msgbox();
        item->trigger();
        EXPECT_EQ(dialogs.messages().back(), "No file open!");
    }
    EXPECT_TRUE(pdfs_in(prints).empty());
    EXPECT_EQ(g_App_Title, "Kelpwave");
}

TEST_F(Printing, TestItems) {
    Frm_results& r = open(kThreeBoats);
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    r.item_test_position->trigger();
    EXPECT_EQ(r.Left(), w.Left() + w.Width());

    to_printer(r);
    r.item_printer_test->trigger();
    std::string text = only_pdf_text();
    EXPECT_NE(text.find("Printed by"), std::string::npos) << text;
    EXPECT_EQ(text.find("Results for Heat"), std::string::npos);
    for (const fs::path& p : pdfs_in(prints)) fs::remove(p);

    dialogs.answer_msgbox();
    w.item("item_printer_test")->trigger();
    text = only_pdf_text();
    EXPECT_EQ(dialogs.messages().back(),
              "Printed to PDF file:\r\n" + pdfs_in(prints).front().string());
    EXPECT_NE(text.find("Testing A,B,C"), std::string::npos) << text;
    EXPECT_NE(text.find("Testing 1,2,3"), std::string::npos) << text;
    EXPECT_EQ(g_App_Title, "Kelpwave");
}

// The printouts of one heat are named alike, whatever stands between the words of their
// document names ("Heat: A-1" and "Heat A-1").
TEST_F(Printing, PrintoutsOfAHeatHaveLikeFileNames) {
    Frm_results& r = open(kThreeBoats);
    g_Event_Name = "Cup Regatta";
    to_printer(r);
    r.item_print_results->trigger();
    r.item_print->trigger();
    std::vector<std::string> names;
    for (const fs::path& p : pdfs_in(prints)) names.push_back(p.filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind("Cup_Regatta_Heat_A-1_Results_", 0), 0u) << names[0];
    EXPECT_EQ(names[1].rfind("Cup_Regatta_Heat_A-1_Single_", 0), 0u) << names[1];
}

// The note of where a printout went belongs to its heat: it goes when another opens.
TEST_F(Printing, ThePrintNoteGoesWhenAnotherHeatOpens) {
    Frm_results& r = open(kThreeBoats);
    to_printer(r);
    r.item_print_results->trigger();
    ASSERT_TRUE(r.Frm_export_mess->isVisibleTo(&r));
    const std::string other = (temp_dir() / "CupHeatB_2 2024_05_04.qx3").string();
    write_heat(other, kThreeBoats);
    dialogs.answer_open_file(other);
    platform::form<Frm_vazad_2>().item_open->trigger();
    ASSERT_TRUE(obj_QX3_Player->File_open());
    EXPECT_FALSE(r.Frm_export_mess->isVisibleTo(&r));
}

// A long recording path is broken in the page header's file box after a folder, never
// inside the recording's own name: the first line within its first 60 characters, the
// rest after its folders as the box's width allows.
TEST_F(Printing, TheFileBoxKeepsTheRecordingsNameWhole) {
    const fs::path folder = temp_dir() / "a_folder_whose_name_is_long" / "races_of_the_day";
    fs::create_directories(folder);
    const std::string name = "CupHeatA_1 2024_05_04 13_31_36.qx3";
    const std::string path = (folder / name).string();
    ASSERT_GT(("File name: " + path).size(), 60u);
    write_heat(path, kThreeBoats);
    dialogs.answer_open_file(path);
    platform::form<Frm_vazad_2>().item_open->trigger();
    ASSERT_TRUE(obj_QX3_Player->File_open());
    platform::form<Frm_results>().item_print_results->trigger();
    const auto& page = kw::printing::last_page();
    const DrawnItem* first = text_item(page, "File name: ");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text.back(), '/') << first->text;
    EXPECT_LE(first->text.size(), 60u);
    // The lines that follow, each the next part of the path, each ending at a folder but
    // the last, which is the recording's name.
    std::string joined = first->text;
    std::vector<std::string> rest;
    while (joined.size() - 11 < path.size()) {
        const std::string left = path.substr(joined.size() - 11);
        const DrawnItem* next = nullptr;
        for (const DrawnItem& d : page)
            if (d.kind == DrawnItem::Text && !d.text.empty() && left.rfind(d.text, 0) == 0 &&
                (!next || d.text.size() > next->text.size()))
                next = &d;
        ASSERT_NE(next, nullptr) << joined;
        rest.push_back(next->text);
        joined += next->text;
    }
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), name);
    for (size_t i = 0; i + 1 < rest.size(); ++i) EXPECT_EQ(rest[i].back(), '/') << rest[i];
    EXPECT_EQ(joined.substr(11), path);
}

// Every line of the file box lies inside its border, and the border inside the page
// frame, on the page the printer receives, on every printout: also when the recording's
// path is shorter than the date lines, and when it is 240 characters long (wrapped at its
// folder separators, a name wider than the page by characters).
TEST_F(Printing, TheFileBoxHoldsEveryLineInsideItsBorder) {
    char folder[] = "/tmp/kwXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::unique_ptr<char, void (*)(char*)> gone(folder, [](char* f) { fs::remove_all(f); });
    const std::string base(folder);
    const auto padded = [](std::string head, size_t length, const std::string& tail) {
        head.resize(length - tail.size(), 'x');
        return head + tail;
    };
    std::string folders = base;
    for (int i = 0; folders.size() < 200; ++i) folders += "/Regatta_Day_" + std::to_string(i);
    struct Case {
        const char* name;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"shorter than the date lines", base + "/a.qx3"},
        {"240 characters in many folders", padded(folders + "/Heat_", 240, ".qx3")},
        {"240 characters, a name wider than the page",
         padded(base + "/Cup/CupHeatA_", 240, ".qx3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.name == cases.front().name || c.path.size() == 240u) << c.path.size();
        fs::create_directories(fs::path(c.path).parent_path());
        write_heat(c.path, kThreeBoats);
        dialogs.answer_open_file(c.path);
        platform::form<Frm_vazad_2>().item_open->trigger();
        ASSERT_TRUE(obj_QX3_Player->File_open());
        Frm_results& r = platform::form<Frm_results>();
        to_printer(r);
        for (QAction* item : {r.item_print_results, r.item_print, r.item_print_series}) {
            SCOPED_TRACE(item->text().toStdString());
            for (const fs::path& p : pdfs_in(prints)) fs::remove(p);
            item->trigger();
            const auto found = pdfs_in(prints);
            ASSERT_EQ(found.size(), 1u);
            const auto rects = items_of(kw::printing::last_page(), DrawnItem::Rectangle);
            ASSERT_EQ(rects.size(), 2u);
            // Twips to the PDF's points: the page frame, then the file box.
            const QRectF frame(rects[0].at.topLeft() / 20, rects[0].at.bottomRight() / 20);
            const QRectF box(rects[1].at.topLeft() / 20, rects[1].at.bottomRight() / 20);
            EXPECT_TRUE(frame.contains(box));
            std::string inside;
            for (const PdfWord& word : pdf_words(found.front().string())) {
                EXPECT_TRUE(frame.contains(word.at)) << word.text << " at " << word.at.left() << ","
                                                     << word.at.top() << " outside the page frame";
                // The box's words: level with it, and not left of it (the list's title is).
                if (word.at.center().y() < box.top() || word.at.center().y() > box.bottom() ||
                    word.at.right() < box.left())
                    continue;
                inside += word.text;
                EXPECT_TRUE(box.contains(word.at))
                    << word.text << " at " << word.at.left() << "," << word.at.top() << " to "
                    << word.at.right() << "," << word.at.bottom() << " outside " << box.left()
                    << "," << box.top() << " to " << box.right() << "," << box.bottom();
            }
            // The words run together: the whole path is there, line after line.
            for (const std::string& part :
                 {"Filename:" + c.path + "Filecreatedat:", std::string("Filelastmodifiedat:")})
                EXPECT_NE(inside.find(part), std::string::npos) << part << " in " << inside;
        }
    }
}

// After a single picture the replay window shows the field it showed before the printout,
// with nothing written over it (a scaled picture, so a resize would print its scale).
TEST_F(Printing, TheSinglePictureLeavesTheReplayPictureAsItWas) {
    open(kThreeBoats, 440, 1080);
    Frm_vazad_2& w = platform::form<Frm_vazad_2>();
    w.Show();
    Frm_results& r = platform::form<Frm_results>();
    r.Show();
    ASSERT_LT(w.Picture_Scale(), 1.0f);
    w.Slider_play->setValue(4);
    w.Slider_play_Scroll();
    const QImage before = w.Picture_large->image().copy();
    for (bool preview : {true, false}) {
        SCOPED_TRACE(preview ? "preview" : "printer");
        if (!preview) to_printer(r);
        r.item_print->trigger();
        EXPECT_EQ(w.Slider_play->value(), 4);
        EXPECT_TRUE(w.Picture_large->image() == before);
    }
}
}  // namespace
