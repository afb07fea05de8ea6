// Heats that must keep their start and their recording, driven as the operator drives
// the capture window: recovery after a restart, a new start after an abort, names that
// hold "finished", the frames the recording refused, New file's refusals, the Esc key,
// the Capture button held with the Space key (its repeats through a real X server are
// tests/capture_input), and the heat times and file size texts.
#include <sys/stat.h>
#include <unistd.h>

#include <QKeyEvent>
#include <QLocale>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

#include "core/error_report.h"
#include "core/globals.h"
#include "core/resources.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "marathon/registration_window.h"
#include "platform/control_box.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "race/heat_names.h"
#include "race/marathon_plan.h"
#include "race/result_export.h"
#include "recording/binary_file.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "station/capture_window.h"
#include "station/tcp_link.h"
#include "tests/station/station_fixture.h"
#include "tests/support/fake_shell.h"
#include "tests/support/recordings.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;
namespace video = platform::video;
namespace cb = platform::control_box;
namespace dlg = platform::dialogs;

namespace {

int32_t i32_at(const std::string& b, size_t at) {
    int32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The record room of the recording's first frame record, -1 when there is none.
int32_t first_record_room(const std::string& path) {
    const std::string b = kw::test::read_file(path);
    return b.size() > 32016 + 58 ? i32_at(b, 32016 + 46) : -1;
}

// Answers every box with `answer`; `meanwhile` runs once while the first box is up (what
// the operator, the control box or the start PC does before it is answered).
struct WhileAsked : dlg::Backend {
    std::function<void()> meanwhile;
    int answer = dlg::vbOK;
    std::vector<std::string> asked;
    dlg::Answer ask(const dlg::Request& r, QWidget*) override {
        asked.push_back(r.prompt);
        if (auto m = std::exchange(meanwhile, nullptr)) m();
        return {answer, {}};
    }
};

class HeatKeeping : public kw::test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        set_up_station("event_name=Cup\r\n");
        g_Data_Folder = (xdg_data_home() / "Kelpwave").string();
        platform::clock::DateTime dt;
        dt.year = 2024, dt.month = 6, dt.day = 1, dt.hour = 10, dt.minute = 20, dt.second = 30;
        clock.set_now(dt);
        shell.on_stop_capture = [] {
            if (auto* cw = kw::station::capture_window_if_loaded()) cw->Stop_Capture();
        };
        cb::set_kit_factory([] { return std::make_shared<cb::InterfaceKit>("2.1.6"); });
        cb::box().attach(4711);
        open();
    }
    void TearDown() override {
        platform::keys::clear();
        QLocale::setDefault(QLocale::c());
        tear_down_station();
        kw::release_instance_lock();
        StationFixture::TearDown();
        cb::reset();
        cb::set_kit_factory(nullptr);
    }
    // The replay window's "Video Capture": the window loads and the camera runs.
    void open() {
        kw::station::show_capture_window();
        w = kw::station::capture_window_if_loaded();
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->obj_Capture_HDMI(), nullptr);
        ASSERT_TRUE(w->obj_Capture_HDMI()->Running());
    }
    // The program ends without Finish and starts again (the window not yet shown).
    void restart() {
        w->Terminate_obj_Capture_HDMI();
        platform::forms::reset();
        w = nullptr;
        cb::box().attach(4711);
    }
    void start(int i) { QTest::mouseClick(p(i).Command_start, Qt::LeftButton); }
    void finish(int i) { QTest::mouseClick(p(i).Command_Finish, Qt::LeftButton); }
    // The control box's capture switch (past the lock-out after load and attach).
    void switch_capture(bool on) {
        clock.advance(5001);
        cb::box().set_input(5, on);
    }
    int32_t header_num(const std::string& file, const char* what) {
        cls_VideoFile_handler f;
        f.File_name(file);
        EXPECT_TRUE(f.Open_RGB_File());
        int32_t v = -1;
        if (std::string(what) == "frames") v = f.Num_Frames();
        if (std::string(what) == "segments") v = f.Segments_Num();
        if (std::string(what) == "room") v = f.RGB_Compressed_buffer_Size();
        if (std::string(what) == "start_pc") v = f.Start_PC_Mill_time(1);
        if (std::string(what) == "start_local") v = f.Start_local_Mill_Time(1);
        if (std::string(what) == "header_frames") v = f.header().Frames_count();
        if (std::string(what) == "sample_size") v = f.header().RGB_Sample_Size();
        if (std::string(what) == "lane3") v = f.Heat_result(1, 3);
        if (std::string(what) == "lane4") v = f.Heat_result(1, 4);
        f.Close_File();
        return v;
    }
    std::string ini(const char* section, const std::string& key) {
        return Read_Ini_Value(section, key, g_Ini_file_path);
    }

    kw::test::FakeShell shell;
};

// --- recovery ---------------------------------------------------------------------------

TEST_F(HeatKeeping, AReloadedHeatKeepsItsRoomStartTimeAndElapsedTime) {
    frames(3);
    new_file(1, "B1");
    start(1);
    const std::string file = path(1);
    const int32_t start_local = w->start_local_mill(1);
    const int32_t room = header_num(file, "room");
    ASSERT_GT(room, 0);
    EXPECT_EQ(ini("active_heats", "Heat1"),
              file + ",started," + std::to_string(start_local) + ",B1," + std::to_string(room));
    restart();
    clock.advance(60000);
    struct Reload : dlg::Backend {
        int asked = 0;
        std::vector<std::string> others;
        dlg::Answer ask(const dlg::Request& r, QWidget*) override {
            if (r.prompt.rfind("Kelpwave has detected one ore more started heats", 0) == 0)
                ++asked;
            else
                others.push_back(r.prompt);
            return dlg::Answer{};  // OK
        }
    } reload;
    dlg::set_backend(&reload);
    open();
    dlg::set_backend(&dialogs);
    // Asked once, and nothing else.
    ASSERT_EQ(reload.asked, 1);
    EXPECT_EQ(reload.others, std::vector<std::string>{});
    EXPECT_EQ(p(1).Label_start_time->text().toStdString(), Display_Mill_Time(start_local, false));
    frames(7);  // the heat times are refreshed once in seven frames
    bool seen = false;
    for (int k = 0; k < 7; ++k)
        seen |= p(1).Label_heat_time->text().toStdString() ==
                Display_Mill_Time(Get_Local_Mill_Time() - 20 * k - start_local, false);
    EXPECT_TRUE(seen) << p(1).Label_heat_time->text().toStdString();
    // The frames captured after the reload keep the room of the heat's start.
    switch_capture(true);
    frames(3);
    switch_capture(false);
    EXPECT_EQ(header_num(file, "frames"), 3);
    EXPECT_EQ(first_record_room(file), room);
}

