#include "platform/keys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <array>

#include "platform/x11_frame.h"
#include "platform/x11_keys.h"

namespace platform::keys {
namespace {

std::array<bool, 256> g_down{};
std::array<unsigned, 256> g_presses{};

void press(int vk, bool down) {
    // Under X a held key repeats as presses alone, and a release the program's windows
    // did not get is found from the keyboard (forget_released): a press while the key
    // counts as down is a repeat. Elsewhere it is a new press whose release was lost.
    if (down && !(g_down[static_cast<size_t>(vk)] && server_answers()))
        ++g_presses[static_cast<size_t>(vk)];
    g_down[static_cast<size_t>(vk)] = down;
}

// The keys the tracker holds down that the X server has up now (their releases went
// where no filter sees them) are up; off X nothing is known.
void forget_released() {
    if (!server_answers()) return;
    std::array<bool, 256> now{};
    if (!x11::keys_down(now)) return;
    for (size_t vk = 0; vk < g_down.size(); ++vk)
        if (!now[vk]) g_down[vk] = false;
}

class Tracker : public QObject {
  public:
    bool eventFilter(QObject* obj, QEvent* e) override {
        switch (e->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                auto* k = static_cast<QKeyEvent*>(e);
                if (k->isAutoRepeat()) break;
                const bool down = e->type() == QEvent::KeyPress;
                g_down[VK_SHIFT] = k->modifiers() & Qt::ShiftModifier ? true : false;
                g_down[VK_CONTROL] = k->modifiers() & Qt::ControlModifier ? true : false;
                g_down[VK_MENU] = k->modifiers() & Qt::AltModifier ? true : false;
                // The key itself wins over the event's modifiers: a modifier's own press
                // may not carry it yet, and its release may still carry it.
                if (int vk = vk_from_qt(k->key())) press(vk, down);
                break;
            }
            case QEvent::WindowBlocked:
            case QEvent::WindowUnblocked:
                // A release sent to a window a modal box blocks is dropped before any
                // filter sees it: under X the keyboard tells which keys came up.
                forget_released();
                break;
            case QEvent::ApplicationStateChange:
                // Another program has the keyboard: the releases go there. Under X the
                // keyboard tells which came up, again once the keyboard is back (a key
                // let go over there was still down when it left): the next press of it
                // here is a press, not a repeat.
                if (server_answers())
                    forget_released();
                else if (QGuiApplication::applicationState() != Qt::ApplicationActive)
                    clear();
                break;
            default:
                break;
        }
        return QObject::eventFilter(obj, e);
    }
};

Tracker* g_tracker = nullptr;
bool g_repeats_detectable = false;

}  // namespace

void install() {
    if (g_tracker || !QCoreApplication::instance()) return;
    g_tracker = new Tracker();
    g_tracker->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(g_tracker);
    g_repeats_detectable = x11::detectable_auto_repeat();
    // The order of the official's input, known from the start for the keyboard's hand-backs.
    platform::x11::watch_input();
}

bool repeats_detectable() {
    return g_repeats_detectable;
}

bool server_answers() {
    // Asked once the program's window system is up.
    static int known = -1;
    if (known < 0) {
        if (!QCoreApplication::instance()) return false;
        std::array<bool, 256> down{};
        known = x11::keys_down(down) ? 1 : 0;
    }
    return known == 1;
}

std::array<bool, 256> down_now() {
    std::array<bool, 256> down{};
    if (!server_answers() || !x11::keys_down(down)) down = g_down;
    return down;
}

bool is_down(int vk) {
    return vk > 0 && vk < 256 && down_now()[static_cast<size_t>(vk)];
}

void set_down(int vk, bool down) {
    if (vk <= 0 || vk >= 256) return;
    if (down && !g_down[static_cast<size_t>(vk)]) ++g_presses[static_cast<size_t>(vk)];
    g_down[static_cast<size_t>(vk)] = down;
}

void clear() {
    g_down.fill(false);
}

unsigned presses(int vk) {
    return vk > 0 && vk < 256 ? g_presses[static_cast<size_t>(vk)] : 0;
}

int vk_from_qt(int k) {
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return '0' + (k - Qt::Key_0);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return VK_F1 + (k - Qt::Key_F1);
    switch (k) {
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
            return VK_MENU;
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Tab:
            return VK_TAB;
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        case Qt::Key_Pause:
            return VK_PAUSE;
        default:
            return 0;
    }
}

}  // namespace platform::keys
