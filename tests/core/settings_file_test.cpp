/*
 * Checks how settings are read from and written to the ini file, and what happens when that file
 * is missing, locked, read-only or a link. The functions that take a path get it from the test,
 * while the kw::settings table reads the file named by g_Ini_file_path, so the fixture points both
 * at one file in the temporary folder. Window positions and the search for the data folder are
 * tested here too. A failed write returns 0 and may show a message, so tests queue an answer
 * before they provoke one.
 */
#include "core/settings_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/globals.h"
#include "tests/support/fixture.h"

namespace {

class SettingsFile : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        // The start-up registers its initialisation when the program loads; these tests
        // install their own where they need one.
        kw::set_initialization(nullptr);
        ini = (temp_dir() / "Kelpwave_HDMI.ini").string();
        g_Ini_file_path = ini;
    }
    // Both hooks are global, so a function left in place would act in the tests that run
    // afterwards.
    void TearDown() override {
        kw::set_initialization(nullptr);
        kw::set_desktop_extent_source(nullptr);
        Fixture::TearDown();
    }
    std::string ini;
};

TEST_F(SettingsFile, DefaultsAndCaseBlindSections) {
    // An empty default asks for the standard answer "N/A"; any other default is returned as given.
    EXPECT_EQ(Read_Ini_Value("settings", "nokey", ini, ""), "N/A");
    EXPECT_EQ(Read_Ini_Value("settings", "nokey", ini, "7"), "7");
    kw::test::write_file(
        ini, "[settings]\r\nempty=\r\ntiming=framecount\r\n[setting]\r\nLanelinelength=350\r\n");
    EXPECT_EQ(Read_Ini_Value("settings", "empty", ini, ""), "N/A")
        << "an empty value reads as missing";
    EXPECT_EQ(Read_Ini_Value("Settings", "TIMING", ini, "frametimestamp"), "framecount");
    EXPECT_EQ(Read_Ini_Value("setting", "timing", ini, "x"), "x")
        << "\"setting\" is a section of its own";
    EXPECT_EQ(kw::settings::read(kw::settings::Lanelinelength), "350");
    // The key is found under [settings] although the call writes it in capitals, and its value is
    // replaced in place.
    EXPECT_EQ(Write_Ini_Value("SETTINGS", "timing", "frametimestamp", ini), 1);
    EXPECT_EQ(kw::settings::read(kw::settings::timing), "frametimestamp");
    EXPECT_EQ(kw::test::read_file(ini).find("SETTINGS"), std::string::npos)
        << "one section, not two";

    // The write keeps no one from storing 600 characters, but a read returns at most 511 of them.
    const std::string long_value(600, 'v');
    Write_Ini_Value("settings", "long", long_value, ini);
    EXPECT_EQ(Read_Ini_Value("settings", "long", ini, ""), std::string(511, 'v'));
    Delete_Ini_Key("settings", "long", ini);
    EXPECT_EQ(Read_Ini_Value("settings", "long", ini, "gone"), "gone");
}

TEST_F(SettingsFile, TableDefaultsFromAnEmptyFile) {
    using namespace kw::settings;
    EXPECT_EQ(read(customcrop), "440*1080");
    EXPECT_EQ(read(operatingmode), "Sprint");
    EXPECT_EQ(read(timing), "frametimestamp");
    EXPECT_EQ(read(last_dir), "N/A");
    EXPECT_EQ(read(friendlyname), "Not saved");
    EXPECT_EQ(read(export_folder), std::getenv("HOME"))
        << "Windows' \"C:\\\" is the home folder here";
    // Goes through the whole table, so a key added later without a usable default is caught as
    // well.
    for (const Key& k : all_keys()) EXPECT_FALSE(read(k).empty()) << k.section << "/" << k.key;
}

