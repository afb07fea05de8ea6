// The remote start link: a TCP server for the PC at the start, which sends start and
// abort commands for the start target and chat lines, and is told which heat is armed
// and what became of it. Messages end with "%" both ways.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QApplication>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_utils.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "station/capture_window.h"

namespace dlg = platform::dialogs;

namespace {

uint16_t& port_slot() {
    static uint16_t port = 6002;
    return port;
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

}  // namespace

namespace kw::station {

void set_remote_link_port(uint16_t port) {
    port_slot() = port;
}
uint16_t remote_link_port() {
    return port_slot();
}

bool start_pc_allowed(const QHostAddress& peer_in, const std::string& setting) {
    const QHostAddress peer = plain(peer_in);
    const auto listed = listed_addresses(setting);
    bool named = false;
    for (const char c : setting) named = named || (c != ' ' && c != ',' && c != ';' && c != '\t');
    if (named) {
        for (const auto& a : listed)
            if (a == peer) return true;
        return false;
    }
    if (peer.isLoopback() || peer.isLinkLocal()) return true;
    for (const auto& [net, bits] :
         {std::pair{"10.0.0.0", 8}, {"172.16.0.0", 12}, {"192.168.0.0", 16}, {"fc00::", 7}})
        if (peer.isInSubnet(QHostAddress(net), bits)) return true;
    return false;
}

}  // namespace kw::station

void Form_capture_multi_file::build_remote_panel() {
    Frame_Remote = new QGroupBox("Remote client", &client());
    Frame_Remote->setObjectName("Frame_Remote");
    Frame_Remote->setGeometry(10, 760, 870, 190);
    Frame_Remote->hide();
    const auto text_box = [&](QGroupBox*& frame, QPlainTextEdit*& box, const char* caption,
                              const char* name, int x) {
        frame = new QGroupBox(caption, Frame_Remote);
        frame->setGeometry(x, 18, 300, 165);
        box = new QPlainTextEdit(frame);
        box->setObjectName(name);
        box->setGeometry(6, 18, 288, 140);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Read-only to the operator: keys beep and are dropped.
        box->installEventFilter(this);
    };
    text_box(Frame_from_client, Text_from_client, "From Start", "Text_from_client", 6);
    text_box(Frame_to_client, Text_To_Client, "To Start", "Text_To_Client", 312);
    Text_to_send = new QLineEdit(Frame_Remote);
    Text_to_send->setObjectName("Text_to_send");
    Text_to_send->setGeometry(620, 30, 240, 22);
    Text_to_send->installEventFilter(this);
    Command_send = new QPushButton("Send", Frame_Remote);
    Command_send->setObjectName("Command_send");
    Command_send->setGeometry(620, 58, 80, 28);
    connect(Command_send, &QPushButton::clicked, this, [this] { Command_send_Click(); });
    Frame_TCP_status = new QGroupBox("TCP Status", Frame_Remote);
    Frame_TCP_status->setGeometry(620, 92, 240, 90);
    Label_winsock_status = new QLabel("WinSock status", Frame_TCP_status);
    Label_winsock_status->setGeometry(6, 18, 110, 18);
    Label_tcp_status = new QLabel(Frame_TCP_status);
    Label_tcp_status->setObjectName("Label_tcp_status");
    Label_tcp_status->setGeometry(120, 18, 115, 18);
    Label_addr = new QLabel("Local IP address", Frame_TCP_status);
    Label_addr->setGeometry(6, 44, 110, 18);
    Label_local_ip = new QLabel(Frame_TCP_status);
    Label_local_ip->setObjectName("Label_local_ip");
    Label_local_ip->setGeometry(120, 44, 115, 18);
}

uint16_t Form_capture_multi_file::link_port() const {
    return link_server_ && link_server_->isListening() ? link_server_->serverPort() : 0;
}

int16_t Form_capture_multi_file::winsock_state() const {
    if (link_client_ && link_client_->state() == QAbstractSocket::ConnectedState) return 7;
    return link_state_ == 7 ? 0 : link_state_;
}

void Form_capture_multi_file::set_link_state(int16_t state) {
    link_state_ = state;
}

void Form_capture_multi_file::item_tcp_Click() {
    kw::trapped("item_tcp_Click of Form Form_capture_multi_file", [&] {
        // The item's check mark has toggled with the click.
        Frame_Remote->setVisible(item_tcp->isChecked());
        if (item_tcp->isChecked()) {
            Start_Winsock_Listen();
            m_Lines_From_Client = std::make_unique<Class_rolling_text>();
            m_Lines_To_Client = std::make_unique<Class_rolling_text>();
            m_Lines_From_Client->Set_Lines(10);
            m_Lines_To_Client->Set_Lines(10);
            QString ip;
            for (const QHostAddress& a : QNetworkInterface::allAddresses())
                if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
                    ip = a.toString();
                    break;
                }
            Label_local_ip->setText(ip.isEmpty() ? "127.0.0.1" : ip);
        } else {
            Stop_Winsock_listen();
            m_Lines_From_Client.reset();
        }
        Update_TCP_Status();
        Check_TCP_Active();
    });
}

