#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/error_report.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "marathon/registration_window.h"
#include "marathon/settime_window.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "race/marathon_plan.h"
#include "recording/binary_file.h"
#include "recording/video_file_handler.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"

namespace fs = std::filesystem;
using kw::marathon::Marathon_Plan;

namespace {

constexpr const char* kCreated = "Created a new Marathon result file";

class MarathonWindows : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        g_Marathon_Mode = true;
        g_Init_Done = true;
        g_Data_Folder = g_Marathon_Folder = temp_dir().string();
        g_Marathon_XML_Path = (temp_dir() / "marathon.xml").string();
        g_Marathon_CSV_Path = (temp_dir() / "marathon_results.csv").string();
        g_Ini_file_path = (temp_dir() / "Kelpwave_HDMI.ini").string();
        platform::clock::DateTime dt;
        dt.year = 2024, dt.month = 6, dt.day = 1, dt.hour = 10, dt.minute = 20, dt.second = 30;
        clock.set_now(dt);
    }
    void TearDown() override {
        platform::forms::set_modal_handler(nullptr);
        Fixture::TearDown();
    }

    fs::path temp_results() const { return temp_dir() / "KelpwaveMarathon_Temp.xml"; }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The finish-time window on a fresh data folder, with heat 7 started at 10:00:00.
    Frm_Kelpwave_Marathon_settime& settime() {
        dialogs.answer_msgbox();
        auto& w = platform::form<Frm_Kelpwave_Marathon_settime>();
        EXPECT_EQ(dialogs.messages().back(), kCreated);
        w.Set_Heat("7", "K1 men", "10:00:00");
        return w;
    }
    void open_recording(const char* name = "heat.qx3") {
        const std::string p = (temp_dir() / name).string();
        kw::test::make_recording(p);
        obj_QX3_Player = std::make_shared<cls_VideoFile_handler>();
        ASSERT_TRUE(obj_QX3_Player->Open_File(p));
    }
    void enter(Frm_Kelpwave_Marathon_settime& w, const char* competitor) {
        w.Text_kanoe_num->setText(competitor);
        w.Command_XML->click();
    }
    std::string entries(Frm_Kelpwave_Marathon_settime& w) {
        return w.Label_num_competitors->text().toStdString();
    }
};

TEST_F(MarathonWindows, FinishEntryShowsTheElapsedTimeOfTheShownField) {
    auto& w = settime();
    w.Set_Field_Time("10:05:12,34", 36312340);
    EXPECT_EQ(w.Label_heattime->text().toStdString(), "10:05:12,34");
    EXPECT_EQ(w.Label_elapsed->text().toStdString(), " 05:12,34");
    w.Set_Field_Time(" 9:59:59,00", 35999000);
    EXPECT_EQ(w.Label_elapsed->text().toStdString().substr(0, 1), "-") << "before the start";
}

// Before the replay window shows a field (after a start, a restart or a command-line
// open) there is no heat time, so no elapsed time either.
TEST_F(MarathonWindows, NoElapsedTimeIsShownUntilAFieldIsShown) {
    auto& w = settime();
    EXPECT_EQ(w.Label_heattime->text().toStdString(), "");
    EXPECT_EQ(w.Label_elapsed->text().toStdString(), "");
    w.Set_Heat_Start_Time("10:20:30");  // a start stamped meanwhile
    EXPECT_EQ(w.Label_elapsed->text().toStdString(), "");
    w.Set_Heat_Start_Time("10:00:00");
    w.Set_Field_Time("10:05:12,34", 36312340);
    EXPECT_EQ(w.Label_elapsed->text().toStdString(), " 05:12,34");
    // The window loaded again, as at a restart, forgets the field it was shown.
    ASSERT_TRUE(platform::Unload(w));
    dialogs.answer_msgbox();
    auto& again = platform::form<Frm_Kelpwave_Marathon_settime>();
    again.Set_Heat("7", "K1 men", "10:00:00");
    EXPECT_EQ(again.Label_heattime->text().toStdString(), "");
    EXPECT_EQ(again.Label_elapsed->text().toStdString(), "");
}

// An entry whose time cannot be worked out is kept (its field number lets the time be
// rebuilt), and the official is told why, once for each heat. A start the box shows in
// blue (a date and time) gives a time.
TEST_F(MarathonWindows, AnEntryWithoutATimeIsKeptAndSaidOncePerHeat) {
    struct Case {
        const char* heat;
        const char* start;
        bool field_shown;
        const char* elapsed;  // stored
        const char* why;      // "" when nothing is said
    };
    const Case cases[] = {
        {"A", "", true, "", "heat A has no registered start time."},
        {"B", "10:00:00", false, "", "no field has been shown yet."},
        {"C", "soon", true, "", "the start time soon of heat C cannot be read."},
        {"D", "2024-06-01 10:00:00", true, "05:12,34", ""},
        {"E", "2024-06-01T10:00:00", true, "05:12,34", ""},
    };
    dialogs.answer_msgbox();
    auto& w = platform::form<Frm_Kelpwave_Marathon_settime>();
    open_recording();
    int n = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heat);
        if (!c.field_shown) {
            ASSERT_TRUE(platform::Unload(w));
            dialogs.answer_msgbox();
        }
        auto& st = platform::form<Frm_Kelpwave_Marathon_settime>();
        if (c.field_shown) st.Set_Field_Time("10:05:12,34", 36312340);
        st.Set_Heat(c.heat, "K1", c.start);
        const size_t said = dialogs.messages().size();
        for (int k = 0; k < 2; ++k) {
            if (*c.why && k == 0) dialogs.answer_msgbox();
            clock.set_tick(clock.tick_ms() + 2500);
            enter(st, std::to_string(++n).c_str());
        }
        const auto msgs = dialogs.messages();
        ASSERT_EQ(msgs.size(), said + (*c.why ? 1 : 0)) << "once per heat";
        if (*c.why) {
            EXPECT_NE(msgs.back().find(c.why), std::string::npos) << msgs.back();
        }
        Class_Kelpwave_result_XML x;
        ASSERT_TRUE(x.Load_Existing_XML(temp_results().string()));
        for (int k : {n - 1, n}) {
            const std::string q = "//competitor[@nbr='" + std::to_string(k) + "']/elapsed_time";
            const pugi::xml_node e = x.document().select_node(q.c_str()).node();
            ASSERT_TRUE(e) << "the entry is kept";
            EXPECT_STREQ(e.text().get(), c.elapsed);
        }
    }
    EXPECT_EQ(dialogs.pending(), 0u);
}

TEST_F(MarathonWindows, SetTimeRefusesWithoutCompetitorHeatOrRecording) {
    auto& w = settime();
    dialogs.answer_msgbox();
    enter(w, "12");
    EXPECT_EQ(dialogs.messages().back(), "No file open!");
    open_recording();
    dialogs.answer_msgbox();
    enter(w, "");
    EXPECT_EQ(dialogs.messages().back(), "No competitor entered!");
    w.Set_Heat("", "", "");
    dialogs.answer_msgbox();
    enter(w, "12");
    EXPECT_EQ(dialogs.messages().back(), "No heat selected!");
    EXPECT_EQ(entries(w), "0 entries");
    EXPECT_EQ(dialogs.pending(), 0u);
}

TEST_F(MarathonWindows, LockOutRunsFromTheLastAddedEntryAcrossTheTickWrap) {
    clock.set_tick(500);  // just after the computer started: the first press still counts
    auto& w = settime();
    open_recording();
    w.Set_Field_Time("10:05:12,34", 36312340);
    enter(w, "7");
    EXPECT_EQ(entries(w), "1 entry");
    clock.advance(1999);
    dialogs.answer_msgbox();
    enter(w, "12");
    EXPECT_EQ(entries(w), "1 entry") << "a double press is not entered";
    EXPECT_EQ(dialogs.messages().back(), "Not entered: less than 2 seconds after the last entry!");
    EXPECT_EQ(w.Text_kanoe_num->text().toStdString(), "12") << "the number stays";
    clock.advance(1);
    enter(w, "12");
    EXPECT_EQ(entries(w), "2 entries");

    clock.set_tick(INT_MAX - 500);
    enter(w, "13");
    EXPECT_EQ(entries(w), "3 entries");
    clock.advance(2500);  // the tick wraps
    enter(w, "14");
    EXPECT_EQ(entries(w), "4 entries");
    const pugi::xml_node c = w.Result_XML.document().select_node("//competitor[@nbr='7']").node();
    EXPECT_STREQ(c.child_value("elapsed_time"), "05:12,34");
    EXPECT_EQ(c.child_value("video_file"), obj_QX3_Player->File_name());
    EXPECT_EQ(w.Result_XML.document().select_nodes("//heat").size(), 1u);
    EXPECT_EQ(slurp(temp_results()).find("nbr=\"14\"") != std::string::npos, true) << "saved";
}

TEST_F(MarathonWindows, DuplicateDialogPaths) {
    auto& w = settime();
    open_recording("first.qx3");
    const std::string first = obj_QX3_Player->File_name();
    w.Set_Field_Time("10:05:12,34", 36312340);
    enter(w, "7");
    open_recording("second.qx3");
    w.Set_Field_Time("10:06:00,00", 36360000);

    std::function<void(frm_dualentry&)> press;
    int shown = 0;
    platform::forms::set_modal_handler([&](platform::Form& f) {
        ++shown;
        press(static_cast<frm_dualentry&>(f));
        EXPECT_FALSE(f.isVisible()) << "each way out hides the dialog";
    });
    // "Show earlier entry" opens the earlier recording; "Do nothing" keeps it on screen.
    press = [&](frm_dualentry& d) {
        EXPECT_EQ(d.Label_errormsg->text().toStdString(),
                  "This Heat/Competitor has already been assigned a time!");
        // Enter answers "Do nothing", never Override.
        EXPECT_EQ(d.focusWidget(), d.CancelButton);
        EXPECT_TRUE(d.CancelButton->autoDefault());
        EXPECT_FALSE(d.Override->autoDefault());
        d.Command_show_old->click();
        EXPECT_EQ(obj_QX3_Player->File_name(), first);
        d.CancelButton->click();
    };
    clock.advance(2500);
    enter(w, "7");
    EXPECT_EQ(shown, 1);
    // The next number typed replaces the duplicate's, not follows it ("7" then "3" is 3).
    EXPECT_EQ(w.Text_kanoe_num->selectedText().toStdString(), "7");
    EXPECT_EQ(obj_QX3_Player->File_name(), first);
    EXPECT_EQ(entries(w), "1 entry");
    // The next duplicate starts afresh: "Show earlier entry" offered, and no position of
    // the last duplicate to go back to; Override stores what is on screen.
    press = [&](frm_dualentry& d) {
        EXPECT_TRUE(d.Command_show_old->isEnabled());
        EXPECT_FALSE(d.Command_show_current->isEnabled());
        d.Command_show_current->click();
        EXPECT_EQ(obj_QX3_Player->File_name(), first);
        dialogs.answer_msgbox();
        d.Override->click();
    };
    w.Set_Field_Time("10:06:00,00", 36360000);
    enter(w, "7");
    EXPECT_EQ(shown, 2) << "a duplicate does not start the lock-out";
    EXPECT_EQ(dialogs.messages().back(), "New result saved");
    const pugi::xml_node c = w.Result_XML.document().select_node("//competitor[@nbr='7']").node();
    EXPECT_STREQ(c.child_value("elapsed_time"), "06:00,00") << "stored as a new entry stores it";
    EXPECT_EQ(c.child_value("video_file"), obj_QX3_Player->File_name());
    EXPECT_EQ(std::string(c.child_value("video_frame")).size(), 4u) << "the field number as shown";
    EXPECT_EQ(entries(w), "1 entry");
    // The same competitor in another heat is a new entry.
    w.Set_Heat("8", "K1 women", "10:10:00");
    enter(w, "7");
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(entries(w), "2 entries");
}

