// The race day: the program as it starts from main (kw::start_program), under X with a
// window manager, driven by an in-process script of real input events on its windows.
// Message boxes are the real ones; a watcher answers each as it becomes the active modal
// window, from the list the script expects, and fails on any other. race_day.sh runs the
// phases as processes: "day" ends holding a capture (the script kills it there),
// "recovery" starts the program again on the same data folder.
//
// A failure prints the step and keeps a screenshot and the logs in the output folder.
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/source_selection_window.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/trace.h"
#include "marathon/registration_window.h"
#include "platform/control_box.h"
#include "platform/form.h"
#include "recording/video_file_handler.h"
#include "shell/program.h"
#include "shell/settings_window.h"
#include "shell/start_window.h"
#include "station/capture_window.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;

// The test programs' sanitizer settings (tests/support/sanitizer_options.h) without the
// strict string checks: libxkbcommon-x11 copies X atom names with strndup from buffers
// that hold no terminating zero, which those checks report at the xcb platform's start.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() {
    return "detect_leaks=1:detect_stack_use_after_return=1";
}
extern "C" const char* __lsan_default_options() {
    return "suppressions=" KW_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}
#endif

namespace {

fs::path g_out;       // where logs, screenshots and the marker file go
std::ofstream g_log;  // what the driver did and saw, a line each
int g_step = 0;       // the step of the day being run
std::string g_step_name;

void log(const std::string& line) {
    const std::string stamp = QTime::currentTime().toString("HH:mm:ss.zzz").toStdString();
    g_log << stamp << " [step " << g_step << "] " << line << std::endl;
    std::cerr << stamp << " [step " << g_step << "] " << line << std::endl;
}

// Ends the run at once: nested event loops (message boxes) may be open, so nothing
// unwinds. The screen and the program's event log are kept beside the driver's log.
[[noreturn]] void fail(const std::string& why) {
    const std::string head = "step " + std::to_string(g_step) + " (" + g_step_name + ")";
    log("FAILED: " + why);
    const fs::path shot = g_out / ("failure_step" + std::to_string(g_step) + ".png");
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(QString::fromStdString(shot.string()));
    std::error_code ec;
    if (!g_Data_Folder.empty())
        for (const auto& e : fs::directory_iterator(g_Data_Folder, ec))
            if (e.path().extension() == ".log" || e.path().extension() == ".txt")
                fs::copy_file(e.path(), g_out / e.path().filename(),
                              fs::copy_options::overwrite_existing, ec);
    std::cerr << "RACE DAY FAILED at " << head << ": " << why << "\nScreenshot: " << shot.string()
              << "\nLogs: " << g_out.string() << std::endl;
    g_log.flush();
    _exit(1);
}

#define CHECK(cond, what)                          \
    do {                                           \
        if (!(cond)) {                             \
            std::ostringstream kw_msg_;            \
            kw_msg_ << what;                       \
            fail(kw_msg_.str() + "  [" #cond "]"); \
        }                                          \
    } while (0)

void step(int n, const std::string& name) {
    g_step = n;
    g_step_name = name;
    log("---- " + name);
}

// Waits for a condition while the program runs; fails the step after timeout_ms.
void wait_for(const std::function<bool()>& cond, int timeout_ms, const std::string& what) {
    if (!QTest::qWaitFor(cond, timeout_ms))
        fail("timed out after " + std::to_string(timeout_ms) + " ms waiting for " + what);
}

// ---- Dialogs: the real ones, answered as they come up.

struct Expected {
    std::string text;     // part of the message, prompt or title
    std::string answer;   // button text, or for file and input dialogs the text to type
    bool repeat = false;  // answers every such dialog, not only the next one
};
std::deque<Expected> g_expected;
std::vector<std::string> g_seen;  // every dialog's text, in order

int seen_count(const std::string& text) {
    int n = 0;
    for (const auto& s : g_seen)
        if (s.find(text) != std::string::npos) ++n;
    return n;
}

void expect(const std::string& text, const std::string& answer, bool repeat = false) {
    g_expected.push_back({text, answer, repeat});
}

std::string dialog_text(QWidget* w) {
    if (auto* mb = qobject_cast<QMessageBox*>(w)) return mb->text().toStdString();
    if (auto* in = qobject_cast<QInputDialog*>(w)) return in->labelText().toStdString();
    if (auto* fd = qobject_cast<QFileDialog*>(w))
        return "file dialog: " + fd->windowTitle().toStdString();
    return std::string("window ") + w->metaObject()->className() + ": " +
           w->windowTitle().toStdString();
}

void answer(QWidget* w, const std::string& text, const std::string& with) {
    log("dialog \"" + text + "\" -> " + with);
    if (auto* mb = qobject_cast<QMessageBox*>(w)) {
        for (QAbstractButton* b : mb->buttons())
            if (b->text().toStdString() == with) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        fail("message box \"" + text + "\" has no button " + with);
    }
    // File and input dialogs: the text typed into their line edit, then Enter.
    QLineEdit* edit = w->findChild<QLineEdit*>("fileNameEdit");
    if (!edit) edit = w->findChild<QLineEdit*>();
    if (!edit) fail("dialog \"" + text + "\" has no text box");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QString::fromStdString(with));
    QTest::keyClick(edit, Qt::Key_Return);
}

// Polled: the modal window on top is answered once it is the active window (as a user
// sees it), or after a second and a half when the window manager does not activate it.
void watch_dialogs() {
    static QPointer<QWidget> current;
    static QElapsedTimer since;
    static bool answered = false;
    QWidget* m = QApplication::activeModalWidget();
    if (!m || !m->isVisible()) return;
    if (m != current) {
        current = m;
        since.start();
        answered = false;
        return;
    }
    if (answered || since.elapsed() < 150 || (!m->isActiveWindow() && since.elapsed() < 1500))
        return;
    answered = true;
    const std::string text = dialog_text(m);
    g_seen.push_back(text);
    for (auto it = g_expected.begin(); it != g_expected.end(); ++it) {
        if (text.find(it->text) == std::string::npos) continue;
        const std::string with = it->answer;
        if (!it->repeat) g_expected.erase(it);
        answer(m, text, with);
        return;
    }
    fail("unexpected dialog \"" + text + "\" (seen " + std::to_string(seen_count(text)) +
         " times)");
}

// ---- The program's windows and files.

template <class T>
T* loaded() {
    return static_cast<T*>(platform::forms::find(std::type_index(typeid(T))));
}

template <class T>
T& shown(const std::string& what, int timeout_ms = 30000) {
    wait_for([] { return loaded<T>() && loaded<T>()->isVisible(); }, timeout_ms, what + " shown");
    return *loaded<T>();
}

std::string ini(const std::string& section, const std::string& key) {
    return Read_Ini_Value(section, key, g_Ini_file_path, "N/A");
}

void click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton);
}

