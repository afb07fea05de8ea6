// The remote start link without the capture window: a QTcpSocket on loopback as the start
// PC, what the station is asked to do out.
#include "station/tcp_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/globals.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "tests/support/fixture.h"

namespace {

using kw::test::pump_until;

// Records what the link asks of the station; a start may "show a message" meanwhile, and
// each showing of the box may take the clock forward (a slow turn).
struct Station : kw::station::RemoteLink::Station {
    void remote_start(const kw::station::StartStamp& came) override {
        calls.push_back("start");
        stamps.push_back(came);
        start_ticks.push_back(platform::clock::tick_ms());
        if (auto f = std::exchange(meanwhile, nullptr)) f();
    }
    void remote_abort() override { calls.push_back("abort"); }
    void remote_line(const std::string& text) override { calls.push_back("line " + text); }
    void remote_show() override {
        calls.push_back("show");
        if (clock) clock->advance(show_ms);
    }
    void remote_ring() override {
        calls.push_back("ring");
        ring_ticks.push_back(platform::clock::tick_ms());
    }
    void remote_status() override { ++status; }
    kw::station::StartStamp start_stamp_at(int32_t tick) const override {
        return {
            Get_Local_Mill_Time() - platform::clock::tick_diff(platform::clock::tick_ms(), tick),
            tick / 20 * 20, tick / 20, tick};
    }
    // The calls without the showings.
    std::vector<std::string> acts() const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c != "show") out.push_back(c);
        return out;
    }
    std::vector<std::string> calls;
    std::vector<kw::station::StartStamp> stamps;
    std::vector<int32_t> start_ticks;  // when each start was handled
    std::vector<int32_t> ring_ticks;
    std::function<void()> meanwhile;
    platform::clock::FakeClock* clock = nullptr;
    int32_t show_ms = 0;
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
    ASSERT_TRUE(pump_until([&] { return station.acts().size() >= 6; }));
    EXPECT_EQ(station.acts(), (Calls{"start", "line Kelpwave Start", "abort", "line Kelpwave Abort",
                                     "line Ring \xC2\xA4!", "ring"}));
    EXPECT_EQ(station.calls.back(), "ring") << "after the box showed the line";
    link.send("10:20:31 Heat /12 /Started!");
    link.send("10:20:32 \xC2\xA4%");  // the Send button's line: its own "%" and the link's
    QByteArray got;
    ASSERT_TRUE(pump_until([&] {
        got += client.readAll();
        return got.endsWith("%%");
    }));
    EXPECT_EQ(got.toStdString(), "10:20:31 Heat /12 /Started!%10:20:32 \xA4%%");
}

// A start PC that stamps its commands with its clock starts the heat; so does a start it
// sent without "%" just before it closed, and the line is listed.
TEST_F(TcpLink, CommandsInsideTheTextAndInWhatAClosingClientLeftStart) {
    connect_client(client);
    send("12:00:01 Kelpwave Start%");
    ASSERT_TRUE(pump_until([&] { return station.acts().size() >= 2; }));
    EXPECT_EQ(station.acts(), (Calls{"start", "line 12:00:01 Kelpwave Start"}));
    station.calls.clear();
    send("Kelpwave Start");
    client.disconnectFromHost();
    ASSERT_TRUE(pump_until([&] { return station.acts().size() >= 2; }));
    EXPECT_EQ(station.acts(), (Calls{"start", "line Kelpwave Start"}));
}

// At most eight starts and aborts a turn (each may write a recording's header); a start
// behind twenty aborts is handled two turns later and keeps the moment its bytes came.
TEST_F(TcpLink, CommandsTakeEightATurnAndAStartBehindThemKeepsItsMoment) {
    using kw::station::RemoteLink;
    station.clock = &clock;
    station.show_ms = 300;
    connect_client(client);
    std::string burst;
    for (int k = 0; k < 20; ++k) burst += "Kelpwave Abort%";
    const int32_t sent = clock.tick_ms();
    send(burst + "Kelpwave Start%");
    ASSERT_TRUE(pump_until([&] { return !station.stamps.empty(); }));
    int commands = 0, most = 0, shows = 0;
    for (const auto& call : station.calls) {
        if (call == "show") {
            most = std::max(most, commands);
            commands = 0;
            ++shows;
        } else if (call == "start" || call == "abort") {
            ++commands;
        }
    }
    most = std::max(most, commands);
    EXPECT_EQ(most, RemoteLink::kCommandsPerTurn);
    EXPECT_GE(shows, 2);
    EXPECT_EQ(station.stamps[0].tick, sent) << "stamped when its bytes were taken";
    EXPECT_GE(station.start_ticks[0] - sent, 2 * station.show_ms) << "handled two turns later";
}