// A heat's start shows one text wherever it shows: the capture window's panel of the
// reloaded heat, the replay window's start label, the results window's "Original start
// time" boxes and the exports' header clock, the hundredths cut as a clock shows them,
// also where rounding would change the hundredths (x.055, x.059), the second (x.995) or
// the minute (59.999).
TEST_F(HeatKeeping, AHeatsStartShowsTheSameTimeInEveryWindowAndExport) {
    const int32_t starts[] = {37425055, 37425059, 37425005, 37425015, 37425995,
                              37425999, 37439999, 32703125, 600};
    const auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    for (const int32_t start : starts) {
        SCOPED_TRACE(start);
        const std::string file =
            (temp_dir() / ("start_" + std::to_string(start) + ".qx3")).string();
        kw::test::RecordingSpec spec;
        spec.start = kw::test::HeatStart{40, start, 0, "B1"};
        kw::test::make_recording(file, spec);
        Write_Ini_Value("active_heats", "Heat1",
                        kw::station::started_entry(file, start, "B1", spec.room), g_Ini_file_path);
        restart();
        WhileAsked reload;
        dlg::set_backend(&reload);
        open();
        dlg::set_backend(&dialogs);
        ASSERT_EQ(reload.asked.size(), 1u);
        // The clock's reading: hours, minutes, seconds and the hundredths reached.
        const int h = start / 3600000, m = start / 60000 % 60, sec = start / 1000 % 60,
                  t = start % 1000 / 10;
        const std::string clock =
            (h > 0 ? std::to_string(h) + ":" : "") + two(m) + ":" + two(sec) + "," + two(t);
        EXPECT_EQ(p(1).Label_start_time->text().toStdString(), " " + clock) << "the capture panel";
        auto& replay = platform::form<Frm_vazad_2>();
        replay.Handle_Open_File(file);
        ASSERT_TRUE(obj_QX3_Player && obj_QX3_Player->File_open());
        EXPECT_EQ(replay.Label_start_time->text().toStdString(), (" " + clock).substr(0, 9))
            << "the replay window";
        const auto& boxes = platform::form<Frm_results>().Lbl_hms;
        EXPECT_EQ((std::array<std::string, 4>{
                      boxes[0]->text().toStdString(), boxes[1]->text().toStdString(),
                      boxes[2]->text().toStdString(), boxes[3]->text().toStdString()}),
                  (std::array<std::string, 4>{two(h), two(m), two(sec), two(t)}))
            << "the results window";
        EXPECT_EQ(kw::results::clock_text(obj_QX3_Player->Start_local_Mill_Time(1)),
                  clock.substr(0, 8))
            << "the exports' heat start";
    }
}

// In marathon mode New file is the start: the heat starts at once, both time texts say
// "Marathon", and the start is in the recording.
TEST_F(HeatKeeping, NewFileInMarathonModeStartsTheHeatAtOnce) {
    g_Marathon_Mode = true;
    frames(3);
    new_file(0, "M1");
    const std::string file = path(0);
    EXPECT_EQ(p(0).Label_start_time->text().toStdString(), "Marathon");
    EXPECT_EQ(p(0).Label_heat_time->text().toStdString(), "Marathon");
    EXPECT_GT(w->start_local_mill(0), 0);
    EXPECT_EQ(header_num(file, "start_local"), w->start_local_mill(0));
    EXPECT_NE(header_num(file, "start_pc"), 0);
    EXPECT_EQ(ini("active_heats", "Heat0").rfind(file + ",started,", 0), 0u)
        << ini("active_heats", "Heat0");
    // A second start is refused: the heat is already running.
    dialogs.answer_msgbox();
    start(0);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_NE(dialogs.messages().back().find("already started"), std::string::npos);
}

// The program ending while the recovery question is open (a SIGTERM's shutdown closes
// the question) is no answer: the started heat is still offered at the next start.
TEST_F(HeatKeeping, AnEndUnderTheRecoveryQuestionKeepsTheStartedHeats) {
    frames(3);
    new_file(1, "B1");
    start(1);
    const std::string entry = ini("active_heats", "Heat1");
    ASSERT_NE(entry.find(",started,"), std::string::npos) << entry;
    restart();
    struct EndingUnderIt : dlg::Backend {
        int asked = 0;
        dlg::Answer ask(const dlg::Request& r, QWidget*) override {
            if (r.prompt.rfind("Kelpwave has detected one ore more started heats", 0) == 0) {
                ++asked;
                g_Exiting = true;
                dlg::Answer a;
                a.button = dlg::vbCancel;
                return a;
            }
            return dlg::Answer{};
        }
    } ending;
    dlg::set_backend(&ending);
    kw::station::show_capture_window();
    dlg::set_backend(&dialogs);
    g_Exiting = false;
    EXPECT_EQ(ending.asked, 1);
    EXPECT_EQ(ini("active_heats", "Heat1"), entry);
    if (auto* cw = kw::station::capture_window_if_loaded()) w = cw;
}

TEST_F(HeatKeeping, AnAbortedHeatIsOfferedAgainAtRecoveryAndAFinishedOneIsNot) {
    frames(3);
    new_file(0, "A");
    start(0);
    const std::string entry = ini("active_heats", "Heat0");
    ASSERT_NE(entry.find(",started,"), std::string::npos);
    dialogs.answer_msgbox(dlg::vbOK);
    QTest::mouseClick(p(0).Command_abort, Qt::LeftButton);
    EXPECT_EQ(ini("active_heats", "Heat0"), entry) << "the abort leaves the entry";
    // A finished heat whose folder is called "started".
    Write_Ini_Value(
        "active_heats", "Heat2",
        (folder / "started" / "CupHeat9 2024_06_01 09_00_00.qx3").string() + " finished",
        g_Ini_file_path);
    restart();
    dialogs.answer_msgbox(dlg::vbOK);  // reload the started heats
    open();
    ASSERT_EQ(dialogs.messages().size(), 2u) << "the abort question and the recovery question";
    EXPECT_EQ(dialogs.messages()[1].rfind("Kelpwave has detected one ore more started heats", 0),
              0u);
    EXPECT_TRUE(w->file_initiated(0));
    EXPECT_FALSE(w->file_initiated(2));
    // Its recording holds no start: the heat starts anew.
    frames(1);
    start(0);
    EXPECT_NE(w->start_pc_mill(0), 0);
    EXPECT_GT(header_num(path(0), "start_pc"), 0);
}

// A heat reloaded after a restart is started as a heat of this run is: every start
// (Start button, control box, start PC) is answered "already started! (m1)" with the
// camera running on, every abort (Abort button, Esc, start PC) takes its start back, and
// then it starts anew.
TEST_F(HeatKeeping, ARecoveredHeatIsAbortedAndStartedAgainByEveryPath) {
    enum class Abort { button, esc, start_pc };
    struct Row {
        const char* name;
        Abort abort;
    };
    const Row rows[] = {{"the Abort button", Abort::button},
                        {"Esc", Abort::esc},
                        {"the start PC", Abort::start_pc}};
    kw::station::set_remote_link_port(0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = (folder / (std::string("R ") + row.name + ".qx3")).string();
        kw::test::RecordingSpec spec;
        spec.start = kw::test::HeatStart{40, 37425055, 0, "R"};
        kw::test::make_recording(file, spec);
        Write_Ini_Value("active_heats", "Heat1",
                        kw::station::started_entry(file, 37425055, "R", spec.room),
                        g_Ini_file_path);
        restart();
        dialogs.clear();
        dialogs.answer_msgbox(dlg::vbOK);  // reload the started heats
        open();
        ASSERT_EQ(dialogs.messages().size(), 1u);
        ASSERT_TRUE(w->file_initiated(1));
        frames(3);

        // A new start, from each place, is the answer for a started heat.
        dialogs.answer_msgbox();
        start(1);
        dialogs.answer_msgbox();
        clock.advance(5001);  // past the box's lock-out
        cb::box().set_input(2, true);
        cb::box().set_input(2, false);
        EXPECT_EQ(dialogs.messages(),
                  (std::vector<std::string>{dialogs.messages()[0], "Heat B already started! (m1)",
                                            "Heat B already started! (m1)"}));
        EXPECT_TRUE(w->obj_Capture_HDMI()->Running()) << "the camera runs on";
        w->item_tcp->trigger();
        ASSERT_NE(w->link_port(), 0);
        QTcpSocket c;
        QByteArray got;
        QObject::connect(&c, &QTcpSocket::readyRead, [&] { got += c.readAll(); });
        c.connectToHost(QHostAddress::LocalHost, w->link_port());
        ASSERT_TRUE(kw::test::pump_until([&] { return w->client_connected(); }));
        const auto send = [&](const char* text) {
            c.write(text);
            c.flush();
        };
        const auto received = [&](const char* text) {
            return kw::test::pump_until([&] { return got.contains(text); });
        };
        // The start target announced to the start PC as started (chosen again).
        QTest::mouseClick(p(0).Label_filename, Qt::LeftButton);
        QTest::mouseClick(p(1).Label_filename, Qt::LeftButton);
        EXPECT_TRUE(received("Kelpwave Active Heat/R/Started!%")) << got.toStdString();
        send("Kelpwave Start%");
        EXPECT_TRUE(received(" Heat B already started! (m1)#%")) << got.toStdString();
        EXPECT_EQ(header_num(file, "start_local"), 37425055);

        switch (row.abort) {
            case Abort::button:
                dialogs.answer_msgbox(dlg::vbOK);
                QTest::mouseClick(p(1).Command_abort, Qt::LeftButton);
                break;
            case Abort::esc:
                dialogs.answer_msgbox(dlg::vbOK);
                QTest::keyPress(w, Qt::Key_Escape);
                frames(2);
                QTest::keyRelease(w, Qt::Key_Escape);
                break;
            case Abort::start_pc:
                send("Kelpwave Abort%");
                EXPECT_TRUE(received(" Heat /R /Aborted!%")) << got.toStdString();
                break;
        }
        EXPECT_EQ(dialogs.pending(), 0u) << "the abort question was asked";
        EXPECT_EQ(p(1).Label_start_time->text(), "Aborted");
        EXPECT_FALSE(w->heat_state(1).started());
        EXPECT_EQ(header_num(file, "start_local"), 0);
        EXPECT_EQ(header_num(file, "start_pc"), 0);
        for (const auto& m : dialogs.messages())
            EXPECT_EQ(m.find("not started"), std::string::npos) << m;

        // Started anew: the new start is in the recording.
        c.disconnectFromHost();
        ASSERT_TRUE(kw::test::pump_until([&] { return !w->client_connected(); }));
        frames(1);
        start(1);
        EXPECT_NE(w->start_pc_mill(1), 0);
        EXPECT_GT(header_num(file, "start_pc"), 0);
        EXPECT_EQ(header_num(file, "start_local"), w->start_local_mill(1));
    }
    kw::station::set_remote_link_port(6002);
}

