#include "core/window_place.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenuBar>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "core/globals.h"
#include "core/settings_file.h"
#include "platform/form.h"
#include "platform/screens.h"
#include "platform/twips.h"

namespace kw {

QRect outer_rect(const QWidget& window) {
    // The program's windows know their frame also when Qt does not (yet).
    if (const auto* form = dynamic_cast<const platform::Form*>(&window);
        form && form->isVisible()) {
        const QRect frame = form->frame_rect();
        if (frame.height() > window.height()) return frame;
    }
    const QRect frame = window.frameGeometry();
    if (window.isVisible() && frame.height() > window.height()) return frame;
    // The position of a top-level window is that of its frame.
    return QRect(window.pos(), QSize(window.width() + 2 * kAssumedBorder,
                                     window.height() + kAssumedTitleBar + kAssumedBorder));
}

bool title_bar_reachable(const QRect& outer, const QRect& area) {
    if (outer.top() < area.top() || outer.top() + kAssumedTitleBar > area.bottom() + 1)
        return false;
    const int across =
        std::min(outer.right(), area.right()) - std::max(outer.left(), area.left()) + 1;
    return across >= std::min(100, outer.width());
}

QPoint free_place(const QSize& outer, const QRect& area, const std::vector<QRect>& taken,
                  bool lowest_first) {
    std::set<int> xs{area.left()}, ys{area.top()};
    for (const QRect& t : taken) {
        xs.insert(t.right() + 1);
        ys.insert(t.bottom() + 1);
    }
    if (lowest_first) {
        // Also against the bottom and right edges: right above and left of what is taken.
        ys.insert(area.bottom() + 1 - outer.height());
        xs.insert(area.right() + 1 - outer.width());
        for (const QRect& t : taken) {
            ys.insert(t.top() - outer.height());
            xs.insert(t.left() - outer.width());
        }
    }
    std::vector<int> rows(ys.begin(), ys.end());
    if (lowest_first) std::reverse(rows.begin(), rows.end());
    for (int y : rows)
        for (int x : xs) {
            const QRect r(QPoint(x, y), outer);
            if (!area.contains(r)) continue;
            if (std::none_of(taken.begin(), taken.end(),
                             [&](const QRect& t) { return t.intersects(r); }))
                return r.topLeft();
        }
    return area.topLeft();
}

namespace {

// The window's title bar and its menu bar: what another window must leave uncovered.
QRect head_rect(const platform::Form& f, const QRect& outer) {
    const int title = f.isVisible() && f.geometry().top() > outer.top()
                          ? f.geometry().top() - outer.top()
                          : kAssumedTitleBar;
    const QWidget* menu = f.menuWidget();
    const int bar = menu && menu->isVisibleTo(&f) ? menu->height() : 0;
    return QRect(outer.left(), outer.top(), outer.width(), title + bar);
}

// Places the window once, at its first show after place_window.
class PlaceOnShow : public QObject {
  public:
    PlaceOnShow(platform::Form& w, QPoint wanted, bool saved)
        : QObject(&w), window_(w), wanted_(wanted), saved_(saved) {
        w.installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Show) {
            place();
            window_.removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

  private:
    void place() {
        const QRect area = platform::screen_area(window_).available;
        // No larger than the area.
        QRect outer = outer_rect(window_);
        const int chrome_w = outer.width() - window_.width();
        const int chrome_h = outer.height() - window_.height();
        const QSize inner(std::min(window_.width(), std::max(1, area.width() - chrome_w)),
                          std::min(window_.height(), std::max(1, area.height() - chrome_h)));
        if (inner != window_.size()) window_.resize(inner);
        outer.setSize(inner + QSize(chrome_w, chrome_h));

        outer.moveTopLeft(wanted_);
        // A window stays in front of its owner: there it would keep the owner's title
        // and menu bar covered for good.
        const platform::Form* owner = window_.Owner();
        const bool covers_owner =
            owner && owner->isVisible() && outer.intersects(head_rect(*owner, outer_rect(*owner)));
        // The window in use: the operator works in it, so a window the program opens
        // lands on none of its controls while the screen has room elsewhere. A window that
        // belongs to another serves it: its owner is the one in use (the window that was
        // active may be on its way out, as the start window after Go!).
        const QWidget* in_use = owner && owner->isVisible() ? owner : QApplication::activeWindow();
        if (in_use == &window_ || (in_use && !in_use->isVisible())) in_use = nullptr;
        const QRect in_use_rect = in_use ? outer_rect(*in_use) : QRect();
        // A saved place shows the whole window or none: one saved on a larger screen
        // would leave controls beyond this one's edge.
        const bool saved_ok = saved_ && area.contains(outer) && !covers_owner;
        if (saved_ok && !(in_use && outer.intersects(in_use_rect))) {
            window_.move(wanted_);
            return;
        }
        // Clear of every other window; else of the window in use, the small ones (those
        // taking at most half the area) and every window's title and menu bar, by which it
        // is moved and used; else of the window in use and the bars; else of the small ones
        // and the bars; else of the bars alone. A saved place is kept over the window in
        // use only when nothing is clear of it.
        std::vector<QRect> all, in_use_small_and_heads, in_use_and_heads, small_and_heads, heads;
        if (in_use) {
            in_use_small_and_heads.push_back(in_use_rect);
            in_use_and_heads.push_back(in_use_rect);
        }
        for (platform::Form* f : platform::forms::loaded()) {
            if (f == &window_ || !f->isVisible()) continue;
            const QRect r = outer_rect(*f);
            all.push_back(r);
            heads.push_back(head_rect(*f, r));
            small_and_heads.push_back(
                2LL * r.width() * r.height() <= 1LL * area.width() * area.height() ? r
                                                                                   : heads.back());
            in_use_small_and_heads.push_back(small_and_heads.back());
            in_use_and_heads.push_back(heads.back());
        }
        std::vector<const std::vector<QRect>*> tiers{&all, &in_use_small_and_heads};
        if (in_use) tiers.push_back(&in_use_and_heads);
        if (!saved_ok) tiers.insert(tiers.end(), {&small_and_heads, &heads});
        for (const auto* taken : tiers) {
            // Over the others' windows, their lower parts: their top rows stay in view.
            const QPoint at = free_place(outer.size(), area, *taken, taken == &in_use_and_heads);
            const QRect r(at, outer.size());
            if (std::none_of(taken->begin(), taken->end(),
                             [&](const QRect& t) { return t.intersects(r); })) {
                window_.move(at);
                return;
            }
        }
        window_.move(saved_ok ? wanted_ : area.topLeft());
    }

    platform::Form& window_;
    QPoint wanted_;
    bool saved_;
};

// At every show and every later resize: no larger than the area, and on it.
class FitOnShow : public QObject {
  public:
    FitOnShow(platform::Form& w, QSize whole) : QObject(&w), window_(w), whole_(whole) {
        w.installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // The window manager shows the window: what it shows is what the operator sees.
        const QWindow* handle = window_.windowHandle();
        const bool drawn = handle && watched == handle && type == QEvent::Expose &&
                           handle->isExposed() && window_.isVisible() && grow_.isValid();
        if (watched != &window_ && !drawn) return false;
        // A window that sizes itself once shown is held to the area too.
        const bool resized = type == QEvent::Resize && window_.isVisible();
        if (type != QEvent::Show && !resized && !drawn) return false;
        const QRect area = platform::screen_area(window_).available;
        // A screen that tells no area yet (the window manager still starting) holds nothing.
        if (area.width() < 100 || area.height() < 100) return false;
        const QRect outer = outer_rect(window_);
        const int chrome_w = outer.width() - window_.width();
        const int chrome_h = outer.height() - window_.height();
        // At its first show the window shows all of its controls' room where the area has
        // it, with its menu bar: the height its layout gives the bar, known before the
        // window is laid out or framed.
        if (type == QEvent::Show && whole_.isValid()) {
            const QWidget* menu = window_.menuWidget();
            const int bar =
                menu && menu->isVisibleTo(&window_)
                    ? std::max(menu->sizeHint().height(), menu->heightForWidth(whole_.width()))
                    : 0;
            grow_ = whole_ + QSize(0, bar);
            whole_ = QSize();
            if (QWindow* shown = window_.windowHandle()) shown->installEventFilter(this);
        }
        const QSize wanted = window_.size().expandedTo(grow_);
        const QSize inner(std::min(wanted.width(), std::max(1, area.width() - chrome_w)),
                          std::min(wanted.height(), std::max(1, area.height() - chrome_h)));
        // Until the window is shown at that size, a smaller one is the window manager's
        // answer to an earlier request (late under load, or a move sent with the size Qt
        // then knew), not the operator's: the size is asked again. Once shown whole, a
        // resize is the operator's; a window manager that holds it smaller is let be
        // after a few asks.
        if (drawn) {
            if (inner == window_.size() || ++asked_ > kAsks)
                grow_ = QSize();
            else
                QTimer::singleShot(0, this, [this, inner] {
                    if (grow_.isValid() && window_.isVisible() && window_.size() != inner)
                        window_.resize(inner);
                });
            return false;
        }
        if (inner != window_.size()) window_.resize(inner);
        const QSize size = inner + QSize(chrome_w, chrome_h);
        const int x = std::clamp(outer.x(), area.left(), area.right() + 1 - size.width());
        const int y = std::clamp(outer.y(), area.top(), area.bottom() + 1 - size.height());
        if (x != outer.x() || y != outer.y()) window_.move(x, y);
        return false;
    }

