// The control box: its start line (armed by the arming switch), start button and
// capture switch drive the heats; output 0 echoes the start line; the validation panel
// shows the inputs live.
#include <QApplication>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "marathon/registration_window.h"
#include "platform/clock.h"
#include "platform/control_box.h"
#include "platform/dialogs.h"
#include "station/capture_window.h"

namespace dlg = platform::dialogs;
namespace gdi = platform::gdi;

namespace {

// Inputs are ignored this long after the window's load and after an attach, so the
// burst of reports that follows an attach starts nothing.
constexpr int32_t kLockOut = 5000;
// Rounds of re-reading the inputs after a handler during which more changes came.
constexpr int kMaxReReads = 8;

const char* tf(bool b) {
    return b ? "True" : "False";
}

void fill(QLabel* l, const char* css_colour) {
    l->setProperty("kw_colour", css_colour);
    l->setStyleSheet(QString("background-color: %1").arg(css_colour));
}

}  // namespace

void Form_capture_multi_file::build_control_box_panel() {
    Command_phidget = new QPushButton(&client());
    Command_phidget->setObjectName("Command_phidget");
    Command_phidget->setGeometry(710, 20, 30, 30);
    Command_phidget->setFlat(true);
    Command_phidget->setAutoFillBackground(true);

    Frame_Control_box = new QGroupBox("Control Box validation", &client());
    Frame_Control_box->setObjectName("Frame_Control_box");
    Frame_Control_box->setGeometry(320, 600, 560, 150);
    Frame_Control_box->setAutoFillBackground(true);
    Frame_Control_box->hide();
    QWidget* f = Frame_Control_box;
    Label_remote = new QLabel("Remote", f);
    Label_remote->setObjectName("Label_remote");
    Label_remote->setAlignment(Qt::AlignCenter);
    Label_remote->setGeometry(10, 25, 70, 40);
    for (size_t k = 0; k < 2; ++k) {
        Frame_toggle[k] = new QGroupBox(k == 0 ? "Arm" : "Capture", f);
        Frame_toggle[k]->setGeometry(90 + static_cast<int>(k) * 90, 20, 80, 70);
        Shape_on[k] = new QLabel("On", Frame_toggle[k]);
        Shape_on[k]->setObjectName(k == 0 ? "Shape_on_0" : "Shape_on_1");
        Shape_on[k]->setGeometry(10, 20, 60, 20);
        Shape_on[k]->setStyleSheet("background-color: rgb(0,255,0)");
        Shape_off[k] = new QLabel("Off", Frame_toggle[k]);
        Shape_off[k]->setObjectName(k == 0 ? "Shape_off_0" : "Shape_off_1");
        Shape_off[k]->setGeometry(10, 44, 60, 20);
        Shape_off[k]->setStyleSheet("background-color: rgb(128,128,128)");
    }
    Shape_Button = new QLabel(f);
    Shape_Button->setObjectName("Shape_Button_0");
    Shape_Button->setGeometry(280, 30, 40, 40);
    Picture_LED = new platform::PictureBox("Picture_LED", f);
    Picture_LED->setObjectName("Picture_LED");
    Picture_LED->setGeometry(340, 25, 48, 48);
    Picture_LED->set_image_size(48, 48);
    Picture_LED->MouseDown = [this](int, int, int, int) {
        m_LED_Pressed = true;
        Draw_LED();
    };
    Picture_LED->MouseUp = [this](int, int, int, int) {
        m_LED_Pressed = false;
        Draw_LED();
    };
    Label_cb_version = new QLabel("Kelpwave Control Box ", f);
    Label_cb_version->setGeometry(10, 100, 200, 18);
    Label_attached = new QLabel(f);
    Label_attached->setObjectName("Label_attached");
    Label_attached->setGeometry(220, 100, 150, 18);
    Label_serial = new QLabel(f);
    Label_serial->setObjectName("Label_serial");
    Label_serial->setGeometry(380, 100, 160, 18);
}

void Form_capture_multi_file::create_phidget() {
    kw::trapped("Form_Load of Form Form_capture_multi_file", [&] {
        release_phidget();
        obj_phidget_ = platform::control_box::create_kit();
        if (!obj_phidget_) return;
        obj_phidget_->Attach = [this] { obj_phidget_OnAttach(); };
        obj_phidget_->Detach = [this] { obj_phidget_OnDetach(); };
        obj_phidget_->InputChange = [this](int index, bool state) {
            obj_phidget_OnInputChange(index, state);
        };
        obj_phidget_->open();
    });
}