TEST_F(HeatKeeping, WithoutACameraTheRecoveryQuestionComesOnceAndSparesThisRunsHeats) {
    frames(3);
    new_file(1, "L");
    start(1);
    restart();
    // No source saved: every activation ends before the camera.
    m_saved_Video_prop_num = "-1";
    dialogs.answer_msgbox(dlg::vbOK);
    kw::station::show_capture_window();
    w = kw::station::capture_window_if_loaded();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(w->file_initiated(1));
    // A heat of this run, then to another window and back, twice.
    new_file(0, "N");
    start(0);
    const int32_t started = w->start_pc_mill(0);
    ASSERT_NE(started, 0);
    const std::string entry = ini("active_heats", "Heat0");
    ASSERT_NE(entry.find(",started,"), std::string::npos);
    for (int k = 0; k < 2; ++k) {
        w->Hide();
        activate_again();
    }
    EXPECT_EQ(dialogs.messages().size(), 1u) << dialogs.messages().back();
    // Neither a reload nor forgetting the entries touches a heat of this run.
    w->Check_for_Active_Heats(true);
    w->Delete_Heat_ini_entries();
    EXPECT_EQ(w->start_pc_mill(0), started);
    EXPECT_EQ(ini("active_heats", "Heat0"), entry);
    EXPECT_TRUE(w->file_initiated(1));
}

// --- the start ----------------------------------------------------------------------

TEST_F(HeatKeeping, ARestartAfterAnAbortDuringCaptureIsKeptInTheRecording) {
    frames(3);
    new_file(0, "K1");
    start(0);
    switch_capture(true);
    frames(3);
    dialogs.answer_msgbox(dlg::vbOK);
    QTest::mouseClick(p(0).Command_abort, Qt::LeftButton);
    ASSERT_EQ(w->start_pc_mill(0), 0);
    frames(2);
    start(0);  // the false start is followed by a restart
    const int32_t restart_pc = w->start_pc_mill(0);
    const int32_t restart_local = w->start_local_mill(0);
    ASSERT_GT(restart_pc, 0);
    frames(2);
    switch_capture(false);
    EXPECT_EQ(header_num(path(0), "start_pc"), restart_pc);
    EXPECT_EQ(header_num(path(0), "start_local"), restart_local);
    EXPECT_EQ(header_num(path(0), "frames"), 7);
    EXPECT_NE(ini("active_heats", "Heat0").find(",started," + std::to_string(restart_local)),
              std::string::npos);
}

TEST_F(HeatKeeping, EscHeldAsksOneAbortQuestionAtATime) {
    // Frames keep coming while the question is open, with Esc still held.
    struct Nesting : dlg::Backend {
        int asked = 0, depth = 0;
        dlg::Answer ask(const dlg::Request& r, QWidget*) override {
            ++asked;
            ++depth;
            if (depth == 1 && r.prompt.rfind("Aborting heat", 0) == 0)
                for (int k = 0; k < 3; ++k) platform::video::simulate_frames(1);
            --depth;
            dlg::Answer a;
            a.button = dlg::vbOK;
            return a;
        }
    } nesting;
    frames(3);
    new_file(0, "E");
    start(0);
    switch_capture(true);
    frames(2);
    QTest::keyPress(w, Qt::Key_Escape);
    dlg::set_backend(&nesting);
    frames(1);
    dlg::set_backend(&dialogs);
    QTest::keyRelease(w, Qt::Key_Escape);
    EXPECT_EQ(nesting.asked, 1);
    EXPECT_EQ(w->start_pc_mill(0), 0);
    EXPECT_EQ(p(0).Label_start_time->text(), "Aborted");
    frames(2);
    switch_capture(false);
    EXPECT_EQ(header_num(path(0), "start_pc"), 0);
}

TEST_F(HeatKeeping, AnEscWhoseReleaseNeverArrivesAsksOnce) {
    // The release of a tapped Esc went to the window the question blocked: the program
    // never sees the key come up. Cancel keeps the heat; the next press asks again.
    frames(3);
    new_file(0, "E");
    start(0);
    dialogs.answer_msgbox(dlg::vbCancel);
    QTest::keyPress(w, Qt::Key_Escape);
    frames(10);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0], "Aborting heat E , are you sure?");
    EXPECT_NE(w->start_pc_mill(0), 0);
    dialogs.answer_msgbox(dlg::vbCancel);
    QTest::keyPress(w, Qt::Key_Escape);
    frames(10);
    EXPECT_EQ(dialogs.messages().size(), 2u);
    EXPECT_NE(w->start_pc_mill(0), 0);
}

TEST_F(HeatKeeping, AHeldEscAsksOnceThoughTheServerRepeatsIt) {
    // The X server repeats a held key as a release and a press at the same server time;
    // the repeats that come after the question is answered are the same press.
    frames(3);
    new_file(0, "E");
    start(0);
    const auto esc = [&](QEvent::Type type, quint64 at) {
        QKeyEvent e(type, Qt::Key_Escape, Qt::NoModifier);
        e.setTimestamp(at);
        QApplication::sendEvent(w, &e);
    };
    dialogs.answer_msgbox(dlg::vbCancel);
    esc(QEvent::KeyPress, 1000);
    frames(2);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    for (quint64 at = 1500; at < 1700; at += 40) {
        esc(QEvent::KeyRelease, at);
        esc(QEvent::KeyPress, at);
        frames(1);
    }
    esc(QEvent::KeyRelease, 1720);
    EXPECT_EQ(dialogs.messages().size(), 1u) << "a repeat of the held key asked again";
    // A new press asks again.
    dialogs.answer_msgbox(dlg::vbCancel);
    esc(QEvent::KeyPress, 2500);
    frames(2);
    esc(QEvent::KeyRelease, 2560);
    EXPECT_EQ(dialogs.messages().size(), 2u);
    EXPECT_NE(w->start_pc_mill(0), 0);
}

