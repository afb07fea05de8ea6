#include "station/capture_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <utility>

#include "capture/source_selection_window.h"
#include "core/error_report.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/program_shell.h"
#include "core/scoped_flag.h"
#include "core/settings_file.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_place.h"
#include "core/window_utils.h"
#include "marathon/registration_window.h"
#include "marathon/settime_window.h"
#include "platform/control_box.h"
#include "platform/dialogs.h"
#include "platform/event_time.h"
#include "platform/keys.h"
#include "platform/twips.h"
#include "platform/vb_error.h"
#include "platform/x11_frame.h"
#include "race/heat_names.h"
#include "race/heat_status_file.h"
#include "recording/live_recordings.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "station/capture_hold.h"
#include "viewer/replay_window.h"

namespace dlg = platform::dialogs;

namespace {

constexpr const char* kActiveColour = "rgb(255,192,128)";

QLabel* bordered(QWidget* parent, const char* name, const QString& text = {}) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFrameShape(QFrame::Box);
    l->setAutoFillBackground(true);
    return l;
}

// The Capture button gets the keyboard with its focus drawn: Space captures at once.
void keys_to_capture_button(QWidget& button) {
    button.window()->setAttribute(Qt::WA_KeyboardFocusChange);
    button.setFocus(Qt::OtherFocusReason);
}

// The judge's windows of the replay: the replay window and its docked results window.
bool replay_side(const QWidget* w) {
    return dynamic_cast<const Frm_vazad_2*>(w) || dynamic_cast<const Frm_results*>(w);
}

// Every show of the window the program makes gives the Capture button the keyboard, and
// so does its activation back from the replay side, however it came (the window manager's
// focus, a click on a bare part): Qt would give the keys back to the control that had them,
// a Finish button Ctrl+clicked, where Space would finish a heat. A click on a control keeps
// that control's focus.
class CaptureKeysOnShow : public QObject {
  public:
    CaptureKeysOnShow(QWidget& window, QWidget& button) : QObject(&window), button_(button) {
        window.installEventFilter(this);
        connect(qApp, &QGuiApplication::focusWindowChanged, this,
                [this](QWindow* now) { focus_window_changed(now); });
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous() && watched == parent())
            keys_to_capture_button(button_);
        return false;
    }

  private:
    // Qt has already made the window active and given its keys back when this comes.
    void focus_window_changed(QWindow* now) {
        if (!now) return;  // the keys between two windows
        QWidget* active = QApplication::activeWindow();
        if (active != button_.window()) {
            from_replay_ = replay_side(active);
            return;
        }
        const bool back = from_replay_;
        from_replay_ = false;
        if (back && !click_on_focus_widget()) keys_to_capture_button(button_);
    }
    // A press that came before the activation has given the clicked control the keys.
    bool click_on_focus_widget() const {
        QWidget* focus = button_.window()->focusWidget();
        return QGuiApplication::mouseButtons() != Qt::NoButton && focus &&
               QApplication::widgetAt(QCursor::pos()) == focus;
    }

    QWidget& button_;
    bool from_replay_ = false;
};

// Space captures, whatever was prepared, clicked or started last. A press on anything of
// the window but a text box (a button, a panel, a bare part) leaves the keys on Capture, and
// Space sent to any control of the window becomes Capture's press, a text box's too (a Heat
// ID, the event name, the line to the start PC): the official who reaches for Space as the
// boats come gets a capture whatever holds the keys. A control hands Capture the keys; a
// text box keeps them, and Shift+Space types a space there.
// A box over the shown window (a refusal, the abort question, the error report) answers to
// Enter and clicks, never to Space: Space there does nothing and the box stays.
class SpaceToCapture : public QObject {
  public:
    SpaceToCapture(QWidget& window, QWidget& button)
        : QObject(&window), window_(window), button_(button) {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* receiver, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
            type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return false;
        if (!receiver->isWidgetType()) return false;
        auto* to = static_cast<QWidget*>(receiver);
        const bool key_event = type == QEvent::KeyPress || type == QEvent::KeyRelease;
        const auto* key = key_event ? static_cast<QKeyEvent*>(event) : nullptr;
        if (key && key->key() == Qt::Key_Space && box_over_window(to)) {
            if (type == QEvent::KeyPress && !key->isAutoRepeat()) QApplication::beep();
            return true;
        }
        if (type == QEvent::KeyRelease) return false;
        const bool menu = menu_of_window(to);
        if ((to->window() != &window_ && !menu) || to == &button_) return false;
        if (typing_in(to) &&
            (!key || key->key() != Qt::Key_Space || (key->modifiers() & Qt::ShiftModifier)))
            return false;
        if (!key) {
            if (!menu) keys_to_capture_button(button_);
            return false;
        }
        if (key->key() != Qt::Key_Space) return false;
        // An open menu of the window would take Space as its item's click: it closes.
        if (menu)
            while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        // A text box keeps the keys (its typing goes on after the capture; the hold sees
        // Space's release wherever it goes); any other control hands them to Capture.
        if (!typing_in(to)) keys_to_capture_button(button_);
        QKeyEvent again(QEvent::KeyPress, Qt::Key_Space, key->modifiers(), key->text(),
                        key->isAutoRepeat());
        again.setTimestamp(key->timestamp());
        QApplication::sendEvent(&button_, &again);
        return true;
    }

