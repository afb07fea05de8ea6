// What the official typed and saw is what the marathon files keep, driven through the X
// server under openbox (two_screens_run.sh runs it on a 1366 x 768 and a 1920 x 1080 screen):
// the Competitor box stores exactly the digits typed after the last entry, typed at once
// after a click into the box and after each box of Set Time, under the heat the plan puts
// the number in; a field shown before Set Time was loaded gives its time; and the capture
// window's activation without a camera does everything that needs none.
#include <X11/keysym.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "capture/source_selection_window.h"
#include "core/app_args.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/window_font.h"
#include "marathon/registration_window.h"
#include "marathon/settime_window.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "race/marathon_plan.h"
#include "recording/video_file_handler.h"
#include "shell/start_window.h"
#include "station/capture_window.h"
#include "tests/race_day/x_input.h"
#include "tests/support/fixture.h"
#include "tests/support/recordings.h"
#include "tests/support/station_settings.h"
#include "tests/support/wired_program.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;
namespace xi = race_day::x_input;
using kw::marathon::Marathon_Plan;

namespace {

// Every message is a real box, modal as the program's are, answered through the X server
// by a click on its first button (or by on_box when set); the file dialog opens `open`.
struct RealBoxes : platform::dialogs::Backend {
    platform::dialogs::Answer ask(const platform::dialogs::Request& r, QWidget* owner) override {
        if (r.kind == platform::dialogs::Kind::OpenFile) return {platform::dialogs::vbOK, open};
        said.push_back(r.prompt);
        if (r.kind != platform::dialogs::Kind::MsgBox || !real)
            return {platform::dialogs::vbOK, ""};
        QMessageBox box(owner);
        box.setText(QString::fromStdString(r.prompt));
        box.setWindowModality(Qt::ApplicationModal);
        box.addButton(QMessageBox::Ok);
        box.show();
        EXPECT_TRUE(xi::wait_keyboard_in(xi::window_of(box))) << "the box did not get the keys";
        QAbstractButton& ok = *box.buttons().front();
        const QPoint at = ok.mapToGlobal(ok.rect().center());
        // Answered by a click on OK where the server shows it, else (another window of the
        // program stacked over the box: the window manager's order, not this rule) by Enter.
        EXPECT_TRUE(xi::wm_sync());
        if (xi::top_at(at.x(), at.y()) == xi::top_of(xi::window_of(box))) {
            xi::move_to(at.x(), at.y());
            xi::button(1, true);
            xi::button(1, false);
        } else {
            ++covered_boxes;
            xi::press(XK_Return);
        }
        const unsigned long shown = xi::window_of(box);
        EXPECT_TRUE(xi::wait_until([&] { return !box.isVisible() && !xi::framed(shown); }))
            << "the box stays";
        // Typed as soon as the server no longer shows the box and the keyboard is in Set
        // Time (where the window manager puts the keys meanwhile is not asked here).
        if (after_box) after_box();
        return {platform::dialogs::vbOK, ""};
    }
    size_t count(const std::string& part) const {
        size_t n = 0;
        for (const std::string& m : said) n += m.find(part) != std::string::npos;
        return n;
    }
    std::string all() const {
        std::string s;
        for (const std::string& m : said) s += "\n  " + m;
        return s;
    }
    std::string open;
    bool real = false;                // real boxes; else every question is answered OK at once
    std::function<void()> after_box;  // once the box is gone
    int covered_boxes = 0;            // boxes whose OK another window covered
    std::vector<std::string> said;
};

class MarathonEntry : public kw::test::Fixture {
  protected:
    // Marathon mode, the plan K1W (numbers below 200, started 09:00:00), K1M (below 400,
    // 09:05:00) and C1W (no bound); the saved video source as given in settings lines.
    void start(const std::string& capturesettings = "") {
        ASSERT_TRUE(xi::available()) << "no X server with XTEST";
        kw::use_window_fonts();
        platform::dialogs::set_backend(&boxes);
        platform::forms::set_modal_handler([](platform::Form& f) { f.hide(); });
        const fs::path data = kw::test::set_up_station(xdg_data_home(), temp_dir(), true);
        if (!capturesettings.empty()) {
            std::ifstream in(g_Ini_file_path, std::ios::binary);
            std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const size_t at = ini.find("[capturesettings]");
            const size_t end = ini.find("[settings]");
            ini.replace(at, end - at, "[capturesettings]\r\n" + capturesettings);
            kw::test::write_file(g_Ini_file_path, ini);
        }
        m_saved_Friendly_name = Read_Ini_Value("capturesettings", "friendlyname", g_Ini_file_path);
        m_saved_Video_prop_num =
            Read_Ini_Value("capturesettings", "videoproperty", g_Ini_file_path);
        g_Marathon_Folder = data.string();
        g_Marathon_XML_Path = (data / "marathon.xml").string();
        g_Monitor_Count = 1;
        Marathon_Plan plan;
        plan.Create_Kelpwave_Marathon_File("x");
        const char* heats[][4] = {{"K1W", "Kayak women", "200", "09:00:00"},
                                  {"K1M", "Kayak men", "400", "09:05:00"},
                                  {"C1W", "Canoe women", "", "09:10:00"}};
        for (int i = 1; i <= 3; ++i) {
            plan.Write(i, Marathon_Plan::kHeatNum, heats[i - 1][0]);
            plan.Write(i, Marathon_Plan::kHeatName, heats[i - 1][1]);
            plan.Write(i, Marathon_Plan::kHighCompetitor, heats[i - 1][2]);
            plan.Write(i, Marathon_Plan::kHeatStart, heats[i - 1][3]);
        }
        ASSERT_TRUE(plan.Save(g_Marathon_XML_Path));
        boxes.open = (temp_dir() / "finish.qx3").string();
        kw::test::RecordingSpec spec;
        spec.frames = 30;
        kw::test::make_recording(boxes.open, spec);
        kw::test::wire_with_simulated_camera();
        started = true;
    }
    void TearDown() override {
        xi::key(XK_Control_L, false);
        boxes.after_box = nullptr;
        if (started) kw::test::unwire_with_simulated_camera();
        kw::app_args().recording_path.clear();
        platform::forms::set_modal_handler(nullptr);
        platform::dialogs::set_backend(nullptr);
        Fixture::TearDown();
    }
    static unsigned long win(const QWidget& w) { return xi::window_of(w); }
    static Frm_Kelpwave_Marathon_settime& settime() {
        return platform::form<Frm_Kelpwave_Marathon_settime>();
    }
    static Form_Kelpwave_marathon& registration() {
        return platform::form<Form_Kelpwave_marathon>();
    }
    // The middle of a control, once the server shows its window there.
    static void click(QWidget& control) {
        const QPoint at = control.mapToGlobal(control.rect().center());
        ASSERT_TRUE(xi::wm_sync());
        ASSERT_TRUE(xi::click_in(win(*control.window()), at.x(), at.y()))
            << control.objectName().toStdString() << " is not on top at " << at.x() << "," << at.y()
            << ": " << xi::top_at(at.x(), at.y()) << " is; its window "
            << xi::top_of(win(*control.window())) << ", the replay window "
            << xi::top_of(win(platform::form<Frm_vazad_2>())) << ", the registration window "
            << xi::top_of(win(registration())) << where();
    }
    // The competitor numbers of the results file on disk, in their order.
    std::vector<std::string> numbers_on_disk() const {
        Class_Kelpwave_result_XML file;
        file.Load_Existing_XML(settime().Temp_Result_File);
        std::vector<std::string> n;
        for (const auto& x : file.document().select_nodes("//competitor"))
            n.push_back(x.node().attribute("nbr").value());
        return n;
    }
    // Where the keys are, for a failure's message.
    static std::string where() {
        QWidget* f = QApplication::focusWidget();
        return "; the server's active window " + std::to_string(xi::active_window()) +
               ", Set Time " + std::to_string(win(settime())) + " (input focus " +
               std::to_string(xi::has_input_focus(win(settime()))) + "), the replay window " +
               std::to_string(win(platform::form<Frm_vazad_2>())) + ", the registration window " +
               std::to_string(win(registration())) + "; the program's focus in " +
               (f ? f->objectName().toStdString() + " of " + f->window()->objectName().toStdString()
                  : std::string("nothing")) +
               (QApplication::activeModalWidget() ? ", a modal window up" : "");
    }
    RealBoxes boxes;
    bool started = false;
};

// The entry stores exactly the digits the official typed after the last entry, for the
// heat the plan puts the number in, or says why not. Typed at once after a click into the
// box (whose press the window manager hands on after it has raised Set Time, so the keys
// typed behind it may come first; a digit typed and not entered before a click is selected
// by it) and at once after each box of Set time, ten rounds.
TEST_F(MarathonEntry, TheEntryStoresTheDigitsTypedAfterTheLastEntry) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto& replay = platform::form<Frm_vazad_2>();
    replay.Show();
    ASSERT_TRUE(xi::wait_keyboard_in(win(replay)));
    replay.item_open->trigger();
    ASSERT_EQ(obj_QX3_Player->File_name(), boxes.open) << boxes.all();
    auto& st = settime();
    ASSERT_TRUE(xi::wait_until([&] { return xi::framed(win(st)); }));
    QTest::mouseClick(registration().Text_heat[2], Qt::LeftButton);
    ASSERT_EQ(st.shown_heat().id, "K1M");
    // Set Time in front, where the official starts typing (it may come up behind the replay
    // window, which its own show does not decide).
    ASSERT_TRUE(xi::wait_keyboard_in(win(st)));
    boxes.real = true;
    std::vector<std::string> stored;
    const auto set_time = [&](const std::string& expect_said) {
        clock.advance(2500);  // past the lock-out
        const size_t said = boxes.said.size();
        ASSERT_NO_FATAL_FAILURE(click(*st.Command_XML));
        if (expect_said.empty()) {
            ASSERT_TRUE(xi::wait_until([&] {
                return st.Result_XML.Count_Competitor_Nodes() ==
                       static_cast<int>(stored.size()) + 1;
            })) << "no entry; the box has \""
                << st.Text_kanoe_num->text().toStdString() << "\"" << boxes.all();
        } else {
            ASSERT_TRUE(xi::wait_until([&] { return boxes.said.size() > said; }));
            EXPECT_NE(boxes.said[said].find(expect_said), std::string::npos) << boxes.said[said];
        }
    };
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string a = std::to_string(201 + 3 * round);
        const std::string b = std::to_string(202 + 3 * round);
        const std::string c = std::to_string(203 + 3 * round);
        // A click into the box, the number typed at once: the box held the last number, or
        // (odd rounds) a digit typed and never entered before the click.
        {
            SCOPED_TRACE("typed at once after a click into the box");
            ASSERT_NO_FATAL_FAILURE(click(*st.Text_kanoe_num));
            ASSERT_TRUE(xi::wait_keyboard_in(win(st)));
            if (round % 2) {
                xi::type("9");
                ASSERT_TRUE(xi::wait_until([&] { return st.Text_kanoe_num->text() == "9"; }))
                    << st.Text_kanoe_num->text().toStdString();
                // Clicked again as the official corrects it: the click selects the digit.
                ASSERT_NO_FATAL_FAILURE(click(*st.Text_kanoe_num));
                ASSERT_TRUE(xi::wait_until([&] { return st.Text_kanoe_num->hasSelectedText(); }))
                    << "the click did not select \"" << st.Text_kanoe_num->text().toStdString()
                    << "\"";
            }
            xi::type(a);
            ASSERT_NO_FATAL_FAILURE(set_time(""));
            stored.push_back(a);
        }
        // No number: the box says so; the number typed at once after its OK.
        {
            SCOPED_TRACE("typed at once after \"No competitor entered!\"");
            ASSERT_NO_FATAL_FAILURE(click(*st.Text_kanoe_num));
            ASSERT_TRUE(xi::wait_keyboard_in(win(st)));
            xi::press(XK_a, true);
            xi::press(XK_BackSpace);
            ASSERT_TRUE(xi::wait_until([&] { return st.Text_kanoe_num->text().isEmpty(); }));
            boxes.after_box = [&] {
                EXPECT_TRUE(xi::wait_keyboard_in(win(st)));
                xi::type(b);
            };
            ASSERT_NO_FATAL_FAILURE(set_time("No competitor entered!"));
            boxes.after_box = nullptr;
            ASSERT_TRUE(xi::wait_until([&] {
                return st.Text_kanoe_num->text() == QString::fromStdString(b);
            })) << "typed "
                << b << " at once after the box, the box has \""
                << st.Text_kanoe_num->text().toStdString() << "\"" << where();
            ASSERT_NO_FATAL_FAILURE(set_time(""));
            stored.push_back(b);
        }
        // A number of another heat: refused and said; the right one typed at once after.
        {
            SCOPED_TRACE("typed at once after a number of another heat");
            ASSERT_NO_FATAL_FAILURE(click(*st.Text_kanoe_num));
            ASSERT_TRUE(xi::wait_keyboard_in(win(st)));
            xi::type(round % 2 ? "150" : "405");
            ASSERT_TRUE(xi::wait_until([&] {
                return st.Text_kanoe_num->text() == (round % 2 ? "150" : "405");
            })) << st.Text_kanoe_num->text().toStdString();
            boxes.after_box = [&] {
                EXPECT_TRUE(xi::wait_keyboard_in(win(st)));
                xi::type(c);
            };
            ASSERT_NO_FATAL_FAILURE(set_time(round % 2 ? "races in heat K1W, not in heat K1M"
                                                       : "races in heat C1W, not in heat K1M"));
            boxes.after_box = nullptr;
            ASSERT_TRUE(xi::wait_until([&] {
                return st.Text_kanoe_num->text() == QString::fromStdString(c);
            })) << "typed "
                << c << " at once after the box, the box has \""
                << st.Text_kanoe_num->text().toStdString() << "\"";
            ASSERT_NO_FATAL_FAILURE(set_time(""));
            stored.push_back(c);
        }
    }
    EXPECT_EQ(numbers_on_disk(), stored);
    if (boxes.covered_boxes)
        std::cout << boxes.covered_boxes << " boxes answered by Enter: their OK was covered\n";
}

