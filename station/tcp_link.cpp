#include "station/tcp_link.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <vector>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "platform/cp1252.h"

namespace {

uint16_t& port_slot() {
    static uint16_t port = 6002;
    return port;
}

// The starts and aborts a message holds, each counted against a turn's budget.
int commands_in(const std::string& text) {
    return (kw::station::holds_command(text, "Kelpwave Start") ? 1 : 0) +
           (kw::station::holds_command(text, "Kelpwave Abort") ? 1 : 0);
}

// Plain IPv4 for an IPv4-mapped IPv6 address, so both compare alike.
QHostAddress plain(const QHostAddress& a) {
    bool v4 = false;
    const quint32 ip = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip) : a;
}

std::string peer_text(const QTcpSocket& s) {
    return plain(s.peerAddress()).toString().toStdString() + ":" + std::to_string(s.peerPort());
}

// Every log line of one computer's connections (accepted, replaces, closed, refused, let
// go, a message dropped) folds into one kind: a peer that connects again and again, or
// floods, costs a few lines and leaves the day's log.
void log_connection(const QTcpSocket& s, const std::string& text) {
    kw::Write_Eventlog_Folded(
        kw::station::connection_log_kind(plain(s.peerAddress()).toString().toStdString()), text);
}

bool same_host(const QHostAddress& a, const QHostAddress& b) {
    return plain(a) == plain(b);
}

std::vector<QHostAddress> listed_addresses(const std::string& setting) {
    std::vector<QHostAddress> out;
    std::string token;
    const auto flush = [&] {
        if (token.empty()) return;
        QHostAddress a;
        if (a.setAddress(QString::fromStdString(token))) out.push_back(plain(a));
        token.clear();
    };
    for (const char c : setting) {
        if (c == ',' || c == ';' || c == ' ' || c == '\t')
            flush();
        else
            token.push_back(c);
    }
    flush();
    return out;
}

bool names_addresses(const std::string& setting) {
    return setting.find_first_not_of(" ,;\t") != std::string::npos;
}

std::string allowed_setting() {
    const std::string v = Read_Ini_Value("Settings", "start_pc_addresses", g_Ini_file_path, " ");
    return v == "N/A" ? std::string() : v;
}

// A dead start PC (cable pulled, switched off) is found within about half a minute.
void keep_alive(QTcpSocket& s) {
    s.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const auto fd = static_cast<int>(s.socketDescriptor());
    if (fd < 0) return;
    int idle = 10, interval = 5, count = 4;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// The peer has closed its end (or the socket is gone), whether or not the link has
// handled that yet: the kernel's state of the connection.
bool peer_closed(const QTcpSocket& s) {
    const auto fd = static_cast<int>(s.socketDescriptor());
    if (fd < 0 || s.state() != QAbstractSocket::ConnectedState) return true;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
    return info.tcpi_state != TCP_ESTABLISHED;
}

// Closes a socket that is no longer the link's; it goes once the event loop runs.
void discard(QTcpSocket* s, QObject* owner) {
    s->disconnect(owner);
    s->abort();
    s->deleteLater();
}

}  // namespace

