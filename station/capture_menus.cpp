// The frame of the capture window around its heat panels: the menu bar, the 5 s timer
// with the PC clock, the event name box, the panel captions and the window's unload.
#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "capture/diagnostics_windows.h"
#include "capture/source_selection_window.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/part_hooks.h"
#include "core/program_shell.h"
#include "core/settings_file.h"
#include "core/system_info.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_utils.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/twips.h"
#include "race/heat_status_file.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "station/capture_window.h"
#include "viewer/replay_window.h"

namespace dlg = platform::dialogs;
namespace keys = kw::settings;

namespace {

// Ends the procedure name handed to kw::trapped, giving for instance "Timer1_Timer of Form
// Form_capture_multi_file".
constexpr const char* kPlace = " of Form Form_capture_multi_file";

// Runs on_focus_out when the watched box loses the focus.
class FocusOutFilter : public QObject {
  public:
    // The parent owns the filter and w_ is only borrowed. build_menus passes the window as both,
    // so the filter does not outlive the window it calls.
    FocusOutFilter(QObject* parent, Form_capture_multi_file* w) : QObject(parent), w_(w) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) w_->Text_Event_name_LostFocus();
        // The event is passed on, so the box still does its own work on losing the focus.
        return QObject::eventFilter(watched, event);
    }

  private:
    Form_capture_multi_file* w_;
};

}  // namespace