// A recording opened from the command line, then Set Time loaded (as Go! loads it): the
// field on screen gives Set Time its heat time, and the entry its elapsed time from the plan's
// start (field 1 of the recording was captured at 10:00:00,00; K1M started at 09:05:00).
TEST_F(MarathonEntry, AFieldShownBeforeSetTimeCameGivesItsTime) {
    ASSERT_NO_FATAL_FAILURE(start());
    kw::app_args().recording_path = boxes.open;
    auto& replay = platform::form<Frm_vazad_2>();  // loaded hidden at start-up, as the program does
    ASSERT_EQ(replay.current_file(), boxes.open) << boxes.all();
    ASSERT_EQ(kw::marathon::settime_window_if_loaded(), nullptr)
        << "Set Time came before the field";
    // Set Time loaded after the field was shown (Go! loads it), with no other field shown
    // since.
    auto& st = settime();
    EXPECT_EQ(st.Label_heattime->text().toStdString(), " 10:00:00,00");
    QTest::mouseClick(registration().Text_heat[2], Qt::LeftButton);
    EXPECT_EQ(st.Label_elapsed->text().toStdString(), " 55:00,00");
    st.Text_kanoe_num->setText("250");
    st.Command_XML->click();
    ASSERT_TRUE(xi::wait_until([&] { return st.Result_XML.Count_Competitor_Nodes() == 1; }))
        << boxes.all();
    const pugi::xml_node e =
        st.Result_XML.document().select_node("//competitor[@nbr='250']").node();
    EXPECT_STREQ(e.child_value("elapsed_time"), "55:00,00") << boxes.all();
}

