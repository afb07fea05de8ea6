// A start is its own moment, from every source, whether the camera was delivering then or
// not, and whatever the window thread was doing then. The window thread held with real
// input (the Start button's click) is tests/start_input.
#include <QTcpSocket>
#include <QTest>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "core/globals.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "platform/control_box.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "race/field_time.h"
#include "race/lane.h"
#include "race/lane_setup.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "station/capture_window.h"
#include "station/tcp_link.h"
#include "tests/station/station_fixture.h"
#include "tests/support/fake_shell.h"
#include "viewer/replay_judging.h"
#include "viewer/replay_window.h"

namespace video = platform::video;
namespace cb = platform::control_box;

namespace {

enum class Source { button, start_pc, box, enter };
enum class Window { free, held };
enum class Camera { running, replay_window, stop_camera, never_started };

struct Row {
    Source source;
    Window window;
    Camera camera;
};

std::string row_name(const Row& r) {
    static const char* sources[] = {"Button", "StartPc", "Box", "Enter"};
    static const char* windows[] = {"Free", "Held"};
    static const char* cameras[] = {"Running", "ReplayWindow", "StopCamera", "NeverStarted"};
    return std::string(sources[static_cast<int>(r.source)]) + windows[static_cast<int>(r.window)] +
           cameras[static_cast<int>(r.camera)];
}

class StartFixture : public kw::test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        cb::reset();
        kw::station::set_remote_link_port(0);
        set_up_station("");
        choose_formats();
        shell.on_stop_capture = [] {
            if (auto* cw = kw::station::capture_window_if_loaded()) cw->Stop_Capture();
        };
        cb::set_kit_factory([] { return std::make_shared<cb::InterfaceKit>("2.1.6"); });
        cb::box().attach(45123);
        w = &platform::form<Form_capture_multi_file>();
        kw::test::activate(*w);
        ASSERT_TRUE(w->obj_Capture_HDMI() && w->obj_Capture_HDMI()->Running());
    }
    void TearDown() override {
        if (client) client->abort();
        client.reset();
        tear_down_station();
        StationFixture::TearDown();
        cb::reset();
        cb::set_kit_factory(nullptr);
        kw::station::set_remote_link_port(6002);
    }
    // A frame 20 ms on, delivered on the camera's thread: the window thread need not run.
    void frame_on_camera_thread() {
        clock.advance(20);
        ASSERT_EQ(video::simulate_frames_on_camera_thread(1), 1);
        last_frame = platform::clock::tick_ms();
    }
    void frames_here(int n) {
        for (int k = 0; k < n; ++k) {
            frames(1);
            last_frame = platform::clock::tick_ms();
        }
    }
    std::string event_log() { return kw::test::read_file(kw::event_log_path()); }
    // The camera's formats, before the window starts it.
    virtual void choose_formats() {}
    void connect_start_pc() {
        w->item_tcp->trigger();
        ASSERT_NE(w->link_port(), 0);
        client = std::make_unique<QTcpSocket>();
        client->connectToHost(QHostAddress::LocalHost, w->link_port());
        ASSERT_TRUE(client->waitForConnected(5000));
        ASSERT_TRUE(kw::test::pump_until([&] { return w->client_connected(); }));
    }
    int32_t header(const char* what, int i = 0) {
        cls_VideoFile_handler f;
        f.File_name(path(i));
        EXPECT_TRUE(f.Open_RGB_File());
        const std::string kind = what;
        const int32_t v = kind == "pc"      ? f.Start_PC_Mill_time(1)
                          : kind == "local" ? f.Start_local_Mill_Time(1)
                                            : f.Start_HDMI_events(1);
        f.Close_File();
        return v;
    }

    kw::test::FakeShell shell;
    std::unique_ptr<QTcpSocket> client;
    int32_t last_frame = 0;
};

class StartMoment : public StartFixture, public ::testing::WithParamInterface<Row> {};

