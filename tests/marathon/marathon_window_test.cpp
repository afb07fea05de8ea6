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
#include "marathon/registration_window.h"
#include "marathon/settime_window.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "race/marathon_plan.h"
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
    EXPECT_EQ(entries(w), "1 entries");
    clock.advance(1999);
    dialogs.answer_msgbox();
    enter(w, "12");
    EXPECT_EQ(entries(w), "1 entries") << "a double press is not entered";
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
        d.Command_show_old->click();
        EXPECT_EQ(obj_QX3_Player->File_name(), first);
        d.CancelButton->click();
    };
    clock.advance(2500);
    enter(w, "7");
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(obj_QX3_Player->File_name(), first);
    EXPECT_EQ(entries(w), "1 entries");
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
    EXPECT_EQ(entries(w), "1 entries");
    // The same competitor in another heat is a new entry.
    w.Set_Heat("8", "K1 women", "10:10:00");
    enter(w, "7");
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(entries(w), "2 entries");
}

TEST_F(MarathonWindows, ClosingNamesTheFileByTheTimeAndNeverReplacesOne) {
    auto& w = settime();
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

TEST_F(MarathonWindows, EntriesSurviveARestartAndADamagedFileIsSetAside) {
    {
        auto& w = settime();
        open_recording();
        enter(w, "7");
        platform::Unload(w);
    }
    dialogs.answer_msgbox();
    auto& again = platform::form<Frm_Kelpwave_Marathon_settime>();
    EXPECT_EQ(dialogs.messages().back(),
              "Loaded existing Marathon results file\r\n1 Competitor entries");
    EXPECT_EQ(entries(again), "1 entries");
    platform::Unload(again);

    { std::ofstream(temp_results(), std::ios::trunc) << "<race><heats>"; }
    dialogs.answer_msgbox();
    dialogs.answer_msgbox();
    auto& third = platform::form<Frm_Kelpwave_Marathon_settime>();
    const auto msgs = dialogs.messages();
    const fs::path aside = temp_dir() / "KelpwaveMarathon_Temp_damaged_240601102030.xml";
    EXPECT_NE(msgs[msgs.size() - 2].find(aside.string()), std::string::npos)
        << msgs[msgs.size() - 2];
    EXPECT_EQ(msgs.back(), kCreated);
    EXPECT_EQ(slurp(aside), "<race><heats>");
    EXPECT_EQ(entries(third), "0 entries");
    EXPECT_NE(slurp(temp_results()).find("<racetype>marathon</racetype>"), std::string::npos);
    platform::Unload(third);

    // Well-formed, but without the nodes the entries need.
    { std::ofstream(temp_results(), std::ios::trunc) << "<race><heats/></race>"; }
    dialogs.answer_msgbox();
    dialogs.answer_msgbox();
    platform::form<Frm_Kelpwave_Marathon_settime>();
    EXPECT_EQ(dialogs.messages().back(), kCreated);
    EXPECT_EQ(slurp(temp_dir() / "KelpwaveMarathon_Temp_damaged_240601102030_2.xml"),
              "<race><heats/></race>");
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
    std::string plan_value(int heat, const char* field) {
        Marathon_Plan p;
        EXPECT_TRUE(p.Load(g_Marathon_XML_Path));
        std::string v;
        p.Read(heat, field, v);
        return v;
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
    QTest::mouseClick(r.Text_start[1], Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(r.Text_start[1]->text().toStdString(), "10:20:30");
    EXPECT_EQ(plan_value(1, Marathon_Plan::kHeatStart), "10:20:30");
    EXPECT_EQ(st.Label_starttime->text().toStdString(), "10:20:30");
    EXPECT_EQ(st.Label_elapsed->text().toStdString().substr(0, 1), "-");
    EXPECT_EQ(dialogs.pending(), 0u);
}

TEST_F(Registration, AFailedSaveSaysSoAndTheWindowShowsWhatTheFileHolds) {
    auto& r = registration();
    auto& st = *kw::marathon::settime_window_if_loaded();
    r.Show();
    QTest::mouseClick(r.Text_heat[2], Qt::LeftButton);
    fs::create_directories(g_Marathon_XML_Path + ".tmp");  // no temporary file can be made
    dialogs.answer_msgbox();
    r.Start_From_box();
    EXPECT_EQ(dialogs.messages().back().rfind(
                  "Marathon file not saved! (smf)\r\n" + g_Marathon_XML_Path, 0),
              0u)
        << dialogs.messages().back();
    EXPECT_EQ(plan_value(2, Marathon_Plan::kHeatStart), "09:30:00");
    EXPECT_EQ(r.Text_start[2]->text().toStdString(), "09:30:00");
    EXPECT_EQ(st.Label_starttime->text().toStdString(), "09:30:00");
}

TEST_F(Registration, AStartForAHeatWithoutItsStartNodeIsReported) {
    auto& r = registration([](std::string& text) {
        const std::string node = "<heat_start>09:30:00</heat_start>";
        text.erase(text.find(node), node.size());
    });
    r.Show();
    QTest::mouseClick(r.Text_heat[2], Qt::LeftButton);
    r.Start_From_box();
    ASSERT_TRUE(platform::forms::IsLoaded("QXZ_error_form"));
    auto& report = platform::form<QXZ_error_form>();
    EXPECT_TRUE(report.Visible());
    EXPECT_NE(report.report_text().find("Start_Heat of Form Form_Kelpwave_marathon"),
              std::string::npos)
        << report.report_text();
    platform::Unload(report);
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

    // "Create marathon file" replaces the plan without asking: the race name stays.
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

// A plan on this PC that does not load (a windows-1252 plan without a declaration) is
// said once at the start; the window then takes no edit it could not save, and saying
// so, rather than dropping what is typed.
TEST_F(Registration, APlanThatDoesNotLoadAtTheStartIsSaidOnceAndTakesNoEdit) {
    const std::string file =
        "<Kelpwave_marathon_file><event_name>Caf\xE9</event_name><heat id=\"1\">"
        "<heat_num>H1</heat_num><heat_name/></heat></Kelpwave_marathon_file>";
    std::ofstream(g_Marathon_XML_Path, std::ios::binary | std::ios::trunc) << file;
    dialogs.answer_msgbox();  // the plan that does not load
    auto& r = platform::form<Form_Kelpwave_marathon>();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].rfind("Marathon file not loaded!\r\n" + g_Marathon_XML_Path, 0),
              0u)
        << dialogs.messages()[0];
    EXPECT_FALSE(r.Marathon_File_Present);

    r.Show();
    r.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&r));
    r.Text_heat_name[1]->setFocus();
    QTest::keyClicks(r.Text_heat_name[1], "K2");
    EXPECT_EQ(r.Text_heat_name[1]->text().toStdString(), "") << "refused with a beep";
    dialogs.answer_msgbox();
    r.Text_competitor[1]->setFocus();
    EXPECT_EQ(dialogs.messages().back(), "No Marathon file! (smf)");
    EXPECT_EQ(slurp(g_Marathon_XML_Path), file) << "the file stays as it is";
    EXPECT_EQ(dialogs.pending(), 0u);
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

    // Leaving a heat name or a start box without a plan says so.
    r.Show();
    r.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&r));
    r.Text_heat_name[1]->setFocus();
    for (QLineEdit* next : {r.Text_start[1], r.Text_competitor[1]}) {
        dialogs.answer_msgbox();
        next->setFocus();
        EXPECT_EQ(dialogs.messages().back(), "No Marathon file! (smf)");
    }
    EXPECT_EQ(dialogs.pending(), 0u);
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
