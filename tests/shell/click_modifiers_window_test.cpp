// A modifier that changes what a click does is the one the click carried: every path of
// the table in docs/viewer.md, clicked once with the modifier in the click while the
// keyboard has it up, and once with the keyboard holding it while the click carries none
// (a key pressed, or let go, while the click waited behind other work).
#include <QKeyEvent>
#include <QMenuBar>
#include <QWheelEvent>
#include <QWindow>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/window_utils.h"
#include "race/marathon_plan.h"
#include "marathon/registration_window.h"
#include "marathon/settime_window.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/keys.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "shell/about_window.h"
#include "shell/options_window.h"
#include "shell/start_window.h"
#include "station/capture_window.h"
#include "station/live_preview.h"
#include "tests/support/fixture.h"
#include "tests/support/menu_title.h"
#include "tests/support/recordings.h"
#include "tests/support/station_settings.h"
#include "tests/support/wired_program.h"
#include "viewer/auto_detect_window.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;
using platform::form;
namespace keys = platform::keys;

namespace {

// Answers every dialog (OK, or an empty text) and keeps its prompt.
struct Answering : platform::dialogs::Backend {
    // Keeps the prompt first, so a test can check which question was put as well as that one was.
    // The answer is the same for message boxes and text prompts: OK with an empty text.
    platform::dialogs::Answer ask(const platform::dialogs::Request& r, QWidget*) override {
        prompts.push_back(r.prompt);
        return {platform::dialogs::vbOK, ""};
    }
    // Compares the whole prompt, character for character, so a prompt that only contains the
    // wanted words doesn't count.
    bool asked(const std::string& prompt) const {
        for (const std::string& p : prompts)
            if (p == prompt) return true;
        return false;
    }
    // Grows with each dialog and is never emptied by the backend itself. The Export path clears it
    // before each click, or the prompt from its first click would still be found after its second.
    std::vector<std::string> prompts;
};

// Asks the menu's action, which says whether the title is offered in the menu bar. The QMenu
// widget itself is visible only while it's popped up, so its own isVisible() would be false for a
// menu that is merely available.
bool shown(const QMenu* menu) {
    return menu->menuAction()->isVisible();
}

// One path: the modifier that changes it, a click (or key) that carries the given
// modifiers, and whether the click did what the modifier asks.
struct Path {
    const char* name;
    // This and modifier name the same key for two separate channels: vk sets the simulated
    // keyboard state, modifier goes into the click event. The two must match, or the halves of a
    // test would be about different keys.
    int vk;  // the modifier's key, as the keyboard holds it
    Qt::KeyboardModifier modifier;
    // Runs ahead of each click and undoes what modified looks for, since both clicks of a path use
    // the same windows. The about box's Form menu has nothing to undo here, so its second check
    // passes only if a plain click leaves Debug hidden.
    std::function<void()> before;
    std::function<void(Qt::KeyboardModifiers)> click;
    std::function<bool()> modified;
};

class ClickModifiers : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        platform::dialogs::set_backend(&answers);
        // Hides a modal form as soon as it would wait for the operator, so a path that opens one
        // can't stall the test.
        platform::forms::set_modal_handler([](platform::Form& f) { f.hide(); });
        kw::test::set_up_station(xdg_data_home(), temp_dir(), true);
        g_Marathon_Folder = temp_dir().string();
        // write_plan saves to this path, so it has to be set before a test writes its plan.
        g_Marathon_XML_Path = (temp_dir() / "marathon.xml").string();
        g_Marathon_CSV_Path = (temp_dir() / "marathon_results.csv").string();
        // Nothing here creates this folder. The Export path is judged by the prompt it asks, not
        // by a file it writes.
        g_Export_Folder = (temp_dir() / "no such folder").string();
        kw::test::wire_with_simulated_camera();
        keys::clear();
    }
    void TearDown() override {
        keys::clear();
        kw::test::unwire_with_simulated_camera();
        platform::forms::set_modal_handler(nullptr);
        Fixture::TearDown();
        // answers is a member of this fixture, so the backend pointer has to be taken back before
        // the object is destroyed. It goes last, so dialogs raised while the windows are torn down
        // are still answered.
        platform::dialogs::set_backend(nullptr);
    }
    // A plan of three heats: competitors up to 149 in H1, up to 299 in H2.
    static void write_plan() {
        kw::marathon::Marathon_Plan plan;
        plan.Create_Kelpwave_Marathon_File("x");
        const char* bounds[] = {"150", "300", ""};
        for (int i = 1; i <= 3; ++i) {
            plan.Write(i, kw::marathon::Marathon_Plan::kHeatNum, "H" + std::to_string(i));
            plan.Write(i, kw::marathon::Marathon_Plan::kHeatName, "Class " + std::to_string(i));
            // Plan rows count from 1 and the array from 0, hence i - 1. The bound is the first
            // number past the heat: row 2 gets 300, so competitor 299 is still in H2. The last
            // row's bound is left empty.
            plan.Write(i, kw::marathon::Marathon_Plan::kHighCompetitor, bounds[i - 1]);
            plan.Write(i, kw::marathon::Marathon_Plan::kHeatStart, "09:00:00");
        }
        // A failed ASSERT leaves only this function, not the test that called it, which is why the
        // caller wraps the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(plan.Save(g_Marathon_XML_Path));
    }
    Answering answers;
};

