// The capture window itself: its controls and their panels, built once, the window's own
// events, and what each panel shows (colours, file name, the started look, the camera's
// message).
#include "station/capture_window.h"

#include <QTimer>

#include "core/error_trap.h"
#include "core/window_place.h"
#include "core/window_utils.h"
#include "platform/control_box.h"
#include "platform/twips.h"
#include "race/heat_status_file.h"
#include "recording/live_recordings.h"
#include "recording/video_file_handler.h"
#include "station/capture_hold.h"

namespace {

constexpr const char* kActiveColour = "rgb(255,192,128)";

QLabel* bordered(QWidget* parent, const char* name, const QString& text = {}) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFrameShape(QFrame::Box);
    l->setAutoFillBackground(true);
    return l;
}

QLabel* caption(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAutoFillBackground(true);
    return l;
}

}  // namespace

Form_capture_multi_file::Form_capture_multi_file() : platform::Form("Form_capture_multi_file") {
    QWidget* c = &client();
    // A heat not finished captures into its recording again: the replay window's Rename
    // and Delete leave that recording where it is.
    kw::rec::set_live_heat_lookup([this](const std::string& path) -> std::string {
        for (int16_t i = 0; i < kPanels; ++i) {
            const kw::station::HeatPanelState& heat = m_Heat[idx(i)];
            if (heat.finished || !heat.created || !kw::rec::same_recording(heat.path, path))
                continue;
            const std::string id =
                panel[idx(i)].Text_Heat_ID ? panel[idx(i)].Text_Heat_ID->text().toStdString() : "";
            return "heat " + id + " of capture panel " + std::to_string(i + 1) +
                   (heat.started() ? ", started" : ", initiated") + " and not finished";
        }
        return "";
    });
    resize(900, 760);

    Frame_capture_folder = new QGroupBox("Capture folder", c);
    Frame_capture_folder->setGeometry(10, 5, 420, 50);
    Lbl_capture_folder = bordered(Frame_capture_folder, "Lbl_capture_folder");
    Lbl_capture_folder->setGeometry(8, 20, 404, 22);
    Lbl_capture_folder->setToolTip("Where to store captured files");
    Lbl_capture_folder->installEventFilter(this);

    Frame_event_name = new QGroupBox("Event name", c);
    Frame_event_name->setGeometry(440, 5, 260, 50);
    Text_Event_name = new QLineEdit(Frame_event_name);
    Text_Event_name->setObjectName("Text_Event_name");
    Text_Event_name->setGeometry(8, 20, 244, 22);

    Command_Capture = new QPushButton("Capture", c);
    Command_Capture->setObjectName("Command_Capture");
    Command_Capture->setGeometry(760, 10, 120, 45);
    // The button's hold drives capture on and off, not its own signals: it is held until
    // let go, wherever the pointer or the release goes.
    Command_Capture->installEventFilter(this);
    m_Hold = new kw::station::CaptureHold(
        [this](int32_t tick) {
            Label_capture_held->hide();
            Command_Capture->setDown(false);
            m_Capture_Release_Tick = tick;
            Command_Capture_MouseUp();
        },
        this);
    m_Hold->set_click_rule([this](QObject* to) { return click_during_space_hold(to); });
    m_Hold->set_button(Command_Capture);
    // Under Capture, over the top edge of the first panel, while Capture is held.
    Label_capture_held = new QLabel(kHeldWaits, c);
    Label_capture_held->setObjectName("Label_capture_held");
    Label_capture_held->setStyleSheet("color: rgb(255,0,0)");
    Label_capture_held->setAutoFillBackground(true);
    Label_capture_held->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label_capture_held->setGeometry(380, 55, 500, 16);
    Label_capture_held->hide();
    watch_keys();

    for (int i = 0; i < kPanels; ++i) build_panel(i);

    Frame_camera_monitor = new QGroupBox("Camera monitor", c);
    Frame_camera_monitor->setGeometry(10, 670, 300, 80);
    Picture_HDMI_arm = new platform::PictureBox("Picture_HDMI_arm", Frame_camera_monitor);
    Picture_HDMI_arm->setObjectName("Picture_HDMI_arm");
    Picture_HDMI_arm->setGeometry(8, 20, 284, 52);
    Label_num_written = new QLabel(Picture_HDMI_arm);
    Label_num_written->setObjectName("Label_num_written");
    Label_num_written->setStyleSheet("color: rgb(0,128,0)");
    Label_num_written->setGeometry(4, 2, 80, 16);
    Label_num_written->hide();
    Label_running_FPS = new QLabel("50 f/s", Picture_HDMI_arm);
    Label_running_FPS->setObjectName("Label_running_FPS");
    Label_running_FPS->setGeometry(200, 2, 80, 16);
    Label_running_FPS->hide();

    Command_marathon_replay = new QPushButton("Video   Replay", c);
    Command_marathon_replay->setObjectName("Command_marathon_replay");
    Command_marathon_replay->setGeometry(800, 670, 80, 60);
    Command_marathon_replay->hide();
    connect(Command_marathon_replay, &QPushButton::clicked, this,
            [this] { Command_marathon_replay_Click(); });
    Label_program_version = new QLabel(c);
    Label_program_version->setObjectName("Label_program_version");
    Label_program_version->setToolTip(
        "This is the program version number, and it is here to make error reports more relevant");
    Label_program_version->hide();

    build_menus();
    build_control_box_panel();
    build_remote_panel();
    // A click on another button leaves the keys on Capture: Space captures, whatever the
    // official clicked last. Tab still reaches every button, and Enter clicks the button
    // that has the keys (Space there captures).
    for (QPushButton* b : findChildren<QPushButton*>()) {
        if (b == Command_Capture) continue;
        b->setFocusPolicy(Qt::TabFocus);
        b->setAutoDefault(true);
    }

    obj_Capture_File_Handler = std::make_unique<cls_VideoFile_handler>();
    obj_Capture_File_Handler->ID_string("Form_capture_multi_file");
    kw::fit_on_screen(*this, QSize());
}

