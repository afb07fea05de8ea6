// A heat's start from each source as it comes on a desktop (tests/support/x_test_run.sh
// runs this under Xvfb and openbox): the Start button clicked through the X server
// (XTEST), the start PC over a real socket, the control box from its own thread; the
// window thread free or held 300 ms while the camera delivers in real time on its own
// thread; the camera running, stopped for the replay window, stopped by "Stop Camera" or
// never started. The start is its own moment, the camera running or not.
#include <QApplication>
#include <QCursor>
#include <QTcpSocket>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/globals.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "platform/control_box.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "recording/video_file_handler.h"
#include "station/capture_window.h"
#include "station/tcp_link.h"
#include "tests/race_day/x_input.h"
#include "tests/station/station_fixture.h"
#include "tests/support/fake_shell.h"
#include "viewer/replay_window.h"

namespace video = platform::video;
namespace cb = platform::control_box;
namespace xi = race_day::x_input;

namespace {

using namespace std::chrono_literals;

enum class Source { button, start_pc, box };
enum class Window { free, held };
enum class Camera { running, replay_window, stop_camera, never_started };

struct Row {
    Source source;
    Window window;
    Camera camera;
};

std::string row_name(const Row& r) {
    static const char* sources[] = {"Button", "StartPc", "Box"};
    static const char* windows[] = {"Free", "Held"};
    static const char* cameras[] = {"Running", "ReplayWindow", "StopCamera", "NeverStarted"};
    return std::string(sources[static_cast<int>(r.source)]) + windows[static_cast<int>(r.window)] +
           cameras[static_cast<int>(r.camera)];
}

int32_t tick() {
    return platform::clock::tick_ms();
}

class StartInput : public kw::test::StationFixture, public ::testing::WithParamInterface<Row> {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        ASSERT_TRUE(xi::available()) << "no X server with XTEST";
        cb::reset();
        kw::station::set_remote_link_port(0);
        set_up_station("event_name=Cup\r\n");
        g_Data_Folder = (xdg_data_home() / "Kelpwave").string();
        // The moments are the X server's, the socket's and the box's: on the real tick.
        platform::clock::set_source(nullptr);
        shell.on_stop_capture = [] {
            if (auto* cw = kw::station::capture_window_if_loaded()) cw->Stop_Capture();
        };
        cb::set_kit_factory([] { return std::make_shared<cb::InterfaceKit>("2.1.6"); });
        kw::station::show_capture_window();
        w = kw::station::capture_window_if_loaded();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->obj_Capture_HDMI() && w->obj_Capture_HDMI()->Running());
        ASSERT_TRUE(kw::test::pump_until([&] { return w->isActiveWindow(); }, 30000));
        ASSERT_NO_FATAL_FAILURE(camera_live(3));
    }
    void TearDown() override {
        xi::button(1, false);
        if (client) client->abort();
        client.reset();
        QApplication::processEvents();
        tear_down_station();
        kw::release_instance_lock();
        StationFixture::TearDown();
        cb::reset();
        cb::set_kit_factory(nullptr);
        kw::station::set_remote_link_port(6002);
    }
    // One frame 20 ms on, on the camera's thread; the window thread does nothing meanwhile.
    void camera(int n) {
        for (int k = 0; k < n; ++k) {
            std::this_thread::sleep_for(20ms);
            if (!delivering) continue;
            ASSERT_EQ(video::simulate_frames_on_camera_thread(1), 1);
        }
    }
    void camera_live(int n) {
        for (int k = 0; k < n; ++k) {
            ASSERT_NO_FATAL_FAILURE(camera(1));
            QApplication::processEvents();
        }
    }
    QPoint centre(QWidget* c) { return c->mapToGlobal(c->rect().center()); }

    kw::test::FakeShell shell;
    std::unique_ptr<QTcpSocket> client;
    bool delivering = true;
};

