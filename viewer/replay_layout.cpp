// The replay window's layout: the picture sized to the frame and to the screen the
// window is on, the panel column beside it, the docked results window, the stretch,
// full screen and the window-size commands. The arithmetic is race/layout.h.
#include <QApplication>
#include <QLayout>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "core/trace.h"
#include "core/window_place.h"
#include "core/window_utils.h"
#include "platform/dialogs.h"
#include "platform/screens.h"
#include "platform/twips.h"
#include "platform/x11_frame.h"
#include "race/layout.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "viewer/replay_judging.h"
#include "viewer/replay_window.h"

namespace keys = kw::settings;
using platform::dialogs::MsgBox;

namespace {

// The gap between the replay window and its docked results window. The frame as the
// program knows it: Qt may not know it yet, and would dock the results window under the
// replay window's right border.
int dock_gap(const platform::Form& w) {
    return 2 * std::max(0, (w.frame_rect().width() - w.width()) / 2);
}

bool marathon() {
    return g_Marathon_Mode || g_File_Marathon_Mode;
}

// Runs once, when the window system first shows the window it watches.
class OnceExposed : public QObject {
  public:
    OnceExposed(QWindow* window, std::function<void()> then)
        : QObject(window), then_(std::move(then)) {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            deleteLater();
            then_();
        }
        return false;
    }

  private:
    std::function<void()> then_;
};

// Each show of a window that is shown without taking the keys, as it happens.
class QuietShows : public QObject {
  public:
    QuietShows(QWidget* watched, QObject* owner, std::function<void()> shown)
        : QObject(owner), shown_(std::move(shown)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous() &&
            static_cast<QWidget*>(watched)->testAttribute(Qt::WA_ShowWithoutActivating))
            shown_();
        return false;
    }

  private:
    std::function<void()> shown_;
};

}  // namespace

void Frm_vazad_2::apply_layout(bool fit) {
    // A minimised window is left alone: a move or resize makes the window system map it
    // again. The layout runs when the window is restored, at its size then.
    if (isMinimized()) {
        layout_waits_ = true;
        layout_waits_fit_ = layout_waits_fit_ || fit;
        Dock_Results();
        return;
    }
    layout_waits_ = layout_waits_fit_ = false;
    const platform::ScreenArea screen = platform::screen_area(*this);
    // Full screen and a window the judge made as high as the monitor keep to the monitor;
    // otherwise the window keeps clear of the desktop's panels.
    const QRect area = fullscreen_ || !fit ? screen.geometry : screen.available;
    if (layout()) layout()->activate();  // the menu bar and client at the window's size
    // The menu bar's height as laid out once shown, its wish before.
    const int menu = isVisible() && height() > client().height() ? height() - client().height()
                                                                 : menuBar()->sizeHint().height();
    // A frameless full screen has no border. Otherwise the border as last seen: right after
    // the border comes back the window system may not report it yet.
    if (!fullscreen_) {
        // Before the window system frames the window, the frame it will add.
        border_w_ = std::max(border_w_, kw::outer_rect(*this).width() - width());
        border_h_ = std::max(border_h_, kw::outer_rect(*this).height() - height());
    }
    const int frame_w = fullscreen_ ? 0 : border_w_;
    const int frame_h = fullscreen_ ? 0 : border_h_;
    const int max_inner_h = std::max(1, area.height() - frame_h - menu);
    // The docked results window beside this one on the same screen: the picture is scaled
    // to leave it its room, whatever the recording's size and turn; keep_on_screen then
    // moves the pair onto the screen.
    const int max_inner_w = std::max(1, area.width() - frame_w - docked_room());

    kw::viewer::LayoutInput in;
    const QSize frame = kw::judging::Shown_Frame_Size();
    in.frame_width = frame.width();
    in.frame_height = frame.height();
    in.stretch = X_Stretch();
    in.fit_height = fit;
    in.height_room = fit ? max_inner_h : std::clamp(client().height(), 1, max_inner_h);
    in.width_room = max_inner_w;
    in.picture_left = platform::twips_to_px(120);
    in.column_width = Frame_Controls->width();
    in.column_height = Frame_Controls->height();
    in.logo_offset = frm_File_data->x();
    in.logo_height = Picture_logo->isVisibleTo(this) ? Picture_logo->height() : 0;
    const kw::viewer::LayoutPlan plan = kw::viewer::plan_layout(in);

    // In marathon mode the height is the live preview's measure, not the window's.
    if (!marathon()) g_Max_Picture_Height = static_cast<int16_t>(std::clamp(max_inner_h, 1, 32767));
    picture_scale_ = static_cast<float>(plan.scale);
    resize_pending_ = true;
    Picture_large->setGeometry(in.picture_left, 0, plan.picture_width, plan.picture_height);
    Picture_large->set_image_size(plan.picture_width, plan.picture_height);
    Frame_Controls->move(plan.column_left, 0);
    Picture_logo->move(plan.logo_left, plan.logo_top);
    client().setMinimumSize(0, 0);
    resize(plan.inner_width, plan.inner_height + menu);
    resize_pending_ = false;
    if (!fullscreen_ && isVisible() && !restoring_) keep_on_screen(area);
    Dock_Results();
}