namespace kw::station {

namespace {

// The computers whose connection lines fold on their own, the first to connect.
struct LogHosts {
    std::mutex lock;
    std::vector<std::string> hosts;
};

LogHosts& log_hosts() {
    static auto* h = new LogHosts();  // never destroyed: a link may log while the program ends
    return *h;
}

void forget_log_hosts() {
    LogHosts& h = log_hosts();
    const std::lock_guard<std::mutex> hold(h.lock);
    h.hosts.clear();
}
const bool g_log_hosts_reset_added = (add_globals_reset(&forget_log_hosts), true);

}  // namespace

std::string connection_log_kind(const std::string& host) {
    LogHosts& h = log_hosts();
    const std::lock_guard<std::mutex> hold(h.lock);
    const bool own = std::find(h.hosts.begin(), h.hosts.end(), host) != h.hosts.end();
    if (!own && h.hosts.size() >= kConnectionLogHosts) return kOtherHostsKind;
    if (!own) h.hosts.push_back(host);
    return "Remote link: connections of " + host;
}

void set_remote_link_port(uint16_t port) {
    port_slot() = port;
}
uint16_t remote_link_port() {
    return port_slot();
}

bool start_pc_allowed(const QHostAddress& peer_in, const std::string& setting) {
    const QHostAddress peer = plain(peer_in);
    if (names_addresses(setting)) {
        for (const auto& a : listed_addresses(setting))
            if (a == peer) return true;
        return false;
    }
    if (peer.isLoopback() || peer.isLinkLocal()) return true;
    for (const auto& [net, bits] :
         {std::pair{"10.0.0.0", 8}, {"172.16.0.0", 12}, {"192.168.0.0", 16}, {"fc00::", 7}})
        if (peer.isInSubnet(QHostAddress(net), bits)) return true;
    return false;
}

RemoteLink::RemoteLink(Station& station, QObject* parent)
    : QObject(parent),
      station_(station),
      next_turn_(new QTimer(this)),
      relisten_(new QTimer(this)) {
    next_turn_->setSingleShot(true);
    next_turn_->setInterval(0);
    connect(next_turn_, &QTimer::timeout, this, [this] { turn(); });
    relisten_->setSingleShot(true);
    connect(relisten_, &QTimer::timeout, this, [this] {
        kw::trapped("Winsock1_Close of Form Form_capture_multi_file", [&] { relisten(); });
    });
}

RemoteLink::~RemoteLink() {
    stop();
}

uint16_t RemoteLink::port() const {
    return server_ && server_->isListening() ? server_->serverPort() : 0;
}

int16_t RemoteLink::state() const {
    if (client_ && client_->state() == QAbstractSocket::ConnectedState) return 7;
    return state_ == 7 ? 0 : state_;
}

bool RemoteLink::listen() {
    if (!server_) {
        server_ = new QTcpServer(this);
        connect(server_, &QTcpServer::newConnection, this, [this] {
            kw::trapped("Winsock1_ConnectionRequest of Form Form_capture_multi_file",
                        [&] { take_pending(); });
        });
    }
    if (server_->isListening()) return true;
    ArrivalWatch::prepare();
    if (!server_->listen(QHostAddress::Any, remote_link_port())) {
        state_ = 9;
        const std::string why = server_->errorString().toStdString();
        listen_error_ = std::to_string(server_->serverError()) + why;
        Write_Eventlog("Remote link: cannot listen on port " + std::to_string(remote_link_port()) +
                       ": " + why);
        return false;
    }
    // The keeper accepts the connections, so that one made while the program is stopped
    // is watched from its first byte; where it cannot, the server does.
    server_->pauseAccepting();
    acceptor_ = std::make_unique<ArrivalWatch::Acceptor>();
    if (acceptor_->start(static_cast<int>(server_->socketDescriptor()))) {
        accepted_ = new QSocketNotifier(static_cast<qintptr>(acceptor_->ready_fd()),
                                        QSocketNotifier::Read, this);
        connect(accepted_, &QSocketNotifier::activated, this, [this] {
            kw::trapped("Winsock1_ConnectionRequest of Form Form_capture_multi_file",
                        [&] { take_accepted(); });
        });
    } else {
        acceptor_.reset();
        server_->resumeAccepting();
    }
    state_ = 2;
    return true;
}

void RemoteLink::stop() {
    delete accepted_;
    accepted_ = nullptr;
    acceptor_.reset();  // shuts the listening socket down for the keeper too
    if (server_) server_->close();
    watch_.reset();
    if (QTcpSocket* s = client_) {
        client_ = nullptr;
        discard(s, this);
    }
    framer_.clear();
    pending_.clear();
    next_turn_->stop();
    relisten_->stop();
    state_ = 0;
}

void RemoteLink::take_accepted() {
    std::unique_ptr<ArrivalWatch> watch;
    for (int fd; acceptor_ && (fd = acceptor_->next(watch)) >= 0;) {
        auto* s = new QTcpSocket(this);
        if (!s->setSocketDescriptor(static_cast<qintptr>(fd))) {
            ::close(fd);
            delete s;
            continue;
        }
        new_connection(s, std::move(watch));
    }
    if (acceptor_ && acceptor_->lost()) {
        // The keeper has gone: the server accepts, the link reads the moments itself.
        accepted_->setEnabled(false);
        accepted_->deleteLater();
        accepted_ = nullptr;
        acceptor_.reset();
        if (server_->isListening()) server_->resumeAccepting();
    }
}

void RemoteLink::take_pending() {
    while (QTcpSocket* s = server_->nextPendingConnection())
        new_connection(s, std::make_unique<ArrivalWatch>(static_cast<int>(s->socketDescriptor())));
}

void RemoteLink::new_connection(QTcpSocket* s, std::unique_ptr<ArrivalWatch> watch) {
    const std::string who = peer_text(*s);
    const std::string setting = allowed_setting();
    const auto refuse = [&](const std::string& why) {
        log_connection(*s, "Remote link: refused " + who + " (" + why + ")");
        discard(s, this);
        station_.remote_status();
    };
    if (!start_pc_allowed(s->peerAddress(), setting)) return refuse("not a start PC address");
    if (connected() && !names_addresses(setting) &&
        !same_host(s->peerAddress(), client_->peerAddress()) && peer_closed(*client_)) {
        // The start PC comes from another address and its old connection has closed,
        // though the link has not handled that yet (the program was stopped): handled
        // now, its unread start taken with its moment; the new one is served.
        release_closed(client_);
    }
    if (connected()) {
        // The start PC coming back replaces its old, possibly dead, connection;
        // another computer waits until the start PC has gone.
        if (!names_addresses(setting) && !same_host(s->peerAddress(), client_->peerAddress()))
            return refuse("another client is connected");
        log_connection(*s, "Remote link: " + who + " replaces " + peer_text(*client_));
        QTcpSocket* old = client_;
        // What the old connection sent and the link has not read yet (the program
        // stopped while the start PC sent and reconnected) is still taken, with its
        // moments, and handled in its turn; the answers go to the start PC's
        // connection, the new one.
        if (const size_t n = take_rest(); n > 0)
            log_connection(*old, "Remote link: " + std::to_string(n) + " messages of " +
                                     peer_text(*old) + " taken before it was replaced");
        if (client_ == old) {  // else a send while taking let it go
            client_ = nullptr;
            watch_.reset();
            discard(old, this);
        }
    }
    framer_.clear();
    client_ = s;
    keep_alive(*s);
    // Its bytes are stamped as they arrive, whatever the window thread is doing.
    taken_ = 0;
    watch_ = std::move(watch);
    s->setReadBufferSize(kSocketBuffer);
    connect(s, &QTcpSocket::readyRead, this, [this] { next_turn_->start(); });
    connect(s, &QTcpSocket::disconnected, this, [this, s] {
        if (client_ != s) return;
        kw::trapped("Winsock1_Close of Form Form_capture_multi_file", [&] {
            if (!release_closed(s)) return;
            client_gone();
            // A start PC that came back meanwhile (the program was stopped) is served
            // before its old connection's last messages are answered.
            take_accepted();
        });
    });
    connect(s, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError e) {
        if (client_ != s || e == QAbstractSocket::RemoteHostClosedError) return;
        // Logged, and the station listens again by itself: a message box would wait
        // for the operator while the start PC could reconnect.
        kw::trapped("Winsock1_Error of Form Form_capture_multi_file", [&] {
            let_go("error " + std::to_string(e) + " " + s->errorString().toStdString());
        });
    });
    log_connection(*s, "Remote link: accepted " + who);
    state_ = 7;
    station_.remote_status();
}