TEST_F(ClickModifiers, EveryPathTakesTheModifierTheClickCarried) {
    ASSERT_NO_FATAL_FAILURE(write_plan());
    const std::string recording = (temp_dir() / "heat.qx3").string();
    kw::test::make_recording(recording);

    Frm_vazad_2& replay = form<Frm_vazad_2>();
    replay.Show();
    replay.Handle_Open_File(recording);
    // The field slider path needs an open recording: without fields to move through, its click
    // couldn't take the slider past 1.
    ASSERT_TRUE(obj_QX3_Player && obj_QX3_Player->File_open());
    Form_Kelpwave_marathon& reg = form<Form_Kelpwave_marathon>();
    reg.Show();
    // Only looks the window up and dereferences the result at once, so it has to stay after the
    // registration window has been opened.
    Frm_Kelpwave_Marathon_settime& settime = *kw::marathon::settime_window_if_loaded();
    Frm_results& results = form<Frm_results>();
    results.Show();
    Form_capture_multi_file& capture = form<Form_capture_multi_file>();
    capture.Show();
    Form_Kelpwave_Full_Startup& options = form<Form_Kelpwave_Full_Startup>();
    options.Show();
    Form_HDMI_marathon_Startup& start = form<Form_HDMI_marathon_Startup>();
    start.Show();
    Do_about();
    frmAbout& about = form<frmAbout>();
    Frm_fullscreen& preview = form<Frm_fullscreen>();
    preview.Show();
    Form_Auto_detect& detect = form<Form_Auto_detect>();
    detect.Show();

    // Copies the widget pointer into the returned function, which runs long after this call has
    // ended.
    const auto mouse = [](QWidget* w) {
        return [w](Qt::KeyboardModifiers m) { QTest::mouseClick(w, Qt::LeftButton, m); };
    };
    const auto title = [](QMainWindow& w, QMenu* menu) {
        // The reference is to the window itself, not to this call's parameter, so it stays good
        // for as long as the window lives.
        return [&w, menu](Qt::KeyboardModifiers m) { kw::test::click_menu_title(w, menu, m); };
    };
    // The order of the rows matters: the press and release checks further down pick rows 3, 9 and
    // 10 by index, counted from 0. A row inserted above one of them shifts those numbers. The
    // functions capture the test's locals by reference, so the table can't outlive the test.
    const std::vector<Path> paths = {
        {"replay window: Form menu shows Extras and Debug", keys::VK_MENU, Qt::AltModifier,
         [&] { replay.menu_extras->menuAction()->setVisible(false); },
         title(replay, replay.menu_form), [&] { return shown(replay.menu_extras); }},
        {"replay window: Help menu shows Specials", keys::VK_CONTROL, Qt::ControlModifier,
         [&] { replay.menu_specials->menuAction()->setVisible(false); },
         title(replay, replay.menu_help), [&] { return shown(replay.menu_specials); }},
        {"replay window: a click on the field slider makes the next arrow step four fields",
         keys::VK_CONTROL, Qt::ControlModifier,
         [&] {
             // Both values go back to 1. A step of 4 left by the Ctrl+click would make the plain
             // click look modified, and a value left high would hide whether the next click moved
             // anything.
             replay.Slider_play->setValue(1);
             replay.Slider_play->setSingleStep(1);
         },
         [&](Qt::KeyboardModifiers m) {
             QSlider* s = replay.Slider_play;
             // Aims 4 pixels inside the right edge at half height, far to the right of where the
             // handle stands for field 1, so the click has to raise the value.
             QTest::mouseClick(s, Qt::LeftButton, m, QPoint(s->width() - 4, s->height() / 2));
             // Proves the click reached the slider. Without it the plain click's check, which
             // expects no change of step, would also pass for a click that did nothing. The ASSERT
             // leaves only this function, so the path's own check still runs.
             ASSERT_GT(s->value(), 1) << "the click moved no field";
         },
         [&] { return replay.Slider_play->singleStep() == 4; }},
        {"results window: Export asks for its other file name", keys::VK_MENU, Qt::AltModifier,
         [&] { answers.prompts.clear(); }, mouse(results.Cmd_export),
         [&] { return answers.asked("Give alternative export file name"); }},
        {"options window: Form menu shows Debug", keys::VK_MENU, Qt::AltModifier,
         [&] { options.Menu_debug->menuAction()->setVisible(false); },
         title(options, options.menu_form), [&] { return shown(options.Menu_debug); }},
        {"capture window: Form menu shows Debug", keys::VK_MENU, Qt::AltModifier,
         [&] { capture.Menu_debug->menuAction()->setVisible(false); },
         title(capture, capture.menu_form), [&] { return shown(capture.Menu_debug); }},
        {"capture window: Debug menu hides itself", keys::VK_MENU, Qt::AltModifier,
         [&] { capture.Menu_debug->menuAction()->setVisible(true); },
         title(capture, capture.Menu_debug), [&] { return !shown(capture.Menu_debug); }},
        {"registration window: a Heat ID box adds its row", keys::VK_CONTROL,
         Qt::ControlModifier, [&] { QTest::mouseClick(reg.Text_heat[1], Qt::LeftButton); },
         mouse(reg.Text_heat[2]), [&] { return reg.Is_Selected(1); }},
        {"registration window: a start box takes the time now", keys::VK_CONTROL,
         Qt::ControlModifier, [&] { reg.Text_start[3]->clear(); }, mouse(reg.Text_start[3]),
         [&] { return !reg.Text_start[3]->text().isEmpty(); }},
        {"Set Time window: Find Heat adds the competitor's row", keys::VK_CONTROL,
         Qt::ControlModifier,
         [&] {
             // A plain click first makes row 1 the selection. Competitor 299 is below the 300
             // bound and so belongs to row 2: with Ctrl rows 1 and 2 must both be selected, and a
             // plain click must not leave both selected.
             QTest::mouseClick(reg.Text_heat[1], Qt::LeftButton);
             settime.Text_kanoe_num->setText("299");
         },
         mouse(settime.Command_find_heat), [&] { return reg.Is_Selected(1) && reg.Is_Selected(2); }},
        {"about box: the company picture shows the replay window's Specials", keys::VK_CONTROL,
         Qt::ControlModifier, [&] { replay.menu_specials->menuAction()->setVisible(false); },
         mouse(about.Picture_company), [&] { return shown(replay.menu_specials); }},
        {"about box: Form menu shows Debug", keys::VK_CONTROL, Qt::ControlModifier, [] {},
         title(about, about.Menu_Form), [&] { return shown(about.menu_debug); }},
        {"start window: Form menu shows Debug", keys::VK_CONTROL, Qt::ControlModifier,
         [&] { start.menu_debug->menuAction()->setVisible(false); },
         title(start, start.menu_form), [&] { return shown(start.menu_debug); }},
        {"live preview: its menu shows the menu bar", keys::VK_MENU, Qt::AltModifier,
         [&] { preview.menuBar()->setVisible(false); },
         [&](Qt::KeyboardModifiers m) {
             QTest::mouseClick(preview.Command_menu, Qt::LeftButton, m);
             // Puts the popup away, since an open popup in Qt takes the mouse input meant for the
             // windows of the following paths.
             preview.menu_form->hide();
         },
         [&] { return preview.menuBar()->isVisibleTo(&preview); }},
        {"automatic detection window: Form menu shows Debug", keys::VK_CONTROL,
         Qt::ControlModifier, [&] { detect.menu_debug->menuAction()->setVisible(false); },
         title(detect, detect.menu_form), [&] { return shown(detect.menu_debug); }},
    };

    for (const Path& p : paths) {
        SCOPED_TRACE(p.name);
        // In the click, the keyboard's up by the time the program gets to it.
        keys::clear();
        // Some rows click in before(), so it runs with the keyboard clear both here and in the
        // second half, where the key goes down only afterwards.
        p.before();
        p.click(p.modifier);
        EXPECT_TRUE(p.modified()) << "the modifier the click carried was not taken";
        // Held on the keyboard by then, not in the click.
        p.before();
        // From here the two channels disagree: the keyboard state says the key is down, the click
        // below says it isn't. Code that reads the keyboard instead of the event fails this half.
        keys::set_down(p.vk, true);
        p.click(Qt::NoModifier);
        // Lets the key go before the check, so it can't leak into modified() or into the next
        // path.
        keys::clear();
        EXPECT_FALSE(p.modified()) << "a modifier pressed after the click was taken";
    }

    // A push button acts on the release: the modifier is the one its press carried, when
    // it is let go, or pressed, between press and release.
    const std::vector<std::pair<const Path*, QWidget*>> buttons = {
        {&paths[3], results.Cmd_export},
        {&paths[9], settime.Command_find_heat},
        {&paths[10], about.Picture_company},
    };
    for (const auto& [p, button] : buttons) {
        SCOPED_TRACE(std::string(p->name) + ", press and release apart");
        keys::clear();
        p->before();
        // mouseClick gives press and release the same modifiers, so the loop above can't tell
        // which of the two is read. Sending them separately can.
        QTest::mousePress(button, Qt::LeftButton, p->modifier);
        QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier);
        EXPECT_TRUE(p->modified()) << "the modifier let go before the release was not taken";
        p->before();
        QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier);
        // The reverse case: the release alone carries the modifier, and the button must still act
        // as on a plain click.
        QTest::mouseRelease(button, Qt::LeftButton, p->modifier);
        EXPECT_FALSE(p->modified()) << "a modifier pressed before the release was taken";
    }
}

}  // namespace

