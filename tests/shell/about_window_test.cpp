// The about window as the operator meets it: opened from the windows' About items,
// its texts, picture and data-folder link, its menus and "Ok"; and the software check
// window.
#include "shell/about_window.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLockFile>
#include <QMouseEvent>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/app_args.h"
#include "core/build_info.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/part_hooks.h"
#include "core/window_utils.h"
#include "platform/control_box.h"
#include "platform/keys.h"
#include "platform/printer.h"
#include "platform/registry_store.h"
#include "platform/twips.h"
#include "platform/vb_error.h"
#include "shell/check_software_window.h"
#include "shell/start_window.h"
#include "shell/wiring.h"
#include "station/capture_window.h"
#include "tests/support/fixture.h"
#include "tests/support/menu_title.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

// A taskbar that reports itself found and in state 1 on each query and drops show requests, so the
// tests act on no real one.
struct AutoHideTaskbar : TaskbarBackend {
    bool found() override { return true; }
    void show(bool) override {}
    int state() override { return 1; }
};

// Puts recorders in place of the program's outside effects: opening a link, starting a program and
// ending the process. The recorders capture this fixture and are process-wide, so TearDown takes
// them out again before the fixture object is destroyed.
class AboutWindow : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        kw::app_args().development_run = true;
        set_taskbar_backend(&taskbar);
        g_Data_Folder = (xdg_data_home() / "Kelpwave").string();
        // The folder has to exist before the ini file can be written into it; the file starts
        // empty.
        fs::create_directories(g_Data_Folder);
        g_Ini_file_path = (fs::path(g_Data_Folder) / "Kelpwave_HDMI.ini").string();
        kw::test::write_file(g_Ini_file_path, "");
        g_Init_Done = true;
        g_Program_Name = "Kelpwave_HDMI, Full v.";
        g_Program_Version = "1.0.0";
        g_Computer_Name = "FINISH-PC";
        m_saved_Friendly_name = "Not saved";
        m_saved_Video_prop_num = "-1";
        // Returning true tells the caller that the link opened. Nothing is launched; the tests
        // compare the recorded list, which also shows how often it was called.
        kw::set_url_opener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        kw::set_program_starter([this](const std::string& path) {
            started.push_back(path);
            return true;
        });
        // Only notes the exit code and returns, so a test carries on after the program has asked
        // to end.
        kw::set_end_program_handler([this](int code) { ended.push_back(code); });
        // Comes last, when the globals and the recorders are already in place.
        kw::wire_program();
    }
    void TearDown() override {
        // Asks only for a capture window that is already loaded; a null result means there is
        // nothing to terminate.
        if (auto* cw = kw::station::capture_window_if_loaded()) cw->Terminate_obj_Capture_HDMI();
        kw::release_instance_lock();
        kw::unwire_program();
        // The base teardown runs while the recorders are still set, so a link, start or program
        // end during it still lands in the lists.
        Fixture::TearDown();
        kw::set_url_opener(nullptr);
        kw::set_program_starter(nullptr);
        kw::set_end_program_handler(nullptr);
        platform::control_box::set_kit_factory(nullptr);
        set_taskbar_backend(nullptr);
        kw::app_args().development_run = false;
    }
    static frmAbout& about() { return platform::form<frmAbout>(); }
    static std::string text(const QLabel* l) { return l->text().toStdString(); }
    // Sends a plain left click straight to the widget, at a point just inside its top left corner.
    // The release reports no button as still held, as Qt does for a real one. Both events are
    // handled before the function returns, so the caller can check the result at once.
    static void click(QWidget* w) {
        const QPointF at(2, 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }

    // Handed to the program by address, so it is a member that lives as long as the fixture.
    AutoHideTaskbar taskbar;
    std::vector<std::string> opened, started;
    std::vector<int> ended;
};

