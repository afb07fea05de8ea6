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
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/globals.h"
#include "core/settings_file.h"
#include "platform/form.h"
#include "platform/screens.h"
#include "platform/twips.h"

namespace kw {

// Around each control: the frame the window manager draws and where it puts it may differ
// from what the program was told by a pixel or two.
constexpr int kControlGap = 4;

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

// Arrangements and asks for a size waiting in the event queue.
int& placements_queued() {
    static int n = 0;
    return n;
}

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
    ~FitOnShow() override { placements_queued() -= queued_; }
    // The program has sized the window anew: the first show's size is not asked again.
    void size_settled() { grow_ = QSize(); }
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
            if (inner == window_.size() || ++asked_ > kAsks) {
                grow_ = QSize();
            } else {
                ++placements_queued();
                ++queued_;
                QTimer::singleShot(0, this, [this, inner] {
                    --placements_queued();
                    --queued_;
                    if (grow_.isValid() && window_.isVisible() && window_.size() != inner)
                        window_.resize(inner);
                });
            }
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
    int queued_ = 0;  // its asks for the size waiting in the event queue
    static constexpr int kAsks = 3;
};

// A window of an arrangement: where it would lie, and what of it the others must leave
// free (its title and menu bar and its controls, from its frame's corner).
struct Laid {
    platform::Form* form = nullptr;
    QRect outer;
    std::vector<QRect> parts;
    int spare = 0;  // width it can give up: the bare margin right of its scrolled controls
};

Laid laid(platform::Form& f) {
    Laid l;
    l.form = &f;
    l.outer = outer_rect(f);
    // The controls themselves: windows side by side touch.
    for (const QRect& r : controls_of(f))
        l.parts.push_back(r.adjusted(kControlGap, kControlGap, -kControlGap, -kControlGap));
    l.parts.push_back(head_rect(f, l.outer));
    for (QRect& r : l.parts) r.translate(-l.outer.topLeft());
    // Down to the controls' room (fit_on_screen): as wide a margin right of them as left.
    if (const auto* scroll = qobject_cast<const QScrollArea*>(f.centralWidget());
        scroll && scroll->widget())
        l.spare = std::max(0, scroll->width() - scroll->widget()->minimumWidth());
    return l;
}

// The window given up its spare width: its parts as far as they still lie on it.
Laid narrowed(Laid l) {
    l.outer.setWidth(l.outer.width() - l.spare);
    for (QRect& r : l.parts) r &= QRect(QPoint(0, 0), l.outer.size());
    l.parts.erase(
        std::remove_if(l.parts.begin(), l.parts.end(), [](const QRect& r) { return r.isEmpty(); }),
        l.parts.end());
    return l;
}

// Whether the frame lies on a part of the other.
bool lies_on(const QRect& outer, const Laid& other) {
    return std::any_of(other.parts.begin(), other.parts.end(), [&](const QRect& p) {
        return p.translated(other.outer.topLeft()).intersects(outer);
    });
}

bool mutually_clear(const Laid& a, const std::vector<Laid>& others) {
    return std::none_of(others.begin(), others.end(),
                        [&](const Laid& o) { return lies_on(a.outer, o) || lies_on(o.outer, a); });
}

// The first place (from the top, then from the left) on the area where the window lies
// mutually clear of those placed: beside their frames or past their last parts.
std::optional<QPoint> clear_place(Laid w, const QRect& area, const std::vector<Laid>& placed) {
    std::set<int> xs{area.left(), area.right() + 1 - w.outer.width()},
        ys{area.top(), area.bottom() + 1 - w.outer.height()};
    for (const Laid& p : placed) {
        xs.insert({p.outer.right() + 1, p.outer.left() - w.outer.width()});
        ys.insert({p.outer.bottom() + 1, p.outer.top() - w.outer.height()});
        for (const QRect& part : p.parts) {
            const QRect at = part.translated(p.outer.topLeft());
            xs.insert(at.right() + 1);
            ys.insert(at.bottom() + 1);
        }
    }
    for (int y : ys)
        for (int x : xs) {
            w.outer.moveTopLeft(QPoint(x, y));
            if (area.contains(w.outer) && mutually_clear(w, placed)) return w.outer.topLeft();
        }
    return std::nullopt;
}

