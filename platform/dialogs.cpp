#include "platform/dialogs.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QString>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <utility>

#include "platform/form.h"
#include "platform/keys.h"
#include "platform/modal_count.h"
#include "platform/screens.h"
#include "platform/x11_frame.h"

namespace platform::dialogs {
namespace {

std::string g_default_title = "Kelpwave";

QString q(const std::string& s) { return QString::fromStdString(s); }

// "Name (*.a)|*.a|All (*.*)|*.*" to Qt's "Name (*.a);;All (*.*)".
QString qt_filter(const std::string& filter) {
    QStringList parts = q(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString label = parts[i];
        QString pattern = parts[i + 1];
        pattern.replace(';', ' ');
        if (!label.contains('(')) label += " (" + pattern + ")";
        else label = label.left(label.indexOf('(')).trimmed() + " (" + pattern + ")";
        out << label;
    }
    return out.join(";;");
}

// The name patterns of a Visual Basic filter ("Name|*.a;*.b|...").
QStringList name_patterns(const std::string& filter) {
    QStringList parts = q(filter).split('|');
    QStringList out;
    for (int i = 1; i < parts.size(); i += 2)
        for (const QString& p : parts[i].split(';', Qt::SkipEmptyParts)) out << p.trimmed();
    return out;
}

// Qt's widget file dialog answers with its list's selection ahead of the text box, and
// while a path is typed it selects each entry the path passes through: keys that come
// faster than its folder model loads leave a parent folder selected. So the answer is
// the path the text box names, and the list's selection only when the box is empty or
// names that very entry.
class PathDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const auto* edit = findChild<QLineEdit*>("fileNameEdit");
        const auto* list = findChild<QListView*>("listView");
        // A native dialog has neither, and reads its own text box.
        if (edit && list && list->selectionModel() && !edit->text().isEmpty() &&
            !names_the_selection(edit->text(), list->selectionModel()->selectedRows()))
            list->selectionModel()->clearSelection();
        QFileDialog::accept();
    }

  private:
    bool names_the_selection(const QString& typed, const QModelIndexList& rows) const {
        if (rows.size() != 1) return false;
        const QString selected = rows.front().data(QFileSystemModel::FilePathRole).toString();
        const QString named =
            QDir::cleanPath(QDir(directory().absolutePath()).absoluteFilePath(typed));
        return !selected.isEmpty() && QDir::cleanPath(selected) == named;
    }
};

// Shows the dialog and returns the path it was accepted with, or the empty text.
std::string chosen_path(QFileDialog& d) {
    QString chosen;
    QObject::connect(&d, &QFileDialog::filesSelected, &d, [&chosen](const QStringList& files) {
        if (!files.isEmpty()) chosen = files.front();
    });
    keep_above_program_windows(d);
    if (d.exec() != QDialog::Accepted) return {};
    if (chosen.isEmpty() && !d.selectedFiles().isEmpty()) chosen = d.selectedFiles().front();
    return chosen.toStdString();
}

}  // namespace

// A recording's name as the capture station makes it, long event name and Heat ID.
constexpr const char* kTypicalRecording =
    "Kelpwave Regatta 2026 FinalsHeat A-123 2026_12_14 12_34_56.qx3";

