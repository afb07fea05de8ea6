// The capture window's remote panel and its diagnostics, driven as the operator and the
// start PC use them.
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <functional>
#include <thread>

#include "capture/diagnostics_windows.h"
#include "core/globals.h"
#include "core/resources.h"
#include "platform/sound.h"
#include "station/capture_window.h"
#include "tests/station/station_fixture.h"

namespace {

using kw::test::pump_until;

class StationRemote : public kw::test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        kw::station::set_remote_link_port(0);
        set_up_station("");
        at(10, 20, 30);
        kw::init_resources();
        platform::sound::set_player(&player);
        // As the replay window's "Video Capture" shows it.
        kw::station::show_capture_window();
        w = kw::station::capture_window_if_loaded();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->obj_Capture_HDMI() && w->obj_Capture_HDMI()->Running());
    }
    void TearDown() override {
        client.abort();
        tear_down_station();
        StationFixture::TearDown();
        kw::station::set_remote_link_port(6002);
        platform::sound::set_player(nullptr);
    }
    void at(int h, int m, int s) {
        platform::clock::DateTime dt;
        dt.year = 2024, dt.month = 6, dt.day = 1, dt.hour = h, dt.minute = m, dt.second = s;
        clock.set_now(dt);
    }
    void connect_client() {
        w->item_tcp->trigger();
        client.connectToHost(QHostAddress::LocalHost, w->link_port());
        ASSERT_TRUE(pump_until([&] { return w->client_connected(); }));
    }
    bool got(const std::string& text) {
        return pump_until([&] {
            received += client.readAll();
            return received.toStdString().find(text) != std::string::npos;
        });
    }

    QTcpSocket client;
    QByteArray received;
    platform::sound::RecordingPlayer player;
};

// "Send" sends the time, a blank, the typed text and "%", which the link ends with its
// own "%"; with an empty box the line is the time and "%%". The line shows in "To Start".
// A space is typed by Shift+Space (Space alone is Capture's).
TEST_F(StationRemote, SendEndsItsLineWithTwoPercentSigns) {
    connect_client();
    QTest::keyClicks(w->Text_to_send, "Boats");
    QTest::keyClick(w->Text_to_send, Qt::Key_Space, Qt::ShiftModifier);
    QTest::keyClicks(w->Text_to_send, "ready");
    QTest::mouseClick(w->Command_send, Qt::LeftButton);
    ASSERT_TRUE(got("10:20:30 Boats ready%%"));
    w->Text_to_send->clear();
    QTest::mouseClick(w->Command_send, Qt::LeftButton);
    ASSERT_TRUE(got("10:20:30 Boats ready%%10:20:30 %%"));
    EXPECT_EQ(w->Text_To_Client->toPlainText(), "10:20:30 Boats ready\n10:20:30 \n");
}

// A port another program holds: the error's number and description follow "WinSock
// error" directly, as the start PC's operators know the message.
TEST_F(StationRemote, APortInUseIsReportedWithItsNumberAndDescription) {
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
    kw::station::set_remote_link_port(other.serverPort());
    dialogs.answer_msgbox();
    w->item_tcp->trigger();
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{"WinSock error8The bound address is already in use"});
    EXPECT_FALSE(w->client_connected());
}

// A message holding "¤" is shown, then the ring tone plays without waiting.
TEST_F(StationRemote, TheRingByteRingsTheStation) {
    connect_client();
    client.write("Ring \xA4%");
    ASSERT_TRUE(pump_until([&] { return !player.played.empty(); }));
    EXPECT_FALSE(player.played[0].synchronous);
    EXPECT_EQ(w->Text_from_client->toPlainText(), "Ring \xC2\xA4\n");
}

// The performance window counts frames against the camera's own period: a healthy
// 50 fps camera loses none.
TEST_F(StationRemote, ThePerformanceWindowCountsWithTheCamerasPeriod) {
    frames(40);
    w->item_HDMI_performance->trigger();
    auto& perf = platform::form<Form_HDMI_performance>();
    ASSERT_TRUE(perf.Visible());
    frames(50);
    EXPECT_EQ(perf.Label_Frames_received->text(), "50");
    EXPECT_EQ(perf.Label_frames_Calculated->text(), "50");
    EXPECT_EQ(perf.Label_frames_lost->text(), "0");
}

}  // namespace