TEST_F(HeatKeeping, EscWhileTheCaptureButtonIsHeldAsksAndTheCaptureGoesOn) {
    frames(3);
    new_file(0, "H");
    start(0);
    QTest::mousePress(w->Command_Capture, Qt::LeftButton);
    ASSERT_TRUE(w->capturing());
    frames(2);
    dialogs.answer_msgbox(dlg::vbCancel);
    // The held button has the focus: the key goes to it.
    QTest::keyPress(w->Command_Capture, Qt::Key_Escape);
    frames(3);
    QTest::keyRelease(w->Command_Capture, Qt::Key_Escape);
    EXPECT_TRUE(w->capturing());
    EXPECT_TRUE(w->Command_Capture->isDown());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0], "Aborting heat H , are you sure?");
    frames(2);
    QTest::mouseRelease(w->Command_Capture, Qt::LeftButton);
    EXPECT_FALSE(w->capturing());
    EXPECT_EQ(header_num(path(0), "frames"), 7);
    EXPECT_NE(w->start_pc_mill(0), 0);
}

// --- frames -----------------------------------------------------------------------------

TEST_F(HeatKeeping, FramesTheRecordingRefusesAreNotCounted) {
    frames(3);
    new_file(0, "R");
    start(0);
    {
        // A room no frame of this camera fits.
        cls_VideoFile_handler f;
        f.File_name(path(0));
        ASSERT_TRUE(f.Open_RGB_File());
        f.Set_JPG_Maxsize(16);
        f.Write_QX3_header();
        f.Close_File();
    }
    switch_capture(true);
    frames(4);
    EXPECT_EQ(w->frames_written(), 0);
    switch_capture(false);
    cls_VideoFile_handler f;
    f.File_name(path(0));
    ASSERT_TRUE(f.Open_RGB_File());
    EXPECT_EQ(f.Num_Frames(), 0);
    f.Close_File();
}

// Heats overlap: the next heat's finish is captured while the judge works on the last
// one in the replay window. Every frame of the held capture is recorded.
TEST_F(HeatKeeping, ACaptureHeldWhileTheJudgeWorksInTheReplayWindowKeepsEveryFrame) {
    frames(3);
    new_file(0, "V");
    start(0);
    switch_capture(true);
    frames(2);
    auto& replay = platform::form<Frm_vazad_2>();
    replay.Show();
    frames(3);
    replay.Hide();
    frames(2);
    switch_capture(false);
    EXPECT_EQ(header_num(path(0), "frames"), 7);

    // "View last Finished heat" during the capture: the camera runs on for it, and the
    // viewer draws and plays.
    switch_capture(true);
    frames(2);
    dialogs.answer_msgbox();  // no last file known
    w->item_view_last->trigger();
    ASSERT_TRUE(replay.Visible());
    EXPECT_TRUE(w->obj_Capture_HDMI()->Running()) << "the capture lost its camera";
    EXPECT_FALSE(g_Capture_Running);
    frames(3);
    switch_capture(false);
    EXPECT_EQ(header_num(path(0), "frames"), 12);
    EXPECT_FALSE(w->obj_Capture_HDMI()->Running()) << "stopped as the switch leaves it";

    // Capture switched on in the replay window starts the camera for it.
    switch_capture(true);
    EXPECT_TRUE(w->obj_Capture_HDMI()->Running());
    frames(4);
    switch_capture(false);
    EXPECT_EQ(header_num(path(0), "frames"), 16);

    // Back in the capture window during a capture: the same camera, the viewer waits.
    switch_capture(true);
    frames(1);
    dialogs.answer_msgbox();  // the switch is on
    kw::station::show_capture_window();
    EXPECT_TRUE(g_Capture_Running);
    frames(1);
    switch_capture(false);
    EXPECT_EQ(header_num(path(0), "frames"), 18);
}

// The window thread is held while the camera delivers, and the box's capture switch goes
// off meanwhile (its event waits among the frames): every frame taken before the switch
// moved is in the recording, none taken after, whichever the window thread handles first.
TEST_F(HeatKeeping, FramesTakenBeforeTheSwitchOffAreRecordedHoweverLateItIsHandled) {
    frames(3);
    new_file(0, "Q");
    start(0);
    switch_capture(true);
    frames(2);
    const auto camera = [&](int n) {
        for (int k = 0; k < n; ++k) {
            clock.advance(20);
            ASSERT_EQ(video::simulate_frames_on_camera_thread(1), 1);
        }
    };
    ASSERT_NO_FATAL_FAILURE(camera(5));  // queued: the window thread has not turned
    // The box library's own thread: the change is stamped there, handled later.
    std::thread([] { cb::box().set_input(5, false); }).join();
    ASSERT_NO_FATAL_FAILURE(camera(3));
    ASSERT_TRUE(kw::test::pump_until(
        [&] { return !w->capturing() && !w->obj_Capture_HDMI()->frames_queued(); }));
    EXPECT_EQ(header_num(path(0), "frames"), 7);
    EXPECT_EQ(w->frames_written(), 7);
}

// The start is its own moment, however far behind the window thread is in announcing the
// camera's frames: neither the newest frame delivered nor the last one announced.
TEST_F(HeatKeeping, AStartIsItsOwnMomentWhateverFramesAreQueued) {
    frames(3);
    new_file(0, "N");
    for (int k = 0; k < 4; ++k) {
        clock.advance(20);
        ASSERT_EQ(video::simulate_frames_on_camera_thread(1), 1);  // queued
    }
    clock.advance(7);
    const int32_t moment = platform::clock::tick_ms();
    start(0);
    EXPECT_EQ(w->start_pc_mill(0), moment);
    cls_VideoFile_handler f;
    f.File_name(path(0));
    ASSERT_TRUE(f.Open_RGB_File());
    EXPECT_EQ(f.Start_PC_Mill_time(1), moment);
    EXPECT_EQ(f.Start_HDMI_events(1), 0);
    f.Close_File();
}

// A recording being captured has one writer. The judge marks a lane in the replay window
// while the heat is still captured, and again after two segments: the marks and the
// capture's counts are both kept.
TEST_F(HeatKeeping, TheJudgesMarksAndTheCaptureCountsOfOneRecordingAreBothKept) {
    frames(3);
    new_file(0, "J");
    start(0);
    const std::string file = path(0);
    switch_capture(true);
    frames(20);
    auto& replay = platform::form<Frm_vazad_2>();
    replay.Show();
    replay.Handle_Open_File(file);
    ASSERT_EQ(obj_QX3_Player->File_name(), file);
    obj_QX3_Player->Heat_result(1, 3, 7601);
    obj_QX3_Player->Write_XML_Header();
    EXPECT_EQ(header_num(file, "lane3"), 7601);
    frames(5);
    switch_capture(false);
    EXPECT_EQ(header_num(file, "lane3"), 7601) << "the capture's end kept the mark";
    EXPECT_EQ(header_num(file, "header_frames"), 25);

    // A second segment, then a mark from the viewer's copy read before it.
    switch_capture(true);
    frames(10);
    switch_capture(false);
    obj_QX3_Player->Heat_result(1, 4, 8123);
    obj_QX3_Player->Write_XML_Header();
    EXPECT_EQ(header_num(file, "header_frames"), 35);
    EXPECT_EQ(header_num(file, "segments"), 2);
    EXPECT_EQ(header_num(file, "lane3"), 7601);
    EXPECT_EQ(header_num(file, "lane4"), 8123);
    replay.Hide();
}