Form_capture_multi_file::~Form_capture_multi_file() {
    kw::rec::set_live_heat_lookup(nullptr);
    // The unload has released these already; a window destroyed without one has not.
    release_phidget();
    Stop_Winsock_listen();
    // The capture object must not call into a window that is going.
    if (obj_Capture_HDMI_) {
        obj_Capture_HDMI_->HDMIreceived = nullptr;
        obj_Capture_HDMI_->set_camera_watcher(nullptr);
    }
}

void Form_capture_multi_file::build_panel(int i) {
    Panel& p = panel[static_cast<size_t>(i)];
    const auto n = [i](const char* base) { return std::string(base) + "_" + std::to_string(i); };
    p.Frame_capture = new QGroupBox(&client());
    p.Frame_capture->setObjectName(QString::fromStdString(n("Frame_capture")));
    p.Frame_capture->setAutoFillBackground(true);
    p.Frame_capture->setGeometry(10, 60 + i * 202, 870, 196);
    QWidget* f = p.Frame_capture;

    p.Lbl_file_name = caption(f, "Lbl_file_name", "File name");
    p.Lbl_file_name->setGeometry(10, 20, 80, 20);
    p.Label_filename = bordered(f, "Label_filename");
    p.Label_filename->setGeometry(95, 20, 660, 22);
    p.Label_filename->setToolTip("The generated file name for this heat");

    p.Lbl_heat_ID = caption(f, "Lbl_heat_ID", "Heat ID");
    p.Lbl_heat_ID->setGeometry(10, 50, 80, 20);
    p.Text_Heat_ID = new QLineEdit(f);
    p.Text_Heat_ID->setObjectName(QString::fromStdString(n("Text_Heat_ID")));
    p.Text_Heat_ID->setToolTip("Enter Heat ID");
    p.Text_Heat_ID->setGeometry(95, 50, 200, 22);

    const auto button = [&](QPushButton*& b, const char* name, const char* text, const char* tip,
                            int x, int y) {
        b = new QPushButton(text, f);
        b->setObjectName(QString::fromStdString(n(name)));
        b->setToolTip(tip);
        b->setGeometry(x, y, 100, 32);
    };
    button(p.Command_newFile, "Command_newFile", "New file", "Initiate a new file for this heat",
           310, 45);
    button(p.Command_start, "Command_start", "Start", "Manual start for this heat", 420, 45);
    button(p.Command_abort, "Command_abort", "Abort", "Manual abort for this heat", 530, 45);
    button(p.Command_Finish, "Command_Finish", "Finish", "Indicate this heat finished", 640, 45);
    p.Command_Finish->setAutoFillBackground(true);

    const auto pair = [&](QLabel*& cap, QLabel*& value, const char* cname, const char* vname,
                          const char* text, const char* tip, int x) {
        cap = caption(f, cname, text);
        cap->setGeometry(x, 90, 110, 20);
        value = bordered(f, vname);
        value->setToolTip(tip);
        value->setGeometry(x, 112, 110, 24);
    };
    pair(p.Lbl_file_size, p.Label_file_size, "Lbl_file_size", "Label_file_size", "File size",
         "Indicates captured file size", 10);
    pair(p.Lbl_elapsed_time, p.Label_heat_time, "Lbl_elapsed_time", "Label_heat_time",
         "Elapsed time", "Elapsed heat time", 130);
    pair(p.Lbl_start_time, p.Label_start_time, "Lbl_start_time", "Label_start_time", "Start time",
         "Heat start time", 250);

    p.Frame_active = new QGroupBox("Active", f);
    p.Frame_active->setAutoFillBackground(true);
    p.Frame_active->setGeometry(770, 10, 90, 130);
    p.Label_active_start = bordered(p.Frame_active, "Label_active_start", "Start");
    p.Label_active_start->setToolTip("When red, signifies file active for start pulse");
    p.Label_active_start->setGeometry(8, 25, 74, 40);
    p.Label_active_capture = bordered(p.Frame_active, "Label_active_capture", "Capture");
    p.Label_active_capture->setToolTip("When orange, signifies file is active for video capture");
    p.Label_active_capture->setGeometry(8, 75, 74, 40);

    p.Label_camera_message = new QLabel(f);
    p.Label_camera_message->setObjectName("Label_camera_message");
    p.Label_camera_message->setStyleSheet("color: rgb(255,0,0)");
    p.Label_camera_message->setGeometry(10, 150, 750, 22);

    const auto panel_index = static_cast<int16_t>(i);
    for (QObject* o :
         {static_cast<QObject*>(p.Frame_capture), static_cast<QObject*>(p.Label_filename),
          static_cast<QObject*>(p.Lbl_heat_ID), static_cast<QObject*>(p.Text_Heat_ID),
          static_cast<QObject*>(p.Lbl_file_size), static_cast<QObject*>(p.Label_file_size),
          static_cast<QObject*>(p.Lbl_elapsed_time), static_cast<QObject*>(p.Label_heat_time),
          static_cast<QObject*>(p.Lbl_start_time), static_cast<QObject*>(p.Label_start_time),
          static_cast<QObject*>(p.Label_active_start),
          static_cast<QObject*>(p.Label_active_capture), static_cast<QObject*>(p.Lbl_file_name),
          static_cast<QObject*>(p.Frame_active), static_cast<QObject*>(p.Label_camera_message)}) {
        o->setProperty("kw_panel", i);
        o->installEventFilter(this);
    }
    connect(p.Command_newFile, &QPushButton::pressed, this,
            [this, panel_index] { Set_Active_heat(panel_index); });
    connect(p.Command_start, &QPushButton::pressed, this,
            [this, panel_index] { Command_start_MouseDown(panel_index); });
    connect(p.Command_abort, &QPushButton::pressed, this,
            [this, panel_index] { Command_abort_MouseDown(panel_index); });
    connect(p.Command_newFile, &QPushButton::clicked, this,
            [this, panel_index] { Command_newFile_Click(panel_index); });
    watch_start_click(p.Command_start);
    connect(p.Command_start, &QPushButton::clicked, this,
            [this, panel_index] { Command_start_Click(panel_index); });
    connect(p.Command_abort, &QPushButton::clicked, this,
            [this, panel_index] { Command_abort_Click(panel_index); });
    connect(p.Command_Finish, &QPushButton::clicked, this, [this, panel_index] {
        // Emitted while the click's release (or Space) is handled.
        Command_Finish_Click(panel_index, kw::held_at_click());
    });
}

