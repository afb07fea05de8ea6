#include "platform/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <map>

#include "platform/dialogs.h"
#include "platform/modal_count.h"
#include "platform/screens.h"
#include "platform/twips.h"
#include "platform/x11_frame.h"

namespace platform {
namespace {

struct Entry {
    std::type_index type;
    Form* form;
};
std::vector<Entry>& registry() {
    static std::vector<Entry> r;
    return r;
}
// The window whose activation ran last; cleared when it is hidden or destroyed.
QPointer<Form>& activated_form() {
    static QPointer<Form> f;
    return f;
}

forms::ModalHandler& handler_slot() {
    static forms::ModalHandler h;
    return h;
}

bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

void forget(Form* f) {
    auto& r = registry();
    r.erase(std::remove_if(r.begin(), r.end(), [f](const Entry& e) { return e.form == f; }),
            r.end());
}

}  // namespace

void place(QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(twips_to_px(left), twips_to_px(top), twips_to_px(width),
                        twips_to_px(height));
}

Form::Form(const std::string& name) : name_(name), client_(new PictureBox(name + "_client", this)) {
    setObjectName(QString::fromStdString(name));
    setCentralWidget(client_);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

Form::~Form() {
    // The window-system window is closed later, by QWidget's destructor: its events must
    // no longer reach this part of the object.
    delete frame_watch_;
    frame_watch_ = nullptr;
    forget(this);
}

void Form::Visible(bool visible) {
    if (visible)
        Show();
    else
        hide();
}

std::string Form::Caption() const {
    return windowTitle().toStdString();
}
void Form::Caption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

int Form::Left() const {
    return px_to_twips(frame_rect().x());
}
int Form::Top() const {
    return px_to_twips(frame_rect().y());
}
int Form::Width() const {
    return px_to_twips(frame_rect().width());
}
int Form::Height() const {
    return px_to_twips(frame_rect().height());
}
void Form::Left(int twips) {
    move(twips_to_px(twips), frame_rect().y());
}
void Form::Top(int twips) {
    move(frame_rect().x(), twips_to_px(twips));
}
void Form::Width(int twips) {
    const int frame = frame_rect().width() - width();
    resize(std::max(1, twips_to_px(twips) - frame), height());
}
void Form::Height(int twips) {
    const int frame = frame_rect().height() - height();
    resize(width(), std::max(1, twips_to_px(twips) - frame));
}
void Form::Move(int left, int top, int width_twips, int height_twips) {
    move(twips_to_px(left), twips_to_px(top));
    if (width_twips >= 0) Width(width_twips);
    if (height_twips >= 0) Height(height_twips);
}
int Form::ScaleWidth() const {
    return px_to_twips(client_->width());
}
int Form::ScaleHeight() const {
    return px_to_twips(client_->height());
}

namespace {
// The frame the window manager gave the program's windows: a window it has not framed
// yet, or whose frame Qt does not know, is assumed to get the same as the last one of its
// kind. A window of fixed size gets no resize handle (openbox draws none under it), a
// tool window may get a thinner title and a frameless one none: their frames say nothing
// of an ordinary window's.
struct KnownMargins {
    QMargins of[8];
    bool seen[8] = {};
};
int frame_kind(const QWidget& w) {
    return (w.minimumSize() == w.maximumSize() ? 1 : 0) +
           ((w.windowFlags() & Qt::WindowType_Mask) == Qt::Tool ? 2 : 0) +
           (w.windowFlags().testFlag(Qt::FramelessWindowHint) ? 4 : 0);
}
KnownMargins& margins_seen() {
    static KnownMargins m;
    return m;
}
// What the window is assumed to get: its kind's frame, else an ordinary window's.
QMargins assumed_margins(const QWidget& w) {
    const KnownMargins& m = margins_seen();
    const int kind = frame_kind(w);
    return m.seen[kind] ? m.of[kind] : m.of[0];
}
void learn_margins(const QWidget& w, const QMargins& margins) {
    KnownMargins& m = margins_seen();
    const int kind = frame_kind(w);
    m.of[kind] = margins;
    m.seen[kind] = true;
}
}  // namespace

bool Form::framed() const {
    return isVisible() && windowHandle() && windowHandle()->isExposed() &&
           frameGeometry() != geometry();
}

QRect Form::frame_rect() const {
    // A hidden window is placed by its frame and sized with the frame it will get.
    if (!isVisible()) return QRect(pos(), size().grownBy(assumed_margins(*this)));
    QRect r;
    if (const auto f = x11::frame(*this)) {
        // The frame's place as the server has it: Qt's may have been set back by the
        // window manager's late reply to an earlier move. The size as Qt has it: the
        // server's may lag a resize just asked for.
        learn_margins(*this, f->margins);
        r = QRect(f->outer.topLeft(), size().grownBy(f->margins));
    } else if (frameGeometry() != geometry()) {
        r = frameGeometry();
    } else {
        r = geometry().marginsAdded(assumed_margins(*this));
    }
    // A move the window manager has not made yet: where it was asked.
    if (frame_pending_) r.moveTopLeft(frame_wanted_);
    return r;
}

bool Form::placing() const {
    if (!isVisible() || (!frame_pending_ && !(size_pending_ && size_requests_ > 0))) return false;
    const auto f = x11::frame(*this);
    if (!f) return true;
    return (frame_pending_ && f->outer.topLeft() != frame_wanted_) ||
           (size_pending_ && f->outer.size().shrunkBy(f->margins) != size_wanted_);
}

void Form::move(const QPoint& p) {
    frame_wanted_ = p;
    if (!x11::available()) {
        QMainWindow::move(p);
        return;
    }
    frame_pending_ = true;
    frame_requests_ = 4;
    // Before the window is framed Qt asks for the frame at p. Once framed, Qt takes p for
    // the client area's corner while it does not know the frame (X11's static gravity,
    // set on a window made before its first move), which puts the title bar above p:
    // the window manager is asked for the frame's place itself.
    if (const auto f = x11::frame(*this)) {
        --frame_requests_;
        request_frame_at(*f, p);
    } else {
        QMainWindow::move(p);
    }
}

void Form::resize(const QSize& s) {
    const QSize wanted = s.expandedTo(minimumSize()).boundedTo(maximumSize());
    if (isVisible() && x11::available() && wanted != size()) {
        if (!size_pending_) size_before_ = size();
        size_wanted_ = wanted;
        size_pending_ = true;
        size_requests_ = 3;
    }
    const auto f = isVisible() ? x11::frame(*this) : std::nullopt;
    if (!f) {
        QMainWindow::resize(s);
        return;
    }
    if (wanted == size()) return;
    // Where the frame is, or is about to be: the server's word, not Qt's.
    const QPoint at = frame_pending_ ? frame_wanted_ : f->outer.topLeft();
    const bool qt_knows = frameGeometry() != geometry();
    setGeometry(QRect(at + QPoint(f->margins.left(), f->margins.top()), wanted));
    // Qt sends the client's place as the frame's while it does not know the frame.
    if (!qt_knows) x11::move_frame(*this, *f, at);
}

namespace {
// Hands the events of a window's window-system window to it.
class FrameWatch : public QObject {
  public:
    FrameWatch(QObject* parent, std::function<void(QEvent*)> on_event)
        : QObject(parent), on_event_(std::move(on_event)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        on_event_(event);
        return false;
    }

  private:
    std::function<void(QEvent*)> on_event_;
};
}  // namespace

void Form::request_frame_at(const x11::Frame& now, const QPoint& p) {
    // Qt's own later requests (a resize) send where it believes the window is: it is
    // told the client area's place too, as Qt counts it (the frame's when it knows it).
    const bool qt_knows = frameGeometry() != geometry();
    QMainWindow::move(qt_knows ? p : p + QPoint(now.margins.left(), now.margins.top()));
    x11::move_frame(*this, now, p);
}

void Form::frame_event(QEvent* event) {
    if (event->type() == QEvent::Expose || event->type() == QEvent::Move) settle_frame();
}

void Form::settle_size(const QSize& told) {
    if (!size_pending_) return;
    if (!isVisible()) {
        size_pending_ = false;
        return;
    }
    const auto f = x11::frame(*this);
    const QSize server = f ? f->outer.size().shrunkBy(f->margins) : told;
    // Any other size is the window manager's own (the area, the official's drag).
    if (server == size_wanted_ || told != size_before_ || size_requests_ <= 0) {
        size_pending_ = false;
        return;
    }
    --size_requests_;
    x11::resize_client(*this, size_wanted_);
}

void Form::settle_frame() {
    if (!isVisible()) return;
    const auto f = x11::frame(*this);
    QRect frame;
    if (f) {
        learn_margins(*this, f->margins);
        frame = f->outer;
    } else if (!x11::available() && framed()) {
        frame = frameGeometry();
    } else {
        // Not framed yet: its events come once it is. Qt's frame of a window shown anew
        // is the one it had before, which may not be where the new one goes.
        return;
    }
    if (size_pending_ && f && f->outer.size().shrunkBy(f->margins) == size_wanted_)
        size_pending_ = false;
    if (frame_pending_) {
        if (frame.topLeft() != frame_wanted_ && frame_requests_ > 0) {
            --frame_requests_;
            if (f)
                request_frame_at(*f, frame_wanted_);
            else
                QMainWindow::move(frame_wanted_);
            return;
        }
        frame_pending_ = false;  // there, or the window manager will not have it there
    }
    // Whatever placed it, the title bar stays on the screen: never above its top. Once a
    // show, so that a window manager that will not have it there is not asked forever.
    // A frame above the top is mostly Qt's request with the client's place for the
    // frame's (it did not know the frame yet), which puts the left border past the left
    // edge as well: that comes back too.
    const QRect area = screen_area(*this).available;
    if (!area.isEmpty() && frame.top() < area.top() && !isFullScreen() && !frame_lifted_) {
        frame_lifted_ = true;
        const int left =
            frame.width() <= area.width() ? std::max(frame.left(), area.left()) : frame.left();
        move(QPoint(left, area.top()));
    }
}

void Form::apply_owner() {
    if (!owner_ || owner_ == this) return;
    winId();
    owner_->winId();
    if (!windowHandle() || !owner_->windowHandle()) return;
    windowHandle()->setTransientParent(owner_->windowHandle());
    if (isVisible() && owner_->isVisible()) x11::set_owner(*this, *owner_);
}

void Form::Owner(Form* owner) {
    if (owner_ == owner) return;
    owner_ = owner;
    apply_owner();
}

void Form::setVisible(bool visible) {
    if (visible && !isVisible()) frame_lifted_ = false;
    if (visible) apply_owner();
    QMainWindow::setVisible(visible);
    if (visible) {
        apply_owner();
        // The windows it owns that were shown before it (the window manager took them for
        // nobody's), or kept the X window it had before its flags changed.
        for (Form* f : forms::loaded())
            if (f != this && f->owner_ == this && f->isVisible()) f->apply_owner();
    }
    // The window system's window may be made anew (flags changed): watch the one there is.
    if (visible && windowHandle()) {
        if (!frame_watch_) {
            frame_watch_ = new FrameWatch(this, [this](QEvent* e) { frame_event(e); });
            x11::watch_configures(*this, [this](const QSize& told) { settle_size(told); });
        }
        windowHandle()->removeEventFilter(frame_watch_);
        windowHandle()->installEventFilter(frame_watch_);
    }
}

void Form::Show(int modal, Form* owner) {
    if (owner && owner != this) Owner(owner);
    if (modal != vbModal) {
        // Shown by the program, a window the window manager minimised comes back: asking
        // it to be active does not bring it back, and the keys would go nowhere.
        if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
        activateWindow();  // showing a window makes it the active one
        x11::keys_go_to(*this);
        return;
    }
    setWindowModality(Qt::ApplicationModal);
    dialogs::count_modal_window();
    const bool was_on_top = TopMost();
    dialogs::keep_above_program_windows(*this);
    const bool made_on_top = !was_on_top && TopMost();
    QPointer<Form> self(this);
    // Answered, it gives the keys back as a box does.
    dialogs::give_keys_back_after([&] {
        show();
        if (const auto& h = forms::modal_handler()) {
            h(*this);
        } else {
            QEventLoop loop;
            on_hidden_ = [&loop] { loop.quit(); };
            if (isVisible()) loop.exec();
            if (self) self->on_hidden_ = nullptr;
        }
    });
    if (self && !self->unloading_) {
        self->setWindowModality(Qt::NonModal);
        // On top only while it was the modal one (the flag is set while hidden).
        if (made_on_top && !self->isVisible()) self->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    }
}

void Form::Activate() {
    show();
    raise();
    activateWindow();
    x11::keys_go_to(*this);
    if (activated_form() == this) return;
    activated_form() = this;
    Form_Activate();
}

void Form::Show_without_activation() {
    if (isVisible()) return;
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

int Form::WindowState() const {
    if (isMinimized()) return vbMinimized;
    if (isMaximized()) return vbMaximized;
    return vbNormal;
}

void Form::WindowState(int state) {
    Qt::WindowStates s = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (state == vbMinimized) s |= Qt::WindowMinimized;
    if (state == vbMaximized) s |= Qt::WindowMaximized;
    setWindowState(s);
}

void Form::TopMost(bool on) {
    set_window_flags(*this, windowFlags().setFlag(Qt::WindowStaysOnTopHint, on));
}

bool Form::TopMost() const {
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void Form::Refresh() {
    client_->update();
    update();
}

void Form::closeEvent(QCloseEvent* event) {
    if (unloading_) {
        event->accept();
        return;
    }
    // Closing from the title bar unloads, unless the window cancels.
    event->ignore();
    Unload(*this, vbFormControlMenu);
}

void Form::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow()) return;
    // An activation is a switch from another window of the program. The same window
    // becoming active again (its message box or dialog closed, the user back from
    // another program) is none: its activation would run its once-only steps again.
    if (activated_form() == this) return;
    activated_form() = this;
    // Run from the event loop, not inside the window system's activation, which is still
    // delivering its events to the program's windows (the activation may open a box or
    // let events through, which may destroy one of them).
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (activated_form() == this && isVisible()) Form_Activate();
        },
        Qt::QueuedConnection);
}

