#pragma once
// Keyboard, window and sound utilities: key states, plain and pumping waits, windows
// made topmost or without their close box, fonts, wrapped text in a picture box, the
// task bar, colours as hue/saturation/value, random numbers and sounds from memory.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QtCore/qnamespace.h>

#include "platform/gdi.h"

class QInputEvent;
class QWidget;
namespace platform {
class Form;
class PictureBox;
}  // namespace platform

bool Key_Is_Down(int16_t vk);
bool F1_Is_Down();
bool Ctrl_Is_Down();
bool Alt_Is_Down();
// The letter key F.
bool Is_F_Down();
// The lowest virtual key code 1..128 held down (mouse buttons count), 0 when none.
int16_t First_Key_Down();
// The same of the keyboard's keys alone: a held mouse button is no key.
int16_t First_Keyboard_Key_Down();

// Waits ms milliseconds; with pump, queued window messages run meanwhile.
void Do_Sleep(int32_t ms, bool pump);
// Ten rounds of a 100 ms sleep and one round of queued window messages.
void Flush_DV_events();
// One press and release of the Shift key, sent to the window that has the focus.
void Tap_Shift_Key();
// The Print Screen key: the active window's image (the screen's when none is active)
// goes to the clipboard, at once.
void Press_Print_Screen();

// Makes the window stay on top, without moving or sizing it.
void Set_Topmost(QWidget& window);
// Left + width and top + height of a window (twips) or a control (twips of its container).
float Get_Right_Edge(const QWidget& w);
float Get_Bottom_Edge(const QWidget& w);

// A font made for drawing: what a device context selects, owned by the caller.
struct FontHandle {
    platform::gdi::Font font;
    int height_px = 0;    // negative: character height in pixels
    int escapement = 0;   // tenths of a degree
    int orientation = 0;  // tenths of a degree
    int weight = 400;
};
std::unique_ptr<FontHandle> Create_Font_Handle(int16_t size, int32_t angle, bool italic,
                                               const std::string& face, int32_t weight);

// Takes the close box away, so the window cannot be closed from its title bar.
void Remove_Close_Menu(QWidget& window);

// The desktop's task bar, as far as the desktop lets the program see and change it.
class TaskbarBackend {
  public:
    virtual ~TaskbarBackend() = default;
    // Whether there is a task bar window the program can show and hide.
    virtual bool found() = 0;
    virtual void show(bool visible) = 0;
    // The application bar state bits (1 auto-hide, 2 always on top); -1 when the
    // desktop reports none (read as "Unknown").
    virtual int state() = 0;
};
// Installs a backend (nullptr restores the desktop's); the caller keeps ownership.
void set_taskbar_backend(TaskbarBackend* backend);
// Shows or hides the task bar; hiding sets g_Taskbar_Hidden.
void Taskbar_Visible(bool show);
// The state bits of the task bar; -1 when the desktop reports none.
int Taskbar_State();
std::string Taskbar_State_Text();

// Clears the box's drawing and its picture.
void Clear_Picture(platform::PictureBox& box);
// Prints text into the box in lines cut to 90% of its width ("Ms Sans Serif" 8 bold);
// returns the printed text, every line ended by CR LF.
std::string Print_Wrapped_Text(platform::PictureBox& box, const std::string& text);

struct HSV_Result {
    int32_t hue = 0;         // 0..360 degrees
    int32_t saturation = 0;  // 0..100 %
    int32_t value = 0;       // 0..100 %
};
HSV_Result RGB_To_HSV(int32_t colour);

// A random whole number from 1 to n, the generator seeded from the tick at each call.
int16_t Random_Number(int16_t n);

// Plays a WAV image from memory; synchronous returns when it has played.
void PlaySOUND(const std::vector<uint8_t>& sound, bool synchronous);

// Unloads the loaded windows, last first, while their number drops.
void Unload_All_Forms();
// A loaded window has this name (without regard to case).
bool IsLoaded(const std::string& form_name);
// The program never runs inside a development environment.
bool Is_In_IDE();
void No_Operation();

namespace kw {

// The modifiers a click carried (also a menu opened by the mouse, and a key that moved
// the field): those of `event` when the handler has it, else those of the input that
// began what runs now: the press that began the click (through its release, a drag and
// the slider's repeat, whatever other button or modifier went down meanwhile), Space's
// press on a button through its release, a wheel turn, a key by its own. None after a
// move with no button down or a modifier key alone (a menu opened by hovering, a
// playback redraw). Never the keyboard's state when the program gets round to the click:
// a click that waited behind other work may find a modifier let go or pressed since. The
// paths that ask it are listed in docs/viewer.md.
Qt::KeyboardModifiers held_at_click(const QInputEvent* event = nullptr);
// Forgets the input that began what runs now, as before any input (a test's fresh start).
void forget_click_origin();

// Cuts text into lines, each the shortest beginning whose measured width reaches
// limit (at least one character), the rest when it stays below.
std::vector<std::string> wrap_lines(const std::string& text, int limit,
                                    const std::function<int(const std::string&)>& width);

}  // namespace kw