void type_into(QLineEdit* edit, const std::string& text) {
    click(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QString::fromStdString(text));
}

// Waits until no dialog is open and the window is the active one for a while, so that
// whatever its activation does has been done.
void settle(QWidget* w, const std::string& what) {
    QElapsedTimer calm, inactive;
    calm.start();
    inactive.start();
    bool clicked = false;
    if (QTest::qWaitFor(
            [&] {
                const bool modal = QApplication::activeModalWidget() != nullptr;
                const bool active =
                    w ? w->isActiveWindow() : QApplication::activeWindow() != nullptr;
                if (modal || !active) calm.restart();
                if (modal || active) inactive.restart();
                // The window manager may leave no window focused after a dialog; the
                // operator then clicks the window, once: it must keep the activation.
                if (w && !clicked && inactive.elapsed() > 1000) {
                    log("the operator activates " + what);
                    clicked = true;
                    w->activateWindow();
                }
                return calm.elapsed() > 1500;
            },
            30000))
        return;
    QWidget* active = QApplication::activeWindow();
    QWidget* modal = QApplication::activeModalWidget();
    fail(what + ": not active with no dialog open; active: " +
         (active ? active->objectName().toStdString() + " " + active->metaObject()->className()
                 : "none") +
         ", modal: " + (modal ? dialog_text(modal) : "none"));
}

// The frame records of a recording: the header is 32016 bytes, each record 58 bytes
// and its JPEG room.
int64_t records_in(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    int64_t n = 0;
    size_t at = 32016;
    while (at + 58 <= bytes.size()) {
        int32_t room = 0;
        std::memcpy(&room, bytes.data() + at + 46, 4);
        if (room <= 0) break;
        ++n;
        at += 58 + static_cast<size_t>(room);
    }
    return n;
}