TEST_F(MarathonWindows, ClosingNamesTheFileByTheTimeAndNeverReplacesOne) {
    auto& w = settime();
    w.Set_Field_Time("10:05:12,34", 36312340);
    open_recording();
    enter(w, "7");
    dialogs.answer_msgbox();
    w.Command_close->click();
    EXPECT_EQ(dialogs.messages().back(), "The result file is now closed");
    const fs::path closed = temp_dir() / "MarathonResults240601102030 .xml";
    ASSERT_TRUE(fs::exists(closed));
    const std::string first = slurp(closed);
    EXPECT_NE(first.find("nbr=\"7\""), std::string::npos);
    EXPECT_NE(first.find("<lastfile>true</lastfile>"), std::string::npos);
    EXPECT_TRUE(fs::exists(temp_results())) << "the next file is started at once";
    EXPECT_EQ(entries(w), "0 entries");

    clock.set_tick(clock.tick_ms() + 2500);  // past the lock-out, the clock in the same second
    enter(w, "9");
    dialogs.answer_msgbox();
    w.Command_close->click();  // within the same second of the clock
    EXPECT_EQ(slurp(closed), first);
    const fs::path second = temp_dir() / "MarathonResults240601102030_2 .xml";
    ASSERT_TRUE(fs::exists(second));
    EXPECT_NE(slurp(second).find("nbr=\"9\""), std::string::npos);
}

TEST_F(MarathonWindows, ClosingWorksWhereTheFileSystemHasNoHardLinks) {
    kw::marathon::set_link_function([](const char*, const char*) {
        errno = EPERM;  // as vfat and exFAT answer
        return -1;
    });
    auto& w = settime();
    w.Set_Field_Time("10:05:12,34", 36312340);
    open_recording();
    enter(w, "7");
    for (const char* name :
         {"MarathonResults240601102030 .xml", "MarathonResults240601102030_2 .xml"}) {
        dialogs.answer_msgbox();
        w.Command_close->click();
        EXPECT_EQ(dialogs.messages().back(), "The result file is now closed");
        EXPECT_TRUE(fs::exists(temp_dir() / name)) << name;
    }
    EXPECT_NE(slurp(temp_dir() / "MarathonResults240601102030 .xml").find("nbr=\"7\""),
              std::string::npos)
        << "the first closed file is not replaced";
    std::string why;
    EXPECT_FALSE(kw::marathon::move_no_replace(
        temp_results(), temp_dir() / "MarathonResults240601102030 .xml", why));
    EXPECT_FALSE(why.empty());
    kw::marathon::set_link_function(nullptr);
}

TEST_F(MarathonWindows, AnEarlierEntryPastField32767OpensTheDuplicateDialog) {
    Class_Kelpwave_result_XML x;
    x.Initialize_DOM();
    x.XML_Filename(temp_results().string());
    x.Create_Heat_node("7", "K1 men", "10:00:00");
    x.Create_Result_Node("7");
    x.Create_Competitor_Node("7", "12", "14:00,00", "", "", "/rec/long.qx3", "40000");
    x.Create_Competitor_Node("7", "13", "14:10,00", "", "", "/rec/long.qx3", "40500");
    ASSERT_TRUE(x.Serialize());
    {  // and an entry whose elapsed time is gone: an override of it fails
        std::string text = slurp(temp_results());
        text.replace(text.find("<elapsed_time>14:10,00</elapsed_time>"), 37, "");
        std::ofstream(temp_results(), std::ios::binary | std::ios::trunc) << text;
    }
    dialogs.answer_msgbox();
    auto& w = platform::form<Frm_Kelpwave_Marathon_settime>();
    w.Set_Heat("7", "K1 men", "10:00:00");
    open_recording();
    int shown = 0;
    platform::forms::set_modal_handler([&](platform::Form& f) {
        ++shown;
        auto& d = static_cast<frm_dualentry&>(f);
        if (shown == 1) {
            EXPECT_EQ(w.Previous_Video_File, "/rec/long.qx3");
            EXPECT_EQ(w.Previous_Video_Frame, 40000);
            d.CancelButton->click();
        } else {
            dialogs.answer_msgbox();
            d.Override->click();
            EXPECT_FALSE(d.isVisible());
        }
    });
    enter(w, "12");
    enter(w, "13");
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(dialogs.messages().back(), "Override failed!");
    EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form"));
}

TEST_F(MarathonWindows, EntriesSurviveARestart) {
    {
        auto& w = settime();
        w.Set_Field_Time("10:05:12,34", 36312340);
        open_recording();
        enter(w, "7");
        platform::Unload(w);
    }
    dialogs.answer_msgbox();
    auto& again = platform::form<Frm_Kelpwave_Marathon_settime>();
    EXPECT_EQ(dialogs.messages().back(),
              "Loaded existing Marathon results file\r\n1 Competitor entries");
    EXPECT_EQ(entries(again), "1 entry");
}

// The loader alone judges the temporary results file. What it refuses (a file the
// previous build saved with a reference to no character, a byte that is no UTF-8, a
// cut file, one without the nodes the entries need) goes aside, is said once, and the
// entries go on in a new file: Set time stores, Close(rename) closes.
TEST_F(MarathonWindows, AResultsFileTheLoaderRefusesGoesAsideAndEntryGoesOn) {
    Class_Kelpwave_result_XML made;
    made.Initialize_DOM();
    made.Create_Heat_node("7", "K1 men", "10:00:00");
    made.Create_Result_Node("7");
    made.Create_Competitor_Node("7", "NBR", " 05:12,34", "", "", "/rec/a.qx3", "0040");
    const std::string whole = made.XML();
    const auto with_nbr = [&](const std::string& nbr) {
        std::string t = whole;
        t.replace(t.find("NBR"), 3, nbr);
        return t;
    };
    const std::pair<const char*, std::string> cases[] = {
        {"a surrogate reference", with_nbr("1&#xD800;")},
        {"a byte that is no UTF-8", with_nbr("1\xE9")},
        {"a reference to character 0", with_nbr("1&#0;")},
        {"a capital X reference", with_nbr("1&#X41;")},
        {"cut short", "<race><heats>"},
        {"no nodes for entries", "<race><heats/></race>"},
    };
    open_recording();
    int n = 0;
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        std::ofstream(temp_results(), std::ios::binary | std::ios::trunc) << bytes;
        const size_t said = dialogs.messages().size();
        dialogs.answer_msgbox();
        auto& w = platform::form<Frm_Kelpwave_Marathon_settime>();
        const fs::path aside =
            temp_dir() / (std::string("KelpwaveMarathon_Temp_damaged_240601102030") +
                          (n ? "_" + std::to_string(n + 1) : "") + ".xml");
        ++n;
        ASSERT_EQ(dialogs.messages().size(), said + 1) << "said once";
        const std::string said_text = dialogs.messages().back();
        EXPECT_NE(said_text.find("moved to " + aside.string()), std::string::npos) << said_text;
        // One full stop after the reason, and the entries the file kept are named.
        EXPECT_EQ(said_text.find(".)."), std::string::npos) << said_text;
        EXPECT_EQ(said_text.find(".."), std::string::npos) << said_text;
        const bool one_entry = bytes.find("<competitor ") != std::string::npos;
        EXPECT_NE(said_text.find(one_entry ? " with its 1 Competitor entry."
                                           : " with its 0 Competitor entries."),
                  std::string::npos)
            << said_text;
        EXPECT_EQ(slurp(aside), bytes);
        EXPECT_EQ(entries(w), "0 entries");
        w.Set_Heat("7", "K1 men", "10:00:00");
        w.Set_Field_Time("10:05:12,34", 36312340);
        clock.set_tick(clock.tick_ms() + 2500);
        enter(w, "12");
        EXPECT_EQ(entries(w), "1 entry");
        EXPECT_EQ(dialogs.messages().size(), said + 1) << "Set time stores without a word";
        EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form"));
        EXPECT_NE(slurp(temp_results()).find("nbr=\"12\""), std::string::npos);
        dialogs.answer_msgbox();
        w.Command_close->click();
        EXPECT_EQ(dialogs.messages().back(), "The result file is now closed");
        ASSERT_TRUE(platform::Unload(w));
        for (const auto& f : fs::directory_iterator(temp_dir()))
            if (f.path().filename().string().rfind("MarathonResults", 0) == 0) fs::remove(f.path());
    }
    EXPECT_EQ(dialogs.pending(), 0u);
}