  private:
    platform::Form& window_;
    QSize whole_;    // the controls' room to show whole at the first show; invalid: none
    QSize grow_;     // the size the first show asked for, held until the window is shown at it
    int asked_ = 0;  // times the window was shown smaller than grow_
    static constexpr int kAsks = 3;
};

// Moves the window off the controls of the window in use whenever both are shown: at the
// show of either and when the window is raised (a click in it). Checked once the show is
// done, after the window's own placing.
class KeepClear : public QObject {
  public:
    KeepClear(platform::Form& w, std::string in_use)
        : QObject(&w), window_(w), in_use_name_(std::move(in_use)) {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type t = event->type();
        const auto* form = dynamic_cast<const platform::Form*>(watched);
        // The window in use gone, the place kept clear of it is given back, unless the
        // official has moved the window since.
        if (t == QEvent::Hide && form && form->Name() == in_use_name_ && moved_) {
            moved_ = false;
            // A pixel or two: where the window manager put the frame may differ from where
            // the program asked.
            const bool still_there =
                !window_.isVisible() ||
                (outer_rect(window_).topLeft() - moved_to_).manhattanLength() <= 4;
            if (!window_.isMinimized() && still_there) window_.move(given_back_);
            return false;
        }
        if (t != QEvent::Show && t != QEvent::WindowActivate) return false;
        const bool mine = watched == &window_;
        if ((mine || (t == QEvent::Show && form && form->Name() == in_use_name_)) && !pending_) {
            pending_ = true;
            QTimer::singleShot(0, this, [this] {
                pending_ = false;
                clear();
            });
        }
        return false;
    }