fs::path g_capture_folder;

std::string ini_file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// ---- The day.

void first_start() {
    step(1, "first start");
    auto& start = shown<Form_HDMI_marathon_Startup>("start window");
    CHECK(seen_count(".INI file not found! Create one?") == 1,
          "the settings file question was not asked once");
    CHECK(fs::exists(g_Ini_file_path), "no settings file " << g_Ini_file_path);
    wait_for(
        [&] { return start.Frame_save_params->isVisible() && !start.saved_params_text().empty(); },
        30000, "the current parameters");
    CHECK(start.saved_params_text().find("NB! You need to select Video capture source!") !=
              std::string::npos,
          "no source asked for: " << start.saved_params_text());

    click(start.Command_Change_Params);
    auto& settings = shown<Form_Kelpwave_settings>("settings window");
    click(settings.Command_select_video);
    auto& sources = shown<Form_select_Video>("source selection window");
    click(sources.Command_enum2);
    QTreeWidget* list = sources.ListView_prop;
    wait_for([&] { return list->topLevelItemCount() > 0; }, 5000, "the source list");
    QTreeWidgetItem* pick = nullptr;
    for (int i = 0; i < list->topLevelItemCount() && !pick; ++i) {
        QTreeWidgetItem* it = list->topLevelItem(i);
        if (it->text(1) == "Simulated finish camera" && it->text(3).contains("25")) pick = it;
    }
    CHECK(pick, "the simulated camera at 25 frames a second is not listed");
    list->scrollToItem(pick);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(pick).center());
    CHECK(sources.Label_selected_friendly->text() == "Simulated finish camera",
          "the row click did not select it");
    click(sources.Command_select_done);
    wait_for([&] { return !sources.isVisible(); }, 5000, "the source selection window closed");
    click(settings.Command_settings_Close);
    wait_for([&] { return !settings.isVisible(); }, 5000, "the settings window closed");
    CHECK(ini("capturesettings", "friendlyname") == "Simulated finish camera", "source not saved");
    CHECK(start.saved_params_text().find("Video capture source : Simulated finish camera") !=
              std::string::npos,
          "the start window does not show the source: " << start.saved_params_text());
    CHECK(start.saved_params_text().find("NB! You need") == std::string::npos,
          "still asks for a source");
}

