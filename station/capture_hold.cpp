#include "station/capture_hold.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "platform/clock.h"
#include "platform/event_time.h"
#include "platform/held_input.h"
#include "platform/keys.h"

namespace kw::station {
namespace {

// Long enough for a release event that is queued behind the notice to be handled first;
// the capture still ends at the moment noticed.
constexpr int kGraceMs = 40;

int32_t tick_of(QEvent* e) {
    return platform::event_tick(static_cast<QInputEvent*>(e)->timestamp());
}

}  // namespace

CaptureHold::CaptureHold(std::function<void(int32_t)> let_go, QObject* parent)
    : QObject(parent), let_go_(std::move(let_go)) {
    grace_.setSingleShot(true);
    grace_.setInterval(kGraceMs);
    connect(&grace_, &QTimer::timeout, this, [this] {
        if (!held() || !noticed_at_) return;
        if (by_ == By::space)
            space_let_go(*noticed_at_);
        else
            end(*noticed_at_);
    });
}

CaptureHold::~CaptureHold() {
    // The watch's thread ends before this object: nothing it posts reaches a dead object.
    watch_.reset();
    if (held()) qApp->removeEventFilter(this);
}

void CaptureHold::begin(By by, int32_t tick) {
    if (by == By::nothing) return;
    if (held()) end(tick);
    by_ = by;
    ++hold_;
    noticed_at_.reset();
    swallowing_ = false;
    mouse_too_ = false;
    qApp->installEventFilter(this);
    if (!platform::keys::server_answers()) return;
    if (!watch_) {
        watch_ = std::make_unique<platform::HeldInputWatch>([this](unsigned hold, int32_t at) {
            QMetaObject::invokeMethod(
                this, [this, hold, at] { noticed(hold, at); }, Qt::QueuedConnection);
        });
    }
    if (by == By::mouse)
        watch_->watch_button(hold_);
    else
        watch_->watch_key(platform::keys::VK_SPACE, hold_);
}

void CaptureHold::end(int32_t tick) {
    if (!held()) return;
    by_ = By::nothing;
    ++hold_;
    noticed_at_.reset();
    grace_.stop();
    if (watch_) watch_->stop();
    qApp->removeEventFilter(this);
    let_go_(tick);
}

void CaptureHold::space_let_go(int32_t tick) {
    if (!mouse_too_) {
        end(tick);
        return;
    }
    // The mouse holds the button on: its release ends the capture.
    mouse_too_ = false;
    by_ = By::mouse;
    ++hold_;
    noticed_at_.reset();
    grace_.stop();
    if (watch_) watch_->watch_button(hold_);
}

void CaptureHold::end_now() {
    end(platform::clock::tick_ms());
}

void CaptureHold::check_buttons() {
    // Under X the server is asked instead: Qt's state lags behind it, and a release noticed
    // there keeps its own moment.
    if (watch_ && watch_->available()) return;
    if (by_ == By::mouse && !(QGuiApplication::mouseButtons() & Qt::LeftButton)) end_now();
}

void CaptureHold::noticed(unsigned hold, int32_t tick) {
    if (!held() || hold != hold_ || noticed_at_) return;
    noticed_at_ = tick;
    grace_.start();
}

bool CaptureHold::in_held_window(QObject* receiver) const {
    const auto* window = qobject_cast<const QWidget*>(parent());
    if (!window || !receiver) return false;
    if (receiver == static_cast<QObject*>(window->windowHandle())) return true;
    return receiver->isWidgetType() && static_cast<QWidget*>(receiver)->window() == window;
}

QObject* CaptureHold::clicked(QObject* receiver, QEvent* event) const {
    // Qt hands a press to the window first, then to the control under the pointer.
    const auto* window = qobject_cast<const QWidget*>(parent());
    if (!window || receiver != static_cast<QObject*>(window->windowHandle())) return receiver;
    QWidget* at =
        QApplication::widgetAt(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    return at ? static_cast<QObject*>(at) : receiver;
}

bool CaptureHold::eventFilter(QObject* receiver, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // While Space holds Capture a click in its window would take the keys (and
            // Space's release) to another control, or finish a heat meanwhile: only what
            // the window's rule lets through acts (a heat's start, a moment not to lose).
            if (by_ == By::space && in_held_window(receiver)) {
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && button_ &&
                    clicked(receiver, event) == button_) {
                    mouse_too_ = true;
                    return true;
                }
                if (!swallowing_ && click_rule_ && click_rule_(clicked(receiver, event))) break;
                if (!swallowing_) QApplication::beep();
                swallowing_ = true;
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            // Over the button, a box, another window of the program, anywhere.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                if (by_ == By::mouse) end(tick_of(event));
                // The mouse let go of the button during the Space hold: Space's release ends it.
                if (mouse_too_) {
                    mouse_too_ = false;
                    return true;
                }
            }
            if (swallowing_ && in_held_window(receiver)) {
                // The release of a press kept from the window.
                if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
                    swallowing_ = false;
                return true;
            }
            break;
        case QEvent::KeyPress:
            // While Space holds the button every Space press is its repeat.
            if (by_ == By::space && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space)
                return true;
            break;
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (by_ != By::space || key->key() != Qt::Key_Space) break;
            if (key->isAutoRepeat()) return true;
            // A server without detectable auto-repeat sends a repeat as a release and a
            // press: a key still down is held on.
            if (platform::keys::server_answers() && !platform::keys::repeats_detectable() &&
                platform::keys::is_down(platform::keys::VK_SPACE))
                return true;
            space_let_go(tick_of(event));
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(receiver, event);
}

}  // namespace kw::station
