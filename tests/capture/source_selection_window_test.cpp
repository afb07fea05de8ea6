// The video source selection window: the rows it lists, the saved source it marks,
// saving a clicked row, Cancel and "Select Done", and the list's clipboard text.
#include "capture/source_selection_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "capture/capture_hdmi.h"
#include "core/globals.h"
#include "core/part_hooks.h"
#include "core/settings_file.h"
#include "platform/printer.h"
#include "tests/capture/video_test_sources.h"
#include "tests/support/fixture.h"

namespace fs = std::filesystem;
using kw::test::hd;

namespace {

// Gives each test an empty settings file and two fake cameras with known formats. The tests set
// globals or saved values first, then fetch the window, fill its list through Command_enum2 and
// read back rows, labels, settings or clipboard.
class SourceSelection : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        // The folder has to exist before the settings file can be written into it.
        fs::create_directories(xdg_data_home() / "Kelpwave");
        g_Ini_file_path = (xdg_data_home() / "Kelpwave" / "Kelpwave_HDMI.ini").string();
        kw::test::write_file(g_Ini_file_path, "");
        g_Init_Done = true;
    }
    void TearDown() override {
        // A test may connect a lambda that captures its local variables by reference. Those are
        // gone by now, so the hook must be cut before anything else can call it.
        kw::part_hooks().set_source_and_property.disconnect();
        Fixture::TearDown();
    }
    // The rows of the list, as "source/name/format/text".
    std::vector<std::string> listed(const Form_select_Video& w) {
        // The format text has a slash of its own, so "1/Cam1/0/1920*1080/25 YUYV" is four fields,
        // the last being "1920*1080/25 YUYV". Source numbers count from 1, format numbers from 0.
        std::vector<std::string> out;
        for (const auto& r : w.rows())
            out.push_back(r.source_num + "/" + r.friendly_name + "/" + r.prop_num + "/" + r.prop);
        return out;
    }
    // Emits the list's signal directly instead of simulating the mouse, so the window need not be
    // visible. The row counts from 0 and must exist, since topLevelItem returns null for any
    // other.
    void click_row(Form_select_Video& w, int row) {
        emit w.ListView_prop->itemClicked(w.ListView_prop->topLevelItem(row), 1);
    }

    // Two cameras whose formats are A, A, B and A, B, B; the simulated camera follows.
    kw::test::FakeDevices devices{{{"Cam1", {hd(400000), hd(400000), hd(200000)}},
                                   {"Cam2", {hd(400000), hd(200000), hd(200000)}}}};
};

// Neighbouring equal formats share a row, which keeps the number of the first of them. Cam1 with
// A, A, B gives formats 0 and 2; Cam2 with A, B, B gives 0 and 1. The saved pair Cam2 and 1 is
// therefore the fourth row, index 3.
TEST_F(SourceSelection, ListsEachRunOfEqualFormatsOnceAndMarksTheSavedSource) {
    m_saved_Friendly_name = "Cam2";
    m_saved_Video_prop_num = "1";
    auto& w = platform::form<Form_select_Video>();
    EXPECT_EQ(w.Caption(), "Select HDMI Video Source");
    EXPECT_EQ(w.ListView_prop->headerItem()->text(1), "Video Source");
    w.Command_enum2->click();
    const auto rows = listed(w);
    // Guards the iterator range and rows[4] below, which would otherwise reach past the end of a
    // shorter list.
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(
        std::vector<std::string>(rows.begin(), rows.begin() + 4),
        (std::vector<std::string>{"1/Cam1/0/1920*1080/25 YUYV", "1/Cam1/2/1920*1080/50 YUYV",
                                  "2/Cam2/0/1920*1080/25 YUYV", "2/Cam2/1/1920*1080/50 YUYV"}));
    // The 26 characters cover the source number and name only; the simulated camera's formats are
    // left open.
    EXPECT_EQ(rows[4].substr(0, 26), "3/Simulated finish camera/");

    EXPECT_EQ(w.ListView_prop->currentItem(), w.ListView_prop->topLevelItem(3));
    EXPECT_EQ(w.ListView_prop->topLevelItem(3)->foreground(1).color(), QColor(Qt::blue));
    // Row 2 is the same camera with another format, so a matching name alone must not mark a row.
    EXPECT_NE(w.ListView_prop->topLevelItem(2)->foreground(1).color(), QColor(Qt::blue));

    // Names compare with case: a saved "cam2" marks nothing.
    m_saved_Friendly_name = "cam2";
    // Enumerating again rebuilds the marks from the saved values as they are now.
    w.Command_enum2->click();
    for (int i = 0; i < w.ListView_prop->topLevelItemCount(); ++i)
        EXPECT_NE(w.ListView_prop->topLevelItem(i)->foreground(1).color(), QColor(Qt::blue));
}

TEST_F(SourceSelection, FormatsOfOneSizeAndRateAreToldApartByTheirPixelLayout) {
    namespace v = platform::video;
    // Size and interval are the same in all four, so only the pixel layout can separate them. The
    // last two are equal in that too and merge into format 2, which leaves three rows for Cam1.
    devices[0].formats = {{1920, 1080, 200000, v::FOURCC_BGR3},
                          {1920, 1080, 200000, v::FOURCC_YUYV},
                          {1920, 1080, 200000, v::FOURCC_MJPG},
                          {1920, 1080, 200000, v::FOURCC_MJPG}};
    auto& w = platform::form<Form_select_Video>();
    w.Command_enum2->click();
    const auto rows = listed(w);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3),
              (std::vector<std::string>{"1/Cam1/0/1920*1080/50 BGR", "1/Cam1/1/1920*1080/50 YUYV",
                                        "1/Cam1/2/1920*1080/50 MJPG"}));
    EXPECT_EQ(rows[3].substr(0, 7), "2/Cam2/");
}