class Registration : public MarathonWindows {
  protected:
    // A plan with heats 1 to 3 named and bounded (heat 2 starts at 09:30:00, the others
    // at 09:00:00), and the windows loaded. edit may change the saved text first.
    Form_Kelpwave_marathon& registration(const std::function<void(std::string&)>& edit = {}) {
        Marathon_Plan plan;
        plan.Create_Kelpwave_Marathon_File("x");
        const char* bounds[] = {"150", "300", ""};
        for (int i = 1; i <= 3; ++i) {
            plan.Write(i, Marathon_Plan::kHeatNum, "H" + std::to_string(i));
            plan.Write(i, Marathon_Plan::kHeatName, "Class " + std::to_string(i));
            plan.Write(i, Marathon_Plan::kHighCompetitor, bounds[i - 1]);
            plan.Write(i, Marathon_Plan::kHeatStart, i == 2 ? "09:30:00" : "09:00:00");
        }
        EXPECT_TRUE(plan.Save(g_Marathon_XML_Path));
        if (edit) {
            std::string text = slurp(g_Marathon_XML_Path);
            edit(text);
            std::ofstream(g_Marathon_XML_Path, std::ios::binary | std::ios::trunc) << text;
        }
        dialogs.answer_msgbox();  // the finish-time window's new results file
        auto& r = platform::form<Form_Kelpwave_marathon>();
        EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kCreated});
        return r;
    }
    // The front office's folder, chosen in the settings, with a plan of heats 1 to
    // heats (H1, H2, ...; heat 2 starting at h2_start, the others at others).
    fs::path front_office(const char* h2_start, int heats = 3, const char* others = "09:00:00") {
        const fs::path fo = temp_dir() / "fo";
        fs::create_directories(fo);
        std::string text =
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><Kelpwave_marathon_file>";
        for (int i = 1; i <= heats; ++i)
            text += "<heat id=\"" + std::to_string(i) + "\"><heat_num>H" + std::to_string(i) +
                    "</heat_num><heat_name>Class " + std::to_string(i) +
                    "</heat_name><heat_highcompetitor>" + std::to_string(150 * i) +
                    "</heat_highcompetitor><heat_start>" + (i == 2 ? h2_start : others) +
                    "</heat_start></heat>";
        text += "</Kelpwave_marathon_file>";
        std::ofstream(fo / "marathon.xml", std::ios::binary | std::ios::trunc) << text;
        Write_Ini_Value("Dedoz", "fo_data_folder", fo.string(), g_Ini_file_path);
        return fo / "marathon.xml";
    }
    // A Ctrl+click on a start box; over a start the plan holds, its question answered OK.
    void ctrl_click_start(Form_Kelpwave_marathon& r, int row) {
        std::string held;
        if (r.Marathon_File_Present) r.plan().Read(row, Marathon_Plan::kHeatStart, held);
        if (!held.empty() && held != Now_Time_Text())
            dialogs.answer_msgbox(platform::dialogs::vbOK);
        QTest::mouseClick(r.Text_start[row], Qt::LeftButton, Qt::ControlModifier);
    }
    std::string plan_value(int heat, const char* field) {
        Marathon_Plan p;
        EXPECT_TRUE(p.Load(g_Marathon_XML_Path));
        std::string v;
        p.Read(heat, field, v);
        return v;
    }
    // A recording open, Set Time showing its field at 10:30:00,00, and the registration
    // window active: where the official registers finishes.
    void registering(Form_Kelpwave_marathon& r) {
        ASSERT_NO_FATAL_FAILURE(open_recording());
        kw::marathon::settime_window_if_loaded()->Set_Field_Time("10:30:00,00", 37800000);
        kw::test::activate(r);
        ASSERT_TRUE(kw::test::pump_until([&] { return r.isActiveWindow(); }));
    }
    // The results file as it is on the disk.
    std::string results_on_disk() const {
        Class_Kelpwave_result_XML file;
        file.Load_Existing_XML(temp_results().string());
        return file.XML();
    }
};

TEST_F(Registration, RowClicksSelectAndHandTheHeatToTheFinishWindow) {
    auto& r = registration();
    auto& st = *kw::marathon::settime_window_if_loaded();
    EXPECT_EQ(r.last_Selected_Heat, 1);
    EXPECT_EQ(st.Lbl_heatID->text().toStdString(), "H1");
    QTest::mouseClick(r.Text_heat[2], Qt::LeftButton);
    EXPECT_FALSE(r.Is_Selected(1));
    EXPECT_TRUE(r.Is_Selected(2));
    EXPECT_EQ(st.Lbl_heatname->text().toStdString(), "Class 2");
    QTest::mouseClick(r.Text_heat[3], Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(r.Is_Selected(2) && r.Is_Selected(3));
    QTest::mouseClick(r.Label_heats, Qt::LeftButton);
    EXPECT_EQ(r.last_Selected_Heat, 0);
    EXPECT_FALSE(r.Is_Selected(2) || r.Is_Selected(3));

    // Find Heat selects the competitor's heat by the bounds.
    st.Text_kanoe_num->setText("299");
    st.Command_find_heat->click();
    EXPECT_EQ(r.last_Selected_Heat, 2);
    EXPECT_EQ(st.Lbl_heatID->text().toStdString(), "H2");
    st.Text_kanoe_num->setText("300");  // at the empty bound of heat 3: no heat
    dialogs.answer_msgbox();
    st.Command_find_heat->click();
    EXPECT_EQ(r.last_Selected_Heat, 2);
    EXPECT_EQ(dialogs.messages().back(), "No heat found for competitor 300!");
}

// Each column's heading stands over its own column, whatever the font: "Start at" over
// the start boxes, not over the heat names.
TEST_F(Registration, TheStartHeadingStandsOverTheStartBoxes) {
    auto& r = registration();
    r.Show();
    const QLabel* heading = nullptr;
    for (const QLabel* l : r.findChildren<QLabel*>())
        if (l->isVisibleTo(&r) && l->text().contains("Start at")) heading = l;
    ASSERT_NE(heading, nullptr);
    const QString before = heading->text().left(heading->text().indexOf("Start at"));
    const int x =
        heading->mapTo(&r, QPoint(0, 0)).x() + heading->fontMetrics().horizontalAdvance(before);
    const QWidget& box = *r.Text_start[1];
    const int left = box.mapTo(&r, QPoint(0, 0)).x();
    EXPECT_GE(x, left - 4);
    EXPECT_LT(x, left + box.width());
    EXPECT_LT(heading->mapTo(&r, QPoint(0, 0)).y(), box.mapTo(&r, QPoint(0, 0)).y());
}

TEST_F(Registration, AControlBoxStartRegistersTheStartAtOnce) {
    auto& r = registration();
    auto& st = *kw::marathon::settime_window_if_loaded();
    r.Show();
    QTest::mouseClick(r.Text_heat[2], Qt::LeftButton);
    r.Start_From_box();
    EXPECT_EQ(r.Text_start[2]->text().toStdString(), "10:20:30");
    EXPECT_EQ(plan_value(2, Marathon_Plan::kHeatStart), "10:20:30") << "in the plan file at once";
    EXPECT_EQ(st.Label_starttime->text().toStdString(), "10:20:30");
    EXPECT_EQ(plan_value(1, Marathon_Plan::kHeatStart), "09:00:00");

    // With no row selected no row is touched.
    QTest::mouseClick(r.Label_heats, Qt::LeftButton);
    clock.advance(5000);
    r.Start_From_box();
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(r.Text_start[i]->text().toStdString(), i == 2 ? "10:20:30" : "09:00:00");
    EXPECT_EQ(dialogs.pending(), 0u);
}

TEST_F(Registration, FindHeatComparesNumbersAndTheEntryTakesTheStartOfTheHeatShown) {
    auto& r = registration();
    auto& st = *kw::marathon::settime_window_if_loaded();
    open_recording();
    st.Set_Field_Time(" 9:45:00,00", 35100000);  // shown while heat 1 (09:00:00) is selected
    EXPECT_EQ(st.Label_elapsed->text().toStdString(), " 45:00,00");
    st.Text_kanoe_num->setText("200");
    st.Command_find_heat->click();
    EXPECT_EQ(r.last_Selected_Heat, 2);
    EXPECT_EQ(st.Label_elapsed->text().toStdString(), " 15:00,00") << "from heat 2's start";
    st.Command_XML->click();
    const pugi::xml_node c =
        st.Result_XML.document().select_node("//competitor[@nbr='200']").node();
    EXPECT_STREQ(c.child_value("elapsed_time"), "15:00,00");

    // As numbers: 1000 is above every bound, 50 below the first.
    dialogs.answer_msgbox();
    st.Text_kanoe_num->setText("1000");
    st.Command_find_heat->click();
    EXPECT_EQ(dialogs.messages().back(), "No heat found for competitor 1000!");
    EXPECT_EQ(r.last_Selected_Heat, 2);
    st.Text_kanoe_num->setText("50");
    st.Command_find_heat->click();
    EXPECT_EQ(r.last_Selected_Heat, 1);

    // A start stamped by Ctrl+click reaches the plan and the finish-time window at once.
    ctrl_click_start(r, 1);
    EXPECT_EQ(r.Text_start[1]->text().toStdString(), "10:20:30");
    EXPECT_EQ(plan_value(1, Marathon_Plan::kHeatStart), "10:20:30");
    EXPECT_EQ(st.Label_starttime->text().toStdString(), "10:20:30");
    EXPECT_EQ(st.Label_elapsed->text().toStdString().substr(0, 1), "-");
    EXPECT_EQ(dialogs.pending(), 0u);
}

// A save that fails is said once per change, naming the file that could not be written
// and why; the window and Set Time show what the plan on disk holds.
TEST_F(Registration, AFailedSaveSaysSoOnceAndTheWindowShowsWhatTheFileHolds) {
    auto& r = registration();
    auto& st = *kw::marathon::settime_window_if_loaded();
    r.Show();
    QTest::mouseClick(r.Text_heat[2], Qt::LeftButton);
    const std::string temp = g_Marathon_XML_Path + ".tmp";
    fs::create_directories(temp);  // no temporary file can be made
    const auto not_saved = [&] {
        std::vector<std::string> said;
        for (const std::string& m : dialogs.messages())
            if (m.find("not saved") != std::string::npos) said.push_back(m);
        return said;
    };
    const std::string expected = "Marathon file not saved! (smf)\r\n" + temp + "\r\n";
    // The control box's start, then a heat name typed and left.
    dialogs.answer_msgbox();
    r.Start_From_box();
    ASSERT_EQ(not_saved().size(), 1u);
    EXPECT_EQ(not_saved()[0].rfind(expected, 0), 0u) << not_saved()[0];
    EXPECT_GT(not_saved()[0].size(), expected.size()) << "no reason given";
    EXPECT_EQ(plan_value(2, Marathon_Plan::kHeatStart), "09:30:00");
    EXPECT_EQ(r.Text_start[2]->text().toStdString(), "09:30:00");
    EXPECT_EQ(st.Label_starttime->text().toStdString(), "09:30:00");
    r.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&r));
    r.Text_heat_name[3]->setFocus();
    QTest::keyClicks(r.Text_heat_name[3], "X");
    dialogs.answer_msgbox();
    r.Text_heat_name[1]->setFocus();
    EXPECT_EQ(not_saved().size(), 2u) << dialogs.messages().back();
    EXPECT_EQ(plan_value(3, Marathon_Plan::kHeatName), "Class 3");
    EXPECT_EQ(r.Text_heat_name[3]->text().toStdString(), "Class 3");
}

