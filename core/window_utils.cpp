#include "core/window_utils.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <array>
#include <cmath>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/system_checks.h"
#include "core/time_utils.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/keys.h"
#include "platform/picture_box.h"
#include "platform/sound.h"
#include "platform/twips.h"
#include "platform/vb_error.h"

namespace clk = platform::clock;
using platform::dialogs::MsgBox;

namespace {

constexpr int VK_RBUTTON = 0x02, VK_MBUTTON = 0x04, VK_XBUTTON1 = 0x05, VK_XBUTTON2 = 0x06;

bool mouse_button_down(int vk) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    const Qt::MouseButtons b = QGuiApplication::mouseButtons();
    switch (vk) {
        case platform::keys::VK_LBUTTON:
            return b & Qt::LeftButton;
        case VK_RBUTTON:
            return b & Qt::RightButton;
        case VK_MBUTTON:
            return b & Qt::MiddleButton;
        case VK_XBUTTON1:
            return b & Qt::BackButton;
        case VK_XBUTTON2:
            return b & Qt::ForwardButton;
        default:
            return false;
    }
}

// Sends a key event to the window that has the focus, through the application, so the
// key tracker sees it as well.
void send_key(QEvent::Type type, int qt_key, Qt::KeyboardModifiers mods) {
    QObject* target = QApplication::focusWidget();
    if (!target) target = QGuiApplication::focusWindow();
    if (target) {
        QKeyEvent e(type, qt_key, mods);
        QCoreApplication::sendEvent(target, &e);
    }
}

// The desktops this program runs on offer no portable way to see or hide their panels:
// there is no task bar window to find. What they do show is the room their panels keep
// from the windows: none kept is a task bar out of the way (auto-hide, 1), room kept is
// one that stays (0); with no screen to ask the state is unknown.
class DesktopTaskbar : public TaskbarBackend {
  public:
    bool found() override { return false; }
    void show(bool) override {}
    int state() override {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen || screen->geometry().isEmpty()) return -1;
        return screen->availableGeometry() == screen->geometry() ? 1 : 0;
    }
};

TaskbarBackend* g_taskbar = nullptr;

TaskbarBackend& taskbar() {
    static DesktopTaskbar desktop;
    return g_taskbar ? *g_taskbar : desktop;
}

// Value and hue step tables of RGB_To_HSV, built on first use.
struct HsvTables {
    std::array<int32_t, 256> value{};
    std::array<float, 256> hue_step{};
    HsvTables() {
        for (int i = 0; i < 256; ++i)
            value[static_cast<size_t>(i)] =
                static_cast<int32_t>(kw::round_half_even(i * 100.0 / 255.0));
        for (int i = 1; i < 256; ++i)
            hue_step[static_cast<size_t>(i)] = 60.0f / static_cast<float>(i);
    }
};

// Length of the UTF-8 character that starts with byte c.
size_t utf8_len(unsigned char c) {
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

}  // namespace

bool Key_Is_Down(int16_t vk) {
    return platform::keys::is_down(vk) || mouse_button_down(vk);
}
bool F1_Is_Down() {
    return Key_Is_Down(platform::keys::VK_F1);
}
bool Ctrl_Is_Down() {
    return Key_Is_Down(platform::keys::VK_CONTROL);
}
bool Alt_Is_Down() {
    return Key_Is_Down(platform::keys::VK_MENU);
}
bool Is_F_Down() {
    return Key_Is_Down(70);
}

namespace {
// The keys' state is asked once for all of them.
template <class Down>
int16_t first_down(Down down) {
    const std::array<bool, 256> keys = platform::keys::down_now();
    for (int16_t vk = 1; vk <= 128; ++vk)
        if (down(keys, vk)) return vk;
    return 0;
}
}  // namespace

int16_t First_Key_Down() {
    return first_down([](const std::array<bool, 256>& keys, int16_t vk) {
        return keys[static_cast<size_t>(vk)] || mouse_button_down(vk);
    });
}

int16_t First_Keyboard_Key_Down() {
    return first_down([](const std::array<bool, 256>& keys, int16_t vk) {
        return keys[static_cast<size_t>(vk)];
    });
}