  private:
    void clear() {
        platform::Form* in_use = platform::forms::find(in_use_name_);
        if (!in_use || in_use == &window_ || !in_use->isVisible() || in_use->isMinimized() ||
            !window_.isVisible() || window_.isMinimized())
            return;
        const QRect outer = outer_rect(window_);
        const std::vector<QRect> controls = controls_of(*in_use);
        const auto clear_of = [](const QRect& r, const std::vector<QRect>& taken) {
            return std::none_of(taken.begin(), taken.end(),
                                [&](const QRect& t) { return t.intersects(r); });
        };
        if (clear_of(outer, controls)) return;
        // Clear of the window in use and the others; else of it and the others' bars; else
        // of its controls and every window's bars; else of its controls and the others'
        // bars (its title bar is reached left of the window).
        const QRect area = platform::screen_area(window_).available;
        const QRect in_use_outer = outer_rect(*in_use);
        std::vector<QRect> all{in_use_outer}, bars{in_use_outer}, controls_and_bars = controls,
                                                                  controls_and_others = controls;
        controls_and_bars.push_back(head_rect(*in_use, in_use_outer));
        for (platform::Form* f : platform::forms::loaded()) {
            if (f == &window_ || f == in_use || !f->isVisible() || f->isMinimized()) continue;
            const QRect r = outer_rect(*f);
            all.push_back(r);
            for (auto* taken : {&bars, &controls_and_bars, &controls_and_others})
                taken->push_back(head_rect(*f, r));
        }
        for (const auto* taken : {&all, &bars, &controls_and_bars, &controls_and_others}) {
            const QPoint at = free_place(outer.size(), area, *taken);
            if (clear_of(QRect(at, outer.size()), *taken) &&
                area.contains(QRect(at, outer.size()))) {
                // The official's place, given back when the window in use goes.
                if (!moved_ || outer.topLeft() != moved_to_) given_back_ = outer.topLeft();
                moved_ = true;
                moved_to_ = at;
                window_.move(at);
                return;
            }
        }
    }