std::unique_ptr<QFileDialog> open_file_dialog(const Request& r, QWidget* parent) {
    std::unique_ptr<QFileDialog> d =
        std::make_unique<PathDialog>(parent, q(r.prompt), q(r.initial), qt_filter(r.filter));
    d->setFileMode(QFileDialog::ExistingFile);
    d->setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog, so that its size and columns are ours to set.
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setViewMode(QFileDialog::Detail);
    const QFontMetrics fm(d->font());
    int name_w = fm.horizontalAdvance(kTypicalRecording);
    const QDir folder(q(r.initial));
    for (const QString& name : folder.entryList(name_patterns(r.filter), QDir::Files))
        name_w = std::max(name_w, fm.horizontalAdvance(name));
    // Room for the icon, the cell's margins and the tree's indentation.
    name_w += 64;
    QWidget* view = d->findChild<QTreeView*>("treeView");
    auto* tree = qobject_cast<QTreeView*>(view);
    int others = 0;
    if (tree) {
        tree->setTextElideMode(Qt::ElideRight);
        tree->header()->setStretchLastSection(false);
        tree->header()->resizeSection(0, name_w);
        for (int c = 1; c < tree->header()->count(); ++c) others += tree->header()->sectionSize(c);
    }
    // The sidebar and the dialog's margins beside the list.
    const int wanted = name_w + others + 260;
    const QRect area = platform::screen_area(parent ? *parent->window() : *d).available;
    d->resize(std::min(std::max(d->sizeHint().width(), wanted), area.width() - 20),
              std::min(std::max(d->sizeHint().height(), 480), area.height() - 60));
    return d;
}

namespace {

class RealBackend : public Backend {
public:
    Answer ask(const Request& r, QWidget* parent) override {
        Answer a;
        switch (r.kind) {
            case Kind::MsgBox: a.button = message_box(r, parent); break;
            case Kind::InputBox: {
                QInputDialog d(parent);
                d.setWindowTitle(q(r.title));
                d.setLabelText(q(r.prompt));
                d.setTextValue(q(r.initial));
                // Its layout, made at the show, sizes the box from its controls: the
                // prompt's label takes the title's room.
                if (auto* prompt = d.findChild<QLabel*>()) prompt->setMinimumWidth(title_width(d));
                keep_above_program_windows(d);
                const bool ok = d.exec() == QDialog::Accepted;
                a.text = ok ? d.textValue().toStdString() : std::string();
                a.button = ok ? vbOK : vbCancel;
                break;
            }
            case Kind::OpenFile:
                a.text = chosen_path(*open_file_dialog(r, parent));
                break;
            case Kind::SaveFile: {
                PathDialog d(parent, q(r.prompt), q(r.initial), qt_filter(r.filter));
                d.setAcceptMode(QFileDialog::AcceptSave);
                a.text = chosen_path(d);
                break;
            }
            case Kind::BrowseFolder: {
                PathDialog d(parent, q(r.prompt), q(r.initial));
                d.setFileMode(QFileDialog::Directory);
                d.setOption(QFileDialog::ShowDirsOnly, true);
                a.text = chosen_path(d);
                break;
            }
        }
        return a;
    }

private:
    // A window manager cuts a title wider than the window ("Kelpwav…ng Heat"): the box is
    // made wide enough for its title in a bold title font, beside the frame's buttons.
    static int title_width(const QWidget& box) {
        QFont font = box.font();
        font.setBold(true);
        return QFontMetrics(font).horizontalAdvance(box.windowTitle()) + kTitleButtons;
    }
    static void fit_title(QMessageBox& box) {
        auto* grid = qobject_cast<QGridLayout*>(box.layout());
        if (!grid) return;
        const int width = title_width(box);
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    static constexpr int kTitleButtons = 120;  // the window menu, minimise and close

    static int message_box(const Request& r, QWidget* parent) {
        QMessageBox box(parent);
        box.setWindowTitle(q(r.title));
        box.setText(q(r.prompt));
        switch (r.style & 0x70) {
            case vbCritical: box.setIcon(QMessageBox::Critical); break;
            case vbQuestion: box.setIcon(QMessageBox::Question); break;
            case vbExclamation: box.setIcon(QMessageBox::Warning); break;
            case vbInformation: box.setIcon(QMessageBox::Information); break;
            default: break;
        }
        struct B {
            const char* text;
            int result;
            QMessageBox::ButtonRole role;
        };
        std::vector<B> buttons;
        switch (r.style & 0x7) {
            case vbOKCancel: buttons = {{"OK", vbOK, QMessageBox::AcceptRole}, {"Cancel", vbCancel, QMessageBox::RejectRole}}; break;
            case vbAbortRetryIgnore:
                buttons = {{"&Abort", vbAbort, QMessageBox::RejectRole}, {"&Retry", vbRetry, QMessageBox::AcceptRole},
                           {"&Ignore", vbIgnore, QMessageBox::AcceptRole}};
                break;
            case vbYesNoCancel:
                buttons = {{"&Yes", vbYes, QMessageBox::YesRole}, {"&No", vbNo, QMessageBox::NoRole},
                           {"Cancel", vbCancel, QMessageBox::RejectRole}};
                break;
            case vbYesNo: buttons = {{"&Yes", vbYes, QMessageBox::YesRole}, {"&No", vbNo, QMessageBox::NoRole}}; break;
            case vbRetryCancel:
                buttons = {{"&Retry", vbRetry, QMessageBox::AcceptRole}, {"Cancel", vbCancel, QMessageBox::RejectRole}};
                break;
            default: buttons = {{"OK", vbOK, QMessageBox::AcceptRole}}; break;
        }
        std::vector<QPushButton*> made;
        for (const auto& b : buttons) made.push_back(box.addButton(QString::fromUtf8(b.text), b.role));
        const size_t def = static_cast<size_t>((r.style >> 8) & 0x3);
        if (def < made.size()) box.setDefaultButton(made[def]);
        // Escape answers Cancel where there is one, else the only button.
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i].result == vbCancel || buttons.size() == 1) box.setEscapeButton(made[i]);
        if (r.style & vbSystemModal) box.setWindowFlag(Qt::WindowStaysOnTopHint);
        keep_above_program_windows(box);
        fit_title(box);
        box.exec();
        for (size_t i = 0; i < made.size(); ++i)
            if (box.clickedButton() == made[i]) return buttons[i].result;
        return (r.style & 0x7) == vbOKOnly ? vbOK : vbCancel;
    }
};