void capture_window_set_up() {
    step(2, "capture window: set-up and three starts");
    auto& start = shown<Form_HDMI_marathon_Startup>("start window");
    click(start.Command_Go);
    auto& replay = shown<Frm_vazad_2>("replay window");
    replay.item("item_video_capture")->trigger();
    auto& cw = shown<Form_capture_multi_file>("capture window");
    wait_for([&] { return cw.obj_Capture_HDMI() && cw.obj_Capture_HDMI()->Running(); }, 30000,
             "the camera running");
    settle(&cw, "capture window");

    type_into(cw.Text_Event_name, "Regatta");
    click(cw.panel[0].Text_Heat_ID);  // the event name is saved when it loses the focus
    wait_for([] { return ini("Dedoz", "event_name") == "Regatta"; }, 5000, "the event name saved");

    expect("file dialog", g_capture_folder.string());
    click(cw.Lbl_capture_folder);
    CHECK(ini("Dedoz", "save_folder1") == g_capture_folder.string(),
          "capture folder not saved: " << ini("Dedoz", "save_folder1"));
    CHECK(cw.Lbl_capture_folder->text().toStdString() == g_capture_folder.string(),
          "capture folder not shown");

    // Heat 1: New file, the Start button.
    type_into(cw.panel[0].Text_Heat_ID, "1");
    click(cw.panel[0].Command_newFile);
    CHECK(cw.file_initiated(0), "heat 1 not initiated");
    const std::string heat1 = cw.file_name_text(0);
    CHECK(fs::exists(heat1), "no recording " << heat1);
    click(cw.panel[0].Command_start);
    CHECK(cw.start_pc_mill(0) != 0, "heat 1 not started by the Start button");
    CHECK(ini("active_heats", "Heat0").find(",started,") != std::string::npos,
          "heat 1 not entered as started: " << ini("active_heats", "Heat0"));

    // Heat 2: the control box's start button (inputs are ignored 5 s after the load).
    type_into(cw.panel[1].Text_Heat_ID, "2");
    QElapsedTimer debounce;
    debounce.start();
    wait_for([&] { return debounce.elapsed() > 2100; }, 5000, "New file's 2 s pause");
    click(cw.panel[1].Command_newFile);
    CHECK(cw.file_initiated(1), "heat 2 not initiated");
    CHECK(cw.active_start_heat() == 1, "heat 2 is not the start target");
    auto& box = platform::control_box::box();
    QElapsedTimer lockout;
    lockout.start();
    wait_for([&] { return lockout.elapsed() > 5200; }, 7000, "the control box lock-out");
    box.set_input(2, true);
    box.set_input(2, false);
    wait_for([&] { return cw.start_pc_mill(1) != 0; }, 5000, "heat 2 started by the control box");
    CHECK(ini("active_heats", "Heat1").find(",started,") != std::string::npos,
          "heat 2 not entered as started");

    // Heat 3: the start PC on the remote link.
    type_into(cw.panel[2].Text_Heat_ID, "3");
    debounce.restart();
    wait_for([&] { return debounce.elapsed() > 2100; }, 5000, "New file's 2 s pause");
    click(cw.panel[2].Command_newFile);
    CHECK(cw.file_initiated(2), "heat 3 not initiated");
    cw.item_tcp->trigger();
    wait_for([&] { return cw.link_port() != 0; }, 5000, "the remote link listening");
    QTcpSocket start_pc;
    start_pc.connectToHost("127.0.0.1", cw.link_port());
    wait_for(
        [&] {
            return start_pc.state() == QAbstractSocket::ConnectedState && cw.client_connected();
        },
        5000, "the start PC connected");
    start_pc.write("Kelpwave Start%");
    wait_for([&] { return cw.start_pc_mill(2) != 0; }, 5000, "heat 3 started by the remote link");
    CHECK(ini("active_heats", "Heat2").find(",started,") != std::string::npos,
          "heat 3 not entered as started");
    start_pc.disconnectFromHost();
    settle(&cw, "capture window");
}

std::string g_heat3;

void capture_and_finish() {
    step(3, "capture, Finish, View last Finished heat");
    auto& cw = *loaded<Form_capture_multi_file>();
    CHECK(cw.active_heat() == 2, "heat 3 is not the active heat");
    g_heat3 = cw.file_name_text(2);
    QTest::mousePress(cw.Command_Capture, Qt::LeftButton);
    CHECK(cw.capturing(), "the Capture button did not start a capture");
    // One whole race of the simulated camera (12 s) and a little more.
    QElapsedTimer race;
    race.start();
    wait_for([&] { return race.elapsed() > 12600 || !cw.capturing(); }, 20000, "the race");
    CHECK(cw.capturing(), "the capture ended while the button was held");
    QTest::mouseRelease(cw.Command_Capture, Qt::LeftButton);
    CHECK(!cw.capturing(), "the capture did not end with the button");
    const int64_t records = records_in(g_heat3);
    // Frames lost on a loaded machine are allowed; a whole race must be there.
    CHECK(records >= 25 * 10, "only " << records << " frames in " << g_heat3);
    click(cw.panel[2].Command_Finish);
    CHECK(ini("active_heats", "Heat2").find("finished") != std::string::npos,
          "heat 3 not entered as finished");

    cw.item_view_last->trigger();
    auto& replay = shown<Frm_vazad_2>("replay window");
    CHECK(!cw.isVisible(), "the capture window is still shown");
    wait_for([&] { return replay.current_file() == g_heat3; }, 10000, "heat 3 opened");
    CHECK(replay.Slider_play->maximum() == 2 * records,
          "the replay has " << replay.Slider_play->maximum() << " fields, the file " << records
                            << " frames");
}