TEST_F(SettingsFile, DedozAndDevuvAreOneSection) {
    // Whichever of the two names is used, a new value is written under [Dedoz].
    EXPECT_EQ(Write_Ini_Value("devuv", "save_folder1", "/races/cap", ini), 1);
    EXPECT_EQ(Read_Ini_Value("Dedoz", "save_folder1", ini, ""), "/races/cap");
    EXPECT_EQ(Read_Ini_Value("DEVUV", "save_folder1", ini, ""), "/races/cap");
    EXPECT_EQ(kw::test::read_file(ini), "[Dedoz]\r\nsave_folder1=/races/cap\r\n");
    // A file that still holds the key under [devuv] is read through "Dedoz" too.
    kw::test::write_file(ini, "[devuv]\r\nlast_dir=/old\r\n");
    EXPECT_EQ(kw::settings::read(kw::settings::last_dir), "/old");
    Write_Ini_Value("Dedoz", "last_dir", "/new", ini);
    // The new value must win under both names, although the file began with an old one under
    // [devuv].
    EXPECT_EQ(Read_Ini_Value("devuv", "last_dir", ini, ""), "/new");
    Delete_Ini_Key("Dedoz", "last_dir", ini);
    // The delete has to remove the key under both names; otherwise "/old" would come back once
    // "/new" is gone.
    EXPECT_EQ(Read_Ini_Value("devuv", "last_dir", ini, ""), "N/A");
}

TEST_F(SettingsFile, FailuresAndTheInitialisationSeam) {
    dialogs.answer_msgbox();
    const std::string bad = (temp_dir() / "missing" / "x.ini").string();
    // The folder of this path doesn't exist, and a write doesn't create it.
    EXPECT_EQ(Write_Ini_Value("settings", "k", "v", bad), 0);
    EXPECT_EQ(dialogs.messages().back(),
              kw::settings::not_saved_text(bad, "No such file or directory"));

    g_Ini_file_path.clear();
    dialogs.answer_msgbox();
    EXPECT_EQ(Read_Ini_Value("settings", "k", g_Ini_file_path, "d"), "")
        << "no path: empty, not the default";
    EXPECT_EQ(dialogs.messages().back(), "Ini_file_path is empty!");

    static std::string path_to_set;
    // Held in a static variable because the lambda below has no capture.
    path_to_set = ini;
    kw::set_initialization([] { g_Ini_file_path = path_to_set; });
    Write_Ini_Value("settings", "k", "v", ini);
    // g_Ini_file_path was emptied above, so the value is found only if the installed
    // initialisation has filled the path by the time the file is read.
    EXPECT_EQ(Read_Ini_Value("settings", "k", g_Ini_file_path, "d"), "v");
}

TEST_F(SettingsFile, AFileThatCannotBeReadIsNeverReplaced) {
    const std::string before =
        "[settings]\r\ncropsizeindex=4\r\ninitial_q=90\r\n[Dedoz]\r\nevent_name=Regatta\r\n";
    kw::test::write_file(ini, before);
    {
        // Takes the access away until the end of this block, so that the file can be read again
        // for the comparison below.
        kw::test::NoAccess locked(ini);
        // The file holds 90, but an unreadable file counts as one without the key, and the default
        // 80 is returned.
        EXPECT_EQ(Read_Ini_Value("settings", "initial_q", ini, "80"), "80");
        dialogs.answer_msgbox();
        // A write has to read the old content first. If it took the unreadable file for an empty
        // one, the new key would replace everything in it.
        EXPECT_EQ(Write_Ini_Value("settings", "dummyparam", "dummyvalue", ini), 0);
        EXPECT_EQ(dialogs.messages().back(),
                  kw::settings::not_saved_text(ini, "Permission denied"));
        Delete_Ini_Key("Dedoz", "event_name", ini);
    }
    EXPECT_EQ(kw::test::read_file(ini), before) << "every other setting is kept";
    // Only the settings file itself is in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_dir()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file left";
}