RealBackend g_real;
Backend* g_backend = &g_real;

unsigned g_modal_windows = 0;

// The window whose box gives the keys back: it is active, the X server has the keys in
// it (not in a window whose activation is under way), and no other modal window is up.
QWidget* keys_to_give_back() {
    QWidget* active = QApplication::activeWindow();
    if (!active || QApplication::activeModalWidget()) return nullptr;
    // Asked during a press of the official's on another window (a start box's Ctrl+click in
    // the registration window before the window manager has activated it): the keys go
    // where he clicked.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        const QWidget* under = QApplication::widgetAt(QCursor::pos());
        if (!under || under->window() != active) return nullptr;
    }
    // The program is handing the keys to another window (Set time to the replay window):
    // they go on there.
    if (const QWidget* to = x11::keys_handed_to(); to && to != active) return nullptr;
    const x11::Keyboard k = x11::keyboard();
    return k.kind == x11::Keyboard::Program && k.window == active ? active : nullptr;
}

// After a box the keys belong to the window it was asked in. The window manager may give
// them to another window of the program once the box goes (its own choice on the box's
// unmap), and the X server sends the keys typed right after the answer to the box itself
// until the program has handled that answer: the hand-back (`x11::hand_keys_to`, in answer
// to the input that answered the box), begun as the box is hidden, takes the keys back
// from every such activation and delivers such keys to the window, until the official's
// next click or a key of his that reaches it. A click of his before the box's answer is
// handled (the server ordered it first) leaves the keys where he clicked.
// As the box's window is hidden, before its unmap leaves the server, the X focus goes to
// the window the box came from, dated by the input that answered the box: the server sends
// the keys typed at once after the answer there, never to the root while the window manager
// chooses a window (nothing falls back: the box has not the keys when it goes), and a click
// of the official's on another window after the answer (its title bar, which only the
// window manager hears) keeps the keys there whichever request reaches the server first.
// Hidden some other way, the focus follows the unmap, undated.
class FocusAtUnmap : public QObject {
  public:
    explicit FocusAtUnmap(QWidget& window) : window_(&window) { qApp->installEventFilter(this); }
    ~FocusAtUnmap() override { qApp->removeEventFilter(this); }
    // Whether the box gave the keys in the server's order of the official's input.
    bool dated() const { return dated_; }
    unsigned long answer_time() const { return answer_time_; }
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type t = event->type();
        if ((t != QEvent::Show && t != QEvent::Hide) || done_ || !window_ || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (w == window_ || !w->isWindow() || (!w->isModal() && !qobject_cast<QDialog*>(w)))
            return false;
        if (t == QEvent::Show && !box_) {
            // The box: its window says it is hidden before Qt unmaps it.
            box_ = w;
            if (QWindow* handle = w->windowHandle())
                connect(handle, &QWindow::visibleChanged, this, [this](bool visible) {
                    if (!visible) give(true);
                });
        } else if (t == QEvent::Hide && (!box_ || w == box_)) {
            give(false);
        }
        return false;
    }

