#pragma once
// The remote start link: a TCP server for the PC at the start (one client at a time).
// It cuts what the client sends into messages at "%", turns "Kelpwave Start", "Kelpwave
// Abort" and the ring byte into calls on the station (the capture window) and sends the
// station's lines, each ended by "%". It holds no widget, so tests drive it with a
// QTcpSocket client alone.
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "race/remote_text.h"
#include "station/arrival_watch.h"
#include "station/start_stamp.h"

class QHostAddress;
class QSocketNotifier;
class QTcpServer;
class QTimer;

namespace kw::station {

class RemoteLink : public QObject {
  public:
    // What the client's messages do.
    class Station {
      public:
        virtual ~Station() = default;
        // "Kelpwave Start" (stamped when its bytes came) and "Kelpwave Abort", for the
        // start target.
        virtual void remote_start(const StartStamp& came) = 0;
        virtual void remote_abort() = 0;
        // Every message, as one line of the "From Start" box (UTF-8), kept until
        // remote_show.
        virtual void remote_line(const std::string& text) = 0;
        // Shows the lines kept since the last call: once a turn, however many came.
        virtual void remote_show() = 0;
        // A message holding "¤" (byte 0xA4): the ring tone.
        virtual void remote_ring() = 0;
        // The link's state changed.
        virtual void remote_status() = 0;
        // The stamp of a start that came at the moment `tick` (the system tick).
        virtual StartStamp start_stamp_at(int32_t tick) const = 0;
    };

    // Bytes that may wait unsent for a client; a client that reads nothing is let go
    // once this is reached, so the station's memory stays bounded.
    static constexpr int64_t kMaxUnsent = 1 << 20;
    // The link's work in one turn of the event loop, so that no client, however much it
    // sends, holds up the frames: bytes taken from the socket (in reads of kReadChunk),
    // messages handled and their text (the "From Start" box and the status are shown
    // once for them all, and they ring once), starts and aborts (each may write the
    // recording's header).
    static constexpr int64_t kReadPerTurn = 256 * 1024;
    static constexpr int64_t kReadChunk = 64 * 1024;
    static constexpr int kMessagesPerTurn = 4096;
    static constexpr size_t kTextPerTurn = 256 * 1024;
    static constexpr int kCommandsPerTurn = 8;
    // Received messages waiting their turn; beyond this nothing more is read, so the
    // client's sending waits in the network instead of in the station's memory.
    static constexpr size_t kMaxWaiting = 16384;
    // Bytes the socket takes from the network ahead of the link.
    static constexpr int64_t kSocketBuffer = 256 * 1024;
    // A ring asked for while the last one still sounds joins it.
    static constexpr int32_t kRingInterval = 1000;

    explicit RemoteLink(Station& station, QObject* parent = nullptr);
    ~RemoteLink() override;

    // Listens on the link's port (remote_link_port()); false, state 9, when it cannot
    // (listen_error() tells why).
    bool listen();
    std::string listen_error() const { return listen_error_; }
    // Closes the server and any client: state 0.
    void stop();
    // The text (UTF-8) and "%" to the client as ANSI bytes, while one is connected.
    void send(const std::string& text);

    // The socket state number (0 closed, 2 listening, 7 connected, 9 error).
    int16_t state() const;
    bool connected() const { return state() == 7; }
    // The port listened on (the bound one when asked for port 0); 0 when not listening.
    uint16_t port() const;
    // The connected client's socket, nullptr when none.
    QTcpSocket* client() const { return client_; }
    // Messages received and waiting their turn.
    size_t waiting() const { return pending_.size(); }
    // Bytes of the client's connection whose arrival is stamped.
    uint64_t bytes_arrived() const { return watch_ ? watch_->seen() : 0; }

  private:
    // Connections the keeper accepted (or, where it does not accept, the server).
    void take_accepted();
    void take_pending();
    // Judges an accepted peer: it becomes the client, replaces the client or is refused.
    void new_connection(QTcpSocket* s, std::unique_ptr<ArrivalWatch> watch);
    // The client's peer has closed: what it sent is taken, the socket let go; false when
    // taking it let the client go already.
    bool release_closed(QTcpSocket* s);
    struct Message {
        std::string text;
        StartStamp came;  // when its last byte arrived
    };
    // The stamp of a message whose last byte is byte `end` of the connection.
    StartStamp came_at(uint64_t end) const;
    // Takes what the client sent (at most `budget` bytes, a chunk at a time) into the
    // waiting messages while fewer than kMaxWaiting wait (past_cap: the client has gone,
    // take the rest).
    void take(int64_t budget, bool past_cap = false);
    // Frames bytes read from the client's connection into the waiting messages.
    void feed(std::string_view bytes);
    // Before the client's socket is let go (closed, replaced, let go): takes all it
    // sent that the link has not read, also a last message without its "%"; the number
    // of messages taken.
    size_t take_rest();
    // One turn: takes, handles the messages its budget allows, shows and rings once,
    // and asks for another turn while anything waits.
    void turn();
    void message(const Message& m, bool& shown, bool& ring);
    void ring();
    // The client has gone (closed, failed or let go): closed, then after 2000 ms
    // listening again. It may run inside a send, so the pause runs from the event loop
    // (relisten_), never as a wait inside the handler that was sending.
    void client_gone();
    void relisten();
    void let_go(const std::string& why);

    Station& station_;
    QTcpServer* server_ = nullptr;
    std::unique_ptr<ArrivalWatch::Acceptor> acceptor_;
    QSocketNotifier* accepted_ = nullptr;
    QPointer<QTcpSocket> client_;
    MessageFramer framer_;
    std::unique_ptr<ArrivalWatch> watch_;
    uint64_t taken_ = 0;  // bytes of the connection taken from the socket
    std::deque<Message> pending_;
    bool handling_ = false;
    bool taking_rest_ = false;
    QTimer* next_turn_ = nullptr;
    QTimer* relisten_ = nullptr;
    bool rung_ = false;
    int32_t last_ring_tick_ = 0;
    int16_t state_ = 0;
    std::string listen_error_;
};

// The port the link listens on (6002); tests ask for 0, a free one.
void set_remote_link_port(uint16_t port);
uint16_t remote_link_port();
// Whether a peer may use the link: one of the start-PC addresses of the setting
// ([Settings] start_pc_addresses, separated by "," ";" or blanks), or, when the setting
// is empty, a loopback or private-network address.
bool start_pc_allowed(const QHostAddress& peer, const std::string& setting);

// Fold kinds of the link's event log lines (kw::Write_Eventlog_Folded): the connections of
// one computer, for the first kConnectionLogHosts computers to connect; the connections of
// every further computer fold together (kOtherHostsKind), so that many addresses cost no
// more than one; and the commands refused after the start PC had gone.
std::string connection_log_kind(const std::string& host);
inline constexpr size_t kConnectionLogHosts = 4;
inline constexpr const char* kOtherHostsKind = "Remote link: connections of other computers";
inline constexpr const char* kRefusedAfterGoneKind =
    "Remote link: commands refused after the start PC had gone";

}  // namespace kw::station
