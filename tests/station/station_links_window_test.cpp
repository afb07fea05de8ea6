// The capture window's outside links driven from outside: a real TCP client on
// loopback as the start PC, and the simulated control box's switches.
#include <sys/socket.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/globals.h"
#include "core/resources.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "platform/control_box.h"
#include "platform/sound.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "recording/video_file_handler.h"
#include "station/capture_window.h"
#include "tests/station/station_fixture.h"
#include "tests/support/fixture.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;
namespace video = platform::video;
namespace cb = platform::control_box;

namespace {

using kw::test::pump_until;

class Station : public kw::test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        cb::reset();
        kw::station::set_remote_link_port(0);  // a free port: cases run side by side
        set_up_station("");
    }
    void TearDown() override {
        for (auto& c : clients) c->abort();
        clients.clear();
        tear_down_station();
        StationFixture::TearDown();
        cb::reset();
        cb::set_kit_factory(nullptr);
        kw::station::set_remote_link_port(6002);
        platform::sound::set_player(nullptr);
    }
    void open_window() {
        w = &platform::form<Form_capture_multi_file>();
        kw::test::activate(*w);
        ASSERT_TRUE(w->obj_Capture_HDMI() && w->obj_Capture_HDMI()->Running());
    }

    // --- the start PC ---
    void activate_tcp() {
        w->item_tcp->trigger();
        ASSERT_NE(w->link_port(), 0);
    }
    QTcpSocket* connect_client() {
        clients.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket* c = clients.back().get();
        c->connectToHost(QHostAddress::LocalHost, w->link_port());
        received[c];
        QObject::connect(c, &QTcpSocket::readyRead, [this, c] { received[c] += c->readAll(); });
        return c;
    }
    bool connected() {
        return pump_until([&] { return w->client_connected(); });
    }
    void send(QTcpSocket* c, const std::string& bytes) {
        c->write(bytes.data(), static_cast<qint64>(bytes.size()));
        c->flush();
    }
    // Waits until the client has received text (after the given offset).
    bool got(QTcpSocket* c, const std::string& text) {
        return pump_until(
            [&] { return received[c].toStdString().find(text) != std::string::npos; });
    }
    std::string event_log() { return kw::test::read_file(kw::event_log_path()); }
    // The log comes to hold the text: a line folded with the peer's earlier ones is
    // written as their count once the fold's delay has passed, by the log's own writer.
    bool logged(const std::string& text) {
        clock.advance(kw::kEventLogFoldDelay);
        return pump_until([&] { return event_log().find(text) != std::string::npos; });
    }

    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::map<QTcpSocket*, QByteArray> received;
    platform::sound::RecordingPlayer player;
};

// --- remote start link ------------------------------------------------------------------

TEST_F(Station, TheStartPcStartsAndAbortsTheStartTarget) {
    open_window();
    frames(2);
    activate_tcp();
    EXPECT_FALSE(w->Frame_Remote->isHidden());
    EXPECT_EQ(w->Label_tcp_status->text(), "Listening");
    QTcpSocket* c = connect_client();
    ASSERT_TRUE(connected());
    EXPECT_EQ(w->Label_tcp_status->text(), "Connected");
    EXPECT_NE(event_log().find("Remote link: accepted 127.0.0.1"), std::string::npos);

    new_file(0, "12");
    ASSERT_TRUE(got(c, "Kelpwave Active Heat/12/Initiated%"));
    send(c, "Kelpwave Start%");
    ASSERT_TRUE(pump_until([&] { return w->start_pc_mill(0) > 0; }));
    ASSERT_TRUE(got(c, " Heat /12 /Started!%"));
    // Without a question to the station: the start PC's operator decided.
    send(c, "Kelpwave Abort%");
    ASSERT_TRUE(pump_until([&] { return w->start_pc_mill(0) == 0; }));
    ASSERT_TRUE(got(c, " Heat /12 /Aborted!%"));
    EXPECT_EQ(p(0).Label_start_time->text(), "Aborted");
    EXPECT_TRUE(dialogs.messages().empty());
    cls_VideoFile_handler f;
    f.File_name(path(0));
    ASSERT_TRUE(f.Open_RGB_File());
    EXPECT_EQ(f.Start_PC_Mill_time(1), 0);
    f.Close_File();
    EXPECT_EQ(w->Text_from_client->toPlainText(), "Kelpwave Start\nKelpwave Abort\n");

    // The client goes: "Closed", then listening again after the pause.
    c->disconnectFromHost();
    ASSERT_TRUE(pump_until([&] { return w->Label_tcp_status->text() == "Listening"; }));
    EXPECT_FALSE(w->client_connected());
}