bool RemoteLink::release_closed(QTcpSocket* s) {
    // What it sent before closing is still handled, in its turn, also a last message it
    // did not end with "%".
    take_rest();
    if (client_ != s) return false;  // a send while taking let it go
    log_connection(*s, "Remote link: " + peer_text(*s) + " closed the connection");
    client_ = nullptr;
    watch_.reset();
    s->disconnect(this);
    s->deleteLater();
    return true;
}

void RemoteLink::let_go(const std::string& why) {
    QTcpSocket* s = client_;
    if (!s) return;
    log_connection(*s, "Remote link: " + peer_text(*s) + " let go: " + why);
    // What it sent is still taken (not while that is what let it go).
    take_rest();
    if (client_ != s) return;
    client_ = nullptr;
    watch_.reset();
    discard(s, this);
    client_gone();
}

void RemoteLink::client_gone() {
    framer_.clear();
    state_ = 0;
    station_.remote_status();
    relisten_->start(platform::clock::timer_delay(2000));
}

void RemoteLink::relisten() {
    // The start PC may have come back meanwhile; stop() ends the pause.
    if (!connected() && server_ && server_->isListening()) state_ = 2;
    station_.remote_status();
}

void RemoteLink::take(int64_t budget, bool past_cap) {
    while (client_ && budget > 0 && (pending_.size() < kMaxWaiting || past_cap)) {
        const QByteArray data = client_->read(std::min(budget, kReadChunk));
        if (data.isEmpty()) return;
        budget -= data.size();
        feed(std::string_view(data.constData(), static_cast<size_t>(data.size())));
    }
}