TEST_F(SourceSelection, AClickedRowIsSavedEvenWhenCancelled) {
    auto& w = platform::form<Form_select_Video>();
    w.Show();
    w.Command_enum2->click();
    click_row(w, 1);
    EXPECT_EQ(w.Label_selected_friendly->text(), "Cam1");
    EXPECT_EQ(w.Label_video_source->text(), "1");
    // Row 1 stands for format 2, because format 1 was merged into the row above. What is shown and
    // saved is the device's format number, not the row.
    EXPECT_EQ(w.Label_property_num->text(), "2");
    EXPECT_EQ(w.Label_property_string->text(), "1920*1080/50 YUYV");
    w.Command_Cancel->click();
    EXPECT_TRUE(w.m_was_Cancelled);
    EXPECT_FALSE(w.isVisible());
    // Cancel hides the window and sets m_was_Cancelled but does not take back the clicked choice.
    EXPECT_EQ(Read_Ini_Value("capturesettings", "friendlyname", g_Ini_file_path), "Cam1");
    EXPECT_EQ(Read_Ini_Value("capturesettings", "videoproperty", g_Ini_file_path), "2");
}

TEST_F(SourceSelection, SelectDoneNeedsARowAndHasTheCaptureWindowSelectTheSource) {
    int selections = 0;
    kw::part_hooks().set_source_and_property.connect([&] {
        ++selections;
        // Runs inside the hook, so it proves the order: the settings are already written when the
        // capture window is asked to select the source.
        EXPECT_EQ(Read_Ini_Value("capturesettings", "friendlyname", g_Ini_file_path), "Cam2");
    });
    auto& w = platform::form<Form_select_Video>();
    w.Show();
    // The answer is queued before the click because the message box opens while the click is being
    // handled.
    dialogs.answer_msgbox();
    w.Command_select_done->click();
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"No video source selected!"});
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(selections, 0);

    w.Command_enum2->click();
    // Row 3 is the second format of Cam2, the name the hook expects to find.
    click_row(w, 3);
    w.Command_select_done->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(selections, 1);
}

TEST_F(SourceSelection, ListContentsToClipboard) {
    platform::clock::DateTime dt;
    // Single-digit values show that the heading pads date and time with zeros, as in 09:03:07.
    dt.year = 2026, dt.month = 5, dt.day = 17, dt.hour = 9, dt.minute = 3, dt.second = 7;
    clock.set_now(dt);
    g_Program_Name = "Kelpwave_HDMI, Full v.";
    g_Program_Version = "1.0.0";
    g_Computer_Name = "RACE-PC";
    auto& w = platform::form<Form_select_Video>();
    const std::string heading =
        "Video source enumeration at 2026-05-17 09:03:07\r\n"
        "Program version Kelpwave_HDMI, Full v. 1.0.0 Computer name RACE-PC\r\n";
    // Triggered before any enumeration, so the list is empty and the text is the heading alone.
    w.item_iterate->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), heading);
    w.Command_enum2->click();
    w.item_iterate->trigger();
    const std::string text = QGuiApplication::clipboard()->text().toStdString();
    // Fields are separated by two spaces and rows by CR LF. The 41 characters are the first row
    // (29), its line end (2) and the start of the second row (10), enough to check both
    // separators.
    EXPECT_EQ(text.substr(heading.size(), 41), "1  Cam1  0  1920*1080/25 YUYV\r\n1  Cam1  2");
}

TEST_F(SourceSelection, LoadedWhileShuttingDownListsNothing) {
    // Set before the window is fetched, so that its loading code already sees the flag; not even
    // the column headings are then set up.
    g_Exiting = true;
    auto& w = platform::form<Form_select_Video>();
    EXPECT_EQ(w.ListView_prop->columnCount(), 0);
}

}  // namespace

TEST_F(SourceSelection, PrintListPrintsALandscapePage) {
    const fs::path prints = temp_dir() / "prints";
    platform::printer::set_pdf_only(true);
    platform::printer::set_pdf_folder(prints.string());
    auto& w = platform::form<Form_select_Video>();
    w.Command_enum2->click();
    w.Print_List();
    // Both printer settings are global, so they are restored before the assertions, which could
    // leave the test early.
    platform::printer::set_pdf_only(false);
    platform::printer::set_pdf_folder("");
    std::vector<fs::path> pdfs;
    for (const auto& e : fs::directory_iterator(prints))
        if (e.path().extension() == ".pdf") pdfs.push_back(e.path());
    ASSERT_EQ(pdfs.size(), 1u);
    std::ifstream in(pdfs[0], std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t box = pdf.find("/MediaBox [");
    ASSERT_NE(box, std::string::npos);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The box is given as left, bottom, right and top. A page of [0 0 842 595] is 842 wide and 595
    // high, thus landscape. The result 4 means that all four numbers were read.
    ASSERT_EQ(std::sscanf(pdf.c_str() + box, "/MediaBox [%lf %lf %lf %lf", &x0, &y0, &x1, &y1), 4);
    EXPECT_GT(x1 - x0, y1 - y0) << "landscape";
}