int Frm_vazad_2::docked_room() {
    // Full screen the window covers the screen as the judge asked.
    if (fullscreen_ || marathon() || !item_dock_results->isChecked()) return 0;
    return platform::form<Frm_results>().shown_frame_width() + dock_gap(*this);
}

void Frm_vazad_2::keep_on_screen(const QRect& area) {
    // The frame's corner is the window's position also before it is framed: only its
    // size is then assumed.
    QRect outer = frame_rect();
    if (outer.height() == height() && !fullscreen_)
        outer.setSize(outer.size() + QSize(border_w_, border_h_ - border_w_ / 2));
    int right_extra = 0;
    if (!marathon() && item_dock_results->isChecked() && platform::forms::IsLoaded("Frm_results"))
        right_extra = platform::form<Frm_results>().frame_rect().width() + dock_gap(*this);
    int x = std::min(outer.x(), area.right() + 1 - outer.width() - right_extra);
    int y = std::min(outer.y(), area.bottom() + 1 - outer.height());
    x = std::max(x, area.left());
    y = std::max(y, area.top());
    if (x != outer.x() || y != outer.y()) move(x, y);
}

void Frm_vazad_2::Form_Resize() {
    Trace_String("*Form_Resize Frm_vazad_2, begin");
    if (g_Exiting) return;
    // A size change the layout makes itself: the layout that made it is running.
    if (resize_pending_) return;
    kw::trapped("form_resize of Form Frm_vazad_2", [&] {
        // Minimised, the results window goes and the task bar comes back; the window is
        // left alone until it is restored, when the layout runs at its size then.
        if (isMinimized()) {
            if (platform::forms::IsLoaded("Frm_results")) platform::form<Frm_results>().hide();
            if (g_Taskbar_Hidden) Taskbar_Visible(true);
            layout_waits_ = true;
            return;
        }
        apply_layout(layout_waits_fit_);
        if (file_open()) {
            Slider_play_Scroll();
            // The scale answers a resize the judge makes; a restore changes no size.
            if (!g_Marathon_Mode && !restoring_) print_scale();
        }
    });
    Trace_String("*Form_Resize Frm_vazad_2, end");
}

void Frm_vazad_2::changeEvent(QEvent* event) {
    platform::Form::changeEvent(event);
    // Minimising and restoring change no size, yet the layout answers them.
    if (event->type() == QEvent::WindowStateChange) {
        // Restored, the window is back where it was, though its frame may still be on its
        // way there (a window manager's animation): the layout moves nothing and the
        // results window docks by the window's own place.
        restoring_ =
            (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) &&
            !isMinimized();
        Form_Resize();
        // The restore's docking went by the window's own place: once the frame is back,
        // docked again by the frame itself.
        if (restoring_) follow_results_.start(kFollowAfterMs);
        restoring_ = false;
    }
    // A release that fell while a message box or another window had the keyboard never
    // reaches the table of held keys.
    if (event->type() == QEvent::ActivationChange) kw::judging::Forget_Stale_Keys();
}

void Frm_vazad_2::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    // The first show's layout ran before the window counted as visible, and a show again
    // runs none: the docked results window comes with every show the program makes (a
    // restore docks it through the layout). Shown now, before the window system maps the
    // replay window, which the keyboard then goes to as the window mapped last.
    if (event->spontaneous()) return;
    Dock_Results();
    dock_when_framed_ = platform::x11::available();
    // Nothing open (Go! without a recording, a refusal while the window was not shown):
    // the picture says what to do, drawn once the command that shows the window has
    // placed and sized it.
    if (!file_open()) what_to_do_ = kWhatToDo;
    if (!file_open())
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && !file_open()) show_what_to_do();
        });
}

void Frm_vazad_2::setVisible(bool visible) {
    const bool shown_before = isVisible();
    platform::Form::setVisible(visible);
    // Every show of this window (Go!, "Video   Replay", Ctrl+L, the menus, Ctrl+Finish),
    // also of a window shown already: the judge sets times here with the marathon windows.
    // Once the command that shows it is done: they are placed beside the window as that
    // command leaves it (Go! gives it the marathon size after the show).
    if (!visible || !isVisible() || !g_Marathon_Mode) return;
    // Shown already: beside it now, as the command goes on with the window as it is.
    if (shown_before) {
        Activate_Marathon();
        return;
    }
    if (marathon_pending_) return;
    marathon_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        marathon_pending_ = false;
        if (isVisible()) Activate_Marathon();
    });
}