// A start that comes while an earlier start's message box is open waits its turn, and
// keeps the moment it came: the message is read for 10 s.
TEST_F(TcpLink, AStartWaitingBehindAMessageKeepsTheMomentItCame) {
    connect_client(client);
    int32_t came = 0;
    station.meanwhile = [&] {
        clock.advance(7);
        came = clock.tick_ms();
        send("Kelpwave Start%");
        ASSERT_TRUE(pump_until([&] { return link.waiting() == 1; }));
        clock.advance(10000);
    };
    send("Kelpwave Start%");
    ASSERT_TRUE(pump_until([&] { return station.stamps.size() == 2; }));
    EXPECT_EQ(station.stamps[1].tick, came);
    EXPECT_EQ(station.stamps[1].frame_mill, came / 20 * 20);
    EXPECT_EQ(station.stamps[1].frame_events, came / 20);
    EXPECT_EQ(station.acts(),
              (Calls{"start", "line Kelpwave Start", "start", "line Kelpwave Start"}))
        << "the second start waited for the first";
}

// A flood is handled in turns: every message, in its order, but at most a turn's budget
// of them between two showings of the box, and the bell once while it sounds (a slow
// turn takes the clock 300 ms forward). Random bytes, and many short messages, which
// fill the waiting queue.
TEST_F(TcpLink, AFloodIsHandledInBoundedTurnsAndRingsOnceWhileItSounds) {
    using kw::station::RemoteLink;
    std::mt19937 random(50);
    std::string noise(200 * 1024, '\0');
    for (char& b : noise) b = static_cast<char>(random() & 0xFF);
    std::string numbered;
    for (int k = 0; k < 50000; ++k) numbered += std::to_string(k) + (k % 1000 ? "%" : "\xA4%");
    for (const std::string* flood : {&noise, &numbered}) {
        SCOPED_TRACE(flood == &noise ? "random bytes" : "short messages");
        station = Station{};
        station.clock = &clock;
        station.show_ms = 300;
        QTcpSocket c;
        connect_client(c);
        const int32_t sent = clock.tick_ms();
        c.write(flood->data(), static_cast<qint64>(flood->size()));
        c.write("%Kelpwave Start%");  // the noise's last message ends first
        ASSERT_TRUE(pump_until([&] { return !station.stamps.empty(); }));
        // What the link must list: the messages a framer cuts from the same bytes.
        kw::station::MessageFramer framer;
        Calls want;
        for (const auto& m : framer.feed(*flood + "%Kelpwave Start%").messages)
            if (!m.empty()) want.push_back("line " + platform::cp1252::to_utf8(m));
        Calls lines;
        int since_show = 0, most = 0, rings_since_show = 0, commands_since_show = 0;
        for (const auto& call : station.calls) {
            if (call == "show") {
                most = std::max(most, since_show);
                since_show = rings_since_show = commands_since_show = 0;
            } else if (call == "start" || call == "abort") {
                EXPECT_LE(++commands_since_show, RemoteLink::kCommandsPerTurn);
            } else if (call.rfind("line ", 0) == 0) {
                lines.push_back(call);
                ++since_show;
            } else if (call == "ring") {
                EXPECT_EQ(++rings_since_show, 1);
            }
        }
        EXPECT_EQ(lines, want);
        EXPECT_LE(most, RemoteLink::kMessagesPerTurn);
        // The start behind the flood is stamped when its bytes were taken: after they were
        // sent, never after it was handled.
        ASSERT_EQ(station.stamps.size(), 1u);
        EXPECT_GE(station.stamps[0].tick, sent);
        EXPECT_LE(station.stamps[0].tick, station.start_ticks[0]);
        ASSERT_FALSE(station.ring_ticks.empty());
        for (size_t k = 1; k < station.ring_ticks.size(); ++k)
            EXPECT_GE(station.ring_ticks[k] - station.ring_ticks[k - 1], RemoteLink::kRingInterval);
        c.abort();
        ASSERT_TRUE(pump_until([&] { return !link.connected(); }));
    }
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
    clock.advance(kw::kEventLogFoldDelay);  // folded with its connection's lines
    EXPECT_TRUE(pump_until([&] { return event_log().find("reads nothing") != std::string::npos; }));
    EXPECT_TRUE(pump_until([&] { return link.state() == 2; }));
    QTcpSocket next;
    connect_client(next);
    next.abort();
}

