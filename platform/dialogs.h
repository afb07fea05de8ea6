#pragma once
// Message boxes, input boxes, file and folder dialogs. Every one of the program's
// dialogs goes through here, so that tests can answer them from a script.
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class QFileDialog;

namespace platform::dialogs {

// Button sets, icons and default button of a message box, as Visual Basic numbers them.
enum MsgBoxStyle : int {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbAbortRetryIgnore = 2,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
    vbDefaultButton1 = 0,
    vbDefaultButton2 = 256,
    vbDefaultButton3 = 512,
    vbSystemModal = 4096,
};

// The button a message box was closed with.
enum MsgBoxResult : int { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

enum class Kind { MsgBox, InputBox, OpenFile, SaveFile, BrowseFolder };

// One dialog as asked for.
struct Request {
    Kind kind = Kind::MsgBox;
    std::string prompt;  // message, prompt or dialog title
    std::string title;
    int style = 0;            // MsgBox: the style bits
    std::string initial;      // default text, start folder or file name
    std::string filter;       // file dialogs: "Recordings (*.qx3)|*.qx3|All files (*.*)|*.*"
};

// One answer: a button for a message box, a text for the others (empty means Cancel).
struct Answer {
    int button = vbOK;
    std::string text;
};

// Who answers dialogs: real windows, or a test's script.
class Backend {
public:
    virtual ~Backend() = default;
    virtual Answer ask(const Request& request, QWidget* parent) = 0;
};

// The open-file dialog the real windows show: wide enough for the whole name of every
// file of its folder that the filter lets through, and of a long recording's name, within
// the screen's available width.
std::unique_ptr<QFileDialog> open_file_dialog(const Request& request, QWidget* parent);

// Installs a backend (nullptr restores the real windows); the caller keeps ownership.
void set_backend(Backend* backend);
// Lets a modal window about to open come above every window of the program, those kept
// on top too: no message opens under another window of the program.
void keep_above_program_windows(QWidget& modal);

// A message or input box, or a file dialog, asked while a window of the program has the
// keys gives them back to it once answered, its focus where it was, and the keys typed at
// once after the answer reach it: the window manager would give them to a window of its
// choosing. Only where the official left them to the box: a click elsewhere meanwhile, or
// another program's window holding them, keeps them there.
int MsgBox(const std::string& prompt, int style = vbOKOnly, const std::string& title = "");

// Whether the box just answered (until the program's event loop turns again) gave
// `window` the keys itself, in the X server's order of the official's input: a further
// request for them would take them from a window he clicked since.
bool keys_given_at_answer(const QWidget& window);

// Runs a modal window of the program's that run shows and waits for (a box, a dialog
// window): the keys go back after it to the window it was asked in, as after a box, and
// KeysAfterBox holds for it too.
void give_keys_back_after(const std::function<void()>& run);

// While one lives, a box that would give the keys back to the window it was asked in gives
// them to `focus` (and its window) instead, in the same hand-back: the official goes on
// there (the judge's field after a notice of another window), and the keys typed at once
// after the answer never pass through the window the box came from.
class KeysAfterBox {
  public:
    explicit KeysAfterBox(QWidget* focus);
    ~KeysAfterBox();
    KeysAfterBox(const KeysAfterBox&) = delete;
    KeysAfterBox& operator=(const KeysAfterBox&) = delete;

  private:
    friend struct KeysAfterBoxAccess;
    KeysAfterBox* outer_;
    QPointer<QWidget> focus_;
};

// While one lives, message boxes are kept instead of shown, each answered OK: a check that
// reads a file before anything changes says what it found only when that decides. Nested
// holds keep into the innermost.
class HeldMessages {
  public:
    HeldMessages();
    ~HeldMessages();
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;
    // The texts kept so far, in order; the hold goes on.
    std::vector<std::string> take();

  private:
    friend int MsgBox(const std::string&, int, const std::string&);
    HeldMessages* outer_;
    std::vector<std::string> kept_;
};

// Returns the typed text, or the empty text when cancelled.
std::string InputBox(const std::string& prompt, const std::string& title = "",
                     const std::string& def = "");
// Return the chosen path, or the empty text when cancelled.
std::string open_file(const std::string& title, const std::string& folder,
                      const std::string& filter);
std::string save_file(const std::string& title, const std::string& initial_path,
                      const std::string& filter);
std::string browse_folder(const std::string& title, const std::string& start_folder);

// The application title that message boxes show when they are given none.
void set_default_title(const std::string& title);

}  // namespace platform::dialogs