void Frm_vazad_2::moveEvent(QMoveEvent* event) {
    platform::Form::moveEvent(event);
    // Every move, the window manager's (a drag, a keyboard move) and the program's own: the
    // docked results window follows when the window stands still. Its docking moves
    // nothing when it is there already.
    if (isVisible()) follow_results_.start(kFollowAfterMs);
    if (!dock_when_framed_ || !platform::x11::frame(*this)) return;
    dock_when_framed_ = false;
    if (!isVisible() || isMinimized() || marathon() || !item_dock_results->isChecked() ||
        !platform::forms::IsLoaded("Frm_results"))
        return;
    // Moved only when the frame differs from the one expected.
    Frm_results& results = platform::form<Frm_results>();
    if (results.isVisible() && results.frame_rect().topLeft() != docked_place())
        results.move(docked_place());
}

void Frm_vazad_2::print_scale() {
    QPainter p(&Picture_large->image());
    QFont font("Microsoft Sans Serif");
    font.setPointSize(48);
    p.setFont(font);
    p.setPen(QColor(0, 0, 255));
    const int x = static_cast<int>(Picture_large->ScaleWidth() * 0.3);
    const int y = static_cast<int>(Picture_large->ScaleHeight() * 0.9);
    p.drawText(x, y + QFontMetrics(font).ascent(),
               QString::number(kw::viewer::scale_percent(picture_scale_)) + "%");
    p.end();
    Picture_large->Refresh();
}

void Frm_vazad_2::Do_Resize() {
    Form_Resize();
}

void Frm_vazad_2::Set_Picture_Size() {
    Trace_String("*Set_Picture_Size, begin");
    kw::trapped("Set_Picture_Size of Form Frm_vazad_2", [&] {
        if (g_Recording_Frame_Width == 0 && g_Recording_Frame_Height == 0) {
            g_Recording_Frame_Width = g_Capture_Crop_Width;
            g_Recording_Frame_Height = g_Capture_Crop_Height;
        }
        apply_layout(true);
    });
    Trace_String("*Set_Picture_Size, end");
}

void Frm_vazad_2::Arrange_Frames() {
    Trace_String("*Arrange_Frames, begin");
    kw::trapped("Arrange_Frames of Form frm_vazad_2", [&] { apply_layout(false); });
    Trace_String("*Arrange_Frames, end");
}

void Frm_vazad_2::Arrange_Layout(bool) {
    kw::trapped("Arrange_Layout of Form Frm_vazad_2", [&] { Arrange_Frames(); });
}

QPoint Frm_vazad_2::docked_place() const {
    QRect outer = frame_rect();
    // Just restored: the frame around the window's own place.
    if (restoring_) {
        const int side = (outer.width() - width()) / 2;
        outer.moveTopLeft(geometry().topLeft() - QPoint(side, outer.height() - height() - side));
    }
    QPoint at(outer.right() + 1 + dock_gap(*this), outer.top());
    // Taller than the room below the window's top (a window moved down, a small screen):
    // higher up, beside the window all the same.
    if (platform::forms::IsLoaded("Frm_results")) {
        const QRect area = platform::screen_area(*this).available;
        const int height = platform::form<Frm_results>().frame_rect().height();
        at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - height)));
    }
    return at;
}

bool Frm_vazad_2::frame_settled() const {
    // A frame not of the window's size is still on its way: openbox's restore animation
    // grows it from the task bar, a resize is half done.
    const auto frame = platform::x11::frame(*this);
    return !frame || frame->outer.size() == size().grownBy(frame->margins);
}

void Frm_vazad_2::Dock_Results() {
    if (marathon()) return;
    Frm_results& results = platform::form<Frm_results>();
    results.Owner(this);
    // Every show of it beside this window (this docking, "View last Finished heat") leaves
    // the keys here.
    if (results_watched_ != &results) {
        results_watched_ = &results;
        QPointer<Frm_results> watched(&results);
        new QuietShows(&results, this, [this, watched] {
            if (watched) keys_back_once_shown(*watched);
        });
    }
    if (isVisible() && !isMinimized() && !isMaximized()) {
        // The pair whole on the screen: with no room beside this window for the results
        // window (a place left on a larger screen, a move towards the edge), this window
        // goes left as far as the results window needs. Not while a restore's frame may
        // still be on its way back.
        if (item_dock_results->isChecked() && !restoring_ && !fullscreen_ && frame_settled())
            keep_on_screen(platform::screen_area(*this).available);
        // Asked only where it is not there already (nor on its way): a docking that follows
        // every move of the results window asks nothing of the window manager then.
        if (item_dock_results->isChecked() && results.frame_rect().topLeft() != docked_place())
            results.move(docked_place());
        if (!results.isVisible()) {
            // The window manager minimised it with the replay window: it comes back shown,
            // not as a minimised window (which would take the replay window with it again).
            results.setWindowState(results.windowState() & ~Qt::WindowMinimized);
            // Shown beside the judge's window without taking the keyboard from it.
            const bool quiet = results.testAttribute(Qt::WA_ShowWithoutActivating);
            results.setAttribute(Qt::WA_ShowWithoutActivating, true);
            results.show();
            results.setAttribute(Qt::WA_ShowWithoutActivating, quiet);
        }
    }
    // Hidden or minimised, the results window goes; it comes back with the window.
    if (!isVisible() || isMinimized()) results.hide();
}