  private:
    // A menu opened from the window's menu bar (or a menu of such a menu).
    bool menu_of_window(QWidget* w) const {
        if (!qobject_cast<QMenu*>(w)) return false;
        while (qobject_cast<QMenu*>(w)) w = w->parentWidget();
        return w && w->window() == &window_;
    }
    // A message box, or a button of the error report, while the window is shown: where
    // Space would answer for the official who meant to capture.
    bool box_over_window(const QWidget* w) const {
        if (!window_.isVisible()) return false;
        const QWidget* top = w->window();
        return qobject_cast<const QMessageBox*>(top) || (qobject_cast<const QAbstractButton*>(w) &&
                                                         dynamic_cast<const QXZ_error_form*>(top));
    }
    // A box the official types in (a Heat ID, the event name, a line to the start PC).
    static bool typing_in(const QWidget* w) {
        const auto* line = qobject_cast<const QLineEdit*>(w);
        return line && !line->isReadOnly();
    }
    QWidget& window_;
    QWidget& button_;
};

// Esc pressed in the window, from its press event: the event goes first to the focus
// widget (or the keyboard grabber, or the window), and Qt passes a key that widget leaves
// unused on to its parents, the same event again: that is one press.
class EscPresses : public QObject {
  public:
    EscPresses(QWidget& window, std::function<void(const QKeyEvent&)> pressed)
        : window_(window), pressed_(std::move(pressed)) {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* receiver, QEvent* event) override {
        const bool press = event->type() == QEvent::KeyPress;
        if ((!press && event->type() != QEvent::KeyRelease) || !receiver->isWidgetType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape) return false;
        if (!press) {
            // Wherever it goes (an open question too): the X server's repeat of a held key
            // is a release and a press at the same server time.
            released_at_ = key->timestamp();
            return false;
        }
        if (key->isAutoRepeat() || (released_at_ != 0 && key->timestamp() == released_at_))
            return false;
        auto* to = static_cast<QWidget*>(receiver);
        if (to->window() != &window_) return false;
        // Qt passes an unused press on to the parents with the same event; a new press
        // may reuse the last one's address, but then it goes to a widget, not a parent.
        const bool passed_on =
            event == last_ && last_to_ && to != last_to_ && to->isAncestorOf(last_to_);
        last_ = event;
        last_to_ = to;
        if (!passed_on) pressed_(*key);
        return false;
    }

  private:
    QWidget& window_;
    std::function<void(const QKeyEvent&)> pressed_;
    const QEvent* last_ = nullptr;
    QPointer<QWidget> last_to_;
    quint64 released_at_ = 0;
};

// When the operator pressed or let go (the event's own time stamp).
quint64 event_time(QEvent* event) {
    return static_cast<QInputEvent*>(event)->timestamp();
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
    new CaptureKeysOnShow(*this, *Command_Capture);
    new SpaceToCapture(*this, *Command_Capture);
    m_Esc_Watch =
        std::make_unique<EscPresses>(*this, [this](const QKeyEvent& key) { esc_pressed(key); });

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

void Form_capture_multi_file::esc_pressed(const QKeyEvent& press) {
    // Only while frames come: a press with the camera stopped is not kept for its restart.
    if (!obj_Capture_HDMI_ || !obj_Capture_HDMI_->Running() || obj_Capture_HDMI_->Paused()) return;
    // Esc counts when it is the lowest key held: not with Shift, Ctrl, Alt or another key
    // below it.
    if (press.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return;
    const int16_t first = First_Keyboard_Key_Down();
    if (first != 0 && first < platform::keys::VK_ESCAPE) return;
    ++m_Esc_Presses;
}

bool Form_capture_multi_file::capture_button_event(QEvent* event) {
    using By = kw::station::CaptureHold::By;
    switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Space) {
                // Space holds the button; a press while the mouse holds it does nothing.
                if (!m_Hold->held() && !key->isAutoRepeat())
                    hold_capture_button(By::space, platform::event_tick(key->timestamp()));
                return true;
            }
            // Tab would take the keys from the held button to a control where Space's
            // release is a press of its own.
            if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && m_Hold->held())
                return true;
            // A shortcut kept from the window during a Space hold (above) ends here.
            if (m_Hold->by() == By::space && key->key() != Qt::Key_Escape &&
                (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
                key->key() != Qt::Key_Control && key->key() != Qt::Key_Alt) {
                if (!key->isAutoRepeat()) QApplication::beep();
                return true;
            }
            // Qt lets a held button go on Esc; here Esc asks to abort the heat (its press
            // is counted before this filter, esc_pressed), while the capture goes on as
            // long as the button is held.
            return key->key() == Qt::Key_Escape && m_Hold->held();
        }
        case QEvent::ShortcutOverride: {
            // While Space holds Capture the window's shortcuts do nothing (a window opened
            // by one would take the keys, Pause camera would cut the capture); the press
            // comes to the button instead. Ctrl+L is refused with its word under Capture.
            if (m_Hold->by() != By::space) return false;
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_L && key->modifiers() == Qt::ControlModifier) return false;
            event->accept();
            return true;
        }
        case QEvent::KeyRelease: {
            // The hold has seen Space let go; the button acts on no key of its own.
            const int k = static_cast<QKeyEvent*>(event)->key();
            return k == Qt::Key_Space || (k == Qt::Key_Escape && m_Hold->held());
        }
        case QEvent::FocusOut:
            // A box opened over the window, another window or program took the keyboard:
            // the button stays down for as long as it is held, and Space's release ends the
            // capture wherever it goes.
            return m_Hold->held();
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            // A double-click's second press is a press like the first.
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
            if (m_Hold->by() != By::space)
                hold_capture_button(By::mouse, platform::event_tick(event_time(event)));
            return true;
        }
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            // The hold sees the release; the button neither clicks nor lets go when the
            // pointer leaves it.
            return true;
        default:
            return false;
    }
}

