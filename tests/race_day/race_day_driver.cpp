// The race day: the program as it starts from main (kw::start_program), under X with a
// window manager, driven by an in-process script of real input events on its windows.
// Message boxes are the real ones; a watcher answers each as it becomes the active modal
// window, from the list the script expects, and fails on any other. race_day.sh runs the
// phases as processes: "day" ends holding a capture (the script kills it there),
// "recovery" starts the program again on the same data folder, "marathon" runs the
// marathon windows. What a step expects of the race comes from the simulated camera's
// own model (crossing times, lanes, colours), never from the recording under test.
//
// A failure prints the step and keeps a screenshot and the logs in the output folder.
#include <X11/keysym.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QCursor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "capture/source_selection_window.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/trace.h"
#include "core/window_utils.h"
#include "marathon/registration_window.h"
#include "marathon/settime_window.h"
#include "platform/clock.h"
#include "platform/control_box.h"
#include "platform/form.h"
#include "platform/printer.h"
#include "platform/video_simulated.h"
#include "race/overlay.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "shell/program.h"
#include "shell/settings_window.h"
#include "shell/start_window.h"
#include "station/capture_window.h"
#include "station/live_preview.h"
#include "tests/race_day/x_input.h"
#include "tests/support/caption_fit.h"
#include "tests/support/record_ticks.h"
#include "viewer/auto_detect_window.h"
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

// A wait on the window manager of a loaded machine, well inside the whole day's limit.
constexpr int kDayLong = 180000;

// Waits for a condition while the program runs; fails the step after timeout_ms, but
// never before 30 s: a loaded machine (two cores, the sanitizers) may need that long, and
// a wait that holds costs nothing.
void wait_for(const std::function<bool()>& cond, int timeout_ms, const std::string& what) {
    timeout_ms = std::max(timeout_ms, 30000);
    if (!QTest::qWaitFor(cond, timeout_ms))
        fail("timed out after " + std::to_string(timeout_ms) + " ms waiting for " + what);
}

// ---- Dialogs: the real ones, answered as they come up.

struct Expected {
    std::string text;     // part of the message, prompt or title
    std::string answer;   // button text, or for file and input dialogs the text to type
    bool repeat = false;  // answers every such dialog, not only the next one
    // What the person does while the dialog is up, once it is in front, and what they
    // wait for before answering. Both run in the dialog's own loop: the script's
    // wait_for cannot, since it runs beneath that loop.
    std::function<void()> meanwhile;
    std::function<bool()> answer_when;
    std::string waiting_for;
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
    g_expected.push_back({text, answer, repeat, {}, {}, {}});
}

// The dialogs with this text are no longer expected.
void forget(const std::string& text) {
    std::erase_if(g_expected, [&](const Expected& e) { return e.text == text; });
}

// A dialog left up while something happens: meanwhile() once it is in front, the answer
// once answer_when() holds.
void expect_meanwhile(const std::string& text, const std::string& answer,
                      std::function<void()> meanwhile, std::function<bool()> answer_when,
                      const std::string& waiting_for) {
    g_expected.push_back(
        {text, answer, false, std::move(meanwhile), std::move(answer_when), waiting_for});
}

std::string dialog_text(QWidget* w) {
    if (auto* mb = qobject_cast<QMessageBox*>(w)) return mb->text().toStdString();
    if (auto* in = qobject_cast<QInputDialog*>(w)) return in->labelText().toStdString();
    if (auto* fd = qobject_cast<QFileDialog*>(w))
        return "file dialog: " + fd->windowTitle().toStdString();
    return std::string("window ") + w->metaObject()->className() + ": " +
           w->windowTitle().toStdString();
}

// The dialog's text box, or null for a message box.
QLineEdit* text_box(QWidget* w) {
    QLineEdit* edit = w->findChild<QLineEdit*>("fileNameEdit");
    return edit ? edit : w->findChild<QLineEdit*>();
}

// Types into a dialog's text box as a person does: the box has the keyboard focus, then
// the text, checked, then Enter. A completion list that opened over the box is
// closed first, as the person would, so that Enter goes to the dialog.
void type_answer(QWidget* w, const std::string& text, const std::string& with) {
    QLineEdit* edit = text_box(w);
    if (!edit) fail("dialog \"" + text + "\" has no text box");
    const QString wanted = QString::fromStdString(with);
    QTest::mouseClick(edit, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return edit->hasFocus(); }, 10000))
        fail("dialog \"" + text + "\": its text box did not take the focus");
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, wanted);
    const auto popup_closed = [&] {
        QCompleter* c = edit->completer();
        if (c && c->popup() && c->popup()->isVisible()) c->popup()->hide();
        return !(c && c->popup() && c->popup()->isVisible());
    };
    if (!QTest::qWaitFor(popup_closed, 10000))
        fail("dialog \"" + text + "\": its completion list stays open");
    if (edit->text() != wanted)
        fail("dialog \"" + text + "\": its text box holds \"" + edit->text().toStdString() +
             "\", typed \"" + with + "\"");
    if (!edit->hasFocus()) fail("dialog \"" + text + "\": its text box lost the focus");
    QTest::keyClick(edit, Qt::Key_Return);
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
    type_answer(w, text, with);
}