// A settings file that cannot be written is said once a run for that file; every
// later write to it fails quietly and writes nothing.
TEST_F(SettingsFile, AFileThatCannotBeWrittenIsToldOnceARun) {
    namespace fs = std::filesystem;
    const std::string before = "[settings]\r\ninitial_q=90\r\n";
    kw::test::write_file(ini, before);
    fs::permissions(ini, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    dialogs.answer_msgbox();
    // One message, in the official's words, that says the window places are not kept either.
    for (int k = 0; k < 5; ++k) {
        // Five rounds with two writes each make ten failures, through both ways of writing, with
        // one answer queued and one message expected.
        EXPECT_EQ(Write_Ini_Value("Dedoz", "event_name", "Cup " + std::to_string(k), ini), 0);
        EXPECT_EQ(kw::settings::write(kw::settings::last_dir, "/races"), 0);
    }
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const std::string said = dialogs.messages()[0];
    for (const std::string& part : {std::string("settings and the window places cannot be saved"),
                                    ini, std::string("(Permission denied)")})
        EXPECT_NE(said.find(part), std::string::npos) << part << " not in: " << said;
    EXPECT_EQ(said.find("Error ="), std::string::npos) << said;
    EXPECT_EQ(kw::test::read_file(ini), before);
    // Another file that cannot be written is said once too.
    const std::string other = (temp_dir() / "missing" / "x.ini").string();
    dialogs.answer_msgbox();
    EXPECT_EQ(Write_Ini_Value("settings", "k", "v", other), 0);
    // The note of what has been said is kept for each file: this one gets its own first message,
    // and its second failure is quiet.
    EXPECT_EQ(Write_Ini_Value("settings", "k", "v", other), 0);
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[1],
              kw::settings::not_saved_text(other, "No such file or directory"));
    fs::permissions(ini, fs::perms::owner_write, fs::perm_options::add);
}

