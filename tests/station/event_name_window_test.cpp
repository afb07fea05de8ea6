// The event name has one owner. Every path that changes it (or must not) is walked
// through the program's own controls, and after each one every place that shows or uses
// the name is read: the capture window's box, the settings file, the program's name, the
// replay window's title with no recording open and a new recording (its file name and its
// header).
#include <QFocusEvent>
#include <QTest>
#include <filesystem>
#include <functional>
#include <string>
#include <typeindex>

#include "core/globals.h"
#include "core/settings_file.h"
#include "platform/dialogs.h"
#include "race/result_export.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "station/capture_window.h"
#include "station/live_preview.h"
#include "tests/results/judged_heat.h"
#include "tests/station/station_fixture.h"
#include "tests/support/fake_shell.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;
namespace settings = kw::settings;

namespace {

class EventName : public kw::test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        set_up_station("event_name=Regatta Day1\r\n");
        platform::clock::DateTime dt;
        dt.year = 2024, dt.month = 6, dt.day = 1, dt.hour = 10, dt.minute = 20, dt.second = 30;
        clock.set_now(dt);
        export_dir = temp_dir() / "export";
        fs::create_directories(export_dir);
        settings::write(settings::export_folder, export_dir.string());
        activate_window();
    }
    void TearDown() override {
        kw::release_instance_lock();  // the replay window's, taken in this test's data folder
        tear_down_station();
        StationFixture::TearDown();
    }
    // A judged heat of another event, opened in the replay window with its results shown.
    Frm_results& open_other_event() {
        const std::string heat = (temp_dir() / "MorningSprintHeatA_1 2024_06_01.qx3").string();
        kw::test::write_judged_heat(heat, {{5, 58120, 3}, {3, 60020, 5}}, 120, 80,
                                    [](cls_VideoFile_handler& f) {
                                        f.Event_name("MorningSprint");
                                        f.Last_Capture_time("36001320");
                                        f.Write_XML_Header();
                                    });
        Frm_vazad_2& replay = platform::form<Frm_vazad_2>();
        dialogs.answer_open_file(heat);
        replay.item_open->trigger();
        EXPECT_TRUE(obj_QX3_Player->File_open());
        return platform::form<Frm_results>();
    }
    fs::path export_dir;
    kw::test::FakeShell shell;
};

TEST_F(EventName, EveryPathLeavesEveryPlaceOnTheOneName) {
    ASSERT_EQ(w->Text_Event_name->text().toStdString(), "Regatta Day1");
    Frm_vazad_2& replay = platform::form<Frm_vazad_2>();
    struct Path {
        const char* name;
        const char* after;  // the name every place holds after the path
        std::function<void()> walk;
    };
    const Path paths[] = {
        {"the capture window's box, left", "Regatta Day2",
         [&] {
             w->Text_Event_name->setText("Regatta Day2");
             QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
             QApplication::sendEvent(w->Text_Event_name, &out);
         }},
        {"Give event name of the replay window", "Regatta Day3",
         [&] {
             dialogs.answer_input("Regatta Day3");
             replay.item_ange_match->trigger();
             // The box now holds the name: leaving it writes back the same.
             QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
             QApplication::sendEvent(w->Text_Event_name, &out);
         }},
        {"Give event name of the live preview", "Regatta Day4",
         [&] {
             w->findChild<QAction*>("item_preview")->trigger();
             auto* preview = static_cast<Frm_fullscreen*>(
                 platform::forms::find(std::type_index(typeid(Frm_fullscreen))));
             ASSERT_NE(preview, nullptr);
             dialogs.answer_input("Regatta Day4");
             preview->item_event_name->trigger();
             preview->item_close->trigger();
         }},
        // A name that reads like the settings file's "no value" is a name all the same.
        {"the box set to N/A", "N/A",
         [&] {
             w->Text_Event_name->setText("N/A");
             QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
             QApplication::sendEvent(w->Text_Event_name, &out);
         }},
        {"Give event name after N/A", "Regatta Day4",
         [&] {
             dialogs.answer_input("Regatta Day4");
             replay.item_ange_match->trigger();
         }},
        {"Give event name cancelled", "Regatta Day4",
         [&] {
             dialogs.answer_input("");
             replay.item_ange_match->trigger();
         }},
        {"a CSV export of another event's recording", "Regatta Day4",
         [&] {
             Frm_results& r = open_other_event();
             r.Opt_exp_format[1]->click();
             r.Cmd_export->click();
             // The file names the recording's event.
             const std::string csv = kw::test::read_file(export_dir / "KW_Result_HeatA_1.csv");
             EXPECT_EQ(csv.rfind("MorningSprint;A-1;", 0), 0u) << csv;
             replay.item_close->trigger();
         }},
        {"an XML export of another event's recording", "Regatta Day4",
         [&] {
             Frm_results& r = open_other_event();
             r.Opt_exp_format[2]->click();
             r.Cmd_export->click();
             const std::string xml = kw::test::read_file(export_dir / "KW_Result_HeatA_1.xml");
             EXPECT_NE(xml.find("MorningSprint"), std::string::npos) << xml;
             replay.item_close->trigger();
         }},
    };
    int heat = 0;
    for (const Path& row : paths) {
        SCOPED_TRACE(row.name);
        row.walk();
        const std::string name = row.after;
        EXPECT_EQ(w->Text_Event_name->text().toStdString(), name) << "the box";
        EXPECT_EQ(settings::read(settings::event_name), name) << "the settings file";
        EXPECT_EQ(g_Event_Name, name) << "the program's name";
        EXPECT_EQ(replay.Caption(), "Kelpwave Video Replay " + name) << "the replay title";
        // The next heat's recording.
        const std::string id = std::to_string(++heat);
        new_file(0, id.c_str());
        const std::string made = path(0);
        // A file name holds no folder separator.
        std::string in_file_name = name;
        std::replace(in_file_name.begin(), in_file_name.end(), '/', '_');
        EXPECT_EQ(fs::path(made).filename().string().rfind(in_file_name + "Heat" + id + " ", 0), 0u)
            << made;
        cls_VideoFile_handler f;
        f.File_name(made);
        ASSERT_TRUE(f.Open_RGB_File());
        EXPECT_EQ(f.Event_name(), name) << "the recording's header";
        f.Close_File();
        QTest::mouseClick(p(0).Command_Finish, Qt::LeftButton);
    }
    EXPECT_EQ(dialogs.pending(), 0u);
}