TEST_P(StartMoment, TheStartIsItsOwnMoment) {
    const Row row = GetParam();
    auto& box = cb::box();
    frames_here(3);
    if (row.source == Source::start_pc) {
        ASSERT_NO_FATAL_FAILURE(connect_start_pc());
    }
    new_file(0, "S");
    if (row.source == Source::box) {
        clock.advance(5001);     // past the lock-out after the load
        box.set_input(1, true);  // armed with the line off
    }
    frames_here(4);
    switch (row.camera) {
        case Camera::running:
            break;
        case Camera::replay_window:
            w->Command_marathon_replay_Click();
            ASSERT_TRUE(platform::form<Frm_vazad_2>().Visible());
            ASSERT_FALSE(w->obj_Capture_HDMI()->Running());
            clock.advance(9000);  // the judge at work
            break;
        case Camera::stop_camera:
            w->item_stop_camera->trigger();
            ASSERT_FALSE(w->obj_Capture_HDMI()->Running());
            clock.advance(8000);
            break;
        case Camera::never_started:
            // No source chosen yet: the window has no camera.
            w->Terminate_obj_Capture_HDMI();
            clock.advance(3000);
            break;
    }
    clock.advance(7);  // the start comes between two frames
    const int32_t moment = platform::clock::tick_ms();
    const int32_t moment_local = Get_Local_Mill_Time();
    switch (row.source) {
        case Source::button:
            QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
            break;
        case Source::enter:
            p(0).Command_start->setFocus();
            QTest::keyClick(p(0).Command_start, Qt::Key_Return);
            break;
        case Source::start_pc: {
            const std::string start = "Kelpwave Start%";
            client->write(start.data(), static_cast<qint64>(start.size()));
            ASSERT_TRUE(client->flush());
            if (row.window == Window::held) {
                // Arrived while the window thread is busy: stamped by the link's own watch.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (w->link_bytes_arrived() < start.size() &&
                       std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ASSERT_GE(w->link_bytes_arrived(), start.size());
            }
            break;
        }
        case Source::box:
            if (row.window == Window::held)
                // The box's own thread: the change comes to the window thread later.
                std::thread([&] { box.set_input(0, true); }).join();
            else
                box.set_input(0, true);
            break;
    }
    if (row.window == Window::held) {
        // 300 ms before the window thread runs again; the camera goes on when it runs.
        for (int k = 0; k < 15; ++k) {
            if (row.camera == Camera::running)
                ASSERT_NO_FATAL_FAILURE(frame_on_camera_thread());
            else
                clock.advance(20);
        }
    }
    ASSERT_TRUE(kw::test::pump_until([&] { return w->start_pc_mill(0) != 0; }));

    EXPECT_EQ(w->start_pc_mill(0), moment);
    EXPECT_EQ(w->start_local_mill(0), moment_local) << "the start's local time is its moment";
    EXPECT_EQ(header("pc"), moment);
    EXPECT_EQ(header("local"), moment_local);
    // A start at its own moment is no frame of a run: no count.
    EXPECT_EQ(header("events"), 0);
    // The event log says when no frame came at the start.
    const bool substituted =
        event_log().find("obj_Capture_HDMI.last_Capture_mill = 0, substituted!!") !=
        std::string::npos;
    EXPECT_EQ(substituted, row.camera != Camera::running);
}

std::vector<Row> rows() {
    std::vector<Row> out;
    for (const Source s : {Source::button, Source::enter, Source::start_pc, Source::box})
        for (const Window win : {Window::free, Window::held})
            for (const Camera c : {Camera::running, Camera::replay_window, Camera::stop_camera,
                                   Camera::never_started}) {
                const bool hand = s == Source::button || s == Source::enter;
                // A click is stamped by the X server's time: held, it is tests/start_input.
                if (hand && win == Window::held) continue;
                // The Start button is not on the screen while the replay window is.
                if (hand && c == Camera::replay_window) continue;
                out.push_back({s, win, c});
            }
    return out;
}

INSTANTIATE_TEST_SUITE_P(, StartMoment, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return row_name(i.param); });

// In a development run a start made before the camera delivered any frame stops the
// camera after its event-log line; a start during a stall (frames came, none at the
// start's moment: the camera or the whole program stalled, the start handled late) is its
// own moment and stops nothing. As built the camera runs on.
class StartWithoutFrame : public StartFixture {};

