// The remote start link without the capture window: a QTcpSocket on loopback as the start
// PC, what the station is asked to do out.
#include "station/tcp_link.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/globals.h"
#include "core/trace.h"
#include "tests/support/fixture.h"

namespace {

using kw::test::pump_until;

struct Station : kw::station::RemoteLink::Station {
    void remote_start() override { calls.push_back("start"); }
    void remote_abort() override { calls.push_back("abort"); }
    void remote_line(const std::string& text) override { calls.push_back("line " + text); }
    void remote_ring() override { calls.push_back("ring"); }
    void remote_status() override { ++status; }
    std::vector<std::string> calls;
    int status = 0;
};

class TcpLink : public kw::test::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        std::filesystem::create_directories(xdg_data_home() / "Kelpwave");
        g_Ini_file_path = (xdg_data_home() / "Kelpwave" / "Kelpwave_HDMI.ini").string();
        kw::test::write_file(g_Ini_file_path, "[Settings]\r\n");
        kw::station::set_remote_link_port(0);
        ASSERT_TRUE(link.listen());
        ASSERT_EQ(link.state(), 2);
    }
    void TearDown() override {
        client.abort();
        link.stop();
        kw::station::set_remote_link_port(6002);
        Fixture::TearDown();
    }
    void connect_client(QTcpSocket& c) {
        c.connectToHost(QHostAddress::LocalHost, link.port());
        ASSERT_TRUE(pump_until([&] { return link.connected(); }));
    }
    void send(const std::string& bytes) {
        client.write(bytes.data(), static_cast<qint64>(bytes.size()));
        client.flush();
    }
    std::string event_log() { return kw::test::read_file(kw::event_log_path()); }

    Station station;
    kw::station::RemoteLink link{station};
    QTcpSocket client;
};

using Calls = std::vector<std::string>;

// Each message acts once, in its order: a command before its line, the ring after it;
// "¤" (byte 0xA4 of the start PC's code page) reaches the station as UTF-8.
TEST_F(TcpLink, MessagesCommandAndRing) {
    connect_client(client);
    send("Kelpwave Start%Kelpwave Abort%Ring \xA4!%");
    ASSERT_TRUE(pump_until([&] { return station.calls.size() >= 5; }));
    EXPECT_EQ(station.calls, (Calls{"start", "line Kelpwave Start", "abort", "line Kelpwave Abort",
                                    "line Ring \xC2\xA4!", "ring"}));
    link.send("10:20:31 Heat /12 /Started!");
    link.send("10:20:32 \xC2\xA4%");  // the Send button's line: its own "%" and the link's
    QByteArray got;
    ASSERT_TRUE(pump_until([&] {
        got += client.readAll();
        return got.endsWith("%%");
    }));
    EXPECT_EQ(got.toStdString(), "10:20:31 Heat /12 /Started!%10:20:32 \xA4%%");
}

// A client that reads nothing is let go once what waits for it reaches the bound, not
// kept with an ever larger send queue; the link then listens again.
TEST_F(TcpLink, AClientThatDoesNotReadIsLetGo) {
    client.setReadBufferSize(1);
    connect_client(client);
    const std::string line(1000, 'x');
    int64_t sent = 0;
    while (link.connected() && sent < (int64_t{64} << 20)) {
        link.send(line);
        sent += 1001;
        if (link.client()) {
            ASSERT_LE(link.client()->bytesToWrite(), kw::station::RemoteLink::kMaxUnsent);
        }
    }
    EXPECT_FALSE(link.connected());
    EXPECT_NE(event_log().find("reads nothing"), std::string::npos);
    EXPECT_EQ(link.state(), 2);
    QTcpSocket next;
    connect_client(next);
    next.abort();
}

// A socket error on the connection is logged and the link listens again by itself,
// without a message box; the start PC can connect anew.
TEST_F(TcpLink, ASocketErrorLetsTheClientGoAndListensAgain) {
    connect_client(client);
    emit link.client()->errorOccurred(QAbstractSocket::NetworkError);
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(link.state(), 2);
    EXPECT_NE(event_log().find("let go: error"), std::string::npos);
    EXPECT_TRUE(dialogs.shown().empty());
    ASSERT_TRUE(pump_until([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    QTcpSocket next;
    connect_client(next);
    next.abort();
}

}  // namespace