// The registration window moved off the capture window's controls ("Video Capture") is
// back where the official had it once the capture window goes ("Video   Replay").
TEST_F(MarathonEntry, APlaceKeptClearOfTheCaptureWindowIsGivenBack) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto& replay = platform::form<Frm_vazad_2>();
    replay.Show();
    ASSERT_TRUE(xi::wait_keyboard_in(win(replay)));
    auto& reg = registration();
    ASSERT_TRUE(xi::wait_until([&] { return xi::framed(win(reg)) && xi::framed(win(settime())); }));
    // Where the official has it: once the three windows stand side by side.
    ASSERT_TRUE(xi::wait_until([&] {
        const QRect r = reg.frame_rect(), s = settime().frame_rect(), v = replay.frame_rect();
        return xi::wm_sync() && !r.intersects(s) && !r.intersects(v) && !s.intersects(v);
    }));
    const QPoint before = reg.frame_rect().topLeft();
    replay.item_video_capture->trigger();
    auto* capture = kw::station::capture_window_if_loaded();
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(xi::wait_keyboard_in(win(*capture)));
    ASSERT_TRUE(xi::wm_sync());
    ASSERT_TRUE(xi::wait_until([&] { return capture->Command_marathon_replay->isVisible(); }));
    ASSERT_TRUE(xi::wm_sync());
    const QPoint beside = reg.frame_rect().topLeft();
    ASSERT_NO_FATAL_FAILURE(click(*capture->Command_marathon_replay));
    ASSERT_TRUE(xi::wait_keyboard_in(win(replay)));
    EXPECT_TRUE(xi::wait_until([&] {
        return xi::wm_sync() && (reg.frame_rect().topLeft() - before).manhattanLength() <= 4;
    })) << "the registration window was at "
        << before.x() << "," << before.y() << ", beside the capture window at " << beside.x() << ","
        << beside.y() << ", back in the replay window at " << reg.frame_rect().x() << ","
        << reg.frame_rect().y();
}