// A send that finds the client gone (it reset the connection before the station heard of
// it) or lets it go (a line over what may wait unsent) closes the link without letting
// events through: the handler that sent, a start say, goes on undisturbed. The link
// listens again after its pause, from the event loop.
TEST_F(TcpLink, ASendThatLosesTheClientLetsNoEventsThrough) {
    const struct {
        const char* name;
        bool reset;
        size_t size;
    } cases[] = {{"client reset", true, 10},
                 {"too much unsent", false, size_t{kw::station::RemoteLink::kMaxUnsent}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpSocket peer;
        connect_client(peer);
        if (c.reset) {
            // Closed with a line unread: the peer's side answers with a reset.
            link.send("unread");
            peer.abort();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        bool ran = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
        link.send(std::string(c.size, 'x'));
        EXPECT_FALSE(ran) << "the send let events through";
        EXPECT_FALSE(link.connected());
        EXPECT_EQ(link.state(), 0) << "closed during the pause";
        ASSERT_TRUE(pump_until([&] { return ran && link.state() == 2; }));
    }
}

// A socket error on the connection is logged and the link listens again by itself,
// without a message box; the start PC can connect anew.
TEST_F(TcpLink, ASocketErrorLetsTheClientGoAndListensAgain) {
    connect_client(client);
    emit link.client()->errorOccurred(QAbstractSocket::NetworkError);
    EXPECT_FALSE(link.connected());
    EXPECT_TRUE(pump_until([&] { return link.state() == 2; }));
    // Folded with its connection's other lines: written as their count a second later.
    clock.advance(kw::kEventLogFoldDelay);
    EXPECT_TRUE(pump_until([&] { return event_log().find("let go: error") != std::string::npos; }))
        << event_log();
    EXPECT_TRUE(dialogs.shown().empty());
    ASSERT_TRUE(pump_until([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    QTcpSocket next;
    connect_client(next);
    next.abort();
}

// Bytes a peer sent are read and acted on before its socket is let go, each start with
// its moment: the peer closes, the start PC's new connection replaces it, an error lets
// it go. The start is still unread in the socket when that happens.
TEST_F(TcpLink, APeersUnreadStartIsTakenBeforeItsSocketIsLetGo) {
    enum class Then { closes, replaced, error };
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(link.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto start_pc = [&] {
        const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        return peer;
    };
    for (const Then then : {Then::closes, Then::replaced, Then::error}) {
        SCOPED_TRACE(then == Then::closes     ? "the peer closes"
                     : then == Then::replaced ? "replaced"
                                              : "an error");
        station.stamps.clear();
        const int peer = start_pc();
        ASSERT_TRUE(pump_until([&] { return link.connected(); }));
        const int32_t sent = clock.tick_ms();
        ASSERT_EQ(::send(peer, "Kelpwave Start%", 15, 0), 15);
        int again = -1;
        switch (then) {
            case Then::closes:
                ::close(peer);
                break;
            case Then::replaced:
                again = start_pc();
                ASSERT_TRUE(pump_until(
                    [&] { return link.client() && link.waiting() + station.stamps.size() > 0; }));
                break;
            case Then::error:
                // Let go before the event loop has run: nothing of the start read yet.
                ASSERT_EQ(link.waiting(), 0u);
                emit link.client()->errorOccurred(QAbstractSocket::NetworkError);
                break;
        }
        ASSERT_TRUE(pump_until([&] { return !station.stamps.empty(); }));
        EXPECT_EQ(station.stamps[0].tick, sent);
        clock.advance(5000);
        if (then != Then::closes) ::close(peer);
        if (again >= 0) ::close(again);
        ASSERT_TRUE(pump_until([&] { return link.state() == 2; }));
    }
}

}  // namespace

namespace {

int occurrences(const std::string& in, const std::string& what) {
    int n = 0;
    for (size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
    return n;
}

// The connection lines of the host the log tells of: each written, and each counted.
int64_t lines_told(const std::string& log, const std::string& host) {
    const std::string kind = kw::station::connection_log_kind(host) + ": ";
    int64_t n = 0;
    size_t at = 0;
    for (size_t end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = log.substr(at, end - at);
        const size_t k = line.find(kind);
        if (k != std::string::npos &&
            std::isdigit(static_cast<unsigned char>(line[k + kind.size()])))
            n += std::stoll(line.substr(k + kind.size()));
        else if (k != std::string::npos)
            continue;  // the line saying its counts are thinned
        else if (line.find("Remote link: ") != std::string::npos &&
                 line.find(" " + host + ":") != std::string::npos)
            ++n;
    }
    return n;
}

// The bytes of every file in the data folder (the event log and its rolled copy too).
std::filesystem::path data_folder() {
    return std::filesystem::path(kw::event_log_path()).parent_path();
}
uintmax_t folder_size() {
    uintmax_t total = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(data_folder()))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

// A start PC reconnecting in a tight loop (every other connection replaced by the next
// while still open, the others closed), each sending a start: its lines of every kind
// fold into a few, the data folder grows by a few KiB, and the day's first line stays.
TEST_F(TcpLink, AFloodOfConnectionsLeavesTheEventLogBounded) {
    Write_Eventlog("Program start");
    const uintmax_t before = folder_size();
    const int32_t began = platform::clock::tick_ms();
    std::vector<std::unique_ptr<QTcpSocket>> open;
    constexpr int kCycles = 2000;
    for (int k = 0; k < kCycles; ++k) {
        auto peer = std::make_unique<QTcpSocket>();
        peer->connectToHost(QHostAddress::LocalHost, link.port());
        peer->write("Kelpwave Start%");
        QTcpSocket& p = *peer;
        ASSERT_TRUE(pump_until([&] {
            return link.client() && link.client()->peerPort() == p.localPort();
        })) << k;
        if (k % 2) p.disconnectFromHost();
        open.push_back(std::move(peer));
        if (open.size() > 2) open.erase(open.begin());
        clock.advance(20);
    }
    open.clear();
    ASSERT_TRUE(pump_until([&] { return link.state() == 2 || link.state() == 0; }));
    kw::flush_event_log();
    const uintmax_t growth = folder_size() - before;
    // Each close handled before the next connection pauses the station's clock by 2 s
    // (how many depends on which of the two the event loop sees first): the kind's
    // budget for that time bounds the lines.
    const int32_t took = platform::clock::tick_diff(platform::clock::tick_ms(), began);
    const int allowed = 1 + 2 * static_cast<int>(kw::kEventLogKindLines + 1) +
                        static_cast<int>(took / kw::kEventLogKindRefill);
    std::printf("%d connections in %d s grew the data folder by %ju bytes\n", kCycles, took / 1000,
                growth);
    EXPECT_LE(growth, static_cast<uintmax_t>(allowed) * 160u);
    const std::string log = event_log();
    EXPECT_NE(log.find("Program start\r\n"), std::string::npos) << "the day's first line";
    // Each connection was accepted, every other one closed, the others replaced: 4 000
    // lines, shown and counted (without the replaces there would be 3 000).
    EXPECT_GE(lines_told(log, "127.0.0.1"), 3900) << "the replace path ran";
    EXPECT_LE(occurrences(log, "\r\n"), allowed) << log;

    // The flood at the level of its log lines: each connection accepted, closed, and a
    // command of it refused after it had gone.
    const std::string kind = kw::station::connection_log_kind("10.0.0.9");
    const std::string refused =
        "Remote link: the start PC has gone; its command refused: Heat A already started! (m1)";
    for (int k = 0; k < 100000; ++k) {
        const std::string who = "10.0.0.9:" + std::to_string(1024 + k % 60000);
        kw::Write_Eventlog_Folded(kind, "Remote link: accepted " + who);
        kw::Write_Eventlog_Folded(kind, "Remote link: " + who + " closed the connection");
        kw::Write_Eventlog_Folded(kw::station::kRefusedAfterGoneKind, refused);
    }
    // And 100 000 commands refused after one connection had gone: summed.
    for (int k = 0; k < 100000; ++k)
        kw::Write_Eventlog_Folded(kw::station::kRefusedAfterGoneKind, refused);
    kw::flush_event_log();
    uintmax_t total = 0;
    int logs = 0;
    for (const auto& e : std::filesystem::directory_iterator(data_folder()))
        if (e.path().filename().string().rfind("Kelpwave_eventlog", 0) == 0) {
            total += e.file_size();
            ++logs;
        }
    EXPECT_GE(logs, 1);
    EXPECT_LE(total, 2 * kw::kEventLogRollSize);
    // No time passed: the 200 000 refusals are one count.
    const std::string after = event_log();
    const std::string count = std::string(kw::station::kRefusedAfterGoneKind) + ": ";
    const size_t at = after.rfind(count);
    ASSERT_NE(at, std::string::npos) << after;
    EXPECT_GE(std::stoll(after.substr(at + count.size())), 199999);
    EXPECT_NE(after.find("more like it, the last: " + refused, at), std::string::npos);
}

// Connections in a tight loop from 249 loopback addresses, each sending a start and
// closing: the first few computers fold their lines each on their own and all the others
// together, so the many addresses cost a few lines, and the day's first line stays.
TEST_F(TcpLink, ConnectionsFromManyAddressesLeaveTheEventLogBounded) {
    Write_Eventlog("Program start");
    const uintmax_t before = folder_size();
    const int32_t began = platform::clock::tick_ms();
    int connections = 0;
    for (int round = 0; round < 3; ++round)
        for (int host = 2; host <= 250; ++host) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl((127u << 24) | static_cast<uint32_t>(host));
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << host;
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(link.port());
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << host;
            const char start[] = "Kelpwave Start%";
            (void)::send(fd, start, sizeof start - 1, MSG_NOSIGNAL);
            ::close(fd);
            ++connections;
            QCoreApplication::processEvents();
        }
    ASSERT_TRUE(pump_until([&] { return !link.connected(); }));
    kw::flush_event_log();
    const uintmax_t growth = folder_size() - before;
    // The closes' pauses make it minutes on the station's clock: the kinds' budgets for
    // that time bound the lines, a few for each kind and one every few seconds.
    const int32_t took = platform::clock::tick_diff(platform::clock::tick_ms(), began);
    const std::string log = event_log();
    const int lines = occurrences(log, "\r\n");
    std::printf(
        "%d connections from 249 addresses in %d s grew the data folder by %ju bytes, "
        "%d lines\n",
        connections, took / 1000, growth, lines);
    EXPECT_LE(lines, 1 + static_cast<int>((kw::station::kConnectionLogHosts + 1) *
                                              (kw::kEventLogKindLines + 1) +
                                          took / kw::kEventLogKindRefill))
        << log;
    EXPECT_LE(growth, 32u * 1024);
    EXPECT_NE(log.find("Program start\r\n"), std::string::npos) << "the day's first line";
    EXPECT_NE(log.find(kw::station::kOtherHostsKind), std::string::npos) << log;
}

// The station of the test below, in a child process of its own on the real clock: it
// tells its port, that the start PC is connected, and the moment of the start it gets;
// it answers the start as the capture window does. Run only by that test.
TEST_F(TcpLink, DISABLED_StoppedStationChild) {
    const char* out = std::getenv("KW_STOPPED_STATION_FD");
    ASSERT_NE(out, nullptr);
    const int fd = std::atoi(out);
    platform::clock::set_source(nullptr);
    const auto tell = [&](const std::string& line) {
        ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    };
    tell(std::to_string(link.port()) + "\n");
    ASSERT_TRUE(pump_until([&] { return link.connected(); }, 20000));
    tell("connected\n");
    station.meanwhile = [&] { link.send("10:00:00 Heat /A /Started!"); };
    ASSERT_TRUE(pump_until([&] { return !station.stamps.empty(); }, 20000));
    tell(std::to_string(station.stamps[0].tick) + "\n");
    // The computer served now.
    pump_until([&] { return link.connected(); }, 3000);
    tell((link.client()
              ? QHostAddress(link.client()->peerAddress().toIPv4Address()).toString().toStdString()
              : "none") +
         "\n");
    // Until the start PC has read the answer and gone.
    pump_until([&] { return !link.connected(); }, 20000);
}

// A start sent while the whole station is stopped (a swap storm, a stalled disk, a
// suspended laptop: here SIGSTOP for 1.5 s) keeps the moment it arrived, within one
// frame period of the send, on the tick the frames are stamped in: alone, followed by
// other bytes 400 ms later within the same stop (the kernel merges the two segments
// waiting unread), when the start PC reconnects during the stop (the replaced
// connection's start is still taken, and answered on the new one), when it reconnects
// and sends its start and more on the new connection (accepted by the kernel while the
// station is stopped), and when it comes back from another address after closing the
// connection that carried its start (the new one is served).
TEST_F(TcpLink, AStartSentWhileTheWholeProgramIsStoppedKeepsItsMoment) {
    enum class After {
        nothing,
        more_bytes,
        reconnect,
        reconnect_and_more,
        redial_and_more,
        new_address
    };
    struct Row {
        After after;
        const char* name;
    };
    for (const Row row :
         {Row{After::nothing, "a start alone"}, Row{After::more_bytes, "more bytes 400 ms later"},
          Row{After::reconnect, "the start PC reconnects"},
          Row{After::reconnect_and_more, "the start PC reconnects, sends its start and more bytes"},
          Row{After::redial_and_more,
              "the start PC redials 20 times, then sends its start and more bytes"},
          Row{After::new_address, "the start PC comes back from another address"}}) {
        const After after = row.after;
        SCOPED_TRACE(row.name);
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            ::setenv("KW_STOPPED_STATION_FD", std::to_string(pipe_fds[1]).c_str(), 1);
            const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
            ::execl(self.c_str(), self.c_str(),
                    "--gtest_filter=TcpLink.DISABLED_StoppedStationChild",
                    "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        std::string got;
        // The child's next line, or "" when it has none within 30 s.
        const auto line = [&] {
            for (;;) {
                if (const size_t nl = got.find('\n'); nl != std::string::npos) {
                    std::string l = got.substr(0, nl);
                    got.erase(0, nl + 1);
                    return l;
                }
                pollfd p{pipe_fds[0], POLLIN, 0};
                char buf[256];
                if (::poll(&p, 1, 30000) <= 0) return std::string();
                const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
                if (n <= 0) return std::string();
                got.append(buf, static_cast<size_t>(n));
            }
        };
        const auto monotonic_ms = [] {
            timespec ts{};
            ::clock_gettime(CLOCK_MONOTONIC, &ts);
            return static_cast<int32_t>(
                static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 +
                                      static_cast<uint64_t>(ts.tv_nsec) / 1000000));
        };
        const int port = std::atoi(line().c_str());
        ASSERT_GT(port, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto start_pc = [&](const char* from) {
            const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in own{};
            own.sin_family = AF_INET;
            EXPECT_EQ(::inet_pton(AF_INET, from, &own.sin_addr), 1);
            EXPECT_EQ(::bind(peer, reinterpret_cast<sockaddr*>(&own), sizeof own), 0);
            EXPECT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
            return peer;
        };
        int peer = start_pc("127.0.0.1");
        int again = -1;
        ASSERT_EQ(line(), "connected");
        ASSERT_EQ(::kill(child, SIGSTOP), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(status));
        if (after == After::reconnect_and_more) {
            again = start_pc("127.0.0.1");  // the kernel takes it while the station is stopped
            ::usleep(100 * 1000);
        }
        if (after == After::redial_and_more) {
            // A start PC that gets no answer closes and dials again, each time.
            for (int k = 0; k < 20; ++k) {
                ::close(again >= 0 ? again : peer);
                if (again < 0) peer = -1;
                again = start_pc("127.0.0.1");
                ::usleep(20 * 1000);
            }
            ::usleep(100 * 1000);
        }
        const int32_t sent = monotonic_ms();
        ASSERT_EQ(::send(again >= 0 ? again : peer, "Kelpwave Start%", 15, 0), 15);
        ::usleep(400 * 1000);
        switch (after) {
            case After::nothing:
                break;
            case After::more_bytes:
                ASSERT_EQ(::send(peer, "10:00:01 ready%", 15, 0), 15);
                break;
            case After::reconnect:
                again = start_pc("127.0.0.1");
                break;
            case After::reconnect_and_more:
            case After::redial_and_more:
                ASSERT_EQ(::send(again, "10:00:01 ready%", 15, 0), 15);
                break;
            case After::new_address:
                ::close(peer);
                peer = -1;
                again = start_pc("127.0.0.2");
                break;
        }
        ::usleep(1000 * 1000);  // the stop the start must not feel
        ASSERT_EQ(::kill(child, SIGCONT), 0);
        const std::string stamped = line();
        const std::string served = stamped.empty() ? std::string() : line();
        std::string answer;
        if (again >= 0 && !stamped.empty()) {
            pollfd p{again, POLLIN, 0};
            char buf[256];
            for (; answer.find('%') == std::string::npos && ::poll(&p, 1, 10000) > 0;) {
                const ssize_t n = ::recv(again, buf, sizeof buf, 0);
                if (n <= 0) break;
                answer.append(buf, static_cast<size_t>(n));
            }
        }
        if (peer >= 0) ::close(peer);
        if (again >= 0) ::close(again);
        ::close(pipe_fds[0]);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_FALSE(stamped.empty()) << "the station stamped no start";
        const int32_t offset = platform::clock::tick_diff(std::atoi(stamped.c_str()), sent);
        std::printf("start stamped %+d ms after the send\n", offset);
        EXPECT_GE(offset, 0) << "stamped before it was sent";
        EXPECT_LE(offset, 20) << "one frame period at 50 frames a second";
        EXPECT_EQ(served, after == After::new_address ? "127.0.0.2" : "127.0.0.1");
        if (again >= 0) {
            EXPECT_EQ(answer, "10:00:00 Heat /A /Started!%") << "answered on the new connection";
        }
    }
}

// The arrival keeper killed while the link listens: the link accepts by itself from then
// on, and a start PC connecting after it is served.
TEST_F(TcpLink, AKilledArrivalKeeperLeavesTheLinkAccepting) {
    QTcpSocket first;
    connect_client(first);  // the keeper is up and accepting
    first.abort();
    ASSERT_TRUE(pump_until([&] { return !link.connected(); }));
    pid_t keeper = -1;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = kw::test::read_file(e.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(kw-arrivals)") == std::string::npos) continue;
        // After ")": the state, then the parent's pid.
        if (std::atoi(stat.c_str() + close + 4) == ::getpid())
            keeper = static_cast<pid_t>(std::atoi(e.path().filename().c_str()));
    }
    if (keeper < 0) GTEST_SKIP() << "no keeper process here (it runs as a thread)";
    ASSERT_EQ(::kill(keeper, SIGKILL), 0);
    ASSERT_EQ(::waitpid(keeper, nullptr, 0), keeper);
    connect_client(client);
    send("Kelpwave Start%");
    ASSERT_TRUE(pump_until([&] { return !station.stamps.empty(); }));
    EXPECT_EQ(station.acts(), (Calls{"start", "line Kelpwave Start"}));
}

}  // namespace
