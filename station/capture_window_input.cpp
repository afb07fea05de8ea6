// The capture window's keys and mouse: the Capture button's hold, Space to Capture from
// anywhere in the window, the keys back on Capture at each show, Esc's presses, and the
// panels' clicks forwarded to their handlers.
#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QWindow>
#include <functional>
#include <utility>

#include "core/error_report.h"
#include "core/error_trap.h"
#include "core/time_utils.h"
#include "core/window_utils.h"
#include "platform/event_time.h"
#include "platform/keys.h"
#include "results/results_window.h"
#include "station/capture_hold.h"
#include "station/capture_window.h"
#include "viewer/replay_window.h"

namespace {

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

}  // namespace

void Form_capture_multi_file::watch_keys() {
    new CaptureKeysOnShow(*this, *Command_Capture);
    new SpaceToCapture(*this, *Command_Capture);
    m_Esc_Watch =
        std::make_unique<EscPresses>(*this, [this](const QKeyEvent& key) { esc_pressed(key); });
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

namespace kw::station {

void show_capture_window() {
    auto& w = platform::form<Form_capture_multi_file>();
    w.Activate();
    // Back from the replay window also when it stayed shown behind it.
    keys_to_capture_button(*w.Command_Capture);
}

}  // namespace kw::station