void Form_capture_multi_file::keys_to_capture() {
    keys_to_capture_button(*Command_Capture);
}

bool Form_capture_multi_file::click_during_space_hold(QObject* receiver) {
    const auto* clicked = qobject_cast<const QWidget*>(receiver);
    for (const Panel& p : panel) {
        if (receiver == p.Command_start) return true;
        // Any other click in a panel (its choice as the capture heat too): the hold's frames
        // stay in the heat they go to.
        if (clicked && (clicked == p.Frame_capture || p.Frame_capture->isAncestorOf(clicked))) {
            // Said until Capture is let go: a tool tip would go at the click's release.
            Label_capture_held->show();
            Label_capture_held->raise();
            return false;
        }
    }
    return false;
}

void Form_capture_multi_file::hold_capture_button(kw::station::CaptureHold::By by, int32_t tick) {
    // A hold whose release never came is let go at this press first.
    m_Hold->begin(by, tick);
    Command_Capture->setDown(true);
    m_Capture_Press_Tick = tick;
    Command_Capture_MouseDown();
}

bool Form_capture_multi_file::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Command_Capture && capture_button_event(event)) return true;
    const auto key = [event] { return static_cast<QKeyEvent*>(event)->key(); };
    if (event->type() == QEvent::KeyPress &&
        (watched == Text_from_client || watched == Text_To_Client) && key() != Qt::Key_Tab &&
        key() != Qt::Key_Backtab) {
        if (watched == Text_To_Client)
            Text_To_Client_KeyPress();
        else
            Text_from_client_KeyPress();
        return true;
    }
    if (watched == Text_to_send) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            Text_to_send_MouseDown(Qt::RightButton);
            return true;
        }
        return platform::Form::eventFilter(watched, event);
    }
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return platform::Form::eventFilter(watched, event);
    const bool press = event->type() == QEvent::MouseButtonPress;
    if (watched == Lbl_capture_folder) {
        if (!press) Lbl_capture_folder_Click();
        return platform::Form::eventFilter(watched, event);
    }
    const QVariant v = watched->property("kw_panel");
    if (!v.isValid()) return platform::Form::eventFilter(watched, event);
    const auto i = static_cast<int16_t>(v.toInt());
    const Panel& p = panel[idx(i)];
    if (watched == p.Label_active_start) {
        // Click with Ctrl held moves the start target alone; without Ctrl it is a click on
        // the panel like any other.
        if (!press) {
            // The click's Ctrl is the press's: this is the release.
            if (kw::held_at_click() & Qt::ControlModifier)
                kw::trapped("Label_active_start_Click of Sub Form_capture_multi_file",
                            [&] { Set_Active_Heat_Start(i); });
            else
                Set_Active_heat(i);
        }
    } else if (watched == p.Label_filename || watched == p.Label_active_capture) {
        if (!press) Set_Active_heat(i);  // Click
    } else if (press) {
        // Any press in the panel's frame makes it the capture heat: its captions, the
        // Active frame and the message line look like its bare part.
        if (watched == p.Frame_capture)
            Frame_capture_MouseDown(i);
        else
            Set_Active_heat(i);  // MouseDown
    }
    // A control's own press is its own: a label or the Active frame passes none on to the
    // panel's frame, whose MouseDown would select the panel.
    if (watched != p.Frame_capture && watched != p.Text_Heat_ID) return true;
    return platform::Form::eventFilter(watched, event);
}

void Form_capture_multi_file::Command_start_Click(int16_t panel) {
    QObject* const button = this->panel[idx(panel)].Command_start;
    const int32_t at =
        std::exchange(m_Click_Button, nullptr) == button ? m_Click_Tick : Get_Mill_Time();
    const kw::station::StartStamp came = start_stamp_at(at);
    Handle_Start_Event(panel, Origin::station, &came);
}

void Form_capture_multi_file::Command_abort_Click(int16_t panel) {
    Handle_Abort(panel);
}

void Form_capture_multi_file::Command_start_MouseDown(int16_t panel) {
    // A hand start during a Space hold leaves the heat being captured the active one.
    if (m_Hold->held()) return;
    Set_Active_heat(panel);
}

void Form_capture_multi_file::Command_abort_MouseDown(int16_t panel) {
    Set_Active_heat(panel);
}

void Form_capture_multi_file::Frame_capture_MouseDown(int16_t panel) {
    Set_Active_heat(panel);
}

void Form_capture_multi_file::Command_Capture_MouseDown() {
    Handle_Capture_Start(m_Active_Heat, std::exchange(m_Capture_Press_Tick, std::nullopt));
}

void Form_capture_multi_file::Command_Capture_MouseUp() {
    Handle_Capture_End(m_Active_Heat, std::exchange(m_Capture_Release_Tick, std::nullopt));
}