// A start for a heat whose plan has no start node is said in plain words; the box and
// Set Time show what the plan holds (no start).
TEST_F(Registration, AStartForAHeatWithoutItsStartNodeIsSaidPlainly) {
    auto& r = registration([](std::string& text) {
        const std::string node = "<heat_start>09:30:00</heat_start>";
        text.erase(text.find(node), node.size());
    });
    auto& st = *kw::marathon::settime_window_if_loaded();
    r.Show();
    QTest::mouseClick(r.Text_heat[2], Qt::LeftButton);
    dialogs.answer_msgbox();
    r.Start_From_box();
    EXPECT_EQ(dialogs.messages().back(),
              "The heat plan has no start time for heat 2, so nothing can be entered there.\r\n" +
                  g_Marathon_XML_Path);
    EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form"));
    EXPECT_EQ(r.Text_start[2]->text().toStdString(), "");
    EXPECT_EQ(st.Label_starttime->text().toStdString(), "");
    EXPECT_EQ(dialogs.pending(), 0u);
}

TEST_F(Registration, TheTitleBarCloseLeavesBothWindowsWhereTheyAre) {
    auto& r = registration();
    auto& st = *kw::marathon::settime_window_if_loaded();
    for (platform::Form* w :
         {static_cast<platform::Form*>(&r), static_cast<platform::Form*>(&st)}) {
        w->Show();
        EXPECT_FALSE(w->close()) << w->Name();
        EXPECT_TRUE(w->isVisible()) << w->Name();
        EXPECT_TRUE(platform::forms::IsLoaded(w->Name())) << w->Name();
    }
}

// Shown beside the window that keeps the keyboard, the clock shows the time at once, not
// at the timer's first tick 15 s later.
TEST_F(Registration, TheClockShowsTheTimeAsSoonAsTheWindowIsShown) {
    auto& r = registration();
    r.Show_without_activation();
    ASSERT_NE(QApplication::activeWindow(), &r);
    EXPECT_EQ(r.Label_PC_time->text().toStdString(), "10:20");
}

TEST_F(Registration, CreateRaceNameBoundsColoursClockAndStop) {
    auto& r = registration();
    kw::test::activate(r);
    EXPECT_EQ(r.Label_PC_time->text().toStdString(), "10:20") << "the clock at activation";
    EXPECT_TRUE(r.Timer1->isActive());
    EXPECT_EQ(r.Timer1->interval(), 15000);

    // The race name is saved as it is typed.
    r.Text_racename->setFocus();
    r.Text_racename->selectAll();
    QTest::keyClicks(r.Text_racename, "Lake Cup");
    Marathon_Plan p;
    ASSERT_TRUE(p.Load(g_Marathon_XML_Path));
    std::string v;
    ASSERT_TRUE(p.Read_Event_Name(v));
    EXPECT_EQ(v, "Lake Cup");

    // A bound goes into the plan file when its box is left (only in a named row).
    for (int row : {1, 4}) {
        r.Text_competitor[row]->setFocus();
        r.Text_competitor[row]->setText("500");
        r.Text_heat_name[row]->setFocus();
        r.Text_racename->setFocus();  // leaving the name box saves
    }
    EXPECT_EQ(plan_value(1, Marathon_Plan::kHighCompetitor), "500");
    EXPECT_EQ(plan_value(4, Marathon_Plan::kHighCompetitor), "") << "a row without a name";

    // Start boxes: blue for what leaving the box takes, red for anything else.
    const std::pair<const char*, const char*> colours[] = {
        {"10:00:00", "blue"},          {"9:5", "blue"}, {"2024-06-01 10:20:30", "blue"},
        {"2024-06-01", "blue"},        {"soon", "red"}, {"", "red"},
        {"2024-06-01 25:00:00", "red"}};
    for (const auto& [text, colour] : colours) {
        r.Text_start[3]->setText(text);
        EXPECT_NE(r.Text_start[3]->styleSheet().toStdString().find(colour), std::string::npos)
            << text;
    }
    r.Text_start[3]->setText("09:00:00");

    // Stop saves and fills the rows again from the plan.
    r.Text_competitor[2]->setText("999");  // never left: not in the plan
    r.Cmd_stop->click();
    EXPECT_EQ(r.Stop_Time, "10:20:30");
    EXPECT_EQ(r.Text_competitor[2]->text().toStdString(), "300");

    // "Create marathon file" replaces the plan (it holds starts: asked): the race name stays.
    dialogs.answer_msgbox(platform::dialogs::vbOK);
    r.item_create->trigger();
    EXPECT_EQ(plan_value(1, Marathon_Plan::kHeatNum), "");
    ASSERT_TRUE(p.Load(g_Marathon_XML_Path));
    ASSERT_TRUE(p.Read_Event_Name(v));
    EXPECT_EQ(v, "Lake Cup");
    EXPECT_EQ(r.Text_heat[1]->text().toStdString(), "");
    EXPECT_EQ(r.last_Selected_Heat, 0);
    EXPECT_EQ(dialogs.pending(), 0u);
}

TEST_F(Registration, RenamingTheResultsTextFileCleansOnlyItsName) {
    const fs::path folder = temp_dir() / "race-day, 1";
    fs::create_directories(folder);
    g_Marathon_CSV_Path = (folder / "marathon_results.csv").string();
    std::ofstream(g_Marathon_CSV_Path) << "7,K1\r\n";
    auto& r = registration();
    dialogs.answer_msgbox();
    r.item_rename->trigger();
    const fs::path renamed = folder / "marathon_results2024_06_01.csv";
    EXPECT_EQ(dialogs.messages().back(),
              "Renamed: \r\n" + g_Marathon_CSV_Path + "\r\nto : \r\n" + renamed.string());
    EXPECT_TRUE(fs::exists(renamed));
    EXPECT_FALSE(fs::exists(g_Marathon_CSV_Path));
    EXPECT_EQ(dialogs.pending(), 0u);
}

TEST_F(Registration, CopyFromTheFrontOfficeAsksBeforeReplacingThePlan) {
    const fs::path fo = temp_dir() / "fo";
    fs::create_directories(fo);
    Marathon_Plan remote;
    remote.Create_Kelpwave_Marathon_File("fo");
    remote.Write(1, Marathon_Plan::kHeatNum, "FO1");
    ASSERT_TRUE(remote.Save((fo / "marathon.xml").string()));
    Write_Ini_Value("Dedoz", "fo_data_folder", fo.string(), g_Ini_file_path);
    auto& r = registration();
    EXPECT_EQ(r.Label_fodf_status->text().toStdString(), "Local");

    dialogs.answer_msgbox(platform::dialogs::vbCancel);
    r.item_copy_fo->trigger();
    const auto& ask = dialogs.shown().back();
    EXPECT_TRUE(ask.style & platform::dialogs::vbDefaultButton2) << "Cancel is the default";
    EXPECT_EQ(plan_value(1, Marathon_Plan::kHeatNum), "H1");
    EXPECT_EQ(r.Text_heat[1]->text().toStdString(), "H1");

    dialogs.answer_msgbox(platform::dialogs::vbOK);
    dialogs.answer_msgbox();
    r.item_copy_fo->trigger();
    EXPECT_EQ(dialogs.messages().back(), (fo / "marathon.xml").string() + " copied into this PC!");
    EXPECT_EQ(plan_value(1, Marathon_Plan::kHeatNum), "FO1");
    EXPECT_EQ(r.Text_heat[1]->text().toStdString(), "FO1");
}

// The front-office folder left at its default, this PC's own data folder, says so; its
// plan is the one in use and is not offered to be copied onto itself.
TEST_F(Registration, TheDataFolderAsFrontOfficeFolderOffersNothingToCopy) {
    auto& r = registration();
    EXPECT_EQ(r.Label_fodf_status->text().toStdString(), "This PC's own data folder");
    const std::string before = slurp(g_Marathon_XML_Path);
    dialogs.answer_msgbox();
    r.item_copy_fo->trigger();
    EXPECT_NE(dialogs.messages().back().find("is this PC's own data folder"), std::string::npos)
        << dialogs.messages().back();
    EXPECT_EQ(slurp(g_Marathon_XML_Path), before);
    EXPECT_EQ(dialogs.pending(), 0u);
}

// On a PC without a plan the first copy from the front office gives Set Time the plan's
// first heat, as the load does, without a click on a row.
TEST_F(Registration, TheFirstFrontOfficeCopyOnAPCWithoutAPlanGivesSetTimeAHeat) {
    front_office("09:30:00");
    dialogs.answer_msgbox();  // "No Marathon XML file found!"
    auto& r = platform::form<Form_Kelpwave_marathon>();
    auto& st = settime();
    st.Set_Heat("", "", "");
    dialogs.answer_msgbox();
    r.item_copy_fo->trigger();
    ASSERT_NE(dialogs.messages().back().find(" copied into this PC!"), std::string::npos)
        << dialogs.messages().back();
    EXPECT_EQ(st.Lbl_heatID->text().toStdString(), "H1");
    EXPECT_EQ(st.Label_starttime->text().toStdString(), "09:00:00");
    EXPECT_TRUE(r.Is_Selected(1));
    EXPECT_EQ(dialogs.pending(), 0u);
}

// A front office's plan that does not load (cut short) replaced the local plan, was
// reported as copied, and took edits that were never saved: it is refused, saying why,
// and the local plan stays in use.
TEST_F(Registration, AFrontOfficePlanThatDoesNotLoadLeavesThePlanOfThisPC) {
    const fs::path fo = temp_dir() / "fo";
    fs::create_directories(fo);
    Marathon_Plan remote;
    remote.Create_Kelpwave_Marathon_File("fo");
    ASSERT_TRUE(remote.Save((fo / "marathon.xml").string()));
    const std::string whole = slurp(fo / "marathon.xml");
    std::ofstream(fo / "marathon.xml", std::ios::binary | std::ios::trunc)
        << whole.substr(0, whole.size() / 2);
    Write_Ini_Value("Dedoz", "fo_data_folder", fo.string(), g_Ini_file_path);
    auto& r = registration();
    const std::string local = slurp(g_Marathon_XML_Path);

    dialogs.answer_msgbox();
    r.item_copy_fo->trigger();
    ASSERT_EQ(dialogs.messages().size(), 2u) << "no question, one message";
    EXPECT_EQ(dialogs.messages().back().rfind("Marathon file of the front office not copied!\r\n" +
                                                  (fo / "marathon.xml").string() + "\r\n",
                                              0),
              0u)
        << dialogs.messages().back();
    EXPECT_NE(dialogs.messages().back().find("The heat plan of this PC stays."), std::string::npos);
    EXPECT_EQ(slurp(g_Marathon_XML_Path), local);
    EXPECT_FALSE(fs::exists(g_Marathon_XML_Path + ".tmp"));

    // The plan of this PC still takes edits.
    r.Show();
    r.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&r));
    r.Text_heat_name[1]->setFocus();
    r.Text_heat_name[1]->setText("Class 1b");
    r.Text_heat[2]->setFocus();
    EXPECT_EQ(plan_value(1, Marathon_Plan::kHeatName), "Class 1b");
    EXPECT_EQ(dialogs.pending(), 0u);
}