TEST_F(AboutWindow, OpensFromTheStartWindowWithItsTexts) {
    platform::form<Form_HDMI_marathon_Startup>().item_about->trigger();
    frmAbout& a = about();
    ASSERT_TRUE(a.isVisible());
    EXPECT_TRUE(a.TopMost());
    EXPECT_EQ(a.Caption(), "About Kelpwave_HDMI, Full v.");
    EXPECT_EQ(text(a.Lbldescription), "Kelpwave_HDMI, Full v.");
    EXPECT_EQ(a.Description(), "Kelpwave, full version");
    EXPECT_EQ(text(a.Lblversion),
              "Version 1.0.0, Compile date: " + std::string(kw::build_info::build_stamp));
    // With a start position of 0, rfind can match only at the very beginning, so a result of 0
    // means "starts with". The size check after it demands some text behind the prefix.
    EXPECT_EQ(text(a.Lbl_VexaGraphics).rfind("VexaGraphics: ", 0), 0u);
    EXPECT_GT(text(a.Lbl_VexaGraphics).size(), std::string("VexaGraphics: ").size());
    EXPECT_EQ(text(a.Lbl_Vexacap), "VexaCap: 2");
    // The box's stand-in: no library of a box is installed.
    EXPECT_EQ(text(a.Label_phidget_version), "No Phidget driver found");
    EXPECT_EQ(text(a.Label_libraries), std::string("Qt ") + kw::build_info::qt_version +
                                           ", libjpeg-turbo " +
                                           kw::build_info::jpeg_library_version + ", pugixml " +
                                           kw::build_info::xml_library_version);
    // The line above takes its versions from the same build constants, so it would accept any
    // version; these two checks pin the major versions.
    EXPECT_EQ(text(a.Label_libraries).find("Qt 6."), 0u);
    EXPECT_NE(text(a.Label_libraries).find("libjpeg-turbo 2."), std::string::npos);
    EXPECT_EQ(text(a.Label_userapp), "User appdata at: \r\n" + g_Data_Folder);
    EXPECT_EQ(a.Label_userapp->toolTip().toStdString(), "Click to open this folder!");
    EXPECT_FALSE(text(a.Lbldisclaimer).empty());
    // The notice in the labels' font, whole inside its label.
    EXPECT_EQ(a.Lbldisclaimer->font().toString(), a.Lblversion->font().toString());
    // Wraps the notice at the label's own width in a rectangle far taller than needed, then
    // compares the height the text really takes with the label's height. A longer notice or a
    // larger font that would be cut off fails here.
    EXPECT_LE(QFontMetrics(a.Lbldisclaimer->font())
                  .boundingRect(QRect(0, 0, a.Lbldisclaimer->width(), 10000), Qt::TextWordWrap,
                                a.Lbldisclaimer->text())
                  .height(),
              a.Lbldisclaimer->height());
    EXPECT_TRUE(text(a.Lbl_fourcc).empty());
    EXPECT_TRUE(text(a.Lbl_IP).empty());
    EXPECT_FALSE(a.Menu_sources->menuAction()->isVisible());
    EXPECT_FALSE(a.menu_debug->menuAction()->isVisible());
    // Our product picture, centred.
    EXPECT_EQ(a.Picture_product->ScaleWidth(), 240);
    EXPECT_EQ(a.Picture_product->ScaleHeight(), 120);
    // The picture is 240 wide, so its left edge lies 120 left of the window's middle. In a window
    // 460 pixels wide that is 230 - 120 = 110.
    EXPECT_EQ(a.Picture_product->x(), a.width() / 2 - 120);
    EXPECT_EQ(a.client().width(), a.width());
    // 6900 x 8100 twips, its menu bar included.
    EXPECT_EQ(a.width(), platform::twips_to_px(6900));
    EXPECT_EQ(a.height(), platform::twips_to_px(8100));
    // Measured against the client area rather than the window, because the menu bar takes part of
    // the window's height.
    EXPECT_LE(a.Command_OK->geometry().bottom(), a.client().height());
    EXPECT_LE(a.Label_userapp->geometry().bottom(), a.client().height());

    // "Ok" hides it; it stays loaded with its texts.
    a.Command_OK->click();
    EXPECT_FALSE(a.isVisible());
    EXPECT_TRUE(IsLoaded("frmAbout"));
    EXPECT_EQ(text(a.Lbl_Vexacap), "VexaCap: 2");
}

TEST_F(AboutWindow, OpensFromTheReplayWindowThroughItsHook) {
    // The replay window reaches it through its hook, which the wiring connects.
    platform::form<Frm_vazad_2>().item_about->trigger();
    ASSERT_TRUE(IsLoaded("frmAbout"));
    EXPECT_TRUE(about().isVisible());
    about().Command_OK->click();
    // Calls the hook directly after "Ok" has hidden the window: a hidden window that is still
    // loaded must come back into view.
    kw::part_hooks().show_about();
    EXPECT_TRUE(about().isVisible());
}