// The replay window's Delete and Rename leave a heat's recording where it is until the
// heat is finished, saying whose it is: its next capture records into it (once its
// delete made that capture fail, and the heat's finish was lost). Finished, it goes.
TEST_F(HeatKeeping, ALiveHeatsRecordingIsNeitherDeletedNorRenamedFromTheReplayWindow) {
    frames(3);
    new_file(0, "L");
    start(0);
    const std::string file = path(0);
    switch_capture(true);
    frames(4);
    switch_capture(false);
    auto& replay = platform::form<Frm_vazad_2>();
    replay.Show();
    const struct {
        const char* name;
        const char* item;
    } commands[] = {{"Delete file", "item_delete_file"}, {"Rename File", "item_rename_file"}};
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        replay.Handle_Open_File(file);
        ASSERT_EQ(obj_QX3_Player->File_name(), file);
        dialogs.clear();
        dialogs.answer_msgbox();
        replay.item(c.item)->trigger();
        ASSERT_EQ(dialogs.shown().size(), 1u) << "asked, not refused";
        EXPECT_NE(dialogs.messages().back().find("heat L of capture panel 1, started"),
                  std::string::npos)
            << dialogs.messages().back();
        EXPECT_NE(dialogs.messages().back().find(file), std::string::npos);
        EXPECT_TRUE(fs::exists(file));
        EXPECT_EQ(dialogs.pending(), 0u);
    }
    // The heat records on and finishes with all its frames.
    switch_capture(true);
    frames(5);
    switch_capture(false);
    EXPECT_EQ(header_num(file, "header_frames"), 9);
    finish(0);
    replay.Handle_Open_File(file);
    dialogs.clear();
    dialogs.answer_msgbox(dlg::vbOK);
    replay.item("item_delete_file")->trigger();
    EXPECT_NE(dialogs.messages().back().find("Delete the recording"), std::string::npos);
    EXPECT_FALSE(fs::exists(file)) << "a finished heat's recording is the judge's to delete";
    replay.Hide();
}

// Another program writes another header into a recording while its capture runs: the
// capture's close leaves that header as it is, says so in the event log, and the next
// capture starts.
TEST_F(HeatKeeping, ACaptureClosesWithoutWritingOverAHeaderAnotherProgramWrote) {
    frames(3);
    new_file(0, "M");
    start(0);
    const std::string file = path(0);
    switch_capture(true);
    frames(4);
    std::string head = kw::test::read_file(file).substr(0, 32016);
    const auto at = head.find("<heat_ID>M</heat_ID>");
    ASSERT_NE(at, std::string::npos);
    head.replace(at, 20, "<heat_ID>Z</heat_ID>");
    {
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.write(head.data(), static_cast<std::streamsize>(head.size()));
    }
    switch_capture(false);
    EXPECT_FALSE(w->capturing());
    EXPECT_TRUE(kw::test::read_file(file).substr(0, 32016) == head) << "their header written over";
    EXPECT_NE(kw::test::read_file(kw::event_log_path())
                  .find("Capture closed without its header write: " + file),
              std::string::npos);
    switch_capture(true);
    EXPECT_TRUE(w->capturing()) << "the next capture starts";
    switch_capture(false);
}

// A program killed during a capture leaves records its header does not count, and the
// capture's segment: the recovery counts them before the heat is captured further, and
// Finish counts them too. The panel shows the recording's size from the recovery on.
TEST_F(HeatKeeping, RecoveryAndFinishMakeTheHeaderCountTheRecordsOnDisk) {
    frames(3);
    new_file(0, "K");
    start(0);
    const std::string file = path(0);
    switch_capture(true);
    frames(4);
    switch_capture(false);
    ASSERT_EQ(header_num(file, "header_frames"), 4);
    ASSERT_EQ(header_num(file, "segments"), 1);
    // Three more records written, the header never updated: the kill.
    const std::string bytes = kw::test::read_file(file);
    const int32_t record = header_num(file, "sample_size");
    ASSERT_GT(record, 0);
    {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        for (int k = 0; k < 3; ++k) out.write(bytes.data() + bytes.size() - record, record);
    }
    restart();
    dialogs.answer_msgbox(dlg::vbOK);  // reload the started heat
    open();
    EXPECT_EQ(header_num(file, "header_frames"), 7) << "counted at the recovery";
    EXPECT_EQ(header_num(file, "segments"), 2) << "the killed capture counted";
    switch_capture(true);
    frames(2);
    switch_capture(false);
    EXPECT_EQ(header_num(file, "header_frames"), 9);
    EXPECT_EQ(header_num(file, "segments"), 3);
    // Killed again, then finished.
    {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out.write(bytes.data() + bytes.size() - record, record);
    }
    finish(0);
    EXPECT_EQ(header_num(file, "header_frames"), 10) << "counted at Finish";
    EXPECT_EQ(header_num(file, "segments"), 4);
    EXPECT_EQ(header_num(file, "sample_size"), record);
}

// A recovered heat finished at once still shows its recording's size.
TEST_F(HeatKeeping, ARecoveredHeatShowsItsFileSizeAlsoAfterFinish) {
    frames(3);
    new_file(0, "R");
    start(0);
    switch_capture(true);
    frames(4);
    switch_capture(false);
    // Segments (of this run's captures), "/", the size.
    const auto size = [&] { return p(0).Label_file_size->text().section('/', 1).toStdString(); };
    const std::string captured = size();
    ASSERT_NE(captured.find("MB"), std::string::npos);
    restart();
    dialogs.answer_msgbox(dlg::vbOK);  // reload the started heat
    open();
    EXPECT_EQ(size(), captured) << p(0).Label_file_size->text().toStdString();
    // The segments the recovered header counts.
    EXPECT_EQ(p(0).Label_file_size->text().section('/', 0, 0), "1");
    finish(0);
    EXPECT_EQ(size(), captured) << p(0).Label_file_size->text().toStdString();
    EXPECT_EQ(p(0).Label_file_size->text().section('/', 0, 0), "1");
}

// The reload of heats left started: a panel whose recording is gone shows no size of
// another recording's (the file object's segment count is the last one it opened), and
// each damaged entry's report stays in the report window until it is continued from.
TEST_F(HeatKeeping, AReloadTellsEachDamagedEntryAndNoSizeOfAMissingRecording) {
    frames(3);
    new_file(0, "R");
    start(0);
    switch_capture(true);
    frames(4);
    switch_capture(false);
    ASSERT_EQ(p(0).Label_file_size->text().section('/', 0, 0), "1");
    Write_Ini_Value(
        "active_heats", "Heat1",
        kw::station::started_entry((folder / "Gone.qx3").string(), 37425055, "G", 20000),
        g_Ini_file_path);
    restart();
    dialogs.answer_msgbox(dlg::vbOK);  // reload the started heats
    open();
    ASSERT_TRUE(w->file_initiated(1));
    EXPECT_EQ(p(1).Label_file_size->text(), "0 MB");
    // The reload moved no keys: Space captures.
    EXPECT_EQ(w->focusWidget(), w->Command_Capture);

    Write_Ini_Value("active_heats", "Heat0", "a.qx3,started,x,y", g_Ini_file_path);
    Write_Ini_Value("active_heats", "Heat1", "", g_Ini_file_path);
    Write_Ini_Value("active_heats", "Heat2", "b.qx3,started,zz", g_Ini_file_path);
    restart();
    dialogs.answer_msgbox(dlg::vbOK);
    open();
    auto* report = dynamic_cast<QXZ_error_form*>(platform::forms::find("QXZ_error_form"));
    ASSERT_NE(report, nullptr);
    EXPECT_NE(report->report_text().find("Heat0 = a.qx3"), std::string::npos)
        << report->report_text();
    EXPECT_NE(report->report_text().find("Heat2 = b.qx3"), std::string::npos)
        << report->report_text();
    // Each damaged entry's panel says so itself; the panel without an entry stays blank.
    for (const int16_t i : {0, 1, 2})
        EXPECT_EQ(p(i).Label_filename->text().toStdString(),
                  i == 1 ? std::string() : Form_capture_multi_file::kUnreadHeat)
            << "panel " << i;
    // Continued from, the next report stands alone.
    report->Cmd_continue->click();
    ASSERT_FALSE(report->isVisible());
    report->QXZ_Error_Handler("Overflow", 6, 0, "Next place", "");
    const std::string text = report->report_text();
    EXPECT_EQ(text.rfind("Location of error: Next place", 0), 0u) << text;
}

