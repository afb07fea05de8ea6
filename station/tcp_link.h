#pragma once
// The remote start link: a TCP server for the PC at the start (one client at a time).
// It cuts what the client sends into messages at "%", turns "Kelpwave Start", "Kelpwave
// Abort" and the ring byte into calls on the station (the capture window) and sends the
// station's lines, each ended by "%". It holds no widget, so tests drive it with a
// QTcpSocket client alone.
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <cstdint>
#include <deque>
#include <string>

#include "race/remote_text.h"

class QHostAddress;
class QTcpServer;

namespace kw::station {

class RemoteLink : public QObject {
  public:
    // What the client's messages do.
    class Station {
      public:
        virtual ~Station() = default;
        // "Kelpwave Start" and "Kelpwave Abort", for the start target.
        virtual void remote_start() = 0;
        virtual void remote_abort() = 0;
        // Every message, as one line of the "From Start" box (UTF-8).
        virtual void remote_line(const std::string& text) = 0;
        // A message holding "¤" (byte 0xA4): the ring tone.
        virtual void remote_ring() = 0;
        // The link's state changed.
        virtual void remote_status() = 0;
    };

    // Bytes that may wait unsent for a client; a client that reads nothing is let go
    // once this is reached, so the station's memory stays bounded.
    static constexpr int64_t kMaxUnsent = 1 << 20;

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

  private:
    void new_connection();
    void ready_read();
    void message(const std::string& message);
    // The client has gone (closed, failed or let go): closed, then after 2000 ms
    // listening again.
    void client_gone();
    void let_go(const std::string& why);

    Station& station_;
    QTcpServer* server_ = nullptr;
    QPointer<QTcpSocket> client_;
    MessageFramer framer_;
    std::deque<std::string> pending_;
    bool handling_ = false;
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

}  // namespace kw::station