TEST_F(AboutWindow, ProgramFileDateOnlyWhenRunAsBuilt) {
    // Each row pairs the error trapping setting with whether the file date is expected in the
    // label.
    const struct {
        bool as_built;
        bool shows_date;
    } runs[] = {{true, true}, {false, false}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.as_built);
        // Drops the window of the previous pass; otherwise the second pass could read a label
        // filled under the first setting.
        platform::forms::reset();
        g_Error_Trapping = run.as_built;
        Do_about();
        const std::string date = text(about().Lbl_filedate);
        if (run.shows_date)
            EXPECT_EQ(date.rfind(".exe Filedate = ", 0), 0u) << date;
        else
            EXPECT_EQ(date, "");
    }
    g_Error_Trapping = false;
}

TEST_F(AboutWindow, TheDataFolderLinkOpensExactlyThatFolder) {
    // Replaces the folder from SetUp before the window opens. The space must arrive as %20, and
    // the third slash is the path's own leading one. Comparing the whole list also proves that the
    // link opened once only.
    g_Data_Folder = "/home/x/race data/Kelpwave";
    Do_about();
    click(about().Label_userapp);
    EXPECT_EQ(opened, std::vector<std::string>{"file:///home/x/race%20data/Kelpwave"});
}

TEST_F(AboutWindow, FormMenuFollowsTheCtrlKey) {
    Do_about();
    frmAbout& a = about();
    // A click on the title with Ctrl held reveals the debug menu and a plain click hides it again,
    // so the state follows the latest click.
    kw::test::click_menu_title(a, a.Menu_Form, Qt::ControlModifier);
    EXPECT_TRUE(a.menu_debug->menuAction()->isVisible());
    kw::test::click_menu_title(a, a.Menu_Form);
    EXPECT_FALSE(a.menu_debug->menuAction()->isVisible());

    clock.set_now({2026, 3, 7, 9, 5, 4, 0, 6});
    // The answer is queued before the trigger, because the message box is shown and answered while
    // the trigger runs.
    dialogs.answer_msgbox();
    a.item_date_formats->trigger();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const QStringList lines = QString::fromStdString(dialogs.messages()[0]).split("\r\n");
    // split keeps the empty piece behind the last CR LF, hence six pieces for five lines.
    ASSERT_EQ(lines.size(), 6) << "five lines, each ended by CR LF";
    EXPECT_EQ(lines[5], "");
    // Stops the test on a mismatch, since the next line cuts off the first 7 characters, the
    // length of "date = " and of "time = ".
    ASSERT_TRUE(lines[0].startsWith("date = ") && lines[1].startsWith("time = ") &&
                lines[2].startsWith("now = "));
    const QString date = lines[0].mid(7), time = lines[1].mid(7);
    EXPECT_TRUE(date.contains("2026")) << date.toStdString();
    // Matches both "9:05:04" and "09:05:04", so the leading zero is left open here; the ISO lines
    // below fix the padding.
    EXPECT_TRUE(time.contains("9:05:04")) << time.toStdString();
    EXPECT_EQ(lines[2], "now = " + date + " " + time);
    EXPECT_EQ(lines[3], "ISODate = 2026-03-07");
    EXPECT_EQ(lines[4], "ISOnow = 2026-03-07 09:05:04");
}

TEST_F(AboutWindow, SourcesMenu) {
    Do_about();
    frmAbout& a = about();
    // The Sources menu is hidden when the window opens, so this call has to come before the check
    // that it is visible.
    a.Show_sources();
    EXPECT_TRUE(a.Menu_sources->menuAction()->isVisible());
    // "Audio sources" does nothing.
    a.item_audio_sources->trigger();
    EXPECT_TRUE(dialogs.shown().empty());

    clock.set_now({2026, 11, 30, 23, 59, 58, 0, 1});
    dialogs.answer_msgbox();
    a.item_video_sources->trigger();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    const auto& shown = dialogs.shown()[0];
    EXPECT_EQ(shown.title, "Video sources, data is copied to Clipboard!");
    // The time comes from the clock set above and the name from SetUp. No source is listed after
    // them, and the clipboard must hold the very same text.
    EXPECT_EQ(shown.prompt, "Video sources at: 2026-11-30 23:59:58\r\nFINISH-PC\r\n");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), shown.prompt);
}

// A box's library installed: its version text is named.
TEST_F(AboutWindow, NamesAnInstalledControlBoxLibrary) {
    const std::string version = "Phidget COM Library 2.1.8 - Phidget21 - Version 2.1.8";
    platform::control_box::set_kit_factory(
        [&] { return std::make_shared<platform::control_box::InterfaceKit>(version, true); });
    Do_about();
    EXPECT_EQ(text(about().Label_phidget_version), version);
}

