// The duplicate-entry dialog with the replay window: "Show earlier entry" opens the
// earlier entry's recording at its field, "Show current position" goes back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>

#include "core/globals.h"
#include "marathon/registration_window.h"
#include "marathon/settime_window.h"
#include "platform/form.h"
#include "race/marathon_plan.h"
#include "recording/video_file_handler.h"
#include "tests/support/recordings.h"
#include "tests/support/replay_fixture.h"

namespace fs = std::filesystem;

namespace {

class DuplicateInReplay : public kw::test::ReplayFixture {
  protected:
    void SetUp() override {
        ReplayFixture::SetUp();
        g_Marathon_Mode = true;
        g_Data_Folder = g_Marathon_Folder = temp_dir().string();
        g_Marathon_XML_Path = (temp_dir() / "marathon.xml").string();
        kw::marathon::Marathon_Plan plan;
        plan.Create_Kelpwave_Marathon_File("x");
        plan.Write(1, kw::marathon::Marathon_Plan::kHeatNum, "M1");
        plan.Write(1, kw::marathon::Marathon_Plan::kHeatStart, "09:00:00");
        ASSERT_TRUE(plan.Save(g_Marathon_XML_Path));
    }
    void TearDown() override {
        platform::forms::set_modal_handler(nullptr);
        ReplayFixture::TearDown();
    }
    std::string rec(const char* name) const { return (temp_dir() / name).string(); }
    void open(Frm_vazad_2& v, const std::string& file) {
        dialogs.answer_open_file(file);
        v.item_open->trigger();
        ASSERT_EQ(obj_QX3_Player->File_name(), file);
    }
    // Competitor 7 entered on field 9 of first.qx3; second.qx3 (as long) on screen, at
    // field 3, 2.5 s later.
    void seven_entered_then_second_shown() {
        kw::test::RecordingSpec six;
        six.frames = 6;
        kw::test::make_recording(rec("first.qx3"), six);
        kw::test::make_recording(rec("second.qx3"), six);
        dialogs.answer_msgbox();  // "Created a new Marathon result file"
        auto& st = platform::form<Frm_Kelpwave_Marathon_settime>();
        st.Set_Heat("M1", "K1", "09:00:00");
        Frm_vazad_2& v = platform::form<Frm_vazad_2>();
        ASSERT_NO_FATAL_FAILURE(open(v, rec("first.qx3")));
        v.Slider_play->setValue(9);  // as the slider's own mouse or keys do
        st.Text_kanoe_num->setText("7");
        st.Command_XML->click();
        ASSERT_EQ(st.Result_XML.Count_Competitor_Nodes(), 1);
        ASSERT_NO_FATAL_FAILURE(open(v, rec("second.qx3")));
        v.Slider_play->setValue(3);
        clock.advance(2500);
    }
};

TEST_F(DuplicateInReplay, ShowEarlierEntryMovesTheSliderToTheEarlierField) {
    ASSERT_NO_FATAL_FAILURE(seven_entered_then_second_shown());
    auto& st = platform::form<Frm_Kelpwave_Marathon_settime>();
    Frm_vazad_2& v = platform::form<Frm_vazad_2>();
    int shown = 0;
    platform::forms::set_modal_handler([&](platform::Form& f) {
        ++shown;
        auto& d = static_cast<frm_dualentry&>(f);
        d.Command_show_old->click();
        EXPECT_EQ(obj_QX3_Player->File_name(), rec("first.qx3"));
        EXPECT_EQ(v.Slider_play->value(), 9) << "the earlier entry's field";
        EXPECT_EQ(v.Lbl_frameno->text().toStdString(), "0009");
        d.Command_show_current->click();
        EXPECT_EQ(obj_QX3_Player->File_name(), rec("second.qx3"));
        EXPECT_EQ(v.Slider_play->value(), 3);
        d.CancelButton->click();
    });
    st.Command_XML->click();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(st.Result_XML.Count_Competitor_Nodes(), 1);
}

TEST_F(DuplicateInReplay, TheEarlierEntrysOwnFieldIsShownAndKeptByAnOverride) {
    // Competitor 7 at field 25 of a 30-field recording; the duplicate entered while a
    // 6-field recording is on screen.
    kw::test::RecordingSpec long_one, short_one;
    long_one.frames = 15;
    short_one.frames = 3;
    kw::test::make_recording(rec("long.qx3"), long_one);
    kw::test::make_recording(rec("short.qx3"), short_one);
    dialogs.answer_msgbox();  // "Created a new Marathon result file"
    auto& st = platform::form<Frm_Kelpwave_Marathon_settime>();
    st.Set_Heat("M1", "K1", "09:00:00");
    Frm_vazad_2& v = platform::form<Frm_vazad_2>();
    open(v, rec("long.qx3"));
    ASSERT_EQ(v.Slider_play->maximum(), 30);
    v.Slider_play->setValue(25);
    st.Text_kanoe_num->setText("7");
    st.Command_XML->click();
    ASSERT_EQ(st.Result_XML.Count_Competitor_Nodes(), 1);

    open(v, rec("short.qx3"));
    ASSERT_EQ(v.Slider_play->maximum(), 6);
    v.Slider_play->setValue(3);
    clock.advance(2500);
    int shown = 0;
    platform::forms::set_modal_handler([&](platform::Form& f) {
        ++shown;
        auto& d = static_cast<frm_dualentry&>(f);
        d.Command_show_old->click();
        EXPECT_EQ(obj_QX3_Player->File_name(), rec("long.qx3"));
        EXPECT_EQ(v.Slider_play->maximum(), 30) << "the earlier recording's range";
        EXPECT_EQ(v.Slider_play->value(), 25) << "the earlier entry's field";
        EXPECT_EQ(v.Lbl_frameno->text().toStdString(), "0025");
        d.Command_show_current->click();
        EXPECT_EQ(obj_QX3_Player->File_name(), rec("short.qx3"));
        EXPECT_EQ(v.Slider_play->maximum(), 6);
        EXPECT_EQ(v.Slider_play->value(), 3);
        d.Command_show_old->click();
        dialogs.answer_msgbox();  // "New result saved"
        d.Override->click();
    });
    st.Command_XML->click();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(dialogs.messages().back(), "New result saved");
    std::string file;
    int32_t field = 0;
    st.Result_XML.Read_Competitor_node("M1", "7", file, field);
    EXPECT_EQ(file, rec("long.qx3"));
    EXPECT_EQ(field, 25) << "the override keeps the earlier entry's field";

    // An earlier recording that is gone leaves the one on screen where it is. The dialog
    // opens afresh: nothing of the last duplicate to go back to.
    open(v, rec("short.qx3"));
    std::filesystem::remove(rec("long.qx3"));
    clock.advance(2500);
    platform::forms::set_modal_handler([&](platform::Form& f) {
        auto& d = static_cast<frm_dualentry&>(f);
        EXPECT_TRUE(d.Command_show_old->isEnabled());
        EXPECT_FALSE(d.Command_show_current->isEnabled());
        d.Command_show_current->click();
        ASSERT_EQ(obj_QX3_Player->File_name(), rec("short.qx3"));
        v.Slider_play->setValue(4);
        dialogs.answer_msgbox();
        d.Command_show_old->click();
        EXPECT_EQ(dialogs.messages().back(), "File does not exist!\r\n" + rec("long.qx3"));
        EXPECT_EQ(obj_QX3_Player->File_name(), rec("short.qx3"));
        EXPECT_EQ(v.Slider_play->value(), 4);
        d.CancelButton->click();
    });
    st.Command_XML->click();
    EXPECT_EQ(dialogs.pending(), 0u);
}

TEST_F(DuplicateInReplay, ACompetitorNumberIsComparedAsANumber) {
    kw::test::make_recording(rec("heat.qx3"));
    dialogs.answer_msgbox();  // "Created a new Marathon result file"
    auto& st = platform::form<Frm_Kelpwave_Marathon_settime>();
    st.Set_Heat("M1", "K1", "09:00:00");
    Frm_vazad_2& v = platform::form<Frm_vazad_2>();
    open(v, rec("heat.qx3"));
    kw::test::activate(st);
    ASSERT_TRUE(kw::test::pump_until([&] { return st.isActiveWindow(); }));
    const auto type = [&](const char* number) {
        st.Text_kanoe_num->setFocus();
        st.Text_kanoe_num->selectAll();
        QTest::keyClicks(st.Text_kanoe_num, number);
        EXPECT_EQ(st.Text_kanoe_num->text().toStdString(), number);
        QTest::mouseClick(st.Command_XML, Qt::LeftButton);
        clock.advance(2500);
    };
    int shown = 0;
    platform::forms::set_modal_handler([&](platform::Form& f) {
        ++shown;
        static_cast<frm_dualentry&>(f).CancelButton->click();
    });
    type("105 ");
    ASSERT_EQ(st.Result_XML.Count_Competitor_Nodes(), 1);
    EXPECT_TRUE(st.Result_XML.document().select_node("//competitor[@nbr='105']"))
        << "stored as the number";
    for (const char* same : {"105", "105 ", " 105", "0105"}) {
        SCOPED_TRACE(same);
        const int before = shown;
        type(same);
        EXPECT_EQ(shown, before + 1) << "the duplicate dialog";
        EXPECT_EQ(st.Result_XML.Count_Competitor_Nodes(), 1);
    }
    type("1050");
    EXPECT_EQ(st.Result_XML.Count_Competitor_Nodes(), 2) << "another number";
}

// "Show earlier entry" whose earlier recording is refused (100 bytes of text in its place)
// leaves the recording on screen where it is, as a gone one does: the reason said, and
// Override then stores what is shown.
TEST_F(DuplicateInReplay, ARefusedEarlierRecordingLeavesTheOneOnScreen) {
    ASSERT_NO_FATAL_FAILURE(seven_entered_then_second_shown());
    auto& st = platform::form<Frm_Kelpwave_Marathon_settime>();
    Frm_vazad_2& v = platform::form<Frm_vazad_2>();
    kw::test::write_file(rec("first.qx3"), std::string(100, 'x'));
    platform::forms::set_modal_handler([&](platform::Form& f) {
        auto& d = static_cast<frm_dualentry&>(f);
        dialogs.answer_msgbox();
        d.Command_show_old->click();
        EXPECT_EQ(dialogs.messages().back(), "Not a valid kelpWave file!");
        ASSERT_TRUE(obj_QX3_Player->File_open());
        EXPECT_EQ(obj_QX3_Player->File_name(), rec("second.qx3"));
        EXPECT_EQ(v.Slider_play->value(), 3);
        dialogs.answer_msgbox();  // "New result saved"
        d.Override->click();
        EXPECT_EQ(dialogs.messages().back(), "New result saved");
    });
    st.Command_XML->click();
    std::string file;
    int32_t field = 0;
    st.Result_XML.Read_Competitor_node("M1", "7", file, field);
    EXPECT_EQ(file, rec("second.qx3")) << "what was shown";
    EXPECT_EQ(field, 3);
    EXPECT_EQ(dialogs.pending(), 0u);
}

// A click in a heat box keeps the keys in the registration window also when the window
// manager activates it only after the press: the replay's slider waits for the judge.
TEST_F(DuplicateInReplay, AHeatBoxClickLeavesTheKeysWhereTheOfficialClicked) {
    kw::test::make_recording(rec("first.qx3"));
    dialogs.answer_msgbox();  // "Created a new Marathon result file"
    auto& r = platform::form<Form_Kelpwave_marathon>();
    Frm_vazad_2& v = platform::form<Frm_vazad_2>();
    ASSERT_NO_FATAL_FAILURE(open(v, rec("first.qx3")));
    v.Show();
    r.Show();
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &elsewhere; }));
    QTest::mouseClick(r.Text_heat[2], Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(r.Is_Selected(2));
    EXPECT_EQ(QApplication::activeWindow(), &elsewhere) << "the replay window took the keys";
    EXPECT_EQ(v.focusWidget(), v.Slider_play);
}

}  // namespace