// Builds the menu bar, the clock frame, the red circle and Timer1, and ties each handler to its
// action. Text_Event_name must exist already, because the focus filter is installed on it here.
// The menus and actions are kept in members, since the click handlers read their check marks and
// switch their visibility later.
void Form_capture_multi_file::build_menus() {
    QMenuBar* bar = menuBar();
    // The menu owns the action it returns. Qt toggles a checkable action before it sends
    // triggered, so the handlers find the new state in isChecked() or in the bool they are given.
    const auto add = [](QMenu* menu, const char* name, const char* text,
                        const char* shortcut = nullptr, bool checkable = false) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        if (shortcut) a->setShortcut(QKeySequence(shortcut));
        a->setCheckable(checkable);
        return a;
    };
    // With the window as context Qt drops the connection when the window is destroyed. A handler
    // may take the checked state or leave it out; Qt accepts both.
    const auto on = [this](QAction* a, auto fn) { connect(a, &QAction::triggered, this, fn); };

    menu_form = bar->addMenu("Form");
    item_preview = add(menu_form, "item_preview", "Video preview", "Ctrl+V", true);
    item_test_control_box =
        add(menu_form, "item_test_control_box", "Test Control Box", "Ctrl+B", true);
    item_view_recording = add(menu_form, "item_view_recording", "View recording");
    item_view_recording->setVisible(false);
    item_view_last = add(menu_form, "item_view_last", "View last Finished heat", "Ctrl+L");
    item_stop_camera = add(menu_form, "item_stop_camera", "Stop Camera");
    item_restart_camera = add(menu_form, "item_restart_camera", "Restart camera");
    item_select_video = add(menu_form, "item_select_video", "Select Video Source");
    item_exit = add(menu_form, "item_exit", "Exit", "Ctrl+X");
    // Tied to the menu's opening rather than to an item, because holding Alt while opening Form is
    // what shows or hides the Debug and Specials menus.
    connect(menu_form, &QMenu::aboutToShow, this, [this] { menu_form_Click(); });
    on(item_preview, [this] { item_preview_Click(); });
    on(item_test_control_box, [this] { item_test_control_box_Click(); });
    on(item_view_recording, [this] { item_view_recording_Click(); });
    on(item_view_last, [this] { item_view_last_Click(); });
    on(item_stop_camera, [] { Stop_All_Captures(); });
    on(item_restart_camera, [this] {
        Trace_String("item_restart_camera_Click");
        // The flag is on only while Form_Activate runs. The earlier value is put back instead of
        // false, so a flag that was already set survives this click.
        const bool before = m_Restart_Camera;
        m_Restart_Camera = true;
        Form_Activate();
        m_Restart_Camera = before;
    });
    on(item_select_video, [] {
        kw::trapped(std::string("item_select_video_Click") + kPlace,
                    [] { platform::form<Form_select_Video>().Show(); });
    });
    on(item_exit, [] {
        kw::trapped(std::string("item_exit_Click") + kPlace, [] {
            kw::program_shell().exit();
            Trace_String("******After calling Kelpwave_Exit");
        });
    });

    menu_settings = bar->addMenu("Settings");
    item_allow_preview =
        add(menu_settings, "item_allow_preview", "Allow preview while capturing", nullptr, true);
    on(item_allow_preview, [this] { item_allow_preview_Click(); });

    menu_diagnostics = bar->addMenu("Diagnostics");
    item_HDMI_performance =
        add(menu_diagnostics, "item_HDMI_performance", "HDMI Performance", "Ctrl+H", true);
    item_cpu_usage = add(menu_diagnostics, "item_cpu_usage", "CPU Usage");
    item_cpu_usage->setVisible(false);
    on(item_HDMI_performance, [this] { item_HDMI_performance_Click(); });
    on(item_cpu_usage, [] { dlg::MsgBox("CPU Usage = " + std::to_string(Get_CPU_Usage()) + "%"); });

    menu_construction = bar->addMenu("Under construction");
    item_tcp = add(menu_construction, "item_tcp", "Activate tcp", nullptr, true);
    on(item_tcp, [this] { item_tcp_Click(); });

    menu_specials = bar->addMenu("Specials");
    item_pause_camera = add(menu_specials, "item_pause_camera", "Pause camera");
    item_timing_correction = add(menu_specials, "item_timing_correction", "Timing correction");
    on(item_timing_correction, [this] { item_timing_correction_Click(); });

    menu_help = bar->addMenu("Help");
    item_about = add(menu_help, "item_about", "About");
    on(item_about, [] {
        Trace_String("item_about_Click");
        kw::part_hooks().show_about();
    });

    Menu_debug = bar->addMenu("Debug");
    item_ring = add(Menu_debug, "item_ring", "Ring");
    item_test_heatstatus = add(Menu_debug, "item_test_heatstatus", "Test_heatstatus");
    item_update_heatstatus = add(Menu_debug, "item_update_heatstatus", "Update heatstatus");
    item_start_winsock = add(Menu_debug, "item_start_winsock", "Start Winsock");
    item_measured_fps = add(Menu_debug, "item_measured_fps", "Measured FPS");
    Item_pausecam = add(Menu_debug, "Item_pausecam", "Pause camera", "Ctrl+P", true);
    item_direct_compress =
        add(Menu_debug, "item_direct_compress", "Direct Compress", "Ctrl+D", true);
    item_direct_write_compressed =
        add(Menu_debug, "item_direct_write_compressed", "Direct write compressed");
    item_direct_compress_results =
        add(Menu_debug, "item_direct_compress_results", "Direct compress results");
    item_debug_form = add(Menu_debug, "item_debug_form", "Debug_form", nullptr, true);
    item_show_my_size = add(Menu_debug, "item_show_my_size", "Show my size");
    item_playpop = add(Menu_debug, "item_playpop", "Playpop");
    item_show_active_control = add(Menu_debug, "item_show_active_control", "Show active control");
    connect(Menu_debug, &QMenu::aboutToShow, this, [this] { menu_debug_Click(); });
    on(item_ring, [this] { Do_Ring(); });
    on(item_test_heatstatus, [this] { item_test_heatstatus_Click(); });
    on(item_update_heatstatus, [this] { item_update_heatstatus_Click(); });
    on(item_start_winsock, [this] { Start_Winsock_Listen(); });
    on(item_measured_fps, [this] {
        // Without a capture object the message shows 0 instead of failing.
        const double fps = obj_Capture_HDMI_ ? obj_Capture_HDMI_->Measured_fps() : 0.0;
        dlg::MsgBox(QString::number(fps).toStdString());
    });
    on(Item_pausecam, [this](bool checked) { Pause_Camera(checked); });
    on(item_direct_compress, [this](bool checked) { item_direct_compress_Click(checked); });
    on(item_direct_compress_results, [this] { item_direct_compress_results_Click(); });
    on(item_debug_form, [this] { item_debug_form_Click(); });
    // The lines shown are the window's size in pixels, the twips per pixel twice (one factor
    // serves both directions), and the screen's width and height in twips.
    on(item_show_my_size, [this] {
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const QSize s = screen ? screen->geometry().size() : QSize();
        const int tpp = platform::kTwipsPerPixel;
        dlg::MsgBox("My size is: " + std::to_string(width()) + "*" + std::to_string(height()) +
                    "\r\n" + std::to_string(tpp) + "\r\n" + std::to_string(tpp) + "\r\n" +
                    std::to_string(s.width() * tpp) + "\r\n" + std::to_string(s.height() * tpp));
    });
    on(item_playpop, [] { PlaySOUND(g_Pop_Sound, false); });
    on(item_show_active_control, [this] { dlg::MsgBox(active_control_name()); });

    QWidget* c = &client();
    Frame_PC_time = new QGroupBox("PC time", c);
    Frame_PC_time->setGeometry(320, 670, 120, 50);
    Label_PC_Time = new QLabel(Frame_PC_time);
    Label_PC_Time->setObjectName("Label_PC_Time");
    Label_PC_Time->setGeometry(8, 20, 104, 22);
    Label_PC_Time->setAlignment(Qt::AlignCenter);

    Shape_circle = new QLabel(c);
    Shape_circle->setObjectName("Shape_circle");
    Shape_circle->setGeometry(870, 730, 14, 14);
    Shape_circle->setStyleSheet("background-color: rgb(255,0,0); border-radius: 7px");
    Shape_circle->hide();

    // Leaving the box is what saves the name: there is no save button here, and the filter calls
    // Text_Event_name_LostFocus on each focus-out.
    Text_Event_name->installEventFilter(new FocusOutFilter(this, this));

    // Only set up here, not started: no tick comes until start() is called on it. Form_QueryUnload
    // stops it again.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(5000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
}

