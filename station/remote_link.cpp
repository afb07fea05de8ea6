// The capture window's side of the remote start link (tcp_link.h): the "Remote client"
// panel, what the start PC's messages do, the announcements and the Send button.
#include <QApplication>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QScrollBar>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_place.h"
#include "core/window_utils.h"
#include "platform/dialogs.h"
#include "station/capture_window.h"

namespace dlg = platform::dialogs;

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
        // Read-only to the operator: keys beep and are dropped. No stop of Tab, which
        // leaves a box clicked into.
        box->installEventFilter(this);
        box->setFocusPolicy(Qt::ClickFocus);
        box->setTabChangesFocus(true);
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
        if (!remote_link_.listen()) dlg::MsgBox("WinSock error" + remote_link_.listen_error());
    });
}

void Form_capture_multi_file::Stop_Winsock_listen() {
    remote_link_.stop();
}

void Form_capture_multi_file::remote_start(const kw::station::StartStamp& came) {
    Handle_Start_Event(m_Active_Start_Heat, Origin::remote, &came);
}

void Form_capture_multi_file::remote_abort() {
    Handle_Abort(m_Active_Start_Heat, Origin::remote);
}

void Form_capture_multi_file::remote_line(const std::string& text) {
    if (m_Lines_From_Client) m_Lines_From_Client->Add_Line(text);
}

void Form_capture_multi_file::remote_show() {
    if (m_Lines_From_Client) Display_Lines(*m_Lines_From_Client, *Text_from_client);
}

void Form_capture_multi_file::remote_ring() {
    Do_Ring();
}

void Form_capture_multi_file::remote_status() {
    Update_TCP_Status();
}

void Form_capture_multi_file::Winsock_Send(const std::string& text) {
    remote_link_.send(text);
}

void Form_capture_multi_file::answer_refusal(int16_t i, const std::string& text) {
    const std::string caption = panel[idx(i)].Frame_capture->title().toStdString();
    Trace_String("*Remote command refused: " + caption + " " + text);
    // A start PC that closed after sending (a flood of repeated starts) is answered in the
    // log: a message box per command would hold the station until clicked away.
    if (!client_connected()) {
        // The refusals of one gone connection are summed in the log.
        kw::Write_Eventlog_Folded(
            kw::station::kRefusedAfterGoneKind,
            "Remote link: the start PC has gone; its command refused: " + caption + " " + text);
        return;
    }
    Winsock_Send(Now_Time_Text() + " " + caption + " " + text + "#");
}

void Form_capture_multi_file::Send_Active_Heat_Message() {
    kw::trapped("Send_Active_Heat_Message of Sub Form_capture_multi_file", [&] {
        if (!client_connected() || !valid(m_Active_Start_Heat)) return;
        const int16_t i = m_Active_Start_Heat;
        std::string id = panel[idx(i)].Text_Heat_ID->text().toStdString();
        if (id.empty()) id = "No ID";
        std::string state = "/Not Initiated";
        if (heat_state(i).started())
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
    Scroll_To_Bottom(box);
    Scroll_Textbox_Lines(box, -1);
}

void Form_capture_multi_file::Scroll_To_Bottom(QPlainTextEdit& box) {
    box.verticalScrollBar()->setValue(box.verticalScrollBar()->maximum());
}

void Form_capture_multi_file::Scroll_Textbox_Lines(QPlainTextEdit& box, int16_t lines) {
    // A plain text box scrolls by lines. The focus stays where it is: taking it would let
    // go of a button being pressed.
    QScrollBar* bar = box.verticalScrollBar();
    bar->setValue(bar->value() + lines);
}

void Form_capture_multi_file::Text_To_Client_KeyPress() {
    QApplication::beep();
}

void Form_capture_multi_file::Text_from_client_KeyPress() {
    QApplication::beep();
}

void Form_capture_multi_file::Text_to_send_MouseDown(Qt::MouseButton button) {
    if (button == Qt::RightButton)
        Text_to_send->setText("This is a test message from the goal house!");
}

void Form_capture_multi_file::Update_TCP_Status() {
    if (!item_tcp || !item_tcp->isChecked()) return;
    Label_tcp_status->setText(
        QString::fromStdString(kw::station::Winsock_State_Text(winsock_state())));
}

void Form_capture_multi_file::Check_TCP_Active() {
    // Our camera monitor sits below the third heat panel, so it stays in view either way.
    const QWidget* last = Frame_Remote->isHidden() ? static_cast<QWidget*>(Frame_camera_monitor)
                                                   : static_cast<QWidget*>(Frame_Remote);
    // The panel scrolls into view where the screen is too low for the window to show it.
    kw::fit_content_to_controls(*this);
    // Measured at the scroll area: the controls may be taller than the part shown.
    const QWidget* shown = centralWidget() ? centralWidget() : &client();
    const int border = (height() - shown->height()) + 10;
    resize(width(), last->geometry().bottom() + 1 + border);
}

void Form_capture_multi_file::Do_Ring() {
    PlaySOUND(m_Ring_Tone, false);
}