void Form_capture_multi_file::Command_marathon_replay_Click() {
    if (!Switch_to_Replay()) return;
    // The button is there in marathon mode only.
    if (g_Marathon_Mode) Open_Capture_For_Replay();
}

void Form_capture_multi_file::Open_Capture_For_Replay() {
    auto& replay = platform::form<Frm_vazad_2>();
    // A second click in the switch's pause, or the switch failed.
    if (m_Leaving || !replay.isVisible() || isVisible()) return;
    kw::trapped("Open_Capture_For_Replay of Sub Form_capture_multi_file", [&] {
        // This run's last capture, else the last heat finished (as Ctrl+L).
        std::string path = m_Last_Capture_File;
        if (path.empty() && g_Last_Captured_File != "N/A") path = g_Last_Captured_File;
        const bool open = obj_QX3_Player && obj_QX3_Player->File_open();
        if (path.empty() || !FileExists(path)) {
            // What the judge opened himself stays.
            if (open) return;
            dlg::MsgBox(
                "No recording captured yet to replay.\r\nCapture the finishes first, or open a "
                "recording with Ctrl+O.",
                dlg::vbInformation);
            replay.Tell_Open_Refused({});
            return;
        }
        if (m_Capturing && m_Capture_Panel >= 0 && path == m_Heat[idx(m_Capture_Panel)].path) {
            // Not read while it is written: its header counts the frames at capture off.
            // The judge's recording stays (the window tells of the capture on).
            if (open) return;
            dlg::MsgBox("A capture is on into\r\n" + path +
                            "\r\nIt opens here once the capture is off: switch it off, then "
                            "\"Video Capture\" and \"Video   Replay\".",
                        dlg::vbInformation);
            replay.Tell_Open_Refused({});
            return;
        }
        // Opened again when it is open already: the frames captured since are in it, and
        // the judge stays at his field.
        const int field = open && replay.current_file() == path ? replay.Slider_play->value() : 1;
        replay.Handle_Open_File(path);
        if (replay.current_file() == path && field > 1)
            replay.Slider_play->setValue(std::min(field, replay.Slider_play->maximum()));
    });
}

void Form_capture_multi_file::Form_Load() {
    kw::trapped("Form_Load of Form Form_capture_multi_file", [&] {
        Trace_String("*Form_capture_multi_file Form_Load, begin");
        m_Active_Heat = 9;
        Do_Sleep(500, true);
        const bool development = !g_Error_Trapping;
        Menu_debug->menuAction()->setVisible(development);
        Shape_circle->setVisible(development);
        if (g_Exiting) return;
        Command_phidget->setToolTip("Control box not attached");
        Label_program_version->setText(QString::fromStdString(g_Program_Version));
        // The window is never closed by its title bar: its unload is the program's end.
        Remove_Close_Menu(*this);
        int32_t left = Left(), top = Top(), width = Width(), height = Height();
        Get_Form_Pos(Name(), left, top, width, height);
        Move(left, top);
        Load_capture_folder();
        g_Show_Lanes = true;
        g_Show_Goalline = true;
        Arrange_Frames();
        Load_Event_name();
        Update_PC_Time();
        m_Load_Tick = Get_Mill_Time();
        // One box object: the burst of reports after its attach is locked out.
        create_phidget();
        menu_specials->menuAction()->setVisible(development);
        Set_Active_heat(0);
        if (m_Ring_Tone.empty()) {
            QFile f(":/sounds/ringtone.wav");
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray b = f.readAll();
                m_Ring_Tone.assign(b.begin(), b.end());
            }
        }
        Caption("Kelpwave Capture multi-file " + g_Program_Version);
        Timer1->start();
    });
}

void Form_capture_multi_file::Form_Activate() {
    // A window that this activation opens (an error report) must not start it again
    // inside itself, nor may an activation run while the window is being left.
    if (g_Exiting || m_Activating || m_Leaving) return;
    const kw::ScopedFlag done(m_Activating);
    kw::trapped("Form_Activate of Form Form_capture_multi_file", [&] {
        if (!g_Init_Done) kw::program_shell().initialize();
        // Once a run, whatever the camera does: the heats asked about are those the last
        // run left, never one this run has started since.
        if (!m_Recovery_Checked) {
            m_Recovery_Checked = true;
            if (Check_for_Active_Heats(false)) {
                const int answer = dlg::MsgBox(
                    "Kelpwave has detected one ore more started heats present at shutdown,\r\n"
                    "possibly following an abnormal shutdown of the program.\r\n"
                    " If you want to reload these heats, press OK, otherwise Cancel!",
                    dlg::vbOKCancel);
                // The program ending under the question (a SIGTERM, a logout) answers
                // nothing: the heats stay for the next start to ask about.
                if (g_Exiting) return;
                if (answer == dlg::vbOK)
                    Check_for_Active_Heats(true);
                else
                    Delete_Heat_ini_entries();
            }
        }
        // Choosing and starting the camera lets events through: a click may take the
        // operator to another window meanwhile, and what that showing did stays done.
        // Without a camera (none saved, the saved one not found) the rest of the
        // activation runs all the same.
        const std::string missing_before = m_Source_Missing;
        for (;;) {
            const unsigned hidden = m_Hidden_Count;
            activate_camera();
            if (m_Hidden_Count == hidden) break;
            if (!isVisible()) {
                // Switched to the replay window meanwhile: as that switch leaves it.
                if (m_Capturing)
                    g_Capture_Running = false;
                else
                    Stop_All_Captures();
                return;
            }
            // Left and shown again meanwhile: that activation is this one.
        }
        if (g_Marathon_Mode) {
            // Beside the capture window, which keeps the activation: the operator types
            // and captures there.
            platform::form<Form_Kelpwave_marathon>().Show_without_activation();
            platform::form<Frm_Kelpwave_Marathon_settime>().Hide();
        } else {
            Show_Marathon_Forms(false);
        }
        Check_TCP_Active();
        Command_marathon_replay->setVisible(g_Marathon_Mode);
        Check_Capture_Switch();
        m_First_Activation_Done = true;
        // The source window this activation opened waits for the official's choice: in
        // front, once the window manager has made this window active (shown by Activate,
        // this window is not mapped yet, and its activation, asked when it is, would put it
        // over the source window).
        if (m_Source_Missing != missing_before) {
            m_Source_Front_Pending = true;
            if (isActiveWindow()) source_window_to_front();
        }
    });
    // The judge went back to the replay window while the camera was being started.
    if (std::exchange(m_Replay_Came_Back, false)) Replay_Activated();
}