void Form::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void Form::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    size_pending_ = false;
    // Shown again, it is activated anew.
    if (activated_form() == this) activated_form() = nullptr;
    if (on_hidden_) on_hidden_();
}

bool Unload(Form& form, int mode) {
    if (form.unloading_) return true;
    int cancel = 0;
    form.Form_QueryUnload(cancel, mode);
    if (cancel) return false;
    form.Form_Unload(cancel);
    if (cancel) return false;
    form.unloading_ = true;
    forget(&form);
    form.hide();
    if (form.on_hidden_) form.on_hidden_();
    form.deleteLater();
    return true;
}

void unload_all() {
    for (int pass = 0; pass < 2; ++pass)
        for (Form* f : forms::loaded())
            if (forms::find(f->Name()) == f) Unload(*f, vbAppWindows);
}

namespace forms {

Form* last_active() {
    if (Form* f = activated_form(); f && f->isVisible()) return f;
    const auto all = loaded();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->isVisible()) return *it;
    return nullptr;
}

void set_modal_handler(ModalHandler handler) {
    handler_slot() = std::move(handler);
}
const ModalHandler& modal_handler() {
    return handler_slot();
}

Form* find(std::type_index type) {
    for (const auto& e : registry())
        if (e.type == type) return e.form;
    return nullptr;
}

void add(std::type_index type, Form* form) {
    registry().push_back({type, form});
}

Form* find(const std::string& name) {
    for (const auto& e : registry())
        if (same_name(e.form->Name(), name)) return e.form;
    return nullptr;
}

bool IsLoaded(const std::string& name) {
    return find(name) != nullptr;
}

std::vector<Form*> loaded() {
    std::vector<Form*> out;
    for (const auto& e : registry()) out.push_back(e.form);
    return out;
}

void reset() {
    const auto all = loaded();
    registry().clear();
    for (Form* f : all) {
        f->hide();
        delete f;
    }
}

}  // namespace forms

void set_window_flags(QWidget& window, Qt::WindowFlags flags) {
    if (window.windowFlags() == flags) return;
    const bool was_visible = window.isVisible();
    auto* form = dynamic_cast<Form*>(&window);
    const QPoint at = form ? form->frame_rect().topLeft() : window.frameGeometry().topLeft();
    window.setWindowFlags(flags);
    if (!was_visible) return;
    // Placed while hidden, as at a first show: the place goes with the window's hints when
    // it is mapped, and a window manager still reading the new hints cannot take it for
    // the client's.
    if (form)
        form->move(at);
    else
        window.move(at);
    window.show();
}

}  // namespace platform
