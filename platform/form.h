#pragma once
// The base of every window, and the registry that creates a window (running its load)
// the first time anything touches it, knows which are loaded and unloads them.
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/picture_box.h"
#include "platform/x11_frame.h"

namespace platform {

enum ShowMode { vbModeless = 0, vbModal = 1 };
enum WindowStateValue { vbNormal = 0, vbMinimized = 1, vbMaximized = 2 };
// Why a window unloads, as its QueryUnload is told.
enum UnloadMode { vbFormControlMenu = 0, vbFormCode = 1, vbAppWindows = 2 };

class Form : public QMainWindow {
  public:
    explicit Form(const std::string& name);
    ~Form() override;

    const std::string& Name() const { return name_; }

    // Unloaded: hidden at once, deleted later by the event loop.

    bool Unloading() const { return unloading_; }

    bool Visible() const { return isVisible(); }
    void Visible(bool visible);
    std::string Caption() const;
    void Caption(const std::string& caption);

    // Outer position and size in twips.
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void Left(int twips);
    void Top(int twips);
    void Width(int twips);
    void Height(int twips);
    void Move(int left, int top, int width = -1, int height = -1);
    // Size of the inner area in twips.
    int ScaleWidth() const;
    int ScaleHeight() const;

    // The window's own drawing area, on which its controls sit.
    PictureBox& client() { return *client_; }
    gdi::Surface& hDC() { return client_->hDC(); }

    // Shows the window; modal waits until it is hidden or unloaded. With an owner the
    // window stays in front of it.
    void Show(int modal = vbModeless, Form* owner = nullptr);
    // The window this one belongs to: the window manager keeps it in front of that one at
    // every show, also when it is shown already, however it is shown (Visible, show).
    void Owner(Form* owner);
    Form* Owner() const { return owner_; }
    void Hide() { hide(); }
    // Makes the window the program's active window now, running its activation unless
    // it is the active one already; the window system's activation that follows is not
    // a second one.
    void Activate();
    // Shows the window without taking the activation from the active window.
    void Show_without_activation();
    int WindowState() const;
    void WindowState(int state);
    void TopMost(bool on);
    bool TopMost() const;
    void Refresh();
    void setVisible(bool visible) override;
    // Places the frame's top left corner (title bar included) at p, also before the
    // window manager has framed the window: it is put right once the frame is known.
    // Hides QWidget::move, so the program's own moves of its windows all come here.
    void move(const QPoint& p);
    void move(int x, int y) { move(QPoint(x, y)); }
    // Resizes the client area and keeps the frame where it is. Qt sends a resize with
    // the place it last heard of, which a window manager's late reply to an earlier move
    // may have set back: the window would jump there. Hides QWidget::resize.
    void resize(const QSize& s);
    void resize(int w, int h) { resize(QSize(w, h)); }
    // The frame around the window (title bar included) as far as it is known: the window
    // manager's, else the client area with the frame the program's windows were given.
    QRect frame_rect() const;
    // Whether a move or resize the program asked for is not yet where the window
    // manager shows the window.
    // As the X server has it: a request it already shows is not waited for.
    bool placing() const;

    // Event handlers a window overrides.
    virtual void Form_Load() {}
    virtual void Form_Activate() {}
    virtual void Form_Resize() {}
    virtual void Form_QueryUnload(int& /*cancel*/, int /*unload_mode*/) {}
    virtual void Form_Unload(int& /*cancel*/) {}

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    friend bool Unload(Form& form, int mode);
    // Whether Qt knows the window manager's frame around the shown window.
    bool framed() const;
    // Called on the window system's events of the shown window.
    void frame_event(QEvent* event);
    // Puts the frame where the program asked, and its title bar on the screen.
    void settle_frame();
    // The window manager told the window's size: told the size it had before the program
    // asked for another (its late answer to an earlier request), the size is asked again.
    void settle_size(const QSize& told);
    // Asks for the framed window's frame at p.
    void request_frame_at(const x11::Frame& now, const QPoint& p);
    // Hands the window system the owner: before a show, so that it is mapped owned, and
    // once shown, for the hint that Qt writes only at a map and only for some windows.
    void apply_owner();
    QPointer<Form> owner_;
    QObject* frame_watch_ = nullptr;
    QPoint frame_wanted_;
    bool frame_pending_ = false;  // a move waits for the frame to come there
    int frame_requests_ = 0;      // requests left to the window manager for that move
    bool frame_lifted_ = false;   // its title bar was moved onto the screen in this show
    QSize size_wanted_;
    QSize size_before_;          // the size it had when the program asked for another
    bool size_pending_ = false;  // a resize waits for the window manager to show it
    int size_requests_ = 0;      // requests left to the window manager for that resize
    std::string name_;
    PictureBox* client_;
    std::function<void()> on_hidden_;
    bool unloading_ = false;
};

namespace forms {

// Runs a modal window in tests instead of a nested event loop; it must hide the window.
using ModalHandler = std::function<void(Form&)>;
void set_modal_handler(ModalHandler handler);
const ModalHandler& modal_handler();

Form* find(std::type_index type);
void add(std::type_index type, Form* form);
// The loaded window named name (without regard to case), or nullptr.
Form* find(const std::string& name);
bool IsLoaded(const std::string& name);
// Loaded windows in the order they were loaded.
std::vector<Form*> loaded();
// The window a message belongs to when no window of the program is active: the one
// whose activation ran last while it is shown, else the last loaded shown one.
Form* last_active();
// Destroys every window without running its events (tests start from none).
void reset();

}  // namespace forms

// The one instance of window T, created and loaded the first time it is touched.
template <class T>
T& form() {
    if (Form* f = forms::find(std::type_index(typeid(T)))) return static_cast<T&>(*f);
    T* made = new T();
    forms::add(std::type_index(typeid(T)), made);
    made->Form_Load();
    return *made;
}

// Unloads a window: QueryUnload and Unload may cancel; then it is hidden and destroyed,
// and the next touch creates it anew. Returns false when cancelled.
bool Unload(Form& form, int mode = vbFormCode);
// Unloads every loaded window in two passes (windows created meanwhile go in the second).
void unload_all();

// Changes a window's flags. Qt hides a shown window to change them and shows it anew
// where it last heard the window was, taking the client's place for the frame's when it
// does not know the frame: the window comes back with its frame where it was.
void set_window_flags(QWidget& window, Qt::WindowFlags flags);

}  // namespace platform