void Form_capture_multi_file::source_window_to_front() {
    auto* select = static_cast<Form_select_Video*>(
        platform::forms::find(std::type_index(typeid(Form_select_Video))));
    if (!select || !select->isVisible() || g_Exiting) {
        m_Source_Front_Pending = false;
        return;
    }
    select->raise();
    if (!platform::x11::ask_activation(*select, true)) select->activateWindow();
}

bool Form_capture_multi_file::activate_camera() {
    // No source saved: the camera stays off.
    if (std::atoi(m_saved_Video_prop_num.c_str()) < 0 ||
        Read_Ini_Value("capturesettings", "friendlyname", g_Ini_file_path, "") == "N/A")
        return false;
    // Coming back during a capture must not reset the camera and its frame counters
    // (a capture kept it running while the replay window was shown). "Restart camera"
    // starts a running camera anew, but never under a capture writing its frames.
    if (obj_Capture_HDMI_ && obj_Capture_HDMI_->Running()) {
        if (!m_Restart_Camera || m_Capturing) {
            g_Capture_Running = true;
            return true;
        }
        Stop_Capture();
    }
    const std::string saved =
        Read_Ini_Value("capturesettings", "friendlyname", g_Ini_file_path, "") + "\n" +
        Read_Ini_Value("capturesettings", "videoproperty", g_Ini_file_path, "");
    // Looked for once a run: the official answered (the source window) and the camera
    // stays off until he chooses a source or asks for a restart.
    if (saved == m_Source_Missing && !m_Restart_Camera) return false;
    Set_Source_and_Property();
    if (!m_Source_Found) {
        m_Source_Missing = saved;
        Trace_String("*obj_Capture_HDMI.SourcePropFound = False");
        return false;
    }
    m_Source_Missing.clear();
    Start_Camera();
    return true;
}

bool Form_capture_multi_file::Check_for_Active_Heats(bool load) {
    bool found = false;
    for (int16_t i = 0; i < kPanels; ++i) {
        // A panel this run has used holds its own heat: its entry is that heat's.
        if (panel_in_use(i)) continue;
        const std::string entry =
            Read_Ini_Value("active_heats", "Heat" + std::to_string(i), g_Ini_file_path);
        if (!kw::station::claims_start(entry)) continue;
        if (!load) {
            found = true;
            continue;
        }
        // A damaged entry is reported and the other panels still reload.
        kw::trapped("Check_for_Active_Heats of Function Form_capture_multi_file", [&] {
            const auto heat = kw::station::parse_started_entry(entry);
            if (!heat) {
                // The panel stays empty; it says why, beside the error report's detail.
                panel[idx(i)].Label_filename->setText(kUnreadHeat);
                throw platform::VbError(
                    13, "Check_for_Active_Heats",
                    "Type mismatch: [active_heats] Heat" + std::to_string(i) + " = " + entry);
            }
            Panel& p = panel[idx(i)];
            // The recording says whether the heat is started: an abort cleared its start
            // there and left the entry. Where its header cannot be read, the entry's word.
            bool started = true;
            {
                // A heat left by a killed program: its header counts the records on disk
                // before anything is captured into it.
                cls_VideoFile_handler count;
                count.ID_string("Recovery");
                count.File_name(heat->path);
                if (count.Recount_Records())
                    started =
                        count.Start_local_Mill_Time(1) >= 1 || count.Start_PC_Mill_time(1) >= 1;
            }
            m_Heat[idx(i)].reload(heat->path, started ? heat->start_local : 0, heat->room);
            // A heat reloaded started is a heat started in this run: its start, abort and
            // capture are this run's, and so is its count in the exit's statistics.
            if (started) ++g_Started_Heats;
            show_file_name(i);
            set_file_name_colour(i, started ? "red" : "cyan");
            p.Text_Heat_ID->setText(QString::fromStdString(heat->heat_id));
            p.Label_start_time->setText(
                started ? QString::fromStdString(Display_Start_Time(heat->start_local))
                        : QString("Aborted"));
            show_started(i, started);
            Set_Active_heat(i);
            Reset_JPG_maxsize(heat->room);
            Update_File_Size(i);
        });
    }
    return load ? false : found;
}