// Places for the windows (the first stays where it is) where none lies on another's parts:
// each kept where it is clear of those kept (when asked), the others each at the first
// clear place, given up their spare width when asked. None when some window finds none.
std::optional<std::vector<Laid>> clear_plan(const std::vector<Laid>& ws, const QRect& area,
                                            bool keep, bool narrow) {
    std::vector<Laid> placed{ws.front()}, movers;
    for (size_t i = 1; i < ws.size(); ++i) {
        const bool fixed = ws[i].form->isMaximized() || ws[i].form->isFullScreen();
        if (fixed || (keep && area.contains(ws[i].outer) && mutually_clear(ws[i], placed)))
            placed.push_back(ws[i]);
        else
            movers.push_back(ws[i]);
    }
    for (Laid m : movers) {
        if (narrow) m = narrowed(m);
        const auto at = clear_place(m, area, placed);
        if (!at) return std::nullopt;
        m.outer.moveTopLeft(*at);
        placed.push_back(m);
    }
    return placed;
}

// Keeps the windows named, in order, the first the one in use, clear of one another while
// they are shown together: at the show or resize of any of them (a recording of another
// size opened, the size a first show asks again) and when another is activated. A window
// moved goes back where the official had it once the room is there again, and, with
// give_back, when the first goes.
class ArrangeClear : public QObject {
  public:
    ArrangeClear(QObject* parent, std::vector<std::string> names, bool give_back)
        : QObject(parent), names_(std::move(names)), give_back_(give_back) {
        qApp->installEventFilter(this);
    }
    // Gone with its window, an arrangement queued never runs.
    ~ArrangeClear() override {
        if (pending_) --placements_queued();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type t = event->type();
        if (t != QEvent::Show && t != QEvent::Hide && t != QEvent::WindowActivate &&
            t != QEvent::Resize)
            return false;
        const auto* form = dynamic_cast<const platform::Form*>(watched);
        if (!form) return false;
        const auto at = std::find(names_.begin(), names_.end(), form->Name());
        if (at == names_.end()) return false;
        const bool first = at == names_.begin();
        if (t == QEvent::Hide) {
            if (first) give_back();
            return false;
        }
        if ((t == QEvent::Resize && !form->isVisible()) || (t == QEvent::WindowActivate && first) ||
            pending_)
            return false;
        schedule();
        return false;
    }

  private:
    // Once the events now queued are handled: a burst of them arranges once.
    void schedule() {
        pending_ = true;
        ++placements_queued();
        QTimer::singleShot(0, this, [this] {
            --placements_queued();
            pending_ = false;
            arrange();
        });
    }

    struct Moved {
        bool put = false;  // the program has put it somewhere
        QPoint to;         // where
        QPoint back;       // where the official had it
        int back_width = 0;
        int put_width = 0;  // the width it gave
    };

    void arrange() {
        std::vector<platform::Form*> shown;
        for (const std::string& n : names_) {
            platform::Form* f = platform::forms::find(n);
            if (f && f->isVisible() && !f->isMinimized())
                shown.push_back(f);
            else if (n == names_.front())
                return;
        }
        if (shown.size() < 2) return;
        std::vector<Laid> ws, official;
        for (platform::Form* f : shown) {
            ws.push_back(laid(*f));
            official.push_back(ws.back());
            // Where the official had a window this arrangement moved (a window of the
            // program grown meanwhile, as the replay window is until a recording is open).
            if (const auto m = moved_.find(f->Name()); m != moved_.end() && mine(*f, m->second)) {
                Laid& o = official.back();
                const int wider = m->second.back_width - f->width();
                o.outer = QRect(m->second.back, o.outer.size() + QSize(wider, 0));
                o.parts.back().setWidth(o.parts.back().width() + wider);  // the title bar
            }
        }
        const QRect area = platform::screen_area(*shown.front()).available;
        // A window moved goes back where the official had it where that is clear of the
        // first and of those going back or never moved; the others are placed as below.
        std::vector<Laid> now{ws.front()}, accepted{ws.front()};
        for (size_t i = 1; i < ws.size(); ++i) {
            const bool back =
                area.contains(official[i].outer) && mutually_clear(official[i], accepted);
            now.push_back(back ? official[i] : ws[i]);
            if (back) accepted.push_back(official[i]);
        }
        for (const auto& [keep, narrow] : {std::pair{true, false}, std::pair{false, false},
                                           std::pair{true, true}, std::pair{false, true}})
            if (const auto plan = clear_plan(now, area, keep, narrow)) {
                for (const Laid& l : *plan) {
                    // The window in use stays where it is.
                    if (l.form == shown.front()) continue;
                    put(*l.form, l.outer);
                    const auto o = std::find_if(official.begin(), official.end(),
                                                [&](const Laid& x) { return x.form == l.form; });
                    if (l.outer == o->outer) moved_.erase(l.form->Name());
                }
                return;
            }
        // No room for all: the window the official leaves and comes back to keeps its
        // controls at least.
        if (give_back_)
            for (size_t i = 1; i < shown.size(); ++i) keep_off_controls(*shown[i], *shown.front());
    }