void RemoteLink::feed(std::string_view bytes) {
    // Fed a message at a time: each is stamped when its last byte arrived.
    for (size_t from = 0; from < bytes.size();) {
        const size_t end = std::min(bytes.find('%', from), bytes.size() - 1) + 1;
        auto r = framer_.feed(bytes.substr(from, end - from));
        taken_ += end - from;
        from = end;
        for (int k = 0; k < r.oversized; ++k) {
            // A send below may have let the client go.
            if (client_)
                log_connection(*client_, "Remote link: a message over " +
                                             std::to_string(MessageFramer::kMaxMessage) +
                                             " characters was dropped");
            send(Now_Time_Text() + " Message too long, not taken!#");
        }
        for (std::string& m : r.messages) {
            if (m.empty()) continue;
            // Only a start needs its moment.
            const StartStamp came =
                holds_command(m, "Kelpwave Start") ? came_at(taken_) : StartStamp{};
            pending_.push_back({std::move(m), came});
        }
    }
}

size_t RemoteLink::take_rest() {
    QTcpSocket* s = client_;
    if (!s || taking_rest_) return 0;
    taking_rest_ = true;
    const size_t before = pending_.size();
    // What the socket object holds, then what the kernel still holds for it (the
    // program may have been stopped while the peer sent and went): bounded, so that a
    // peer flooding as it goes cannot hold up the window thread.
    take(s->bytesAvailable(), true);
    const auto fd = static_cast<int>(s->socketDescriptor());
    std::string buffer(static_cast<size_t>(kReadChunk), '\0');
    for (int64_t budget = kReadPerTurn; client_ == s && fd >= 0 && budget > 0;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n <= 0) break;
        budget -= n;
        feed(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    // A last message it did not end with "%".
    if (std::string last = framer_.rest(); !last.empty())
        pending_.push_back({std::move(last), came_at(taken_)});
    framer_.clear();
    if (!pending_.empty()) next_turn_->start();
    taking_rest_ = false;
    return pending_.size() - before;
}

StartStamp RemoteLink::came_at(uint64_t end) const {
    int32_t tick = 0;
    // A kernel that keeps no count of the bytes received: now.
    if (!watch_ || !watch_->arrived(end, tick)) tick = Get_Mill_Time();
    return station_.start_stamp_at(tick);
}

void RemoteLink::turn() {
    kw::trapped("Winsock1_DataArrival of Form Form_capture_multi_file", [&] {
        take(kReadPerTurn);
        // A message box opened by a command lets further data arrive: it is taken (and
        // stamped) now and handled in its turn after the box.
        if (handling_) return;
        handling_ = true;
        bool shown = false, ring_asked = false;
        int commands = 0;
        size_t text = 0;
        for (int n = 0; n < kMessagesPerTurn && commands < kCommandsPerTurn &&
                        text < kTextPerTurn && !pending_.empty();
             ++n) {
            const Message m = std::move(pending_.front());
            pending_.pop_front();
            text += m.text.size();
            commands += commands_in(m.text);
            kw::trapped("Winsock1_DataArrival of Form Form_capture_multi_file",
                        [&] { message(m, shown, ring_asked); });
        }
        handling_ = false;
        if (shown) {
            station_.remote_show();
            station_.remote_status();
        }
        if (ring_asked) ring();
        if (!pending_.empty() || (client_ && client_->bytesAvailable() > 0)) next_turn_->start();
    });
}

void RemoteLink::message(const Message& m, bool& shown, bool& ring_asked) {
    // Both commands in one message act once each, the start first.
    if (holds_command(m.text, "Kelpwave Start")) station_.remote_start(m.came);
    if (holds_command(m.text, "Kelpwave Abort")) station_.remote_abort();
    station_.remote_line(platform::cp1252::to_utf8(m.text));
    shown = true;
    if (m.text.find('\xA4') != std::string::npos) ring_asked = true;
}

void RemoteLink::ring() {
    const int32_t now = Get_Mill_Time();
    if (rung_ && platform::clock::tick_diff(now, last_ring_tick_) < kRingInterval) return;
    rung_ = true;
    last_ring_tick_ = now;
    station_.remote_ring();
}

void RemoteLink::send(const std::string& text) {
    if (!connected()) return;
    const std::string bytes = platform::cp1252::from_utf8(text) + "%";
    QTcpSocket* s = client_;
    const auto size = static_cast<qint64>(bytes.size());
    if (s->bytesToWrite() + size > kMaxUnsent) {
        let_go("it reads nothing of what is sent");
        return;
    }
    s->write(bytes.data(), size);
    // As much as the network takes now: what waits is what the client has not read.
    s->flush();
}

}  // namespace kw::station
