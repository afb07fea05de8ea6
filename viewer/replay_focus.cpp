// Where the judge's keys go in the replay window: the field slider's focus, the keys
// handed back after a window or a box of his work, the slider's own keys and wheel, and
// the keys the panel's controls pass on to the slider.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>

#include "core/globals.h"
#include "core/window_utils.h"
#include "platform/dialogs.h"
#include "platform/keys.h"
#include "platform/x11_frame.h"
#include "viewer/replay_window.h"

void Frm_vazad_2::Set_Focus() {
    if (!IsLoaded("frm_vazad_2") || !g_Viewer_Activated) return;
    SliderPlay_Focus();
}

void Frm_vazad_2::SliderPlay_Focus() {
    if (!Slider_play->isVisible()) return;
    // Asked from another window (Set time, a heat row): the keys go to the active window,
    // so this one becomes it; the windows it owns stay in front of it. Asked of the window
    // manager, after the click that ran this (which may have activated the window clicked).
    // A minimised window stays so: the window manager restores a window that asks to be
    // active.
    if (!isActiveWindow() && !isMinimized() && !platform::x11::ask_activation(*this))
        activateWindow();
    Slider_play->setFocus();
}

void Frm_vazad_2::Keys_Back_For_Judge(unsigned long cause) {
    if (!IsLoaded("frm_vazad_2") || !g_Viewer_Activated || !isVisible() || g_Exiting) return;
    // The box just answered gave this window the keys itself, dated by that answer: a
    // request now would take them from a window the official clicked since.
    if (platform::dialogs::keys_given_at_answer(*this)) {
        if (Slider_play->isVisible()) Slider_play->setFocus();
        return;
    }
    // The official clicked since the input that asked this (the program handles a click
    // on Find Heat once his next click has reached the server): that click has the keys.
    const unsigned long asked_by = cause != 0 ? cause : platform::x11::delivered_time();
    if (asked_by != 0 && platform::x11::clicked_after(asked_by)) {
        if (Slider_play->isVisible()) Slider_play->setFocus();
        return;
    }
    // Asked whether or not Qt has this window active yet: the window manager's activation
    // of the window clicked (Set Time, for Find Heat) may reach Qt only after the click.
    const bool ask = !isMinimized();
    SliderPlay_Focus();
    if (!ask || !Slider_play->isVisible()) return;
    // The judge's own command in the window he leaves: asked as his, in answer to his
    // input (nothing where he clicked since), and asked again where the window manager's late
    // answer to that input (or its choice when a box goes) activates another window of the program
    // before his next click or key.
    platform::x11::hand_keys_to(*this, true, cause);
}

bool Frm_vazad_2::eventFilter(QObject* watched, QEvent* event) {
    // The slider's own wheel steps as the hooked wheel does: one field a turn, forward when
    // turned towards the user (the hook, when installed, has taken the turn already).
    if (watched == Slider_play && event->type() == QEvent::Wheel) {
        const int rotation = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (rotation != 0 && Slider_play->isEnabled()) {
            set_slider(Slider_play->value() + (rotation < 0 ? 1 : -1));
            Slider_play_Scroll();
        }
        return true;
    }
    if (watched == Slider_play && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        int vk = platform::keys::vk_from_qt(key->key());
        if ((key->modifiers() & Qt::KeypadModifier) && vk >= '0' && vk <= '9') vk += 96 - '0';
        const bool lane_key =
            (vk >= '0' && vk <= '9') || (vk >= 96 && vk <= 105) || (vk >= 121 && vk <= 123);
        if (lane_key) {
            Slider_play_KeyDown(vk, platform::vb_shift(key->modifiers()));
            return true;
        }
        // A judge's slider steps forward with Down and Page Down and back with Up and
        // Page Up, as Left and Right do; Qt's horizontal slider has them the other way.
        switch (key->key()) {
            case Qt::Key_Down:
                Slider_play->triggerAction(QAbstractSlider::SliderSingleStepAdd);
                return true;
            case Qt::Key_Up:
                Slider_play->triggerAction(QAbstractSlider::SliderSingleStepSub);
                return true;
            case Qt::Key_PageDown:
                Slider_play->triggerAction(QAbstractSlider::SliderPageStepAdd);
                return true;
            case Qt::Key_PageUp:
                Slider_play->triggerAction(QAbstractSlider::SliderPageStepSub);
                return true;
            default:
                return false;
        }
    }
    if (event->type() == QEvent::KeyPress && watched != Slider_play &&
        qobject_cast<QAbstractButton*>(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Home:
            case Qt::Key_End:
                // The slider takes the key as its own; the focus stays where it is.
                QApplication::sendEvent(Slider_play, key);
                return true;
            default:
                return false;
        }
    }
    if (watched == Lbl_delta_time && event->type() == QEvent::MouseButtonRelease) {
        Lbl_delta_time_Click();
        return false;
    }
    return platform::Form::eventFilter(watched, event);
}

QWidget* kw::viewer::judge_keys() {
    Frm_vazad_2* replay = replay_window_if_loaded();
    if (!replay || !g_Viewer_Activated || g_Exiting || !replay->isVisible() ||
        !replay->Slider_play->isVisible())
        return nullptr;
    return replay->Slider_play;
}

void kw::viewer::Judge_Notice(const std::string& text) {
    const platform::dialogs::KeysAfterBox to(judge_keys());
    platform::dialogs::MsgBox(text);
    // Asked again as the judge's command: the window manager's choice when the box went
    // (the window it came from) may come while the box is still the modal window.
    Keys_Back_To_Judge();
}

void kw::viewer::Keys_Back_To_Judge(unsigned long cause) {
    if (Frm_vazad_2* replay = replay_window_if_loaded()) replay->Keys_Back_For_Judge(cause);
}
