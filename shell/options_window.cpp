/*
 * Runs the startup window: the operator picks a program mode, a crop and a JPEG quality, and Go
 * opens the capture or replay window and unloads this one. The constructor builds and connects the
 * controls; Form_Load then applies what depends on global state and, with error trapping on, runs
 * the JPEG benchmark. Load_Crop_Params puts saved choices back on the option buttons, and the
 * handlers for mode and quality write new choices to the settings. The crop captions serve both as
 * labels and as the width*height text that the benchmark parses.
 */
#include "shell/options_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QMenuBar>
#include <QStyle>
#include <filesystem>

#include "capture/jpeg_bench.h"
#include "capture/source_selection_window.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/part_hooks.h"
#include "core/settings_file.h"
#include "core/system_info.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_font.h"
#include "core/window_utils.h"
#include "platform/dialogs.h"
#include "platform/twips.h"
#include "platform/vb_error.h"
#include "recording/header_test.h"
#include "shell/about_window.h"
#include "shell/settings_window.h"
#include "shell/shutdown.h"
#include "shell/start_window.h"
#include "shell/startup.h"
#include "station/capture_window.h"
#include "viewer/auto_detect_window.h"
#include "viewer/replay_window.h"

namespace dlg = platform::dialogs;
namespace keys = kw::settings;
using platform::place;

namespace kw {

// All it reports comes in through the arguments, the measuring function included, so it can be
// called without a window. The captions are measured in the order given. The text is local, so an
// exception from one caption leaves no partial report behind.
std::string jpeg_bench_report(const std::string& date_time, const std::string& computer,
                              const std::string& cpu, const std::vector<std::string>& captions,
                              const std::function<int16_t(int16_t, int16_t)>& bench) {
    std::string mess = "JPG compression benchmark at: " + date_time + "\r\n" +
                       "Computer name = " + computer + "\r\n" + "CPU info: " + cpu + " " + "\r\n";
    for (const std::string& caption : captions) {
        // "332*756" splits at position 3 into 332 and 756, which go to bench in that order; a
        // result of 5 adds the line "332*756 =  5ms".
        const auto star = caption.find('*');
        if (star == std::string::npos)
            throw platform::VbError(13, "JPEG_bench_to_mess", "Type mismatch: " + caption);
        const int16_t ms =
            bench(vb_cint(caption.substr(0, star)), vb_cint(caption.substr(star + 1)));
        mess += "\r\n" + caption + " =  " + std::to_string(ms) + "ms";
    }
    // JPEG_BENCH_to_MSGBOX searches for "---Report" to find where the figures end, so this closing
    // line and that search must be changed together.
    return mess + "\r\n" + "---Report end---";
}

}  // namespace kw

namespace {

// Positions are twips inside the given parent. Qt makes radio buttons with the same parent exclude
// one another, which is how the crop options work without a button group.
QRadioButton* option(QWidget* parent, const char* caption, int left, int top) {
    auto* b = new QRadioButton(caption, parent);
    place(b, left, top, 1800, 315);
    return b;
}

}  // namespace