// --- timer, clock, event name, panels ----------------------------------------------------

void Form_capture_multi_file::Timer1_Timer() {
    // A tick that comes while the program is ending must not touch the camera or connection state
    // being taken down.
    if (g_Exiting) return;
    kw::trapped(std::string("Timer1_Timer") + kPlace, [&] {
        Update_PC_Time();
        Update_Running_Fps();
        Update_TCP_Status();
        Trace_String("*Active control = " + active_control_name());
    });
}

void Form_capture_multi_file::Update_PC_Time() {
    const platform::clock::DateTime t = platform::clock::now();
    // "09:05" and its closing zero take 6 of the 8 bytes; snprintf would cut a longer text rather
    // than write past the end.
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
    Label_PC_Time->setText(buf);
}

// Puts the stored name in the box and then takes the global from the box, so both hold the same
// text. Setting the text is no focus-out, so loading does not write the name back.
void Form_capture_multi_file::Load_Event_name() {
    kw::trapped("Load_Event_name of Sub Form_capture_multi_file", [&] {
        Text_Event_name->setText(QString::fromStdString(keys::read(keys::event_name)));
        g_Event_Name = Text_Event_name->text().toStdString();
    });
}

void Form_capture_multi_file::item_direct_compress_Click(bool checked) {
    if (obj_Capture_HDMI_) obj_Capture_HDMI_->Direct_Compress(checked);
}

// Both figures read 0 while there is no capture object.
void Form_capture_multi_file::item_direct_compress_results_Click() {
    const int32_t n = obj_Capture_HDMI_ ? obj_Capture_HDMI_->Direct_Compressed_Num() : 0;
    const int32_t max = obj_Capture_HDMI_ ? obj_Capture_HDMI_->Max_Direct_Compressed_size() : 0;
    dlg::MsgBox("Number Direct Compress = " + std::to_string(n) +
                "\r\nMax Direct compress size = " + std::to_string(max));
}

void Form_capture_multi_file::Text_Event_name_LostFocus() {
    save_Event();
}

// Checking, storing and showing the name again are left to give_event_name, so a name typed here
// follows the same rules as one given from elsewhere. A refused name has been replaced in the box
// by the time this returns.
void Form_capture_multi_file::save_Event() {
    kw::trapped("save_Event of Sub Form_capture_multi_file",
                [&] { kw::station::give_event_name(Text_Event_name->text().toStdString()); });
}

