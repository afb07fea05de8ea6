// The one-time initialisation: first start, the library checks, settings it reads and
// writes back, the event-log start lines and the small services of the module.
#include "shell/startup.h"

#include <QLockFile>
#include <filesystem>
#include <memory>

#include "core/app_args.h"
#include "core/build_info.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "platform/control_box.h"
#include "platform/form.h"
#include "platform/profile.h"
#include "platform/sound.h"
#include "platform/system_facts.h"
#include "platform/vb_error.h"
#include "race/lane_setup.h"
#include "shell/options_window.h"
#include "shell/start_window.h"
#include "tests/support/fixture.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;
using platform::dialogs::vbNo;
using platform::dialogs::vbYes;

namespace {

// Runs the program's one-time initialisation against a made-up machine and a settings file under
// the fixture's data home, then checks what it leaves behind: globals, the settings file, the
// event log, message boxes and exit codes. SetUp puts test doubles in place of the machine facts,
// the program end, the library probe and the sound player, and TearDown takes them out again. Most
// tests go through start_with, which writes the settings file first; others call
// Kelpwave_Initialization or kw::start_up themselves. Answers to message boxes must be queued
// before the call that shows them. Tests that start up several times in a loop must clear state
// left by the pass before, because SetUp runs only once per test.
class Startup : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        const auto root = std::filesystem::path(KW_TESTS_DIR) / "core/data/facts";
        // The stored proc, sys and etc trees and the fixed "x86_64" make the machine texts the
        // same on every host, which is why tests can compare whole strings such as "CPU= 8664 4
        // core 3.4GHz".
        platform::system_facts::set_roots({root / "proc", root / "sys", root / "etc", "x86_64"});
        // The handler notes the exit code and returns, so the code that asked for the end carries
        // on running. Start-up code must therefore stop by itself after asking, and the tests can
        // see whether it did.
        kw::set_end_program_handler([this](int code) { ended.push_back(code); });
        // Every library counts as present unless a test installs its own probe.
        kw::set_library_probe([](const std::string&) { return true; });
        platform::sound::set_player(&player);
        kw::app_args().development_run = false;
        // The instance lock can outlast a start-up inside this one process, so it is given back
        // before a test begins as well as after it.
        kw::release_instance_lock();
    }
    // The hooks are process-wide, while the end handler captures this test object and the player
    // is one of its members. Both must be taken out before the object goes, or a later call would
    // reach freed memory.
    void TearDown() override {
        kw::release_instance_lock();
        kw::app_args().development_run = false;
        platform::sound::set_player(nullptr);
        kw::set_library_probe(nullptr);
        kw::set_end_program_handler(nullptr);
        // Only some tests install a kit factory, but it is cleared here for all, so a factory that
        // throws cannot leak into the next test.
        platform::control_box::set_kit_factory(nullptr);
        platform::system_facts::set_roots({});
        Fixture::TearDown();
    }
    fs::path data_folder() const { return xdg_data_home() / "Kelpwave"; }
    fs::path ini() const { return data_folder() / "Kelpwave_HDMI.ini"; }
    // Starts with a settings file that holds text.
    void start_with(const std::string& text) {
        // The file has to be there before the start-up runs. Without one the start-up asks whether
        // to create it; even an empty text is enough to avoid that question.
        fs::create_directories(data_folder());
        kw::test::write_file(ini(), text);
        Kelpwave_Initialization();
    }
    std::string event_log() const {
        return kw::test::read_file(data_folder() / "Kelpwave_eventlog.txt");
    }

    // Exit codes in the order they were asked for; empty means that nothing tried to end the
    // program.
    std::vector<int> ended;
    platform::sound::RecordingPlayer player;
};