// A recovered heat whose recording's header is damaged: capture is refused with one
// message, and nothing is appended.
TEST_F(HeatKeeping, ARecoveredHeatWithADamagedHeaderIsNotCapturedInto) {
    frames(3);
    new_file(0, "D");
    start(0);
    const std::string file = path(0);
    switch_capture(true);
    frames(3);
    switch_capture(false);
    {
        // The header block torn.
        std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
        const std::string junk(4000, '\x7f');
        io.seekp(0);
        io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    const auto size = fs::file_size(file);
    restart();
    dialogs.answer_msgbox(dlg::vbOK);  // reload
    dialogs.answer_msgbox();           // the damaged header, if said at the reload
    open();
    const size_t said = dialogs.messages().size();
    dialogs.answer_msgbox();
    switch_capture(true);
    frames(5);
    switch_capture(false);
    EXPECT_FALSE(w->capturing());
    EXPECT_EQ(fs::file_size(file), size) << "nothing appended";
    ASSERT_EQ(dialogs.messages().size(), said + 1) << "one message";
    EXPECT_NE(dialogs.messages().back().find("damaged"), std::string::npos);
    EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form")) << "no error report";
}

TEST_F(HeatKeeping, HeatTimesChangeOnceInSevenFramesAndStandWithoutFrames) {
    frames(3);
    new_file(0, "T");
    start(0);
    QLabel* t = p(0).Label_heat_time;
    QString last = t->text();
    int k = 0;
    for (; k < 8 && t->text() == last; ++k) frames(1);
    ASSERT_LT(k, 8);
    last = t->text();
    frames(6);
    EXPECT_EQ(t->text(), last);
    frames(1);
    EXPECT_NE(t->text(), last);
    last = t->text();
    clock.advance(5000);
    QApplication::processEvents();
    EXPECT_EQ(t->text(), last) << "no frames, no refresh";
}

TEST_F(HeatKeeping, FileSizeTextCountsSegmentsAndMegabytesWithTheSystemsSeparator) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    frames(3);
    new_file(0, "F");
    start(0);
    for (int segment = 0; segment < 3; ++segment) {
        QTest::mousePress(w->Command_Capture, Qt::LeftButton);
        frames(2);
        if (segment == 2) fs::resize_file(path(0), 11744051);
        QTest::mouseRelease(w->Command_Capture, Qt::LeftButton);
    }
    EXPECT_EQ(p(0).Label_file_size->text(), "3/11,2MB");
}

// Space holds Capture: a click into a Heat ID box meanwhile is kept from the window (the
// keys and Space's release stay with the button) and the capture goes on; Space let go
// elsewhere, or while Esc's abort question has the keys, ends it at once, not when the
// question is answered.
TEST_F(HeatKeeping, ASpaceHeldCaptureEndsWhereSpaceIsLetGoEvenUnderTheQuestion) {
    frames(3);
    new_file(0, "S");
    start(0);
    const auto space = [&](QObject* to, QEvent::Type type, quint64 time) {
        QKeyEvent e(type, Qt::Key_Space, Qt::NoModifier, " ");
        e.setTimestamp(time);
        QApplication::sendEvent(to, &e);
    };
    w->Command_Capture->setFocus();
    space(w->Command_Capture, QEvent::KeyPress, 1000);
    ASSERT_TRUE(w->capturing());
    frames(2);
    // Through the window, as the window system delivers it.
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      p(0).Text_Heat_ID->mapTo(w, p(0).Text_Heat_ID->rect().center()));
    EXPECT_EQ(w->focusWidget(), w->Command_Capture) << "the click took the keys from Capture";
    EXPECT_TRUE(w->capturing()) << "the click ended the capture";
    frames(2);
    space(p(0).Text_Heat_ID, QEvent::KeyRelease, 1500);
    QApplication::processEvents();
    EXPECT_FALSE(w->capturing());
    EXPECT_EQ(header_num(path(0), "frames"), 4);

    w->Command_Capture->setFocus();
    space(w->Command_Capture, QEvent::KeyPress, 2000);
    ASSERT_TRUE(w->capturing());
    frames(2);
    QWidget box;  // the question, which has the keys
    WhileAsked question;
    question.answer = dlg::vbCancel;
    question.meanwhile = [&] {
        frames(2);
        space(&box, QEvent::KeyRelease, 2600);
        QApplication::processEvents();
        frames(3);
    };
    dlg::set_backend(&question);
    QTest::keyPress(w->Command_Capture, Qt::Key_Escape);
    frames(1);
    dlg::set_backend(&dialogs);
    QTest::keyRelease(w->Command_Capture, Qt::Key_Escape);
    ASSERT_EQ(question.asked, std::vector<std::string>{"Aborting heat S , are you sure?"});
    EXPECT_FALSE(w->capturing());
    EXPECT_FALSE(w->Command_Capture->isDown());
    EXPECT_EQ(header_num(path(0), "frames"), 4 + 5) << "no frame after Space was let go";
    EXPECT_EQ(header_num(path(0), "segments"), 2);
    EXPECT_NE(w->start_pc_mill(0), 0);
}

// The mouse holds Capture. Let go while Esc's question blocks the window (its release
// reaches none of the program's windows), the capture ends at once; "View last Finished
// heat" while it is held leaves nothing.
TEST_F(HeatKeeping, AMouseHeldCaptureEndsWhenLetGoUnderAModalWindowAndNotAtViewLast) {
    frames(3);
    new_file(0, "M");
    start(0);
    const QPoint at = w->Command_Capture->mapTo(w, w->Command_Capture->rect().center());
    QTest::mousePress(w->Command_Capture, Qt::LeftButton);
    ASSERT_TRUE(w->capturing());
    frames(2);
    WhileAsked question;
    question.answer = dlg::vbCancel;
    question.meanwhile = [&] {
        QWidget box;
        box.setWindowModality(Qt::ApplicationModal);
        box.show();
        frames(2);
        QTest::mouseRelease(w->windowHandle(), Qt::LeftButton, {}, at);
        frames(3);
    };
    dlg::set_backend(&question);
    QTest::keyPress(w->Command_Capture, Qt::Key_Escape);
    frames(1);
    dlg::set_backend(&dialogs);
    QTest::keyRelease(w->Command_Capture, Qt::Key_Escape);
    ASSERT_EQ(question.asked.size(), 1u);
    EXPECT_FALSE(w->capturing());
    EXPECT_EQ(header_num(path(0), "frames"), 2 + 1 + 2) << "no frame after the mouse let go";

    // "View last Finished heat" while the button is held leaves nothing: the window stays
    // and the capture goes on to the release.
    QTest::mousePress(w->Command_Capture, Qt::LeftButton);
    ASSERT_TRUE(w->capturing());
    frames(2);
    w->item_view_last->trigger();
    EXPECT_TRUE(w->Visible());
    EXPECT_TRUE(w->capturing());
    frames(3);
    QTest::mouseRelease(w->Command_Capture, Qt::LeftButton);
    EXPECT_FALSE(w->capturing());
    EXPECT_EQ(header_num(path(0), "frames"), 5 + 2 + 3);
    EXPECT_EQ(header_num(path(0), "segments"), 2);
}

// A marathon's New file before the camera gave any frame (none chosen yet, or still
// starting) starts the heat with no box: the start is in the recording, the camera runs
// on, and the frames that come are captured into it.
TEST_F(HeatKeeping, NewFileInMarathonModeBeforeAnyCameraFrameStartsTheHeatQuietly) {
    g_Marathon_Mode = true;
    new_file(0, "M0");  // a box would fail the test
    const std::string file = path(0);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_NE(header_num(file, "start_pc"), 0);
    ASSERT_NE(w->obj_Capture_HDMI(), nullptr);
    EXPECT_TRUE(w->obj_Capture_HDMI()->Running());
    QTest::mousePress(w->Command_Capture, Qt::LeftButton);
    ASSERT_TRUE(w->capturing());
    frames(4);
    QTest::mouseRelease(w->Command_Capture, Qt::LeftButton);
    EXPECT_EQ(header_num(file, "frames"), 4);
    EXPECT_TRUE(dialogs.shown().empty());
}