TEST_F(StartWithoutFrame, StopsTheCameraInADevelopmentRunOnlyWhenNoFrameEverCame) {
    using kw::test::RunMode;
    struct Row {
        bool stall;
        RunMode mode;
        const char* heat;
    };
    int i = 0;
    for (const Row row : {Row{true, RunMode::development, "A"}, Row{false, RunMode::as_built, "B"},
                          Row{false, RunMode::development, "C"}}) {
        SCOPED_TRACE(std::string(row.stall ? "a stall, " : "no frame yet, ") +
                     kw::test::run_mode_name(row.mode));
        kw::test::set_run_mode(row.mode);
        if (!w->obj_Capture_HDMI()->Running()) w->Start_Capture();
        frames_here(3);
        new_file(i, row.heat);
        if (row.stall) {
            frames_here(2);
        } else {
            // The camera started again and has delivered nothing since.
            w->Stop_Capture();
            w->Start_Capture();
            ASSERT_TRUE(w->obj_Capture_HDMI()->Running());
        }
        clock.advance(500);  // nothing came
        const int32_t moment = platform::clock::tick_ms();
        QTest::mouseClick(p(i).Command_start, Qt::LeftButton);
        EXPECT_EQ(w->start_pc_mill(static_cast<int16_t>(i)), moment);
        EXPECT_EQ(header("pc", i), moment);
        EXPECT_EQ(w->obj_Capture_HDMI()->Running(), row.stall || row.mode == RunMode::as_built);
        ++i;
    }
}

// A field's heat time is its frame's own moment less the start's moment (the gun's: the
// click, Enter, the start PC's message, the box's line), whatever the start's source,
// whether the camera ran then and how far after its newest frame the start came, and
// however often it started again between the start and the field, under both timing
// methods. The camera records 25 frames a second (two fields a frame, the second 20 ms
// later); each frame's moment is the tick the camera took it at, which the test gives it.
// A recording whose start was written as the newest frame's tick and count (as the
// program wrote it before) keeps the times it had: whole frames from that frame.
enum class Restart { replay_window, restart_camera };

struct TruthRow {
    const char* name;
    Source source;
    Camera camera;                  // at the start: running, replay_window or stop_camera
    std::vector<Restart> restarts;  // the camera started again between start and capture
    int32_t phase;                  // ms from the start to the last run's next frame
    int32_t after_frame = 13;       // ms from the camera's newest frame to the start
    bool old_way = false;           // the start stored as the newest frame's tick and count
};

void PrintTo(const TruthRow& r, std::ostream* os) {
    *os << r.name;
}

class TruthFixture : public StartFixture {
  protected:
    void choose_formats() override {
        video::set_simulated_formats({{320, 240, 400000, video::FOURCC_SIM}});
    }
    // Frames 40 ms apart, the next one at next_frame or, where that has gone, now; the
    // ticks of those taken while the capture is on.
    void frames40(int n, std::vector<int32_t>* taken = nullptr) {
        for (int k = 0; k < n; ++k) {
            const int32_t wait = platform::clock::tick_diff(next_frame, platform::clock::tick_ms());
            if (wait > 0) clock.advance(wait);
            ASSERT_EQ(video::simulate_frames(1), 1);
            last_frame = platform::clock::tick_ms();
            next_frame = last_frame + 40;
            if (taken) taken->push_back(last_frame);
        }
    }
    Frm_vazad_2& replay() { return platform::form<Frm_vazad_2>(); }
    void back_to_capture() {
        replay().item_video_capture->trigger();
        w = kw::station::capture_window_if_loaded();
        ASSERT_NE(w, nullptr);
        kw::test::activate(*w);
        ASSERT_TRUE(w->isVisible());
        ASSERT_TRUE(w->obj_Capture_HDMI() && w->obj_Capture_HDMI()->Running());
    }
    // The time the recording's header keeps for a lane.
    int32_t stored(const std::string& recording, int16_t lane) {
        cls_VideoFile_handler f;
        f.File_name(recording);
        EXPECT_TRUE(f.Open_RGB_File());
        const int32_t t = f.Heat_time(1, lane);
        f.Close_File();
        return t;
    }
    int32_t next_frame = 0;
};