// The capture window's activation without a camera: no source saved, or the saved one
// not found (said once, the source window offered once, its Cancel taken). Set Time is
// hidden, the registration window beside the capture window covers none of its controls,
// "Video   Replay" is offered and takes the judge back.
class CaptureWithoutCamera : public MarathonEntry, public ::testing::WithParamInterface<bool> {};

TEST_P(CaptureWithoutCamera, TheActivationDoesAllThatNeedsNoCamera) {
    const bool missing = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(missing ? "friendlyname=Camera unplugged\r\nvideoproperty=0\r\n"
                                          : "friendlyname=N/A\r\nvideoproperty=-1\r\n"));
    auto& replay = platform::form<Frm_vazad_2>();
    replay.Show();
    ASSERT_TRUE(xi::wait_keyboard_in(win(replay)));
    ASSERT_TRUE(xi::wait_until([&] { return xi::framed(win(settime())); }));
    replay.item_video_capture->trigger();
    auto* capture = kw::station::capture_window_if_loaded();
    ASSERT_NE(capture, nullptr);
    const char* not_found = "Could not find the saved Video source!";
    if (missing) {
        auto& select = platform::form<Form_select_Video>();
        ASSERT_TRUE(xi::wait_until([&] { return select.isVisible() && xi::framed(win(select)); }))
            << boxes.all();
        // In front of the capture window, where the official answers it: once the window
        // manager is through with both windows' activations, the server shows its Cancel.
        QPoint cancel;
        EXPECT_TRUE(xi::wait_until([&] {
            if (!xi::wm_sync()) return false;
            cancel = select.Command_Cancel->mapToGlobal(select.Command_Cancel->rect().center());
            return xi::top_at(cancel.x(), cancel.y()) == xi::top_of(win(select));
        })) << "the source window stands behind "
            << xi::top_at(cancel.x(), cancel.y()) << "; the capture window "
            << xi::top_of(win(*capture)) << ", the server's active window " << xi::active_window()
            << ", the source window " << win(select) << " (framed " << xi::framed(win(select))
            << "), the capture window's own " << win(*capture);
        ASSERT_NO_FATAL_FAILURE(click(*select.Command_Cancel));
        ASSERT_TRUE(xi::wait_until([&] { return !select.isVisible(); }));
    }
    ASSERT_TRUE(xi::wait_keyboard_in(win(*capture)));
    ASSERT_TRUE(xi::wm_sync());
    EXPECT_EQ(boxes.count(not_found), missing ? 1u : 0u) << boxes.all();
    EXPECT_EQ(boxes.count("No video source selected!"), 0u) << boxes.all();
    EXPECT_FALSE(capture->obj_Capture_HDMI() && capture->obj_Capture_HDMI()->Running());
    EXPECT_TRUE(xi::wait_until([&] { return !settime().isVisible(); }))
        << "Set Time stands in front of the capture window";
    auto& reg = registration();
    EXPECT_TRUE(xi::wait_until([&] { return reg.isVisible() && xi::framed(win(reg)); }))
        << "the registration window is not shown beside the capture window";
    EXPECT_TRUE(xi::wait_until([&] { return capture->Command_marathon_replay->isVisible(); }))
        << "no \"Video   Replay\"";
    // Every control of the capture window the official may use is its own on the screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const unsigned long top = xi::top_of(win(*capture));
    const auto covered = [&]() -> std::string {
        for (QWidget* c : capture->client().findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!c->isVisibleTo(capture)) continue;
            const QPoint p = c->mapToGlobal(c->rect().center());
            if (area.contains(p) && xi::top_at(p.x(), p.y()) != top)
                return c->objectName().toStdString();
        }
        return "";
    };
    EXPECT_TRUE(xi::wait_until([&] { return covered().empty(); }))
        << covered() << " of the capture window is covered";
    // A click on what shows of the registration window leaves Capture uncovered.
    ASSERT_TRUE(xi::click_bare(reg));
    ASSERT_TRUE(xi::wm_sync());
    const QPoint cap =
        capture->Command_Capture->mapToGlobal(capture->Command_Capture->rect().center());
    EXPECT_TRUE(xi::wait_until([&] { return xi::top_at(cap.x(), cap.y()) == top; }))
        << "the Capture button is covered after a click on the registration window";
    // The way back to the replay window.
    if (capture->Command_marathon_replay->isVisible()) {
        ASSERT_NO_FATAL_FAILURE(click(*capture->Command_marathon_replay));
        EXPECT_TRUE(xi::wait_until([&] { return xi::keyboard_in(win(replay)); }));
        EXPECT_TRUE(xi::wait_until([&] { return xi::framed(win(settime())); }));
    }
    EXPECT_EQ(boxes.count(not_found), missing ? 1u : 0u) << boxes.all();
}

INSTANTIATE_TEST_SUITE_P(, CaptureWithoutCamera, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? std::string("SavedSourceMissing")
                                            : std::string("NoSourceSaved");
                         });

}  // namespace