// The texts the official types and where each is stored: the event name goes through
// the settings file, whose text is Windows-1252, so a name with letters beyond it is
// refused in words on every path and the name set before stays in every place; a name
// the code page holds is kept whole. The heat ID goes only to the file name and the
// header, which keep every letter.
TEST_F(EventName, LettersTheSettingsFileCannotKeepAreSaidOnEveryPath) {
    Frm_vazad_2& replay = platform::form<Frm_vazad_2>();
    // Each path is given the typed name and whether a message is to be answered.
    const auto leave_box = [&](const char* typed, bool said) {
        if (said) dialogs.answer_msgbox();
        w->Text_Event_name->setText(QString::fromUtf8(typed));
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(w->Text_Event_name, &out);
    };
    const auto give_in_replay = [&](const char* typed, bool said) {
        dialogs.answer_input(typed);
        if (said) dialogs.answer_msgbox();
        replay.item_ange_match->trigger();
    };
    const auto give_in_preview = [&](const char* typed, bool said) {
        w->findChild<QAction*>("item_preview")->trigger();
        auto* preview = static_cast<Frm_fullscreen*>(
            platform::forms::find(std::type_index(typeid(Frm_fullscreen))));
        ASSERT_NE(preview, nullptr);
        dialogs.answer_input(typed);
        if (said) dialogs.answer_msgbox();
        preview->item_event_name->trigger();
        preview->item_close->trigger();
    };
    struct Row {
        const char* name;
        std::function<void(const char*, bool)> path;
        const char* typed;
        const char* letters;  // named in the message; empty when the name is kept
        const char* after;    // the name every place then holds
        const char* heat_id;
    };
    const Row rows[] = {
        {"the box, Polish letters", leave_box, "\xC5\x81\xC3\xB3\x64\xC5\xBA",  // Łódź
         "\xC5\x81 \xC5\xBA", "Regatta Day1", "1"},
        {"Give event name of the replay window, Cyrillic", give_in_replay,
         "\xD0\x9F\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xB4\xD0\xB8\xD0\xB2",  // Пловдив
         "\xD0\x9F \xD0\xBB \xD0\xBE \xD0\xB2 \xD0\xB4 \xD0\xB8", "Regatta Day1", "2"},
        {"Give event name of the live preview, an emoji", give_in_preview,
         "Regatta \xF0\x9F\x9A\xA3", "\xF0\x9F\x9A\xA3", "Regatta Day1", "3"},
        // Letters of Windows-1252 beyond Latin-1 are kept whole.
        {"the box, Windows-1252 letters", leave_box, "G\xC3\xB6teborg \xC5\xA0ibenik \xE2\x82\xAC",
         "", "G\xC3\xB6teborg \xC5\xA0ibenik \xE2\x82\xAC", "4"},
        {"Give event name of the replay window, kept after a refusal", give_in_replay,
         "Regatta Day2", "", "Regatta Day2", "5"},
        // The heat ID is kept whole in the file name and the header.
        {"the heat ID, Polish letters", [](const char*, bool) {}, "", "", "Regatta Day2",
         "\xC5\x81\xC3\xB3\x64\xC5\xBA-1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dialogs.clear();
        row.path(row.typed, *row.letters != 0);
        if (*row.letters) {
            ASSERT_EQ(dialogs.messages().size(), 1u) << "said once";
            EXPECT_EQ(
                dialogs.messages()[0],
                std::string("The event name \"") + row.typed +
                    "\" cannot be kept: the settings file holds only Western European "
                    "letters, and " +
                    row.letters +
                    (std::string(row.letters).find(' ') == std::string::npos ? " is" : " are") +
                    " not among them.\r\nThe event name stays \"" + row.after +
                    "\". Type it with other letters (for example without the accents).");
        } else {
            EXPECT_TRUE(dialogs.messages().empty()) << "nothing to say";
        }
        const std::string name = row.after;
        EXPECT_EQ(w->Text_Event_name->text().toStdString(), name) << "the box";
        EXPECT_EQ(settings::read(settings::event_name), name) << "the settings file";
        EXPECT_EQ(g_Event_Name, name) << "the program's name";
        EXPECT_EQ(replay.Caption(), "Kelpwave Video Replay " + name) << "the replay title";
        new_file(0, row.heat_id);
        const std::string made = path(0);
        std::string id = row.heat_id;
        std::replace(id.begin(), id.end(), '-', '_');
        EXPECT_EQ(fs::path(made).filename().string().rfind(name + "Heat" + id + " ", 0), 0u)
            << made;
        cls_VideoFile_handler f;
        f.File_name(made);
        ASSERT_TRUE(f.Open_RGB_File());
        EXPECT_EQ(f.Event_name(), name) << "the recording's header";
        EXPECT_EQ(f.heat_id(1), row.heat_id) << "the recording's header";
        f.Close_File();
        QTest::mouseClick(p(0).Command_Finish, Qt::LeftButton);
    }
    EXPECT_EQ(dialogs.pending(), 0u);
}

}  // namespace