void Form_capture_multi_file::Start_Winsock_Listen() {
    kw::trapped("Start_Winsock_Listen of Sub Form_capture_multi_file", [&] {
        if (!link_server_) {
            link_server_ = new QTcpServer(this);
            connect(link_server_, &QTcpServer::newConnection, this,
                    [this] { link_new_connection(); });
        }
        if (link_server_->isListening()) return;
        if (!link_server_->listen(QHostAddress::Any, kw::station::remote_link_port())) {
            set_link_state(9);
            const std::string why = link_server_->errorString().toStdString();
            Write_Eventlog("Remote link: cannot listen on port " +
                           std::to_string(kw::station::remote_link_port()) + ": " + why);
            dlg::MsgBox("WinSock error" + std::to_string(link_server_->serverError()) + why);
            return;
        }
        set_link_state(2);
    });
}

void Form_capture_multi_file::Stop_Winsock_listen() {
    if (link_server_) link_server_->close();
    if (link_client_) {
        QTcpSocket* s = link_client_;
        link_client_ = nullptr;
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
    link_framer_.clear();
    set_link_state(0);
}

void Form_capture_multi_file::link_new_connection() {
    kw::trapped("Winsock1_ConnectionRequest of Form Form_capture_multi_file", [&] {
        while (QTcpSocket* s = link_server_->nextPendingConnection()) {
            const std::string who = peer_text(*s);
            const std::string setting = allowed_setting();
            const auto refuse = [&](const std::string& why) {
                Write_Eventlog("Remote link: refused " + who + " (" + why + ")");
                s->abort();
                s->deleteLater();
            };
            if (!kw::station::start_pc_allowed(s->peerAddress(), setting)) {
                refuse("not a start PC address");
                continue;
            }
            if (link_client_ && link_client_->state() == QAbstractSocket::ConnectedState) {
                // The start PC coming back replaces its old, possibly dead, connection;
                // another computer waits until the start PC has gone.
                const bool named =
                    !setting.empty() && setting.find_first_not_of(" ,;\t") != std::string::npos;
                if (!named && !same_host(s->peerAddress(), link_client_->peerAddress())) {
                    refuse("another client is connected");
                    continue;
                }
                Write_Eventlog("Remote link: " + who + " replaces " + peer_text(*link_client_));
                QTcpSocket* old = link_client_;
                link_client_ = nullptr;
                old->disconnect(this);
                old->abort();
                old->deleteLater();
            }
            link_framer_.clear();
            link_client_ = s;
            keep_alive(*s);
            connect(s, &QTcpSocket::readyRead, this, [this] { link_ready_read(); });
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                if (link_client_ == s) link_disconnected();
            });
            connect(s, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError e) {
                if (link_client_ != s || e == QAbstractSocket::RemoteHostClosedError) return;
                Write_Eventlog("Remote link: error " + std::to_string(e) + " " +
                               s->errorString().toStdString());
            });
            Write_Eventlog("Remote link: accepted " + who);
            set_link_state(7);
        }
        Update_TCP_Status();
    });
}

void Form_capture_multi_file::link_disconnected() {
    kw::trapped("Winsock1_Close of Form Form_capture_multi_file", [&] {
        QTcpSocket* s = link_client_;
        link_client_ = nullptr;
        if (s) {
            Write_Eventlog("Remote link: " + peer_text(*s) + " closed the connection");
            s->disconnect(this);
            s->deleteLater();
        }
        link_framer_.clear();
        const bool listening = link_server_ && link_server_->isListening();
        set_link_state(0);
        Update_TCP_Status();
        Do_Sleep(2000, true);
        // The start PC may have come back meanwhile.
        if (winsock_state() != 7 && listening) set_link_state(2);
        Update_TCP_Status();
    });
}