void Form_capture_multi_file::Delete_Heat_ini_entries() {
    kw::trapped("Delete_Heat_ini_entries of Sub Form_capture_multi_file", [&] {
        for (int16_t i = 0; i < kPanels; ++i)
            if (!panel_in_use(i))
                Delete_Ini_Key("active_heats", "Heat" + std::to_string(i), g_Ini_file_path);
    });
}

void Form_capture_multi_file::Reset_JPG_maxsize(int32_t size) {
    kw::trapped("Reset_JPG_maxsize of Sub Form_capture_multi_file", [&] {
        cls_VideoFile_handler& f = *obj_Capture_File_Handler;
        if (f.File_open()) return;  // a running capture keeps its own file
        f.File_name(m_Heat[idx(m_Active_Start_Heat)].path);
        if (!f.Open_RGB_File()) return;
        f.Set_JPG_Maxsize(f.record_room_for(size));
        f.Close_File();
    });
}

void Form_capture_multi_file::leave_camera_for_replay() {
    // A Capture button still held (the replay window clicked meanwhile) is a capture on:
    // it goes on to its release.
    if (!m_Capturing) {
        Stop_All_Captures();
        Flush_DV_events();
    }
    // Decided after the pause, from the capture as it is now: the control box's switch
    // may have turned it on or off meanwhile.
    if (m_Capturing) {
        // Heats overlap: the next heat's finish is recorded while the judge works on the
        // last one. The camera runs on, and the viewer draws and plays as without it.
        if (obj_Capture_HDMI_ && !obj_Capture_HDMI_->Running()) {
            Set_Source_and_Property();
            if (m_Source_Found) Start_Capture();
        }
        g_Capture_Running = false;
    } else if (obj_Capture_HDMI_ && obj_Capture_HDMI_->Running()) {
        Stop_All_Captures();
    }
}

void Form_capture_multi_file::Replay_Activated() {
    // Asked again by the activation that is starting the camera, once it has.
    if (m_Activating) {
        m_Replay_Came_Back = true;
        return;
    }
    if (m_Leaving || g_Exiting) return;
    kw::trapped("Replay_Activated of Sub Form_capture_multi_file", [&] {
        // Running for this window: the replay waits for no camera once it is left.
        if (g_Capture_Running) leave_camera_for_replay();
        if (!m_Capturing || m_Capture_Told == m_Capture_From) return;
        m_Capture_Told = m_Capture_From;
        dlg::MsgBox(
            "A capture is on: the camera goes on recording the heat while you replay.\r\n"
            "Switch the capture off when the heat is in.",
            dlg::vbInformation);
    });
}

bool Form_capture_multi_file::Switch_to_Replay() {
    // Its pause lets events through: a second click there does not switch again.
    if (m_Leaving) return false;
    // Hidden, the window would let the held button go and cut the finish off.
    if (m_Hold->held()) {
        QApplication::beep();
        QToolTip::showText(Command_Capture->mapToGlobal(QPoint(0, Command_Capture->height())),
                           kHeldNoReplay, Command_Capture);
        return false;
    }
    const kw::ScopedFlag done(m_Leaving);
    // The keys typed from the click on are for the replay window, also while the camera
    // stops and before the window manager has given it the keys.
    platform::x11::hand_keys_to(platform::form<Frm_vazad_2>(), false);
    kw::trapped("Switch_to_Replay of Sub Form_capture_multi_file", [&] {
        leave_camera_for_replay();
        Hide();
        // Its show brings the marathon windows in marathon mode.
        platform::form<Frm_vazad_2>().Show();
    });
    return true;
}

void Form_capture_multi_file::item_view_last_Click() {
    // The switch's pause lets events through: pressed again there, it runs once.
    if (m_Viewing_Last) return;
    const kw::ScopedFlag done(m_Viewing_Last);
    kw::trapped("item_view_last_Click of Sub Form_capture_multi_file", [&] {
        Trace_String(std::string("*FCMF item_view_last_Click, m_Appending = ") +
                     (m_Appending ? "True" : "False"));
        if (m_Appending) {
            QApplication::beep();
            return;
        }
        if (!Switch_to_Replay()) return;
        // Beside the replay window, which keeps the keys: the judge steps through the
        // heat there (a window shown activated takes them once the window manager has
        // mapped it, after anything activated meanwhile).
        // In marathon mode the Set Time window stands there instead.
        if (!g_Marathon_Mode) platform::form<Frm_results>().Show_without_activation();
        auto& replay = platform::form<Frm_vazad_2>();
        replay.Open_last_File();
        if (replay.isVisible()) replay.Show();
    });
}