void kill_during_capture() {
    step(7, "abnormal end during a capture");
    auto& replay = shown<Frm_vazad_2>("replay window");
    replay.item("item_video_capture")->trigger();
    auto& cw = shown<Form_capture_multi_file>("capture window");
    wait_for([&] { return cw.obj_Capture_HDMI() && cw.obj_Capture_HDMI()->Running(); }, 30000,
             "the camera running");
    settle(&cw, "capture window");
    type_into(cw.panel[2].Text_Heat_ID, "4");
    click(cw.panel[2].Command_newFile);
    CHECK(cw.file_initiated(2), "heat 4 not initiated");
    click(cw.panel[2].Command_start);
    CHECK(cw.start_pc_mill(2) != 0, "heat 4 not started");
    QTest::mousePress(cw.Command_Capture, Qt::LeftButton);
    CHECK(cw.capturing(), "no capture");
    wait_for([&] { return cw.frames_written() >= 75; }, 30000, "frames written");
    std::ofstream(g_out / "capturing") << cw.file_name_text(2) << "\n"
                                       << cw.start_local_mill(2) << "\n";
    log("capturing " + cw.file_name_text(2) + ": waiting to be killed");
    for (;;) QTest::qWait(100);
}

void recovery() {
    step(7, "start again after the abnormal end");
    std::string heat4;
    int32_t start_local = 0;
    {
        std::ifstream in(g_out / "capturing");
        std::getline(in, heat4);
        in >> start_local;
    }
    CHECK(!heat4.empty(), "no heat was being captured when the program was killed");
    CHECK(ini("active_heats", "Heat2").find(",started,") != std::string::npos,
          "the killed heat is not entered as started");
    auto& start = shown<Form_HDMI_marathon_Startup>("start window");
    wait_for(
        [&] { return start.Frame_save_params->isVisible() && !start.saved_params_text().empty(); },
        30000, "the current parameters");
    click(start.Command_Go);
    auto& replay = shown<Frm_vazad_2>("replay window");
    const char* question = "Kelpwave has detected one ore more started heats present at shutdown";
    expect(question, "OK");
    replay.item("item_video_capture")->trigger();
    auto& cw = shown<Form_capture_multi_file>("capture window");
    wait_for([&] { return seen_count(question) >= 1; }, 30000, "the recovery question");
    settle(&cw, "capture window");
    CHECK(seen_count(question) == 1,
          "the recovery question was asked " << seen_count(question) << " times");
    CHECK(cw.file_name_text(2) == heat4,
          "heat 4 not reloaded into its panel: " << cw.file_name_text(2));
    CHECK(cw.file_initiated(2) && cw.start_local_mill(2) == start_local,
          "heat 4 reloaded without its start");
    CHECK(cw.panel[2].Text_Heat_ID->text() == "4", "Heat ID not reloaded");
    CHECK(!cw.panel[2].Label_start_time->text().isEmpty(), "no start time shown");
    wait_for([&] { return cw.obj_Capture_HDMI() && cw.obj_Capture_HDMI()->Running(); }, 30000,
             "the camera running");

    // Heats 1 and 2, reloaded too, are finished as well: the next start asks nothing.
    for (int i : {0, 1}) {
        CHECK(cw.file_initiated(static_cast<int16_t>(i)), "heat " << i + 1 << " not reloaded");
        click(cw.panel[static_cast<size_t>(i)].Command_Finish);
        CHECK(
            ini("active_heats", "Heat" + std::to_string(i)).find(",started,") == std::string::npos,
            "heat " << i + 1 << " still entered as started");
    }
    const int64_t records = records_in(heat4);
    CHECK(records > 0, "the killed capture left no frames");
    QTest::keyPress(&cw, Qt::Key_Control);
    click(cw.panel[2].Command_Finish);
    QTest::keyRelease(&cw, Qt::Key_Control);
    CHECK(ini("active_heats", "Heat2").find("finished") != std::string::npos,
          "heat 4 not entered as finished");
    wait_for([&] { return replay.isVisible() && replay.current_file() == heat4; }, 10000,
             "heat 4 in the replay window");
    CHECK(replay.Slider_play->maximum() == 2 * records,
          "the replay shows " << replay.Slider_play->maximum() / 2 << " frames, the file holds "
                              << records);
}