// The loader alone judges the plan on this PC. A plan it refuses goes aside, is said
// once, and work goes on in a new, empty plan that takes edits.
TEST_F(MarathonWindows, APlanTheLoaderRefusesGoesAsideAndANewPlanTakesEdits) {
    const std::string head = "<Kelpwave_marathon_file><event_name>";
    const std::string tail =
        "</event_name><heat id=\"1\"><heat_num>H1</heat_num><heat_name>K</heat_name>"
        "</heat></Kelpwave_marathon_file>";
    const std::pair<const char*, std::string> cases[] = {
        {"windows-1252 bytes without a declaration", head + "Caf\xE9" + tail},
        {"a reference to character 0", head + "a&#0;b" + tail},
        {"a surrogate reference", head + "a&#xD800;b" + tail},
        {"an encoding not supported",
         "<?xml version=\"1.0\" encoding=\"x-klingon\"?>" + head + "Cup" + tail},
        {"too short to be a plan", "<a/>"},
    };
    int n = 0;
    for (const auto& [what, file] : cases) {
        SCOPED_TRACE(what);
        std::ofstream(g_Marathon_XML_Path, std::ios::binary | std::ios::trunc) << file;
        const size_t said = dialogs.messages().size();
        dialogs.answer_msgbox();              // the plan
        if (n == 0) dialogs.answer_msgbox();  // the finish-time window's new results file
        auto& r = platform::form<Form_Kelpwave_marathon>();
        const fs::path aside = temp_dir() / (std::string("marathon_damaged_240601102030") +
                                             (n ? "_" + std::to_string(n + 1) : "") + ".xml");
        ++n;
        const auto msgs = dialogs.messages();
        ASSERT_GE(msgs.size(), said + 1);
        const std::string& plan_msg = msgs[said];
        EXPECT_EQ(plan_msg.rfind("Marathon file not loaded!\r\n" + g_Marathon_XML_Path, 0), 0u)
            << plan_msg;
        EXPECT_NE(plan_msg.find("moved to " + aside.string()), std::string::npos) << plan_msg;
        EXPECT_EQ(slurp(aside), file);
        EXPECT_TRUE(r.Marathon_File_Present);

        kw::test::activate(r);
        ASSERT_TRUE(kw::test::pump_until([&] { return r.isActiveWindow(); }));
        r.Text_heat_name[1]->setFocus();
        QTest::keyClicks(r.Text_heat_name[1], "K2");
        r.Text_competitor[1]->setFocus();
        Marathon_Plan p;
        ASSERT_TRUE(p.Load(g_Marathon_XML_Path));
        std::string v;
        EXPECT_TRUE(p.Read(1, Marathon_Plan::kHeatName, v));
        EXPECT_EQ(v, "K2");
        EXPECT_EQ(dialogs.pending(), 0u);
        ASSERT_TRUE(platform::Unload(r));
    }
}

// A typed start that cannot be read puts back the start the plan holds now, whatever
// stamped it after the box got the focus: a Ctrl+click or the control box's button.
TEST_F(Registration, ARefusedStartPutsBackWhatThePlanHoldsNow) {
    auto& r = registration();
    kw::test::activate(r);
    ASSERT_TRUE(kw::test::pump_until([&] { return r.isActiveWindow(); }));
    struct Case {
        const char* what;
        std::function<void()> stamp;
    };
    const Case cases[] = {
        {"Ctrl+click", [&] { ctrl_click_start(r, 2); }},
        {"the box's start button", [&] { r.Start_From_box(); }},
    };
    int32_t minute = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock.set_now({2024, 6, 1, 10, 21 + minute++, 30});
        const std::string stamped = "10:2" + std::to_string(minute) + ":30";
        QTest::mouseClick(r.Text_heat[2], Qt::LeftButton);
        QTest::mouseClick(r.Text_start[2], Qt::LeftButton);
        ASSERT_TRUE(kw::test::pump_until([&] { return r.Text_start[2]->hasFocus(); }));
        c.stamp();
        ASSERT_EQ(r.Text_start[2]->text().toStdString(), stamped);
        ASSERT_EQ(plan_value(2, Marathon_Plan::kHeatStart), stamped);
        r.Text_start[2]->end(false);
        QTest::keyClick(r.Text_start[2], Qt::Key_X);  // one stray key
        dialogs.answer_msgbox();
        r.Text_heat_name[2]->setFocus();
        EXPECT_EQ(dialogs.messages().back(),
                  "Can't read start time " + stamped + "x! Type it as hh:mm:ss.");
        EXPECT_EQ(r.Text_start[2]->text().toStdString(), stamped);
        // In and out again: the plan keeps the stamped start.
        r.Text_start[2]->setFocus();
        r.Text_heat_name[2]->setFocus();
        EXPECT_EQ(plan_value(2, Marathon_Plan::kHeatStart), stamped);
        EXPECT_EQ(kw::marathon::settime_window_if_loaded()->shown_heat().start, stamped);
    }
    EXPECT_EQ(dialogs.pending(), 0u);
}

// A plan with heats 1 and 2 only (and no event name) at the start: a key where the
// plan has no node is said in plain words, and the box shows what the plan holds.
TEST_F(Registration, AKeyWhereThePlanHasNoNodeIsSaidPlainly) {
    auto& r = registration([](std::string& text) {
        text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><Kelpwave_marathon_file>";
        for (int i = 1; i <= 2; ++i)
            text += "<heat id=\"" + std::to_string(i) + "\"><heat_num>H" + std::to_string(i) +
                    "</heat_num><heat_name>C" + std::to_string(i) +
                    "</heat_name><heat_highcompetitor>150</heat_highcompetitor>"
                    "<heat_start>09:00:00</heat_start></heat>";
        text += "</Kelpwave_marathon_file>";
    });
    kw::test::activate(r);
    ASSERT_TRUE(kw::test::pump_until([&] { return r.isActiveWindow(); }));
    struct Case {
        QLineEdit* box;
        const char* what;
    };
    const Case cases[] = {
        {r.Text_heat[3], "heat 3"},
        {r.Text_heat_name[3], "heat 3"},
        {r.Text_racename, "event name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.box->setFocus();
        dialogs.answer_msgbox();
        QTest::keyClick(c.box, Qt::Key_A);
        EXPECT_EQ(dialogs.messages().back(), "The heat plan has no " + std::string(c.what) +
                                                 ", so nothing can be entered there.\r\n" +
                                                 g_Marathon_XML_Path);
        EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form"));
        EXPECT_EQ(c.box->text().toStdString(), "") << "the row shows what the plan holds";
    }
    r.Text_heat_name[1]->setFocus();
    EXPECT_EQ(slurp(g_Marathon_XML_Path).find("heat id=\"3\""), std::string::npos);
    EXPECT_EQ(slurp(g_Marathon_XML_Path).find("event_name"), std::string::npos);
    EXPECT_EQ(dialogs.pending(), 0u);
}

// "Create marathon file" and the copy from the front office over a plan holding
// registered starts ask first (Cancel the default) and keep the replaced plan beside the
// new one under a dated name; over a plan without starts Create asks nothing and the
// copy asks whether to replace, keeping nothing.
TEST_F(Registration, ReplacingRegisteredStartsAsksAndKeepsThePlan) {
    front_office("", 1, "");
    auto& r = registration();
    const fs::path kept = temp_dir() / "marathon_replaced_240601102030.xml";
    struct Path {
        const char* what;
        std::function<void(bool replaced)> act;
        const char* heat_1;  // Heat ID of heat 1 in the new plan
        bool asks_without_starts;
    };
    const Path paths[] = {
        {"Create", [&](bool) { r.item_create->trigger(); }, "", false},
        {"copy from the front office",
         [&](bool replaced) {
             if (replaced) dialogs.answer_msgbox();  // "... copied into this PC!"
             r.item_copy_fo->trigger();
         },
         "H1", true},
    };
    struct Case {
        const char* what;
        bool starts;
        int answer;
        bool replaced;
    };
    // The third finds the new plan the second made: no starts in it.
    const Case cases[] = {
        {"starts, Cancel", true, platform::dialogs::vbCancel, false},
        {"starts, OK", true, platform::dialogs::vbOK, true},
        {"no starts", false, platform::dialogs::vbOK, true},
    };
    for (const Path& p : paths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.what) + ": " + c.what);
            if (c.starts) {
                ctrl_click_start(r, 2);
                fs::remove(kept);  // the start the click replaced, kept under the same name
            }
            r.Text_heat[1]->setText("Z");
            ASSERT_TRUE(r.Save_Marathon_File());
            const std::string old = slurp(g_Marathon_XML_Path);
            const size_t said = dialogs.shown().size();
            const bool asks = c.starts || p.asks_without_starts;
            if (asks) dialogs.answer_msgbox(c.answer);
            p.act(c.replaced);
            if (asks) {
                ASSERT_GT(dialogs.shown().size(), said);
                const auto& q = dialogs.shown()[said];
                EXPECT_TRUE(q.style & platform::dialogs::vbDefaultButton2);
                EXPECT_EQ(q.prompt.find(kept.string()) != std::string::npos, c.starts) << q.prompt;
            } else {
                EXPECT_EQ(dialogs.shown().size(), said);
            }
            EXPECT_EQ(plan_value(1, Marathon_Plan::kHeatNum), c.replaced ? p.heat_1 : "Z");
            EXPECT_EQ(fs::exists(kept), c.starts && c.replaced);
            if (fs::exists(kept)) {
                EXPECT_EQ(slurp(kept), old);
                Marathon_Plan k;
                ASSERT_TRUE(k.Load(kept.string()));
                std::string v;
                k.Read(2, Marathon_Plan::kHeatStart, v);
                EXPECT_EQ(v, "10:20:30");
                fs::remove(kept);
            }
            EXPECT_EQ(dialogs.pending(), 0u);
        }
    }
}