TEST_F(Startup, FirstStartCreatesTheSettingsFile) {
    // No settings file is written beforehand here, so the start-up reaches its question, and the
    // queued Yes lets it go on.
    dialogs.answer_msgbox(vbYes);
    Kelpwave_Initialization();
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{".INI file not found! Create one? (No exits program)"});
    EXPECT_TRUE(ended.empty());
    EXPECT_TRUE(g_Init_Done);
    EXPECT_EQ(g_Ini_file_path, ini().string());
    // The settings, replay and results windows store their defaults on the way.
    EXPECT_EQ(
        kw::test::read_file(ini()),
        "[settings]\r\ndummyparam=dummyvalue\r\ncropsizeindex=2\r\noperatingmode=Sprint\r\n"
        "osbitness=64\r\ncpubitness=64\r\ntiming=frametimestamp\r\n[Dedoz]\r\nexpformat=1\r\n");
    // Every other read gave its default.
    EXPECT_EQ(g_JPG_Quality, 80);
    EXPECT_EQ(g_Lane_Line_Length, 200);
    EXPECT_EQ(g_Timing_Correction, 0);
    EXPECT_EQ(m_saved_Friendly_name, "Not saved");
    EXPECT_EQ(m_saved_Video_prop_num, "-1");
    EXPECT_EQ(g_Program_Name, "Kelpwave_HDMI, Full v.");
    EXPECT_EQ(g_Marathon_XML_Path, (data_folder() / "marathon.xml").string());
    EXPECT_EQ(g_CPU_Text, "CPU= 8664 4 core 3.4GHz");
    EXPECT_EQ(g_RAM_Text, "16 GB (50% Free)");
    EXPECT_EQ(m_Manufacturer_Model, "Kelp Boards Ltd.,Finish Line 3000");
    // The error report's machine facts, which the replay window's load gives it.
    auto* report = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->Label_PC_info->text().toStdString(),
              g_Computer_Name + " CPU= 8664 4 core 3.4GHz Ram: 16 GB (50% Free)");
    EXPECT_EQ(report->Label_Windows_Version->text().toStdString(),
              "Debian GNU/Linux 12 (bookworm)\nCPU = 64 OS = 64");
    EXPECT_TRUE(g_Error_Trapping);
    EXPECT_TRUE(g_Phidget_Kit);
    // The click sound, a short WAV of our own.
    platform::sound::Wave w;
    std::string error;
    EXPECT_TRUE(platform::sound::parse_wave(g_Pop_Sound, w, error)) << error;
    EXPECT_LT(g_Pop_Sound.size(), 2048u);
}

// Since the end handler returns, the checks after the call show that the initialisation leaves
// early on a No: no settings file, no log, no window, and g_Init_Done still false. The exit code
// is 0 because refusing is the user's choice, not a failure.
TEST_F(Startup, AnsweringNoEndsTheProgramWithoutAFile) {
    dialogs.answer_msgbox(vbNo);
    Kelpwave_Initialization();
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_FALSE(fs::exists(ini()));
    EXPECT_FALSE(g_Init_Done);
    EXPECT_FALSE(fs::exists(data_folder() / "Kelpwave_eventlog.txt"));
    EXPECT_TRUE(platform::forms::loaded().empty());
    EXPECT_EQ(dialogs.shown().size(), 1u);  // no other message
}