// Returns each character the settings file would lose, once, in order of first appearance; an
// empty result means the name can be kept. "Łódź" gives "Ł" and "ź": ó is in Windows-1252 and d is
// plain ASCII. The name comes in as UTF-8 and is walked as UTF-16.
std::vector<std::string> kw::station::letters_not_kept(const std::string& name) {
    // What the settings file gives back: its text is Windows-1252, so a character the code
    // page lacks comes back as "?".
    std::vector<std::string> lost;
    const QString text = QString::fromStdString(name);
    for (int i = 0; i < text.size();) {
        // A character above U+FFFF takes two UTF-16 units and is joined here, so it is tested and
        // reported whole. A high surrogate at the very end has no partner and is taken by itself.
        const char32_t cp = text.at(i).isHighSurrogate() && i + 1 < text.size()
                                ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                                : text.at(i).unicode();
        // The step must match what was read: an emoji such as U+1F600 moves i by 2, a letter such
        // as Ł by 1. A step of 1 for both would test the second half as a character of its own.
        const int units = cp > 0xFFFF ? 2 : 1;
        const std::string letter = text.mid(i, units).toStdString();
        // Codes below 0x80 are the same in both sets and need no lookup; a negative web_byte marks
        // a character without a byte in the code page.
        if (cp >= 0x80 && platform::cp1252::web_byte(cp) < 0 &&
            std::find(lost.begin(), lost.end(), letter) == lost.end())
            lost.push_back(letter);
        i += units;
    }
    return lost;
}

// Sets the event name for the whole program: checks it, writes it, reads it back into g_Event_Name
// and refreshes the windows that show it. Returns false when the name was refused, and then
// neither the file nor the global has changed. The capture window need not be loaded.
bool kw::station::give_event_name(const std::string& name) {
    // A name the stored formats cannot keep whole is refused in words, never changed
    // silently: the name set before stays everywhere.
    if (const std::vector<std::string> lost = letters_not_kept(name); !lost.empty()) {
        std::string letters;
        // Joins the letters with spaces, so "Ł" and "ź" read "Ł ź" and the sentence goes on with
        // "are"; a single letter takes "is".
        for (const std::string& l : lost) letters += (letters.empty() ? "" : " ") + l;
        // The box gets the old name back before the message opens. If the message takes the focus
        // from the box, the focus-out then saves the kept name instead of running into the same
        // refusal again.
        if (Form_capture_multi_file* cw = capture_window_if_loaded())
            cw->Text_Event_name->setText(QString::fromStdString(g_Event_Name));
        dlg::MsgBox("The event name \"" + name +
                    "\" cannot be kept: the settings file holds only Western European letters, "
                    "and " +
                    letters + (lost.size() == 1 ? " is" : " are") +
                    " not among them.\r\nThe event name stays \"" + g_Event_Name +
                    "\". Type it with other letters (for example without the accents).");
        return false;
    }
    // Written before it is read back: the order makes g_Event_Name follow the file, not the
    // argument.
    keys::write(keys::event_name, name);
    // As the settings file gives it back: an emptied name reads as the default.
    g_Event_Name = keys::read(keys::event_name);
    // The box shows it, so a focus-out writes back this name, never an older one.
    if (Form_capture_multi_file* cw = capture_window_if_loaded())
        cw->Text_Event_name->setText(QString::fromStdString(g_Event_Name));
    // The replay window's title and the results window's event label show it while no
    // recording is open.
    if (Frm_vazad_2* replay = kw::viewer::replay_window_if_loaded()) {
        replay->Update_Form_Caption();
        if (platform::forms::IsLoaded("Frm_results")) replay->Set_Captions();
    }
    return true;
}

void Form_capture_multi_file::Arrange_Frames() {
    for (int16_t i = 0; i < kPanels; ++i) {
        // The caption letter follows the panel's index: panel 0 is "Heat A", panel 2 is "Heat C".
        panel[idx(i)].Frame_capture->setTitle(QString("Heat ") + QChar('A' + i));
        Update_File_Size(i);
    }
    // Placed and sized for the screen before the window is shown at its saved place.
    Check_TCP_Active();
}

// Gives the object name of the control with the focus, or an empty text when nothing has it or it
// lies in another window. The window itself counts as its own. A control without an object name
// gives an empty text too, which is why the names set in build_menus matter for the trace.
std::string Form_capture_multi_file::active_control_name() const {
    const QWidget* f = QApplication::focusWidget();
    if (!f || (f != this && !isAncestorOf(f))) return "";
    return f->objectName().toStdString();
}

// --- menus ---------------------------------------------------------------------------------

