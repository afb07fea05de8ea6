#pragma once
// Where a window opens on the desktop: its saved place when its title bar stays
// reachable there, else a free place on the screen's available area; and no larger than
// that area.
#include <QRect>
#include <cstdint>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace platform {
class Form;
}

namespace kw {

// The title bar and borders a window system adds around a window, for windows it has
// not framed yet (offscreen, or before the first show).
inline constexpr int kAssumedTitleBar = 30;
inline constexpr int kAssumedBorder = 2;

// The outer rectangle of a top-level window: as the window system frames it, else with
// the assumed frame.
QRect outer_rect(const QWidget& window);

// True when a window whose outer rectangle is outer keeps enough of its title bar on the
// area to be dragged: the whole bar's height, and 100 pixels (or its whole width) across.
bool title_bar_reachable(const QRect& outer, const QRect& area);

// The top left corner of the first place (from the top, then from the left) where a
// window of the outer size lies inside the area and covers none of taken; the area's
// corner when there is none. Lowest first (from the bottom, then from the left) when
// asked: a window that must cover others' windows covers their lower parts.
QPoint free_place(const QSize& outer, const QRect& area, const std::vector<QRect>& taken,
                  bool lowest_first = false);

// Places the window when it is next shown: at left, top (twips, as the settings store a
// window's place) when a place was saved under its name and the whole window lies on the
// available area there (every control shown) and it covers nothing of the window in use (the active
// one) while the screen has room clear of that; otherwise at a free place, clear of the program's
// other visible windows (else of the window in use and the small ones: those taking at most half
// the area; else of the small ones). A window taller or wider than the available area is made to
// fit.
void place_window(platform::Form& window, int32_t left, int32_t top);

// Lets the window fit the screen it opens on: at every show a window larger than the
// available area is made to fit and moved onto it; its controls keep their places and
// scroll when the window is smaller than content (their room, pixels, no wider than a
// margin right of them as wide as the one left; an invalid size: what the controls take
// now). Given their room, the window opens large enough to show it all (with its menu
// bar) where the area has room.
void fit_on_screen(platform::Form& window, const QSize& content);

// Holds a window to the available area at every show and resize, as fit_on_screen does
// for a window with scrolled controls: a place saved on a larger screen shows it whole.
void keep_on_area(platform::Form& window);

// Whether the program has placed its windows as far as it knows: no arrangement waits to
// run, and the window manager shows every move and resize the program asked for.
bool windows_settled();

// The controls the window shows, and its menu bar's titles, in screen coordinates with a
// few pixels around each: what the operator uses there.
std::vector<QRect> controls_of(platform::Form& window);

// The windows named, in order, the first the one in use, shown together: none lies on
// another's title or menu bar or on a control it shows (controls_of), whichever is in
// front. Arranged at the show or resize of any of them and when one but the first is
// activated: each window kept where it is clear of those kept, the others moved, each to
// the first clear place (from the top, then from the left); else all but the first placed
// anew; else so again with a window of scrolled controls narrowed by the bare margin
// right of them. A maximised window stays. Where there is no such arrangement nothing
// moves, unless give_back: then each keeps off the first's controls as far as the screen
// has room. A window moved goes back where the
// official had it (place and width) at the first arrangement that finds that place clear of the
// first and of the windows going back or never moved, and, with give_back, when the first is
// hidden; unless he has moved it since. Lives as long as owner.
void arrange_clear_at_show(QObject& owner, std::vector<std::string> names_in_order, bool give_back);

// After fit_on_screen(window, QSize()): the controls' room made what the controls shown
// now take, so that a panel shown later scrolls into view on a screen too low for it.
void fit_content_to_controls(platform::Form& window);

}  // namespace kw