TEST_F(Startup, EventLogStartLines) {
    for (bool dev : {false, true}) {
        // With g_Init_Done still set from the first pass, the second call would skip nearly
        // everything, so the globals are reset.
        reset_globals();
        kw::release_instance_lock();
        // The machine line is the same in both passes, so a log left from the first would satisfy
        // the search in the second.
        fs::remove_all(data_folder());
        kw::app_args().development_run = dev;
        start_with("");
        const std::string log = event_log();
        // The line end is part of the expected text. In a run as built, a stray " IDE" after the
        // build stamp would therefore make the search fail.
        const std::string first =
            std::string("++++++++++ Kelpwave started,  Version: ") + g_Program_Version +
            " Compiled at: " + kw::build_info::build_stamp + (dev ? " IDE" : "") + "\r\n";
        EXPECT_NE(log.find(first), std::string::npos) << log;
        // The system name and the CPU text follow each other without a space; the expected text
        // keeps that exactly.
        EXPECT_NE(log.find(" Computer = " + g_Computer_Name +
                           " OS = Debian GNU/Linux 12 (bookworm)CPU= 8664 4 core 3.4GHz"
                           " bitness: os = 64 CPU = 64\r\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(g_Error_Trapping, !dev);
    }
}

TEST_F(Startup, SecondCallOnlyRetestsTheRunMode) {
    start_with("");
    ASSERT_TRUE(g_Init_Done);
    // With the file gone, a repeated full start-up would show itself by asking about the file or
    // writing it anew.
    fs::remove(ini());
    kw::app_args().development_run = true;
    Kelpwave_Initialization();  // asks nothing, writes nothing
    EXPECT_FALSE(fs::exists(ini()));
    // The flag was true after the first start as a run as built, so false here proves that the
    // second call looked at the run mode again.
    EXPECT_FALSE(g_Error_Trapping);
}

TEST_F(Startup, SettingsItReads) {
    // The stored osbitness of 32 deliberately disagrees with the 64-bit machine facts, which
    // separates a value kept from the file from one found on the machine. The cpubitness is left
    // out so that it has to be found.
    start_with(
        "[Settings]\r\ntiming=FrameTimestamp\r\ntimingcorrection=-40\r\ninitial_q=85\r\n"
        "osbitness=32\r\n[setting]\r\nLanelinelength=150\r\n"
        "[capturesettings]\r\nfriendlyname=Simulated finish camera\r\nvideoproperty=2\r\n");
    // The case counts: "FrameTimestamp" is not "frametimestamp".
    EXPECT_TRUE(platform::form<Frm_vazad_2>().item_timing_framecount->isChecked());
    EXPECT_FALSE(platform::form<Frm_vazad_2>().item_timing_frametimestamp->isChecked());
    EXPECT_EQ(g_Timing_Correction, -40);
    // The reference stays on the buttons of the loaded window, so the checks after the second load
    // below look at the same buttons.
    const auto& quality = platform::form<Form_Kelpwave_Full_Startup>().Option_quality;
    EXPECT_TRUE(quality[2]->isChecked());
    EXPECT_EQ(g_JPG_Quality, 85);
    EXPECT_EQ(g_Lane_Line_Length, 150);
    EXPECT_EQ(m_saved_Friendly_name, "Simulated finish camera");
    EXPECT_EQ(m_saved_Video_prop_num, "2");
    // A stored bitness is kept and not written again; a missing one is found and stored.
    EXPECT_EQ(g_OS_Bitness, "32");
    EXPECT_EQ(platform::profile::read("Settings", "osbitness", "", ini()).value, "32");
    EXPECT_EQ(platform::profile::read("Settings", "cpubitness", "", ini()).value, "64");

    // A quality that matches no button leaves it as it was.
    platform::profile::write("settings", "initial_q", "75", ini());
    // The loader is called directly because another Kelpwave_Initialization would return before
    // reading any settings. The stored 75 belongs to no button, so button 2 and the quality of 85
    // must both survive.
    Load_Quality_Setting();
    EXPECT_TRUE(quality[2]->isChecked());
    EXPECT_EQ(g_JPG_Quality, 85);
}

TEST_F(Startup, PhidgetLibraryVersions) {
    // The second and third rows hold the same version text and differ only in the run mode, so it
    // is the development run that lets the third pass. The first row shows that a COM library
    // number of 2.1.6 alone does not cause a refusal.
    const struct {
        const char* version;
        bool dev;
        bool accepted;
    } cases[] = {
        {"Phidget COM Library 2.1.6 / Phidget21 - Version 2.1.8", false, true},
        {"Phidget COM Library 2.1.8 / Phidget21 - Version 2.1.7", false, false},
        {"Phidget COM Library 2.1.8 / Phidget21 - Version 2.1.7", true, true},
        {"Phidget COM Library 2.2.0 / Phidget21 - Version 2.1.6", false, false},
    };
    for (const auto& c : cases) {
        reset_globals();
        kw::release_instance_lock();
        fs::remove_all(data_folder());
        dialogs.clear();
        ended.clear();
        kw::app_args().development_run = c.dev;
        platform::control_box::set_kit_factory(
            [&] { return std::make_shared<platform::control_box::InterfaceKit>(c.version); });
        // A refused kit brings two boxes, the version text and then the general Phidget error. An
        // accepted one must bring none, so no answer is queued for it.
        if (!c.accepted) {
            dialogs.answer_msgbox();
            dialogs.answer_msgbox();
        }
        start_with("");
        EXPECT_EQ(g_Init_Done, c.accepted) << c.version;
        if (c.accepted) {
            EXPECT_TRUE(dialogs.messages().empty());
            EXPECT_TRUE(ended.empty());
        } else {
            EXPECT_EQ(dialogs.messages(),
                      (std::vector<std::string>{
                          std::string("Wrong Phidget versions found!\r\n") + c.version,
                          "Phidget software error!"}));
            EXPECT_EQ(ended, std::vector<int>{0});
            EXPECT_TRUE(event_log().empty()) << "no step after the check ran";
        }
    }
    // Our own library's text passes when running as built.
    platform::control_box::set_kit_factory(nullptr);
    // Verify_Phidgets is called on its own here, without a start-up to set the run mode, so the
    // mode is set by hand.
    g_Error_Trapping = true;
    EXPECT_TRUE(Verify_Phidgets());
}

TEST_F(Startup, MissingLibrariesWarnAndGoOn) {
    // Failing to create the kit leaves no version text to judge, so only the general Phidget
    // message follows.
    platform::control_box::set_kit_factory(
        []() -> std::shared_ptr<platform::control_box::InterfaceKit> {
            throw platform::VbError(429, "Phidget21", "ActiveX component can't create object");
        });
    // The probe denies every library, yet the two file warnings do not stop the start-up: the
    // message order shows it going on past each until the Phidget error, which ends the program
    // with code 0.
    kw::set_library_probe([](const std::string&) { return false; });
    dialogs.answer_msgbox();
    dialogs.answer_msgbox();
    dialogs.answer_msgbox();
    start_with("");
    EXPECT_EQ(dialogs.messages(),
              (std::vector<std::string>{
                  "An important system file (msxml6.dll) is missing in this Windows installation!",
                  "An important system file (IJL11.DLL) is missing in this Kelpwave installation!",
                  "Phidget software error!"}));  // no version message: the library is missing
    EXPECT_EQ(ended, std::vector<int>{0});
}

TEST_F(Startup, AFailedStartIsReportedOnceAndTheProgramGoesOn) {
    // As main runs it: the start-up, then the start window's load. A development run
    // does not trap the failure, yet it is shown once and the program goes on too.
    for (bool dev : {false, true}) {
        SCOPED_TRACE(dev ? "development run" : "run as built");
        reset_globals();
        // Windows from the earlier pass must go, or the old error report would be found and taken
        // for the new one.
        platform::forms::reset();
        fs::create_directories(data_folder());
        kw::test::write_file(ini(), "");
        kw::app_args().development_run = dev;
        // A throwing probe makes the initialisation fail partway, after the settings file has been
        // prepared.
        kw::set_library_probe([](const std::string&) -> bool {
            throw platform::VbError(53, "Kelpwave", "File not found");
        });
        if (dev) {
            EXPECT_THROW(Kelpwave_Initialization(), platform::VbError)
                << "a development run stops where the failure happens";
            // The direct call above was abandoned midway, so its half-set globals are cleared
            // before kw::start_up begins afresh.
            reset_globals();
        }
        // Unlike the direct call, kw::start_up lets no exception out in either run mode; it turns
        // the failure into the error report and remembers it for initialization_failed.
        kw::start_up();
        EXPECT_FALSE(g_Init_Done);
        EXPECT_TRUE(kw::initialization_failed());
        auto* report = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
        ASSERT_NE(report, nullptr);
        EXPECT_TRUE(report->isVisible());
        EXPECT_NE(report->report_text().find("Location of error: Kelpwave_Initialization of "
                                             "Module Module_devuv line: 11"),
                  std::string::npos)
            << report->report_text();
        EXPECT_NE(report->report_text().find("error description: 53,"), std::string::npos);
        EXPECT_EQ(g_Error_Trapping, !dev) << "the run mode stays as it was";
        // The first report is hidden so that a visible one after the next step can only be a
        // second report. The probe still throws at that point, so a window load that tried the
        // initialisation again would be noticed.
        report->Hide();
        EXPECT_NO_THROW(platform::form<Form_HDMI_marathon_Startup>());
        EXPECT_TRUE(platform::forms::IsLoaded("Form_HDMI_marathon_Startup"));
        EXPECT_FALSE(report->isVisible()) << "no second report";
        EXPECT_TRUE(ended.empty());
        EXPECT_TRUE(dialogs.messages().empty());
    }
}

TEST_F(Startup, NumberSettingsOutOfRangeGetTheirDefault) {
    // Each row spoils one setting. 40000 is above the 16-bit limit of 32767, 2147483648 is one
    // above the 32-bit limit, and "12ms" shows that leading digits are not enough. A null message
    // means that only the key's name is looked for in the box.
    const struct {
        const char* text;
        const char* key;
        const char* message;
    } cases[] = {
        {"[setting]\r\nLanelinelength=abc\r\n", "Lanelinelength",
         "The setting \"Lanelinelength\" of section \"setting\" holds \"abc\", which is not a "
         "number from -32768 to 32767; its default 200 is used."},
        {"[setting]\r\nLanelinelength=-99999999999\r\n", "Lanelinelength",
         "The setting \"Lanelinelength\" of section \"setting\" holds \"-99999999999\", which is "
         "not a number from -32768 to 32767; its default 200 is used."},
        {"[setting]\r\nLanelinelength=40000\r\n", "Lanelinelength", nullptr},
        {"[Settings]\r\ntimingcorrection=2147483648\r\n", "timingcorrection",
         "The setting \"timingcorrection\" of section \"Settings\" holds \"2147483648\", which is "
         "not a number from -2147483648 to 2147483647; its default 0 is used."},
        {"[Settings]\r\ntimingcorrection=12ms\r\n", "timingcorrection", nullptr},
        // The replay window's load reads the lane set-up at the start-up.
        {"[Dedoz]\r\nLanes=garbage\r\n", "Lanes",
         "The setting \"Lanes\" of section \"Dedoz\" holds \"garbage\", which is not a list of "
         "lane positions (four digits of X and four of Y a lane); its default None is used."},
        {"[Dedoz]\r\nLanes=0100020001000300\r\nLane_num=viele\r\n", "Lane_num",
         "The setting \"Lane_num\" of section \"Dedoz\" holds \"viele\", which is not a number "
         "from 0 to 16; its default 5 is used."},
        {"[capturesettings]\r\nvideoproperty=zwei\r\n", "videoproperty", nullptr},
    };
    for (bool dev : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.text) + (dev ? " development run" : " run as built"));
            reset_globals();
            platform::forms::reset();
            dialogs.clear();
            kw::release_instance_lock();
            fs::remove_all(data_folder());
            kw::app_args().development_run = dev;
            dialogs.answer_msgbox();
            EXPECT_NO_THROW(start_with(c.text));
            // Exactly one box may appear per bad value, and the test must stop here otherwise,
            // since the next line reads the first message.
            ASSERT_EQ(dialogs.messages().size(), 1u);
            const std::string shown = dialogs.messages()[0];
            if (c.message) {
                EXPECT_EQ(shown, c.message);
            }
            EXPECT_NE(shown.find(std::string("\"") + c.key + "\""), std::string::npos) << shown;
            EXPECT_TRUE(g_Init_Done) << "the start-up went on to its end";
            EXPECT_TRUE(obj_QX3_Player);
            // These three checks suit every row, because each file holds at most one of the
            // settings and a bad value gives the default. So 40000 becomes 200; it is neither
            // wrapped round nor cut down to 32767.
            EXPECT_EQ(g_Lane_Line_Length, 200);
            EXPECT_EQ(g_Timing_Correction, 0);
            EXPECT_EQ(m_saved_Video_prop_num, "-1");
            ASSERT_EQ(g_Lanes.size(), 16u);
            if (std::string(c.key) == "Lanes") {
                EXPECT_EQ(g_Lanes[3].X(), 45) << "the built-in positions";
            }
            if (std::string(c.key) == "Lane_num") {
                // The stored text splits into groups of eight digits, 0100 0200 and 0100 0300, so
                // both stored lanes have X = 100. Only the bad lane count falls back to its
                // default, not the good positions beside it.
                EXPECT_EQ(g_Lanes[1].X(), 100) << "the stored positions";
                EXPECT_EQ(g_Lane_Count, 5);
            }
            // The report window may well exist, because the replay window's load fills in its
            // machine facts. Only a visible one would mean that an error was reported.
            const auto* report = platform::forms::find("QXZ_error_form");
            EXPECT_TRUE(!report || !report->isVisible()) << "no error report";
            // The file keeps what the operator wrote.
            EXPECT_NE(kw::test::read_file(ini()).find(std::string(c.key) + "="), std::string::npos);
        }
    }
}