class HeatTimeTruth : public TruthFixture, public ::testing::WithParamInterface<TruthRow> {};

TEST_P(HeatTimeTruth, EveryFieldIsItsFramesMomentLessTheStart) {
    const TruthRow row = GetParam();
    auto& box = cb::box();
    frames40(3);
    if (row.source == Source::start_pc) {
        ASSERT_NO_FATAL_FAILURE(connect_start_pc());
    }
    new_file(0, "T");
    const std::string recording = path(0);
    if (row.source == Source::box) {
        clock.advance(5001);
        box.set_input(1, true);
    }
    frames40(4);
    if (row.camera == Camera::replay_window) {
        w->Command_marathon_replay->click();
        ASSERT_TRUE(replay().Visible());
        clock.advance(9000);
    } else if (row.camera == Camera::stop_camera) {
        w->item_stop_camera->trigger();
        clock.advance(8000);
    }
    ASSERT_EQ(w->obj_Capture_HDMI()->Running(), row.camera == Camera::running);
    clock.advance(row.after_frame);  // 0 to 39 ms after a frame, the next one 40 ms after it
    const int32_t moment = platform::clock::tick_ms();
    switch (row.source) {
        case Source::button:
            QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
            break;
        case Source::enter:
            p(0).Command_start->setFocus();
            QTest::keyClick(p(0).Command_start, Qt::Key_Return);
            break;
        case Source::start_pc: {
            const std::string start = "Kelpwave Start%";
            client->write(start.data(), static_cast<qint64>(start.size()));
            ASSERT_TRUE(client->flush());
            break;
        }
        case Source::box:
            box.set_input(0, true);
            break;
    }
    ASSERT_TRUE(kw::test::pump_until([&] { return w->start_pc_mill(0) != 0; }));
    ASSERT_EQ(w->start_pc_mill(0), moment);
    int32_t start = moment;
    if (row.old_way) {
        // As the program wrote a start with the camera running: the newest frame's tick and
        // its count in the run.
        int32_t frame = 0, count = 0;
        ASSERT_TRUE(w->obj_Capture_HDMI()->frame_at(moment, frame, count));
        ASSERT_EQ(frame, last_frame);
        cls_VideoFile_handler h;
        h.File_name(recording);
        ASSERT_TRUE(h.Open_RGB_File());
        h.Start_PC_mill(1, frame);
        h.Start_HDMI_events(1, count);
        h.Write_QX3_header();
        h.Close_File();
        start = frame;
    }

    // Back at the capture window, the camera's last run begins `phase` ms (and whole
    // seconds) after the start.
    if (row.camera == Camera::replay_window) {
        ASSERT_NO_FATAL_FAILURE(back_to_capture());
    }
    if (row.camera == Camera::stop_camera) w->item_restart_camera->trigger();
    for (const Restart r : row.restarts) {
        frames40(2);
        if (r == Restart::replay_window) {
            w->item_view_recording->trigger();
            ASSERT_TRUE(replay().isVisible());
            clock.advance(3000);
            ASSERT_NO_FATAL_FAILURE(back_to_capture());
        } else {
            w->item_restart_camera->trigger();
        }
    }
    ASSERT_TRUE(w->obj_Capture_HDMI()->Running());
    if (row.camera != Camera::running || !row.restarts.empty()) {
        // Where the test clock stands to the start, the next frame comes at start + phase
        // plus whole seconds.
        const int32_t since = platform::clock::tick_diff(platform::clock::tick_ms(), start);
        next_frame = start + (since / 1000 + 2) * 1000 + row.phase;
    }
    frames40(3);
    std::vector<int32_t> taken;
    QTest::mousePress(w->Command_Capture, Qt::LeftButton);
    ASSERT_TRUE(w->capturing());
    frames40(12, &taken);
    QTest::mouseRelease(w->Command_Capture, Qt::LeftButton);
    ASSERT_FALSE(w->capturing());
    QTest::keyPress(w, Qt::Key_Control);
    QTest::mouseClick(p(0).Command_Finish, Qt::LeftButton, Qt::ControlModifier);
    QTest::keyRelease(w, Qt::Key_Control);
    auto& r = replay();
    ASSERT_TRUE(r.isVisible());
    ASSERT_EQ(r.current_file(), recording);
    ASSERT_EQ(r.Slider_play->maximum(), 2 * static_cast<int>(taken.size()));

    for (const bool frame_count : {false, true}) {
        SCOPED_TRACE(frame_count ? "frame count" : "time stamps");
        (frame_count ? r.item_timing_framecount : r.item_timing_frametimestamp)->trigger();
        for (int field = 1; field <= r.Slider_play->maximum(); ++field) {
            r.Slider_play->setValue(field);
            const int32_t moment_of_frame = taken[static_cast<size_t>((field - 1) / 2)];
            const int32_t truth =
                platform::clock::tick_diff(moment_of_frame, start) + (field % 2 == 0 ? 20 : 0);
            EXPECT_EQ(r.heat_time_mill(), truth) << "field " << field;
            // A start written as a frame of the run: the frames counted are the time, as before.
            if (row.old_way && field % 2 == 1) {
                EXPECT_EQ(r.Get_Elapsed_HDMI_events_mill(), truth) << "field " << field;
            }
        }
    }
    r.item_timing_frametimestamp->trigger();
}