// A Ctrl+click on a start box over a registered start asks first, Cancel by default: Cancel
// leaves the start as it was everywhere, OK stamps the click's moment and keeps the plan as
// it stood, which the question names with the old start to type back. An empty start box is
// stamped without a question. The clock reads 10:20:30.
TEST_F(Registration, ACtrlClickOverARegisteredStartAsksAndKeepsTheOldStart) {
    auto& r = registration();
    ASSERT_NO_FATAL_FAILURE(registering(r));
    QTest::mouseClick(r.Text_heat[2], Qt::LeftButton);
    auto& st = *kw::marathon::settime_window_if_loaded();
    const fs::path kept = temp_dir() / "marathon_replaced_240601102030.xml";
    struct Case {
        const char* what;
        int answer;         // 0: no question
        const char* start;  // heat 2's start afterwards, in the plan, the box and Set Time
    };
    const Case cases[] = {{"Cancel", platform::dialogs::vbCancel, "09:30:00"},
                          {"OK", platform::dialogs::vbOK, "10:20:30"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = slurp(g_Marathon_XML_Path);
        const size_t said = dialogs.shown().size();
        dialogs.answer_msgbox(c.answer);
        QTest::mouseClick(r.Text_start[2], Qt::LeftButton, Qt::ControlModifier);
        ASSERT_EQ(dialogs.shown().size(), said + 1);
        const auto& q = dialogs.shown()[said];
        EXPECT_TRUE(q.style & platform::dialogs::vbDefaultButton2);
        EXPECT_NE(q.prompt.find("Heat H2 already started at 09:30:00. Register 10:20:30"),
                  std::string::npos)
            << q.prompt;
        EXPECT_NE(
            q.prompt.find(kept.string() + "; typing 09:30:00 into the start box restores it."),
            std::string::npos)
            << q.prompt;
        EXPECT_EQ(plan_value(2, Marathon_Plan::kHeatStart), c.start);
        EXPECT_EQ(r.Text_start[2]->text().toStdString(), c.start);
        EXPECT_EQ(st.Label_starttime->text().toStdString(), c.start);
        EXPECT_EQ(fs::exists(kept), c.answer == platform::dialogs::vbOK);
        if (fs::exists(kept)) {
            EXPECT_EQ(slurp(kept), before);
        }
        EXPECT_EQ(dialogs.pending(), 0u);
    }
    // No start registered: stamped at once.
    r.Text_start[3]->setFocus();
    r.Text_start[3]->setText("");
    r.Text_heat_name[3]->setFocus();
    ASSERT_EQ(plan_value(3, Marathon_Plan::kHeatStart), "");
    const size_t said = dialogs.shown().size();
    QTest::mouseClick(r.Text_start[3], Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(dialogs.shown().size(), said);
    EXPECT_EQ(plan_value(3, Marathon_Plan::kHeatStart), "10:20:30");
}

// Set time files a number only under the heat the plan puts it in (H1 below 150, H2 below
// 300, H3 without a bound takes the rest), else it says why and keeps the number, selected
// for the next typed to replace; a plan without bounds places no number.
TEST_F(Registration, SetTimeFilesANumberOnlyUnderTheHeatThePlanPutsItIn) {
    auto& r = registration();
    ASSERT_NO_FATAL_FAILURE(registering(r));
    auto& st = *kw::marathon::settime_window_if_loaded();
    struct Case {
        int row;
        const char* nbr;
        const char* said;  // "" when filed
    };
    const Case cases[] = {
        {2, "150", ""},
        {2, "149", "by the heat plan the number races in heat H1, not in heat H2."},
        {2, "300", "by the heat plan the number races in heat H3, not in heat H2."},
        {1, "20", ""},
        {1, "1000", "by the heat plan the number races in heat H3, not in heat H1."},
        {3, "1000", ""},
        {3, "12", "by the heat plan the number races in heat H1, not in heat H3."},
    };
    int filed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.nbr) + " in row " + std::to_string(c.row));
        QTest::mouseClick(r.Text_heat[c.row], Qt::LeftButton);
        clock.advance(3000);
        if (*c.said) dialogs.answer_msgbox();
        enter(st, c.nbr);
        if (*c.said) {
            EXPECT_EQ(dialogs.messages().back(), "Competitor " + std::string(c.nbr) +
                                                     " is not entered: " + c.said +
                                                     "\r\nCorrect the number, or press Find "
                                                     "Heat to show its heat.");
            EXPECT_EQ(st.Text_kanoe_num->selectedText(), QString(c.nbr));
        } else {
            ++filed;
        }
        EXPECT_EQ(st.Result_XML.Count_Competitor_Nodes(), filed);
        EXPECT_EQ(dialogs.pending(), 0u);
    }
    // A bound only for a later heat: the plan places no number.
    r.Text_competitor[1]->setFocus();
    r.Text_competitor[1]->setText("");
    r.Text_heat[1]->setFocus();
    ASSERT_EQ(plan_value(1, Marathon_Plan::kHighCompetitor), "");
    QTest::mouseClick(r.Text_heat[2], Qt::LeftButton);
    clock.advance(3000);
    enter(st, "5");
    EXPECT_EQ(st.Result_XML.Count_Competitor_Nodes(), filed + 1);
    EXPECT_EQ(dialogs.pending(), 0u);
}

// Plans the front office can send: each encoding of the stated set is read and copied,
// any other refused for its reason, and the plan of this PC stays.
TEST_F(Registration, FrontOfficePlansAreReadInTheirEncodingOrRefusedForIt) {
    const fs::path fo = temp_dir() / "fo";
    fs::create_directories(fo);
    Write_Ini_Value("Dedoz", "fo_data_folder", fo.string(), g_Ini_file_path);
    const auto plan_in = [](const std::string& decl, const std::string& name) {
        return "<?xml version=\"1.0\" encoding=\"" + decl +
               "\"?>\r\n<Kelpwave_marathon_file><event_name>Cup</event_name><heat id=\"1\">"
               "<heat_num>F1</heat_num><heat_name>" +
               name + "</heat_name></heat></Kelpwave_marathon_file>";
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* name;    // the heat name read, UTF-8; nullptr: refused
        const char* reason;  // in the refusal
    };
    const Case cases[] = {
        {"windows-1250", plan_in("windows-1250", "\x8A\xB9 \xE8"), "\xC5\xA0\xC4\x85 \xC4\x8D", ""},
        {"ISO-8859-2", plan_in("ISO-8859-2", "\xA9\xB1"), "\xC5\xA0\xC4\x85", ""},
        {"an unknown encoding", plan_in("x-klingon", "Cup"), nullptr,
         "encoding x-klingon is not supported"},
    };
    auto& r = registration();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(fo / "marathon.xml", std::ios::binary | std::ios::trunc) << c.bytes;
        const std::string local = slurp(g_Marathon_XML_Path);
        if (c.name) dialogs.answer_msgbox(platform::dialogs::vbOK);
        dialogs.answer_msgbox();
        r.item_copy_fo->trigger();
        if (c.name) {
            EXPECT_EQ(dialogs.messages().back(),
                      (fo / "marathon.xml").string() + " copied into this PC!");
            EXPECT_EQ(r.Text_heat_name[1]->text().toStdString(), c.name);
            // Saved again with an edit, it is still in its own encoding, and reads so.
            r.Text_heat[1]->setFocus();
            r.Text_heat[1]->setText("F2");
            r.Text_heat_name[1]->setFocus();
            const std::string saved = slurp(g_Marathon_XML_Path);
            EXPECT_NE(saved.find(std::string("encoding=\"") + c.what + "\""), std::string::npos);
            EXPECT_EQ(plan_value(1, Marathon_Plan::kHeatName), c.name);
        } else {
            EXPECT_NE(dialogs.messages().back().find(c.reason), std::string::npos)
                << dialogs.messages().back();
            EXPECT_EQ(slurp(g_Marathon_XML_Path), local);
        }
        EXPECT_EQ(dialogs.pending(), 0u);
    }
}

TEST_F(Registration, ABoundTypedAndLeftIsOnDiskAtOnce) {
    auto& r = registration();
    kw::test::activate(r);
    ASSERT_TRUE(kw::test::pump_until([&] { return r.isActiveWindow(); }));
    QTest::mouseClick(r.Text_competitor[1], Qt::LeftButton);
    ASSERT_TRUE(kw::test::pump_until([&] { return r.Text_competitor[1]->hasFocus(); }));
    r.Text_competitor[1]->selectAll();
    QTest::keyClicks(r.Text_competitor[1], "250");
    ASSERT_EQ(r.Text_competitor[1]->text().toStdString(), "250");
    // Left for the next bound, whose box saves nothing of its own: the program may die
    // now, and the plan on disk holds what was typed.
    QTest::mouseClick(r.Text_competitor[2], Qt::LeftButton);
    ASSERT_TRUE(kw::test::pump_until([&] { return r.Text_competitor[2]->hasFocus(); }));
    EXPECT_TRUE(kw::test::pump_until([&] {
        return plan_value(1, Marathon_Plan::kHighCompetitor) == "250";
    })) << plan_value(1, Marathon_Plan::kHighCompetitor);
    EXPECT_EQ(plan_value(2, Marathon_Plan::kHighCompetitor), "300");
    EXPECT_EQ(dialogs.pending(), 0u);
}

TEST_F(Registration, EditsReachThePlan) {
    auto& r = registration();
    r.Show();
    r.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&r));
    // A start time typed loosely is normalised when the box is left.
    r.Text_start[3]->setFocus();
    r.Text_start[3]->setText("9:5");
    r.Text_heat_name[3]->setFocus();
    EXPECT_EQ(r.Text_start[3]->text().toStdString(), "09:05:00");
    EXPECT_EQ(plan_value(3, Marathon_Plan::kHeatStart), "09:05:00");
    // What cannot be read is refused with a message; the box and the plan keep the start.
    r.Text_start[3]->setFocus();
    r.Text_start[3]->setText("10:20:30 PM");
    r.Text_heat_name[3]->setFocus();
    EXPECT_EQ(plan_value(3, Marathon_Plan::kHeatStart), "22:20:30");
    r.Text_start[3]->setFocus();
    r.Text_start[3]->setText("half past ten");
    dialogs.answer_msgbox();
    r.Text_heat_name[3]->setFocus();
    EXPECT_EQ(dialogs.messages().back(),
              "Can't read start time half past ten! Type it as hh:mm:ss.");
    EXPECT_EQ(r.Text_start[3]->text().toStdString(), "22:20:30");
    EXPECT_EQ(plan_value(3, Marathon_Plan::kHeatStart), "22:20:30");
    // An emptied box clears the start.
    r.Text_start[3]->setFocus();
    r.Text_start[3]->setText("");
    r.Text_heat_name[3]->setFocus();
    EXPECT_EQ(plan_value(3, Marathon_Plan::kHeatStart), "");
    // A Heat ID used by another row is refused.
    dialogs.answer_msgbox();
    r.Text_heat[3]->setFocus();
    r.Text_heat[3]->setText("H1");
    r.Text_heat_name[3]->setFocus();
    EXPECT_EQ(dialogs.messages().back(), "Duplicate Heat ID! H1");
    EXPECT_EQ(r.Text_heat[3]->text().toStdString(), "");
    EXPECT_EQ(plan_value(3, Marathon_Plan::kHeatNum), "H3") << "not saved";
}