Form_Kelpwave_Full_Startup::Form_Kelpwave_Full_Startup() : Form("Form_Kelpwave_Full_Startup") {
    Caption("Kelpwave Startup");
    setFont(kw::window_font("MS Sans Serif", 8.25, false));
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    QWidget* c = &client();

    Label1 = new QLabel("Welcome to Kelpwave", c);
    Label1->setFont(kw::window_font("MS Sans Serif", 18, true));
    place(Label1, 120, 120, 6600, 495);
    Label_HDMI_test = new QLabel("HDMI test", c);
    Label_HDMI_test->setFont(kw::window_font("MS Sans Serif", 9.75, true));
    place(Label_HDMI_test, 120, 600, 3000, 375);

    Frame_capture_options = new QGroupBox("Program  option", c);
    place(Frame_capture_options, 120, 1080, 2800, 1200);
    // The numbers 1 and 2 serve alike as array index, button id and saved capture_type value, so
    // entry 0 gets no button.
    Option_capture_type[1] = option(Frame_capture_options, "Capture files", 240, 360);
    Option_capture_type[2] = option(Frame_capture_options, "View recordings", 240, 720);
    Shape_circle = new QLabel(Frame_capture_options);
    place(Shape_circle, 2280, 360, 375, 375);
    Shape_circle->setStyleSheet("background-color: red; border-radius: 12px;");
    Shape_circle->hide();
    auto* capture_group = new QButtonGroup(this);
    capture_group->addButton(Option_capture_type[1], 1);
    capture_group->addButton(Option_capture_type[2], 2);

    Frame_camera_options = new QGroupBox("Cropping options", c);
    place(Frame_camera_options, 3120, 1080, 3600, 3600);
    Frame_Crop = new QGroupBox("Preset Crop", Frame_camera_options);
    place(Frame_Crop, 120, 300, 3360, 3180);
    // jpeg_bench_report parses these captions, so each must keep the form width*height.
    // Load_Crop_Params selects by position, so a new order would change what a saved cropsizeindex
    // means.
    const char* crops[] = {"332*756", "332*880", "440*1080", "400*1400", "600*1600", "440*1080"};
    // The rows are 360 apart: the last starts at 300 + 5 * 360 = 2100 and ends at 2415, above the
    // button at 2520.
    for (int i = 0; i < 6; ++i) Option_crop[i] = option(Frame_Crop, crops[i], 120, 300 + i * 360);
    // The sixth option is the custom crop, whose caption Command_custom_Click replaces; the colour
    // sets it apart from the presets.
    Option_crop[5]->setStyleSheet("color: rgb(192, 0, 192);");
    Command_custom = new QPushButton("Enter custom crop", Frame_Crop);
    place(Command_custom, 120, 2520, 1800, 420);
    Label_ROTATED = new QLabel("Rotated camera!", Frame_Crop);
    place(Label_ROTATED, 2040, 2520, 1260, 420);

    Frame_initial_quality = new QGroupBox("Initial JPG quality", c);
    place(Frame_initial_quality, 120, 2400, 2800, 1800);
    const char* qualities[] = {"70", "80", "85", "90"};
    for (int i = 0; i < 4; ++i)
        Option_quality[i] = option(Frame_initial_quality, qualities[i], 240, 360 + i * 330);
    // Selected before the handler is connected further down, so building the window does not write
    // "80" over the saved quality.
    Option_quality[1]->setChecked(true);
    auto* quality_group = new QButtonGroup(this);
    // The ids run from 0 to 3 like the array, because Option_quality_Click uses the id as its
    // index.
    for (int i = 0; i < 4; ++i) quality_group->addButton(Option_quality[i], i);

    Command_go = new QPushButton("Go", c);
    Command_go->setFont(kw::window_font("MS Sans Serif", 13.5, true));
    place(Command_go, 120, 4440, 2800, 615);

    menu_form = menuBar()->addMenu("Form");
    item_select_video = menu_form->addAction("Select Video Source/Property");
    item_exit = menu_form->addAction("Exit");
    item_exit->setShortcut(QKeySequence("Ctrl+X"));
    menu_diagnostics = menuBar()->addMenu("Diagnostics");
    item_jpg_benchmark = menu_diagnostics->addAction("JPG_benchmark");
    menu_help = menuBar()->addMenu("Help");
    item_about = menu_help->addAction("About");
    Menu_debug = menuBar()->addMenu("Debug");
    item_new_settings = Menu_debug->addAction("New settings");
    item_new_startup = Menu_debug->addAction("New Startup");
    item_marathon = Menu_debug->addAction("Marathon");
    item_marathon->setCheckable(true);
    item_marathon_register = Menu_debug->addAction("Marathon register form");
    item_marathon_register->setCheckable(true);
    item_auto_detect = Menu_debug->addAction("Auto Detetect");
    item_vazad_2 = Menu_debug->addAction("Vazad_2");
    item_diskperf = Menu_debug->addAction("Diskperf");
    item_diskperf_appdata = Menu_debug->addAction("Diskperf_appdata");
    item_taskbar_state = Menu_debug->addAction("Taskbar state");
    item_qx3_header_test = Menu_debug->addAction("QX3_header_test");

    // A quality option's click runs when it becomes selected, by the operator or from
    // code, not when the selected one is selected again.
    connect(quality_group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        // A change signals both the button turned off and the one turned on; this test lets only
        // the second through.
        if (on) Option_quality_Click(static_cast<int16_t>(id));
    });
    connect(capture_group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on) Option_capture_type_Click(static_cast<int16_t>(id));
    });
    connect(Command_custom, &QPushButton::clicked, this, [this] { Command_custom_Click(); });
    connect(Command_go, &QPushButton::clicked, this, [this] { Command_Go_Click(); });
    connect(menu_form, &QMenu::aboutToShow, this, [this] { menu_form_Click(); });
    // The other window is fetched inside the lambda, so that happens when the item is chosen and
    // not while this window is still being built.
    connect(item_select_video, &QAction::triggered, this,
            [] { platform::form<Form_select_Video>().Show(); });
    connect(item_exit, &QAction::triggered, this, [] { Kelpwave_exit(); });
    connect(item_jpg_benchmark, &QAction::triggered, this, [this] { JPEG_BENCH_to_MSGBOX(); });
    connect(item_about, &QAction::triggered, this, [] { Do_about(); });
    connect(item_new_settings, &QAction::triggered, this,
            [] { platform::form<Form_Kelpwave_settings>().Show(); });
    connect(item_new_startup, &QAction::triggered, this,
            [] { platform::form<Form_HDMI_marathon_Startup>().Show(); });
    connect(item_marathon, &QAction::triggered, this, [this] {
        // A checkable action has already changed its tick when triggered is emitted, so isChecked
        // gives the new state. Marathon_Options runs on switching on, not on switching off.
        g_Marathon_Mode = item_marathon->isChecked();
        if (g_Marathon_Mode) platform::form<Frm_vazad_2>().Marathon_Options();
    });
    connect(item_marathon_register, &QAction::triggered, this, [this] {
        // marathon_form may give null; then the item's tick changes and nothing else happens.
        if (platform::Form* marathon = kw::part_hooks().marathon_form())
            marathon->Visible(item_marathon_register->isChecked());
    });
    connect(item_auto_detect, &QAction::triggered, this, [] { kw::judging::show_auto_detect(); });
    connect(item_vazad_2, &QAction::triggered, this, [] { platform::form<Frm_vazad_2>().Show(); });
    connect(item_diskperf, &QAction::triggered, this,
            [] { dlg::MsgBox("Diskperf = " + Class_disk_mem_perf().DiskPerf()); });
    connect(item_diskperf_appdata, &QAction::triggered, this,
            [] { dlg::MsgBox("Diskperf appdata  = " + Class_disk_mem_perf().DiskPerf2()); });
    connect(item_taskbar_state, &QAction::triggered, this,
            [] { dlg::MsgBox(Taskbar_State_Text(), dlg::vbOKOnly, "TaskBar state"); });
    connect(item_qx3_header_test, &QAction::triggered, this,
            [this] { item_qx3_header_test_Click(); });

    // findChildren sees only widgets that exist by now, so a button created below this line would
    // not have its caption wrapped.
    for (auto* b : findChildren<QPushButton*>()) kw::wrap_caption(b);
    // The menu bar's height comes on top of the 5300 twips for the controls, whose lowest edge is
    // the Go button's at 4440 + 615 = 5055. It is asked for after the menus are added, since the
    // size hint depends on them.
    resize(platform::twips_to_px(6900),
           platform::twips_to_px(5300) + menuBar()->sizeHint().height());
    setFixedSize(size());
}