// A minimised window is not closed: the Capture button held in it holds on.
TEST_F(HeatKeeping, AMouseHeldCaptureGoesOnWhileItsWindowIsMinimised) {
    frames(3);
    new_file(0, "M");
    start(0);
    QTest::mousePress(w->Command_Capture, Qt::LeftButton);
    ASSERT_TRUE(w->capturing());
    frames(2);
    w->showMinimized();
    ASSERT_TRUE(kw::test::pump_until([&] { return w->isMinimized(); }));
    frames(2);
    EXPECT_TRUE(w->capturing());
    w->showNormal();
    QTest::mouseRelease(w->Command_Capture, Qt::LeftButton);
    EXPECT_FALSE(w->capturing());
    EXPECT_EQ(header_num(path(0), "frames"), 2 + 2);
}

// The switch to the replay window stops the camera and pauses about a second, letting
// events through: what happened in the pause decides what follows it.
TEST_F(HeatKeeping, WhatHappensDuringTheSwitchToTheReplayWindowIsDecidedAfterItsPause) {
    frames(3);
    new_file(0, "P");
    start(0);
    // The capture switch turned on in the pause: the capture gets the camera.
    QTimer::singleShot(0, w, [&] {
        clock.advance(5001);
        cb::box().set_input(5, true);
    });
    w->Command_marathon_replay_Click();
    ASSERT_TRUE(platform::form<Frm_vazad_2>().Visible());
    ASSERT_TRUE(w->capturing());
    EXPECT_TRUE(w->obj_Capture_HDMI()->Running());
    frames(4);
    switch_capture(false);
    EXPECT_EQ(header_num(path(0), "frames"), 4);
    EXPECT_FALSE(w->obj_Capture_HDMI()->Running());

    // "View last Finished heat" pressed again in the pause runs once.
    kw::station::show_capture_window();
    ASSERT_TRUE(w->Visible());
    dialogs.answer_msgbox();
    QTimer::singleShot(0, w, [&] { w->item_view_last->trigger(); });
    w->item_view_last->trigger();
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"No last file known!"});
}

// Marathon: the box's start button pressed while a message box is up is the heat's
// start, not the moment the box was answered.
TEST_F(HeatKeeping, AMarathonStartFromTheBoxKeepsTheMomentOfThePress) {
    using kw::marathon::Marathon_Plan;
    g_Marathon_Mode = true;
    g_Marathon_Folder = g_Data_Folder;
    g_Marathon_XML_Path = g_Data_Folder + "/marathon.xml";
    g_Marathon_CSV_Path = g_Data_Folder + "/marathon_results.csv";
    Marathon_Plan plan;
    plan.Create_Kelpwave_Marathon_File("x");
    plan.Write(1, Marathon_Plan::kHeatNum, "H1");
    plan.Write(1, Marathon_Plan::kHeatName, "K1 men");
    ASSERT_TRUE(plan.Save(g_Marathon_XML_Path));
    dialogs.answer_msgbox();  // the finish-time window's new results file
    auto& r = platform::form<Form_Kelpwave_marathon>();
    r.Show();
    QTest::mouseClick(r.Text_heat[1], Qt::LeftButton);
    ASSERT_EQ(r.last_Selected_Heat, 1);

    std::string pressed;
    WhileAsked box;
    box.meanwhile = [&] {
        pressed = Now_Time_Text();
        cb::box().set_input(2, true);
        clock.advance(10000);
    };
    dlg::set_backend(&box);
    switch_capture(true);  // panel A has no recording: "No file initiated!"
    dlg::set_backend(&dialogs);
    ASSERT_EQ(box.asked, std::vector<std::string>{"No file initiated!"});
    EXPECT_EQ(r.Text_start[1]->text().toStdString(), pressed);
    EXPECT_NE(Now_Time_Text(), pressed);
    Marathon_Plan saved;
    ASSERT_TRUE(saved.Load(g_Marathon_XML_Path));
    std::string start_in_plan;
    saved.Read(1, Marathon_Plan::kHeatStart, start_in_plan);
    EXPECT_EQ(start_in_plan, pressed);
}

// The abort question is about the start it saw: a recall and a new start from the start
// PC while it is up, then OK, leaves the new start alone.
TEST_F(HeatKeeping, TheAbortQuestionActsOnlyOnTheStartItAskedAbout) {
    frames(3);
    new_file(0, "Q");
    start(0);
    const int32_t first = w->start_pc_mill(0);
    WhileAsked question;
    question.meanwhile = [&] {
        w->Handle_Abort(0, Form_capture_multi_file::Origin::remote);
        frames(2);
        w->Handle_Start_Event(0, Form_capture_multi_file::Origin::remote);
    };
    dlg::set_backend(&question);
    QTest::mouseClick(p(0).Command_abort, Qt::LeftButton);
    dlg::set_backend(&dialogs);
    ASSERT_EQ(question.asked, std::vector<std::string>{"Aborting heat Q , are you sure?"});
    const int32_t restarted = w->start_pc_mill(0);
    EXPECT_GT(restarted, first);
    EXPECT_EQ(header_num(path(0), "start_pc"), restarted);
    EXPECT_NE(p(0).Label_start_time->text(), "Aborted");
    EXPECT_NE(ini("active_heats", "Heat0").find(",started,"), std::string::npos);
}

// --- New file and Finish -------------------------------------------------------------

TEST_F(HeatKeeping, NewFileRefusesInItsOrderAndIgnoresASecondClickWithinTwoSeconds) {
    const auto click = [&](int i, const char* id) {
        p(i).Text_Heat_ID->setText(id);
        QTest::mouseClick(p(i).Command_newFile, Qt::LeftButton);
    };
    dialogs.answer_folder((folder / "gone").string());
    QTest::mouseClick(w->Lbl_capture_folder, Qt::LeftButton);
    clock.advance(2500);
    dialogs.answer_msgbox();
    click(0, "");
    EXPECT_EQ(dialogs.messages().back(), "Can't find Capture Folder!");
    dialogs.answer_folder(folder.string());
    QTest::mouseClick(w->Lbl_capture_folder, Qt::LeftButton);
    clock.advance(2500);
    click(0, "1");
    ASSERT_TRUE(w->file_initiated(0));
    // The file is tested before the Heat ID.
    clock.advance(2500);
    dialogs.answer_msgbox();
    click(0, "");
    EXPECT_EQ(dialogs.messages().back(),
              "File already initated. Click Finish If you want to initiate a new file!");
    // Within two seconds of a refused click: nothing, not even a message.
    clock.advance(1500);
    click(0, "");
    EXPECT_EQ(dialogs.messages().size(), 2u);
    clock.advance(2500);
    dialogs.answer_msgbox();
    click(1, "");
    EXPECT_EQ(dialogs.messages().back(), "No Heat ID given!");
    // Two clicks 1.5 s apart make one recording.
    clock.advance(2500);
    click(1, "2");
    const std::string made = path(1);
    ASSERT_TRUE(fs::exists(made));
    clock.advance(1500);
    click(2, "3");
    EXPECT_EQ(path(2), "");
    clock.advance(600);
    click(2, "3");
    EXPECT_TRUE(w->file_initiated(2));
    EXPECT_EQ(dialogs.messages().size(), 3u);
}