// Every path that changes a heat's start or the whole plan leaves Set Time on the start
// the plan holds now, and an entry's elapsed time is worked out from it.
TEST_F(Registration, SetTimeTakesThePlansStartOnEveryPathThatChangesIt) {
    const fs::path fo = front_office("09:29:00");
    auto& r = registration();
    const auto st = [] { return kw::marathon::settime_window_if_loaded(); };
    ASSERT_NO_FATAL_FAILURE(registering(r));
    QTest::mouseClick(r.Text_heat[2], Qt::LeftButton);
    struct Case {
        const char* path;
        std::function<void()> act;
        int heat;           // the heat Set Time shows afterwards (0: none)
        const char* start;  // its start in the plan
    };
    const Case cases[] = {
        {"Ctrl+click", [&] { ctrl_click_start(r, 2); }, 2, "10:21:30"},
        {"typed",
         [&] {
             QTest::mouseClick(r.Text_start[2], Qt::LeftButton);
             r.Text_start[2]->selectAll();
             QTest::keyClicks(r.Text_start[2], "10:22");
             QTest::mouseClick(r.Text_heat_name[2], Qt::LeftButton);
         },
         2, "10:22:00"},
        {"box", [&] { r.Start_From_box(); }, 2, "10:23:30"},
        {"copy from the front office",
         [&] {
             dialogs.answer_msgbox(platform::dialogs::vbOK);  // over registered starts
             dialogs.answer_msgbox();
             r.item_copy_fo->trigger();
             EXPECT_EQ(dialogs.messages().back(), fo.string() + " copied into this PC!");
         },
         2, "09:29:00"},
        {"Close(rename)",
         [&] {
             dialogs.answer_msgbox();
             st()->Command_close->click();
             EXPECT_EQ(dialogs.messages().back(), "The result file is now closed");
         },
         2, "09:29:00"},
        {"load at start",
         [&] {
             ASSERT_TRUE(platform::Unload(r));
             Marathon_Plan p;
             ASSERT_TRUE(p.Load(g_Marathon_XML_Path));
             p.Write(1, Marathon_Plan::kHeatStart, "08:45:00");
             ASSERT_TRUE(p.Save(g_Marathon_XML_Path));
             platform::form<Form_Kelpwave_marathon>();
             // The finish-time window loaded again beside it shows the same heat.
             ASSERT_TRUE(platform::Unload(*st()));
             dialogs.answer_msgbox();  // "Loaded existing Marathon results file ..."
             platform::form<Frm_Kelpwave_Marathon_settime>().Set_Field_Time("10:30:00,00",
                                                                            37800000);
         },
         1, "08:45:00"},
        {"Create",
         [&] {
             dialogs.answer_msgbox(platform::dialogs::vbOK);  // over registered starts
             platform::form<Form_Kelpwave_marathon>().item_create->trigger();
         },
         0, ""},
    };
    int competitor = 0;  // numbers of the heat shown: H1 below 150, H2 from 150
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        clock.advance(60000);
        c.act();
        if (c.heat) {
            ASSERT_EQ(plan_value(c.heat, Marathon_Plan::kHeatStart), c.start);
        }
        EXPECT_EQ(st()->Lbl_heatID->text().toStdString(),
                  c.heat ? "H" + std::to_string(c.heat) : "");
        EXPECT_EQ(st()->Label_starttime->text().toStdString(), c.start);
        const std::string nbr = std::to_string((c.heat == 1 ? 100 : 200) + ++competitor);
        if (!c.heat) dialogs.answer_msgbox();
        enter(*st(), nbr.c_str());
        if (!c.heat) {
            EXPECT_EQ(dialogs.messages().back(), "No heat selected!");
            continue;
        }
        const pugi::xml_node e = st()->Result_XML.document()
                                     .select_node(("//competitor[@nbr='" + nbr + "']").c_str())
                                     .node();
        std::string want = kw::marathon::elapsed_text(c.start, 37800000);
        want.erase(0, want.find_first_not_of(' '));
        EXPECT_EQ(std::string(e.child_value("elapsed_time")), want);
        EXPECT_EQ(dialogs.pending(), 0u);
    }
}

// The results file says what each elapsed time was measured from: the heat keeps the
// start of its first entry (as back offices read it), and an entry measured from a start
// changed since then carries that start; an override measured from the heat's start again
// loses it. Elapsed times already stored stay as they were measured.
TEST_F(Registration, EachEntrySaysTheStartItsElapsedTimeWasMeasuredFrom) {
    auto& r = registration();
    auto& st = *kw::marathon::settime_window_if_loaded();
    ASSERT_NO_FATAL_FAILURE(registering(r));
    QTest::mouseClick(r.Text_heat[2], Qt::LeftButton);
    const auto entry = [&](const char* nbr) {
        return pugi::xml_node(
            st.Result_XML.document()
                .select_node(("//competitor[@nbr='" + std::string(nbr) + "']").c_str())
                .node());
    };
    enter(st, "231");  // from 09:30:00
    // The start moved by a Ctrl+click on the heat's start box (the clock reads 10:20:30).
    ctrl_click_start(r, 2);
    ASSERT_EQ(st.Label_starttime->text().toStdString(), "10:20:30");
    clock.advance(3000);
    enter(st, "232");
    const pugi::xml_node heat = st.Result_XML.document().select_node("//heat[@id='H2']").node();
    EXPECT_STREQ(heat.attribute("start_time").value(), "09:30:00");
    EXPECT_FALSE(entry("231").attribute("start_time"));
    EXPECT_STREQ(entry("231").child_value("elapsed_time"), "1:00:00,00");
    EXPECT_STREQ(entry("232").attribute("start_time").value(), "10:20:30");
    EXPECT_STREQ(entry("232").child_value("elapsed_time"), "09:30,00");
    // Attributes in order: nbr, then the start.
    EXPECT_STREQ(entry("232").first_attribute().name(), "nbr");
    EXPECT_NE(results_on_disk().find("<competitor nbr=\"232\" start_time=\"10:20:30\">"),
              std::string::npos)
        << results_on_disk();
    // The start typed back to the heat's: an override of 32 is measured from it again.
    QTest::mouseClick(r.Text_start[2], Qt::LeftButton);
    r.Text_start[2]->selectAll();
    QTest::keyClicks(r.Text_start[2], "09:30:00");
    QTest::mouseClick(r.Text_heat_name[2], Qt::LeftButton);
    ASSERT_EQ(st.Label_starttime->text().toStdString(), "09:30:00");
    clock.advance(3000);
    platform::forms::set_modal_handler([](platform::Form& f) {
        if (auto* d = dynamic_cast<frm_dualentry*>(&f)) d->Override->click();
    });
    dialogs.answer_msgbox();  // "New result saved"
    enter(st, "232");
    EXPECT_FALSE(entry("232").attribute("start_time"));
    EXPECT_STREQ(entry("232").child_value("elapsed_time"), "1:00:00,00");
    EXPECT_EQ(results_on_disk().find("start_time=\"10:20:30\""), std::string::npos)
        << results_on_disk();
}

// A front-office plan smaller than the one before (heats 1 and 2 over 1 to 3): the rows
// show what the plan holds and nothing more, Set Time leaves the heat that went, and a
// key or a start in a row the plan lacks is said in plain words.
TEST_F(Registration, ASmallerCopiedPlanLeavesNoOldRowUsable) {
    const fs::path fo = front_office("09:30:00", 2);
    auto& r = registration();
    auto& st = *kw::marathon::settime_window_if_loaded();
    kw::test::activate(r);
    ASSERT_TRUE(kw::test::pump_until([&] { return r.isActiveWindow(); }));
    QTest::mouseClick(r.Text_heat[3], Qt::LeftButton);
    ASSERT_EQ(st.Lbl_heatID->text().toStdString(), "H3");
    dialogs.answer_msgbox(platform::dialogs::vbOK);
    dialogs.answer_msgbox();
    r.item_copy_fo->trigger();
    ASSERT_EQ(dialogs.messages().back(), fo.string() + " copied into this PC!");
    for (QLineEdit* box : {r.Text_heat[3], r.Text_heat_name[3], r.Text_start[3],
                           r.Text_competitor[3], r.Text_racename})
        EXPECT_EQ(box->text().toStdString(), "") << box->objectName().toStdString();
    EXPECT_EQ(r.Text_competitor[2]->text().toStdString(), "300");
    EXPECT_FALSE(r.Is_Selected(3));
    EXPECT_EQ(st.Lbl_heatID->text().toStdString(), "") << "heat 3 is no longer in the plan";
    EXPECT_EQ(st.Label_starttime->text().toStdString(), "");
    // Clicked, the row the plan no longer holds is not selected either.
    const int16_t selected = r.last_Selected_Heat;
    QTest::mouseClick(r.Text_heat[3], Qt::LeftButton);
    EXPECT_FALSE(r.Is_Selected(3));
    EXPECT_EQ(r.last_Selected_Heat, selected);
    EXPECT_EQ(st.Lbl_heatID->text().toStdString(), "");

    const std::string path = "\r\n" + g_Marathon_XML_Path;
    struct Case {
        QLineEdit* box;
        std::function<void()> act;
        const char* said;
    };
    const Case cases[] = {
        {r.Text_heat[3], [&] { QTest::keyClick(r.Text_heat[3], Qt::Key_A); }, "heat 3"},
        {r.Text_heat_name[3], [&] { QTest::keyClick(r.Text_heat_name[3], Qt::Key_N); }, "heat 3"},
        {r.Text_competitor[3], [&] { QTest::keyClick(r.Text_competitor[3], Qt::Key_4); }, "heat 3"},
        {r.Text_start[3], [&] { ctrl_click_start(r, 3); }, "heat 3"},
        {r.Text_racename, [&] { QTest::keyClick(r.Text_racename, Qt::Key_L); }, "event name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box->objectName().toStdString());
        c.box->setFocus();
        dialogs.answer_msgbox();
        c.act();
        EXPECT_EQ(dialogs.messages().back(), "The heat plan has no " + std::string(c.said) +
                                                 ", so nothing can be entered there." + path);
        EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form")) << "no program-error report";
        EXPECT_EQ(c.box->text().toStdString(), "") << "the box shows what the plan holds";
    }
    r.Text_heat_name[1]->setFocus();
    EXPECT_EQ(slurp(g_Marathon_XML_Path).find("heat id=\"3\""), std::string::npos);
    EXPECT_EQ(dialogs.pending(), 0u);
}

}  // namespace