INSTANTIATE_TEST_SUITE_P(
    , HeatTimeTruth,
    ::testing::Values(
        // The camera running at the start: each source, 0 to 39 ms after its newest frame.
        TruthRow{"ButtonAtAFrame", Source::button, Camera::running, {}, 0, 0},
        TruthRow{"Button20AfterAFrame", Source::button, Camera::running, {}, 0, 20},
        TruthRow{"Enter1AfterAFrame", Source::enter, Camera::running, {}, 0, 1},
        TruthRow{"Enter39AfterAFrame", Source::enter, Camera::running, {}, 0, 39},
        TruthRow{"StartPcAtAFrame", Source::start_pc, Camera::running, {}, 0, 0},
        TruthRow{"StartPc7AfterAFrame", Source::start_pc, Camera::running, {}, 0, 7},
        TruthRow{"StartPc39AfterAFrame", Source::start_pc, Camera::running, {}, 0, 39},
        TruthRow{"Box1AfterAFrame", Source::box, Camera::running, {}, 0, 1},
        TruthRow{"Box7AfterAFrame", Source::box, Camera::running, {}, 0, 7},
        TruthRow{"Box20AfterAFrame", Source::box, Camera::running, {}, 0, 20},
        TruthRow{"OldWayRecording", Source::button, Camera::running, {}, 0, 13, true},
        TruthRow{"StartedRunningThenTheReplayWindow",
                 Source::button,
                 Camera::running,
                 {Restart::replay_window},
                 17},
        TruthRow{"StartedRunningThenRestartCamera",
                 Source::box,
                 Camera::running,
                 {Restart::restart_camera, Restart::replay_window},
                 29},
        TruthRow{"StartPcWhileJudging", Source::start_pc, Camera::replay_window, {}, 20},
        TruthRow{"StartPcWhileJudgingThenTwoRestarts",
                 Source::start_pc,
                 Camera::replay_window,
                 {Restart::replay_window, Restart::restart_camera},
                 33},
        TruthRow{"BoxWhileJudging", Source::box, Camera::replay_window, {}, 7},
        TruthRow{"ButtonWithTheCameraStopped", Source::button, Camera::stop_camera, {}, 26},
        TruthRow{"BoxWithTheCameraStoppedThenTheReplayWindow",
                 Source::box,
                 Camera::stop_camera,
                 {Restart::replay_window},
                 20}),
    [](const ::testing::TestParamInfo<TruthRow>& i) { return std::string(i.param.name); });

}  // namespace