TEST_F(Station, MessagesAreTakenWholeAndInTheirOrder) {
    open_window();
    frames(2);
    activate_tcp();
    QTcpSocket* c = connect_client();
    ASSERT_TRUE(connected());
    new_file(0, "7");
    // Chat, and the command in lower case, start nothing.
    send(c, "Heat 7 is next%kelpwave start%");
    ASSERT_TRUE(pump_until([&] { return w->Text_from_client->toPlainText().count("\n") == 2; }));
    EXPECT_EQ(w->start_pc_mill(0), 0);
    // A start split over two arrivals, then merged with chat and an abort: each acts once,
    // in its order.
    send(c, "Kelpwave St");
    pump_until([] { return false; });  // nothing to wait for but time
    EXPECT_EQ(w->start_pc_mill(0), 0);
    send(c, "art%hello%Kelpwave Abort%");
    ASSERT_TRUE(got(c, "/Aborted!%"));
    EXPECT_TRUE(got(c, "/Started!%"));
    const std::string all = received[c].toStdString();
    EXPECT_LT(all.find("/Started!%"), all.find("/Aborted!%"));
    EXPECT_EQ(w->start_pc_mill(0), 0);
    EXPECT_EQ(w->Text_from_client->toPlainText().toStdString(),
              "Heat 7 is next\nkelpwave start\nKelpwave Start\nhello\n"
              "Kelpwave Abort\n");
    // The command counts wherever it stands: a start PC that stamps it with its clock.
    send(c, "12:00:01 Kelpwave Start%");
    ASSERT_TRUE(pump_until([&] { return w->start_pc_mill(0) > 0; }));
}

TEST_F(Station, AnOversizedMessageIsDroppedAndTheNextOneTaken) {
    open_window();
    frames(2);
    activate_tcp();
    QTcpSocket* c = connect_client();
    ASSERT_TRUE(connected());
    new_file(0, "3");
    send(c, std::string(1 << 20, 'x') + "%Kelpwave Start%");
    ASSERT_TRUE(got(c, "Message too long, not taken!#%"));
    ASSERT_TRUE(pump_until([&] { return w->start_pc_mill(0) > 0; }));
    EXPECT_TRUE(w->client_connected());
    EXPECT_TRUE(logged("was dropped")) << event_log();
}