bool Form_capture_multi_file::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::WindowBlocked:
            m_Blocked = true;
            break;
        case QEvent::WindowUnblocked:
            // A modal box closed: the mouse button that held the Capture button may have
            // been let go while the box blocked this window.
            m_Blocked = false;
            QTimer::singleShot(0, this, [this] {
                if (m_Hold) m_Hold->check_buttons();
            });
            break;
        case QEvent::WindowActivate:
            // The window manager has handled this window's activation: now the source
            // window comes in front of it, and again at each activation that follows
            // while it waits (the window manager's own, a late answer to an older request).
            if (m_Source_Front_Pending)
                QMetaObject::invokeMethod(
                    this, [this] { source_window_to_front(); }, Qt::QueuedConnection);
            break;
        case QEvent::Hide:
            m_Source_Front_Pending = false;
            ++m_Hidden_Count;
            // Nobody sees a button held in a hidden window: its capture ends. A minimised
            // window is not closed (it stays visible to Qt): its capture goes on.
            if (m_Hold && m_Hold->held() && !isVisible()) m_Hold->end_now();
            break;
        default:
            break;
    }
    return platform::Form::event(event);
}

std::string Form_capture_multi_file::file_name_text(int16_t i) const {
    return m_Heat[idx(i)].file_name_text();
}