TEST_F(Startup, ADataFolderThatCannotBeUsedEndsTheProgramWithOneMessage) {
    // A file where the data folder should be; a folder that may not be written; a lock
    // held by another running copy; a settings file that cannot be read, or is a folder.
    enum class Case { no_folder, read_only, other_copy, unreadable_settings, settings_folder };
    for (Case c : {Case::no_folder, Case::read_only, Case::other_copy, Case::unreadable_settings,
                   Case::settings_folder}) {
        for (bool dev : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c)) + (dev ? " dev" : " built"));
            reset_globals();
            platform::forms::reset();
            dialogs.clear();
            ended.clear();
            kw::release_instance_lock();
            // This also removes the plain file that the no_folder case leaves at this path, which
            // would otherwise stop the later cases from creating the folder.
            fs::remove_all(data_folder());
            kw::app_args().development_run = dev;
            // Holds the withdrawn access rights for two of the cases, the read-only folder and the
            // unreadable settings file; for the others it stays null.
            std::unique_ptr<kw::test::NoAccess> read_only;
            // Constructing the lock object takes no lock. Only the other_copy case locks it, and
            // this second object in the same process then plays the other running copy.
            QLockFile other(
                QString::fromStdString((data_folder() / "Kelpwave.instance.lock").string()));
            if (c == Case::no_folder) {
                kw::test::write_file(data_folder(), "not a folder");
            } else if (c == Case::settings_folder) {
                // Creates the data folder and, inside it, a folder where the settings file
                // belongs.
                fs::create_directories(ini());
            } else {
                fs::create_directories(data_folder());
                // The file is written while access is still open; after the rights are withdrawn
                // below this could no longer be done.
                kw::test::write_file(ini(), "[settings]\r\ninitial_q=90\r\n");
                if (c == Case::read_only)
                    read_only = std::make_unique<kw::test::NoAccess>(
                        data_folder(), fs::perms::owner_read | fs::perms::owner_exec);
                else if (c == Case::unreadable_settings)
                    read_only = std::make_unique<kw::test::NoAccess>(ini());
                else
                    ASSERT_TRUE(other.tryLock(0));
            }
            dialogs.answer_msgbox();
            EXPECT_NO_THROW(kw::start_up());
            // Access is given back before the checks, since the settings file is read again below
            // and the next pass has to delete the folder.
            read_only.reset();
            ASSERT_EQ(dialogs.messages().size(), 1u) << "one message and nothing else";
            const std::string shown = dialogs.messages()[0];
            switch (c) {
                case Case::no_folder:
                    // rfind with position 0 tests for a prefix. The reason that follows comes from
                    // the system, so its wording is left open.
                    EXPECT_EQ(shown.rfind("The data folder " + data_folder().string() +
                                              " cannot be created: ",
                                          0),
                              0u)
                        << shown;
                    break;
                case Case::read_only:
                    EXPECT_EQ(shown, "The data folder " + data_folder().string() +
                                         " cannot be written: the lock file "
                                         "Kelpwave.instance.lock cannot be made (permission "
                                         "denied).\r\nThe program ends.");
                    break;
                case Case::other_copy:
                    EXPECT_EQ(shown, "An instance of this program already running...");
                    break;
                case Case::unreadable_settings:
                    EXPECT_EQ(shown, "The settings file " + ini().string() +
                                         " cannot be read (Permission denied).\r\nThe program "
                                         "ends.");
                    break;
                case Case::settings_folder:
                    EXPECT_EQ(shown, "The settings file " + ini().string() +
                                         " is a folder, not a file.\r\nThe program ends.");
                    break;
            }
            // Another running copy is an ordinary end with code 0; the four unusable folders or
            // files end with 1.
            EXPECT_EQ(ended, std::vector<int>{c == Case::other_copy ? 0 : 1});
            EXPECT_FALSE(g_Init_Done);
            // The path stays empty in all five cases, so it is not set until the folder, the lock
            // and the settings file have passed their checks.
            EXPECT_TRUE(g_Ini_file_path.empty());
            EXPECT_TRUE(platform::forms::loaded().empty()) << "no window was made";
            EXPECT_EQ(platform::forms::find("QXZ_error_form"), nullptr);
            // What can be checked depends on the case: a settings folder must still be empty, an
            // ordinary file must keep its text, and with no data folder there is nothing to look
            // into.
            if (c == Case::settings_folder) {
                EXPECT_TRUE(fs::is_directory(ini()));
                EXPECT_TRUE(fs::is_empty(ini()));
            } else if (c != Case::no_folder) {
                EXPECT_EQ(kw::test::read_file(ini()), "[settings]\r\ninitial_q=90\r\n")
                    << "no setting was written";
                EXPECT_FALSE(fs::exists(data_folder() / "Kelpwave_eventlog.txt"));
            }
            other.unlock();
        }
    }
}