void Form_capture_multi_file::release_phidget() {
    if (!obj_phidget_) return;
    obj_phidget_->Attach = nullptr;
    obj_phidget_->Detach = nullptr;
    obj_phidget_->InputChange = nullptr;
    obj_phidget_->close();
    obj_phidget_.reset();
    p_Phidget_Attached = false;
}

void Form_capture_multi_file::obj_phidget_OnInputChange(int32_t index, bool state) {
    if (g_Exiting) return;
    if (m_Input_Busy) {
        // Not lost: the inputs are read again when the running handler ends.
        m_Input_Missed = true;
        Trace_String("*obj_phidget_OnInputChange while busy, index = " + std::to_string(index));
        return;
    }
    m_Input_Busy = true;
    handle_input_change(index, state);
    for (int round = 0; m_Input_Missed && round < kMaxReReads && !g_Exiting; ++round) {
        m_Input_Missed = false;
        if (!obj_phidget_ || !obj_phidget_->IsAttached()) break;
        for (int32_t k = 0; k < static_cast<int32_t>(m_Input_Seen.size()); ++k) {
            const bool now = obj_phidget_->InputState(k);
            if (now != m_Input_Seen[static_cast<size_t>(k)]) handle_input_change(k, now);
        }
    }
    m_Input_Missed = false;
    m_Input_Busy = false;
}

void Form_capture_multi_file::handle_input_change(int32_t index, bool state) {
    if (index >= 0 && index < static_cast<int32_t>(m_Input_Seen.size()))
        m_Input_Seen[static_cast<size_t>(index)] = state;
    kw::trapped("obj_phidget_OnInputChange of Form Form_capture_multi_file", [&] {
        Trace_String("*obj_phidget_OnInputChange, index = " + std::to_string(index) +
                     " NewState = " + tf(state) +
                     " p_Phidget_Attached = " + tf(p_Phidget_Attached));
        const int32_t now = Get_Mill_Time();
        if (platform::clock::tick_diff(now, m_Load_Tick) < kLockOut ||
            (m_Attached_Once && platform::clock::tick_diff(now, m_Attach_Tick) < kLockOut))
            return;
        if (!Frame_Control_box->isHidden()) {
            Display_Control_Box();
            return;
        }
        platform::control_box::InterfaceKit& box = *obj_phidget_;
        if (box.IsAttached()) p_Phidget_Attached = true;
        switch (index) {
            case 0:
                if (box.InputState(1) && box.InputState(0) != m_Input0_At_Arming)
                    Handle_Start_Event(m_Active_Start_Heat);
                Set_Phidget_State(0, box.InputState(0));
                break;
            case 1:
                if (state) m_Input0_At_Arming = box.InputState(0);
                break;
            case 2:
                if (g_Marathon_Mode) {
                    // The press marks the start; the release a moment later must not
                    // move it.
                    if (state)
                        if (auto* reg = kw::marathon::registration_window_if_loaded())
                            reg->Start_From_box();
                } else if (state)
                    Handle_Start_Event(m_Active_Start_Heat);
                else
                    Handle_start_mouseup(m_Active_Start_Heat);
                break;
            case 5:
                if (state)
                    Handle_Capture_Start(m_Active_Heat);
                else
                    Handle_Capture_End(m_Active_Heat);
                break;
            default:
                break;
        }
        Trace_String("*obj_phidget_OnInputChange end , index = " + std::to_string(index));
    });
}

void Form_capture_multi_file::obj_phidget_OnAttach() {
    if (g_Exiting) return;
    kw::trapped("obj_phidget_OnAttach of Form Form_capture_multi_file", [&] {
        Trace_String("*obj_phidget_OnAttach start");
        Command_phidget->setStyleSheet("background-color: rgb(0,255,0)");
        Command_phidget->setProperty("kw_colour", "green");
        Command_phidget->setToolTip("Control box attached");
        m_Attach_Tick = Get_Mill_Time();
        m_Attached_Once = true;
        p_Phidget_Attached = true;
        g_Phidget_Serial = std::to_string(obj_phidget_->SerialNumber());
        Trace_String("*obj_phidget_OnAttach serial = " + g_Phidget_Serial);
        // What the inputs are now is the starting point; the burst after an attach is
        // ignored anyway.
        for (int32_t k = 0; k < static_cast<int32_t>(m_Input_Seen.size()); ++k)
            m_Input_Seen[static_cast<size_t>(k)] = obj_phidget_->InputState(k);
        if (!Frame_Control_box->isHidden()) {
            Display_Control_Box();
            return;
        }
        Update_Control_Box_Led();
    });
}