void Form_Kelpwave_Full_Startup::Form_Load() {
    // A load during shutdown stops here, so neither the message box nor the benchmark holds up the
    // exit.
    if (g_Exiting) return;
    kw::trapped("Form_Load of Form Form_Kelpwave_Full_Startup", [&] {
        Trace_String("Form_Load, begin");
        platform::form<Frm_vazad_2>().Visible(false);
        g_Direct_Compression = true;
        // With error trapping on, the Debug menu is hidden until menu_form_Click brings it back;
        // with it off, the menu stays and the red circle is shown.
        if (g_Error_Trapping)
            Menu_debug->menuAction()->setVisible(false);
        else
            Shape_circle->show();
        // Decided by wording: the advice appears unless the state text contains this exact phrase,
        // so rewording Taskbar_State_Text would make it appear even in auto-hide mode.
        if (Taskbar_State_Text().find("is in auto-hide") == std::string::npos)
            dlg::MsgBox("Taskbar in auto-hide mode is recommended!", dlg::vbOKOnly, "TaskBar mode");
        g_Sizing_Border_X = static_cast<int16_t>(
            QApplication::style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth));
        Remove_Close_Menu(*this);
        // Runs within the load, which therefore ends only after all six sizes are measured. With
        // error trapping off no report is made here, and JPEG_BENCH_to_MSGBOX raises error 5 if
        // none has been made otherwise.
        if (g_Error_Trapping) JPEG_bench_to_mess();
    });
}