  private:
    void give(bool before_unmap) {
        if (done_ || !window_) return;
        done_ = true;
        dated_ = before_unmap && x11::give_input_focus(*window_, true);
        answer_time_ = x11::delivered_time();
        if (!dated_) x11::give_input_focus(*window_);
        x11::hand_keys_to(*window_, false);
    }
    QPointer<QWidget> window_;
    QPointer<QWidget> box_;
    bool done_ = false;
    bool dated_ = false;
    unsigned long answer_time_ = 0;
};

// The window the box just answered gave the keys to in the server's order, until the
// program's next turn of its event loop.
QPointer<QWidget> g_given_at_answer;

void give_keys_back(QWidget& window, QWidget* focus, bool dated, unsigned long answered_at) {
    const x11::Keyboard k = x11::keyboard();
    if (k.kind == x11::Keyboard::Other) return;  // another program's window took them
    if (!window.isVisible() || window.isMinimized() || QApplication::activeModalWidget()) return;
    if (focus && focus->window() == &window && focus->isVisible()) focus->setFocus();
    const bool there = k.kind == x11::Keyboard::Program && k.window == &window;
    if (x11::available()) {
        const auto settled = [&] {
            g_given_at_answer = &window;
            QMetaObject::invokeMethod(qApp, [] { g_given_at_answer.clear(); }, Qt::QueuedConnection);
        };
        if (dated && !there && x11::clicked_after(answered_at)) {
            // The box gave them with its answer's time, before it went: the server kept the
            // window manager's focus change for a click of the official's since (on a title
            // bar too). They go where he clicked: openbox gives a click on a window the box
            // belonged to (Set Time, the replay window) to the box itself, and the window
            // it chooses once the box goes is not his.
            QWidget* clicked = x11::program_window_under_pointer();
            if (clicked && !clicked->isModal() &&
                (k.kind != x11::Keyboard::Program || clicked != k.window)) {
                x11::ask_activation(*clicked, true);
            } else if (k.kind == x11::Keyboard::Program) {
                x11::keys_go_to(*k.window);
            }
            settled();
            return;
        }
        if (dated && there) settled();
        // Begun as the box went: it goes on, asking only where the window has not the keys.
        if (x11::keys_handed_to() == &window) {
            if (!there) x11::ask_activation(window, true);
            return;
        }
        x11::hand_keys_to(window, !there);
        return;
    }
    if (!there) window.activateWindow();
}

KeysAfterBox* g_keys_after = nullptr;

}  // namespace

struct KeysAfterBoxAccess {
    static KeysAfterBox* innermost() { return g_keys_after; }
    static QWidget* focus(const KeysAfterBox& k) { return k.focus_.data(); }
};

KeysAfterBox::KeysAfterBox(QWidget* focus) : outer_(g_keys_after), focus_(focus) {
    g_keys_after = this;
}
KeysAfterBox::~KeysAfterBox() {
    g_keys_after = outer_;
}