void Form_capture_multi_file::menu_form_Click() {
    // A plain opening of the menu changes nothing; the modifiers are those held at the click, not
    // those held by the time this runs.
    if (!(kw::held_at_click() & Qt::AltModifier)) return;
    QAction* debug = Menu_debug->menuAction();
    QAction* specials = menu_specials->menuAction();
    // Each title is switched from its own state, so the two can differ: after menu_debug_Click has
    // hidden Debug alone, the next Alt click shows Debug and hides Specials.
    debug->setVisible(!debug->isVisible());
    specials->setVisible(!specials->isVisible());
}

// Opening Debug with Alt held takes the Debug title off the menu bar again; Specials is left as it
// is. Opening Form with Alt held brings it back.
void Form_capture_multi_file::menu_debug_Click() {
    if (!(kw::held_at_click() & Qt::AltModifier)) return;
    Menu_debug->menuAction()->setVisible(false);
    // The menu that was opening closes with its title.
    QTimer::singleShot(0, Menu_debug, [m = Menu_debug] { m->hide(); });
}

void Form_capture_multi_file::item_allow_preview_Click() {
    // Only switching the preview on warns. The message informs and asks nothing, so the mark stays
    // set.
    if (item_allow_preview->isChecked())
        dlg::MsgBox(
            "Please be aware that video preview is CPU intensive,\r\n"
            "and when capturing can cause lost frames and possible timing errors!");
}

void Form_capture_multi_file::item_HDMI_performance_Click() {
    kw::trapped(std::string("item_HDMI_performance_Click") + kPlace, [&] {
        // The frame period in tenths of a millisecond; 0 stands for no frames, or no capture
        // object.
        const int32_t ten = obj_Capture_HDMI_ ? obj_Capture_HDMI_->HDMI_10_mill() : 0;
        if (ten == 0) {
            // The click has toggled the mark already: without frames it stays as it was.
            item_HDMI_performance->setChecked(!item_HDMI_performance->isChecked());
            dlg::MsgBox("No active HDMI source!");
            return;
        }
        if (!item_HDMI_performance->isChecked()) {
            // find() looks for a window that is already there, so switching off does not create
            // one just to unload it.
            if (platform::Form* perf =
                    platform::forms::find(std::type_index(typeid(Form_HDMI_performance))))
                platform::Unload(*perf);
            return;
        }
        auto& perf = platform::form<Form_HDMI_performance>();
        // The window may be opened many times while its button lives on; UniqueConnection keeps
        // one connection. It works only with a member function pointer, so a lambda could not take
        // its place.
        connect(perf.Command_Hide_Me, &QPushButton::clicked, this,
                &Form_capture_multi_file::Hide_HDMI_performance, Qt::UniqueConnection);
        perf.Show_Properties(obj_Capture_HDMI_->Current_FriendlyName() + " / " +
                             obj_Capture_HDMI_->Current_PropertyString());
        // Cleared before the window is shown, so the figures start from this opening.
        perf.Reset_Counters();
        // On top before it is shown: the flag changed on a shown window hides it and
        // shows it anew, which the window manager may frame above the screen.
        perf.TopMost(true);
        perf.Show();
        // A period of 400 is 40 ms and gives 25 fps. The fraction is cut, not rounded: 167 is 16.7
        // ms, or 59.88, and shows 59.
        const auto fps = static_cast<int32_t>(std::trunc(1000.0 / (ten / 10.0)));
        perf.HDMI_Dimensions(obj_Capture_HDMI_->HDMI_Sample_Dimensions() + ", " +
                             std::to_string(fps) + " fps");
    });
}

// Runs from the performance window's own button. The window is hidden, not unloaded, while that
// button's click is still being delivered. Clearing the mark sends no triggered signal, so
// item_HDMI_performance_Click does not run and the menu still agrees with what is on the screen.
void Form_capture_multi_file::Hide_HDMI_performance() {
    item_HDMI_performance->setChecked(false);
    if (platform::Form* perf =
            platform::forms::find(std::type_index(typeid(Form_HDMI_performance))))
        perf->Hide();
}