void Form_Kelpwave_Full_Startup::JPEG_bench_to_mess() {
    kw::trapped("JPEG_bench_to_mess of Sub Form_Kelpwave_Full_Startup", [&] {
        std::vector<std::string> captions;
        // Read from the buttons at the time of the call, so the sixth size measured is whatever
        // custom crop its caption shows then.
        for (auto* b : Option_crop) captions.push_back(b->text().toStdString());
        Class_JPG_Bench bench;
        // Built aside, so a failing measurement leaves the report as it was.
        JPEG_Bench_mess =
            kw::jpeg_bench_report(kw::now_text(), g_Computer_Name, g_CPU_Text, captions,
                                  [&bench](int16_t w, int16_t h) { return bench.JPG_Bench(w, h); });
    });
}

void Form_Kelpwave_Full_Startup::JPEG_BENCH_to_MSGBOX() {
    kw::trapped("JPEG_BENCH_to_MSGBOX of Sub Form_Kelpwave_Full_Startup", [&] {
        JPEG_Bench_mess +=
            "\r\n\r\nThis data is also in the Clipboard!\r\n"
            "(To be pasted into report or mail...)";
        // The clipboard gets only what stands before the marker, the heading and the figures,
        // while the box shows the whole text with the closing line and the note. A missing marker
        // means that no report was built, and raises before the clipboard is cleared.
        const auto end = JPEG_Bench_mess.find("---Report");
        if (end == std::string::npos)
            throw platform::VbError(5, "JPEG_BENCH_to_MSGBOX",
                                    "No JPEG speed report has been made in this run");
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(QString::fromStdString(JPEG_Bench_mess.substr(0, end)));
        dlg::MsgBox(JPEG_Bench_mess, dlg::vbOKOnly, "Kelpwave HDMI JPEG compression timings");
    });
}

void Form_Kelpwave_Full_Startup::Option_quality_Click(int16_t index) {
    if (index < 0 || index > 3) return;
    // The caption is stored, not the index: index 2 writes "85".
    keys::write(keys::initial_q, Option_quality[index]->text().toStdString());
    Load_Quality_Setting();
}

void Form_Kelpwave_Full_Startup::Option_capture_type_Click(int16_t index) {
    kw::trapped("Option_capture_type_Click of Form Form_Kelpwave_Full_Startup", [&] {
        // Index 1 enables the cropping frame and 2 disables it together with the options inside,
        // as Qt disables children with their parent. The index is saved as "1" or "2", which
        // Load_Crop_Params reads back.
        Frame_camera_options->setEnabled(index == 1);
        keys::write(keys::capture_type, std::to_string(index));
    });
}