namespace {

Answer ask(Request r) {
    if (r.title.empty()) r.title = g_default_title;
    ++g_modal_windows;
    // A question asked while another modal window is open belongs to that one.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner) owner = QApplication::activeWindow();
    // None active (the keyboard elsewhere, a window still being mapped): the box still
    // belongs to a window of the program, which the window manager keeps it in front of.
    if (!owner) owner = forms::last_active();
    Answer answer;
    give_keys_back_after([&] { answer = g_backend->ask(r, owner); });
    return answer;
}

}  // namespace

void give_keys_back_after(const std::function<void()>& run) {
    QPointer<QWidget> had_keys = keys_to_give_back();
    QPointer<QWidget> focus = had_keys ? had_keys->focusWidget() : nullptr;
    KeysAfterBox* after = KeysAfterBoxAccess::innermost();
    if (after && KeysAfterBoxAccess::focus(*after)) {
        QWidget* to = KeysAfterBoxAccess::focus(*after);
        // Also where the program is handing the keys there already (Set time's hand-back
        // before its "Duplicate entry" window).
        if ((had_keys || (x11::available() && x11::keys_handed_to() == to->window())) &&
            to->isVisible() && !to->window()->isMinimized()) {
            had_keys = to->window();
            focus = to;
        }
    }
    g_given_at_answer.clear();
    std::unique_ptr<FocusAtUnmap> at_unmap;
    if (had_keys && x11::available()) at_unmap = std::make_unique<FocusAtUnmap>(*had_keys);
    run();
    const bool dated = at_unmap && at_unmap->dated();
    const unsigned long answered_at = at_unmap ? at_unmap->answer_time() : 0;
    at_unmap.reset();
    if (had_keys) give_keys_back(*had_keys, focus, dated, answered_at);
}

bool keys_given_at_answer(const QWidget& window) {
    return g_given_at_answer == &window;
}

void set_backend(Backend* backend) { g_backend = backend ? backend : &g_real; }

unsigned modal_windows_opened() {
    return g_modal_windows;
}
void count_modal_window() {
    ++g_modal_windows;
}

void keep_above_program_windows(QWidget& modal) {
    // A window kept on top (the error report) would otherwise cover the message, and the
    // modal message blocks that window's buttons: nothing could be answered.
    const auto widgets = QApplication::topLevelWidgets();
    const bool any_on_top = std::any_of(widgets.begin(), widgets.end(), [&](QWidget* w) {
        return w != &modal && w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
    if (any_on_top) modal.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void set_default_title(const std::string& title) { g_default_title = title; }

namespace {
HeldMessages* g_held = nullptr;
}  // namespace

HeldMessages::HeldMessages() : outer_(g_held) { g_held = this; }
HeldMessages::~HeldMessages() { g_held = outer_; }

std::vector<std::string> HeldMessages::take() { return std::exchange(kept_, {}); }

int MsgBox(const std::string& prompt, int style, const std::string& title) {
    if (g_held) {
        g_held->kept_.push_back(prompt);
        return vbOK;
    }
    return ask({Kind::MsgBox, prompt, title, style, "", ""}).button;
}

std::string InputBox(const std::string& prompt, const std::string& title, const std::string& def) {
    return ask({Kind::InputBox, prompt, title, 0, def, ""}).text;
}

std::string open_file(const std::string& title, const std::string& folder, const std::string& filter) {
    return ask({Kind::OpenFile, title, title, 0, folder, filter}).text;
}

std::string save_file(const std::string& title, const std::string& initial_path, const std::string& filter) {
    return ask({Kind::SaveFile, title, title, 0, initial_path, filter}).text;
}

std::string browse_folder(const std::string& title, const std::string& start_folder) {
    return ask({Kind::BrowseFolder, title, title, 0, start_folder, ""}).text;
}

}  // namespace platform::dialogs