    // Puts the window there at that width, remembering where the official had it.
    void put(platform::Form& w, const QRect& r) {
        const QRect now = outer_rect(w);
        if (r == now) return;
        Moved& m = moved_[w.Name()];
        if (!mine(w, m)) {
            // Moved by the official since: his place, but the width the program narrowed
            // it to is not his.
            const int width = m.put && w.width() == m.put_width ? m.back_width : w.width();
            m = Moved{false, QPoint(), now.topLeft(), width};
        }
        const int width = w.width() - (now.width() - r.width());
        if (width != w.width()) resize_width(w, width);
        m.put_width = width;
        m.put = true;
        m.to = r.topLeft();
        w.move(r.topLeft());
    }

    static void resize_width(platform::Form& w, int width) {
        for (QObject* c : w.children())
            if (auto* fit = dynamic_cast<FitOnShow*>(c)) fit->size_settled();
        w.resize(width, w.height());
    }

    // Whether the window is still where this arrangement put it: the official has not
    // moved it since. Up to a title bar off: where the window manager puts the frame of a
    // window not framed yet may differ from where the program asked by its title bar.
    static bool mine(const platform::Form& w, const Moved& m) {
        return m.put && (outer_rect(w).topLeft() - m.to).manhattanLength() <= kAssumedTitleBar + 4;
    }

    void give_back() {
        if (!give_back_) return;
        for (auto& [name, m] : moved_) {
            platform::Form* w = platform::forms::find(name);
            if (w && !w->isMinimized() && !w->isMaximized() && (!w->isVisible() || mine(*w, m))) {
                if (w->width() != m.back_width) resize_width(*w, m.back_width);
                w->move(m.back);
            }
        }
        moved_.clear();
    }

    // Off the controls of the window in use: clear of it and the others; else of it and
    // the others' bars; else of its controls and every window's bars; else of its
    // controls and the others' bars (its title bar is reached left of the window).
    void keep_off_controls(platform::Form& w, platform::Form& in_use) {
        const QRect outer = outer_rect(w);
        const std::vector<QRect> controls = controls_of(in_use);
        const auto clear_of = [](const QRect& r, const std::vector<QRect>& taken) {
            return std::none_of(taken.begin(), taken.end(),
                                [&](const QRect& t) { return t.intersects(r); });
        };
        if (clear_of(outer, controls)) return;
        const QRect area = platform::screen_area(w).available;
        const QRect in_use_outer = outer_rect(in_use);
        std::vector<QRect> all{in_use_outer}, bars{in_use_outer}, controls_and_bars = controls,
                                                                  controls_and_others = controls;
        controls_and_bars.push_back(head_rect(in_use, in_use_outer));
        for (platform::Form* f : platform::forms::loaded()) {
            if (f == &w || f == &in_use || !f->isVisible() || f->isMinimized()) continue;
            const QRect r = outer_rect(*f);
            all.push_back(r);
            for (auto* taken : {&bars, &controls_and_bars, &controls_and_others})
                taken->push_back(head_rect(*f, r));
        }
        for (const auto* taken : {&all, &bars, &controls_and_bars, &controls_and_others}) {
            const QPoint at = free_place(outer.size(), area, *taken);
            if (clear_of(QRect(at, outer.size()), *taken) &&
                area.contains(QRect(at, outer.size()))) {
                put(w, QRect(at, outer.size()));
                return;
            }
        }
    }

    std::vector<std::string> names_;
    bool give_back_;
    bool pending_ = false;
    std::map<std::string, Moved> moved_;  // windows moved while the first is shown
};

}  // namespace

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

void arrange_clear_at_show(QObject& owner, std::vector<std::string> names_in_order,
                           bool give_back) {
    new ArrangeClear(&owner, std::move(names_in_order), give_back);
}

bool windows_settled() {
    if (placements_queued() > 0) return false;
    const auto forms = platform::forms::loaded();
    return std::none_of(forms.begin(), forms.end(),
                        [](const platform::Form* f) { return f->isVisible() && f->placing(); });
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
    // The controls' room: as wide a margin right of them as left, though the window opens
    // as wide as the room given.
    client->setMinimumSize(
        content.isValid()
            ? QSize(std::min(content.width(), used.right() + 1 + used.left()), content.height())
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
