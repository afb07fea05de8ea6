/*
 * Drives the results window through its real widgets and checks what reaches the labels, the
 * exported CSV and XML files, the settings and the recording itself. A typical test writes a small
 * judged heat to a temporary recording, opens it through the replay window's menu item, then works
 * on the results window that goes with it. Answers to dialogs are queued before the action that
 * opens them. Stored values are read back through a second file handler, so a value held in memory
 * alone does not pass. Tests of held buttons swap in a clock that releases the mouse at a chosen
 * tick, and that clock must be taken out again before it goes out of scope.
 */
#include "results/results_window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "core/app_args.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/window_utils.h"
#include "platform/form.h"
#include "platform/keys.h"
#include "platform/picture_box.h"
#include "platform/vb_error.h"
#include "race/lane_results.h"
#include "race/result_export.h"
#include "recording/video_file_handler.h"
#include "tests/results/judged_heat.h"
#include "tests/support/fake_shell.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"
#include "tests/support/replay_fixture.h"
#include "viewer/replay_window.h"

namespace {

namespace fs = std::filesystem;
namespace settings = kw::settings;

using kw::test::kStartLocal;
using kw::test::kStartMill;
using kw::test::Mark;

// The small 120 by 80 frame is enough for tests that look at times and files alone. The capture
// time is set before the header is written, so that the header carries it.
void write_heat(const std::string& path, const std::vector<Mark>& marks) {
    kw::test::write_judged_heat(path, marks, 120, 80, [](cls_VideoFile_handler& f) {
        f.Last_Capture_time(std::to_string(kStartLocal + 1320));  // as capture off leaves it
        f.Write_XML_Header();
    });
}

// A release of the left button posted once the clock reaches a tick: it comes before the
// next repeat, as the window system would deliver it.
class ReleasingClock : public platform::clock::FakeClock {
  public:
    QWidget* target = nullptr;
    int32_t release_at = 0;
    // A message box opens at the release time instead and takes the release: the button
    // never hears it (a late release 10 s on only ends a hold that missed it).
    bool box_takes_release = false;
    // The base clock handles the wait first, so the release is judged against the tick after the
    // wait, not before it. A release that falls due in this wait is already in the event queue
    // when the timer is started for the next repeat.
    int32_t timer_delay(int32_t ms) override {
        const int32_t at_once = FakeClock::timer_delay(ms);
        release_when_due();
        return at_once;
    }
    // Due means at or past the tick, not exactly on it, because the clock moves by whole waits: a
    // release set for 250 ms is first seen as due at 350.
    void release_when_due() {
        if (target && box_takes_release && platform::clock::tick_diff(tick_ms(), release_at) >= 0) {
            // Cleared before the box opens, so that a timer started while the box is up cannot
            // open a second one.
            box_takes_release = false;
            // Pushing the release 10 s on keeps the target armed: a hold that the box failed to
            // end would still stop, but with far too many steps, so the test fails instead of
            // hanging.
            release_at = tick_ms() + 10000;
            platform::dialogs::MsgBox("Heat 7 started");
            return;
        }
        if (target && platform::clock::tick_diff(tick_ms(), release_at) >= 0) {
            const QPointF at(target->width() / 2.0, target->height() / 2.0);
            // Posted, not sent, so the button hears it from the event loop and not in the middle
            // of starting its own timer. The event queue takes ownership of the event, which is
            // why it is made with new.
            QCoreApplication::postEvent(
                target, new QMouseEvent(QEvent::MouseButtonRelease, at, target->mapToGlobal(at),
                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
            // Forgetting the target makes this a single release for each time the clock is armed.
            target = nullptr;
        }
    }
};

// Gives every test its own export folder and the steps to write, open and read back one recording.
// The recording has one path for the whole test, so writing a heat again replaces the earlier one.
class ResultsWindow : public kw::test::ReplayFixture {
  protected:
    void SetUp() override {
        ReplayFixture::SetUp();
        // The hyphen in the folder name is deliberate: hyphens in the file name are replaced on
        // export, and a replacement applied to the whole path would miss this folder.
        export_dir = temp_dir() / "jo-ann";
        fs::create_directories(export_dir);
        // Stored before any window is loaded, since the results window takes its export folder
        // from the settings when it loads.
        settings::write(settings::export_folder, export_dir.string());
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT skips its own reset and would leave the clock
        // source pointing at a destroyed local, so the fixture's clock is put back before the base
        // class tears down.
        platform::clock::set_source(&clock);
        ReplayFixture::TearDown();
    }
    std::string path() const { return (temp_dir() / "CupHeatA_1 2024_05_04.qx3").string(); }
    Frm_results& open(const std::vector<Mark>& marks) {
        write_heat(path(), marks);
        return open_written();
    }
    Frm_results& open_written() {
        Frm_vazad_2& w = platform::form<Frm_vazad_2>();
        // The answer has to be waiting before the menu item is triggered, because the file dialog
        // is asked for during the trigger.
        dialogs.answer_open_file(path());
        w.item_open->trigger();
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a reference cannot do.
        EXPECT_TRUE(obj_QX3_Player->File_open());
        return platform::form<Frm_results>();
    }
    static std::string text(const QLabel* l) { return l->text().toStdString(); }
    // Opens the file with a handler of its own and closes it again, so the result is what the file
    // holds for heat 1 and not what the player or the global correction remembers.
    int32_t stored_correction() {
        cls_VideoFile_handler f;
        f.File_name(path());
        EXPECT_TRUE(f.Open_RGB_File());
        const int32_t c = f.Heat_Start_Correction(1);
        f.Close_File();
        return c;
    }
    fs::path export_dir;
};

// Lane, time in milliseconds and the field where the boat finishes. Lane 5 wins in 58120 ms, shown
// as 00:58,12. Lane 3 follows at 60020 ms, 01:00,02, a gap of 1900 ms or +1,90. Lane 4 did not
// finish, so it has neither a gap nor a field to go to.
const std::vector<Mark> kThreeBoats = {{5, 58120, 3}, {3, 60020, 5}, {4, Result_DNF, 0}};

TEST_F(ResultsWindow, CsvExportOfTheShownHeat) {
    Frm_results& r = open(kThreeBoats);
    ASSERT_EQ(text(r.Lbl_result_time[0]), " 00:58,12");
    EXPECT_TRUE(r.Opt_exp_format[1]->isChecked()) << "CSV by default";
    r.Cmd_export->click();

    // The folder keeps its name; only the file name loses the '-' of the heat.
    const fs::path file = export_dir / "KW_Result_HeatA_1.csv";
    ASSERT_TRUE(fs::exists(file));
    cls_VideoFile_handler& f = *obj_QX3_Player;
    // Built from the player's own values rather than fixed text, because the event name, creation
    // date and computer name depend on the recording and the machine.
    const std::string header = f.Event_name() + ";A-1;" +
                               kw::results::full_creation_date(f.Creation_date()) + ";10:00:00;" +
                               kw::results::clock_text(std::stoi(f.Last_Capture_time())) + ";" +
                               Get_Computer_Name();
    // Rows hold rank, lane, time and gap. The DNF row stops after its third value, with no empty
    // gap field, and a line "end" closes the file.
    EXPECT_EQ(kw::test::read_file(file), header +
                                             "\r\n1;5;00:58,12;+0,00\r\n"
                                             "2;3;01:00,02;+1,90\r\n"
                                             "3;4;DNF\r\nend\r\n");
    EXPECT_EQ(g_Export_File, file.string());
    // Visibility is asked relative to the window, which works whether or not the window itself is
    // on screen.
    ASSERT_TRUE(r.Frm_export_mess->isVisibleTo(&r));
    EXPECT_EQ(r.export_message(), "Exported results to file:\r\n" + file.string());
    // The text box gives its line breaks back as a single \n, while the message kept by the window
    // has \r\n.
    EXPECT_EQ(r.Text_export_mess->toPlainText().toStdString(),
              "Exported results to file:\n" + file.string());
    r.Cmd_result_export_OK->click();
    EXPECT_FALSE(r.Frm_export_mess->isVisibleTo(&r));
}

// The name typed with Alt held serves one CSV export and cannot lead out of the folder.
TEST_F(ResultsWindow, AlternativeNameOnceAndInsideTheFolder) {
    Frm_results& r = open(kThreeBoats);
    // Six characters lead up out of the folder, and each dot, slash and hyphen turns into an
    // underscore, so "../../Final-A" becomes "______Final_A" inside the export folder.
    dialogs.answer_input("../../Final-A");
    QTest::mouseClick(r.Cmd_export, Qt::LeftButton, Qt::AltModifier);
    const auto& input = dialogs.shown().back();
    ASSERT_EQ(input.prompt, "Give alternative export file name");
    EXPECT_EQ(input.title, "Enter filename");
    EXPECT_EQ(input.initial, "HeatA-1");
    EXPECT_TRUE(fs::exists(export_dir / "______Final_A.csv"));
    // This is where the typed path would land if it were followed: two levels up from the export
    // folder is the parent of the temporary folder.
    EXPECT_FALSE(fs::exists(temp_dir().parent_path() / "Final-A.csv"));
    // No answer is queued for this click, as a plain click must not ask for a name.
    QTest::mouseClick(r.Cmd_export, Qt::LeftButton);
    EXPECT_TRUE(fs::exists(export_dir / "KW_Result_HeatA_1.csv")) << "the normal name again";
}

TEST_F(ResultsWindow, XmlExportNamedFromTheHeatAndFilledFromTheRecording) {
    // Written out here instead of through write_heat because the comment and creation date must
    // also be in place before the header is written. The comment later appears as the heat's name,
    // and the two-digit year 24 comes out as 2024.
    kw::test::write_judged_heat(path(), kThreeBoats, 120, 80, [](cls_VideoFile_handler& f) {
        f.Last_Capture_time(std::to_string(kStartLocal + 1320));
        f.Heat_comment(1, "Final A");
        f.Creation_date("24-05-04 09:58:00");
        f.Write_XML_Header();
    });
    Frm_results& r = open_written();
    r.Opt_exp_format[2]->click();
    EXPECT_EQ(settings::read(settings::expformat), "2");
    // Changed after the recording was written, so the export has to tell two machines apart: the
    // capture host comes from the recording, the back office host from this global.
    g_Computer_Name = "back-office";
    r.Cmd_export->click();
    // The whole Heat ID "A-1": the recording's name "CupHeatA_1 ..." alone would give
    // "A", which every heat "A-..." shares.
    const fs::path file = export_dir / "KW_Result_HeatA_1.xml";
    ASSERT_TRUE(fs::exists(file));
    const std::string xml = kw::test::read_file(file);
    cls_VideoFile_handler& f = *obj_QX3_Player;
    // Fragments are looked for instead of comparing the whole file, since the closing comment goes
    // on with a compile time that changes with the build. The DNF competitor has a place but no
    // delta_time element.
    const std::string parts[] = {
        "<racetype>course</racetype>",
        "<lastfile>True</lastfile>",
        "<videofile_initiated_at>2024-05-04 09:58:00</videofile_initiated_at>",
        "<heat_started_at>10:00:00</heat_started_at>",
        "<last_capture_at>" + kw::results::clock_text(kStartLocal + 1320) + "</last_capture_at>",
        "<capturehost>" + f.Computer_name() + "</capturehost>",
        "<backofficehost>back-office</backofficehost>",
        "<heat id=\"A-1\" name=\"Final A\" start_time=\"10:00:00\"/>",
        "<result id=\"A-1\">\r\n<competitor nbr=\"5\"><elapsed_time>00:58,12</elapsed_time>"
        "<delta_time>+0,00</delta_time><place>1</place></competitor>",
        "<competitor nbr=\"4\"><elapsed_time>DNF</elapsed_time><place>3</place></competitor>",
        "<!--XML file containing Kelpwave result data for course race. Produced by : "
        "Kelpwave_HDMI, Full v. 1.2.3 Compiled at : "};
    for (const std::string& part : parts)
        EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
    EXPECT_TRUE(r.Frm_export_mess->isVisibleTo(&r));
}

TEST_F(ResultsWindow, ExportRefusals) {
    // An open recording with no marks gives a results window without rows, the first of three
    // reasons to refuse. The other two follow in the same window.
    Frm_results& r = open({});
    dialogs.answer_msgbox();
    r.Cmd_export->click();
    EXPECT_EQ(dialogs.messages().back(), "Nothing to export!");

    write_heat(path(), kThreeBoats);
    open_written();
    const fs::path file = export_dir / "KW_Result_HeatA_1.csv";
    kw::test::write_file(file, "older");
    fs::permissions(file, fs::perms::owner_read);
    dialogs.answer_msgbox();
    r.Cmd_export->click();
    EXPECT_EQ(dialogs.messages().back(), "A write-protected file already exists!");
    // The old content must survive, which shows that the refusal came before the file was opened
    // for writing.
    EXPECT_EQ(kw::test::read_file(file), "older");

    settings::write(settings::export_folder, (temp_dir() / "gone").string());
    // Writing the setting does not touch the folder the window already loaded, so it is read again
    // here before the export is tried.
    r.Load_Export_Folder();
    dialogs.answer_msgbox();
    r.Cmd_export->click();
    EXPECT_EQ(dialogs.messages().back(), "Result export folder not found!");
    EXPECT_FALSE(r.Frm_export_mess->isVisibleTo(&r));
}

// A recording whose capture never ended has no last capture time: both exports work,
// the field left empty.
TEST_F(ResultsWindow, ExportsWorkWithoutALastCaptureTime) {
    write_heat(path(), kThreeBoats);
    {
        // The file is changed by a second handler before the player opens it, inside a block so
        // that this handler is closed and gone by then.
        cls_VideoFile_handler f;
        f.File_name(path());
        ASSERT_TRUE(f.Open_RGB_File());
        f.Last_Capture_time("");
        f.Write_XML_Header();
        f.Close_File();
    }
    g_Error_Trapping = true;  // as built: a failure would go to the error report
    Frm_results& r = open_written();
    r.Cmd_export->click();
    const std::string csv = kw::test::read_file(export_dir / "KW_Result_HeatA_1.csv");
    // Two semicolons in a row after the start time are the empty capture field; the computer name
    // must stay in its own column. The expected text is written without std::stoi, which throws on
    // an empty string.
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
              obj_QX3_Player->Event_name() + ";A-1;" +
                  kw::results::full_creation_date(obj_QX3_Player->Creation_date()) + ";10:00:00;;" +
                  Get_Computer_Name());
    EXPECT_NE(csv.find("\r\n1;5;00:58,12;+0,00\r\n"), std::string::npos);
    r.Cmd_result_export_OK->click();
    r.Opt_exp_format[2]->click();
    r.Cmd_export->click();
    const std::string xml = kw::test::read_file(export_dir / "KW_Result_HeatA_1.xml");
    EXPECT_NE(xml.find("<heat_started_at>10:00:00</heat_started_at>"), std::string::npos) << xml;
    // An empty element may be written in its short or its long form, and both mean the same in
    // XML.
    EXPECT_TRUE(xml.find("<last_capture_at/>") != std::string::npos ||
                xml.find("<last_capture_at></last_capture_at>") != std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<competitor nbr=\"5\">"), std::string::npos) << xml;
    auto* report = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
    // The form may not exist at all, which is as good as an empty report. The failure text is
    // evaluated just when the check fails, and then the pointer is known not to be null.
    EXPECT_TRUE(!report || report->report_text().empty()) << report->report_text();
    EXPECT_TRUE(r.Frm_export_mess->isVisibleTo(&r));
}

TEST_F(ResultsWindow, ExportFolderAndFormatSettings) {
    // Stored before the form is first asked for, because the option button is set from it during
    // the load.
    settings::write(settings::expformat, "2");
    Frm_results& r = platform::form<Frm_results>();
    EXPECT_TRUE(r.Opt_exp_format[2]->isChecked());
    EXPECT_EQ(r.Pict_export_folder->toolTip().toStdString(), export_dir.string());
    EXPECT_EQ(g_Export_Folder, export_dir.string());

    const fs::path other = temp_dir() / "other";
    fs::create_directories(other);
    dialogs.answer_folder(other.string());
    QTest::mouseClick(r.Pict_export_folder, Qt::LeftButton);
    EXPECT_EQ(g_Export_Folder, other.string());
    EXPECT_EQ(settings::read(settings::export_folder), other.string());
    EXPECT_EQ(r.Pict_export_folder->toolTip().toStdString(), other.string());
    dialogs.answer_folder("");  // cancelled: the folder stays
    QTest::mouseClick(r.Pict_export_folder, Qt::LeftButton);
    // An empty answer must not be taken as a folder name, or the next export would have nowhere to
    // go.
    EXPECT_EQ(g_Export_Folder, other.string());
}

// The Folder box shows the folder the export writes into, however that folder was decided:
// none set (the home folder), the one stored, one picked. The box drawn at the window's
// load, before the window was ever shown, shows it too.
TEST_F(ResultsWindow, TheFolderBoxShowsTheFolderTheExportWritesInto) {
    const fs::path home = temp_dir() / "home";
    fs::create_directories(home);
    const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
    // Restores HOME when the test ends by any path, since the variable belongs to the whole
    // process and later tests would otherwise see the temporary home.
    struct HomeBack {
        std::string old;
        ~HomeBack() { ::setenv("HOME", old.c_str(), 1); }
    } home_back{old_home};
    const fs::path picked = temp_dir() / "picked";
    fs::create_directories(picked);
    // The box's drawing of a folder, as a box of its size draws it.
    const auto drawing = [](const platform::PictureBox& box, const fs::path& folder) {
        platform::PictureBox like("like");
        like.set_image_size(box.width(), box.height());
        Print_Wrapped_Text(like, folder.string());
        return like.image();
    };
    // The "picked" case starts with the stored folder and changes it after the load, so it also
    // shows that the box is drawn again. In the other two cases nothing happens after the load.
    const struct {
        const char* source;
        std::function<void(Frm_results&)> decide;  // after the window's load
        fs::path folder;
    } cases[] = {
        {"none set", [](Frm_results&) {}, home},
        {"stored", [](Frm_results&) {}, export_dir},
        {"picked",
         [&](Frm_results& r) {
             dialogs.answer_folder(picked.string());
             QTest::mouseClick(r.Pict_export_folder, Qt::LeftButton);
         },
         picked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        if (c.folder == home)
            settings::remove(settings::export_folder);
        else
            settings::write(settings::export_folder, export_dir.string());
        Frm_results& r = open(kThreeBoats);
        c.decide(r);
        r.Cmd_export->click();
        EXPECT_TRUE(fs::exists(c.folder / "KW_Result_HeatA_1.csv")) << "exported elsewhere";
        EXPECT_EQ(r.Pict_export_folder->toolTip().toStdString(), c.folder.string());
        platform::PictureBox& box = *r.Pict_export_folder;
        // The picture can be larger than the box, so it is cut to the box's size before the
        // comparison.
        EXPECT_TRUE(box.image().copy(0, 0, box.width(), box.height()) == drawing(box, c.folder))
            << "the box does not show " << c.folder.string();
        fs::remove(c.folder / "KW_Result_HeatA_1.csv");
        // The next case needs a new load, because that is when the stored folder is read and the
        // box is first drawn.
        platform::Unload(r);
    }
}

TEST_F(ResultsWindow, AnUnknownExportFormatIsNamedAndTheDefaultUsed) {
    // The first value is a number outside the range; the second does not even fit in 32 bits,
    // whose largest signed value is 2147483647. Both must end in the same message and not in an
    // error report.
    for (const char* stored : {"7", "99999999999"}) {
        settings::write(settings::expformat, stored);
        // Queued before the window is created, as the message appears while it loads.
        dialogs.answer_msgbox();
        Frm_results& r = platform::form<Frm_results>();
        EXPECT_EQ(dialogs.messages().back(),
                  std::string("The setting \"expformat\" of section \"Dedoz\" holds \"") + stored +
                      "\", which is not a number from 1 to 2; its default 1 is used.");
        EXPECT_TRUE(r.Opt_exp_format[1]->isChecked()) << "CSV";
        EXPECT_EQ(platform::forms::find("QXZ_error_form"), nullptr);
        EXPECT_EQ(settings::read(settings::expformat), stored) << "the default is used, not kept";
        platform::Unload(r);
    }
}

// Holding a correction button steps at the press and after waits of 200, 150, 100, 50,
// 50 ... ms; the release stores the correction and refills the rows. A message box that
// opens during the hold takes the release: the button is let go there, as if released.
TEST_F(ResultsWindow, HoldToRepeatSteps) {
    // Steps fall at 0, 200, 350, 450, 500 and 550 ms, and the release counts in the wait that
    // passes it. Released after 420 ms, the steps at 0, 200 and 350 have run and the wait up to
    // 450 brings the release: 3 steps. After 460 the step at 450 has run too: 4. After 560 all six
    // have run. A message box must give the same counts, so 250 ms is 2 steps with or without it.
    struct Case {
        int32_t release_after;  // ms after the press
        int button;
        int32_t steps;
        bool box = false;
    } cases[] = {{100, 0, 1}, {250, 0, 2},       {420, 1, 3},      {460, 0, 4},
                 {560, 0, 6}, {250, 0, 2, true}, {560, 1, 6, true}};
    Frm_results& r = open(kThreeBoats);
    ReleasingClock hold;
    platform::clock::set_source(&hold);
    for (const Case& c : cases) {
        // The correction is a running total shared by the whole program, so each case starts from
        // zero to make its steps countable.
        g_Start_Correction = 0;
        // Clicking a part of the correction chooses the unit for the buttons; index 2 gives 1000
        // ms a step.
        QTest::mouseClick(r.Lbl_hms_correction[2], Qt::LeftButton);  // seconds
        ASSERT_EQ(r.correction_step(), 1000);
        // The clock is armed before the press, since the press itself starts the first wait and so
        // makes the first call to the clock.
        hold.target = r.Cmd_time[c.button];
        hold.release_at = hold.tick_ms() + c.release_after;
        hold.box_takes_release = c.box;
        if (c.box) dialogs.answer_msgbox();
        QTest::mousePress(r.Cmd_time[c.button], Qt::LeftButton);
        ASSERT_TRUE(kw::test::pump_until([&] { return !r.repeating(); }));
        // A late release (the mouse let go later) stores nothing more.
        QTest::mouseRelease(r.Cmd_time[c.button], Qt::LeftButton);
        // Button 0 adds and button 1 takes away, so three steps of button 1 give -3000.
        const int32_t expected = (c.button == 0 ? 1000 : -1000) * c.steps;
        EXPECT_EQ(g_Start_Correction, expected) << c.release_after;
        EXPECT_EQ(stored_correction(), expected) << c.release_after;
        // A later start makes the elapsed time shorter: six steps forward turn 58120 into 52120.
        // Every boat moves by the same amount, so the gap between two of them stays at 1,90.
        EXPECT_EQ(text(r.Lbl_result_time[0]), Display_Mill_Time(58120 - expected, false));
        EXPECT_EQ(text(r.Lbl_result_delta_time[1]), "+1,90") << "the gap keeps";
    }
    // The local clock dies at the end of the test, so the fixture's clock must be the source again
    // before that.
    platform::clock::set_source(&clock);
}

// A held button repeats from the event loop: the press returns at once and other
// windows' events (the capture's frames among them) run during the hold. Restart during
// a hold lets the button go: nothing more is stored and no window comes back.
TEST_F(ResultsWindow, HoldLeavesTheWindowThreadFree) {
    Frm_results& r = open(kThreeBoats);
    QTest::mouseClick(r.Lbl_hms_correction[2], Qt::LeftButton);  // seconds
    bool released = false;
    // Queued before the press and able to run only from an event loop. If the press waited in a
    // loop of its own, the flag would already be set when it returns.
    QTimer::singleShot(0, &r, [&] {
        released = true;
        QTest::mouseRelease(r.Cmd_time[0], Qt::LeftButton);
    });
    QTest::mousePress(r.Cmd_time[0], Qt::LeftButton);
    EXPECT_FALSE(released) << "the press held the window thread until its release";
    EXPECT_TRUE(r.repeating());
    ASSERT_TRUE(kw::test::pump_until([&] { return !r.repeating(); }));
    EXPECT_EQ(stored_correction(), 1000);

    QTest::mousePress(r.Cmd_time[0], Qt::LeftButton);
    ASSERT_TRUE(r.repeating());
    platform::unload_all();
    // Several rounds give a leftover repeat the chance to fire after the windows are gone.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    // Deferred deletes are not reliably handled by processEvents outside a running event loop, so
    // they are delivered by hand before looking for the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(platform::forms::find("Frm_results"), nullptr);
    EXPECT_EQ(kw::viewer::replay_window_if_loaded(), nullptr) << "the replay window came back";
    // The second press had already stepped, yet the file stays at 1000 and does not reach 2000.
    EXPECT_EQ(stored_correction(), 1000);
}

// However the window goes during a held button (the hidden "Hide" item unloads it, the
// replay window minimised hides it), the correction it showed is the one stored; back
// with the replay window it shows the recording's start, that correction and the event.
TEST_F(ResultsWindow, AHoldCutShortByTheWindowGoingStoresWhatItShowed) {
    auto digits = [](const std::array<QLabel*, 4>& g) {
        std::string s;
        for (QLabel* l : g) s += l->text().toStdString() + " ";
        return s;
    };
    Frm_vazad_2& replay = platform::form<Frm_vazad_2>();
    for (const bool unloaded : {true, false}) {
        SCOPED_TRACE(unloaded ? "Hide" : "the replay window minimised");
        Frm_results* r = &open(kThreeBoats);
        replay.show();
        ASSERT_TRUE(r->isVisible());
        const std::string start = digits(r->Lbl_hms), event = text(r->lbl_event_name);
        // Guards the later comparison: if the digits were all zero here, a window that came back
        // without its start time would still match.
        ASSERT_NE(start, "00 00 00 00 ");
        QTest::mouseClick(r->Lbl_hms_correction[2], Qt::LeftButton);  // seconds
        QTest::mousePress(r->Cmd_time[0], Qt::LeftButton);
        ASSERT_TRUE(r->repeating());
        // Hide unloads the window and so destroys it; this pointer then turns null, where a plain
        // one would dangle. The wait below accepts either a vanished window or one that no longer
        // repeats.
        const QPointer<Frm_results> was(r);
        if (unloaded)
            r->item_hide->trigger();
        else
            replay.showMinimized();
        ASSERT_TRUE(kw::test::pump_until([&] { return !was || !was->repeating(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(g_Start_Correction, 1000);
        EXPECT_EQ(stored_correction(), g_Start_Correction);
        // After Hide the replay window is still open, so it is minimised now to make the next call
        // a true restore in both cases.
        if (!replay.isMinimized()) replay.showMinimized();
        replay.showNormal();
        // Asked for again, because the window held before may have been destroyed.
        Frm_results& back = platform::form<Frm_results>();
        EXPECT_TRUE(back.isVisible());
        EXPECT_EQ(digits(back.Lbl_hms), start);
        EXPECT_EQ(digits(back.Lbl_hms_correction), "00 00 01 00 ");
        EXPECT_EQ(text(back.lbl_event_name), event);
        EXPECT_EQ(text(back.Lbl_result_time[0]), Display_Mill_Time(58120 - 1000, false));
        // Closes the recording so that the second pass opens a newly written file with no
        // correction and again ends at 1000.
        replay.item_close->trigger();
    }
}

TEST_F(ResultsWindow, CorrectionDisplays) {
    Frm_results& r = open(kThreeBoats);
    // 37425670 ms is 10:23:45,67. A start with all four parts filled is set directly, as the
    // recording's own start of 10:00:00 would not show a carry.
    r.orig_Start_Local_Time = 37425670;
    r.Display_Original_Start_Time();
    QTest::mouseClick(r.Lbl_hms_correction[3], Qt::LeftButton);  // hundredths
    EXPECT_EQ(r.correction_step(), 10);
    ReleasingClock hold;
    platform::clock::set_source(&hold);
    // One step of 10 makes 1500, so the corrected start is 37427170 ms: 10:23:47,17. The
    // hundredths pass 100 and carry into the seconds.
    g_Start_Correction = 1490;
    hold.target = r.Cmd_time[0];
    hold.release_at = hold.tick_ms() + 100;
    QTest::mousePress(r.Cmd_time[0], Qt::LeftButton);
    ASSERT_TRUE(kw::test::pump_until([&] { return !r.repeating(); }));
    platform::clock::set_source(&clock);
    auto shown = [](const std::array<QLabel*, 4>& g) {
        std::string s;
        for (QLabel* l : g) s += l->text().toStdString() + " ";
        return s;
    };
    EXPECT_EQ(shown(r.Lbl_hms_corrected), "10 23 47 17 ");
    EXPECT_EQ(shown(r.Lbl_hms_correction), "00 00 01 50 ");
    // -3720000 ms is one hour and two minutes back. The digits show the size without a sign, and
    // the separate minus label carries the direction.
    g_Start_Correction = -3720000;
    r.Display_Compensate_Mill();
    EXPECT_EQ(shown(r.Lbl_hms_correction), "01 02 00 00 ");
    EXPECT_FALSE(r.Lbl_Minus->isHidden());
    // A right click resets the correction and stores it.
    QTest::mouseClick(r.Lbl_hms_correction[0], Qt::RightButton);
    EXPECT_EQ(g_Start_Correction, 0);
    EXPECT_EQ(stored_correction(), 0);
    // The reset also drops the chosen unit, so a part has to be clicked again before the buttons
    // have a step.
    EXPECT_EQ(r.correction_step(), 0);
    // isHidden looks at the label's own flag, so the answer does not depend on the window being on
    // screen.
    EXPECT_TRUE(r.Lbl_Minus->isHidden());
}

// A read-only recording cannot store a correction: the buttons and the reset refuse
// instead of showing rows that the file does not hold.
TEST_F(ResultsWindow, ReadOnlyRecordingRefusesCorrections) {
    write_heat(path(), kThreeBoats);
    {
        cls_VideoFile_handler f;
        f.File_name(path());
        ASSERT_TRUE(f.Open_RGB_File());
        // Stored while the file can still be written. A value other than zero is needed, or a
        // reset that wrongly went through could not be told from a refused one.
        f.Heat_Start_Correction(1, 500);
        f.Close_File();
    }
    kw::test::NoAccess read_only(path(), fs::perms::owner_read);
    Frm_results& r = open_written();
    ASSERT_TRUE(obj_QX3_Player->Read_only());
    ASSERT_EQ(g_Start_Correction, 500);
    const std::string row = text(r.Lbl_result_time[0]);
    QTest::mouseClick(r.Lbl_hms_correction[1], Qt::LeftButton);
    ReleasingClock hold;
    platform::clock::set_source(&hold);
    hold.target = r.Cmd_time[0];
    // Armed so that a press which wrongly began to repeat would still come to an end.
    hold.release_at = hold.tick_ms() + 300;
    dialogs.answer_msgbox();
    QTest::mousePress(r.Cmd_time[0], Qt::LeftButton);
    QTest::mouseRelease(r.Cmd_time[0], Qt::LeftButton);
    platform::clock::set_source(&clock);
    dialogs.answer_msgbox();
    QTest::mouseClick(r.Lbl_hms_correction[1], Qt::RightButton);
    dialogs.answer_msgbox();
    r.item_clear_all_results->trigger();
    // Three refused actions, the button, the reset and the clearing, give exactly three messages;
    // the release after the press must not add a fourth.
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>(3, "Can\xC2\xB4t alter this file, it is Read only!"));
    EXPECT_EQ(g_Start_Correction, 500);
    EXPECT_EQ(text(r.Lbl_result_time[0]), row);
    auto* report = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
    EXPECT_TRUE(!report || report->report_text().empty())
        << "a failed store: " << report->report_text();
}

TEST_F(ResultsWindow, RowClickGoesToTheFinishField) {
    // A full-size frame: the place is printed large in the picture's corner.
    kw::test::write_judged_heat(path(), kThreeBoats, 440, 1080,
                                [](cls_VideoFile_handler& f) { f.Write_XML_Header(); });
    Frm_results& r = open_written();
    Frm_vazad_2& v = platform::form<Frm_vazad_2>();
    // Starts away from field 5, so that reaching it proves the click moved the slider.
    v.Slider_play->setValue(1);
    // White pixels in the picture's lower right box, where the place is printed.
    const auto place_pixels = [&v] {
        const QImage& p = v.Picture_large->image();
        int n = 0;
        for (int y = static_cast<int>(0.8 * p.height()); y < p.height(); ++y)
            for (int x = static_cast<int>(0.8 * p.width()); x < p.width(); ++x)
                n += (p.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
        return n;
    };
    ASSERT_EQ(place_pixels(), 0);
    QTest::mouseClick(r.Lbl_result_rank[1], Qt::LeftButton);
    // Row 1 is lane 3 in second place, whose mark names field 5.
    EXPECT_EQ(v.Slider_play->value(), 5);
    EXPECT_GT(place_pixels(), 0) << "the place is printed on the field";
    QTest::mouseClick(r.Lbl_result_rank[2], Qt::LeftButton);  // DNF: nothing
    QTest::mouseClick(r.Lbl_result_rank[3], Qt::LeftButton);  // empty row: nothing
    EXPECT_EQ(v.Slider_play->value(), 5);
    // Hovering: the frame pointer over a place that leads to a field only.
    auto hover = [](QWidget* w) {
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
        return w->testAttribute(Qt::WA_SetCursor);
    };
    EXPECT_TRUE(hover(r.Lbl_result_rank[0]));
    EXPECT_FALSE(hover(r.Lbl_result_rank[2]));
}

TEST_F(ResultsWindow, ControlsAndMenus) {
    Frm_results& r = platform::form<Frm_results>();
    // Rows must touch without gap or overlap, each starting where the one above ends.
    for (int i = 1; i < Frm_results::kRows; ++i)
        EXPECT_EQ(r.Lbl_result_rank[i]->y(),
                  r.Lbl_result_rank[i - 1]->y() + r.Lbl_result_rank[i - 1]->height());
    std::vector<std::string> form_items, debug_items;
    for (QAction* a : r.menu_form->actions()) form_items.push_back(a->text().toStdString());
    for (QAction* a : r.menu_debug->actions()) debug_items.push_back(a->text().toStdString());
    EXPECT_EQ(form_items, (std::vector<std::string>{"Print results", "Print single picture",
                                                    "Print picture series", "Export Results",
                                                    "Hide", "Clear all results", "Exit"}));
    EXPECT_EQ(debug_items, (std::vector<std::string>{"Preview", "Printer test", "Get mapped drive",
                                                     "Test position", "Load results"}));
    // The item is listed above all the same, since actions() also returns hidden ones; hidden, it
    // can still be triggered from code.
    EXPECT_FALSE(r.item_hide->isVisible());
    EXPECT_FALSE(r.menu_debug->menuAction()->isVisible()) << "as built";
    EXPECT_EQ(r.Caption(), "Kelpwave Results");
    EXPECT_EQ(r.Cmd_export->text().toStdString(), "Export");
    EXPECT_TRUE(r.Opt_printer[0]->isChecked());
    r.item_exit->trigger();
    // The fake shell notes the request to exit, so the test process keeps running.
    EXPECT_EQ(shell.calls, std::vector<std::string>{"exit"});
}

// Needs no window or recording, so it is a plain test without the fixture. For 3723456 ms the rest
// of 456 ms is 45 hundredths. For -3723456 the hours, minutes and seconds are cut towards zero to
// -1, -2 and -3, while -45.6 hundredths are floored to -46. One day plus 1010 ms gives 1 second
// and 1 hundredth.
TEST(TimeParts, HundredthsAreFlooredAndTheRestTruncated) {
    struct Case {
        int32_t ms;
        int h, m, s, t;
    } cases[] = {
        {3723456, 1, 2, 3, 45},        {-905, 0, 0, 0, -91},  // floor(-90.5)
        {-900, 0, 0, 0, -90},          {-3723456, -1, -2, -3, -46},
        {86400000 + 1010, 0, 0, 1, 1},  // past midnight: modulo a day
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kw::results::Get_Time_Part('h', c.ms), c.h) << c.ms;
        EXPECT_EQ(kw::results::Get_Time_Part('m', c.ms), c.m) << c.ms;
        EXPECT_EQ(kw::results::Get_Time_Part('s', c.ms), c.s) << c.ms;
        EXPECT_EQ(kw::results::Get_Time_Part('t', c.ms), c.t) << c.ms;
    }
    // An unknown part letter gives 0 instead of an error.
    EXPECT_EQ(kw::results::Get_Time_Part('x', 3723456), 0);
}

// "Clear all results" asks with Cancel as the default: Cancel keeps every result in the
// file and the rows, OK clears them in both.
TEST_F(ResultsWindow, ClearAllResultsAsksAndClearsOnlyOnOk) {
    Frm_results& r = open(kThreeBoats);
    // Reads one lane's time of heat 1 from the file with a new handler on each call, so the answer
    // follows what was last stored.
    const auto stored_time = [&](int16_t lane) {
        cls_VideoFile_handler f;
        f.File_name(path());
        EXPECT_TRUE(f.Open_RGB_File());
        const int32_t t = f.Heat_time(1, lane);
        f.Close_File();
        return t;
    };
    dialogs.answer_msgbox(platform::dialogs::vbCancel);
    r.item_clear_all_results->trigger();
    const auto& asked = dialogs.shown().back();
    EXPECT_EQ(asked.prompt, "This will clear all stored results for this heat, are you sure?");
    // The style is a set of bits, so the flag is tested by itself; the buttons and icon are in the
    // same number.
    EXPECT_TRUE(asked.style & platform::dialogs::vbDefaultButton2);
    EXPECT_EQ(stored_time(5), 58120);
    EXPECT_EQ(text(r.Lbl_result_lane[0]), "5");

    dialogs.answer_msgbox(platform::dialogs::vbOK);
    r.item_clear_all_results->trigger();
    for (const Mark& m : kThreeBoats) {
        const int32_t t = stored_time(m.lane);
        // The file may hold a cleared result as 0 or as Result_None, while the table in memory
        // must hold Result_None. The loop includes lane 4, so a DNF has to be cleared as well as a
        // time.
        EXPECT_TRUE(t == 0 || t == Result_None) << m.lane << ": " << t;
        EXPECT_EQ(g_Lane_Results[static_cast<size_t>(m.lane)].time, Result_None) << m.lane;
    }
    EXPECT_EQ(text(r.Lbl_result_rank[0]), "");
    EXPECT_EQ(text(r.Lbl_result_time[0]), "");
}

}  // namespace