void Form_capture_multi_file::link_ready_read() {
    kw::trapped("Winsock1_DataArrival of Form Form_capture_multi_file", [&] {
        if (!link_client_) return;
        const QByteArray data = link_client_->readAll();
        auto r =
            link_framer_.feed(std::string_view(data.constData(), static_cast<size_t>(data.size())));
        for (int k = 0; k < r.oversized; ++k) {
            Write_Eventlog("Remote link: a message over " +
                           std::to_string(kw::station::MessageFramer::kMaxMessage) +
                           " characters was dropped");
            Winsock_Send(Now_Time_Text() + " Message too long, not taken!#");
        }
        pending_link_messages_.insert(pending_link_messages_.end(),
                                      std::make_move_iterator(r.messages.begin()),
                                      std::make_move_iterator(r.messages.end()));
        // A message box opened by a command lets further data arrive: it waits its turn.
        if (link_handling_) return;
        link_handling_ = true;
        while (!pending_link_messages_.empty()) {
            const std::string m = std::move(pending_link_messages_.front());
            pending_link_messages_.pop_front();
            kw::trapped("Winsock1_DataArrival of Form Form_capture_multi_file",
                        [&] { link_message(m); });
        }
        link_handling_ = false;
    });
}

void Form_capture_multi_file::link_message(const std::string& message) {
    if (message.empty()) return;
    if (kw::station::is_command(message, "Kelpwave Start"))
        Handle_Start_Event(m_Active_Start_Heat, Origin::remote);
    else if (kw::station::is_command(message, "Kelpwave Abort"))
        Handle_Abort(m_Active_Start_Heat, Origin::remote);
    if (m_Lines_From_Client) {
        m_Lines_From_Client->Add_Line(platform::cp1252::to_utf8(message));
        Display_Lines(*m_Lines_From_Client, *Text_from_client);
    }
    Update_TCP_Status();
    if (message.find('\xA4') != std::string::npos) Do_Ring();
}

void Form_capture_multi_file::Winsock_Send(const std::string& text) {
    if (!client_connected()) return;
    const std::string bytes = platform::cp1252::from_utf8(text) + "%";
    link_client_->write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void Form_capture_multi_file::answer_refusal(int16_t i, const std::string& text) {
    const std::string caption = panel[idx(i)].Frame_capture->title().toStdString();
    Trace_String("*Remote command refused: " + caption + " " + text);
    Winsock_Send(Now_Time_Text() + " " + caption + " " + text + "#");
}

void Form_capture_multi_file::Send_Active_Heat_Message() {
    kw::trapped("Send_Active_Heat_Message of Sub Form_capture_multi_file", [&] {
        if (!client_connected() || !valid(m_Active_Start_Heat)) return;
        const int16_t i = m_Active_Start_Heat;
        std::string id = panel[idx(i)].Text_Heat_ID->text().toStdString();
        if (id.empty()) id = "No ID";
        std::string state = "/Not Initiated";
        if (start_pc_mill(i) > 0)
            state = "/Started!";
        else if (file_initiated(i))
            state = "/Initiated";
        const std::string line = Now_Time_Text() + "Kelpwave Active Heat/" + id + state;
        Winsock_Send(line);
        if (m_Lines_To_Client) {
            m_Lines_To_Client->Add_Line(line);
            Display_Lines(*m_Lines_To_Client, *Text_To_Client);
        }
    });
}

void Form_capture_multi_file::Command_send_Click() {
    kw::trapped("Command_send_Click of Form Form_capture_multi_file", [&] {
        if (!client_connected()) {
            QApplication::beep();
            return;
        }
        const std::string line = Now_Time_Text() + " " + Text_to_send->text().toStdString();
        Winsock_Send(line + "%");
        if (m_Lines_To_Client) {
            m_Lines_To_Client->Add_Line(line);
            Display_Lines(*m_Lines_To_Client, *Text_To_Client);
        }
    });
}

void Form_capture_multi_file::Display_Lines(const Class_rolling_text& lines, QPlainTextEdit& box) {
    QString text;
    for (int16_t i = 1; i <= lines.Num_Used_Lines(); ++i)
        text += QString::fromStdString(lines.Text_line(i)) + "\r\n";
    box.setPlainText(text);
    // The newest line on the last visible row.
    box.verticalScrollBar()->setValue(box.verticalScrollBar()->maximum());
    box.verticalScrollBar()->setValue(box.verticalScrollBar()->maximum() - 1);
    // The focus stays where it is: taking it would let go of a button being pressed.
}

void Form_capture_multi_file::Update_TCP_Status() {
    if (!item_tcp || !item_tcp->isChecked()) return;
    Label_tcp_status->setText(
        QString::fromStdString(kw::station::Winsock_State_Text(winsock_state())));
}

void Form_capture_multi_file::Check_TCP_Active() {
    // Our camera monitor sits below the third heat panel, so it stays in view either way.
    const int border = (height() - client().height()) + 10;
    const QWidget* last = Frame_Remote->isHidden() ? static_cast<QWidget*>(Frame_camera_monitor)
                                                   : static_cast<QWidget*>(Frame_Remote);
    resize(width(), last->geometry().bottom() + 1 + border);
}

void Form_capture_multi_file::Do_Ring() {
    PlaySOUND(m_Ring_Tone, false);
}