TEST_F(AboutWindow, MissingComponentsAndPictures) {
    // A factory that throws must not keep the window from opening: the error ends in the same text
    // as when no library is installed.
    platform::control_box::set_kit_factory(
        []() -> std::shared_ptr<platform::control_box::InterfaceKit> {
            throw platform::VbError(429, "Phidget21", "ActiveX component can't create object");
        });
    Do_about();
    EXPECT_EQ(text(about().Label_phidget_version), "No Phidget driver found");
    try {
        about().Load_Product_Picture("NO_SUCH_PICTURE");
        // Reached only if the call did not throw; without it a missing error would pass unnoticed.
        ADD_FAILURE();
    } catch (const platform::VbError& e) {
        EXPECT_EQ(e.number(), 326);
    }
}

TEST_F(AboutWindow, PrintsTheWindow) {
    platform::printer::set_pdf_only(true);
    // The test does not create this folder, so its existence later shows that printing made it.
    platform::printer::set_pdf_folder((temp_dir() / "prints").string());
    Do_about();
    dialogs.answer_msgbox();
    about().item_print->trigger();
    // The setting is process-wide, so it is put back right after the print and before any
    // assertion can leave the test early.
    platform::printer::set_pdf_only(false);
    ASSERT_TRUE(fs::exists(temp_dir() / "prints"));
    int pdfs = 0;
    for (const auto& e : fs::directory_iterator(temp_dir() / "prints"))
        if (e.path().extension() == ".pdf" && fs::file_size(e.path()) > 0) ++pdfs;
    EXPECT_EQ(pdfs, 1);
    // The window's image at its own size: a screen pixel of 1/96 inch on the paper, not
    // stretched over the page.
    const fs::path pdf = fs::directory_iterator(temp_dir() / "prints")->path();
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back(), "Printed to PDF file:\r\n" + pdf.string())
        << "where it went";
    std::string list;
    // pdfimages lists the images inside a PDF. Its error output is merged into the list, so if the
    // tool is missing or fails, the assertion below prints the reason.
    if (FILE* in = ::popen(("pdfimages -list '" + pdf.string() + "' 2>&1").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, in)) > 0;) list.append(buf, n);
        ::pclose(in);
    }
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
    std::istringstream lines(list);
    std::string line;
    std::vector<std::string> image;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        // Counted from 0, word 3 is the width and words 12 and 13 are the two resolutions, because
        // "object ID" fills two columns. Asking for 14 words makes those indexes valid, and asking
        // for page 1 and type "image" skips the heading, the rule and any mask rows.
        if (w.size() >= 14 && w[0] == "1" && w[2] == "image") image = w;
    }
    ASSERT_FALSE(image.empty()) << list;
    EXPECT_EQ(image[3], std::to_string(about().grab().width()));
    // At 96 pixels per inch a 460 pixel wide image takes about 4.8 inches of paper; scaling it to
    // fill the page would change this number.
    EXPECT_EQ(image[12], "96") << list;
    EXPECT_EQ(image[13], "96") << list;
}