// Marathon mode: the registration window is shown beside the capture window, which
// keeps the activation, so keys typed and a Capture button held stay there.
void marathon() {
    step(6, "marathon mode");
    auto& start = shown<Form_HDMI_marathon_Startup>("start window");
    wait_for(
        [&] { return start.Frame_save_params->isVisible() && !start.saved_params_text().empty(); },
        30000, "the current parameters");
    click(start.Command_Change_Params);
    auto& settings = shown<Form_Kelpwave_settings>("settings window");
    click(settings.Option_mode[1]);
    CHECK(ini("settings", "operatingmode") == "Marathon", "marathon mode not saved");
    click(settings.Command_settings_Close);
    wait_for([&] { return !settings.isVisible(); }, 5000, "the settings window closed");
    // No plan from the front office yet.
    expect("No Marathon XML file found!", "OK");
    expect("Created a new Marathon result file", "OK");
    click(start.Command_Go);
    auto& replay = shown<Frm_vazad_2>("replay window");
    settle(nullptr, "the replay and marathon windows");
    replay.item("item_video_capture")->trigger();
    auto& cw = shown<Form_capture_multi_file>("capture window");
    wait_for([&] { return cw.obj_Capture_HDMI() && cw.obj_Capture_HDMI()->Running(); }, 30000,
             "the camera running");
    auto& reg = shown<Form_Kelpwave_marathon>("marathon registration window");
    // Hiding the finish-time window may hand the focus to another window before the
    // window manager has activated the capture window; the operator clicks it then.
    settle(&cw, "capture window beside the registration window");
    CHECK(cw.Command_marathon_replay->isVisible(), "no \"Video   Replay\" button in marathon mode");
    const std::string plan_before =
        fs::exists(g_Marathon_XML_Path) ? ini_file_text(g_Marathon_XML_Path) : "";

    // Typed as a user types: into the control that has the focus.
    click(cw.panel[0].Text_Heat_ID);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "M1");
    CHECK(cw.panel[0].Text_Heat_ID->text() == "M1",
          "keys typed into the capture window went elsewhere: Heat ID \""
              << cw.panel[0].Text_Heat_ID->text().toStdString() << "\"");
    click(cw.panel[0].Command_newFile);
    CHECK(cw.file_initiated(0), "marathon heat not initiated");
    QTest::mousePress(cw.Command_Capture, Qt::LeftButton);
    QElapsedTimer held;
    held.start();
    wait_for([&] { return held.elapsed() > 2000 || !cw.capturing(); }, 5000,
             "the Capture button held");
    CHECK(cw.capturing(), "the capture ended while the Capture button was held");
    QTest::mouseRelease(cw.Command_Capture, Qt::LeftButton);
    CHECK(!cw.capturing(), "the capture did not end with the button");
    CHECK(records_in(cw.file_name_text(0)) >= 25, "the held capture recorded too little");
    settle(&cw, "capture window");
    CHECK(reg.isVisible(), "the registration window went away");
    const std::string plan_after =
        fs::exists(g_Marathon_XML_Path) ? ini_file_text(g_Marathon_XML_Path) : "";
    CHECK(plan_after == plan_before, "the heat plan changed while the capture window was used");
}

void exit_program() {
    step(8, "exit");
    auto* replay = loaded<Frm_vazad_2>();
    CHECK(replay, "no replay window");
    expect("are you sure?", "OK");
    replay->item("item_exit")->trigger();
}

}  // namespace

int main(int argc, char** argv) {
    std::string phase = "day";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--phase") == 0) phase = argv[i + 1];
        if (std::strcmp(argv[i], "--out") == 0) g_out = argv[i + 1];
    }
    fs::create_directories(g_out);
    g_log.open(g_out / ("driver_" + phase + ".log"));
    QApplication app(argc, argv);
    g_capture_folder = fs::path(qEnvironmentVariable("XDG_DATA_HOME").toStdString()) / "capture";
    fs::create_directories(g_capture_folder);
    // Its own port: other runs of the suite may listen on the station's.
    kw::station::set_remote_link_port(0);
    platform::control_box::box().attach();

    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [] { watch_dialogs(); });
    watcher.start(30);

    if (phase == "day") expect(".INI file not found! Create one?", "&Yes");
    // Its boxes are answered in their own loops; the script starts from the program's.
    kw::start_program({});
    QTimer::singleShot(0, [phase] {
        if (phase == "day") {
            first_start();
            capture_window_set_up();
            capture_and_finish();
            kill_during_capture();
        } else if (phase == "recovery") {
            recovery();
            exit_program();
        } else {
            marathon();
            exit_program();
        }
    });
    const int status = QApplication::exec();
    log("program ended with status " + std::to_string(status));
    if (phase == "marathon") std::cout << "race day passed" << std::endl;
    return status;
}