void Form_Kelpwave_Full_Startup::Command_custom_Click() {
    const std::string answer = kw::ask_custom_crop(Option_crop[5]->text().toStdString());
    // An empty answer keeps the present caption.
    if (!answer.empty()) Option_crop[5]->setText(QString::fromStdString(answer));
}

void Form_Kelpwave_Full_Startup::Load_Crop_Params() {
    kw::trapped("Load_Crop_Params of Form Form_Kelpwave_Full_Startup", [&] {
        // Without a saved value the default "2" selects the third option, 440*1080.
        const int16_t crop =
            kw::vb_cint(Read_Ini_Value("Settings", "cropsizeindex", g_Ini_file_path, "2"));
        // Indexing a plain C++ array is not checked, so the range test has to come before the
        // button is used.
        if (crop < 0 || crop > 5)
            throw platform::VbError(9, "Load_Crop_Params", "Subscript out of range");
        Option_crop[crop]->setChecked(true);
        const std::string type_text = keys::read(keys::capture_type);
        Trace_String("Load_Crop_params, temp_type = " + type_text);
        const int16_t type = kw::vb_cint(type_text);
        // Only 1 and 2 have a button. A bad value raises after the crop has been selected, so that
        // part stays applied.
        if (type < 1 || type > 2)
            throw platform::VbError(9, "Load_Crop_Params", "Subscript out of range");
        // Called directly because setChecked signals only a change: if the option were already
        // selected, the handler would not run and the cropping frame would keep its old state.
        // When the selection does change, the handler runs a second time with the same index and
        // the same result.
        Option_capture_type_Click(type);
        Option_capture_type[type]->setChecked(true);
    });
}

// There are three outcomes: the replay window, the capture window, or the form for choosing a
// video source. Viewing recordings is tested first, so it needs no video source. The first two
// unload this window; the third leaves it open.
void Form_Kelpwave_Full_Startup::Command_Go_Click() {
    kw::trapped("Command_go_Click of Form Form_Kelpwave_Full_Startup", [&] {
        Trace_String("*Command_go_Click");
        if (Option_capture_type[2]->isChecked()) {
            Trace_String("*Command_go_Click 1");
            Stop_All_Captures();
            auto& replay = platform::form<Frm_vazad_2>();
            replay.Visible(true);
            replay.WindowState(platform::vbNormal);
            platform::Unload(*this);
            return;
        }
        // The saved number is kept as text, and zero or more counts as a chosen source: "0" goes
        // on to capture, "-1" leads to the selection form.
        if (kw::vb_clng(m_saved_Video_prop_num) >= 0) {
            kw::station::show_capture_window();
            platform::Unload(*this);
            Trace_String("*Command_go_Click, end");
            return;
        }
        Trace_String("*Command_go_Click 2");
        Trace_String("*m_saved_Video_prop_num = " + m_saved_Video_prop_num);
        platform::form<Form_select_Video>().Show();
        dlg::MsgBox(
            "Please select Video Source & Property on the form shown!\r\nThen restart program!");
    });
}

void Form_Kelpwave_Full_Startup::menu_form_Click() {
    // Without Alt nothing changes. With Alt each opening of the Form menu flips Debug, so a second
    // one hides it again.
    if (!(kw::held_at_click() & Qt::AltModifier)) return;
    QAction* debug = Menu_debug->menuAction();
    debug->setVisible(!debug->isVisible());
}

void Form_Kelpwave_Full_Startup::item_qx3_header_test_Click() {
    const std::string path = (std::filesystem::path(g_Data_Folder) / "testfile.qx3").string();
    // A file left by an earlier run is deleted first, so that the test does not start from its
    // contents. The result is kept in last_header_test and not shown here.
    Kill_File(path);
    last_header_test = kw::qx3_header_test(path, &platform::form<Frm_vazad_2>().hDC());
}