// Passes the latest frame's timing to the performance window and returns early when that window is
// absent or hidden. Call it only while a capture object exists: obj_Capture_HDMI_ is used without
// a test.
void Form_capture_multi_file::feed_performance_window() {
    platform::Form* f = platform::forms::find(std::type_index(typeid(Form_HDMI_performance)));
    if (!f || !f->Visible()) return;
    // The camera's own frame period (0, taken as 40 ms, while its format is not known).
    const float fps = obj_Capture_HDMI_->Format_fps();
    // The cast holds because find() was asked for exactly this type. The last value is the nominal
    // period: 25 fps gives 40.0 ms.
    static_cast<Form_HDMI_performance*>(f)->HDMI_event(obj_Capture_HDMI_->last_Capture_mill(),
                                                       obj_Capture_HDMI_->last_Capture_delta(),
                                                       fps > 0 ? 1000.0 / fps : 0.0);
}

void Form_capture_multi_file::item_timing_correction_Click() {
    const std::string answer = dlg::InputBox("Enter new timing correction", "Kelpwave timing",
                                             std::to_string(g_Timing_Correction));
    // Cancel keeps the stored value and is no error.
    if (answer.empty()) return;
    kw::trapped("item_timing_correction_Click of Sub Form_capture_multi_file", [&] {
        // Converted before anything is stored: if the conversion raises an error, the variable and
        // the settings file both keep the old value. The file gets the converted number, not the
        // text as typed.
        g_Timing_Correction = kw::vb_clng(answer);
        keys::write(keys::timingcorrection, std::to_string(g_Timing_Correction));
    });
}

// Made on first use and then kept by the window, so both test items work on the same object. The
// reference is good for as long as heat_status_ holds it.
Class_Heatstatus_file& Form_capture_multi_file::heat_status_file() {
    if (!heat_status_) heat_status_ = std::make_unique<Class_Heatstatus_file>();
    return *heat_status_;
}

void Form_capture_multi_file::item_test_heatstatus_Click() {
    kw::trapped("item_test_heatstatus_Click of Sub Form_capture_multi_file",
                [&] { heat_status_file().Write_Test(); });
}

void Form_capture_multi_file::item_update_heatstatus_Click() {
    kw::trapped("item_update_heatstatus_Click of Sub Form_capture_multi_file",
                [&] { heat_status_file().Write_Test_2(); });
}

void Form_capture_multi_file::item_debug_form_Click() {
    kw::trapped("item_debug_form_Click of Sub Form_capture_multi_file", [&] {
        auto& debug = platform::form<Form_Kelpwave_HDMI_debug>();
        // The click has already toggled the mark, so checked means the window is now wanted.
        if (item_debug_form->isChecked()) {
            debug.Show();
            debug.TopMost(true);
        } else {
            debug.Hide();
        }
    });
}

// --- unload --------------------------------------------------------------------------------

void Form_capture_multi_file::close_for_program_end() {
    close_capture();
    release_phidget();
    Stop_Winsock_listen();
}

// Shared by both ways of closing. The camera goes first, so the recording is finished after its
// source has stopped. obj_Capture_File_Handler must still exist: it is used without a test.
void Form_capture_multi_file::close_capture() {
    Terminate_obj_Capture_HDMI();
    Trace_String("*Form_QueryUnload obj_Capture_HDMI = Nothing");
    // A capture still on ends as capture off ends it, so its header counts its frames.
    if (m_Capturing)
        Handle_Capture_End(m_Capture_Panel);
    else if (obj_Capture_File_Handler->File_open())
        obj_Capture_File_Handler->Close_File();
    Trace_String("*Form_QueryUnload obj_Capture_File_Handler = Nothing");
}

// Neither argument is used, so this handler does not hold the unload back. The trace line after
// each step shows how far an unload came.
void Form_capture_multi_file::Form_QueryUnload(int& /*cancel*/, int /*unload_mode*/) {
    kw::trapped("Form_QueryUnload of Form Form_capture_multi_file", [&] {
        Trace_String("*Form_QueryUnload Form_capture_multi_file, begin");
        close_capture();
        release_phidget();
        Trace_String("*Form_QueryUnload obj_phidget = Nothing");
        Timer1->stop();
        // Read while the window still exists; only the left and top are handed over, with 0 for
        // the other two values.
        Store_Form_Pos(Name(), Left(), Top(), 0, 0);
        Stop_Winsock_listen();
        Trace_String("*Form_QueryUnload Form_capture_multi_file, end");
    });
}