// A settings file its owner made read-only is not written, also by root (whom no
// permission stops): the write says so and the file keeps every byte and its mode.
TEST_F(SettingsFile, AReadOnlyFileIsNotWritten) {
    namespace fs = std::filesystem;
    const std::string before = "[settings]\r\ninitial_q=90\r\n";
    kw::test::write_file(ini, before);
    fs::permissions(ini, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    dialogs.answer_msgbox();
    ASSERT_EQ(Write_Ini_Value("settings", "initial_q", "70", ini), 0);
    EXPECT_EQ(dialogs.messages().back(), kw::settings::not_saved_text(ini, "Permission denied"));
    // A delete on a read-only file changes nothing and needs no answer, as the message was already
    // given for this file.
    Delete_Ini_Key("settings", "initial_q", ini);
    EXPECT_EQ(kw::test::read_file(ini), before);
    EXPECT_EQ(fs::status(ini).permissions() & fs::perms::owner_write, fs::perms::none);
    fs::permissions(ini, fs::perms::owner_write, fs::perm_options::add);
    // The refusal isn't remembered: once the owner may write again, the same call succeeds.
    EXPECT_EQ(Write_Ini_Value("settings", "initial_q", "70", ini), 1);
    EXPECT_EQ(Read_Ini_Value("settings", "initial_q", ini, ""), "70");
}

// A settings file that is a symbolic link (a relative one, to a file in another folder)
// is written at its target; the link stays a link.
TEST_F(SettingsFile, ALinkedFileIsWrittenAtItsTarget) {
    namespace fs = std::filesystem;
    fs::create_directories(temp_dir() / "shared");
    const fs::path target = temp_dir() / "shared" / "team.ini";
    kw::test::write_file(target, "[settings]\r\ninitial_q=90\r\nold=1\r\n");
    // A mode that a newly made file would not usually have, so the check below can tell whether it
    // was carried over.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    // The link's text is relative to the folder of the link, not to the working directory, so the
    // write has to resolve it from there.
    fs::create_symlink(fs::path("shared") / "team.ini", ini);
    EXPECT_EQ(Write_Ini_Value("settings", "initial_q", "70", ini), 1);
    Delete_Ini_Key("settings", "old", ini);
    // Putting a new file in place of the link would cut the tie to the shared file; the link has
    // to survive both the write and the delete.
    EXPECT_TRUE(fs::is_symlink(ini));
    EXPECT_EQ(kw::test::read_file(target), "[settings]\r\ninitial_q=70\r\n");
    EXPECT_EQ(Read_Ini_Value("settings", "initial_q", ini, ""), "70");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << "the rewritten file keeps its mode";
    EXPECT_EQ(
        std::distance(fs::directory_iterator(temp_dir() / "shared"), fs::directory_iterator()), 1)
        << "no temporary file left";
}

TEST_F(SettingsFile, WindowPositions) {
    // Two screens side by side, 1920x1080 each: 57600 x 16200 twips.
    kw::set_desktop_extent_source([] { return kw::DesktopExtent{57600, 16200}; });
    int32_t l = 5, t = 6, w = 7, h = 8;
    // With no record, left and top are set to 0, while width and height keep what the caller
    // passed in.
    Get_Form_Pos("Frm_results", l, t, w, h);
    EXPECT_EQ((std::array{l, t, w, h}), (std::array{0, 0, 7, 8})) << "nothing stored";

    g_Monitor_Count = 2;
    // One screen is 28800 twips wide, so a left edge of 40000 lies on the second. It comes back
    // unchanged although 40000 + 30000 goes past the desktop's 57600; the left edge is what
    // counts.
    Store_Form_Pos("Frm_vazad_2", 40000, 1200, 30000, 9000);  // on the second monitor
    Get_Form_Pos("Frm_vazad_2", l, t, w, h);
    EXPECT_EQ((std::array{l, t, w, h}), (std::array{40000, 1200, 30000, 9000}));

    g_Monitor_Count = 1;
    Store_Form_Pos("Frm_vazad_2", -32000, -32000, 0, 0);  // minimised: not stored
    Get_Form_Pos("Frm_vazad_2", l, t, w, h);
    // The record stored before is still there, as the minimised position did not overwrite it.
    EXPECT_EQ(l, 40000);

    g_Monitor_Count = 2;
    Store_Form_Pos("Frm_vazad_2", -32000, 300, 0, 0);
    Get_Form_Pos("Frm_vazad_2", l, t, w, h);
    // With two monitors the same left edge doesn't block the record: the top of 300 is kept and
    // the left comes back as 0.
    EXPECT_EQ((std::array{l, t}), (std::array{0, 300}));

    // A record with two numbers has no size, so the width of 11 set below must stay. The left edge
    // of 70000 is beyond 57600 and becomes 0, while the top is kept.
    Write_Ini_Value("windowpos", "Frm_export", "70000,900", ini);
    w = 11;
    Get_Form_Pos("Frm_export", l, t, w, h);
    EXPECT_EQ((std::array{l, t, w}), (std::array{0, 900, 11})) << "beyond the desktop: left 0";

    // A damaged record is named with its key, as other damaged settings are, and the
    // window goes where a missing record puts it.
    for (const char* damaged : {"x,900", "300", "300,9e3,0,0"}) {
        SCOPED_TRACE(damaged);
        Write_Ini_Value("windowpos", "Frm_export", damaged, ini);
        // Values other than 0, so that the zeros checked below must have been set by the call.
        l = t = 123;
        w = 11;
        dialogs.answer_msgbox();
        Get_Form_Pos("Frm_export", l, t, w, h);
        EXPECT_EQ((std::array{l, t, w}), (std::array{0, 0, 11}));
        EXPECT_EQ(dialogs.messages().back(),
                  std::string("The setting \"Frm_export\" of section \"windowpos\" holds \"") +
                      damaged +
                      "\", which is not a position \"left,top\" or \"left,top,width,height\" in "
                      "whole numbers; its default 0,0 is used.");
    }
}

TEST_F(SettingsFile, DataFolder) {
    const std::string folder = Get_AppData_Folder();
    EXPECT_EQ(folder, (xdg_data_home() / "Kelpwave").string());
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // A file where the folder should be: an error to report, never a folder of that text.
    kw::test::write_file(temp_dir() / "blocked", "");
    ::setenv("XDG_DATA_HOME", (temp_dir() / "blocked").c_str(), 1);
    std::string error;
    // The reason goes into the separate error text and the returned path stays empty, so a caller
    // can't take the message for a folder name.
    EXPECT_EQ(kw::locate_data_folder(error), "");
    EXPECT_NE(error.find("cannot be created"), std::string::npos) << error;
    EXPECT_EQ(Get_AppData_Folder(), "");
}

}  // namespace