void Do_Sleep(int32_t ms, bool pump) {
    try {
        const int32_t start = clk::tick_ms();
        while (clk::tick_diff(clk::tick_ms(), start) < ms) {
            if (pump) {
                clk::pump_events();
                clk::sleep_plain(3);
            } else {
                clk::sleep_plain(10);
            }
        }
    } catch (...) {
        MsgBox("Do_Sleep error");
    }
}

void Flush_DV_events() {
    int line = 0;
    try {
        for (int i = 0; i < 10; ++i) {
            line = 1;
            clk::sleep_plain(100);
            line = 2;
            clk::pump_events();
        }
    } catch (...) {
        MsgBox("Flush_DV_events error " + std::to_string(line));
    }
}

void Tap_Shift_Key() {
    send_key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    send_key(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
}

void Press_Print_Screen() {
    send_key(QEvent::KeyPress, Qt::Key_Print, Qt::NoModifier);
    // What the key sent this way does on Windows: the active window's image goes to the
    // clipboard, the screen's when no window of the program is active. The window's
    // frame comes with it where the window system lets the screen be read.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QPixmap shot;
        QScreen* screen = QGuiApplication::primaryScreen();
        if (QWidget* active = QApplication::activeWindow()) {
            if (QScreen* s = active->screen()) screen = s;
            QRect frame = active->frameGeometry();
            if (screen) {
                frame.translate(-screen->geometry().topLeft());
                shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
            }
            if (shot.size() != frame.size()) shot = active->grab();
        } else if (screen) {
            shot = screen->grabWindow(0);
        }
        if (!shot.isNull()) QGuiApplication::clipboard()->setPixmap(shot);
    }
}

void Set_Topmost(QWidget& window) {
    platform::set_window_flags(window, window.windowFlags() | Qt::WindowStaysOnTopHint);
}

float Get_Right_Edge(const QWidget& w) {
    if (auto* f = dynamic_cast<const platform::Form*>(&w))
        return static_cast<float>(f->Left() + f->Width());
    return static_cast<float>(platform::px_to_twips(w.x() + w.width()));
}

float Get_Bottom_Edge(const QWidget& w) {
    if (auto* f = dynamic_cast<const platform::Form*>(&w))
        return static_cast<float>(f->Top() + f->Height());
    return static_cast<float>(platform::px_to_twips(w.y() + w.height()));
}

std::unique_ptr<FontHandle> Create_Font_Handle(int16_t size, int32_t angle, bool italic,
                                               const std::string& face, int32_t weight) {
    int dpi = 96;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* s = QGuiApplication::primaryScreen())
            dpi = static_cast<int>(std::lround(s->logicalDotsPerInchY()));
    auto h = std::make_unique<FontHandle>();
    // Minus the character height, size * dpi / 72 rounded as a multiply-divide does.
    h->height_px = -static_cast<int>(std::lround(static_cast<double>(size) * dpi / 72.0));
    h->escapement = angle * 10;
    h->orientation = 0;
    h->weight = weight;
    h->font.face = face;
    h->font.size_pt = size;
    h->font.italic = italic;
    h->font.bold = weight >= 600;
    h->font.underline = false;
    return h;
}

namespace {

// A window manager may offer Close even when the window asks for no close box.
class CloseGuard : public QObject {
  public:
    explicit CloseGuard(QWidget& window) : QObject(&window) { setObjectName("kw_close_guard"); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close) return false;
        const Qt::WindowFlags f = static_cast<QWidget*>(watched)->windowFlags();
        if (f.testFlag(Qt::CustomizeWindowHint) && !f.testFlag(Qt::WindowCloseButtonHint)) {
            event->ignore();
            return true;
        }
        return false;
    }
};

}  // namespace