    platform::Form& window_;
    std::string in_use_name_;
    bool pending_ = false;
    bool moved_ = false;  // moved off the window in use, which is still shown
    QPoint moved_to_;     // where it was moved to
    QPoint given_back_;   // where the official had it
};

}  // namespace

// Around each control: the frame the window manager draws and where it puts it may differ
// from what the program was told by a pixel or two.
constexpr int kControlGap = 4;

std::vector<QRect> controls_of(platform::Form& window) {
    std::vector<QRect> rects;
    // What the window shows of its controls: a scrolled part is out of reach.
    const QWidget* central = window.centralWidget();
    const QRect shown =
        central ? QRect(central->mapToGlobal(QPoint(0, 0)), central->size()) : QRect();
    for (QWidget* c : window.client().findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!c->isVisibleTo(&window) || c->isWindow()) continue;
        const QRect r = QRect(c->mapToGlobal(QPoint(0, 0)), c->size()) & shown;
        if (!r.isEmpty())
            rects.push_back(r.adjusted(-kControlGap, -kControlGap, kControlGap, kControlGap));
    }
    if (const auto* bar = qobject_cast<const QMenuBar*>(window.menuWidget());
        bar && bar->isVisibleTo(&window))
        for (QAction* a : bar->actions())
            if (a->isVisible()) {
                const QRect g = bar->actionGeometry(a);
                if (!g.isEmpty())
                    rects.push_back(
                        QRect(bar->mapToGlobal(g.topLeft()), g.size())
                            .adjusted(-kControlGap, -kControlGap, kControlGap, kControlGap));
            }
    return rects;
}

void keep_clear_of_controls(platform::Form& window, const std::string& in_use) {
    new KeepClear(window, in_use);
}

void place_window(platform::Form& window, int32_t left, int32_t top) {
    const std::string stored =
        Read_Ini_Value(settings::kWindowPosSection, window.Name(), g_Ini_file_path, "");
    // A place the settings pulled back onto the screen (it lay beyond it) is not the one
    // the operator left the window at: the window goes to a free place instead.
    long long stored_left = 0, stored_top = 0;
    const bool saved = stored != "N/A" &&
                       std::sscanf(stored.c_str(), "%lld,%lld", &stored_left, &stored_top) == 2 &&
                       stored_left == left && stored_top == top;
    new PlaceOnShow(window, QPoint(platform::twips_to_px(left), platform::twips_to_px(top)), saved);
}

void fit_on_screen(platform::Form& window, const QSize& content) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(window.objectName() + "_scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // A click on a bare part of the window leaves the keys where they were.
    scroll->setFocusPolicy(Qt::NoFocus);
    QWidget* client = window.takeCentralWidget();
    const QRect used = client->childrenRect();
    client->setMinimumSize(content.isValid() ? content
                                             : QSize(used.right() + 1, used.bottom() + 1));
    scroll->setWidget(client);
    window.setCentralWidget(scroll);
    new FitOnShow(window, content);
}

void keep_on_area(platform::Form& window) {
    new FitOnShow(window, QSize());
}

void fit_content_to_controls(platform::Form& window) {
    auto* scroll = qobject_cast<QScrollArea*>(window.centralWidget());
    if (!scroll || !scroll->widget()) return;
    QWidget* client = scroll->widget();
    const QRect used = client->childrenRect();
    client->setMinimumSize(used.right() + 1, used.bottom() + 1);
}

}  // namespace kw
