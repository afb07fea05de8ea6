// The capture window's side of the remote start link (tcp_link.h): the "Remote client"
// panel, what the start PC's messages do, the announcements and the Send button.
#include <QApplication>
#include <QGroupBox>
#include <QHostAddress>
#include <QMenuBar>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <algorithm>
#include <array>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_place.h"
#include "core/window_utils.h"
#include "platform/dialogs.h"
#include "platform/screens.h"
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
    arrange_panels_for_screen();
    // What the screen cannot hold scrolls into view.
    kw::fit_content_to_controls(*this);
    // Measured at the scroll area: the controls may be taller than the part shown.
    const QWidget* shown = centralWidget() ? centralWidget() : &client();
    const QRect used = client().childrenRect();
    const int border = (height() - shown->height()) + 10;
    resize(std::max(900, used.right() + 1 + 10), used.bottom() + 1 + border);
}

namespace {
// The remote panel's controls as designed (a wide row), or stacked in a narrow column.
void lay_out_remote(QGroupBox& panel, const std::array<QWidget*, 5>& parts, bool narrow) {
    // From Start, To Start, the text to send, Send, TCP Status.
    if (!narrow) {
        panel.resize(870, 190);
        parts[0]->setGeometry(6, 18, 300, 165);
        parts[1]->setGeometry(312, 18, 300, 165);
        parts[2]->setGeometry(620, 30, 240, 22);
        parts[3]->setGeometry(620, 58, 80, 28);
        parts[4]->setGeometry(620, 92, 240, 90);
    } else {
        panel.resize(310, 440);
        parts[0]->setGeometry(5, 18, 300, 140);
        parts[1]->setGeometry(5, 163, 300, 140);
        parts[2]->setGeometry(5, 310, 220, 22);
        parts[3]->setGeometry(230, 307, 75, 28);
        parts[4]->setGeometry(5, 342, 240, 90);
    }
    for (QWidget* frame : {parts[0], parts[1]})
        if (auto* box = frame->findChild<QPlainTextEdit*>())
            box->setGeometry(6, 18, frame->width() - 12, frame->height() - 25);
}
}  // namespace

void Form_capture_multi_file::arrange_panels_for_screen() {
    const QRect area = platform::screen_area(*this).available;
    // A screen that tells no area yet (the window manager still starting) decides nothing.
    if (area.width() < 100 || area.height() < 100) return;
    const int heats_bottom = panel[kPanels - 1].Frame_capture->geometry().bottom() + 1;
    const int chrome = kw::outer_rect(*this).height() - height();
    const int menu = menuBar()->isVisibleTo(this) ? menuBar()->sizeHint().height() : 0;
    const int room = area.height() - chrome - menu;
    const std::array<QWidget*, 5> remote_parts = {Frame_from_client, Frame_to_client, Text_to_send,
                                                  Command_send, Frame_TCP_status};
    const bool remote = !Frame_Remote->isHidden();
    const bool box_panel = !Frame_Control_box->isHidden();
    // As designed: the camera row below the heat panels, then the box's validation panel
    // (below the row, not over heat C), then the remote panel.
    const int row = heats_bottom + 10;
    int below = row + 90;
    if (box_panel) below += Frame_Control_box->height() + 10;
    if (remote) below += 190 + 10;
    // In marathon mode the registration window takes the room beside this window.
    const bool beside = below > room && !g_Marathon_Mode && area.width() >= 890 + 310 + 10;
    if (!beside) {
        Frame_camera_monitor->move(10, row);
        Frame_PC_time->move(320, row);
        Command_marathon_replay->move(800, row);
        Shape_circle->move(870, row + 60);
        int y = row + 90;
        Frame_Control_box->move(10, y);
        if (box_panel) y += Frame_Control_box->height() + 10;
        lay_out_remote(*Frame_Remote, remote_parts, false);
        Frame_Remote->move(10, y);
        return;
    }
    // Too low: the camera row and the remote panel in a column right of the heat panels,
    // all the race needs on the screen at once; the validation panel below the heats.
    const int x = 890;
    const int top = panel[0].Frame_capture->y();
    Frame_camera_monitor->move(x, top);
    Frame_PC_time->move(x, top + 85);
    Command_marathon_replay->move(x + 130, top + 85);
    Shape_circle->move(x + 220, top + 90);
    lay_out_remote(*Frame_Remote, remote_parts, true);
    Frame_Remote->move(x, top + 150);
    Frame_Control_box->move(10, row);
}

void Form_capture_multi_file::Do_Ring() {
    PlaySOUND(m_Ring_Tone, false);
}