namespace {

// What began the input decides, whatever comes between: input of each kind delivered to a
// window as the window system delivers it, and the modifiers a handler would read then.
TEST_F(ClickModifiers, TheInputThatBeganWhatRunsDecides) {
    QWidget w;
    w.resize(200, 100);
    w.show();
    // The events below go to the native window, so it has to exist and be exposed before its
    // handle is used.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QPoint at(50, 50);
    const Qt::KeyboardModifiers none;
    using Ev = std::function<void()>;
    // Through the window system, as the X server's events come: Qt keeps the modifiers of
    // each (what a handler asking the keyboard's state would find).
    QWindow* win = w.windowHandle();
    // Builds an event to be sent later, not now. The button and modifiers are copied because
    // they're parameters of this call, while the position is a local of the test and can be held
    // by reference.
    const auto press = [&, win](Qt::MouseButton b, Qt::KeyboardModifiers m) -> Ev {
        return [&, win, b, m] { QTest::mousePress(win, b, m, at); };
    };
    const auto release = [&, win](Qt::MouseButton b, Qt::KeyboardModifiers m) -> Ev {
        return [&, win, b, m] { QTest::mouseRelease(win, b, m, at); };
    };
    const auto move = [&, win](Qt::KeyboardModifiers m) -> Ev {
        // Moves to x = 53, as each row starts with the pointer at 50, so the position really
        // changes.
        return [&, win, m] { QTest::mouseEvent(QTest::MouseMove, win, Qt::NoButton, m, at + QPoint(3, 0)); };
    };
    const auto key = [&, win](QEvent::Type t, Qt::Key k, Qt::KeyboardModifiers m) -> Ev {
        return [&, win, t, k, m] {
            if (t == QEvent::KeyPress)
                QTest::keyPress(win, k, m);
            else
                QTest::keyRelease(win, k, m);
        };
    };
    const auto wheel = [&](Qt::KeyboardModifiers m) -> Ev {
        return [&, m] {
            // An angle of 120 is one notch of an ordinary wheel. This event goes straight to the
            // widget, not through the window as the others do.
            QWheelEvent e(QPointF(at), QPointF(w.mapToGlobal(at)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, m, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&w, &e);
        };
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const struct {
        const char* name;
        std::vector<Ev> input;
        // What held_at_click() must give after the last event. Where buttons are released, it's
        // the modifiers of the press belonging to the button released last: a plain left press
        // with a Ctrl+right click inside it ends with the left release, so none is expected.
        // Pressing Ctrl by itself begins nothing and changes nothing.
        Qt::KeyboardModifiers held;
    } rows[] = {
        {"a Ctrl+click, Ctrl let go before the release", {press(Qt::LeftButton, ctrl), release(Qt::LeftButton, none)}, ctrl},
        {"a plain click, Ctrl pressed before the release", {press(Qt::LeftButton, none), release(Qt::LeftButton, ctrl)}, none},
        {"a plain click, a Ctrl+right click inside it",
         {press(Qt::LeftButton, none), press(Qt::RightButton, ctrl), release(Qt::RightButton, ctrl),
          release(Qt::LeftButton, none)},
         none},
        {"a Ctrl+click, a plain right click inside it",
         {press(Qt::LeftButton, ctrl), press(Qt::RightButton, none), release(Qt::RightButton, none),
          release(Qt::LeftButton, none)},
         ctrl},
        {"a Ctrl+right press held, a plain left click inside it",
         {press(Qt::RightButton, ctrl), press(Qt::LeftButton, none), release(Qt::LeftButton, none)},
         none},
        {"a plain right press held, a Ctrl+left click inside it",
         {press(Qt::RightButton, none), press(Qt::LeftButton, ctrl), release(Qt::LeftButton, ctrl)},
         ctrl},
        {"a plain click after a Ctrl+Space whose release never came",
         {key(QEvent::KeyPress, Qt::Key_Space, ctrl), press(Qt::LeftButton, none),
          release(Qt::LeftButton, none)},
         none},
        {"a move with Ctrl held and no button (a hover)", {release(Qt::LeftButton, none), move(ctrl)}, none},
        {"a plain press, Ctrl pressed and dragged with", {press(Qt::LeftButton, none), key(QEvent::KeyPress, Qt::Key_Control, ctrl)}, none},
        {"Space on a button, Ctrl pressed before its release",
         {key(QEvent::KeyPress, Qt::Key_Space, none), key(QEvent::KeyPress, Qt::Key_Control, ctrl),
          key(QEvent::KeyRelease, Qt::Key_Space, ctrl)},
         none},
        {"Ctrl+Space on a button, Ctrl let go before its release",
         {key(QEvent::KeyPress, Qt::Key_Space, ctrl), key(QEvent::KeyRelease, Qt::Key_Control, none),
          key(QEvent::KeyRelease, Qt::Key_Space, none)},
         ctrl},
        {"Ctrl+Right", {key(QEvent::KeyPress, Qt::Key_Right, ctrl)}, ctrl},
        {"Ctrl pressed alone after a click (a timer's redraw then)",
         {press(Qt::LeftButton, none), release(Qt::LeftButton, none), key(QEvent::KeyPress, Qt::Key_Control, ctrl)},
         none},
        {"a wheel turn with Ctrl", {wheel(ctrl)}, ctrl},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Nothing held from the row before.
        QTest::mouseEvent(QTest::MouseMove, win, Qt::NoButton, none, at);
        // The events run in order and each is delivered before the next, so the check below sees
        // the state the whole sequence left.
        for (const Ev& e : r.input) e();
        EXPECT_EQ(kw::held_at_click(), r.held);
        // Buttons let go for the next row.
        for (Qt::MouseButton b : {Qt::RightButton, Qt::LeftButton})
            if (QGuiApplication::mouseButtons() & b) QTest::mouseRelease(win, b, none, at);
    }
}

}  // namespace