namespace {

ssize_t no_room(int, const void*, size_t, off_t) {
    errno = ENOSPC;
    return -1;
}

// On a full disk an entry is not counted: the count and the file keep what is on disk,
// the official is told in plain words, and the same competitor is set again once there
// is room. Closing the file on a full disk leaves it open, as it is on disk.
TEST_F(MarathonWindows, AnEntryCountsOnlyOnceItIsOnDisk) {
    auto& w = settime();
    open_recording();
    w.Set_Field_Time("10:05:12,34", 36312340);
    enter(w, "33");
    ASSERT_EQ(entries(w), "1 entry");
    const std::string before = slurp(temp_results());
    clock.advance(3000);

    struct Reset {
        ~Reset() { kw::set_disk_calls({}); }
    } reset;
    kw::set_disk_calls({no_room, nullptr});
    dialogs.answer_msgbox();
    enter(w, "34");
    const std::string said = dialogs.messages().back();
    EXPECT_EQ(said.rfind("Competitor 34 is not entered: the results file " +
                             temp_results().string() + " could not be written (",
                         0),
              0u)
        << said;
    EXPECT_NE(said.find(std::strerror(ENOSPC)), std::string::npos) << said;
    EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form")) << "no program-error report";
    EXPECT_EQ(entries(w), "1 entry");
    EXPECT_EQ(w.Result_XML.Count_Competitor_Nodes(), 1);
    EXPECT_EQ(slurp(temp_results()), before);

    dialogs.answer_msgbox();
    w.Command_close->click();
    EXPECT_EQ(dialogs.messages().back().rfind("The result file could not be closed: ", 0), 0u);
    EXPECT_EQ(slurp(temp_results()), before);

    // An override of competitor 33 at another field: the earlier entry stays.
    w.Set_Field_Time("10:06:00,00", 36360000);
    int dual = 0;
    platform::forms::set_modal_handler([&](platform::Form& f) {
        ++dual;
        dialogs.answer_msgbox();
        static_cast<frm_dualentry&>(f).Override->click();
    });
    enter(w, "33");
    EXPECT_EQ(dual, 1);
    EXPECT_EQ(dialogs.messages().back().rfind("The earlier entry of competitor 33 stays: ", 0), 0u)
        << dialogs.messages().back();
    EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form")) << "no program-error report";
    EXPECT_STREQ(w.Result_XML.document()
                     .select_node("//competitor[@nbr='33']")
                     .node()
                     .child_value("elapsed_time"),
                 "05:12,34");
    EXPECT_EQ(slurp(temp_results()), before);

    kw::set_disk_calls({});
    enter(w, "34");  // no duplicate dialog: it was never entered
    EXPECT_EQ(dual, 1);
    EXPECT_EQ(entries(w), "2 entries");
    const std::string after = slurp(temp_results());
    EXPECT_NE(after.find("nbr=\"34\""), std::string::npos);
    EXPECT_NE(after.find("<lastfile>false</lastfile>"), std::string::npos) << after;
    EXPECT_EQ(dialogs.pending(), 0u);
}

}  // namespace

namespace {

TEST_F(MarathonWindows, WithoutAPlanKeysInHeatBoxesAreDiscarded) {
    dialogs.answer_msgbox();  // "No Marathon XML file found!"
    auto& r = platform::form<Form_Kelpwave_marathon>();
    EXPECT_EQ(dialogs.messages().back(), "No Marathon XML file found!");
    QTest::keyClicks(r.Text_heat[1], "H9");
    QTest::keyClicks(r.Text_heat_name[1], "K2");
    EXPECT_EQ(r.Text_heat[1]->text().toStdString(), "");
    EXPECT_EQ(r.Text_heat_name[1]->text().toStdString(), "");
    EXPECT_FALSE(fs::exists(g_Marathon_XML_Path));

    EXPECT_EQ(dialogs.pending(), 0u);
}

// Without a plan, "No Marathon file! (smf)" comes once for each attempt to change it:
// not again for the focus its own box moves on, not for a box only passed through, and
// not while the program ends.
TEST_F(MarathonWindows, NoPlanIsSaidOncePerAttemptToChangeIt) {
    dialogs.answer_msgbox();  // "No Marathon XML file found!"
    auto& r = platform::form<Form_Kelpwave_marathon>();
    r.Show();
    kw::test::activate(r);
    ASSERT_TRUE(kw::test::pump_until([&] { return r.isActiveWindow(); }));
    struct Case {
        const char* what;
        std::function<void()> act;
        size_t said;
    };
    const Case cases[] = {
        {"a key refused in a heat name, then on to the start box and past it (as a "
         "message box takes the focus)",
         [&] {
             r.Text_heat_name[1]->setFocus();
             QTest::keyClick(r.Text_heat_name[1], Qt::Key_A);
             r.Text_start[1]->setFocus();
             r.Text_competitor[1]->setFocus();
         },
         1},
        {"the start box passed through",
         [&] {
             r.Text_start[2]->setFocus();
             r.Text_competitor[2]->setFocus();
         },
         0},
        {"a start typed and left",
         [&] {
             r.Text_start[2]->setFocus();
             r.Text_start[2]->selectAll();
             QTest::keyClicks(r.Text_start[2], "9:00");
             r.Text_competitor[2]->setFocus();
         },
         1},
        {"a start typed, then the program ends",
         [&] {
             r.Text_start[3]->setFocus();
             r.Text_start[3]->selectAll();
             QTest::keyClicks(r.Text_start[3], "9:00");
             g_Exiting = true;
             r.Text_competitor[3]->setFocus();
             r.Hide();
             g_Exiting = false;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = dialogs.messages().size();
        for (size_t k = 0; k < c.said; ++k) dialogs.answer_msgbox();
        c.act();
        const auto msgs = dialogs.messages();
        ASSERT_EQ(msgs.size(), before + c.said);
        for (size_t k = before; k < msgs.size(); ++k) EXPECT_EQ(msgs[k], "No Marathon file! (smf)");
        EXPECT_EQ(dialogs.pending(), 0u);
    }
}

}  // namespace

TEST_F(MarathonWindows, UnreachedEntryMembersWriteTheResultsTextAndXmlFiles) {
    auto& w = settime();
    g_Marathon_Results_XML_Path = (temp_dir() / "marathon_results.xml").string();
    g_Event_Name = "Regatta \xE2\x82\xAC";  // the euro sign is no ISO-8859-1 character
    dialogs.answer_msgbox();
    w.Append_Marathon_CSV_Line();
    EXPECT_EQ(dialogs.messages().back(), "No competitor entered!");
    w.Text_kanoe_num->setText("12");
    dialogs.answer_msgbox();
    w.Append_Marathon_CSV_Line();
    EXPECT_EQ(dialogs.messages().back(), "No file open!");
    EXPECT_FALSE(fs::exists(g_Marathon_CSV_Path));

    open_recording();
    w.Set_Field_Time("10:05:12,34", 36312340);
    w.Append_Marathon_CSV_Line();
    w.Append_Marathon_CSV_Line();
    const std::string line =
        "7,K1 men,12, 05:12,34," + obj_QX3_Player->File_name() + ",0,10:20:30\r\n";
    EXPECT_EQ(slurp(g_Marathon_CSV_Path), line + line);

    w.Add_Marathon_Result();
    w.Text_kanoe_num->setText("13");
    w.Add_Marathon_Result();
    const std::string xml = slurp(g_Marathon_Results_XML_Path);
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><Marathon_results "
                        "Event=\"Regatta &#8364;\" File_initiated_at=\"",
                        0),
              0u)
        << xml;
    EXPECT_NE(xml.find("<!--XML file containing Kelpwave marathon results - "), std::string::npos);
    const std::string entry =
        "\r\n\t<Marathon_result heat_ID=\"7\" heat_name=\"K1 men\" "
        "participant_nbr=\"1";
    const size_t first = xml.find(entry + "2\" elapsed_time=\" 05:12,34\" video_file=\"");
    const size_t second = xml.find(entry + "3\"");
    ASSERT_NE(first, std::string::npos) << xml;
    ASSERT_NE(second, std::string::npos) << xml;
    EXPECT_LT(first, second);
    EXPECT_NE(xml.find("video_frame=\"0\" set_time=\"10:20:30\"/>"), std::string::npos) << xml;
    EXPECT_EQ(dialogs.pending(), 0u);
}
// Letters beyond Latin-1 typed into the boxes are kept: the plan, declared ISO-8859-1 as
// the front office's plans are, holds them as character references (every XML reader
// gives them back); the results file is UTF-8.
TEST_F(Registration, LettersBeyondLatin1TypedInTheBoxesAreKeptInBothFiles) {
    auto& r = registration();
    auto& st = *kw::marathon::settime_window_if_loaded();
    ASSERT_NO_FATAL_FAILURE(registering(r));
    const QString name = QString::fromUtf8("\u0150rs\u00e9g \u20ac");
    const QString race = QString::fromUtf8("\u0141\u00f3d\u017a");
    // As a keyboard layout gives such letters: key events carrying their text.
    const auto type = [](QWidget* box, const QString& text) {
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    };
    QTest::mouseClick(r.Text_heat_name[3], Qt::LeftButton);
    r.Text_heat_name[3]->selectAll();
    type(r.Text_heat_name[3], name);
    QTest::mouseClick(r.Text_racename, Qt::LeftButton);
    r.Text_racename->selectAll();
    type(r.Text_racename, race);
    QTest::mouseClick(r.Text_heat[3], Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kCreated});
    const std::string plan = slurp(g_Marathon_XML_Path);
    EXPECT_EQ(plan.rfind("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", 0), 0u);
    EXPECT_NE(plan.find("&#336;rs\xe9g &#8364;"), std::string::npos) << plan;
    EXPECT_EQ(plan_value(3, Marathon_Plan::kHeatName), name.toStdString());
    Marathon_Plan p;
    ASSERT_TRUE(p.Load(g_Marathon_XML_Path));
    std::string v;
    p.Read_Event_Name(v);
    EXPECT_EQ(v, race.toStdString());
    enter(st, "331");
    EXPECT_NE(results_on_disk().find("name=\"" + name.toStdString() + "\""), std::string::npos)
        << results_on_disk();
}