void Form_capture_multi_file::show_file_name(int16_t i) {
    panel[idx(i)].Label_filename->setText(QString::fromStdString(m_Heat[idx(i)].file_name_text()));
}

void Form_capture_multi_file::Load_Capture_frames() {
    // The three panels are built with the window; this only stacks them again, each
    // 40 twips below the one above.
    kw::trapped("Load_Capture_frames of Sub Form_capture_multi_file", [&] {
        for (size_t k = 1; k < panel.size(); ++k) {
            const QRect above = panel[k - 1].Frame_capture->geometry();
            panel[k].Frame_capture->move(above.x(),
                                         above.y() + above.height() + platform::twips_to_px(40));
        }
    });
}

void Form_capture_multi_file::colour_panels() {
    for (int i = 0; i < kPanels; ++i) {
        Panel& p = panel[static_cast<size_t>(i)];
        const QString bg =
            i == m_Active_Heat ? QString("background-color: %1").arg(kActiveColour) : QString();
        for (QWidget* w :
             {static_cast<QWidget*>(p.Frame_capture), static_cast<QWidget*>(p.Lbl_heat_ID),
              static_cast<QWidget*>(p.Lbl_file_size), static_cast<QWidget*>(p.Lbl_elapsed_time),
              static_cast<QWidget*>(p.Lbl_start_time), static_cast<QWidget*>(p.Lbl_file_name),
              static_cast<QWidget*>(p.Frame_active),
              static_cast<QWidget*>(p.Label_active_capture)}) {
            w->setProperty("kw_active", i == m_Active_Heat);
            if (w == p.Frame_capture || w == p.Frame_active)
                w->setStyleSheet(bg.isEmpty() ? QString() : QString("QGroupBox { %1 }").arg(bg));
            else
                w->setStyleSheet(bg);
        }
    }
}

void Form_capture_multi_file::Set_Active_heat(int16_t i) {
    kw::trapped("Set_Active_heat of Form Form_capture_multi_file", [&] {
        if (!valid(i) || i == m_Active_Heat) return;
        m_Active_Heat = i;
        colour_panels();
        update();
        Set_Active_Heat_Start(i);
    });
}

void Form_capture_multi_file::Set_Active_Heat_Start(int16_t i) {
    kw::trapped("Set_Active_Heat_Start of Sub Form_capture_multi_file", [&] {
        if (!valid(i)) return;
        m_Active_Start_Heat = i;
        for (int k = 0; k < kPanels; ++k) {
            QLabel* l = panel[static_cast<size_t>(k)].Label_active_start;
            l->setProperty("kw_target", k == i);
            l->setStyleSheet(k == i ? "background-color: rgb(255,0,0)" : "");
            l->repaint();
        }
        Send_Active_Heat_Message();
    });
}

void Form_capture_multi_file::set_file_name_colour(int16_t i, const char* colour) {
    QLabel* l = panel[idx(i)].Label_filename;
    l->setProperty("kw_colour", colour);
    l->setStyleSheet(QString("color: %1").arg(colour));
}

void Form_capture_multi_file::show_started(int16_t i, bool started) {
    QPushButton* b = panel[idx(i)].Command_start;
    QFont f = b->font();
    f.setItalic(started);
    b->setFont(f);
    // A started heat's ID is what its recording, its start PC messages and its
    // [active_heats] entry name it by: no typing changes it until it is aborted or finished.
    panel[idx(i)].Text_Heat_ID->setReadOnly(started);
}

void Form_capture_multi_file::set_camera_message(const std::string& text) {
    for (int k = 0; k < kPanels; ++k)
        panel[static_cast<size_t>(k)].Label_camera_message->setText(
            k == m_Active_Heat ? QString::fromStdString(text) : QString());
}

namespace kw::station {

Form_capture_multi_file* capture_window_if_loaded() {
    return static_cast<Form_capture_multi_file*>(
        platform::forms::find(std::type_index(typeid(Form_capture_multi_file))));
}

}  // namespace kw::station