void Frm_vazad_2::keys_back_once_shown(QWidget& beside) {
    // The window manager may give a window the keyboard when it maps it, whatever it was
    // asked: openbox does so for the results window shown after a restore of this one. So
    // once it is on the screen this window asks for the keys again; the window manager
    // handles that after the mapping, and asked while this window has them, nothing moves.
    QWindow* window = beside.windowHandle();
    if (!window || window->isExposed()) return;
    QPointer<Frm_vazad_2> self(this);
    new OnceExposed(window, [self] {
        // Shown with it, this window may still be on its way back from minimised.
        if (!self || !self->isVisible()) return;
        self->activateWindow();
        if (self->Slider_play->isVisible()) self->Slider_play->setFocus();
    });
}

// --- menu commands --------------------------------------------------------------------

void Frm_vazad_2::Item_extension_Click(int index) {
    if (index < 0 || index > 2) return;
    for (QAction* a : Item_extension) a->setChecked(false);
    Item_extension[index]->setChecked(true);
    QString after = Item_extension[index]->text().section('/', 1);
    after.replace(',', '.');
    bool ok = false;
    const float v = after.toFloat(&ok);
    x_stretch_ = ok && v > 0 ? v : 1.0f;
    resize_pending_ = false;
    Form_Resize();
}

void Frm_vazad_2::item_dock_results_Click() {
    keys::write(keys::resultsdocked, item_dock_results->isChecked() ? "True" : "False");
    Form_Resize();
}

void Frm_vazad_2::item_use_size_Click() {
    if (!item_use_size->isChecked()) return;
    keys::write(keys::lastformpos, std::to_string(Top()) + "," + std::to_string(Left()) + "," +
                                       std::to_string(Height()));
}

void Frm_vazad_2::item_take_max_height_Click() {
    const QRect monitor = platform::screen_area(*this).geometry;
    MsgBox(std::to_string(monitor.top()) + "," + std::to_string(monitor.top() + monitor.height()) +
           "," + std::to_string(monitor.height()));
    move(monitor.left(), monitor.top());
    Height(platform::px_to_twips(monitor.height()));
}

void Frm_vazad_2::item_taskbar_Click() {
    kw::trapped("item_taskbar_Click of Form frm_vazad_2",
                [&] { Taskbar_Visible(item("item_taskbar")->isChecked()); });
}

int SetFormFullScreen(QWidget& window) {
    kw::trapped("SetFormFullScreen of Module Module_devuv", [&] {
        const bool shown = window.isVisible();
        window.setWindowFlag(Qt::FramelessWindowHint,
                             !window.windowFlags().testFlag(Qt::FramelessWindowHint));
        window.setGeometry(platform::screen_area(window).geometry);
        if (shown) window.show();
    });
    return 0;
}

void Frm_vazad_2::item_fullscreen_Click() {
    kw::trapped("item_fullscreen_Click of Form frm_vazad_2", [&] {
        const bool on = item("item_fullscreen")->isChecked();
        fullscreen_ = on;
        resize_pending_ = true;
        if (on) {
            if (!windowFlags().testFlag(Qt::FramelessWindowHint)) SetFormFullScreen(*this);
        } else {
            const bool shown = isVisible();
            setWindowFlag(Qt::FramelessWindowHint, false);
            WindowState(platform::vbNormal);
            if (shown) show();
        }
        // The window system gives the border back before the layout measures it: the
        // frames are arranged from the event loop, once what it queued was handled.
        QTimer::singleShot(0, this, [this] {
            resize_pending_ = false;
            if (Unloading() || g_Exiting) return;
            kw::trapped("item_fullscreen_Click of Form frm_vazad_2", [&] { Arrange_Frames(); });
        });
    });
}

void Frm_vazad_2::item_mousewheel_Click() {
    if (item_mousewheel->isChecked()) {
        Hook_Mouse_Wheel();
        MsgBox("Mousewheel events now handled by Kelpwave!");
    } else {
        Unhook_Mouse_Wheel();
        MsgBox("Mousewheel events now handled by Windows!");
    }
}