namespace kw {

namespace {

// Remembers the input that began what the program is doing now, and its modifiers: the
// press that began a click (a push button acts on the release, and a modifier let go or
// pressed between the two, or another button pressed meanwhile, changes nothing), Space
// on a button from its press to its release alike, a wheel turn or a key by its own. A
// move with no button down, or a modifier key alone, begins nothing: what runs then (a
// menu opened by hovering over its title, a timer's redraw) was carried by no modifier.
class ClickPresses : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type t = event->type();
        switch (t) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: {
                const auto* me = static_cast<QMouseEvent*>(event);
                // A press is new input: a Space whose release went to another program
                // holds nothing any more.
                space_down_ = false;
                pressed_[slot(me->button())] = me->modifiers();
                origin_ = me->modifiers();
                break;
            }
            case QEvent::MouseButtonRelease: {
                const auto* me = static_cast<QMouseEvent*>(event);
                // A button acts on its own release, by what its own press carried, whatever
                // other button was pressed or let go meanwhile.
                origin_ = pressed_[slot(me->button())];
                break;
            }
            case QEvent::MouseMove:
                if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton && !space_down_)
                    origin_ = {};
                break;
            case QEvent::Wheel:
                if (QGuiApplication::mouseButtons() == Qt::NoButton && !space_down_)
                    origin_ = static_cast<QInputEvent*>(event)->modifiers();
                break;
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                const auto* key = static_cast<QKeyEvent*>(event);
                if (QGuiApplication::mouseButtons() != Qt::NoButton) break;  // a click goes on
                if (key->key() == Qt::Key_Space) {
                    if (t == QEvent::KeyPress && !key->isAutoRepeat() && !space_down_) {
                        space_down_ = true;
                        origin_ = key->modifiers();
                    } else if (t == QEvent::KeyRelease && !key->isAutoRepeat()) {
                        space_down_ = false;  // the button acts now, by the press's
                    }
                    break;
                }
                if (space_down_) break;
                if (is_modifier(key->key()))
                    origin_ = {};
                else if (t == QEvent::KeyPress)
                    origin_ = key->modifiers();
                break;
            }
            default:
                break;
        }
        return false;
    }
    static Qt::KeyboardModifiers origin_;

  private:
    static bool is_modifier(int key) {
        switch (key) {
            case Qt::Key_Control:
            case Qt::Key_Alt:
            case Qt::Key_AltGr:
            case Qt::Key_Shift:
            case Qt::Key_Meta:
            case Qt::Key_Super_L:
            case Qt::Key_Super_R:
                return true;
            default:
                return false;
        }
    }
    static int slot(Qt::MouseButton b) {
        switch (b) {
            case Qt::LeftButton: return 0;
            case Qt::RightButton: return 1;
            case Qt::MiddleButton: return 2;
            default: return 3;
        }
    }
    // The modifiers each button's press carried, until its release.
    Qt::KeyboardModifiers pressed_[4] = {};
    bool space_down_ = false;
};
Qt::KeyboardModifiers ClickPresses::origin_;

void watch_click_presses() {
    // The application owns it: it goes with the application (of any kind: the readers'
    // fuzz harnesses start a plain one).
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new ClickPresses(app));
}
Q_COREAPP_STARTUP_FUNCTION(watch_click_presses)

}  // namespace

void forget_click_origin() {
    ClickPresses::origin_ = {};
}

Qt::KeyboardModifiers held_at_click(const QInputEvent* event) {
    if (event) return event->modifiers();
    return ClickPresses::origin_;
}

void guard_close_requests(QWidget& window) {
    if (window.findChild<CloseGuard*>("kw_close_guard", Qt::FindDirectChildrenOnly)) return;
    window.installEventFilter(new CloseGuard(window));
}

}  // namespace kw

