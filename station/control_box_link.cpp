// The capture window's side of the control box: what the box link (box_link.h) drives,
// the status square, the LED picture and the validation panel, which shows the inputs
// live.
#include <QApplication>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/trace.h"
#include "marathon/registration_window.h"
#include "platform/dialogs.h"
#include "station/capture_window.h"

namespace dlg = platform::dialogs;
namespace gdi = platform::gdi;

namespace {

// Keeps the colour twice: the stylesheet paints it, and the kw_colour property holds the bare text
// so it can be read back without parsing a stylesheet. The text must be valid as a stylesheet
// background, such as "rgb(255,0,0)" or "palette(button)".
void fill(QLabel* l, const char* css_colour) {
    l->setProperty("kw_colour", css_colour);
    l->setStyleSheet(QString("background-color: %1").arg(css_colour));
}

}  // namespace

// Must run before the other methods here that touch these widgets, since they use the pointers
// without a null check. Each widget is given a Qt parent, which deletes it, so nothing here is
// freed by hand.
void Form_capture_multi_file::build_control_box_panel() {
    Command_phidget = new QPushButton(&client());
    Command_phidget->setObjectName("Command_phidget");
    Command_phidget->setGeometry(710, 20, 30, 30);
    Command_phidget->setFlat(true);
    Command_phidget->setAutoFillBackground(true);

    Frame_Control_box = new QGroupBox("Control Box validation", &client());
    Frame_Control_box->setObjectName("Frame_Control_box");
    Frame_Control_box->setGeometry(10, 760, 560, 150);
    Frame_Control_box->setAutoFillBackground(true);
    // Starts hidden; item_test_control_box_Click shows it, and box_panel_shown reports that
    // choice.
    Frame_Control_box->hide();
    QWidget* f = Frame_Control_box;
    Label_remote = new QLabel("Remote", f);
    Label_remote->setObjectName("Label_remote");
    Label_remote->setAlignment(Qt::AlignCenter);
    Label_remote->setGeometry(10, 25, 70, 40);
    // Index 0 is Arm at x = 90 and index 1 is Capture at x = 180. Both lamps of a pair exist from
    // the start, and Display_Control_Box shows one and hides the other.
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
    Picture_LED->MouseDown = [this](int, int, int, int) { Picture_LED_MouseDown(); };
    Picture_LED->MouseUp = [this](int, int, int, int) { Picture_LED_MouseUp(); };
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
    kw::trapped("Form_Load of Form Form_capture_multi_file", [&] { box_link_.open(m_Load_Tick); });
}

void Form_capture_multi_file::release_phidget() {
    box_link_.close();
}

// Passing the box's own stamp makes the heat start at the moment the box reported, not when this
// call is handled. Origin::station makes a refusal appear as a message box here instead of being
// answered to the start PC.
void Form_capture_multi_file::box_start(const kw::station::StartStamp& came) {
    Handle_Start_Event(m_Active_Start_Heat, Origin::station, &came);
}

void Form_capture_multi_file::box_start_released() {
    Handle_start_mouseup(m_Active_Start_Heat);
}

// The tick bounds the frames that belong to the capture, however late this call is handled. With
// on at tick 5000 and off at 8000, a frame stamped 4990 is skipped and one stamped 8010 is taken
// back, while frames at exactly 5000 or 8000 stay.
void Form_capture_multi_file::box_capture(bool on, int32_t tick) {
    if (on)
        Handle_Capture_Start(m_Active_Heat, tick);
    else
        Handle_Capture_End(m_Active_Heat, tick);
}

// Does nothing unless the registration window is already loaded. Only the local time of the stamp
// is passed on, not its tick.
void Form_capture_multi_file::box_marathon_start(const kw::station::StartStamp& came) {
    if (auto* reg = kw::marathon::registration_window_if_loaded())
        reg->Start_From_box(came.local_mill);
}

// isHidden tells whether the panel itself was hidden, so it still counts as shown while the
// capture window around it is not visible.
bool Form_capture_multi_file::box_panel_shown() const {
    return !Frame_Control_box->isHidden();
}