void Form_capture_multi_file::item_view_recording_Click() {
    kw::trapped("item_view_recording_Click of Sub Form_capture_multi_file", [&] {
        if (m_Hold->held()) {
            QApplication::beep();
            return;
        }
        leave_camera_for_replay();
        platform::form<Frm_vazad_2>().Show();
    });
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

// --- camera control -------------------------------------------------------------------

void Form_capture_multi_file::Set_OBJ_Capture_Crop() {
    kw::trapped("Set_OBJ_Capture_Crop of Form Form_capture_multi_file", [&] {
        if (!obj_Capture_HDMI_) {
            obj_Capture_HDMI_ = std::make_unique<cls_Capture_HDMI>();
            obj_Capture_HDMI_->ID_string("obj_Capture_HDMI");
            obj_Capture_HDMI_->HDMIreceived = [this] { obj_Capture_HDMI_HDMIreceived(); };
            obj_Capture_HDMI_->set_camera_watcher(this);
            // The preview reads the crop only while a frame is handled.
            obj_Capture_HDMI_->set_crop_on_request(true);
            // A window thread held up by the judge's work loses no frame.
            obj_Capture_HDMI_->set_intake_thread(true);
        }
        obj_Capture_HDMI_->Capture_Rotate_RGB(m_Capture_Rotate);
        obj_Capture_HDMI_->set_HDMI_Crop(g_Capture_Crop_Width, g_Capture_Crop_Height);
        obj_Capture_HDMI_->Do_CROP(true);
        if (g_Capture_Rotated) {
            m_Centre_Offset_X =
                static_cast<int16_t>(kw::round_half_even((1920 - g_Capture_Crop_Width) / 2.0));
            m_Centre_Offset_Y =
                static_cast<int16_t>(kw::round_half_even((1080 - g_Capture_Crop_Height) / 2.0));
        }
    });
}

void Form_capture_multi_file::Set_Source_and_Property() {
    if (g_Exiting) return;
    m_Source_Found = false;
    kw::trapped("Set_Source_and_Property of Form Form_capture_multi_file", [&] {
        if (!obj_Capture_HDMI_) Set_OBJ_Capture_Crop();
        m_Source_Found = obj_Capture_HDMI_->Set_Source_from_Saved();
        if (m_Source_Found) {
            Set_OBJ_Capture_Crop();
            return;
        }
        auto& select = platform::form<Form_select_Video>();
        if (select.m_was_Cancelled) {
            dlg::MsgBox("No video source selected!");
            return;
        }
        select.Show();
    });
}

void Form_capture_multi_file::Start_Camera() {
    kw::trapped("Start_Camera of Form Form_capture_multi_file", [&] {
        Start_Capture();
        g_Capture_Running = true;
        set_camera_message("");
        Trace_String("*Form_capture_multi_file Start_Camera, end");
    });
}

void Form_capture_multi_file::Start_Capture() {
    kw::trapped("Start_Capture of Form Form_capture_multi_file", [&] {
        // Closed at an exit() before the destructors of what the camera makes.
        kw::station::register_exit_close();
        Trace_String("*Form_capture_multi_file Start_Capture, begin");
        if (!obj_Capture_HDMI_) Set_OBJ_Capture_Crop();
        obj_Capture_HDMI_->Do_log_time(true);
        obj_Capture_HDMI_->Post_linear(false);
        obj_Capture_HDMI_->MaxFrames(1);
        obj_Capture_HDMI_->Capture_Run();
        // A press made just before the camera stopped is not acted on at its restart.
        m_Esc_Press_Done = m_Esc_Presses;
        Trace_String("*obj_Capture_HDMI.Last_Error =" + obj_Capture_HDMI_->Last_Error());
    });
}

void Form_capture_multi_file::Stop_Capture() {
    kw::trapped("Stop_Capture of Sub Form_capture_multi_file", [&] {
        if (obj_Capture_HDMI_) obj_Capture_HDMI_->Stop_Capture();
    });
}

void Form_capture_multi_file::Pause_Camera(bool pause) {
    if (!obj_Capture_HDMI_) return;
    if (pause) {
        obj_Capture_HDMI_->Pause_Capture();
    } else {
        obj_Capture_HDMI_->UnPause_Capture();
        m_Esc_Press_Done = m_Esc_Presses;  // as at a restart of the camera
    }
}

void Form_capture_multi_file::Terminate_obj_Capture_HDMI() {
    kw::trapped("Terminate_obj_Capture_HDMI of Form Form_capture_multi_file", [&] {
        Trace_String("*Terminate_obj_Capture_HDMI, begin");
        if (obj_Capture_HDMI_) {
            Stop_Capture();
            obj_Capture_HDMI_->UnAdvise();
            obj_Capture_HDMI_->HDMIreceived = nullptr;
            obj_Capture_HDMI_->set_camera_watcher(nullptr);
            obj_Capture_HDMI_.reset();
        }
        Trace_String("*Terminate_obj_Capture_HDMI, end");
    });
}

void Form_capture_multi_file::Restart_Camera() {
    // A fresh object set up as the first one was, so that a restart keeps crop,
    // rotation and source.
    try {
        if (obj_Capture_HDMI_) obj_Capture_HDMI_->Stop_Capture();
    } catch (...) {
    }
    try {
        Terminate_obj_Capture_HDMI();
        Set_OBJ_Capture_Crop();
        if (obj_Capture_HDMI_ && obj_Capture_HDMI_->Set_Source_from_Saved()) Start_Capture();
    } catch (...) {
    }
}

bool Form_capture_multi_file::Found_Friendly() {
    return obj_Capture_HDMI_ && obj_Capture_HDMI_->Find_Friendly_Name();
}

void Form_capture_multi_file::Update_Running_Fps() {
    if (g_Exiting || !obj_Capture_HDMI_) return;
    const int16_t fps = obj_Capture_HDMI_->Running_Fps();
    if (fps > 0) {
        Label_running_FPS->setStyleSheet(fps > 27 ? "color: rgb(255,0,0)" : "color: rgb(0,0,255)");
        Label_running_FPS->setProperty("kw_colour", fps > 27 ? "red" : "blue");
        Label_running_FPS->show();
        Label_running_FPS->setText(QString::number(fps) + " f/s");
        Label_running_FPS->repaint();
    }
}

void Form_capture_multi_file::camera_lost(const std::string& message) {
    g_Capture_Running = false;
    set_camera_message(message);
    Write_Eventlog("Capture window: " + message);
    // Frames written so far are counted into the header now; the camera sends no more.
    if (m_Capturing) Handle_Capture_End(m_Capture_Panel);
}

namespace kw::station {

Form_capture_multi_file* capture_window_if_loaded() {
    return static_cast<Form_capture_multi_file*>(
        platform::forms::find(std::type_index(typeid(Form_capture_multi_file))));
}

namespace {

std::atomic<bool> g_closed_at_exit = false;
// Set once the capture's close has run (by whichever end did it).
std::atomic<bool> g_close_done = false;
// The window thread is in an end of its own (exit() or a fatal error there).
std::atomic<bool> g_window_thread_ending = false;

bool on_window_thread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Never destroyed: used by threads while an exit destroys the statics.
std::mutex& done_m() {
    static auto* m = new std::mutex;
    return *m;
}
std::condition_variable& done_cv() {
    static auto* cv = new std::condition_variable;
    return *cv;
}

// On the window thread, once whichever end comes first.
void close_once(const std::string& line) {
    if (!g_closed_at_exit.exchange(true)) {
        try {
            // No event runs from here on: an event loop would meet the broken connection
            // again and exit inside this exit. Frame events, timers and the box skip their
            // work, and a failure is written to the event log, not shown.
            // A shutdown already running (a signal's, Exit's) wrote the end's line: one end,
            // one exit line; what cut it short is a plain line.
            const bool shutting_down = g_Exiting;
            g_Exiting = true;
            g_Error_Trapping = false;
            const bool lost = platform::x11::connection_lost();
            if (!shutting_down)
                Write_Eventlog(lost ? "---------- Kelpwave Exit: the connection to the X server "
                                      "was lost"
                                    : line);
            else if (lost)
                Write_Eventlog("The connection to the X server was lost during the shutdown");
            else
                Write_Eventlog("The shutdown was cut short by exit()");
            if (auto* w = capture_window_if_loaded()) w->close_for_program_end();
        } catch (const std::exception& e) {
            Write_Eventlog(std::string("Exit without the shutdown: closing the capture failed: ") +
                           e.what());
        } catch (...) {
            Write_Eventlog("Exit without the shutdown: closing the capture failed");
        }
    }
    {
        const std::lock_guard<std::mutex> lock(done_m());
        g_close_done = true;
    }
    done_cv().notify_all();
}

[[noreturn]] void hold_this_thread() {
    std::unique_lock<std::mutex> lock(done_m());
    for (;;) done_cv().wait(lock);
}

// An end met on another thread than the window thread: the windows, the capture among
// them, are the window thread's. It closes the capture at its next event and then stays
// there, so that it uses nothing this end destroys; where the window thread is in an end
// of its own, that end closes and finishes the program, and this thread stays instead.
void close_from_another_thread(const std::string& line) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app,
            [line] {
                close_once(line);
                hold_this_thread();
            },
            Qt::QueuedConnection);
    }
    std::unique_lock<std::mutex> lock(done_m());
    done_cv().wait(lock, [] { return g_close_done.load(); });
    lock.unlock();
    if (g_window_thread_ending) hold_this_thread();
}