// Polled: the modal window on top is answered once it is the active window, as a person
// answers what has come to the front. When the window manager leaves it inactive, the
// person clicks it (once a second) until it is.
void watch_dialogs() {
    static QPointer<QWidget> current;
    static QElapsedTimer since, clicked, answered_at, held;
    static bool answered = false;
    static std::optional<Expected> holding;  // taken from the list, waiting to answer
    QWidget* m = QApplication::activeModalWidget();
    if (!m || !m->isVisible()) return;
    if (m != current) {
        current = m;
        since.start();
        clicked.invalidate();
        answered = false;
        holding.reset();
    }
    if (holding) {
        if (holding->answer_when && !holding->answer_when()) {
            if (held.elapsed() > 30000)
                fail("the dialog \"" + dialog_text(m) + "\" waited 30 s for " +
                     holding->waiting_for);
            return;
        }
        const Expected e = *holding;
        holding.reset();
        answered = true;
        answered_at.start();
        answer(m, dialog_text(m), e.answer);
        return;
    }
    if (answered) {
        // An answer the dialog did not take would otherwise hold the run in its loop.
        if (answered_at.elapsed() > 15000)
            fail("the dialog \"" + dialog_text(m) + "\" is still open 15 s after its answer");
        return;
    }
    if (!m->isActiveWindow()) {
        // The window manager of a loaded machine takes its time (see kDayLong).
        if (since.elapsed() > kDayLong)
            fail("the dialog \"" + dialog_text(m) + "\" never became the active window");
        if (since.elapsed() > 1000 && (!clicked.isValid() || clicked.elapsed() > 1000)) {
            log("the operator clicks the dialog \"" + dialog_text(m) + "\" to bring it forward");
            clicked.start();
            m->raise();
            m->activateWindow();
        }
        return;
    }
    answered = true;
    answered_at.start();
    const std::string text = dialog_text(m);
    g_seen.push_back(text);
    for (auto it = g_expected.begin(); it != g_expected.end(); ++it) {
        if (text.find(it->text) == std::string::npos) continue;
        const Expected e = *it;
        if (!e.repeat) g_expected.erase(it);
        if (e.meanwhile || e.answer_when) {
            answered = false;
            holding = e;
            held.start();
            if (e.meanwhile) e.meanwhile();
            return;
        }
        answer(m, text, e.answer);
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
                // Active for the program and for the X server, which sends it the keys.
                QWidget* const a = w ? w : QApplication::activeWindow();
                const bool active =
                    a && a->isActiveWindow() &&
                    race_day::x_input::keyboard_in(race_day::x_input::window_of(*a));
                if (modal || !active) calm.restart();
                if (modal || active) inactive.restart();
                // The window manager may leave no window focused after a dialog; the
                // operator then clicks the window: it must keep the activation. A request
                // the window manager lost under load is asked again, a second later.
                if (w && inactive.elapsed() > 1000) {
                    if (!clicked) log("the operator activates " + what);
                    clicked = true;
                    race_day::x_input::ask_activate(race_day::x_input::window_of(*w));
                    inactive.restart();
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

// The capture window, opened from the replay window's menu as the operator opens it,
// with its camera running and the window settled.
Form_capture_multi_file& capture_window_from(Frm_vazad_2& replay) {
    replay.item("item_video_capture")->trigger();
    auto& cw = shown<Form_capture_multi_file>("capture window");
    wait_for([&] { return cw.obj_Capture_HDMI() && cw.obj_Capture_HDMI()->Running(); }, 30000,
             "the camera running");
    settle(&cw, "capture window");
    return cw;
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

// A recording's header as a fresh reader finds it on disk.
struct HeaderNow {
    int32_t frames = -1;
    int16_t segments = -1;
    std::array<int32_t, 16> lanes{};  // the heat's result entries, as stored
    int32_t start_pc = 0;
};
HeaderNow header_now(const std::string& path) {
    cls_VideoFile_handler f;
    f.File_name(path);
    if (!f.Open_RGB_File()) fail("cannot open " + path + " to read its header");
    HeaderNow h{f.header().Frames_count(), f.header().Segments_no(), {}, f.Start_PC_Mill_time(1)};
    for (int16_t i = 0; i < 16; ++i) h.lanes[static_cast<size_t>(i)] = f.Heat_result(1, i);
    f.Close_File();
    return h;
}

// The remote link turned on where it is off, and the start PC connected to it.
void connect_start_pc(Form_capture_multi_file& cw, QTcpSocket& start_pc) {
    if (cw.link_port() == 0) cw.item_tcp->trigger();
    wait_for([&] { return cw.link_port() != 0; }, 5000, "the remote link listening");
    start_pc.connectToHost("127.0.0.1", cw.link_port());
    wait_for(
        [&] {
            return start_pc.state() == QAbstractSocket::ConnectedState && cw.client_connected();
        },
        5000, "the start PC connected");
}

// ---- Real keys and mouse buttons (x_input.h): what the window manager and the program's
// modal boxes do with them is part of what is tested.

namespace xi = race_day::x_input;

// Before a key goes down: the X server sends the keys to the window the program has active.
void x_keys_to_active_window() {
    wait_for(
        [] {
            QWidget* a = QApplication::activeWindow();
            return a && xi::keyboard_in(xi::window_of(*a));
        },
        10000, "the X server's keyboard in the active window");
}

// A key tapped as a person taps it: down, and up again when a box has come up meanwhile
// (before the window manager has given it the focus) or after 120 ms.
void x_tap(unsigned long keysym) {
    CHECK(xi::available(), "the X server offers no XTEST");
    x_keys_to_active_window();
    xi::key(keysym, true);
    QElapsedTimer held;
    held.start();
    auto* up = new QTimer;
    QObject::connect(up, &QTimer::timeout, [up, keysym, held] {
        if (!QApplication::activeModalWidget() && held.elapsed() < 120) return;
        xi::key(keysym, false);
        up->stop();
        up->deleteLater();
    });
    up->start(2);
}

// The pointer onto the middle of a control, which must be what shows there.
void x_point_at(QWidget* w, const std::string& what) {
    CHECK(xi::available(), "the X server offers no XTEST");
    const QPoint c = w->mapToGlobal(w->rect().center());
    CHECK(QApplication::widgetAt(c) == w, what << " is covered at " << c.x() << "," << c.y());
    // And the X server shows its window there, on top.
    wait_for([&] { return xi::top_at(c.x(), c.y()) == xi::top_of(xi::window_of(*w)); }, 10000,
             what + " on top at its place, for the X server");
    xi::move_to(c.x(), c.y());
    wait_for([&] { return QCursor::pos() == c; }, 5000, "the pointer on " + what);
}

// Ctrl held through the X server while `act` runs: a key test asks the keyboard itself.
void with_ctrl_held(const std::function<void()>& act) {
    CHECK(xi::available(), "the X server offers no XTEST");
    xi::key(XK_Control_L, true);
    wait_for([] { return Ctrl_Is_Down(); }, 5000, "Ctrl held");
    act();
    xi::key(XK_Control_L, false);
    wait_for([] { return !Ctrl_Is_Down(); }, 5000, "Ctrl let go");
}

// Waits for ms while the program runs, failing at once when cond turns false.
void keeps(const std::function<bool()>& cond, int ms, const std::string& what) {
    QElapsedTimer t;
    t.start();
    if (QTest::qWaitFor([&] { return !cond() || t.elapsed() > ms; }, ms + 30000) && cond()) return;
    fail(what + " did not hold for " + std::to_string(ms) + " ms");
}

// A tap of Esc on a started heat: one abort question, whose Cancel keeps the heat
// started; no question follows until Esc is pressed again.
void esc_tap_asks_once(Form_capture_multi_file& cw, int16_t panel) {
    settle(&cw, "capture window");
    const std::string question = "Aborting heat ";
    const int before = seen_count(question);
    expect(question, "Cancel");
    x_tap(XK_Escape);
    wait_for([&] { return seen_count(question) > before; }, 10000, "the abort question");
    keeps([&] { return seen_count(question) == before + 1; }, 3000,
          "one abort question for one tap of Esc");
    CHECK(cw.start_pc_mill(panel) != 0, "Cancel did not keep the heat started");
    CHECK(
        ini("active_heats", "Heat" + std::to_string(panel)).find(",started,") != std::string::npos,
        "the heat is no longer entered as started");
}

// Capture held with the mouse, Esc tapped: the abort question comes once while the
// capture goes on, the recording growing. The operator lets the button go as the question
// comes up and looks at the screen before clicking Cancel: the capture ends under the
// question, nothing is recorded after that, and Cancel keeps the heat started.
void esc_while_capture_held(Form_capture_multi_file& cw, int16_t panel) {
    step(13, "Capture let go under the abort question");
    settle(&cw, "capture window");
    const std::string file = cw.file_name_text(panel);
    x_point_at(cw.Command_Capture, "the Capture button");
    xi::button(1, true);
    wait_for([&] { return cw.capturing() && cw.frames_written() >= 10; }, 10000,
             "frames captured with the Capture button held");
    const std::string question = "Aborting heat ";
    const int before = seen_count(question);
    // What the operator sees as the question comes up; then the mouse goes to it.
    struct AtQuestion {
        bool seen = false, capturing = false;
        int64_t records = 0;
        int32_t let_go = 0;
    } at_question;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (at_question.seen || !QApplication::activeModalWidget()) return;
        at_question = {true, cw.capturing(), records_in(file), platform::clock::tick_ms()};
        xi::button(1, false);
    });
    watch.start(2);
    int64_t at_end = -1;  // the recording when the capture had ended, the question still up
    expect_meanwhile(
        question, "Cancel", {},
        [&] {
            if (cw.capturing()) return false;
            if (at_end < 0) at_end = records_in(file);
            return true;
        },
        "the capture to end with the Capture button let go");
    const int64_t at_esc = records_in(file);
    x_tap(XK_Escape);
    // The server's state: the question mapped in a frame (or already taken in front and
    // counted); then taken in front by the dialog watcher, which counts it. The capture's
    // end says nothing of either: under load it may end first.
    const auto question_mapped = [&] {
        QWidget* m = QApplication::activeModalWidget();
        return m && dialog_text(m).find(question) != std::string::npos &&
               xi::framed(xi::window_of(*m));
    };
    // The program puts the question up within a frame of the press; on a loaded machine
    // the window manager took 25 s and more to frame it and give it the keys (the
    // sanitizer build beside eight busy loops): waited for up to three minutes
    // (ctest's limit bounds the whole day).
    wait_for([&] { return seen_count(question) > before || question_mapped(); }, kDayLong,
             "the abort question mapped");
    wait_for([&] { return seen_count(question) > before; }, kDayLong,
             "the abort question in front");
    CHECK(at_question.seen, "Esc ended the capture of the held Capture button, asking nothing");
    CHECK(at_question.capturing, "the capture had ended when the question came");
    CHECK(at_question.records > at_esc, "the recording did not grow after Esc");
    keeps([&] { return seen_count(question) == before + 1; }, 2000,
          "one abort question for one tap of Esc");
    CHECK(at_end >= at_question.records, "the question was answered before the capture ended");
    CHECK(!cw.capturing(), "capturing again after Cancel");
    CHECK(records_in(file) == at_end,
          records_in(file) - at_end << " frames recorded after the capture had ended");
    const std::vector<int32_t> ticks = kw::test::record_ticks(file);
    CHECK(!ticks.empty(), "no records in " << file);
    log("the last frame recorded " +
        std::to_string(platform::clock::tick_diff(ticks.back(), at_question.let_go)) +
        " ms after the button was let go; " + std::to_string(at_end - at_question.records) +
        " frames recorded after the question came");
    CHECK(cw.start_pc_mill(panel) != 0, "Cancel did not keep the heat started");
}

// The operator's abort question is left open while the start PC recalls the heat and
// starts it again (one message, "Kelpwave Abort%Kelpwave Start%"); then OK. The question
// was about the start before the recall: the new start stays, in the panel, the
// recording and the settings, and the start PC hears no second abort.
void abort_question_outlived_by_a_restart(Form_capture_multi_file& cw, int16_t panel) {
    step(12, "an abort question answered after a restart by the start PC");
    settle(&cw, "capture window");
    CHECK(cw.active_start_heat() == panel, "heat " << panel + 1 << " is not the start target");
    QTcpSocket start_pc;
    connect_start_pc(cw, start_pc);
    std::string wire;  // what the start PC has heard since it connected
    const auto heard = [&](const std::string& what) {
        wire += start_pc.readAll().toStdString();
        size_t n = 0;
        for (size_t at = wire.find(what); at != std::string::npos; at = wire.find(what, at + 1))
            ++n;
        return n;
    };
    const std::string file = cw.file_name_text(panel);
    const int32_t first = cw.start_pc_mill(panel);
    CHECK(first != 0, "heat " << panel + 1 << " not started");
    expect_meanwhile(
        "Aborting heat ", "OK",
        [&] {
            start_pc.write("Kelpwave Abort%Kelpwave Start%");
            start_pc.flush();
        },
        [&] {
            return heard("Aborted!") == 1 && heard("Started!") == 1 &&
                   cw.start_pc_mill(panel) != 0 && cw.start_pc_mill(panel) != first;
        },
        "the start PC's recall and new start");
    x_tap(XK_Escape);
    wait_for([&] { return heard("Started!") == 1 && !QApplication::activeModalWidget(); }, 10000,
             "the question answered after the new start");
    const int32_t restart = cw.start_pc_mill(panel);
    keeps([&] { return cw.start_pc_mill(panel) == restart && heard("Aborted!") == 1; }, 1000,
          "the new start after OK to the earlier question");
    CHECK(restart != 0 && restart != first, "the heat's start is " << restart);
    CHECK(header_now(file).start_pc == restart,
          "the recording's start is " << header_now(file).start_pc << ", the panel's " << restart);
    CHECK(
        ini("active_heats", "Heat" + std::to_string(panel)).find(",started,") != std::string::npos,
        "the heat is no longer entered as started");
    start_pc.disconnectFromHost();
    settle(&cw, "capture window");
}

// The start PC repeats its start to the started heat and closes its side: each repeat is
// answered, on the link while the station still hears it, then in the event log. No
// message box comes up (the watcher fails the run on one) and the heat keeps its start.
void repeated_starts_from_a_closing_start_pc(Form_capture_multi_file& cw, int16_t panel) {
    step(18, "repeated starts from a start PC that closes");
    settle(&cw, "capture window");
    CHECK(cw.active_start_heat() == panel, "heat " << panel + 1 << " is not the start target");
    const int32_t start = cw.start_pc_mill(panel);
    CHECK(start != 0, "heat " << panel + 1 << " not started");
    const std::string refused =
        "Heat " + std::string(1, static_cast<char>('A' + panel)) + " already started! (m1)";
    const auto count = [](const std::string& in, const std::string& what) {
        int n = 0;
        for (size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
        return n;
    };
    // The refusals of a gone start PC are summed in the log: a line, then a count.
    const auto logged = [&] {
        kw::flush_event_log();
        std::ifstream in(kw::event_log_path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        const std::string sum = std::string(kw::station::kRefusedAfterGoneKind) + ": ";
        int n = 0;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find("\r\n", at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            at = end + 2;
            if (line.find("its command refused: " + refused) == std::string::npos) continue;
            const size_t s = line.find(sum);
            n += s == std::string::npos ? 1 : std::atoi(line.c_str() + s + sum.size());
        }
        return n;
    };
    const int logged_before = logged();
    QTcpSocket start_pc;
    std::string wire;  // what the start PC hears, also after the station has closed
    QObject::connect(&start_pc, &QTcpSocket::readyRead,
                     [&] { wire += start_pc.readAll().toStdString(); });
    connect_start_pc(cw, start_pc);
    constexpr int kRepeats = 5;
    for (int k = 0; k < kRepeats; ++k) start_pc.write("Kelpwave Start%");
    start_pc.flush();
    CHECK(::shutdown(static_cast<int>(start_pc.socketDescriptor()), SHUT_WR) == 0,
          "the start PC could not close its side");
    int answered = 0, in_log = 0;
    wait_for(
        [&] {
            answered = count(wire, refused + "#%");
            in_log = logged() - logged_before;
            return answered + in_log == kRepeats && cw.Label_tcp_status->text() == "Listening";
        },
        10000, "every repeated start answered and the link listening again");
    log(std::to_string(answered) + " repeats answered on the link, " + std::to_string(in_log) +
        " in the event log");
    keeps([&] { return !QApplication::activeModalWidget() && cw.start_pc_mill(panel) == start; },
          1000, "no box and the heat's own start");
    start_pc.abort();
    settle(&cw, "capture window");
}

// After "View last Finished heat" the keys step the heat in the replay window.
void keys_step_the_replay(Frm_vazad_2& replay) {
    settle(nullptr, "the replay and results windows");
    QSlider* slider = replay.Slider_play;
    const int before = slider->value();
    x_tap(XK_Right);
    wait_for([&] { return slider->value() != before; }, 5000,
             "Right to step the replay (active: " +
                 std::string(QApplication::activeWindow()
                                 ? QApplication::activeWindow()->objectName().toStdString()
                                 : "none") +
                 ")");
    CHECK(slider->value() == before + 1, "Right moved the slider to " << slider->value());
    x_tap(XK_Next);
    wait_for([&] { return slider->value() > before + 1; }, 5000, "PageDown to step the replay");
}

// Marathon: after Ctrl+Finish the replay window is the active one; "Video   Replay" is
// clicked in the capture window behind it. The click activates that window, and its
// activation starts the camera while the click goes to the replay: the replay and both
// marathon windows stay shown, the camera stopped.
void video_replay_from_inactive_capture_window(Form_capture_multi_file& cw, Frm_vazad_2& replay) {
    wait_for([&] { return replay.isActiveWindow(); }, 10000, "the replay window active");
    CHECK(!cw.isActiveWindow(), "the capture window is still active");
    // The click first activates the capture window (its camera starts), then switches and
    // opens the capture again: its end is the server taking the capture window away, the
    // keys in the replay window. Set Time is no sign of it: Ctrl+Finish showed it already.
    auto& st = shown<Frm_Kelpwave_Marathon_settime>("finish-time window");
    const unsigned long capture_window = xi::window_of(cw);
    const unsigned long replay_window = xi::window_of(replay);
    const auto state = [&] {
        std::ostringstream o;
        o << "set time " << st.isVisible() << ", replay " << replay.isVisible() << ", registration "
          << (loaded<Form_Kelpwave_marathon>() && loaded<Form_Kelpwave_marathon>()->isVisible())
          << ", capture window " << cw.isVisible() << " (WM_STATE " << xi::wm_state(capture_window)
          << "), keys in the replay window " << xi::keyboard_in(replay_window);
        return o.str();
    };
    const auto judge_there = [&] {
        return st.isVisible() && replay.isVisible() && !cw.isVisible() &&
               loaded<Form_Kelpwave_marathon>() && loaded<Form_Kelpwave_marathon>()->isVisible() &&
               xi::wm_state(capture_window) != 1 && xi::keyboard_in(replay_window);
    };
    x_point_at(cw.Command_marathon_replay, "the \"Video   Replay\" button");
    xi::button(1, true);
    xi::button(1, false);
    if (!QTest::qWaitFor(judge_there, 30000))
        fail("the replay window never stood with its marathon windows: " + state());
    QElapsedTimer held;
    held.start();
    if (QTest::qWaitFor([&] { return !judge_there() || held.elapsed() > 3000; }, 33000) &&
        !judge_there())
        fail(
            "the replay, registration and finish-time windows shown, the capture window not, "
            "did not hold for 3000 ms: " +
            state());
    CHECK(!(cw.obj_Capture_HDMI() && cw.obj_Capture_HDMI()->Running()),
          "the camera runs behind the replay window");
}

std::string ini_file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// ---- The simulated race, as the camera's own model describes it.

using platform::video::SimulatedCamera;
constexpr int kLanes = SimulatedCamera::kLanes;
constexpr int64_t kFramePeriod = 400000;  // 25 frames a second, in 100 ns
constexpr int64_t kCycleFrames = 300;     // the race repeats every 12 s

// The displayed crop ("440*1080"): a centred crop of the 1920 x 1080 camera picture.
struct Crop {
    int w = 0, h = 0;
};
Crop crop_of(const QString& text) {
    const auto m = QRegularExpression("(\\d+)\\*(\\d+)").match(text);
    return m.hasMatch() ? Crop{m.captured(1).toInt(), m.captured(2).toInt()} : Crop{};
}
// The finish line: the camera picture's centre column.
int finish_x(const Crop& c) {
    return 960 - (1920 - c.w) / 2;
}
// Rows of lane's boat in the crop, from the top.
void boat_rows(const Crop& c, int lane, int& top, int& bottom) {
    SimulatedCamera::boat_rows(lane, 1080, top, bottom);
    top -= (1080 - c.h) / 2;
    bottom -= (1080 - c.h) / 2;
}
int lane_centre_y(const Crop& c, int lane) {
    int top = 0, bottom = 0;
    boat_rows(c, lane, top, bottom);
    return (top + bottom) / 2;
}
int64_t crossing_frame(int lane) {
    return std::llround(SimulatedCamera::crossing_time(lane) * 1e7 / kFramePeriod);
}

// "00:06,44", "-00:01,20", " 01:02:03,45" as ms; INT32_MIN when it is no time.
int32_t shown_ms(const QString& text) {
    const auto m =
        QRegularExpression("^\\s*(-?)(?:(\\d+):)?(\\d+):(\\d+),(\\d\\d)\\s*$").match(text);
    if (!m.hasMatch()) return INT32_MIN;
    const int32_t ms =
        ((m.captured(2).toInt() * 60 + m.captured(3).toInt()) * 60 + m.captured(4).toInt()) * 1000 +
        m.captured(5).toInt() * 10;
    return m.captured(1).isEmpty() ? ms : -ms;
}

// Marker positions (frame pixels) of the lane set-up, in collection order, from the
// settings file's Lanes text (four characters for x, four for y, each marker).
std::vector<QPoint> saved_markers() {
    const std::string s = ini("Dedoz", "Lanes");
    std::vector<QPoint> v;
    for (size_t at = 0; at + 8 <= s.size(); at += 8)
        v.emplace_back(std::stoi(s.substr(at, 4)), std::stoi(s.substr(at + 4, 4)));
    return v;
}

// What a New file took over: the lane set-up in the recording's header.
std::string header_value(const std::string& recording, const std::string& element) {
    std::ifstream in(recording, std::ios::binary);
    std::string head(32016, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    const auto m =
        QRegularExpression(QString::fromStdString("<" + element + ">([^<]*)</" + element + ">"))
            .match(QString::fromStdString(head));
    return m.hasMatch() ? m.captured(1).toStdString() : "<none>";
}

// Known crossings of heat 3, in heat time (ms), from the camera's model: the camera's
// stamp of each lane's crossing frame minus the heat's start.
std::array<int32_t, kLanes> g_known_crossing{};
Crop g_crop;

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

// The live preview: eight lanes, each marker dragged onto its lane where the boats cross
// the finish line, the goal line's ends dragged onto the finish line, then saved.
void drag(QWidget* w, QPoint from, QPoint to) {
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(w, from + (to - from) * i / 4);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

void live_preview_set_up(Form_capture_multi_file& cw) {
    cw.item_preview->trigger();
    auto& pv = shown<Frm_fullscreen>("live preview window");
    // Its size, and so its scale, settles once the window manager has placed it.
    settle(&pv, "live preview window");
    g_crop = crop_of(pv.windowTitle());
    CHECK(g_crop.w > 0 && g_crop.h > 0,
          "no crop size in the caption: " << pv.windowTitle().toStdString());
    const float s = pv.scale();
    const auto at = [s](int x, int y) {
        return QPoint(static_cast<int>(std::lround(x * s)), static_cast<int>(std::lround(y * s)));
    };

    // The lane count: the up-down control's arrows, clicked.
    QSpinBox* updown = pv.UpDown_Lanes;
    for (int i = 0; i < 20 && updown->value() != kLanes; ++i) {
        const bool up = updown->value() < kLanes;
        QTest::mouseClick(
            updown, Qt::LeftButton, {},
            QPoint(updown->width() - 6, up ? updown->height() / 4 : updown->height() * 3 / 4));
    }
    CHECK(pv.Lbl_num_lanes->text() == "8",
          "lane count shows " << pv.Lbl_num_lanes->text().toStdString());
    CHECK(pv.Option_first_lane[1]->isChecked(), "the first lane is not lane 1");

    // From known places: marker i at (20 i + 10, 20 i + 10), the line down the middle.
    expect("This will reset Goal line position", "OK");
    pv.item_reset_goal_line->trigger();
    expect("This will reset all lane positions", "OK");
    pv.item_reset_positions->trigger();
    // The reset line: down the middle of the frame, from a tenth to nine tenths.
    const int gx = g_crop.w / 2, gy1 = g_crop.h / 10, gy2 = g_crop.h * 9 / 10;
    const int fx = finish_x(g_crop);
    drag(pv.Picture_preview, at(gx + 3, gy1 + 3), at(fx + 3, 20 + 3));
    drag(pv.Picture_preview, at(gx + 3, gy2 + 3), at(fx + 3, g_crop.h - 20 + 3));
    for (int i = 1; i <= kLanes; ++i)
        drag(pv.Picture_preview, at(20 * i + 10, 20 * i + 10),
             at(fx, lane_centre_y(g_crop, i - 1)));
    CHECK(pv.lanes_moved(), "nothing moved");
    click(pv.Cmd_save_options);

    std::vector<int32_t> goal;
    for (const QString& n : QString::fromStdString(ini("Dedoz", "Goalline_spri")).split(','))
        goal.push_back(n.trimmed().toInt());
    CHECK(goal.size() == 4 && std::abs(goal[0] - fx) <= 2 && std::abs(goal[2] - fx) <= 2 &&
              std::abs(goal[1] - 20) <= 2 && std::abs(goal[3] - (g_crop.h - 20)) <= 2,
          "goal line saved as " << ini("Dedoz", "Goalline_spri"));
    CHECK(ini("Dedoz", "Lane_num") == "8", "lane count saved as " << ini("Dedoz", "Lane_num"));
    const std::vector<QPoint> markers = saved_markers();
    CHECK(markers.size() == 16, "lanes saved as \"" << ini("Dedoz", "Lanes") << "\"");
    for (int i = 1; i <= kLanes; ++i) {
        const QPoint m = markers[static_cast<size_t>(i - 1)];
        CHECK(std::abs(m.x() - fx) <= 2 && std::abs(m.y() - lane_centre_y(g_crop, i - 1)) <= 2,
              "marker " << i << " saved at " << m.x() << "," << m.y());
    }
    // Lanes not in use keep the places the reset gave them.
    CHECK(markers[8] == QPoint(190, 190),
          "marker 9 moved to " << markers[8].x() << "," << markers[8].y());
    click(pv.Command_close);
    wait_for(
        [&] {
            return loaded<Frm_fullscreen>() == nullptr || !loaded<Frm_fullscreen>()->isVisible();
        },
        5000, "the live preview closed");
}

// A recording made now carries the saved lane set-up in its header.
void check_header_set_up(const std::string& recording) {
    const std::vector<QPoint> markers = saved_markers();
    CHECK(header_value(recording, "num_lanes") == "8",
          "the new heat has " << header_value(recording, "num_lanes") << " lanes");
    CHECK(header_value(recording, "start_lane") == "1",
          "the new heat starts at lane " << header_value(recording, "start_lane"));
    for (int i = 1; i <= kLanes; ++i) {
        const QPoint m = markers[static_cast<size_t>(i - 1)];
        const std::string x = header_value(recording, "lane_x_" + std::to_string(i));
        const std::string y = header_value(recording, "lane_y_" + std::to_string(i));
        CHECK(x == std::to_string(m.x()) && y == std::to_string(m.y()),
              "the new heat has lane " << i << " at " << x << "," << y);
    }
    const std::string goal = ini("Dedoz", "Goalline_spri");
    std::vector<int32_t> g;
    for (const QString& n : QString::fromStdString(goal).split(','))
        g.push_back(n.trimmed().toInt());
    CHECK(header_value(recording, "goal_x_1") == std::to_string(g[0]) &&
              header_value(recording, "goal_y_2") == std::to_string(g[3]),
          "the new heat's goal line is not the saved one");
}

void capture_window_set_up() {
    step(2, "capture window: set-up and three starts");
    auto& start = shown<Form_HDMI_marathon_Startup>("start window");
    click(start.Command_Go);
    auto& replay = shown<Frm_vazad_2>("replay window");
    auto& cw = capture_window_from(replay);

    type_into(cw.Text_Event_name, "Regatta");
    click(cw.panel[0].Text_Heat_ID);  // the event name is saved when it loses the focus
    wait_for([] { return ini("Dedoz", "event_name") == "Regatta"; }, 5000, "the event name saved");

    expect("file dialog", g_capture_folder.string());
    click(cw.Lbl_capture_folder);
    CHECK(ini("Dedoz", "save_folder1") == g_capture_folder.string(),
          "capture folder not saved: " << ini("Dedoz", "save_folder1"));
    CHECK(cw.Lbl_capture_folder->text().toStdString() == g_capture_folder.string(),
          "capture folder not shown");

    live_preview_set_up(cw);
    settle(&cw, "capture window");

    // Heat 1: New file, the Start button.
    type_into(cw.panel[0].Text_Heat_ID, "1");
    click(cw.panel[0].Command_newFile);
    CHECK(cw.file_initiated(0), "heat 1 not initiated");
    const std::string heat1 = cw.file_name_text(0);
    CHECK(fs::exists(heat1), "no recording " << heat1);
    check_header_set_up(heat1);
    click(cw.panel[0].Command_start);
    CHECK(cw.start_pc_mill(0) != 0, "heat 1 not started by the Start button");
    esc_tap_asks_once(cw, 0);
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
    QTcpSocket start_pc;
    connect_start_pc(cw, start_pc);
    // The start PC starts the heat as the simulated race starts (a cycle's first frame),
    // so that the heat times are those of the race plan, less the few ms the message
    // takes: its bytes are sent from the camera's thread the moment that frame is in, and
    // the camera holds the frames after it back until the start is handled, so that on a
    // loaded machine the start comes before the next frame.
    SimulatedCamera* cam = platform::video::running_simulated_camera();
    CHECK(cam, "no simulated camera running");
    const int32_t now = platform::clock::tick_ms();
    int64_t n0 = 0;
    while (platform::clock::tick_diff(cam->frame_tick(n0), now) < 500) n0 += kCycleFrames;
    const int32_t gun = cam->frame_tick(n0);
    cam->hold_after(n0);
    const int start_fd = static_cast<int>(start_pc.socketDescriptor());
    CHECK(start_fd >= 0, "the start PC's socket has no descriptor");
    static std::atomic<int32_t> sent_at{0};
    cam->after_frame(n0, [start_fd] {
        static const char start[] = "Kelpwave Start%";
        sent_at = platform::clock::tick_ms();
        [[maybe_unused]] const auto sent = ::send(start_fd, start, sizeof start - 1, MSG_NOSIGNAL);
    });
    wait_for([&] { return cw.start_pc_mill(2) != 0; }, 20000, "heat 3 started by the remote link");
    cam->release_hold();
    const int32_t late = platform::clock::tick_diff(cw.start_pc_mill(2), gun);
    log("heat 3 started " + std::to_string(late) + " ms after the race's start");
    // The start is the message's arrival, whenever the window thread gets to it (the
    // kernel's arrival stamp is of its clock's tick, a few ms).
    const int32_t off = platform::clock::tick_diff(cw.start_pc_mill(2), sent_at.load());
    CHECK(late >= 0 && std::abs(off) <= 10,
          "heat 3 started " << off << " ms after the start PC sent its message");
    for (int lane = 0; lane < kLanes; ++lane)
        g_known_crossing[static_cast<size_t>(lane)] = platform::clock::tick_diff(
            cam->frame_tick(n0 + crossing_frame(lane)), cw.start_pc_mill(2));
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
    // Held from before the first boat finishes until a second after the last.
    const int32_t start = cw.start_pc_mill(2);
    const auto heat_time = [start] {
        return platform::clock::tick_diff(platform::clock::tick_ms(), start);
    };
    const auto [min_it, max_it] =
        std::minmax_element(g_known_crossing.begin(), g_known_crossing.end());
    const int32_t first = *min_it, last = *max_it;
    CHECK(heat_time() < first - 500,
          "the capture begins " << heat_time() << " ms into the heat, the first boat finishes at "
                                << first);
    QTest::mousePress(cw.Command_Capture, Qt::LeftButton);
    CHECK(cw.capturing(), "the Capture button did not start a capture");
    const int32_t from = heat_time();
    wait_for([&] { return heat_time() > last + 1000 || !cw.capturing(); }, 20000, "the race");
    CHECK(cw.capturing(), "the capture ended while the button was held");
    QTest::mouseRelease(cw.Command_Capture, Qt::LeftButton);
    CHECK(!cw.capturing(), "the capture did not end with the button");
    const int64_t records = records_in(g_heat3);
    // Frames lost on a loaded machine are allowed; most of the race must be there.
    CHECK(records >= (last + 1000 - from) / 40 * 3 / 4,
          "only " << records << " frames in " << g_heat3 << " for " << last + 1000 - from << " ms");
    click(cw.panel[2].Command_Finish);
    CHECK(ini("active_heats", "Heat2").find("finished") != std::string::npos,
          "heat 3 not entered as finished");

    cw.item_view_last->trigger();
    auto& replay = shown<Frm_vazad_2>("replay window");
    CHECK(!cw.isVisible(), "the capture window is still shown");
    wait_for([&] { return replay.current_file() == g_heat3; }, 10000, "heat 3 opened");
    keys_step_the_replay(replay);
    CHECK(replay.Slider_play->maximum() == 2 * records,
          "the replay has " << replay.Slider_play->maximum() << " fields, the file " << records
                            << " frames");
}

// ---- Judging: the judge steps through heat 3 field by field, and as a boat's bow
// reaches the finish line marks its lane through the marker's "Result" popup.

// The shown picture at frame point (x, y): the boat's colour there?
bool boat_seen(Frm_vazad_2& replay, int lane, int x, int y) {
    const QImage& img = replay.Picture_large->image();
    const float sy = static_cast<float>(img.height()) / static_cast<float>(g_crop.h);
    const float sx = sy * replay.X_Stretch();
    const QPoint p(static_cast<int>(x * sx), static_cast<int>(y * sy));
    if (!img.rect().contains(p)) return false;
    const QColor c = img.pixelColor(p);
    uint8_t bgr[3];
    SimulatedCamera::boat_colour(lane, bgr);
    return std::abs(c.blue() - bgr[0]) + std::abs(c.green() - bgr[1]) + std::abs(c.red() - bgr[2]) <
           100;
}

// The bow is on the line when the boat shows just before it (a field earlier the bow
// is 20 pixels short), above the marker drawn on the line.
bool bow_on_line(Frm_vazad_2& replay, int lane) {
    int top = 0, bottom = 0;
    boat_rows(g_crop, lane, top, bottom);
    const int x = finish_x(g_crop) - 4;
    return boat_seen(replay, lane, x, top + 3) && boat_seen(replay, lane, x, top + 6);
}

// Right click on the lane's marker, then the popup item.
void result_popup(Frm_vazad_2& replay, QPoint marker, const char* item) {
    const float sy =
        static_cast<float>(replay.Picture_large->image().height()) / static_cast<float>(g_crop.h);
    const QPoint at(static_cast<int>(std::lround(marker.x() * sy * replay.X_Stretch())),
                    static_cast<int>(std::lround(marker.y() * sy)));
    QTest::mouseClick(replay.Picture_large, Qt::RightButton, {}, at);
    QMenu* menu = replay.menu_Result;
    wait_for([&] { return menu->isVisible(); }, 5000, "the \"Result\" popup");
    QAction* a = replay.item(item);
    CHECK(a && menu->actions().contains(a), "no popup item " << item);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    wait_for([&] { return !menu->isVisible(); }, 5000, "the popup closed");
}

Frm_results& results_window() {
    return shown<Frm_results>("results window");
}

// Row of the results window showing lane (as a text), or -1.
int row_of(Frm_results& r, int lane) {
    for (int i = 0; i < Frm_results::kRows; ++i)
        if (r.Lbl_result_lane[static_cast<size_t>(i)]->text() == QString::number(lane)) return i;
    return -1;
}

constexpr int kDsqLane = 4;  // marker lane 4: the simulated camera's lane 3

// A bow first seen `off` ms after its crossing, `step` ms after the field before: the
// camera lost the frames of the crossing (a gap before the field shown), and the field is
// a later frame of the camera, whole frames after the crossing.
bool lost_crossing(int32_t off, int32_t step) {
    const int32_t frames = (off + 20) / 40;
    return step > 23 && frames >= 1 && std::abs(off - 40 * frames) <= 3;
}

void judging() {
    step(4, "judging heat 3");
    auto& replay = shown<Frm_vazad_2>("replay window");
    settle(&replay, "replay window");
    CHECK(crop_of(replay.Lbl_Frame_size->text()).w == g_crop.w,
          "the replay shows " << replay.Lbl_Frame_size->text().toStdString());
    const std::vector<QPoint> markers = saved_markers();
    QSlider* slider = replay.Slider_play;
    QTest::keyClick(slider, Qt::Key_Home);
    CHECK(slider->value() <= 1, "Home left the slider at " << slider->value());
    std::array<int32_t, kLanes> marked_field{};
    std::array<int32_t, kLanes> field_before_ms{};  // heat time of the field before the mark
    for (int lane = 0; lane < kLanes; ++lane)
        CHECK(!bow_on_line(replay, lane),
              "lane " << lane + 1
                      << "'s boat is past the line in the first field: the capture began late");
    int marked = 0;
    std::pair<int32_t, int32_t> spread{INT32_MAX, INT32_MIN};
    while (marked < kLanes) {
        const int before = slider->value();
        const std::string time_before = replay.lbl_elapsed_time->text().toStdString();
        const int32_t ms_before = replay.heat_time_mill();
        QTest::keyClick(slider, Qt::Key_Right);
        CHECK(slider->value() == before + 1,
              "the Right key did not step one field (at " << before << ")");
        for (int lane = 0; lane < kLanes; ++lane) {
            const size_t l = static_cast<size_t>(lane);
            if (marked_field[l] != 0 || !bow_on_line(replay, lane)) continue;
            log("lane " + std::to_string(lane + 1) + " on the line in field " +
                replay.Lbl_frameno->text().toStdString() + ", heat time" +
                replay.lbl_elapsed_time->text().toStdString() +
                " (the field before:" + time_before + ")");
            // The field marked is the boat's true crossing, within 3 ms, unless the
            // camera lost the frame of the crossing on a starved machine.
            const int32_t off = replay.heat_time_mill() - g_known_crossing[l];
            CHECK(std::abs(off) <= 3 || lost_crossing(off, replay.heat_time_mill() - ms_before),
                  "heat 3: lane " << lane + 1 << " on the line at " << replay.heat_time_mill()
                                  << " ms, its boat crossed at " << g_known_crossing[l] << " ms");
            spread.first = std::min(spread.first, off);
            spread.second = std::max(spread.second, off);
            result_popup(replay, markers[l], "item_set_time");
            CHECK(slider->value() == before + 1, "marking moved the slider");
            marked_field[l] = slider->value();
            field_before_ms[l] = shown_ms(QString::fromStdString(time_before));
            ++marked;
        }
        CHECK(slider->value() < slider->maximum() || marked == kLanes,
              "the recording ended with " << marked << " lanes marked");
    }

    log("heat 3: lane times less the true crossings from " + std::to_string(spread.first) + " to " +
        std::to_string(spread.second) + " ms");
    std::cout << "heat 3: lane times less the true crossings from " << spread.first << " to "
              << spread.second << " ms" << std::endl;
    // Every lane's heat time is the camera's crossing, within one field (20 ms). Frames
    // the camera lost on a starved machine (its queue overran) may hide the crossing:
    // the bow is then first seen in the next frame kept, and the crossing lies after the
    // field before it.
    Frm_results& r = results_window();
    for (int lane = 0; lane < kLanes; ++lane) {
        const int row = row_of(r, lane + 1);
        CHECK(row >= 0, "lane " << lane + 1 << " has no result row");
        const int32_t shown = shown_ms(r.Lbl_result_time[static_cast<size_t>(row)]->text());
        const int32_t known = g_known_crossing[static_cast<size_t>(lane)];
        const int32_t earliest = std::min(shown - 20, field_before_ms[static_cast<size_t>(lane)]);
        CHECK(known >= earliest && known <= shown + 20,
              "lane " << lane + 1 << " timed "
                      << r.Lbl_result_time[static_cast<size_t>(row)]->text().toStdString()
                      << ", its boat crossed at " << known << " ms");
    }

    // One lane disqualified: its time is overridden.
    expect("Override existing result?", "OK");
    result_popup(replay, markers[kDsqLane - 1], "item_set_disq");
    CHECK(seen_count("Override existing result?") == 1, "the override was not asked");
    const int dsq_row = row_of(r, kDsqLane);
    CHECK(dsq_row == kLanes - 1 && r.Lbl_result_time[static_cast<size_t>(dsq_row)]->text() == "DSQ",
          "lane "
              << kDsqLane << " shows \""
              << r.Lbl_result_time[static_cast<size_t>(std::max(dsq_row, 0))]->text().toStdString()
              << "\" in row " << dsq_row);
}

// ---- Results: places and times, start correction, exports, the printed list.

std::string text(const QLabel* l) {
    return l->text().toStdString();
}

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Replaces what changes from run to run (clock times, dates, computer names, the build)
// by a mark, so that the rest compares exactly.
std::string masked(std::string t, const std::vector<std::pair<std::string, std::string>>& rules) {
    for (const auto& [pattern, mark] : rules)
        t = QString::fromStdString(t)
                .replace(QRegularExpression(QString::fromStdString(pattern)),
                         QString::fromStdString(mark))
                .toStdString();
    return t;
}

void compare_with_expected(const fs::path& file, const std::string& expected_name,
                           const std::vector<std::pair<std::string, std::string>>& rules) {
    const fs::path expected = fs::path(KW_RACE_DAY_EXPECTED) / expected_name;
    const std::string got = masked(file_text(file), rules);
    fs::copy_file(file, g_out / (expected_name + ".written"), fs::copy_options::overwrite_existing);
    std::ofstream(g_out / (expected_name + ".masked"), std::ios::binary) << got;
    CHECK(fs::exists(expected), "no expected file " << expected);
    CHECK(got == file_text(expected),
          file.filename().string() << " differs from " << expected << " (masked copy kept as "
                                   << (g_out / (expected_name + ".masked")).string() << ")");
}

struct Row {
    std::string place, lane, time, delta;
};
std::vector<Row> rows(Frm_results& r) {
    std::vector<Row> v;
    for (size_t i = 0; i < Frm_results::kRows && !r.Lbl_result_rank[i]->text().isEmpty(); ++i)
        v.push_back({text(r.Lbl_result_rank[i]), text(r.Lbl_result_lane[i]),
                     text(r.Lbl_result_time[i]), text(r.Lbl_result_delta_time[i])});
    return v;
}

// An exported file's rows (place, lane, time, delta) read as the results window shows them.
void exported_as_shown(const fs::path& file, Frm_results& r, const char* row_pattern,
                       bool xml = false) {
    // The window pads its texts with a blank; the file does not.
    std::vector<Row> shown = rows(r);
    for (Row& row : shown)
        for (std::string* t : {&row.place, &row.lane, &row.time, &row.delta})
            *t = QString::fromStdString(*t).trimmed().toStdString();
    std::vector<Row> got;
    auto it = QRegularExpression(row_pattern, QRegularExpression::MultilineOption)
                  .globalMatch(QString::fromStdString(file_text(file)));
    while (it.hasNext()) {
        const auto m = it.next();
        if (xml)
            got.push_back({m.captured(4).toStdString(), m.captured(1).toStdString(),
                           m.captured(2).toStdString(), m.captured(3).toStdString()});
        else
            got.push_back({m.captured(1).toStdString(), m.captured(2).toStdString(),
                           m.captured(3).toStdString(), m.captured(4).toStdString()});
    }
    CHECK(got.size() == shown.size(), file.filename().string()
                                          << " holds " << got.size() << " rows, the window "
                                          << shown.size());
    for (size_t i = 0; i < got.size(); ++i)
        CHECK(got[i].place == shown[i].place && got[i].lane == shown[i].lane &&
                  got[i].time == shown[i].time && got[i].delta == shown[i].delta,
              file.filename().string()
                  << " row " << i << " reads " << got[i].place << " " << got[i].lane << " "
                  << got[i].time << " " << got[i].delta << ", the window " << shown[i].place << " "
                  << shown[i].lane << " " << shown[i].time << " " << shown[i].delta);
}

// The expected rows: lanes in the order their boats crossed, the disqualified one last.
void check_rows(Frm_results& r, int32_t correction) {
    std::vector<int> order;
    for (int lane = 0; lane < kLanes; ++lane)
        if (lane + 1 != kDsqLane) order.push_back(lane);
    std::sort(order.begin(), order.end(), [](int a, int b) {
        return g_known_crossing[static_cast<size_t>(a)] < g_known_crossing[static_cast<size_t>(b)];
    });
    const std::vector<Row> got = rows(r);
    CHECK(got.size() == kLanes, got.size() << " result rows");
    int32_t first = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        const Row& row = got[i];
        const int32_t known = g_known_crossing[static_cast<size_t>(order[i])];
        const int32_t time = shown_ms(QString::fromStdString(row.time));
        if (i == 0) first = time + correction;
        const int32_t delta = shown_ms(QString::fromStdString(row.delta).mid(1).prepend("00:"));
        CHECK(row.place == std::to_string(i + 1) && row.lane == std::to_string(order[i] + 1),
              "row " << i << " reads place " << row.place << " lane " << row.lane);
        CHECK(std::abs(time + correction - known) <= 20,
              "row " << i << " time " << row.time << ", crossing " << known << " ms, correction "
                     << correction);
        CHECK(row.delta.rfind('+', 0) == 0 && delta == time + correction - first,
              "row " << i << " delta " << row.delta);
    }
    CHECK(got.back().place == "8" && got.back().lane == std::to_string(kDsqLane) &&
              got.back().time == "DSQ" && got.back().delta.empty(),
          "last row " << got.back().place << " " << got.back().lane << " " << got.back().time);
}

void results() {
    step(5, "results window");
    auto& replay = *loaded<Frm_vazad_2>();
    Frm_results& r = results_window();
    CHECK(text(r.Lbl_heat) == "3", "heat label \"" << text(r.Lbl_heat) << "\"");
    check_rows(r, 0);

    // Start correction: seconds, one step up.
    click(r.Lbl_hms_correction[2]);
    CHECK(r.correction_step() == 1000, "the seconds box did not select seconds");
    QPushButton* up = r.Cmd_time[0];
    QTimer::singleShot(60, up, [up] { QTest::mouseRelease(up, Qt::LeftButton); });
    QTest::mousePress(up, Qt::LeftButton);
    wait_for([&] { return !r.repeating(); }, 5000, "the correction button released");
    std::string corr;
    for (QLabel* l : r.Lbl_hms_correction) corr += text(l) + " ";
    CHECK(corr == "00 00 01 00 ", "the correction shows " << corr);
    CHECK(!r.Lbl_Minus->isVisible(), "a positive correction shows a minus");
    check_rows(r, 1000);
    CHECK(header_value(replay.current_file(), "heat_correction_mill") == "1000",
          "the correction is stored as "
              << header_value(replay.current_file(), "heat_correction_mill"));

    // Every caption fits its control with the day's data in it.
    std::vector<std::string> faults;
    for (const QWidget* w : r.findChildren<QWidget*>())
        if (w->isVisibleTo(&r)) {
            const std::string f = kw::test::caption_fault(w);
            if (!f.empty()) faults.push_back(f);
        }
    CHECK(faults.empty(), "results window: " << faults.front());

    // Exports into a folder of the day's own.
    const fs::path export_folder = g_capture_folder.parent_path() / "export";
    fs::create_directories(export_folder);
    expect("Result export folder", export_folder.string());
    click(r.Pict_export_folder);
    CHECK(ini("Dedoz", "export_folder") == export_folder.string(),
          "export folder saved as " << ini("Dedoz", "export_folder"));
    const std::vector<std::pair<std::string, std::string>> csv_rules = {
        {"^(Regatta;3);[^;]*;[^;]*;[^;]*;[^\\r]*",
         "\\1;<created>;<started>;<last capture>;<computer>"},
        {"(\\n\\d+;\\d+;)\\d\\d:\\d\\d,\\d\\d", "\\1<time>"}};
    click(r.Opt_exp_format[1]);
    click(r.Cmd_export);
    CHECK(r.Frm_export_mess->isVisible(), "no export message");
    const fs::path csv = export_folder / "KW_Result_Heat3.csv";
    CHECK(r.Text_export_mess->toPlainText().contains(QString::fromStdString(csv.string())),
          "export message: " << r.Text_export_mess->toPlainText().toStdString());
    click(r.Cmd_result_export_OK);
    CHECK(!r.Frm_export_mess->isVisible(), "the export message stayed");
    compare_with_expected(csv, "KW_Result_Heat3.csv", csv_rules);
    // The times themselves hang on the start's arrival, a few ms after the race's start:
    // masked above, they must read as the results window shows them, checked against the
    // boats' crossings.
    exported_as_shown(csv, r, "^(\\d+);(\\d+);([^;\\r\\n]*);?([^;\\r\\n]*)");

    click(r.Opt_exp_format[2]);
    CHECK(ini("Dedoz", "expformat") == "2", "XML not chosen");
    click(r.Cmd_export);
    const QString mess = r.Text_export_mess->toPlainText();
    const auto xml_at = QRegularExpression("(/.*KW_Result_Heat3[^/]*\\.xml)").match(mess);
    CHECK(xml_at.hasMatch(), "export message: " << mess.toStdString());
    click(r.Cmd_result_export_OK);
    compare_with_expected(
        xml_at.captured(1).toStdString(), "KW_Result_Heat3.xml",
        {{"<(initiated_at|videofile_initiated_at|heat_started_at|last_capture_at|capturehost|"
          "backofficehost|elapsed_time)>[^<]*</\\1>",
          "<\\1>*</\\1>"},
         {" start_time=\"[^\"]*\"", " start_time=\"*\""},
         {" v\\. \\S+ Compiled at : [^>]*-->", " v. * Compiled at : *-->"}});
    exported_as_shown(xml_at.captured(1).toStdString(), r,
                      "<competitor nbr=\"(\\d+)\"><elapsed_time>([^<]*)</elapsed_time>"
                      "(?:<delta_time>([^<]*)</delta_time>)?<place>(\\d+)</place>",
                      true);

    // The result list, printed to a PDF file and read back.
    CHECK(r.Opt_printer[1]->isEnabled(),
          "nothing to print to: " << r.Opt_printer[1]->text().toStdString());
    click(r.Opt_printer[1]);
    r.item_print_results->trigger();
    wait_for([&] { return r.Frm_export_mess->isVisible(); }, 15000, "the print message");
    const auto pdf_at = QRegularExpression("(/.*\\.pdf)").match(r.Text_export_mess->toPlainText());
    CHECK(pdf_at.hasMatch(), "print message: " << r.Text_export_mess->toPlainText().toStdString());
    click(r.Cmd_result_export_OK);
    const fs::path pdf = pdf_at.captured(1).toStdString();
    const fs::path txt = g_out / "results.txt";
    const std::string cmd = "pdftotext -layout '" + pdf.string() + "' '" + txt.string() + "'";
    CHECK(std::system(cmd.c_str()) == 0, "pdftotext failed on " << pdf);
    const std::string printed = file_text(txt);
    // Each row as the window shows it; a disqualified boat in words.
    for (const Row& row : rows(r)) {
        const QString tail =
            row.time == "DSQ"
                ? QString("Disqualified")
                : QRegularExpression::escape(QString::fromStdString(row.time).trimmed()) + "\\s+" +
                      QRegularExpression::escape(QString::fromStdString(row.delta));
        const QRegularExpression line(
            QString::fromStdString("(^|\\n)\\s*" + row.place + "\\s+" + row.lane + "\\s+") + tail +
            "\\s*\\n");
        CHECK(line.match(QString::fromStdString(printed)).hasMatch(),
              "the printout has no row " << row.place << " " << row.lane << " " << row.time
                                         << "; it reads:\n"
                                         << printed);
    }
    CHECK(printed.find("Results for Heat: 3") != std::string::npos, "the printout has no title");
    CHECK(printed.find("Regatta") != std::string::npos, "the printout does not name the event");
}

// The judge starts "Boat AutoDetect" on heat 3, times set on a hit, and closes the
// window by its close box while it scans: the scan ends there and attaches nothing
// after the close (heat 3 is judged: every hit asks to override, and is refused). The
// window opens again and scans again.
void auto_detect_closed_during_a_scan() {
    step(11, "Boat AutoDetect closed during a scan");
    auto& replay = shown<Frm_vazad_2>("replay window");
    CHECK(replay.current_file() == g_heat3, "heat 3 is not in the replay window");
    const HeaderNow before = header_now(g_heat3);
    const std::string override_question = "Override existing result?";
    expect(override_question, "Cancel", true);
    QAction* item = replay.item("item_auto_detect");
    for (int run = 1; run <= 2; ++run) {
        // The close box leaves the menu item checked: its next click only unchecks it.
        if (item->isChecked()) item->trigger();
        item->trigger();
        auto& ad = shown<Form_Auto_detect>("\"Boat AutoDetect\"");
        CHECK(ad.windowTitle() == "Boat AutoDetect",
              "the window is called " << ad.windowTitle().toStdString());
        settle(&ad, "\"Boat AutoDetect\"");
        if (!ad.Check_set_times_auto->isChecked()) click(ad.Check_set_times_auto);
        QSlider* slider = replay.Slider_play;
        QTest::keyClick(slider, Qt::Key_Home);
        CHECK(slider->value() <= 1, "Home took the replay to field " << slider->value());
        const int asked_before = seen_count(override_question);
        click(ad.Command_start_Auto);
        // The first run is closed early in the heat; the second as the boats reach the
        // line, just after a hit has asked to override.
        if (run == 1)
            wait_for([&] { return slider->value() > 10 || !ad.scan_job().running(); }, 10000,
                     "the scan under way");
        else
            wait_for(
                [&] {
                    return seen_count(override_question) > asked_before || !ad.scan_job().running();
                },
                60000, "a hit of the scan");
        CHECK(ad.scan_job().running(),
              "the scan of run " << run << " ended by itself at field " << slider->value());
        // A box that came up just before the click blocks the window, and the window
        // system drops its close: the person clicks the close box again once it is gone.
        const WId id = ad.winId();
        xi::close_window(id);
        QElapsedTimer clicked;
        clicked.start();
        wait_for(
            [&] {
                if (!loaded<Form_Auto_detect>()) return true;
                if (clicked.elapsed() > 1000 && !QApplication::activeModalWidget()) {
                    log("the close box clicked again");
                    xi::close_window(id);
                    clicked.restart();
                }
                return false;
            },
            10000, "\"Boat AutoDetect\" closed by its close box");
        const int at_close = slider->value();
        const int asked = seen_count(override_question);
        keeps(
            [&] {
                return slider->value() == at_close && seen_count(override_question) == asked &&
                       !QApplication::activeModalWidget();
            },
            1500, "the replay at field " + std::to_string(at_close) + " after the close");
        log("run " + std::to_string(run) + ": closed at field " + std::to_string(at_close) + ", " +
            std::to_string(asked) + " override questions so far");
    }
    forget(override_question);
    const HeaderNow after = header_now(g_heat3);
    CHECK(after.lanes == before.lanes,
          "heat 3's results changed by a scan whose hits were refused");
    CHECK(replay.isVisible() && replay.current_file() == g_heat3, "heat 3 is no longer shown");
}

// The records of a capture, from record `from` on, one camera frame period apart: every
// frame the camera delivered is kept. On a starved machine the camera's own queue may
// overrun (`dropped` frames over the capture), and only those frames may be missing.
void every_frame_kept(const std::vector<int32_t>& ticks, size_t from, int64_t dropped,
                      const std::string& what) {
    const int32_t period = static_cast<int32_t>(kFramePeriod / 10000);
    int64_t missing = 0;
    for (size_t i = from + 1; i < ticks.size(); ++i) {
        const int32_t gap = platform::clock::tick_diff(ticks[i], ticks[i - 1]);
        if (gap > period && gap % period == 0 && dropped > 0) {
            missing += gap / period - 1;
            continue;
        }
        CHECK(gap == period, what << ": records " << i << " and " << i + 1 << " are " << gap
                                  << " ms apart, not " << period);
    }
    CHECK(missing <= dropped,
          what << " misses " << missing << " frames, the camera lost " << dropped);
    if (missing > 0) log("the camera's queue overran: " + std::to_string(dropped) + " frames lost");
}

// Heats overlap: the next heat's finish is captured, the control box's capture switch
// held, while the judge works on the last heat in the replay window. Every frame of it
// is recorded, one camera frame period apart (the suite's camera runs at 25 f/s).
void capture_during_judging() {
    step(6, "the capture switch held during judging");
    auto& replay = shown<Frm_vazad_2>("replay window");
    auto& cw = capture_window_from(replay);
    click(cw.panel[0].Label_filename);  // heat 1, started by its button, is captured next
    CHECK(cw.active_heat() == 0, "heat 1 is not the active heat");
    const std::string heat1 = cw.file_name_text(0);
    const size_t before = kw::test::record_ticks(heat1).size();
    cw.item_view_last->trigger();
    shown<Frm_vazad_2>("replay window");
    wait_for([&] { return replay.current_file() == g_heat3; }, 10000, "heat 3 opened again");
    auto& box = platform::control_box::box();
    // Back in the replay window with a capture on, the judge is told once that the camera
    // goes on recording.
    expect("A capture is on: the camera goes on recording", "OK");
    box.set_input(5, true);
    CHECK(cw.capturing(), "the capture switch started no capture while the replay was shown");
    auto* cam = platform::video::running_simulated_camera();
    CHECK(cam, "the simulated camera is not running");
    const int64_t dropped_before = cam->dropped();
    // The judge at work meanwhile: field by field through heat 3, the results beside.
    QSlider* slider = replay.Slider_play;
    QTest::keyClick(slider, Qt::Key_Home);
    for (int i = 0; i < 150; ++i) {
        QTest::keyClick(slider, Qt::Key_Right);
        QTest::qWait(15);
    }
    results_window();
    QTest::qWait(300);
    // Read while the capture runs: the camera may be released when it ends.
    const int64_t dropped = cam->dropped() - dropped_before;
    box.set_input(5, false);
    CHECK(!cw.capturing(), "the capture switch did not end the capture");
    const std::vector<int32_t> ticks = kw::test::record_ticks(heat1);
    log("heat 1: " + std::to_string(ticks.size() - before) + " records captured during judging");
    CHECK(ticks.size() >= before + 50,
          "only " << ticks.size() - before << " records in " << heat1 << " for the held switch");
    every_frame_kept(ticks, before, dropped, "heat 1 during judging");
}

// The entries that hold a time in b and none, or another, in a. An entry with no time
// holds 0 or the program's mark for none.
std::vector<size_t> changed(const HeaderNow& a, const HeaderNow& b) {
    const auto is_time = [](int32_t v) { return v > 0 && v < 86400000; };
    std::vector<size_t> v;
    for (size_t i = 0; i < a.lanes.size(); ++i)
        if (is_time(b.lanes[i]) && (!is_time(a.lanes[i]) || a.lanes[i] != b.lanes[i]))
            v.push_back(i);
    return v;
}

// The judge marks a lane of the heat still being captured (the capture switch on): the
// mark is kept when the capture ends and writes its header, and a mark made after it
// changes no count.
void judge_while_capturing() {
    step(10, "a lane marked while its heat is captured");
    auto& replay = shown<Frm_vazad_2>("replay window");
    auto& cw = capture_window_from(replay);
    click(cw.panel[0].Label_filename);
    CHECK(cw.active_heat() == 0, "heat 1 is not the active heat");
    const std::string heat1 = cw.file_name_text(0);
    const HeaderNow before = header_now(heat1);
    cw.item_view_last->trigger();
    shown<Frm_vazad_2>("replay window");
    wait_for([&] { return replay.current_file() == g_heat3; }, 10000, "heat 3 opened again");
    auto& box = platform::control_box::box();
    expect("A capture is on: the camera goes on recording", "OK");
    box.set_input(5, true);
    CHECK(cw.capturing(), "the capture switch started no capture");
    const int written = cw.frames_written();
    wait_for(
        [&] {
            std::error_code ec;
            return fs::file_size(heat1, ec) > 1048576 && cw.frames_written() >= written + 10;
        },
        10000, "heat 1's recording past 1 MiB");
    // Opened as the judge opens it, by "Open File" and its path typed.
    expect("file dialog", heat1);
    replay.item_open->trigger();
    wait_for([&] { return replay.current_file() == heat1; }, 10000, "heat 1 in the replay window");
    QSlider* slider = replay.Slider_play;
    QTest::keyClick(slider, Qt::Key_Home);
    for (int i = 0; i < 20; ++i) QTest::keyClick(slider, Qt::Key_Right);
    const std::vector<QPoint> markers = saved_markers();
    result_popup(replay, markers[2], "item_set_time");
    Frm_results& r = results_window();
    const int row3 = row_of(r, 3);
    CHECK(row3 >= 0, "lane 3 has no result row");
    const int32_t noted = shown_ms(r.Lbl_result_time[static_cast<size_t>(row3)]->text());
    CHECK(noted != INT32_MIN,
          "lane 3 shows " << text(r.Lbl_result_time[static_cast<size_t>(row3)]));
    const int marked_at = cw.frames_written();
    wait_for([&] { return cw.frames_written() >= marked_at + 5; }, 10000,
             "frames captured after the mark");
    box.set_input(5, false);
    CHECK(!cw.capturing(), "the capture switch did not end the capture");
    const HeaderNow after = header_now(heat1);
    const std::vector<size_t> set3 = changed(before, after);
    log("heat 1 lane 3 noted " + std::to_string(noted) + " ms; " + std::to_string(after.frames) +
        " frames, " + std::to_string(after.segments) + " segments");
    std::string entries;
    for (size_t i = 0; i < after.lanes.size(); ++i)
        entries += " " + std::to_string(before.lanes[i]) + ">" + std::to_string(after.lanes[i]);
    CHECK(set3.size() == 1, set3.size() << " result entries set by lane 3's mark:" << entries);
    const int32_t stored = after.lanes[set3[0]];
    // Shown rounded to hundredths (a heat started before the camera's last restart is
    // timed to the millisecond).
    CHECK(std::abs(stored - noted) <= 5,
          "lane 3 stored as " << stored << " ms, shown as " << noted << " ms");
    CHECK(after.frames == static_cast<int32_t>(kw::test::record_ticks(heat1).size()),
          "the header counts " << after.frames << " frames, the file holds "
                               << kw::test::record_ticks(heat1).size());
    CHECK(after.segments == before.segments + 1,
          "segments " << before.segments << " before the capture, " << after.segments << " after");

    result_popup(replay, markers[3], "item_set_time");
    const HeaderNow last = header_now(heat1);
    const std::vector<size_t> set4 = changed(after, last);
    CHECK(set4.size() == 1 && set4[0] != set3[0],
          set4.size() << " result entries changed by lane 4's mark");
    CHECK(last.lanes[set3[0]] == stored, "lane 3's result lost by lane 4's mark");
    CHECK(last.frames == after.frames && last.segments == after.segments,
          "lane 4's mark changed the counts to " << last.frames << " frames, " << last.segments
                                                 << " segments");
}

// Capture held with the mouse while the program's clock work of the minute runs (the
// replay window's keep-awake call, once a minute): every frame the camera delivered
// from the press to the release is recorded, one frame period apart.
void minute_mark_during_held_capture(Form_capture_multi_file& cw, int16_t panel,
                                     Frm_vazad_2& replay) {
    step(14, "a minute mark during a held capture");
    settle(&cw, "capture window");
    const std::string file = cw.file_name_text(panel);
    QTimer* minute = replay.Timer_keyb_event;
    CHECK(minute->isActive(), "the replay window's minute timer does not run");
    // Pressed a few seconds before the mark, let go a second after it.
    // Far enough ahead that the hold spans it by more than two seconds of frames.
    wait_for(
        [&] {
            const int left = minute->remainingTime();
            return left < 4000 && left > 2500;
        },
        65000, "the minute mark near");
    auto* cam = platform::video::running_simulated_camera();
    CHECK(cam, "the simulated camera is not running");
    const int64_t dropped_before = cam->dropped();
    const size_t before = kw::test::record_ticks(file).size();
    x_point_at(cw.Command_Capture, "the Capture button");
    xi::button(1, true);
    wait_for([&] { return cw.capturing(); }, 10000, "the capture of the held Capture button");
    int left = minute->remainingTime();
    wait_for(
        [&] {
            const int now = minute->remainingTime();
            const bool passed = now > left;
            left = now;
            return passed;
        },
        65000, "the minute mark");
    QTest::qWait(1000);
    const int64_t dropped = cam->dropped() - dropped_before;
    xi::button(1, false);
    wait_for([&] { return !cw.capturing(); }, 5000, "the capture ended with the button let go");
    const std::vector<int32_t> ticks = kw::test::record_ticks(file);
    CHECK(ticks.size() >= before + 50,
          "only " << ticks.size() - before << " records for a capture over the minute mark");
    every_frame_kept(ticks, before, dropped, "the capture over the minute mark");
    log(std::to_string(ticks.size() - before) + " frames recorded over the minute mark");
}

// The records of the capture that ended last (from record `before` on): one segment
// more than `segments_before`, every frame of the hold one frame period apart, and none
// stamped a frame period or more after `let_go` (the tick as the release was sent).
void one_held_segment(const std::string& file, size_t before, int16_t segments_before,
                      int64_t dropped, int32_t let_go, const std::string& what) {
    const std::vector<int32_t> ticks = kw::test::record_ticks(file);
    const int32_t period = static_cast<int32_t>(kFramePeriod / 10000);
    CHECK(header_now(file).segments == segments_before + 1,
          what << ": " << header_now(file).segments - segments_before << " segments, not one");
    CHECK(ticks.size() > before, what << ": no records");
    every_frame_kept(ticks, before, dropped, what);
    CHECK(platform::clock::tick_diff(ticks.back(), let_go) < period,
          what << ": a frame recorded " << platform::clock::tick_diff(ticks.back(), let_go)
               << " ms after the release");
    log(what + ": " + std::to_string(ticks.size() - before) + " frames in one segment");
}

// Space held 5 s on the Capture button, the server's key repeat on: one segment, every
// camera frame of the hold, nothing after the release.
void space_held_on_capture(Form_capture_multi_file& cw, int16_t panel) {
    step(15, "Space held 5 s on Capture");
    settle(&cw, "capture window");
    const std::string file = cw.file_name_text(panel);
    cw.Command_Capture->setFocus();
    wait_for([&] { return cw.Command_Capture->hasFocus(); }, 5000, "the Capture button focused");
    auto* cam = platform::video::running_simulated_camera();
    CHECK(cam, "the simulated camera is not running");
    const int64_t dropped_before = cam->dropped();
    const size_t before = kw::test::record_ticks(file).size();
    const int16_t segments = header_now(file).segments;
    x_keys_to_active_window();
    xi::key(XK_space, true);
    wait_for([&] { return cw.capturing(); }, 10000, "the capture of Space held");
    keeps([&] { return cw.capturing(); }, 5000, "the capture of Space held");
    const int64_t dropped = cam->dropped() - dropped_before;
    xi::key(XK_space, false);
    const int32_t let_go = platform::clock::tick_ms();
    wait_for([&] { return !cw.capturing(); }, 5000, "the capture ended with Space let go");
    QTest::qWait(300);
    one_held_segment(file, before, segments, dropped, let_go, "Space held 5 s");
    CHECK(kw::test::record_ticks(file).size() - before >= 100,
          "only " << kw::test::record_ticks(file).size() - before << " frames for 5 s");
}

// Space held on Capture, the operator clicks into another program's window and lets
// Space go there: the capture ends then.
void space_let_go_elsewhere(Form_capture_multi_file& cw, int16_t panel) {
    step(16, "Space let go in another program's window");
    settle(&cw, "capture window");
    const std::string file = cw.file_name_text(panel);
    // Another program's window, beside the capture window.
    const QRect cw_frame = cw.frameGeometry();
    const int x = cw_frame.right() + 20, y = cw_frame.top() + 40;
    const unsigned long other = xi::other_window(x, y, 200, 200);
    CHECK(other, "no window of another program");
    // Framed, and whatever the window manager does with a new window done.
    wait_for([&] { return xi::framed(other); }, 10000, "the other program's window framed");
    CHECK(xi::wm_sync(), "the window manager does not answer");
    settle(&cw, "capture window");
    cw.Command_Capture->setFocus();
    const size_t before = kw::test::record_ticks(file).size();
    const int16_t segments = header_now(file).segments;
    auto* cam = platform::video::running_simulated_camera();
    CHECK(cam, "the simulated camera is not running");
    const int64_t dropped_before = cam->dropped();
    x_keys_to_active_window();
    xi::key(XK_space, true);
    wait_for([&] { return cw.capturing(); }, 10000, "the capture of Space held");
    QTest::qWait(500);
    CHECK(xi::click_middle(other), "the other program's window is not on top");
    wait_for([] { return QGuiApplication::focusWindow() == nullptr; }, 10000,
             "the other program's window taking the keyboard");
    QTest::qWait(500);
    CHECK(cw.capturing(), "the capture ended while Space was held");
    const int64_t dropped = cam->dropped() - dropped_before;
    xi::key(XK_space, false);
    const int32_t let_go = platform::clock::tick_ms();
    wait_for([&] { return !cw.capturing(); }, 2000,
             "the capture ended with Space let go in the other window");
    QTest::qWait(300);
    one_held_segment(file, before, segments, dropped, let_go, "Space let go elsewhere");
    xi::close_other_window(other);
    cw.activateWindow();
    settle(&cw, "capture window");
}

// A double-click on Capture, its second press held a second and let go: that press is a
// press, and its release ends the capture.
void double_click_held_on_capture(Form_capture_multi_file& cw, int16_t panel) {
    step(17, "a double-click held on Capture and let go");
    settle(&cw, "capture window");
    const std::string file = cw.file_name_text(panel);
    x_point_at(cw.Command_Capture, "the Capture button");
    auto* cam = platform::video::running_simulated_camera();
    CHECK(cam, "the simulated camera is not running");
    xi::button(1, true);
    xi::button(1, false);
    wait_for([&] { return !cw.capturing() && !cw.Command_Capture->isDown(); }, 5000,
             "the first click's capture ended");
    const size_t before = kw::test::record_ticks(file).size();
    const int16_t segments = header_now(file).segments;
    const int64_t dropped_before = cam->dropped();
    xi::button(1, true);
    wait_for([&] { return cw.capturing(); }, 5000, "the capture of the double-click held");
    keeps([&] { return cw.capturing(); }, 1000, "the capture of the double-click held");
    const int64_t dropped = cam->dropped() - dropped_before;
    xi::button(1, false);
    const int32_t let_go = platform::clock::tick_ms();
    wait_for([&] { return !cw.capturing(); }, 5000, "the capture ended with the button let go");
    QTest::qWait(300);
    one_held_segment(file, before, segments, dropped, let_go, "a double-click held");
}

// The start PC starts heats while the judge works in the replay window (the camera stopped
// for it): a start sent as the judge opens a recording (the window thread busy with it)
// is the moment it was sent, not the moment the open ended; a start sent while the judge
// steps through the last heat is the moment itself too, so that heat's times, captured
// later, are its frames' ticks less that moment.
// ---- Lane times against the boats' true crossings, whatever the start and the runs.

// The frames of the camera run now going in which each boat's bow reaches the line: the
// first race cycle of the run whose first crossing is at least lead_ms away.
struct RunCrossings {
    std::array<int32_t, kLanes> tick{};  // the camera's tick of each lane's crossing frame
    int32_t first = 0, last = 0;
};
RunCrossings crossings_ahead(int32_t lead_ms) {
    SimulatedCamera* cam = platform::video::running_simulated_camera();
    CHECK(cam, "no simulated camera running");
    int64_t first_frame = kCycleFrames, last_frame = 0;
    for (int lane = 0; lane < kLanes; ++lane) {
        first_frame = std::min(first_frame, crossing_frame(lane));
        last_frame = std::max(last_frame, crossing_frame(lane));
    }
    const int32_t now = platform::clock::tick_ms();
    int64_t n0 = 0;
    while (platform::clock::tick_diff(cam->frame_tick(n0 + first_frame), now) < lead_ms)
        n0 += kCycleFrames;
    RunCrossings r;
    for (int lane = 0; lane < kLanes; ++lane)
        r.tick[static_cast<size_t>(lane)] = cam->frame_tick(n0 + crossing_frame(lane));
    r.first = cam->frame_tick(n0 + first_frame);
    r.last = cam->frame_tick(n0 + last_frame);
    return r;
}

// Waits until the camera's clock is at `tick`: the simulated race, not a delay, decides.
void until_camera_at(int32_t tick, const std::string& what) {
    wait_for([&] { return platform::clock::tick_diff(platform::clock::tick_ms(), tick) >= 0; },
             30000, what);
}

// The judge steps the shown recording field by field from `from_field` and, for each
// lane, takes the heat time of the first field with its bow on the line: it is the boat's
// true crossing less the heat's start, within 3 ms, under both timing methods. Returns the
// spread (lowest and highest heat time less truth).
std::pair<int32_t, int32_t> lanes_on_the_truth(Frm_vazad_2& replay, const std::string& heat,
                                               int from_field, int32_t start,
                                               const RunCrossings& run) {
    g_crop = crop_of(replay.Lbl_Frame_size->text());
    CHECK(g_crop.w > 0, "the replay shows " << replay.Lbl_Frame_size->text().toStdString());
    QSlider* slider = replay.Slider_play;
    std::pair<int32_t, int32_t> spread{INT32_MAX, INT32_MIN};
    for (const bool frame_count : {false, true}) {
        replay.item(frame_count ? "item_timing_framecount" : "item_timing_frametimestamp")
            ->trigger();
        // A key of its own first: the arrows step as the input that began the redraw says
        // (Ctrl held at the Finish that opened the heat makes them step four fields).
        QTest::keyClick(slider, Qt::Key_Home);
        slider->setValue(from_field);
        std::array<bool, kLanes> seen{};
        for (int lane = 0; lane < kLanes; ++lane)
            CHECK(!bow_on_line(replay, lane), heat << ": lane " << lane + 1
                                                   << "'s bow is past the line in field "
                                                   << from_field << ": the capture began late");
        int found = 0;
        while (found < kLanes) {
            const int before = slider->value();
            CHECK(before < slider->maximum(),
                  heat << ": the recording ended with " << found << " lanes on the line");
            const int32_t ms_before = replay.heat_time_mill();
            QTest::keyClick(slider, Qt::Key_Right);
            CHECK(slider->value() == before + 1, "the Right key did not step one field");
            for (int lane = 0; lane < kLanes; ++lane) {
                const size_t l = static_cast<size_t>(lane);
                if (seen[l] || !bow_on_line(replay, lane)) continue;
                seen[l] = true;
                ++found;
                const int32_t truth = platform::clock::tick_diff(run.tick[l], start);
                const int32_t off = replay.heat_time_mill() - truth;
                log(heat + (frame_count ? " (frame count)" : " (time stamps)") + ": lane " +
                    std::to_string(lane + 1) + " on the line in field " +
                    std::to_string(slider->value()) + " at " +
                    std::to_string(replay.heat_time_mill()) + " ms, crossed at " +
                    std::to_string(truth) + " ms");
                if (std::abs(off) > 3 && lost_crossing(off, replay.heat_time_mill() - ms_before)) {
                    log(heat + ": the frames of lane " + std::to_string(lane + 1) +
                        "'s crossing were lost");
                    continue;
                }
                CHECK(std::abs(off) <= 3,
                      heat << ": lane " << lane + 1 << " timed " << replay.heat_time_mill()
                           << " ms, its boat crossed " << truth << " ms after the start");
                spread.first = std::min(spread.first, off);
                spread.second = std::max(spread.second, off);
            }
        }
    }
    replay.item("item_timing_frametimestamp")->trigger();
    log(heat + ": lane times less the true crossings from " + std::to_string(spread.first) +
        " to " + std::to_string(spread.second) + " ms");
    std::cout << heat << ": lane times less the true crossings from " << spread.first << " to "
              << spread.second << " ms" << std::endl;
    return spread;
}

void starts_while_judging() {
    const auto tick = [] { return platform::clock::tick_ms(); };
    const auto diff = [](int32_t a, int32_t b) { return platform::clock::tick_diff(a, b); };
    auto& replay = shown<Frm_vazad_2>("replay window");
    QTcpSocket start_pc;
    {
        step(21, "a start from the start PC while the judge opens a recording");
        auto& cw = capture_window_from(replay);
        type_into(cw.panel[2].Text_Heat_ID, "5");
        click(cw.panel[2].Command_newFile);
        CHECK(cw.file_initiated(2) && cw.active_start_heat() == 2, "heat 5 not the start target");
        connect_start_pc(cw, start_pc);
        cw.item_view_last->trigger();
        shown<Frm_vazad_2>("replay window");
        wait_for([&] { return replay.current_file() == g_heat3; }, 10000, "heat 3 opened");
        const int32_t sent = tick();
        start_pc.write("Kelpwave Start%");
        start_pc.flush();
        replay.Handle_Open_File(g_heat3);  // the judge opens a recording
        const int32_t opened = tick();
        wait_for([&] { return cw.start_pc_mill(2) != 0; }, 5000, "heat 5 started");
        const int32_t start = cw.start_pc_mill(2);
        log("heat 5: sent at " + std::to_string(sent) + ", the open took " +
            std::to_string(diff(opened, sent)) + " ms, started at " + std::to_string(start));
        // Within one frame of the day's camera (25 f/s).
        CHECK(diff(start, sent) <= 40 && diff(sent, start) <= 40,
              "heat 5 started " << diff(start, sent) << " ms from the start PC's send");
    }
    {
        // Heat 5 races; heat 6's New file is made meanwhile in heat 2's panel (its boats long
        // home), the official keeping heat 5 the capture heat and heat 6 the start target
        // (Ctrl+click on its "Start" label). Space captures heat 5's finish; the judge judges
        // heat 5 in the replay window while the start PC starts heat 6 there (the camera
        // stopped); back at the capture window (the camera restarted twice since that
        // start) Space captures heat 6's finish. Every lane of both heats is its boat's true
        // crossing.
        step(22, "the next heat's New file while one races, its start while the judge judges");
        auto& cw = capture_window_from(replay);
        const std::string heat5 = cw.file_name_text(2);
        const int32_t start5 = cw.start_pc_mill(2);
        CHECK(start5 != 0, "heat 5 not started");
        click(cw.panel[1].Command_Finish);
        CHECK(ini("active_heats", "Heat1").find("finished") != std::string::npos,
              "heat 2 not finished");
        type_into(cw.panel[1].Text_Heat_ID, "6");
        QElapsedTimer debounce;
        debounce.start();
        wait_for([&] { return debounce.elapsed() > 2100; }, 5000, "New file's 2 s pause");
        click(cw.panel[1].Command_newFile);
        CHECK(cw.file_initiated(1), "heat 6 not initiated");
        const std::string heat6 = cw.file_name_text(1);
        click(cw.panel[2].Label_filename);
        with_ctrl_held([&] {
            QTest::mouseClick(cw.panel[1].Label_active_start, Qt::LeftButton, Qt::ControlModifier);
        });
        CHECK(cw.active_heat() == 2 && cw.active_start_heat() == 1,
              "heat 5 not the capture heat (" << cw.active_heat()
                                              << ") or heat 6 not the start "
                                                 "target ("
                                              << cw.active_start_heat() << ")");
        wait_for([&] { return cw.Command_Capture->hasFocus(); }, 5000,
                 "the keys on Capture after the panel's clicks");
        const RunCrossings run5 = crossings_ahead(1500);
        until_camera_at(run5.first - 1000, "heat 5's boats near the line");
        x_keys_to_active_window();
        xi::key(XK_space, true);
        wait_for([&] { return cw.capturing(); }, 10000, "heat 5's capture by Space held");
        until_camera_at(run5.last + 500, "heat 5's last boat over the line");
        CHECK(cw.capturing(), "heat 5's capture ended while Space was held");
        xi::key(XK_space, false);
        wait_for([&] { return !cw.capturing(); }, 5000, "heat 5's capture ended with Space");
        CHECK(cw.start_pc_mill(1) == 0, "Space started heat 6");
        click(cw.panel[2].Command_Finish);
        CHECK(ini("active_heats", "Heat2").find("finished") != std::string::npos,
              "heat 5 not finished");
        // The judge judges heat 5 (the camera stops for the replay window); the start PC
        // starts heat 6 as the judge steps through it.
        cw.item_view_last->trigger();
        shown<Frm_vazad_2>("replay window");
        replay.Handle_Open_File(heat5);
        wait_for([&] { return replay.current_file() == heat5; }, 10000, "heat 5 opened");
        CHECK(!cw.obj_Capture_HDMI() || !cw.obj_Capture_HDMI()->Running(),
              "the camera runs while the replay window is shown");
        QSlider* slider = replay.Slider_play;
        QTest::keyClick(slider, Qt::Key_Home);
        int32_t sent = 0;
        for (int i = 0; i < 60; ++i) {
            if (i == 20) {
                sent = tick();
                start_pc.write("Kelpwave Start%");
                start_pc.flush();
            }
            QTest::keyClick(slider, Qt::Key_Right);
        }
        wait_for([&] { return cw.start_pc_mill(1) != 0; }, 5000, "heat 6 started");
        const int32_t start6 = cw.start_pc_mill(1);
        log("heat 6: sent at " + std::to_string(sent) + ", started at " + std::to_string(start6));
        CHECK(diff(start6, sent) >= 0 && diff(start6, sent) <= 40,
              "heat 6 started " << diff(start6, sent)
                                << " ms from the start PC's send, the camera stopped");
        lanes_on_the_truth(replay, "heat 5", 1, start5, run5);
        // Back at the capture window the camera starts again; the judge looks back at
        // heat 5 once more and returns, the camera starting a third time since the start.
        capture_window_from(replay).item_view_last->trigger();
        shown<Frm_vazad_2>("replay window");
        replay.Handle_Open_File(heat5);
        wait_for([&] { return replay.current_file() == heat5; }, 10000, "heat 5 opened");
        auto& back = capture_window_from(replay);
        click(back.panel[1].Label_filename);
        CHECK(back.active_heat() == 1, "heat 6 is not the active heat");
        wait_for([&] { return back.Command_Capture->hasFocus(); }, 5000,
                 "the keys on Capture after the panel's click");
        const RunCrossings run6 = crossings_ahead(1500);
        until_camera_at(run6.first - 1000, "heat 6's boats near the line");
        x_keys_to_active_window();
        xi::key(XK_space, true);
        wait_for([&] { return back.capturing(); }, 10000, "heat 6's capture by Space held");
        until_camera_at(run6.last + 500, "heat 6's last boat over the line");
        CHECK(back.capturing(), "heat 6's capture ended while Space was held");
        xi::key(XK_space, false);
        wait_for([&] { return !back.capturing(); }, 5000, "heat 6's capture ended with Space");
        click(back.panel[1].Command_Finish);
        QElapsedTimer debounce_next;  // the next New file comes after New file's pause
        debounce_next.start();
        back.item_view_last->trigger();
        shown<Frm_vazad_2>("replay window");
        replay.Handle_Open_File(heat6);
        wait_for([&] { return replay.current_file() == heat6; }, 10000, "heat 6 opened");
        lanes_on_the_truth(replay, "heat 6", 1, start6, run6);
        wait_for([&] { return debounce_next.elapsed() > 2100; }, 5000, "New file's 2 s pause");
    }
    start_pc.disconnectFromHost();
}

// A mouse hold of Capture while the window manager minimises the capture window (its
// unmap ends the pointer grab, so the release goes to no window of the program), the
// button let go there: the capture ends then, not when the window is shown again.
void mouse_let_go_while_minimised(Form_capture_multi_file& cw, int16_t panel) {
    step(19, "Capture held by mouse, the window minimised and the button let go");
    settle(&cw, "capture window");
    // The server's own view of the window, on a connection of this step's own.
    xcb_connection_t* server = xcb_connect(nullptr, nullptr);
    CHECK(!xcb_connection_has_error(server), "no connection to the X server");
    const auto viewable = [&](unsigned long window) {
        xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
            server, xcb_get_window_attributes(server, static_cast<xcb_window_t>(window)), nullptr);
        const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return shown;
    };
    const std::string file = cw.file_name_text(panel);
    const unsigned long window = cw.winId();
    x_point_at(cw.Command_Capture, "the Capture button");
    auto* cam = platform::video::running_simulated_camera();
    CHECK(cam, "the simulated camera is not running");
    const size_t before = kw::test::record_ticks(file).size();
    const int16_t segments = header_now(file).segments;
    const int64_t dropped_before = cam->dropped();
    xi::button(1, true);
    wait_for([&] { return cw.capturing(); }, 5000, "the capture of the held button");
    {
        // Minimised as the title bar's button does it (the ICCCM's WM_CHANGE_STATE).
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            server, xcb_intern_atom(server, 0, 15, "WM_CHANGE_STATE"), nullptr);
        CHECK(atom, "no WM_CHANGE_STATE atom");
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = static_cast<xcb_window_t>(window);
        e.type = atom->atom;
        e.data.data32[0] = 3;  // IconicState
        std::free(atom);
        xcb_send_event(server, 0, xcb_setup_roots_iterator(xcb_get_setup(server)).data->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(server);
    }
    wait_for([&] { return !viewable(window); }, 10000, "the window manager minimising the window");
    keeps([&] { return cw.capturing(); }, 1000, "the capture of the held button, minimised");
    const int64_t dropped = cam->dropped() - dropped_before;
    xi::button(1, false);
    // Let go by the moment the server has the button up (a loaded server takes its time).
    wait_for(
        [&] {
            xcb_query_pointer_reply_t* p = xcb_query_pointer_reply(
                server,
                xcb_query_pointer(server,
                                  xcb_setup_roots_iterator(xcb_get_setup(server)).data->root),
                nullptr);
            const bool up = p && !(p->mask & XCB_BUTTON_MASK_1);
            std::free(p);
            return up;
        },
        5000, "the server with the button up");
    const int32_t let_go = platform::clock::tick_ms();
    wait_for([&] { return !cw.capturing(); }, 2000,
             "the capture ended with the button let go, the window minimised");
    QTest::qWait(300);
    one_held_segment(file, before, segments, dropped, let_go, "a mouse hold let go minimised");
    cw.showNormal();
    cw.activateWindow();
    wait_for([&] { return viewable(window); }, 10000, "the capture window shown again");
    xcb_disconnect(server);
    settle(&cw, "capture window");
}

void kill_during_capture() {
    step(7, "abnormal end during a capture");
    auto& replay = shown<Frm_vazad_2>("replay window");
    auto& cw = capture_window_from(replay);
    type_into(cw.panel[2].Text_Heat_ID, "4");
    click(cw.panel[2].Command_newFile);
    CHECK(cw.file_initiated(2), "heat 4 not initiated");
    click(cw.panel[2].Command_start);
    CHECK(cw.start_pc_mill(2) != 0, "heat 4 not started");
    abort_question_outlived_by_a_restart(cw, 2);
    repeated_starts_from_a_closing_start_pc(cw, 2);
    esc_while_capture_held(cw, 2);
    minute_mark_during_held_capture(cw, 2, replay);
    space_held_on_capture(cw, 2);
    space_let_go_elsewhere(cw, 2);
    double_click_held_on_capture(cw, 2);
    mouse_let_go_while_minimised(cw, 2);
    step(7, "abnormal end during a capture");
    QTest::mousePress(cw.Command_Capture, Qt::LeftButton);
    CHECK(cw.capturing(), "no capture");
    wait_for([&] { return cw.frames_written() >= 75; }, 30000, "frames written");
    std::ofstream(g_out / "capturing") << cw.file_name_text(2) << "\n"
                                       << cw.start_local_mill(2) << "\n"
                                       << cw.start_pc_mill(2) << "\n";
    log("capturing " + cw.file_name_text(2) + ": waiting to be killed");
    for (;;) QTest::qWait(100);
}

void recovery() {
    step(7, "start again after the abnormal end");
    std::string heat4;
    int32_t start_local = 0, start_pc = 0;
    {
        std::ifstream in(g_out / "capturing");
        std::getline(in, heat4);
        in >> start_local >> start_pc;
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

    // Heat 1, reloaded too, is finished as well: the next start asks nothing. Heat 2's
    // panel went to heat 6, finished before the end.
    CHECK(!cw.file_initiated(1), "a finished heat was reloaded into panel B");
    for (int i : {0}) {
        CHECK(cw.file_initiated(static_cast<int16_t>(i)), "heat " << i + 1 << " not reloaded");
        click(cw.panel[static_cast<size_t>(i)].Command_Finish);
        CHECK(
            ini("active_heats", "Heat" + std::to_string(i)).find(",started,") == std::string::npos,
            "heat " << i + 1 << " still entered as started");
    }
    const int64_t killed = records_in(heat4);
    CHECK(killed > 0, "the killed capture left no frames");
    // The race goes on: heat 4's boats, started by a frame of the killed program's camera,
    // captured by this program's camera and judged against their true crossings.
    click(cw.panel[2].Label_filename);
    CHECK(cw.active_heat() == 2, "heat 4 is not the active heat");
    const RunCrossings run = crossings_ahead(1500);
    until_camera_at(run.first - 1000, "heat 4's boats near the line");
    QTest::mousePress(cw.Command_Capture, Qt::LeftButton);
    CHECK(cw.capturing(), "the Capture button did not start a capture of heat 4");
    until_camera_at(run.last + 500, "heat 4's last boat over the line");
    QTest::mouseRelease(cw.Command_Capture, Qt::LeftButton);
    CHECK(!cw.capturing(), "the capture of heat 4 did not end with the button");
    const int64_t records = records_in(heat4);
    CHECK(records > killed, "the capture after the restart added no frames to heat 4");
    with_ctrl_held([&] {
        QTest::mouseClick(cw.panel[2].Command_Finish, Qt::LeftButton, Qt::ControlModifier);
    });
    CHECK(ini("active_heats", "Heat2").find("finished") != std::string::npos,
          "heat 4 not entered as finished");
    wait_for([&] { return replay.isVisible() && replay.current_file() == heat4; }, 10000,
             "heat 4 in the replay window");
    CHECK(replay.Slider_play->maximum() == 2 * records,
          "the replay shows " << replay.Slider_play->maximum() / 2 << " frames, the file holds "
                              << records);
    lanes_on_the_truth(replay, "heat 4", static_cast<int>(2 * killed + 1), start_pc, run);
}

// A start with the Lanes setting damaged (race_day.sh wrote "garbage" into it): one
// message names the key as the program starts (main expects it), and once it is
// answered the start-up goes on, its later messages coming up above the program's
// windows and being answered.
const std::string kLanesReport = "The setting \"Lanes\" of section \"Dedoz\" holds \"garbage\"";

void damaged_lanes() {
    step(9, "a start with a damaged Lanes setting");
    wait_for([&] { return seen_count(kLanesReport) >= 1; }, 30000,
             "the message naming the Lanes key");
    CHECK(ini("Dedoz", "Lanes") == "garbage", "the Lanes setting holds " << ini("Dedoz", "Lanes"));
    auto& start = shown<Form_HDMI_marathon_Startup>("start window");
    wait_for(
        [&] { return start.Frame_save_params->isVisible() && !start.saved_params_text().empty(); },
        30000, "the current parameters");
    settle(&start, "start window");
    click(start.Command_Go);
    auto& replay = shown<Frm_vazad_2>("replay window");
    settle(nullptr, "the replay window");
    CHECK(seen_count(kLanesReport) == 1,
          "the damaged Lanes setting was reported " << seen_count(kLanesReport) << " times");
    CHECK(seen_count("Lanes") == 1, "another message spoke of the lanes");
    CHECK(replay.isVisible(), "the start-up did not go on to the replay window");
}

// The heat plan, typed into the registration window: one heat, its start registered by
// Ctrl+click on its start box.
std::string g_marathon_start;

void marathon_plan(Form_Kelpwave_marathon& reg) {
    // The operator works in the registration window: it is the active one.
    settle(&reg, "registration window");
    reg.item_create->trigger();
    wait_for([] { return fs::exists(g_Marathon_XML_Path); }, 5000, "the heat plan file");
    type_into(reg.Text_racename, "Lake Marathon");
    type_into(reg.Text_heat[1], "M1");
    type_into(reg.Text_heat_name[1], "Men K1");
    type_into(reg.Text_competitor[1], "200");
    click(reg.Text_heat[1]);
    QTest::mouseClick(reg.Text_start[1], Qt::LeftButton, Qt::ControlModifier);
    g_marathon_start = reg.Text_start[1]->text().toStdString();
    CHECK(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$")
              .match(QString::fromStdString(g_marathon_start))
              .hasMatch(),
          "Ctrl+click registered the start as \"" << g_marathon_start << "\"");
    click(reg.Text_heat[1]);  // leaving the start box files the start
    const std::string plan = ini_file_text(g_Marathon_XML_Path);
    for (const std::string& v :
         {std::string("<heat_num>M1</heat_num>"), std::string("<heat_name>Men K1</heat_name>"),
          std::string("<heat_highcompetitor>200</heat_highcompetitor>"),
          "<heat_start>" + g_marathon_start + "</heat_start>",
          std::string("<event_name>Lake Marathon</event_name>")})
        CHECK(plan.find(v) != std::string::npos, "the heat plan has no " << v);
}

// Finish times: heat M1 finished into the replay window; three competitors entered as
// their fields are shown; the results file closed and read back.
void finish_times(Form_capture_multi_file& cw, Form_Kelpwave_marathon& reg) {
    const std::string recording = cw.file_name_text(0);
    with_ctrl_held([&] {
        QTest::mouseClick(cw.panel[0].Command_Finish, Qt::LeftButton, Qt::ControlModifier);
    });
    auto& replay = shown<Frm_vazad_2>("replay window");
    wait_for([&] { return replay.current_file() == recording; }, 10000,
             "heat M1 in the replay window");
    // The operator goes over to the replay, where the finish times are entered.
    CHECK(cw.isVisible(), "Ctrl+Finish took the capture window away");
    video_replay_from_inactive_capture_window(cw, replay);
    CHECK(!cw.isVisible(), "\"Video   Replay\" left the capture window shown");
    auto& st = shown<Frm_Kelpwave_Marathon_settime>("finish-time window");
    settle(nullptr, "the replay and marathon windows");
    click(reg.Text_heat[1]);
    CHECK(text(st.Lbl_heatID) == "M1" && text(st.Label_starttime) == g_marathon_start,
          "the finish-time window shows heat " << text(st.Lbl_heatID) << " started "
                                               << text(st.Label_starttime));
    struct Entry {
        std::string nbr, elapsed, frame;
    };
    std::vector<Entry> entries;
    QSlider* slider = replay.Slider_play;
    QElapsedTimer lockout;
    for (const char* nbr : {"101", "102", "103"}) {
        for (int i = 0; i < 15; ++i) QTest::keyClick(slider, Qt::Key_Right);
        if (lockout.isValid())
            wait_for([&] { return lockout.elapsed() > 2100; }, 5000, "Set time's 2 s lock-out");
        type_into(st.Text_kanoe_num, nbr);
        entries.push_back({nbr, text(st.Label_elapsed), text(replay.Lbl_frameno)});
        CHECK(shown_ms(st.Label_elapsed->text()) > 0,
              "elapsed time \"" << entries.back().elapsed << "\"");
        click(st.Command_XML);
        lockout.start();
        CHECK(text(st.Label_num_competitors) ==
                  std::to_string(entries.size()) + (entries.size() == 1 ? " entry" : " entries"),
              "after competitor " << nbr << ": " << text(st.Label_num_competitors));
    }
    // Fifteen fields 20 ms apart: the elapsed times follow the recording's clock. They
    // are taken from each frame's local clock time, which may step a millisecond against
    // the frame clock, and shown in hundredths: one hundredth either way.
    for (size_t i = 1; i < entries.size(); ++i)
        CHECK(std::abs(shown_ms(QString::fromStdString(entries[i].elapsed)) -
                       shown_ms(QString::fromStdString(entries[i - 1].elapsed)) - 300) <= 10,
              "entries at " << entries[i - 1].elapsed << " and " << entries[i].elapsed);

    expect("The result file is now closed", "OK");
    click(st.Command_close);
    fs::path closed;
    for (const auto& e : fs::directory_iterator(g_Data_Folder))
        if (e.path().filename().string().rfind("MarathonResults", 0) == 0) closed = e.path();
    CHECK(!closed.empty(), "no closed results file in " << g_Data_Folder);
    const std::string xml = file_text(closed);
    log("closed results file " + closed.string() + ":\n" + xml);
    CHECK(text(st.Label_num_competitors) == "0 entries", "the new results file is not empty");
    for (const Entry& e : entries) {
        const auto m = QRegularExpression(QString::fromStdString("<competitor nbr=\"" + e.nbr +
                                                                 "\"\\s*>(.*?)</competitor>"),
                                          QRegularExpression::DotMatchesEverythingOption)
                           .match(QString::fromStdString(xml));
        CHECK(m.hasMatch(), "no competitor " << e.nbr << " in " << closed);
        const std::string c = m.captured(1).toStdString();
        for (const std::string& v :
             {"<elapsed_time>" + QString::fromStdString(e.elapsed).trimmed().toStdString() +
                  "</elapsed_time>",
              "<video_file>" + recording + "</video_file>",
              "<video_frame>" + e.frame + "</video_frame>"})
            CHECK(c.find(v) != std::string::npos,
                  "competitor " << e.nbr << " has no " << v << ": " << c);
    }
    for (const std::string& v :
         {std::string("<heat id=\"M1\" name=\"Men K1\" start_time=\"") + g_marathon_start + "\"",
          std::string("<result id=\"M1\">"), std::string("<racetype>marathon</racetype>"),
          std::string("<lastfile>true</lastfile>")})
        CHECK(xml.find(v) != std::string::npos, "the results file does not hold " << v);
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
    auto& reg = shown<Form_Kelpwave_marathon>("marathon registration window");
    marathon_plan(reg);
    replay.item("item_video_capture")->trigger();
    auto& cw = shown<Form_capture_multi_file>("capture window");
    wait_for([&] { return cw.obj_Capture_HDMI() && cw.obj_Capture_HDMI()->Running(); }, 30000,
             "the camera running");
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
    finish_times(cw, reg);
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
    // The camera holds 2 s of frames, as the program's own intake queue does: a machine
    // that other work starves for a moment loses none of the day's frames.
    platform::video::set_simulated_queue(50);
    // Its own port: other runs of the suite may listen on the station's.
    kw::station::set_remote_link_port(0);
    platform::control_box::box().attach();

    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [] { watch_dialogs(); });
    watcher.start(30);

    if (phase == "day") expect(".INI file not found! Create one?", "&Yes");
    if (phase == "damaged_lanes") expect(kLanesReport, "OK");
    // Its boxes are answered in their own loops; the script starts from the program's.
    kw::start_program({});
    QTimer::singleShot(0, [phase] {
        if (phase == "day") {
            first_start();
            capture_window_set_up();
            capture_and_finish();
            judging();
            results();
            auto_detect_closed_during_a_scan();
            capture_during_judging();
            judge_while_capturing();
            starts_while_judging();
            kill_during_capture();
        } else if (phase == "recovery") {
            recovery();
            exit_program();
        } else if (phase == "damaged_lanes") {
            damaged_lanes();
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