// The recording of a heat is open in the replay window while the capture window changes
// its start: the start PC or the box starts the heat (recalled before), the start PC
// aborts it, or recalls and starts it again. The window's time follows the start the file holds at
// once, a lane mark stores the boat's crossing (its frame's tick) less that start, and a mark made
// on a time shown before the change (the change came while "Override existing result?" was up) is
// refused with a word and stores nothing.
enum class Change {
    start_pc_start,
    box_start,
    button_start,
    start_pc_abort,
    abort_button,
    recall_and_start
};

struct ChangeRow {
    const char* name;
    Change change;
    bool during_question;
};

void PrintTo(const ChangeRow& r, std::ostream* os) {
    *os << r.name;
}

class StartWhileOpen : public TruthFixture, public ::testing::WithParamInterface<ChangeRow> {};

TEST_P(StartWhileOpen, AMarkCountsFromTheStartTheRecordingHoldsAndTheWindowShowsIt) {
    const ChangeRow row = GetParam();
    auto& box = cb::box();
    frames40(3);
    ASSERT_NO_FATAL_FAILURE(connect_start_pc());
    new_file(0, "W");
    const std::string recording = path(0);
    clock.advance(5001);  // past the box's lock-out after the load
    box.set_input(1, true);
    frames40(2);
    const auto send = [&](const std::string& command) {
        client->write(command.data(), static_cast<qint64>(command.size()));
        ASSERT_TRUE(client->flush());
    };
    // The heat started and its race captured; a false start is recalled (aborted) before
    // the judge opens the recording where the start PC or the box starts it again.
    send("Kelpwave Start%");
    ASSERT_TRUE(kw::test::pump_until([&] { return w->start_pc_mill(0) != 0; }));
    std::vector<int32_t> taken;
    QTest::mousePress(w->Command_Capture, Qt::LeftButton);
    ASSERT_TRUE(w->capturing());
    frames40(12, &taken);
    QTest::mouseRelease(w->Command_Capture, Qt::LeftButton);
    ASSERT_FALSE(w->capturing());
    if (row.change == Change::start_pc_start || row.change == Change::box_start ||
        row.change == Change::button_start) {
        send("Kelpwave Abort%");
        ASSERT_TRUE(kw::test::pump_until([&] { return w->start_pc_mill(0) == 0; }));
    }

    // The judge opens it in the replay window and steps to a field.
    w->item_view_recording->trigger();
    auto& r = replay();
    ASSERT_TRUE(r.isVisible());
    dialogs.answer_open_file(recording);
    r.item_open->trigger();
    ASSERT_EQ(r.current_file(), recording);
    r.item_timing_frametimestamp->trigger();
    const int field = 9;
    const int32_t crossing = taken[(field - 1) / 2];  // the boat's frame
    r.Slider_play->setValue(field);
    const int32_t seen = r.heat_time_mill();
    if (row.during_question) {
        QTest::keyClick(r.Slider_play, Qt::Key_2);  // a first mark on lane 2
        ASSERT_EQ(stored(recording, 2), seen);
    }
    clock.advance(9000);  // the judge at work

    // The change, from the capture window's side.
    const auto change = [&] {
        switch (row.change) {
            case Change::start_pc_start:
                send("Kelpwave Start%");
                break;
            case Change::box_start:
                box.set_input(0, true);
                break;
            case Change::button_start:
                // "View recording" leaves the capture window shown beside the replay window.
                ASSERT_TRUE(w->isVisible());
                QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
                break;
            case Change::abort_button:
                ASSERT_TRUE(w->isVisible());
                dialogs.answer_msgbox(
                    platform::dialogs::vbOK);  // "Aborting heat W , are you sure?"
                QTest::mouseClick(p(0).Command_abort, Qt::LeftButton);
                ASSERT_EQ(w->start_pc_mill(0), 0);
                return;
            case Change::start_pc_abort:
            case Change::recall_and_start:
                send("Kelpwave Abort%");
                ASSERT_TRUE(kw::test::pump_until([&] { return w->start_pc_mill(0) == 0; }));
                if (row.change == Change::start_pc_abort) return;
                clock.advance(3000);
                send("Kelpwave Start%");
                break;
        }
        ASSERT_TRUE(kw::test::pump_until([&] { return w->start_pc_mill(0) != 0; }));
    };
    const int32_t moment = platform::clock::tick_ms();
    if (row.during_question) {
        // The judge marks lane 2 again on the time seen; the change comes while the
        // question is up.
        dialogs.during_next([&] { change(); });
        dialogs.answer_msgbox(platform::dialogs::vbOK);  // "Override existing result?"
        dialogs.answer_msgbox(platform::dialogs::vbOK);  // the refusal
        QTest::keyClick(r.Slider_play, Qt::Key_2);
        const std::vector<std::string> said = dialogs.messages();
        ASSERT_GE(said.size(), 2u);
        EXPECT_NE(said.back().find("heat start of this recording changed"), std::string::npos)
            << said.back();
        EXPECT_EQ(stored(recording, 2), seen) << "the mark on the old start is not stored";
    } else {
        change();
        QApplication::processEvents();
    }
    const bool started = row.change != Change::start_pc_abort && row.change != Change::abort_button;
    if (started) {
        // The camera is stopped for the replay window: the start is its own moment.
        const int32_t start = header("pc");
        ASSERT_EQ(start, row.change == Change::recall_and_start ? moment + 3000 : moment);
        EXPECT_EQ(r.heat_time_mill(), platform::clock::tick_diff(crossing, start))
            << "the window shows the time from the start the recording holds";
    } else {
        ASSERT_EQ(header("pc"), 0);
    }
    // Every start shown follows: the replay window's, the results window's original one.
    EXPECT_EQ(r.Label_start_time->text().toStdString(),
              kw::viewer::start_time_text(header("local")));
    ASSERT_TRUE(platform::forms::IsLoaded("Frm_results"));
    EXPECT_EQ(platform::form<Frm_results>().orig_Start_Local_Time, header("local"));
    // What the window shows is what a fresh open of the recording shows.
    const int32_t shown = r.heat_time_mill();
    QTest::keyClick(r.Slider_play, Qt::Key_1);
    // And a lane's marker clicked with F held.
    int16_t clicked = -1;
    for (const Cls_lane& lane : g_Lanes) {
        if (lane.Lane_number() < 3) continue;
        const float scale = kw::judging::Display_Scale(r);
        platform::keys::set_down('F', true);
        QTest::mouseClick(r.Picture_large, Qt::LeftButton, Qt::NoModifier,
                          QPoint(static_cast<int>(lane.X() * scale * kw::judging::X_Stretch(r)),
                                 static_cast<int>(lane.Y() * scale)));
        platform::keys::set_down('F', false);
        clicked = lane.Lane_number();
        break;
    }
    ASSERT_GE(clicked, 3) << "no lane marker";
    for (const int16_t lane : {int16_t{1}, clicked}) {
        SCOPED_TRACE(lane == 1 ? "lane key" : "F + click");
        EXPECT_EQ(stored(recording, lane), shown);
        if (started) {
            EXPECT_EQ(stored(recording, lane), platform::clock::tick_diff(crossing, header("pc")))
                << "the boat's crossing less the start";
        }
    }
    r.item_close->trigger();
    dialogs.answer_open_file(recording);
    r.item_open->trigger();
    r.Slider_play->setValue(field);
    EXPECT_EQ(r.heat_time_mill(), shown);
    EXPECT_EQ(dialogs.pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    , StartWhileOpen,
    ::testing::Values(ChangeRow{"StartPc", Change::start_pc_start, false},
                      ChangeRow{"Box", Change::box_start, false},
                      ChangeRow{"StartButton", Change::button_start, false},
                      ChangeRow{"AbortButton", Change::abort_button, false},
                      ChangeRow{"StartPcAbort", Change::start_pc_abort, false},
                      ChangeRow{"RecallAndStartAgain", Change::recall_and_start, false},
                      ChangeRow{"StartPcDuringTheOverrideQuestion", Change::start_pc_start, true},
                      ChangeRow{"RecallDuringTheOverrideQuestion", Change::recall_and_start, true}),
    [](const ::testing::TestParamInfo<ChangeRow>& i) { return std::string(i.param.name); });