TEST_P(StartInput, TheStartIsItsOwnMomentWhateverTheCameraAndTheWindowThreadDo) {
    const Row row = GetParam();
    if (row.source == Source::start_pc) {
        w->item_tcp->trigger();
        ASSERT_NE(w->link_port(), 0);
        client = std::make_unique<QTcpSocket>();
        client->connectToHost(QHostAddress::LocalHost, w->link_port());
        ASSERT_TRUE(client->waitForConnected(5000));
        ASSERT_TRUE(kw::test::pump_until([&] { return w->client_connected(); }));
    }
    if (row.source == Source::box) {
        cb::box().attach(4711);
        // Past the lock-out after the load and the attach.
        ASSERT_TRUE(kw::test::pump_until([&] { return w->phidget_attached(); }));
        const int32_t attached = tick();
        ASSERT_TRUE(kw::test::pump_until(
            [&] { return platform::clock::tick_diff(tick(), attached) > 5100; }, 10000));
        cb::box().set_input(1, true);  // armed with the line off
    }
    p(0).Text_Heat_ID->setText("X");
    QTest::mouseClick(p(0).Command_newFile, Qt::LeftButton);
    ASSERT_NE(path(0), "");
    ASSERT_NO_FATAL_FAILURE(camera_live(5));
    switch (row.camera) {
        case Camera::running:
            break;
        case Camera::replay_window:
            w->Command_marathon_replay_Click();
            ASSERT_TRUE(platform::form<Frm_vazad_2>().Visible());
            delivering = false;
            break;
        case Camera::stop_camera:
            w->item_stop_camera->trigger();
            delivering = false;
            break;
        case Camera::never_started:
            w->Terminate_obj_Capture_HDMI();
            delivering = false;
            break;
    }
    if (!delivering) {
        ASSERT_NO_FATAL_FAILURE(camera_live(10));  // no frame comes now
    }

    // The Start button under the pointer, the window shown and active, before the moment.
    if (row.source == Source::button) {
        ASSERT_TRUE(kw::test::pump_until([&] { return w->isActiveWindow(); }, 10000));
        const QPoint at = centre(p(0).Command_start);
        xi::move_to(at.x(), at.y());
        ASSERT_TRUE(kw::test::pump_until([&] { return QCursor::pos() == at; }));
        xi::button(1, true);
        xi::sync();
        ASSERT_TRUE(kw::test::pump_until([&] { return p(0).Command_start->isDown(); }));
    }
    ASSERT_NO_FATAL_FAILURE(camera_live(2));

    const int32_t before = tick();
    int32_t after = before;
    switch (row.source) {
        case Source::button:
            xi::button(1, false);
            xi::sync();
            after = tick();
            break;
        case Source::start_pc: {
            const std::string start = "Kelpwave Start%";
            client->write(start.data(), static_cast<qint64>(start.size()));
            ASSERT_TRUE(client->flush());
            // The link's watch has seen the bytes arrive (the window thread not asked).
            const auto until = std::chrono::steady_clock::now() + 5s;
            while (w->link_bytes_arrived() < start.size() &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(1ms);
            ASSERT_GE(w->link_bytes_arrived(), start.size());
            after = tick();
            break;
        }
        case Source::box:
            // The box's library thread.
            std::thread([] { cb::box().set_input(0, true); }).join();
            after = tick();
            break;
    }
    if (row.window == Window::held) {
        ASSERT_NO_FATAL_FAILURE(camera(15));  // 300 ms before the window thread runs
    }
    ASSERT_TRUE(kw::test::pump_until([&] { return w->start_pc_mill(0) != 0; }, 10000));
    const int32_t start = w->start_pc_mill(0);
    // The moment itself, the camera running or not: not the newest frame before it.
    EXPECT_GE(platform::clock::tick_diff(start, before), -5) << "before " << before;
    EXPECT_LE(platform::clock::tick_diff(start, after), 0) << "after " << after;
    cls_VideoFile_handler f;
    f.File_name(path(0));
    ASSERT_TRUE(f.Open_RGB_File());
    EXPECT_EQ(f.Start_PC_Mill_time(1), start);
    f.Close_File();
}

std::vector<Row> rows() {
    std::vector<Row> out;
    for (const Source s : {Source::button, Source::start_pc, Source::box})
        for (const Window win : {Window::free, Window::held})
            for (const Camera c : {Camera::running, Camera::replay_window, Camera::stop_camera,
                                   Camera::never_started}) {
                // The Start button is not on the screen while the replay window is.
                if (s == Source::button && c == Camera::replay_window) continue;
                out.push_back({s, win, c});
            }
    return out;
}

INSTANTIATE_TEST_SUITE_P(, StartInput, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return row_name(i.param); });

}  // namespace