// New file lets the pending window messages through once after it made the recording. A
// Finish or Exit handled there ends the command quietly: in marathon mode it no longer
// starts the heat (a finished one asked "File not initiated!", an unloaded window wrote
// its start into the recording).
TEST_F(HeatKeeping, NewFileStopsQuietlyWhenItsPanelOrWindowChangedUnderItsPump) {
    g_Marathon_Mode = true;
    struct Case {
        const char* what;
        int panel;
        std::function<void()> intrude;
    };
    const std::vector<Case> cases = {
        {"Finish", 0, [&] { QTest::mouseClick(p(0).Command_Finish, Qt::LeftButton); }},
        {"Exit", 1, [&] { platform::Unload(*w); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int16_t started = g_Started_Heats;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                ASSERT_TRUE(w->file_initiated(static_cast<int16_t>(c.panel)))
                    << "ran before the recording was made";
                c.intrude();
            },
            Qt::QueuedConnection);
        new_file(c.panel, "7");  // a box would fail the test
        EXPECT_EQ(g_Started_Heats, started);
    }
    EXPECT_EQ(kw::station::capture_window_if_loaded(), nullptr);
    g_Marathon_Mode = false;
}

TEST_F(HeatKeeping, NamesHoldingFinishedTakeANewFileAfterFinish) {
    struct Case {
        const char* event;
        const char* heat_id;
    } cases[] = {{"Cup", "A finished"}, {"finished", "7"}};
    for (const Case& c : cases) {
        g_Event_Name = c.event;
        new_file(0, c.heat_id);
        const std::string file = path(0);
        ASSERT_TRUE(fs::exists(file)) << c.heat_id;
        finish(0);
        EXPECT_EQ(path(0), file + " finished");
        EXPECT_EQ(ini("active_heats", "Heat0"), file + " finished");
        new_file(0, "next");
        EXPECT_TRUE(w->file_initiated(0)) << c.event << " / " << c.heat_id;
        EXPECT_NE(path(0), file);
        finish(0);
    }
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(HeatKeeping, AHeatIdTooLongForAFileNameIsSaidToBeTooLong) {
    dialogs.answer_msgbox();
    new_file(0, std::string(300, 'x').c_str());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messages()[0].find("too long"), std::string::npos) << dialogs.messages()[0];
    EXPECT_FALSE(w->file_initiated(0));
}

TEST_F(HeatKeeping, ViewLastFinishedHeatOpensTheLastFinishedHeat) {
    // The program starts with the replay window, which read the last finished heat then.
    platform::form<Frm_vazad_2>().Show();
    platform::form<Frm_vazad_2>().Hide();
    frames(3);
    new_file(0, "L1");
    start(0);
    switch_capture(true);
    for (int k = 0; k < 60 && !(fs::exists(path(0)) && fs::file_size(path(0)) > 1100000); ++k)
        frames(25);
    switch_capture(false);
    const std::string finished = path(0);
    ASSERT_GT(fs::file_size(finished), 1048576u);
    finish(0);
    // A later heat, made and started but never finished.
    new_file(1, "L2");
    start(1);
    w->item_view_last->trigger();
    ASSERT_NE(obj_QX3_Player, nullptr);
    EXPECT_EQ(obj_QX3_Player->File_name(), finished);
    EXPECT_TRUE(dialogs.messages().empty());
}

}  // namespace

namespace {

// A disk with room for g_room more bytes: a write that makes a file longer takes from
// it as far as it goes and then fails, as a full disk does; rewrites of bytes a file
// already has always succeed.
int64_t g_room = 0;
ssize_t full_disk_pwrite(int fd, const void* data, size_t size, off_t offset) {
    struct stat st {};
    ::fstat(fd, &st);
    const int64_t grows = std::max<int64_t>(
        0, static_cast<int64_t>(offset) + static_cast<int64_t>(size) - st.st_size);
    if (grows <= g_room) {
        g_room -= grows;
        return ::pwrite(fd, data, size, offset);
    }
    const auto fits = static_cast<size_t>(static_cast<int64_t>(size) - (grows - g_room));
    if (fits == 0) {
        errno = ENOSPC;
        return -1;
    }
    g_room = 0;
    return ::pwrite(fd, data, fits, offset);
}
int64_t full_disk_available(const std::string&) {
    return g_room;
}

class FullDisk : public kw::test::RunModes<HeatKeeping> {
  protected:
    void TearDown() override {
        kw::set_disk_calls({});
        RunModes<HeatKeeping>::TearDown();
    }
};
KW_RUN_MODES(FullDisk);

// The disk fills during a capture: one message naming the folder and the room left,
// that heat's capture ends with its whole records (no part of one left), the other
// heat is untouched and captures when there is room again; the same in both run modes.
TEST_P(FullDisk, AFullDiskEndsThatHeatsCaptureOnceWithItsWholeRecords) {
    frames(3);
    // Each start with a frame time (without one a development run stops the camera).
    new_file(1, "Other");
    frames(1);
    start(1);
    new_file(0, "Full");
    frames(1);
    start(0);
    QTest::mouseClick(p(0).Label_filename, Qt::LeftButton);
    ASSERT_EQ(w->active_heat(), 0);
    const auto size0 = [&] { return static_cast<int64_t>(fs::file_size(path(0))); };
    switch_capture(true);
    const int64_t before = size0();
    frames(2);
    ASSERT_EQ(w->frames_written(), 2);
    const int64_t record = (size0() - before) / 2;
    ASSERT_GT(record, 0);

    // Room for one more record and half of the next.
    g_room = record + record / 2;
    kw::set_disk_calls({full_disk_pwrite, full_disk_available});
    dialogs.answer_msgbox();
    frames(6);
    EXPECT_FALSE(w->capturing()) << "the heat's capture ended";
    EXPECT_EQ(w->frames_written(), 3);
    EXPECT_EQ(size0(), before + 3 * record) << "whole records only, no part of one";
    ASSERT_TRUE(kw::test::pump_until([&] { return !dialogs.messages().empty(); }));
    const std::string shown = dialogs.messages().front();
    EXPECT_NE(shown.find(folder.string()), std::string::npos) << shown;
    EXPECT_NE(shown.find(std::strerror(ENOSPC)), std::string::npos) << shown;
    EXPECT_NE(shown.find("kB free"), std::string::npos) << shown;
    frames(10);
    QApplication::processEvents();
    EXPECT_EQ(dialogs.messages().size(), 1u) << "said once";
    EXPECT_EQ(size0(), before + 3 * record);
    EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form")) << "no error report";
    switch_capture(false);

    kw::set_disk_calls({});
    EXPECT_EQ(header_num(path(0), "frames"), 3) << "the header counts the whole records";
    EXPECT_TRUE(w->heat_state(0).started()) << "the heat stays started";
    ASSERT_TRUE(w->heat_state(1).started());
    QTest::mouseClick(p(1).Label_filename, Qt::LeftButton);
    switch_capture(true);
    frames(2);
    switch_capture(false);
    EXPECT_EQ(header_num(path(1), "frames"), 2) << "the other heat captures as before";
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

// New file on a full capture folder: one message naming the folder and the room left,
// no recording left behind, and the panel without a file.
TEST_P(FullDisk, NewFileOnAFullFolderSaysSoAndLeavesNoFile) {
    frames(3);
    g_room = 1000;
    kw::set_disk_calls({full_disk_pwrite, full_disk_available});
    dialogs.answer_msgbox();
    new_file(0, "Full");
    kw::set_disk_calls({});
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const std::string shown = dialogs.messages().front();
    EXPECT_NE(shown.find(folder.string()), std::string::npos) << shown;
    EXPECT_NE(shown.find("kB free"), std::string::npos) << shown;
    EXPECT_TRUE(fs::is_empty(folder)) << "no broken recording left";
    EXPECT_FALSE(w->file_initiated(0));
    EXPECT_EQ(path(0), "");
    EXPECT_FALSE(platform::forms::IsLoaded("QXZ_error_form")) << "no error report";
    // Capture as the boats cross: no file, as said before.
    dialogs.answer_msgbox();
    switch_capture(true);
    EXPECT_FALSE(w->capturing());
}

}  // namespace