TEST_F(Startup, UptimeAndClick) {
    g_Start_Tick = clock.tick_ms();
    // 83450 ms are 83 s and 450 ms, that is 1 minute, 23 seconds and 45 hundredths, shown as "
    // 01:23,45" with a leading space.
    clock.advance(83450);
    EXPECT_EQ(Get_Program_Uptime(), " 01:23,45");

    // The start-up comes first because the click sound is among the things found ready after it;
    // the last check makes sure that real samples reached the player.
    start_with("");
    PlayPOP(true);
    PlayPOP(false);
    // Stops the test if a click is missing, since the lines below index both entries. The argument
    // of PlayPOP decides whether the sound is played synchronously.
    ASSERT_EQ(player.played.size(), 2u);
    EXPECT_TRUE(player.played[0].synchronous);
    EXPECT_FALSE(player.played[1].synchronous);
    EXPECT_FALSE(player.played[0].wave.samples.empty());
}

TEST_F(Startup, EventName) {
    start_with("[Dedoz]\r\nevent_name=Regatta 2026\r\n");
    // The name is loaded by a call of its own, made after the start-up has set the path of the
    // settings file. The space inside the name must survive.
    Load_Event_name();
    EXPECT_EQ(g_Event_Name, "Regatta 2026");
}

}  // namespace
