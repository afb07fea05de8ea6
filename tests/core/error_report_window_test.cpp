/*
 * Raises the error report window through QXZ_Error_Handler and checks its texts, its buttons and
 * its place above other windows. The fixture gives the globals that the report quotes fixed values
 * and sets a test clock, so whole texts can be compared. Program exits and opened URLs land in two
 * vectors and never leave the test. The form is one object reached through platform::form, so a
 * test raises the report first and then reads or clicks that form. Answers to message boxes are
 * queued before the click that asks.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <functional>

#include "core/build_info.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/text_utils.h"
#include "platform/dialogs.h"
#include "platform/printer.h"
#include "tests/support/fixture.h"

namespace {

class ErrorReport : public kw::test::Fixture {
  protected:
    // The base fixture goes first because the lines below use its temporary folder and clock.
    void SetUp() override {
        Fixture::SetUp();
        g_Program_Name = "Kelpwave_HDMI, Full v.";
        g_Computer_Name = "PC1";
        g_CPU_Text = "CPU= 586 4 core 3.4GHz";
        g_RAM_Text = "16 GB";
        g_OS_Caption = "Debian GNU/Linux 13";
        g_CPU_Bitness = "64";
        g_OS_Bitness = "64";
        g_Run_Mode = 10;
        g_Data_Folder = temp_dir().string();
        g_Ini_file_path = (temp_dir() / "Kelpwave_HDMI.ini").string();
        clock.set_now({2026, 12, 14, 9, 5, 3, 0, 1});
        clock.set_tick(1000);
        // Uptime is the present tick less the start tick: 1000 - (1000 - 83450) = 83450 ms, which
        // the report writes as "01:23,45", that is 1 minute and 23.45 seconds.
        g_Viewer_Start_Tick = 1000 - 83450;
        // Both lambdas hold this, so TearDown has to take them out before the fixture object dies.
        kw::set_end_program_handler([this](int code) { exit_codes.push_back(code); });
        kw::set_url_opener([this](const std::string& url) {
            urls.push_back(url);
            return true;
        });
        // Printing goes to PDF files in the temporary folder, so the result doesn't depend on the
        // printers of the machine.
        platform::printer::set_pdf_only(true);
        platform::printer::set_pdf_folder((temp_dir() / "prints").string());
    }
    // These settings outlast a single test. The fallback is put back to true here because the
    // printing test turns it off, and the base fixture is taken down last, in the reverse order of
    // SetUp.
    void TearDown() override {
        kw::set_end_program_handler(nullptr);
        kw::set_url_opener(nullptr);
        platform::printer::set_pdf_only(false);
        platform::printer::set_pdf_fallback(true);
        platform::printer::set_pdf_folder("");
        Fixture::TearDown();
    }
    QXZ_error_form& form() { return platform::form<QXZ_error_form>(); }
    // Built from the same build_info constants as the program's text, so a new version number or
    // build stamp needs no change in the tests.
    static std::string version_stamp() {
        return std::to_string(kw::build_info::version_major) + "." +
               std::to_string(kw::build_info::version_minor) + "." +
               std::to_string(kw::build_info::version_revision) +
               " rm10 Compile date: " + kw::build_info::build_stamp;
    }
    std::vector<int> exit_codes;
    std::vector<std::string> urls;
};

// The handler that failed is still on the stack: the report lets no other event run there.
TEST_F(ErrorReport, ReportTextAndMachineFacts) {
    bool ran = false;
    // A timer of 0 ms fires as soon as an event loop turns, so ran would already be true after the
    // next line if the handler processed events.
    QTimer::singleShot(0, [&] { ran = true; });
    QXZ_Error_Handler("Overflow", -2147221504, 3, "item_zoom_Click of Form frm_vazad_2", "");
    EXPECT_FALSE(ran) << "an event ran inside the failed handler";
    // Lets the waiting timer fire now, while the local ran that it writes to still exists.
    QCoreApplication::processEvents();
    auto& f = form();
    EXPECT_TRUE(f.Visible());
    EXPECT_EQ(f.report_text(),
              "Location of error: item_zoom_Click of Form frm_vazad_2 line: 3\r\n"
              "error description: -2147221504, Overflow\r\n"
              "Kelpwave_HDMI, Full v. Program version " +
                  version_stamp() +
                  "\r\n"
                  "Extra information: program name: Kelpwave_HDMI, Full v. Uptime:  01:23,45\r\n");
    EXPECT_EQ(f.Caption(), "Kelpwave_HDMI, Full v. error");
    EXPECT_EQ(f.Label1->text().toStdString(), "Kelpwave_HDMI, Full v. error report");
    EXPECT_EQ(f.Label_PC_info->text().toStdString(), "PC1 CPU= 586 4 core 3.4GHz Ram: 16 GB");
    EXPECT_EQ(f.Label_Windows_Version->text().toStdString(),
              "Debian GNU/Linux 13\nCPU = 64 OS = 64");
    EXPECT_TRUE(f.TopMost());
    // The label gets its line breaks without the carriage returns that report_text() has.
    EXPECT_EQ(f.err_lbl->text().toStdString().find('\r'), std::string::npos);
}

TEST_F(ErrorReport, ASecondReportReplacesTheFirstAndKeepsComments) {
    QXZ_Error_Handler("First", 5, 0, "A of Module M", "");
    form().Text_error_comments->setPlainText("Camera cable was loose");
    form().Cmd_continue->click();
    EXPECT_FALSE(form().Visible());
    QXZ_Error_Handler("Second", 6, 0, "B of Module M", "lane 4");
    EXPECT_TRUE(form().Visible());
    EXPECT_EQ(form().report_text().find("First"), std::string::npos);
    // The caller's extra text stands directly before "program name: " with no space added, hence
    // "lane 4program name: ".
    EXPECT_NE(form().report_text().find("Extra information: lane 4program name: "),
              std::string::npos);
    // A new report replaces the error text but leaves the comments box alone, so what the user
    // typed for the first error is still there.
    EXPECT_EQ(form().Text_error_comments->toPlainText().toStdString(), "Camera cable was loose");
}

// Return takes the default button, Continue, from the comments box and from a button;
// Ctrl+Return starts a new comment line.
TEST_F(ErrorReport, ReturnTakesTheDefaultButton) {
    QXZ_Error_Handler("First", 5, 0, "A of Module M", "");
    QXZ_error_form& f = form();
    EXPECT_TRUE(f.Cmd_continue->isDefault());
    f.Text_error_comments->setPlainText("Loose cable");
    // setPlainText leaves the cursor at the start; without this move the new line would be put
    // before "Loose cable".
    f.Text_error_comments->moveCursor(QTextCursor::End);
    QTest::keyClick(f.Text_error_comments, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(f.Text_error_comments, "again");
    EXPECT_TRUE(f.Visible());
    QTest::keyClick(f.Text_error_comments, Qt::Key_Return);
    EXPECT_FALSE(f.Visible());
    EXPECT_EQ(f.Text_error_comments->toPlainText().toStdString(), "Loose cable\nagain");
    // Continue only puts the report away; the end-program handler was not called.
    EXPECT_TRUE(exit_codes.empty());
}

TEST_F(ErrorReport, SaveInLogFileAppendsTheBlock) {
    QXZ_Error_Handler("Disk full", 61, 2, "Close_File of Class Module cls_VideoFile_handler", "");
    form().Text_error_comments->setPlainText("line one\nline two");
    const std::string path = (temp_dir() / "Kelpwave_errlog.txt").string();
    // One answer for each of the two clicks below.
    dialogs.answer_msgbox();
    dialogs.answer_msgbox();
    form().Cmd_save_log->click();
    form().Cmd_save_log->click();
    EXPECT_EQ(dialogs.messages().back(), "Error info appended to file: " + path);
    // The comment's "\n" becomes "\r\n" in the log, and a row of 44 asterisks closes the block.
    const std::string block =
        "Saved  at: 14 Dec 2026 09:05:03\r\n\r\n"
        "Kelpwave_HDMI, Full v. version " +
        version_stamp() +
        "\r\n"
        " Computer: PC1\r\n\r\n" +
        form().report_text() +
        "\r\n"
        "line one\r\nline two\r\n" +
        std::string(44, '*') + "\r\n";
    // The second save adds to the file instead of replacing it. Both blocks are equal because the
    // clock gives the same time for each.
    EXPECT_EQ(kw::test::read_file(path), block + block);
}

TEST_F(ErrorReport, SaveFailureShowsLogError) {
    QXZ_Error_Handler("x", 1, 0, "p", "");
    // This folder is never created, so the log file in it can't be opened.
    g_Data_Folder = (temp_dir() / "gone").string();
    dialogs.answer_msgbox();
    form().Cmd_save_log->click();
    // rfind with position 0 tests only how the text begins, so the rest of the message is left
    // open.
    EXPECT_EQ(dialogs.messages().back().rfind("Log error", 0), 0u);
}

TEST_F(ErrorReport, SendMailEncodesTheReport) {
    // The address in the mailto URL comes from the settings file, section "support", key "mail".
    Write_Ini_Value("support", "mail", "help@race.example", g_Ini_file_path);
    QXZ_Error_Handler("Bad char & more #2", 13, 0, "p of Sub S", "");
    form().Text_error_comments->setPlainText("a&b");
    form().Cmd_mailto->click();
    ASSERT_EQ(urls.size(), 1u);
    const std::string& url = urls[0];
    EXPECT_EQ(
        url.rfind("mailto:help@race.example?Subject=%20Kelpwave_HDMI%2C%20Full%20v.%20error&Body=",
                  0),
        0u)
        << url;
    // A raw '#' would start the URL's fragment and cut the mail off there, so the one in the error
    // text has to be percent-encoded.
    EXPECT_EQ(url.find('#'), std::string::npos);
    EXPECT_EQ(url.find('&'), url.find("&Body=")) << "the only '&' separates the fields";
    // The 6 skips "&Body=", so only the encoded text is decoded.
    const std::string body =
        QUrl::fromPercentEncoding(QByteArray::fromStdString(url.substr(url.find("&Body=") + 6)))
            .toStdString();
    EXPECT_EQ(
        body.rfind("Gen.at: 14 Dec 2026 09:05:03//\r\n Kelpwave_HDMI, Full v. Program version ", 0),
        0u);
    EXPECT_NE(body.find("  Computer: PC1//\r\n  Location of error: p of Sub S"), std::string::npos);
    EXPECT_NE(body.find("13, Bad char & more #2\r\n"), std::string::npos);
    // "//  a&b" is 7 characters: the two slashes that end the report part, two spaces and the
    // user's comment.
    EXPECT_EQ(body.substr(body.size() - 7), "//  a&b");
}

TEST_F(ErrorReport, PrintReportToPdfAndWithoutPrinter) {
    QXZ_Error_Handler("Printer test", 482, 0, "p", "");
    dialogs.answer_msgbox();
    form().Cmd_print_error->click();
    // An assertion that stops the test, since the lines below open the file at this path.
    ASSERT_FALSE(form().last_pdf().empty());
    EXPECT_EQ(dialogs.messages().back(), "Printed to PDF file:\r\n" + form().last_pdf());
    EXPECT_EQ(kw::test::read_file(form().last_pdf()).substr(0, 5), "%PDF-");
    EXPECT_FALSE(form().ProgressBar1->isVisible());
    // The waits between progress steps move the test clock and not real time: 1000 at the start
    // plus 100 * 5.
    EXPECT_EQ(clock.tick_ms(), 1000 + 500) << "100 steps of 5 ms";

    // With the PDF fallback off there is nothing left to print to, so the same button has to
    // answer with a message.
    platform::printer::set_pdf_fallback(false);
    dialogs.answer_msgbox();
    form().Cmd_print_error->click();
    EXPECT_EQ(dialogs.messages().back(), "No printer availible");
    // The folder still holds one file, the PDF of the first click; the refused print left none
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_dir() / "prints"),
                            std::filesystem::directory_iterator{}),
              1);
}

TEST_F(ErrorReport, ExitProgramEndsAtOnce) {
    // Even a running capture brings up no question: the button ends the program with code 0.
    g_Capture_Running = true;
    QXZ_Error_Handler("x", 1, 0, "p", "");
    form().Cmd_exit->click();
    EXPECT_EQ(exit_codes, std::vector<int>{0});
    EXPECT_TRUE(dialogs.shown().empty()) << "no question asked";
}

TEST_F(ErrorReport, TrappedFailuresReachTheReport) {
    // A folder with something in it can't be deleted as a file, which makes Kill_File fail below.
    std::filesystem::create_directories(temp_dir() / "full" / "x");
    g_Error_Trapping = true;
    Kill_File((temp_dir() / "full").string());
    EXPECT_NE(form().report_text().find(
                  "Location of error: Kill_File of Module Module_dependant line: 0"),
              std::string::npos);
    // std::out_of_range is reported as error number 9.
    kw::trapped("Load_Event_name of Module Module_Kelpwave", [] { throw std::out_of_range("x"); });
    EXPECT_NE(form().report_text().find("error description: 9, "), std::string::npos);
    // With trapping off the exception passes through kw::trapped to the caller, unchanged in type.
    g_Error_Trapping = false;
    EXPECT_THROW(kw::trapped("p", [] { throw std::runtime_error("dev run"); }), std::runtime_error);
}

}  // namespace

namespace {

// The report stays on top of the program's windows; a message asked after it (the next
// start-up step's) must open above it, or it hides under the report and blocks its
// buttons.
TEST_F(ErrorReport, ALaterMessageOpensAboveTheReport) {
    QXZ_Error_Handler("Type mismatch", 13, 0, "Load_Lanes of Form Frm_vazad", "");
    ASSERT_TRUE(form().isVisible());
    ASSERT_TRUE(form().TopMost());
    // The window flags can only be seen on real dialogs, so the fixture's answering backend is
    // taken out until the end of the test.
    platform::dialogs::set_backend(nullptr);  // the real windows
    const std::function<void()> asks[] = {
        [] { platform::dialogs::MsgBox("next step", platform::dialogs::vbOKOnly); },
        [] { platform::dialogs::InputBox("a name", "", "x"); },
    };
    for (const auto& ask : asks) {
        bool on_top = false, seen = false;
        // ask() blocks in the dialog's own event loop, so the check has to run from a timer inside
        // that loop.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Early ticks can come before the dialog is shown; they do nothing and the next one
            // looks again.
            if (!modal || !modal->isVisible()) return;
            seen = true;
            on_top = modal->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            // Closing the dialog is what lets ask() return. The flag is read first, while the
            // dialog surely exists.
            modal->reject();
        });
        poll.start(5);
        ask();
        EXPECT_TRUE(seen);
        EXPECT_TRUE(on_top) << "the message opens above the report";
    }
    // Later code in this process must find the fixture's backend again and not wait for a user.
    platform::dialogs::set_backend(&dialogs);
}

}  // namespace