void close_at_exit() {
    // After main's return the application and its windows are gone, each unloaded by the
    // shutdown first.
    if (!QCoreApplication::instance()) return;
    const std::string line = "---------- Kelpwave Exit by exit() without the shutdown";
    if (on_window_thread()) {
        g_window_thread_ending = true;
        close_once(line);
    } else {
        close_from_another_thread(line);
    }
}

// A thread's fatal error (an exception nothing caught, a noexcept function that threw):
// the capture is closed as at an exit before the program aborts.
std::terminate_handler g_terminate_before = nullptr;

[[noreturn]] void close_at_terminate() {
    if (QCoreApplication::instance()) {
        const std::string line = "---------- Kelpwave Exit on a fatal error of a thread";
        if (on_window_thread()) {
            g_window_thread_ending = true;
            close_once(line);
        } else {
            close_from_another_thread(line);
        }
    }
    if (g_terminate_before) g_terminate_before();
    std::abort();
}

}  // namespace

void register_exit_close() {
    // A later registration runs earlier; the first run does the work.
    std::atexit(close_at_exit);
    std::at_quick_exit(close_at_exit);
    static const bool terminate_set = [] {
        g_terminate_before = std::set_terminate(close_at_terminate);
        return true;
    }();
    (void)terminate_set;
}

void show_capture_window() {
    auto& w = platform::form<Form_capture_multi_file>();
    w.Activate();
    // Back from the replay window also when it stayed shown behind it.
    keys_to_capture_button(*w.Command_Capture);
}

}  // namespace kw::station