TEST_F(Station, APeerThatIsNoStartPcIsRefusedAndLogged) {
    open_window();
    Write_Ini_Value("Settings", "start_pc_addresses", "192.168.77.5", g_Ini_file_path);
    activate_tcp();
    QTcpSocket* c = connect_client();
    ASSERT_TRUE(pump_until([&] { return c->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(w->client_connected());
    EXPECT_EQ(w->Label_tcp_status->text(), "Listening");
    EXPECT_NE(event_log().find("Remote link: refused 127.0.0.1"), std::string::npos);
}

TEST_F(Station, TheStartPcComingBackReplacesItsOldConnection) {
    open_window();
    frames(2);
    activate_tcp();
    QTcpSocket* first = connect_client();
    ASSERT_TRUE(connected());
    // The old connection is dead to the start PC; it connects anew.
    QTcpSocket* second = connect_client();
    ASSERT_TRUE(pump_until([&] { return first->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(w->client_connected());
    // Folded with the peer's other lines: the replace and the new connection's accept.
    EXPECT_TRUE(
        logged("Remote link: connections of 127.0.0.1: 2 more like it, the last: "
               "Remote link: accepted 127.0.0.1:"))
        << event_log();
    new_file(0, "5");
    ASSERT_TRUE(got(second, "Kelpwave Active Heat/5/Initiated%"));
    send(second, "Kelpwave Start%");
    ASSERT_TRUE(got(second, "/Started!%"));
}

TEST_F(Station, RefusedRemoteCommandsAnswerTheStartPcAndKeepTheCamera) {
    open_window();
    frames(2);
    activate_tcp();
    QTcpSocket* c = connect_client();
    ASSERT_TRUE(connected());
    // Panel A has no file; the target announcement says so.
    w->Set_Active_Heat_Start(0);
    ASSERT_TRUE(got(c, "Kelpwave Active Heat/No ID/Not Initiated%"));
    send(c, "Kelpwave Start%");
    ASSERT_TRUE(got(c, " Heat A File not initiated!#%"));
    send(c, "Kelpwave Abort%");
    ASSERT_TRUE(got(c, " Heat A Heat not started!#%"));
    // Started in this run: the already-started answer, no message box.
    new_file(0, "1");
    QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
    send(c, "Kelpwave Start%");
    ASSERT_TRUE(got(c, " Heat A already started! (m1)#%"));
    // The recording holds a start the panel does not know of (a heat reloaded after a
    // restart): answered, and the camera goes on for every panel.
    new_file(1, "2");
    ASSERT_NO_FATAL_FAILURE(start_in_recording(1));
    send(c, "Kelpwave Start%");
    ASSERT_TRUE(got(c, " Heat B Heat already started! (m2)#%"));
    EXPECT_TRUE(w->obj_Capture_HDMI()->Running());
    EXPECT_TRUE(g_Capture_Running);
    // The recording is gone.
    new_file(2, "3");
    fs::remove(path(2));
    send(c, "Kelpwave Start%");
    ASSERT_TRUE(got(c, " Heat C Error! Can't find file!#%"));
    EXPECT_TRUE(dialogs.messages().empty());
}

// A start PC that repeats its start to a started heat and closes: each repeat is
// answered, on the link while the station still hears it, then in the event log; never
// with a message box (one per repeat would hold the capture window). It closes its
// sending side, so it still hears what the station answered before it saw the close.
TEST_F(Station, RepeatedStartsFromAStartPcThatClosesOpenNoBox) {
    open_window();
    frames(2);
    activate_tcp();
    QTcpSocket* c = connect_client();
    ASSERT_TRUE(connected());
    new_file(0, "1");
    send(c, "Kelpwave Start%");
    ASSERT_TRUE(got(c, " Heat /1 /Started!%"));
    const int32_t start = w->start_pc_mill(0);
    // Several turns of the link's commands: the close is seen between them.
    constexpr int kRepeats = 8 * kw::station::RemoteLink::kCommandsPerTurn;
    std::string repeats;
    for (int k = 0; k < kRepeats; ++k) repeats += "Kelpwave Start%";
    send(c, repeats);
    ASSERT_EQ(::shutdown(static_cast<int>(c->socketDescriptor()), SHUT_WR), 0);
    const auto count = [](const std::string& in, const std::string& what) {
        int n = 0;
        for (size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
        return n;
    };
    // The refusals are summed in the log: a line, then a count with the last of them.
    const auto refusals = [&](const std::string& log) {
        const std::string line = "its command refused: Heat A already started! (m1)";
        const std::string sum = std::string(kw::station::kRefusedAfterGoneKind) + ": ";
        int n = count(log, line);
        for (size_t at = log.find(sum); at != std::string::npos; at = log.find(sum, at + 1))
            n += std::atoi(log.c_str() + at + sum.size()) - 1;  // the last is counted above
        return n;
    };
    int answered = 0, logged = 0;
    ASSERT_TRUE(pump_until([&] {
        answered = count(received[c].toStdString(), " Heat A already started! (m1)#%");
        kw::flush_event_log();
        logged = refusals(event_log());
        return answered + logged == kRepeats && w->Label_tcp_status->text() == "Listening";
    })) << answered
        << " answered, " << logged << " logged";
    EXPECT_GT(logged, 0);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(w->start_pc_mill(0), start);
    // The button's own repeat still asks the operator.
    dialogs.answer_msgbox();
    QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Heat A already started! (m1)"});
}

// A flood from the start PC: every message is listed, in its order, but the "From Start"
// box is drawn and the bell rung once a turn of the link, not once a message; a start
// behind the flood still starts the heat.
TEST_F(Station, AFloodIsListedInOrderButDrawnAndRungOnceATurn) {
    kw::init_resources();
    platform::sound::set_player(&player);
    open_window();
    frames(2);
    activate_tcp();
    QTcpSocket* c = connect_client();
    ASSERT_TRUE(connected());
    new_file(0, "12");
    ASSERT_TRUE(got(c, "Kelpwave Active Heat/12/Initiated%"));
    int redraws = 0;
    QObject::connect(w->Text_from_client, &QPlainTextEdit::textChanged, [&] { ++redraws; });
    constexpr int kMessages = 20000;
    std::string flood;
    for (int k = 0; k < kMessages; ++k) flood += std::to_string(k) + " \xA4%";
    send(c, flood + "Kelpwave Start%");
    ASSERT_TRUE(pump_until([&] { return w->start_pc_mill(0) > 0; }));
    EXPECT_LT(redraws, kMessages / 50);
    int rings = 0;
    for (const auto& played : player.played) rings += played.synchronous ? 0 : 1;
    EXPECT_EQ(rings, 1) << "the clock stands still: the first ring is still sounding";
    QString last;
    for (int k = kMessages - 9; k < kMessages; ++k) last += QString::number(k) + " \u00A4\n";
    EXPECT_EQ(w->Text_from_client->toPlainText(), last + "Kelpwave Start\n");
}

// --- control box ------------------------------------------------------------------------

class StationBox : public Station, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        Station::SetUp();
        const std::string version = GetParam();
        cb::set_kit_factory([version] { return std::make_shared<cb::InterfaceKit>(version); });
        cb::box().attach(45123);
        open_window();
    }
    void past_lock_out() { clock.advance(5001); }
    // Only library 2.1.6 switches the box's outputs.
    bool writes_outputs() const {
        return std::string(GetParam()).find("2.1.6") != std::string::npos;
    }
};

TEST_P(StationBox, TheArmedStartLineStartsAndTheSwitchCaptures) {
    auto& box = cb::box();
    EXPECT_TRUE(w->phidget_attached());
    EXPECT_EQ(g_Control_Box_Serial, "45123");
    EXPECT_EQ(w->Command_phidget->property("kw_colour").toString(), "green");
    frames(2);
    new_file(0, "1");  // 2.5 s
    // Still within the lock-out after the load and the attach: nothing starts.
    box.set_input(1, true);
    box.set_input(0, true);
    EXPECT_EQ(w->start_pc_mill(0), 0);
    EXPECT_FALSE(box.outputs()[0]);
    box.set_input(0, false);
    box.set_input(1, false);
    past_lock_out();

    // Input 0 changing unarmed: no start, output 0 follows it (library 2.1.6 only).
    box.set_input(0, true);
    EXPECT_EQ(w->start_pc_mill(0), 0);
    EXPECT_EQ(box.outputs()[0], writes_outputs());
    box.set_input(0, false);
    EXPECT_FALSE(box.outputs()[0]);
    // Armed with the line off; the line opening starts the start target.
    box.set_input(1, true);
    box.set_input(0, true);
    EXPECT_GT(w->start_pc_mill(0), 0);
    EXPECT_EQ(box.outputs()[0], writes_outputs());

    // The capture switch records into the active heat.
    box.set_input(5, true);
    EXPECT_TRUE(w->capturing());
    frames(4);
    box.set_input(5, false);
    EXPECT_FALSE(w->capturing());
    cls_VideoFile_handler f;
    f.File_name(path(0));
    ASSERT_TRUE(f.Open_RGB_File());
    EXPECT_EQ(f.Num_Frames(), 4);
    f.Close_File();
    // The line going back starts nothing; the output follows.
    box.set_input(0, false);
    EXPECT_FALSE(box.outputs()[0]);
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_P(StationBox, AChangeWhileAnotherIsHandledIsNotLost) {
    auto& box = cb::box();
    frames(2);
    new_file(0, "1");
    QTest::mouseClick(p(0).Command_start, Qt::LeftButton);
    past_lock_out();
    // The start button again: the already-started message is open when the operator
    // switches capture on.
    struct FlipWhileShown : platform::dialogs::Backend {
        platform::dialogs::Backend* inner;
        std::function<void()> flip;
        platform::dialogs::Answer ask(const platform::dialogs::Request& r, QWidget* p) override {
            if (flip) std::exchange(flip, nullptr)();
            return inner->ask(r, p);
        }
    } flipping;
    flipping.inner = &dialogs;
    flipping.flip = [&] { box.set_input(5, true); };
    platform::dialogs::set_backend(&flipping);
    dialogs.answer_msgbox();
    box.set_input(2, true);
    platform::dialogs::set_backend(&dialogs);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0], "Heat A already started! (m1)");
    EXPECT_TRUE(w->capturing());
    frames(2);
    box.set_input(5, false);
    EXPECT_FALSE(w->capturing());
}

// The probe of a late box start: armed, capture switched on before the start ("Heat not
// started!" opens), the line opens while the message is up and frames go on coming; the
// operator closes it 10 s later. The heat is stamped with the moment the line opened.
TEST_P(StationBox, AStartQueuedBehindAMessageKeepsTheMomentTheLineOpened) {
    auto& box = cb::box();
    frames(2);
    new_file(0, "1");
    past_lock_out();
    box.set_input(1, true);  // armed with the line off
    frames(3);
    int32_t line_local = 0, line_tick = 0;
    struct OpenWhileShown : platform::dialogs::Backend {
        platform::dialogs::Backend* inner;
        std::function<void()> meanwhile;
        platform::dialogs::Answer ask(const platform::dialogs::Request& r, QWidget* p) override {
            if (meanwhile) std::exchange(meanwhile, nullptr)();
            return inner->ask(r, p);
        }
    } shown;
    shown.inner = &dialogs;
    shown.meanwhile = [&] {
        clock.advance(7);
        line_local = Get_Local_Mill_Time();
        line_tick = platform::clock::tick_ms();
        box.set_input(0, true);
        for (int k = 0; k < 50; ++k) frames(10);  // 10 s of frames while it is read
    };
    platform::dialogs::set_backend(&shown);
    dialogs.answer_msgbox();
    box.set_input(5, true);
    platform::dialogs::set_backend(&dialogs);
    ASSERT_EQ(dialogs.messages(), std::vector<std::string>{"Heat not started!"});
    ASSERT_GT(w->start_pc_mill(0), 0);
    EXPECT_EQ(w->start_local_mill(0), line_local);
    EXPECT_EQ(w->start_pc_mill(0), line_tick);
    cls_VideoFile_handler f;
    f.File_name(path(0));
    ASSERT_TRUE(f.Open_RGB_File());
    EXPECT_EQ(f.Start_local_Mill_Time(1), line_local);
    EXPECT_EQ(f.Start_PC_Mill_time(1), line_tick);
    EXPECT_EQ(f.Start_HDMI_events(1), 0);
    f.Close_File();
}

TEST_P(StationBox, TheValidationPanelOnlyShowsTheInputs) {
    auto& box = cb::box();
    frames(2);
    new_file(0, "1");
    past_lock_out();
    box.set_input(1, true);
    w->item_test_control_box->trigger();
    EXPECT_FALSE(w->Frame_Control_box->isHidden());
    EXPECT_EQ(w->Label_attached->text(), "Box attached");
    EXPECT_EQ(w->Label_serial->text(), "Serial: 45123");
    EXPECT_FALSE(w->Shape_on[0]->isHidden());
    EXPECT_TRUE(w->Shape_off[0]->isHidden());
    box.set_input(0, true);
    EXPECT_EQ(w->start_pc_mill(0), 0);
    EXPECT_EQ(w->Label_remote->property("kw_colour").toString(), "rgb(255,0,0)");
    EXPECT_EQ(box.outputs()[0], writes_outputs());
    box.set_input(5, true);
    EXPECT_FALSE(w->capturing());
    EXPECT_FALSE(w->Shape_on[1]->isHidden());
    // The LED pressed lights output 0 while the line is off.
    box.set_input(0, false);
    EXPECT_FALSE(box.outputs()[0]);
    QTest::mousePress(w->Picture_LED, Qt::LeftButton);
    EXPECT_EQ(box.outputs()[0], writes_outputs());
    QTest::mouseRelease(w->Picture_LED, Qt::LeftButton);
    EXPECT_FALSE(box.outputs()[0]);
    box.detach();
    EXPECT_EQ(w->Label_attached->text(), "Box not attached");
    EXPECT_EQ(w->Label_serial->text(), "");
    EXPECT_EQ(g_Control_Box_Serial, "");
    EXPECT_EQ(w->Command_phidget->property("kw_colour").toString(), "black");
    w->item_test_control_box->trigger();
    EXPECT_TRUE(w->Frame_Control_box->isHidden());
}

INSTANTIATE_TEST_SUITE_P(, StationBox,
                         ::testing::Values("Phidget COM Library 2.1.8 - Phidget21 - Version 2.1.8",
                                           "Phidget COM Library 2.1.6 - Phidget21 - Version 2.1.6"),
                         [](const auto& info) { return info.index == 0 ? "v2_1_8" : "v2_1_6"; });

// A new recording names the camera with its format, the measured frame rate and the
// attached box.
TEST_F(Station, NewFileRecordsTheCameraItsRateAndTheBoxSerial) {
    cb::set_kit_factory([] {
        return std::make_shared<cb::InterfaceKit>(
            "Phidget COM Library 2.1.8 - Phidget21 - Version 2.1.8");
    });
    cb::box().attach(45123);
    open_window();
    frames(32);  // frames 21 to 31 measure ten periods of 20 ms
    new_file(0, "1");
    cls_VideoFile_handler f;
    f.File_name(path(0));
    ASSERT_TRUE(f.Open_RGB_File());
    const auto text = [&](const std::string& name) {
        return std::string(
            f.header().document().select_node(("//" + name).c_str()).node().text().get());
    };
    EXPECT_EQ(text("capture_property").rfind("Simulated finish camera / ", 0), 0u)
        << text("capture_property");
    EXPECT_EQ(text("actual_sample"), "320*240, 50 fps");
    EXPECT_EQ(text("phidget_serial"), "45123");
}

// --- menu items and timer of the link ------------------------------------------------------

// "Ring" plays the ring tone without waiting; "Start Winsock" listens alone: no panel,
// no check mark, and a start PC can connect.
TEST_F(Station, DebugItemsRingAndListenWithoutThePanel) {
    kw::init_resources();
    platform::sound::set_player(&player);
    open_window();
    w->item_ring->trigger();
    ASSERT_EQ(player.played.size(), 1u);
    EXPECT_FALSE(player.played[0].synchronous);

    w->item_start_winsock->trigger();
    EXPECT_EQ(w->winsock_state(), 2);
    EXPECT_NE(w->link_port(), 0);
    EXPECT_TRUE(w->Frame_Remote->isHidden());
    EXPECT_FALSE(w->item_tcp->isChecked());
    connect_client();
    EXPECT_TRUE(connected());
}

// The 5 s timer refreshes the link's status while "Activate tcp" is checked; unchecked,
// the label keeps its last text.
TEST_F(Station, TheTimerShowsTheLinkStatusWhileTheLinkIsActive) {
    open_window();
    activate_tcp();
    w->Label_tcp_status->setText("");
    w->Timer1->setInterval(1);  // the next tick now rather than in five seconds
    EXPECT_TRUE(pump_until([&] { return w->Label_tcp_status->text() == "Listening"; }));
    w->item_tcp->trigger();
    EXPECT_EQ(w->winsock_state(), 0);
    QTest::qWait(30);
    EXPECT_EQ(w->Label_tcp_status->text(), "Listening");
}

// The unload itself (not only the window's later destruction) closes the control box
// and the link: a connected start PC is let go and the port takes no one.
TEST_F(Station, TheUnloadReleasesTheControlBoxAndClosesTheLink) {
    cb::box().attach(45123);
    open_window();
    EXPECT_TRUE(w->phidget_attached());
    activate_tcp();
    const uint16_t port = w->link_port();
    QTcpSocket* c = connect_client();
    ASSERT_TRUE(connected());
    QPointer<Form_capture_multi_file> window = w;
    ASSERT_TRUE(platform::Unload(*w));
    ASSERT_TRUE(window);  // destroyed only once the event loop runs
    EXPECT_EQ(window->obj_phidget(), nullptr);
    EXPECT_FALSE(window->phidget_attached());
    EXPECT_EQ(window->winsock_state(), 0);
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_TRUE(pump_until([&] { return c->state() == QAbstractSocket::UnconnectedState; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    cb::box().set_input(5, true);  // reaches no window

    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(late.waitForConnected(2000));
}

// --- window life ------------------------------------------------------------------------

TEST_F(Station, ActivationWarnsOfACaptureSwitchLeftOn) {
    cb::box().attach();
    cb::box().set_input(5, true);
    dialogs.answer_msgbox();
    open_window();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0], "NB: Capture switch is in On position!");
    EXPECT_FALSE(w->capturing());
    EXPECT_TRUE(w->Menu_debug->menuAction()->isVisible() == false);
    EXPECT_TRUE(w->Command_marathon_replay->isHidden());
    EXPECT_EQ(w->Command_phidget->toolTip(), "Control box attached");
}

TEST_F(Station, ViewLastFinishedHeatGoesToTheReplayWindow) {
    open_window();
    dialogs.answer_msgbox();
    w->item_view_last->trigger();
    EXPECT_EQ(dialogs.messages().back(), "No last file known!");
    EXPECT_FALSE(w->Visible());
    EXPECT_TRUE(platform::form<Frm_vazad_2>().Visible());
    EXPECT_FALSE(g_Capture_Running);
}

}  // namespace