void Remove_Close_Menu(QWidget& window) {
    kw::guard_close_requests(window);
    platform::set_window_flags(
        window, (window.windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                    ~Qt::WindowCloseButtonHint);
}

void set_taskbar_backend(TaskbarBackend* backend) {
    g_taskbar = backend;
}

void Taskbar_Visible(bool show) {
    try {
        TaskbarBackend& bar = taskbar();
        const bool found = bar.found();
        if (show) {
            if (found) bar.show(true);
        } else {
            if (found) bar.show(false);
            g_Taskbar_Hidden = true;
        }
    } catch (...) {
        kw::report_or_rethrow("Taskbar_Visible of Module Non_dependant");
    }
}

int Taskbar_State() {
    return taskbar().state();
}

std::string Taskbar_State_Text() {
    switch (Taskbar_State()) {
        case 0:
            return "TaskBar not in auto-hide or always-on-top mode";
        case 1:
            return "TaskBar is in auto-hide mode";
        case 2:
            return "TaskBar always-on-top mode";
        case 3:
            return "TaskBar is always-on-top and auto-hide modes";
        default:
            return "Unknown";
    }
}

void Clear_Picture(platform::PictureBox& box) {
    box.Cls();
    box.Refresh();
}

std::string Print_Wrapped_Text(platform::PictureBox& box, const std::string& text) {
    // Wrapped to the box's width also before its window was first shown.
    box.grow_to_box();
    auto& dc = box.hDC();
    dc.font.face = "MS Sans Serif";
    dc.font.size_pt = 8;
    dc.font.bold = true;
    dc.font.italic = false;
    dc.font.underline = false;
    const int limit = static_cast<int>(kw::round_half_even(box.ScaleWidth() * 0.9));
    Clear_Picture(box);
    const auto lines = kw::wrap_lines(text, limit, [&dc](const std::string& s) {
        return platform::gdi::TextExtent(dc, s).width();
    });
    std::string printed;
    int y = dc.cur_y;
    const int line_height = platform::gdi::TextExtent(dc, "Ag").height();
    for (const auto& line : lines) {
        platform::gdi::TextOut(dc, 0, y, line);
        y += line_height;
        printed += line + "\r\n";
    }
    dc.cur_x = 0;
    dc.cur_y = y;
    box.Refresh();
    return printed;
}

HSV_Result RGB_To_HSV(int32_t colour) {
    static const HsvTables tables;
    const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    int max, min;
    if (r > g) {
        max = r;
        min = g;
    } else {
        max = g;
        min = r;
    }
    if (b > max)
        max = b;
    else if (b < min)
        min = b;
    HSV_Result out;
    out.value = tables.value[static_cast<size_t>(max)];
    const int d = max - min;
    if (d == 0) return out;
    out.saturation = static_cast<int32_t>(kw::round_half_even(d * 100.0 / max));
    const double s = tables.hue_step[static_cast<size_t>(d)];
    double hue;
    if (max == r) {
        hue = s * (g - b);
        if (b > g) hue += 360;
    } else if (max == g) {
        hue = s * (b - r) + 120;
    } else {
        hue = s * (r - g) + 240;
    }
    out.hue = static_cast<int32_t>(kw::round_half_even(hue));
    return out;
}

int16_t Random_Number(int16_t n) {
    // The tick, well mixed (splitmix64), so that neighbouring ticks give unrelated numbers.
    uint64_t x = static_cast<uint32_t>(clk::tick_ms()) + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    const float r = static_cast<float>(x >> 40) / 16777216.0f;  // [0, 1)
    const int v = static_cast<int>(static_cast<float>(n) * r + 1.0f);
    // Single precision can round n * r up to n; the result stays within 1..n.
    return static_cast<int16_t>(n >= 1 && v > n ? n : v);
}

void PlaySOUND(const std::vector<uint8_t>& sound, bool synchronous) {
    try {
        // No sound stops the one playing, as the system's player does.
        if (sound.empty()) {
            platform::sound::stop();
            return;
        }
        std::string error;
        if (!platform::sound::play(sound, synchronous, error))
            throw platform::VbError(5, "PlaySOUND", "Sound cannot be played: " + error);
    } catch (...) {
        kw::report_or_rethrow("PlaySOUND");
    }
}

void Unload_All_Forms() {
    size_t count = platform::forms::loaded().size();
    while (count > 0) {
        platform::Unload(*platform::forms::loaded()[count - 1], platform::vbFormCode);
        const size_t now = platform::forms::loaded().size();
        if (now >= count) break;
        count = now;
    }
}

bool IsLoaded(const std::string& form_name) {
    try {
        return platform::forms::IsLoaded(form_name);
    } catch (const std::exception& e) {
        MsgBox(std::string(e.what()) + " 0 0IsLoaded error");
        return false;
    }
}

bool Is_In_IDE() {
    return false;
}
void No_Operation() {}

namespace kw {

std::vector<std::string> wrap_lines(const std::string& text, int limit,
                                    const std::function<int(const std::string&)>& width) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        bool reached = false;
        while (end < text.size()) {
            end = std::min(text.size(), end + utf8_len(static_cast<unsigned char>(text[end])));
            if (width(text.substr(pos, end - pos)) >= limit) {
                reached = true;
                break;
            }
        }
        if (!reached) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return lines;
}

}  // namespace kw