void Form_capture_multi_file::obj_phidget_OnDetach() {
    if (g_Exiting) return;
    kw::trapped("obj_phidget_OnDetach of Form Form_capture_multi_file", [&] {
        p_Phidget_Attached = false;
        g_Phidget_Serial.clear();
        Command_phidget->setStyleSheet("background-color: rgb(0,0,0)");
        Command_phidget->setProperty("kw_colour", "black");
        Command_phidget->setToolTip("Control box not connected");
        if (!Frame_Control_box->isHidden()) Display_Control_Box();
    });
}

void Form_capture_multi_file::Update_Control_Box_Led() {
    if (p_Phidget_Attached && !g_Exiting && obj_phidget_)
        Set_Phidget_State(0, obj_phidget_->InputState(0));
}

void Form_capture_multi_file::Set_Phidget_State(int16_t output, bool state) {
    // The library passed the start-up's version check, so every accepted version may
    // switch the output.
    try {
        if (!p_Phidget_Attached || !obj_phidget_ || !obj_phidget_->IsAttached()) return;
        obj_phidget_->OutputState(output, state);
    } catch (...) {
    }
}

void Form_capture_multi_file::Draw_LED() {
    kw::trapped("Draw_LED of Form Form_capture_multi_file", [&] {
        Picture_LED->Cls();
        gdi::Surface& s = Picture_LED->hDC();
        s.pen.width = 2;
        s.pen.colour = gdi::RGB(0, 0, 0);
        const bool on = m_LED_Pressed || (obj_phidget_ && obj_phidget_->InputState(0));
        s.brush.hollow = false;
        s.brush.colour = on ? gdi::RGB(255, 255, 0) : gdi::RGB(100, 100, 100);
        const int w = Picture_LED->ScaleWidth(), h = Picture_LED->ScaleHeight();
        const int r = w / 3;
        gdi::Ellipse(s, w / 2 - r, h / 2 - r, w / 2 + r, h / 2 + r);
        Picture_LED->Refresh();
        Set_Phidget_State(0, on);
    });
}

void Form_capture_multi_file::Display_Control_Box() {
    kw::trapped("Display_Control_Box of Form Form_capture_multi_file", [&] {
        Trace_String("*Display_Control_Box start");
        platform::control_box::InterfaceKit* box = obj_phidget_.get();
        const bool attached = box && box->IsAttached();
        const auto in = [&](int k) { return attached && box->InputState(k); };
        fill(Label_remote, in(0) ? "rgb(255,0,0)" : "rgb(0,255,0)");
        Trace_String("*Display_Control_Box 1");
        Shape_on[0]->setVisible(in(1));
        Shape_off[0]->setVisible(!in(1));
        Trace_String("*Display_Control_Box 2");
        Shape_on[1]->setVisible(in(5));
        Shape_off[1]->setVisible(!in(5));
        Trace_String("*Display_Control_Box 3");
        fill(Shape_Button, in(2) ? "rgb(255,0,0)" : "rgb(0,255,0)");
        Trace_String("*Display_Control_Box 4");
        Draw_LED();
        if (attached) {
            Label_attached->setText("Box attached");
            Label_serial->setText(QString("Serial: ") + QString::number(box->SerialNumber()));
            Label_serial->setStyleSheet("color: rgb(0,128,0)");
        } else {
            Label_attached->setText("Box not attached");
            Label_serial->setText("");
            fill(Shape_Button, "palette(button)");
            fill(Label_remote, "palette(button)");
        }
        Frame_Control_box->raise();
        Trace_String("*Display_Control_Box end");
    });
}

void Form_capture_multi_file::item_test_control_box_Click() {
    kw::trapped("item_test_control_box_Click of Form Form_capture_multi_file", [&] {
        if (item_test_control_box->isChecked()) {
            Frame_Control_box->show();
            Display_Control_Box();
        } else {
            Frame_Control_box->hide();
        }
    });
}

void Form_capture_multi_file::Check_Capture_Switch() {
    kw::trapped("Check_Capture_Switch of Form Form_capture_multi_file", [&] {
        if (p_Phidget_Attached && obj_phidget_ && obj_phidget_->InputState(5)) {
            QApplication::beep();
            dlg::MsgBox("NB: Capture switch is in On position!");
        }
    });
}