void Form_capture_multi_file::box_show_inputs() {
    Display_Control_Box();
}

void Form_capture_multi_file::box_attached(bool attached) {
    Command_phidget->setStyleSheet(attached ? "background-color: rgb(0,255,0)"
                                            : "background-color: rgb(0,0,0)");
    // Holds a plain colour word, unlike the stylesheet text that fill stores.
    Command_phidget->setProperty("kw_colour", attached ? "green" : "black");
    Command_phidget->setToolTip(attached ? "Control box attached" : "Control box not connected");
}

// Lit while the mouse holds the picture or input 0 is on. Redrawing is not only painting: it also
// passes the same state to Set_Phidget_State.
void Form_capture_multi_file::Draw_LED() {
    kw::trapped("Draw_LED of Form Form_capture_multi_file", [&] {
        Picture_LED->Cls();
        gdi::Surface& s = Picture_LED->hDC();
        s.pen.width = 2;
        s.pen.colour = gdi::RGB(0, 0, 0);
        const bool on = m_LED_Pressed || box_link_.input(0);
        s.brush.hollow = false;
        s.brush.colour = on ? gdi::RGB(255, 255, 0) : gdi::RGB(100, 100, 100);
        const int w = Picture_LED->ScaleWidth(), h = Picture_LED->ScaleHeight();
        // A third of the width leaves a margin: at 48 by 48 the radius is 16 and the circle runs
        // from 8 to 40.
        const int r = w / 3;
        gdi::Ellipse(s, w / 2 - r, h / 2 - r, w / 2 + r, h / 2 + r);
        Picture_LED->Refresh();
        Set_Phidget_State(0, on);
    });
}

void Form_capture_multi_file::Display_Control_Box() {
    kw::trapped("Display_Control_Box of Form Form_capture_multi_file", [&] {
        Trace_String("*Display_Control_Box start");
        const bool attached = box_link_.box_attached();
        // With no box attached every input reads as off here, so the lamps fall back to Off.
        const auto in = [&](int k) { return attached && box_link_.input(k); };
        // Red means the input is on and green that it is off, the reverse of the green On lamps
        // below.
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
            Label_serial->setText(QString("Serial: ") + QString::number(box_link_.serial()));
            Label_serial->setStyleSheet("color: rgb(0,128,0)");
        } else {
            Label_attached->setText("Box not attached");
            Label_serial->setText("");
            // Has to follow the fills above: without a box they have just painted both labels
            // green, which would look like a live input at rest.
            fill(Shape_Button, "palette(button)");
            fill(Label_remote, "palette(button)");
        }
        Frame_Control_box->raise();
        Trace_String("*Display_Control_Box end");
    });
}

void Form_capture_multi_file::Picture_LED_MouseDown() {
    m_LED_Pressed = true;
    Draw_LED();
}

void Form_capture_multi_file::Picture_LED_MouseUp() {
    // Letting go does not always darken the LED: it stays lit while input 0 is on.
    m_LED_Pressed = false;
    Draw_LED();
}

void Form_capture_multi_file::item_test_control_box_Click() {
    kw::trapped("item_test_control_box_Click of Form Form_capture_multi_file", [&] {
        if (item_test_control_box->isChecked()) {
            Frame_Control_box->show();
            // Fills the panel at once, so it does not open with stale inputs.
            Display_Control_Box();
        } else {
            Frame_Control_box->hide();
        }
        // Placed clear of the heat panels, the window sized to hold it.
        Check_TCP_Active();
    });
}

void Form_capture_multi_file::Check_Capture_Switch() {
    kw::trapped("Check_Capture_Switch of Form Form_capture_multi_file", [&] {
        // Input 5 is the one the panel shows as Capture. This only warns the operator; it neither
        // starts nor stops a capture.
        if (box_link_.attached() && box_link_.input(5)) {
            QApplication::beep();
            dlg::MsgBox("NB: Capture switch is in On position!");
        }
    });
}