TEST_F(AboutWindow, SystemInformationTool) {
    Do_about();
    dialogs.answer_msgbox();
    // Neither registry key exists yet, so the call must end in the message and start nothing.
    about().StartSysInfo();
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{"System Information Is Unavailable At This Time"});
    EXPECT_TRUE(started.empty());

    // The tool's folder from the second key, where the tool is.
    const fs::path tools = temp_dir() / "tools";
    fs::create_directories(tools);
    // An empty file is enough, as the recorder never runs it.
    kw::test::write_file(tools / "MSINFO32.EXE", "");
    const std::string folder = tools.string();
    reg::Value v{reg::REG_SZ, std::vector<uint8_t>(folder.begin(), folder.end())};
    // A registry string is stored with its terminating zero, which the copy of the folder's
    // characters lacks.
    v.data.push_back(0);
    ASSERT_EQ(
        reg::create_key(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools Location"), 0);
    ASSERT_EQ(reg::set_value(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools Location",
                             "MSINFO", v),
              0);
    about().StartSysInfo();
    EXPECT_EQ(started, std::vector<std::string>{(tools / "MSINFO32.EXE").string()});

    // The first key names the tool itself; a number value reads as decimal text.
    const std::string tool = "/usr/bin/kw-sysinfo";
    reg::Value p{reg::REG_SZ, std::vector<uint8_t>(tool.begin(), tool.end())};
    p.data.push_back(0);
    ASSERT_EQ(reg::create_key(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
              0);
    ASSERT_EQ(reg::set_value(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO",
                             "PATH", p),
              0);
    about().StartSysInfo();
    // The second key is still set, so this also shows that the first one wins. The list now has
    // two entries, and the last belongs to this call.
    EXPECT_EQ(started.back(), tool);
    // All 32 bits set, read as a signed number, give -1 rather than 4294967295.
    ASSERT_EQ(reg::set_value(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO",
                             "N", reg::Value{reg::REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}}),
              0);
    std::string value;
    EXPECT_TRUE(frmAbout::GetKeyValue(reg::HKEY_LOCAL_MACHINE,
                                      "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "N", value));
    EXPECT_EQ(value, "-1");
    // value still holds "-1" from the read before; a failed read must clear it as well as return
    // false.
    EXPECT_FALSE(frmAbout::GetKeyValue(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", "N", value));
    EXPECT_EQ(value, "");
}

TEST_F(AboutWindow, CompanyPictureWithCtrlShowsTheReplayWindowsSpecials) {
    Do_about();
    Frm_vazad_2& replay = platform::form<Frm_vazad_2>();
    // Hidden first, so that finding the menu visible later can only come from the click with Ctrl.
    replay.menu_specials->menuAction()->setVisible(false);
    click(about().Picture_company);
    EXPECT_FALSE(replay.menu_specials->menuAction()->isVisible());
    QTest::mouseClick(about().Picture_company, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(replay.menu_specials->menuAction()->isVisible());
}

// The three operations no control calls: the system information tool, the unload, and
// the Specials menu with Ctrl held.
TEST_F(AboutWindow, OperationsBoundToNoControl) {
    Do_about();
    Frm_vazad_2& replay = platform::form<Frm_vazad_2>();
    replay.menu_specials->menuAction()->setVisible(false);
    // Run by a plain click.
    QTest::mousePress(&about(), Qt::LeftButton, Qt::NoModifier);
    about().picIcon_Click();
    QTest::mouseRelease(&about(), Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(replay.menu_specials->menuAction()->isVisible());
    // Run by a click that carries Ctrl (Ctrl pressed alone is no click).
    QTest::mousePress(&about(), Qt::LeftButton, Qt::ControlModifier);
    // picIcon_Click takes no event, so it can learn of Ctrl only from the application's current
    // keyboard state. The QTest press before it sets that state, and the release without Ctrl
    // clears it for what follows.
    about().picIcon_Click();
    QTest::mouseRelease(&about(), Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(replay.menu_specials->menuAction()->isVisible());

    dialogs.answer_msgbox();
    about().cmdSysInfo_Click();
    EXPECT_EQ(dialogs.messages().back(), "System Information Is Unavailable At This Time");

    // Unloads the window, unlike the "Ok" button, which only hides it.
    about().cmdOK_Click();
    EXPECT_FALSE(IsLoaded("frmAbout"));
}

// --- the software check window -------------------------------------------------------

TEST_F(AboutWindow, SoftwareCheckPassesAndUnloadsItself) {
    // The check runs while the window loads and the window is gone when this returns, so the
    // returned reference is not kept.
    platform::form<Form_check_software>();
    EXPECT_FALSE(IsLoaded("Form_check_software"));
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_TRUE(ended.empty());
}

TEST_F(AboutWindow, SoftwareCheckWithoutTheControlBoxLibraryEndsTheProgram) {
    platform::control_box::set_kit_factory(
        []() -> std::shared_ptr<platform::control_box::InterfaceKit> {
            throw platform::VbError(429, "Phidget21", "ActiveX component can't create object");
        });
    dialogs.answer_msgbox();
    platform::form<Form_check_software>();
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{"Phidget drivers not installed correctly!"});
    // Exactly one request to end, with code 0; the recorder lets the test go on to see it.
    EXPECT_EQ(ended, std::vector<int>{0});
}

TEST_F(AboutWindow, SoftwareCheckFindsAnotherRunningCopy) {
    // Stands for the other copy: while this object holds the lock, a second QLockFile on the same
    // path cannot take it, even within one process.
    QLockFile other(QString::fromStdString(g_Data_Folder + "/Kelpwave.instance.lock"));
    ASSERT_TRUE(other.tryLock(0));
    // Answers are used in the order they are queued: this one for the notice about the other copy,
    // the next for the question about exiting.
    dialogs.answer_msgbox();
    dialogs.answer_msgbox(platform::dialogs::vbOK);  // the shutdown's question, as built
    platform::form<Form_check_software>();
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[0], "A previous instance of this program is already running!");
    EXPECT_EQ(dialogs.messages()[1], "Exiting Kelpwave_HDMI, are you sure?");
    // The orderly shutdown ran: no window is left.
    EXPECT_TRUE(platform::forms::loaded().empty());
    other.unlock();
}

}  // namespace
