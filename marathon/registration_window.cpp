#include "marathon/registration_window.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/program_shell.h"
#include "core/settings_file.h"
#include "core/step_job.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_font.h"
#include "core/window_place.h"
#include "core/window_utils.h"
#include "marathon/settime_window.h"
#include "platform/dialogs.h"
#include "platform/twips.h"
#include "platform/vb_error.h"
#include "platform/x11_frame.h"
#include "recording/video_file_handler.h"
#include "viewer/replay_window.h"

using platform::place;
using platform::dialogs::MsgBox;
namespace fs = std::filesystem;
using kw::marathon::Marathon_Plan;

namespace {

constexpr int kRowTop = 480;     // first row, inside the classes frame
constexpr int kRowHeight = 285;  // every box of a row
constexpr int kRowGap = 10;      // between a box and the one below it

bool marathon_wanted() {
    return g_Marathon_Mode || g_File_Marathon_Mode;
}

bool ctrl_held(const QMouseEvent* me) {
    return (kw::held_at_click(me) & Qt::ControlModifier) != 0;
}

std::string text_of(const QLineEdit* box) {
    return box->text().toStdString();
}

// Set Time is used on every entry and may stand over this window on a small screen:
// whenever the window manager stacks this window above it (a click here, a press on the
// title bar it alone sees, a box of this window, an activation), Set Time comes back in
// front, so the official's next click there is not taken by a row of the plan.
class SetTimeInFront : public QObject {
  public:
    explicit SetTimeInFront(QWidget& w) : QObject(&w), window_(w) {
        qApp->installEventFilter(this);
        platform::x11::watch_stacking(*this, [this] { keep(); });
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type t = event->type();
        // The official's own doing: asked again. Any press of his counts, not only one
        // here: the raises a burst of his clicks and the keys' hand-backs bring are his.
        const bool activated = t == QEvent::WindowActivate && watched == &window_;
        if (activated || (t == QEvent::MouseButtonPress && event->spontaneous())) {
            gave_up_ = false;
            raised_ = 0;
        }
        const bool press = t == QEvent::MouseButtonPress && watched->isWidgetType() &&
                           static_cast<QWidget*>(watched)->window() == &window_;
        if (press || activated) keep();
        return false;
    }

  private:
    void keep() {
        Frm_Kelpwave_Marathon_settime* settime = kw::marathon::settime_window_if_loaded();
        if (!settime || !settime->isVisible() || settime->isMinimized() || !window_.isVisible())
            return;
        if (platform::x11::available()) {
            if (!platform::x11::stacked_above(window_, *settime)) return;
            // A message up where Set Time stands stays readable: Set Time comes back once
            // the message is gone.
            if (QWidget* modal = QApplication::activeModalWidget();
                modal && modal != settime && would_cover(*settime, *modal))
                return;
            // A window manager that keeps this window above Set Time (the official put it
            // in a higher layer) is not asked forever: after raises that did not hold with
            // no press or activation of the official between them, only his next one asks
            // again. Counted, not timed: under load his clicks come in bursts.
            if (gave_up_) return;
            if (++raised_ > kRaisesUnheld) {
                gave_up_ = true;
                return;
            }
        }
        settime->raise();
    }
    // Whether Set Time's frame, raised, would cover a control or the text of the window.
    static bool would_cover(const QWidget& settime, const QWidget& window) {
        const auto set = platform::x11::frame(settime);
        const auto box = platform::x11::frame(window);
        if (!set || !box) return false;
        const QPoint client =
            box->outer.topLeft() + QPoint(box->margins.left(), box->margins.top());
        for (const QWidget* c : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (c->isVisible() && set->outer.intersects(c->geometry().translated(client)))
                return true;
        return false;
    }
    static constexpr int kRaisesUnheld = 10;
    QWidget& window_;
    int raised_ = 0;
    bool gave_up_ = false;
};

// Last-modified time of a file as the logs write "now".
std::string modified_text(const fs::path& p) {
    const auto ft = fs::last_write_time(p);
    const auto sys = std::chrono::file_clock::to_sys(ft);
    const std::time_t t = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
    std::tm tm{};
    localtime_r(&t, &tm);
    platform::clock::DateTime dt;
    dt.year = tm.tm_year + 1900;
    dt.month = tm.tm_mon + 1;
    dt.day = tm.tm_mday;
    dt.hour = tm.tm_hour;
    dt.minute = tm.tm_min;
    dt.second = tm.tm_sec;
    return kw::short_date_long_time(dt);
}

}  // namespace

Form_Kelpwave_marathon::Form_Kelpwave_marathon() : platform::Form("Form_Kelpwave_marathon") {
    build_controls();
    build_menus();
}

void Form_Kelpwave_marathon::Create_Heat_Rows() {
    const QFont row_font = kw::window_font("MS Sans Serif", 8.25, true);
    struct Column {
        std::array<QLineEdit*, kRows + 1>* group;
        const char* name;
        int left, width;
    };
    const Column columns[] = {{&Text_heat, "Text_heat", 120, 855},
                              {&Text_heat_name, "Text_heat_name", 1020, 3255},
                              {&Text_start, "Text_start", 4320, 1095},
                              {&Text_competitor, "Text_competitor", 5460, 975}};
    // Each row 10 twips below the one above (the design holds row 1, the others are
    // made alike).
    for (int i = 1; i <= kRows; ++i) {
        for (const Column& col : columns) {
            auto* box = new QLineEdit(Frame_classes);
            box->setObjectName(QString("%1_%2").arg(col.name).arg(i));
            box->setFont(row_font);
            place(box, col.left, kRowTop + (i - 1) * (kRowHeight + kRowGap), col.width, kRowHeight);
            box->installEventFilter(this);
            (*col.group)[i] = box;
        }
        Text_start[i]->setText("00:00:00");
        Text_competitor[i]->setAlignment(Qt::AlignRight);
        Text_heat[i]->setStyleSheet("background: white;");
        Text_heat_name[i]->setStyleSheet("background: white;");
        connect(Text_heat[i], &QLineEdit::textChanged, this, [this, i](const QString&) {
            if (filling_) return;
            if (!Marathon_File_Present) {
                MsgBox("No Marathon file! (thc)");
                return;
            }
            write_field(i, Marathon_Plan::kHeatNum, Text_heat[i]);
        });
        connect(Text_heat_name[i], &QLineEdit::textChanged, this, [this, i](const QString&) {
            if (filling_ || !Marathon_File_Present) return;
            write_field(i, Marathon_Plan::kHeatName, Text_heat_name[i]);
        });
        connect(Text_start[i], &QLineEdit::textChanged, this, [this, i](const QString& t) {
            Color_Start_Time(i);
            if (filling_) return;
            if (QClipboard* cb = QApplication::clipboard()) cb->setText(t);
        });
        connect(Text_start[i], &QLineEdit::textEdited, this,
                [this](const QString&) { change_attempted_ = true; });
    }
    const int frame_height = Text_competitor[kRows]->y() * platform::kTwipsPerPixel +
                             Text_competitor[kRows]->height() * platform::kTwipsPerPixel + 60;
    place(Frame_classes, 120, 1960, 6615, frame_height);
}

void Form_Kelpwave_marathon::build_controls() {
    QWidget* c = &client();
    setFont(kw::window_font("MS Sans Serif", 9.75, true));
    Label2 = new QLabel("Event name                                         PC time", c);
    place(Label2, 120, 60, 6600, 255);
    Text_racename = new QLineEdit("Name of race", c);
    Text_racename->setObjectName("Text_racename");
    place(Text_racename, 120, 330, 4455, 375);
    Label_PC_time = new QLabel("00:00", c);
    Label_PC_time->setFont(kw::window_font("Microsoft Sans Serif", 13.5, true));
    Label_PC_time->setStyleSheet("color: blue;");
    Label_PC_time->setAlignment(Qt::AlignCenter);
    place(Label_PC_time, 4680, 300, 2055, 435);

    Frame_Kelpwave_data = new QGroupBox("Front office data folder", c);
    place(Frame_Kelpwave_data, 120, 780, 6615, 1095);
    Label_fodf = new QLabel(Frame_Kelpwave_data);
    Label_fodf->setToolTip("Name of folder");
    place(Label_fodf, 120, 270, 4335, 315);
    Label_fodf_status = new QLabel(Frame_Kelpwave_data);
    Label_fodf_status->setToolTip("Location of folder");
    place(Label_fodf_status, 4560, 270, 1935, 315);
    Label_lastmodified = new QLabel(Frame_Kelpwave_data);
    Label_lastmodified->setToolTip("File last modified");
    place(Label_lastmodified, 120, 660, 6375, 315);
    for (QLabel* l : {Label_fodf, Label_fodf_status}) l->installEventFilter(this);
    c->installEventFilter(this);

    Frame_classes = new QGroupBox("Classes", c);
    Frame_classes->installEventFilter(this);
    // Below the frame's title, just above the first row, each heading over its own
    // column whatever the font: the strip takes the clicks, its parts only show.
    Label_heats = new QLabel("Heat ID", Frame_classes);
    place(Label_heats, 120, 240, 5300, 240);
    Label_heats->installEventFilter(this);
    const struct {
        const char* text;
        int left, width;  // the column's
    } headings[] = {{"Heat Name", 1020, 3255}, {"Start at", 4320, 1095}};
    for (const auto& h : headings) {
        auto* heading = new QLabel(h.text, Label_heats);
        place(heading, h.left - 120, 0, h.width, 240);
        heading->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    Label3 = new QLabel("High comp", Frame_classes);
    place(Label3, 5460, 240, 1000, 240);

    Create_Heat_Rows();
    connect(Text_racename, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (filling_ || !Marathon_File_Present) return;
        if (!plan_.Write_Event_Name(t.toStdString())) {
            std::string held;
            plan_.Read_Event_Name(held);
            show_plan_value(Text_racename, held);
            say_not_in_plan("event name");
            return;
        }
        Save_Marathon_File();
    });

    Cmd_start = new QPushButton("Start", c);
    Cmd_stop = new QPushButton("Stop", c);
    Cmd_start->hide();
    Cmd_stop->hide();
    connect(Cmd_stop, &QPushButton::clicked, this, [this] { Cmd_stop_Click(); });
    Timer1 = new QTimer(this);
    Timer1->setInterval(15000);
    connect(Timer1, &QTimer::timeout, this, [this] { Update_Clock(); });
    Shape_circle = new QLabel(c);
    Shape_circle->setStyleSheet("background: red; border-radius: 7px;");
    place(Shape_circle, 6480, 60, 225, 225);
    Shape_circle->hide();
    Label1 = new QLabel("Label1", c);
    Label1->hide();

    Caption("Kelpwave Marathon Heat Registration");
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    const int inner =
        (Frame_classes->y() + Frame_classes->height()) * platform::kTwipsPerPixel + 20;
    client().setMinimumSize(platform::twips_to_px(6990), platform::twips_to_px(inner));
    Move(60 * platform::kTwipsPerPixel, 90 * platform::kTwipsPerPixel);
    resize(platform::twips_to_px(6990),
           platform::twips_to_px(inner) + menuBar()->sizeHint().height());
    kw::fit_on_screen(*this, client().minimumSize());
    // The official captures in the capture window while typing here: its Capture button
    // and heat panels stay uncovered, and this window goes back where he had it once he
    // leaves the capture window.
    kw::arrange_clear_at_show(*this, {"Form_capture_multi_file", Name()}, true);
    // The judge uses the replay window's picture and panel, Set Time and these rows in
    // turn: side by side where the screen has room.
    kw::arrange_clear_at_show(*this, {"Frm_vazad_2", "Frm_Kelpwave_Marathon_settime", Name()},
                              false);
    new SetTimeInFront(*this);
    // The official types here between entries: a box of this window leaves the keys here.
    platform::dialogs::keys_back_after_boxes(*this);
}

void Form_Kelpwave_marathon::build_menus() {
    QMenuBar* bar = menuBar();
    auto add = [](QMenu* menu, const char* name, const char* caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        return a;
    };
    menu_form = bar->addMenu("Form");
    item_create = add(menu_form, "item_create", "Create marathon file");
    connect(item_create, &QAction::triggered, this, [this] { Create_Marathon_File(); });
    item_rename = add(menu_form, "item_rename", "Rename marathon result file");
    item_rename->setVisible(false);
    connect(item_rename, &QAction::triggered, this, [this] { Rename_Result_File(); });
    item_copy_fo = add(menu_form, "item_copy_fo", "Copy recent xml file from front office");
    connect(item_copy_fo, &QAction::triggered, this, [this] { Copy_XML_file(); });
    menu_debug = bar->addMenu("Debug");
    item_dump = add(menu_debug, "item_dump", "Dump XML");
    connect(item_dump, &QAction::triggered, this, [this] {
        plan_.Save(
            (fs::path(QApplication::applicationDirPath().toStdString()) / "marathon.xml").string());
    });
    item_end = add(menu_debug, "item_end", "End");
    connect(item_end, &QAction::triggered, this, [this] {
        platform::Unload(*this);
        kw::end_program_at_once();
    });
    item_add_elements = add(menu_debug, "item_add_elements", "add elements");
    item_exit = add(menu_debug, "item_exit", "Exit");
    connect(item_exit, &QAction::triggered, this, [] { kw::program_shell().exit(); });
    menu_heat = bar->addMenu("Heat");
    menu_heat->addAction("Start");
    menu_heat->addAction("Stop");
    menu_heat->menuAction()->setVisible(false);
}

void Form_Kelpwave_marathon::Form_Load() {
    Trace_String("Form_Kelpwave_marathon Load_Form");
    if (!marathon_wanted()) return;
    kw::trapped("Form_Load of Form Form_Kelpwave_marathon", [&] {
        if (!g_Init_Done) kw::program_shell().initialize();
        if (!g_Error_Trapping) Shape_circle->show();
        int32_t left = Left(), top = Top(), w = 0, h = 0;
        Get_Form_Pos(Name(), left, top, w, h);
        kw::place_window(*this, left, top);
        // The marathon folder.
        if (!g_Marathon_Folder.empty() && !fs::is_directory(g_Marathon_Folder)) {
            std::error_code ec;
            fs::create_directories(g_Marathon_Folder, ec);
            MsgBox("Folder " + g_Marathon_Folder + " Not found, folder was created");
        }
        Marathon_File_Present = fs::exists(g_Marathon_XML_Path);
        if (!Marathon_File_Present) MsgBox("No Marathon XML file found!");
        if (Marathon_File_Present && Load_Marathon_file()) Load_Form_Data();
        Select_Heat(1, true);
        menu_debug->menuAction()->setVisible(!g_Error_Trapping);
        Remove_Close_Menu(*this);
        load_FO_data_folder();
        Text_heat_Click(1);
        Timer1->start();
    });
    Trace_String("Form_Kelpwave_marathon Load_Form, end");
}

void Form_Kelpwave_marathon::Form_Activate() {
    Update_Clock();
    Trace_String("Form_Kelpwave_marathon Form_Activate");
    Validate_Start_Times();
    Refresh();
}

void Form_Kelpwave_marathon::Form_QueryUnload(int& cancel, int unload_mode) {
    // Never closed by the user: the title bar's close leaves it where it is.
    if (unload_mode == platform::vbFormControlMenu && !g_Exiting) {
        cancel = 1;
        return;
    }
    if (!marathon_wanted()) return;
    Store_Form_Pos(Name(), Left(), Top(), 0, 0);
    // Without a plan there is nothing to keep (and no message while the program ends).
    if (Marathon_File_Present) Save_Marathon_File();
}

void Form_Kelpwave_marathon::Update_Clock() {
    if (isVisible() && !isMinimized())
        Label_PC_time->setText(QString::fromStdString(Now_Time_Text().substr(0, 5)));
}

void Form_Kelpwave_marathon::showEvent(QShowEvent* event) {
    Form::showEvent(event);
    Update_Clock();
}

// --- the plan ---------------------------------------------------------------------------

bool Form_Kelpwave_marathon::Plan_Holds_Starts() const {
    if (!Marathon_File_Present) return false;
    for (int i = 1; i <= kw::marathon::kPlanHeats; ++i) {
        std::string start;
        if (plan_.Read(i, Marathon_Plan::kHeatStart, start) &&
            start.find_first_not_of(' ') != std::string::npos)
            return true;
    }
    return false;
}

void Form_Kelpwave_marathon::Create_Marathon_File() {
    kw::trapped("Create_Marathon_file of Form Form_Kelpwave_marathon", [&] {
        if (!Replace_Plan_Allowed("a new empty plan", false)) return;
        plan_.Clear();
        plan_.Create_Kelpwave_Marathon_File(kw::now_text());
        Marathon_File_Present = true;
        plan_.Write_Event_Name(text_of(Text_racename));
        // A save that fails has said so and shown the file again.
        if (Save_Marathon_File() && Load_Marathon_file()) Load_Form_Data();
        Deselect_all_Heats();
    });
}

bool Form_Kelpwave_marathon::Replace_Plan_Allowed(const std::string& with, bool ask_always) {
    const kw::WaitGuard guard(this);
    const int ask = platform::dialogs::vbOKCancel | platform::dialogs::vbQuestion |
                    platform::dialogs::vbDefaultButton2;
    if (!Plan_Holds_Starts()) {
        if (!ask_always) return true;
        const int answer = MsgBox("Replace the heat plan of this PC with " + with + "?", ask);
        return guard.holds() && answer == platform::dialogs::vbOK;
    }
    // Starts registered in the plan are not lost by one click: the operator says so,
    // and the plan replaced stays beside the new one under a dated name.
    const fs::path kept =
        kw::marathon::free_name(fs::path(g_Marathon_XML_Path).parent_path(),
                                fs::path(g_Marathon_XML_Path).stem().string() + "_replaced_" +
                                    kw::marathon::file_stamp(platform::clock::now()),
                                ".xml");
    const int answer = MsgBox("The heat plan holds registered start times. Replace it with " +
                                  with + "?\r\nThe present plan is kept as " + kept.string(),
                              ask);
    if (!guard.holds() || answer != platform::dialogs::vbOK) return false;
    std::string why;
    if (!plan_.Save(kept.string(), &why)) {
        MsgBox("The heat plan could not be kept as " + kept.string() + " (" + why +
                   "). It stays in use.",
               platform::dialogs::vbExclamation);
        return false;
    }
    return true;
}

bool Form_Kelpwave_marathon::Save_Marathon_File() {
    if (!Marathon_File_Present) {
        // Once per attempt: not again for the focus the message itself moves, and not
        // while the program ends.
        change_attempted_ = false;
        if (g_Exiting || saying_no_plan_) return false;
        saying_no_plan_ = true;
        MsgBox("No Marathon file! (smf)");
        saying_no_plan_ = false;
        return false;
    }
    // One failure, one message: the focus the message moves and the reload that follows
    // save nothing again, nor does a box left later with what the file already holds.
    if (saying_not_saved_) return false;
    if (!as_on_disk_.empty() && plan_.XML() == as_on_disk_) return true;
    std::string why = "The plan is empty.";
    std::string failed = g_Marathon_XML_Path;
    // An empty document (a failed load) is never written over the file.
    if (!plan_.Too_Short_To_Save() && plan_.Save(g_Marathon_XML_Path, &why, &failed)) {
        as_on_disk_.clear();
        return true;
    }
    saying_not_saved_ = true;
    MsgBox("Marathon file not saved! (smf)\r\n" + failed + "\r\n" + why,
           platform::dialogs::vbExclamation);
    // The window and Set Time show what the file holds, not a change that was lost.
    if (Load_Marathon_file()) as_on_disk_ = plan_.XML();
    Load_Form_Data();
    saying_not_saved_ = false;
    return false;
}

bool Form_Kelpwave_marathon::Load_Marathon_file() {
    as_on_disk_.clear();
    std::string why;
    // The loader is the one judge: a plan it refuses goes aside, and work goes on in a
    // new, empty plan.
    if (plan_.Load(g_Marathon_XML_Path, &why)) return true;
    const fs::path path(g_Marathon_XML_Path);
    const fs::path aside = kw::marathon::free_name(
        path.parent_path(),
        path.stem().string() + "_damaged_" + kw::marathon::file_stamp(platform::clock::now()),
        ".xml");
    std::string move_why;
    if (!kw::marathon::move_no_replace(path, aside, move_why)) {
        plan_.Clear();
        Marathon_File_Present = false;
        MsgBox("Marathon file not loaded!\r\n" + g_Marathon_XML_Path + "\r\n" + why +
                   "\r\nIt could not be moved aside (" + move_why +
                   "); nothing can be edited until a plan is created or copied from the front "
                   "office.",
               platform::dialogs::vbExclamation);
        return false;
    }
    plan_.Create_Kelpwave_Marathon_File(kw::now_text());
    std::string save_why;
    const bool saved = plan_.Save(g_Marathon_XML_Path, &save_why);
    Marathon_File_Present = saved;
    MsgBox("Marathon file not loaded!\r\n" + g_Marathon_XML_Path + "\r\n" + why +
               "\r\nIt was moved to " + aside.string() +
               (saved ? ".\r\nA new empty plan is in use."
                      : ".\r\nNo new plan could be saved (" + save_why +
                            "); nothing can be edited until a plan is created or copied from "
                            "the front office."),
           platform::dialogs::vbExclamation);
    if (!saved) plan_.Clear();
    return saved;
}

void Form_Kelpwave_marathon::Load_Form_Data() {
    if (!Marathon_File_Present) {
        Hand_Heat_Over();
        return;
    }
    filling_ = true;
    // Each box shows what the plan holds, nothing where it holds nothing: a smaller plan
    // leaves no row of the one before.
    const auto read = [this](int row, const char* field) {
        std::string v;
        plan_.Read(row, field, v);
        return v;
    };
    for (int i = 1; i <= kRows; ++i) {
        Text_heat_name[i]->setText(QString::fromStdString(read(i, Marathon_Plan::kHeatName)));
        Text_heat[i]->setText(QString::fromStdString(read(i, Marathon_Plan::kHeatNum)));
        start_held_[i] = read(i, Marathon_Plan::kHeatStart);
        Text_start[i]->setText(QString::fromStdString(start_held_[i]));
        Text_competitor[i]->setText(
            QString::fromStdString(read(i, Marathon_Plan::kHighCompetitor)));
        Color_Start_Time(i);
    }
    std::string name;
    plan_.Read_Event_Name(name);
    Text_racename->setText(QString::fromStdString(name));
    filling_ = false;
    follow_shown_heat();
}

void Form_Kelpwave_marathon::follow_shown_heat() {
    auto* settime = kw::marathon::settime_window_if_loaded();
    const std::string shown = settime ? settime->shown_heat().id : std::string();
    std::string id;
    if (settime_row_ >= 1 && !shown.empty() &&
        !(plan_.Read(settime_row_, Marathon_Plan::kHeatNum, id) && id == shown)) {
        // The heat moved to another row or left the plan: the selection goes with it.
        const int old_row = settime_row_;
        settime_row_ = 0;
        for (int r = 1; r <= kRows && !settime_row_; ++r)
            if (plan_.Read(r, Marathon_Plan::kHeatNum, id) && id == shown) settime_row_ = r;
        if (Is_Selected(old_row)) {
            Deselect_all_Heats();
            if (settime_row_) Select_Heat(settime_row_, true);
        }
    }
    Hand_Heat_Over();
}

void Form_Kelpwave_marathon::Hand_Heat_Over() {
    auto* settime = kw::marathon::settime_window_if_loaded();
    if (!settime) return;
    std::string id, name, start;
    if (Marathon_File_Present && settime_row_ >= 1 && settime_row_ <= kRows) {
        plan_.Read(settime_row_, Marathon_Plan::kHeatNum, id);
        plan_.Read(settime_row_, Marathon_Plan::kHeatName, name);
        plan_.Read(settime_row_, Marathon_Plan::kHeatStart, start);
    }
    const auto& shown = settime->shown_heat();
    if (shown.id != id || shown.name != name || shown.start != start)
        settime->Set_Heat(id, name, start);
}

// --- rows ---------------------------------------------------------------------------------

void Form_Kelpwave_marathon::Select_Heat(int row, bool selected) {
    if (row < 1 || row > kRows) return;
    const char* style = selected ? "background: rgb(128, 255, 128);" : "background: white;";
    Text_heat[row]->setStyleSheet(style);
    Text_heat_name[row]->setStyleSheet(style);
    last_Selected_Heat = static_cast<int16_t>(row);
}

bool Form_Kelpwave_marathon::Is_Selected(int row) const {
    return row >= 1 && row <= kRows && Text_heat[row]->styleSheet() != "background: white;";
}

void Form_Kelpwave_marathon::Deselect_all_Heats() {
    for (int i = 1; i <= kRows; ++i) Select_Heat(i, false);
    last_Selected_Heat = 0;
}

void Form_Kelpwave_marathon::Text_heat_Click(int row) {
    click_row(row, ctrl_held(nullptr), false);
}

void Form_Kelpwave_marathon::click_row(int row, bool ctrl, bool clicked_here) {
    // A row the plan does not hold is never selected: nothing could be filed under it.
    if (!Marathon_File_Present || row < 1 || row > kRows || !plan_.Has_Heat(row)) return;
    if (!ctrl) Deselect_all_Heats();
    Select_Heat(row, true);
    if (obj_QX3_Player && obj_QX3_Player->File_open() && platform::forms::IsLoaded("Frm_vazad_2")) {
        Frm_vazad_2& viewer = platform::form<Frm_vazad_2>();
        // Clicked here, the keys go on into this window: the slider waits in the replay
        // window for the judge's return. Whether this window is active yet says nothing
        // of the click: the window manager's activation may come after the press. Asked
        // from another window (Find Heat in Set Time), the keys go to the replay window
        // through its one owner: right after a click there the window manager refuses the
        // program's request alone.
        if (clicked_here)
            viewer.Slider_play->setFocus();
        else
            viewer.Keys_Back_For_Judge();
        viewer.Slider_play_Scroll();
    }
    if (g_Marathon_Mode) {
        platform::form<Frm_Kelpwave_Marathon_settime>();
        settime_row_ = row;
        Hand_Heat_Over();
    }
}

std::string Form_Kelpwave_marathon::Why_Not_In_Heat(const std::string& id,
                                                    const std::string& competitor) const {
    std::string bound;
    if (!Marathon_File_Present || id.empty() ||
        !plan_.Read(1, Marathon_Plan::kHighCompetitor, bound) || bound.empty())
        return "";
    int n = plan_.Find_Heat_from_Competitor(competitor);
    // Above every bound given: the first heat without a bound takes the rest.
    for (int i = 2; n == 0 && i <= kw::marathon::kPlanHeats; ++i)
        if (!plan_.Read(i, Marathon_Plan::kHighCompetitor, bound) || bound.empty()) n = i;
    std::string heat;
    if (n < 1 || n > kw::marathon::kPlanHeats || !plan_.Read(n, Marathon_Plan::kHeatNum, heat) ||
        heat.empty())
        return "Competitor " + competitor +
               " is not entered: the heat plan has no heat for the number.\r\nCorrect the "
               "number, or the competitor bounds of the plan.";
    if (heat == id) return "";
    return "Competitor " + competitor +
           " is not entered: by the heat plan the number races in heat " + heat + ", not in heat " +
           id + ".\r\nCorrect the number, or press Find Heat to show its heat.";
}

void Form_Kelpwave_marathon::Color_Start_Time(int row) {
    // Blue for what leaving the box takes as a start time.
    const bool ok = !kw::marathon::Normalize_Start_Time(text_of(Text_start[row])).empty();
    Text_start[row]->setStyleSheet(ok ? "color: blue;" : "color: red;");
    Text_start[row]->update();
}

void Form_Kelpwave_marathon::Validate_Start_Times() {
    for (int i = 1; i <= kRows; ++i) Color_Start_Time(i);
}

void Form_Kelpwave_marathon::show_plan_value(QLineEdit* box, const std::string& held) {
    const bool was = filling_;
    filling_ = true;
    box->setText(QString::fromStdString(held));
    filling_ = was;
}

void Form_Kelpwave_marathon::say_not_in_plan(const std::string& what) {
    QApplication::beep();
    MsgBox("The heat plan has no " + what + ", so nothing can be entered there.\r\n" +
               g_Marathon_XML_Path,
           platform::dialogs::vbExclamation);
}

std::string Form_Kelpwave_marathon::missing_what(int row, const char* field) const {
    if (!plan_.Has_Heat(row)) return "heat " + std::to_string(row);
    const std::string_view f(field);
    const char* label = f == Marathon_Plan::kHeatNum     ? "Heat ID"
                        : f == Marathon_Plan::kHeatName  ? "heat name"
                        : f == Marathon_Plan::kHeatStart ? "start time"
                                                         : "competitor bound";
    return std::string(label) + " for heat " + std::to_string(row);
}

bool Form_Kelpwave_marathon::plan_lacks(QObject* box, std::string& what) const {
    if (!Marathon_File_Present) return false;
    std::string v;
    if (box == Text_racename) {
        if (plan_.Read_Event_Name(v)) return false;
        what = "event name";
        return true;
    }
    const std::pair<const std::array<QLineEdit*, kRows + 1>*, const char*> groups[] = {
        {&Text_heat, Marathon_Plan::kHeatNum},
        {&Text_heat_name, Marathon_Plan::kHeatName},
        {&Text_start, Marathon_Plan::kHeatStart},
        {&Text_competitor, Marathon_Plan::kHighCompetitor}};
    for (const auto& [group, field] : groups)
        if (const int r = row_of(*group, box)) {
            if (plan_.Read(r, field, v)) return false;
            what = missing_what(r, field);
            return true;
        }
    return false;
}

bool Form_Kelpwave_marathon::write_field(int row, const char* field, QLineEdit* box) {
    if (plan_.Write(row, field, text_of(box))) {
        Hand_Heat_Over();
        return true;
    }
    // The row shows what the plan holds (nothing, where it has no such node); an empty
    // box left there loses nothing.
    const bool lost = !box->text().isEmpty();
    show_plan_value(box, "");
    if (lost) say_not_in_plan(missing_what(row, field));
    return false;
}

void Form_Kelpwave_marathon::save_on_leaving() {
    // Without a plan, leaving a box is said only after something was typed or stamped.
    if (!Marathon_File_Present && !change_attempted_) return;
    Save_Marathon_File();
}

bool Form_Kelpwave_marathon::Update_Start_Heat(int row) {
    bool written = false;
    kw::trapped("Start_Heat of Form Form_Kelpwave_marathon", [&] {
        if (Marathon_File_Present)
            written = write_field(row, Marathon_Plan::kHeatStart, Text_start[row]);
    });
    Hand_Heat_Over();
    return written;
}

void Form_Kelpwave_marathon::Start_From_box(int32_t pressed_local_mill) {
    kw::trapped("Start_From_box of Sub Form_Kelpwave_marathon", [&] {
        if (!isVisible()) return;
        const int row = last_Selected_Heat;
        // No row selected (or a heat without a row): no row is touched.
        if (row < 1 || row > kRows) return;
        Text_start[row]->setText(QString::fromStdString(
            pressed_local_mill < 0 ? Now_Time_Text() : Local_Mill_Time_Text(pressed_local_mill)));
        PlaySOUND(g_Pop_Sound, false);
        // The start counts at once: the plan and the finish-time window take it now,
        // not only when the operator happens to visit the start box.
        register_start(row);
    });
}

void Form_Kelpwave_marathon::register_start(int row) {
    if (Marathon_File_Present) {
        if (Update_Start_Heat(row)) Save_Marathon_File();
    } else {
        change_attempted_ = true;
        Hand_Heat_Over();
    }
    start_held_[row] = text_of(Text_start[row]);
}

bool Form_Kelpwave_marathon::Restart_Allowed(int row, const std::string& stamp) {
    std::string held = start_held_[row];
    if (Marathon_File_Present) plan_.Read(row, Marathon_Plan::kHeatStart, held);
    if (held.find_first_not_of(' ') == std::string::npos || held == stamp) return true;
    // One mis-aimed click must not re-time a class: the official says so, and the start
    // it replaces stays where it can be read and typed back.
    std::string id = text_of(Text_heat[row]);
    if (Marathon_File_Present) plan_.Read(row, Marathon_Plan::kHeatNum, id);
    const std::string heat = id.empty() ? "Heat " + std::to_string(row) : "Heat " + id;
    const fs::path kept =
        kw::marathon::free_name(fs::path(g_Marathon_XML_Path).parent_path(),
                                fs::path(g_Marathon_XML_Path).stem().string() + "_replaced_" +
                                    kw::marathon::file_stamp(platform::clock::now()),
                                ".xml");
    const kw::WaitGuard guard(this);
    const int answer =
        MsgBox(heat + " already started at " + held + ". Register " + stamp +
                   " as its start instead?\r\n" +
                   (Marathon_File_Present
                        ? "The plan with the start " + held + " is kept as " + kept.string() +
                              "; typing " + held + " into the start box restores it."
                        : "Typing " + held + " into the start box restores it."),
               platform::dialogs::vbOKCancel | platform::dialogs::vbQuestion |
                   platform::dialogs::vbDefaultButton2);
    if (!guard.holds() || answer != platform::dialogs::vbOK) return false;
    std::string why;
    if (Marathon_File_Present && !plan_.Save(kept.string(), &why)) {
        MsgBox("The heat plan could not be kept as " + kept.string() + " (" + why + "). " + heat +
                   " keeps its start " + held + ".",
               platform::dialogs::vbExclamation);
        return false;
    }
    Trace_String("*Start of " + heat + " " + held + " replaced by " + stamp);
    return true;
}

void Form_Kelpwave_marathon::Text_heat_LostFocus(int row) {
    if (!Marathon_File_Present) return;
    const QString id = Text_heat[row]->text();
    for (int i = 1; i <= kRows; ++i) {
        if (i == row || Text_heat[i]->text().isEmpty()) continue;
        if (Text_heat[i]->text() == id) {
            QApplication::beep();
            MsgBox("Duplicate Heat ID! " + id.toStdString());
            Text_heat[row]->clear();
            return;
        }
    }
    Save_Marathon_File();
}

void Form_Kelpwave_marathon::Text_competitor_LostFocus(int row) {
    if (!Marathon_File_Present || Text_heat_name[row]->text().isEmpty()) return;
    // Saved at once, as every other field of the plan: what was typed and left is on
    // disk if the program dies.
    if (write_field(row, Marathon_Plan::kHighCompetitor, Text_competitor[row]))
        Save_Marathon_File();
}

void Form_Kelpwave_marathon::Text_start_LostFocus(int row) {
    kw::trapped("Text_start_LostFocus of Sub Form_Kelpwave_marathon", [&] {
        if (!g_Marathon_Mode) return;
        const std::string typed = text_of(Text_start[row]);
        const std::string normal = kw::marathon::Normalize_Start_Time(typed);
        // What cannot be read is refused: the box shows the start the plan holds now
        // (a start stamped while the box had the focus included).
        if (normal.empty() && typed.find_first_not_of(' ') != std::string::npos) {
            std::string held = start_held_[row];
            if (Marathon_File_Present) plan_.Read(row, Marathon_Plan::kHeatStart, held);
            Text_start[row]->setText(QString::fromStdString(held));
            MsgBox("Can't read start time " + typed + "! Type it as hh:mm:ss.");
            return;
        }
        Text_start[row]->setText(QString::fromStdString(normal));
        const bool written = !Marathon_File_Present || Update_Start_Heat(row);
        start_held_[row] = text_of(Text_start[row]);
        if (written) save_on_leaving();
    });
}

void Form_Kelpwave_marathon::Cmd_stop_Click() {
    if (!Marathon_File_Present) return;
    Stop_Time = Now_Time_Text();
    Save_Marathon_File();
    Load_Form_Data();
}

int Form_Kelpwave_marathon::row_of(const std::array<QLineEdit*, kRows + 1>& group,
                                   QObject* box) const {
    for (int i = 1; i <= kRows; ++i)
        if (group[i] == box) return i;
    return 0;
}

bool Form_Kelpwave_marathon::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if (t == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (int r = row_of(Text_heat, watched)) {
            click_row(r, ctrl_held(me), true);
            return false;
        }
        if (int r = row_of(Text_start, watched)) {
            if (ctrl_held(me)) {
                // The moment of the click, whatever the question takes.
                const std::string stamp = Now_Time_Text();
                if (!Restart_Allowed(r, stamp)) return true;
                Text_start[r]->setText(QString::fromStdString(stamp));
                // A start stamped by Ctrl+click counts at once, as one from the box does.
                if (g_Marathon_Mode) register_start(r);
            }
            return false;
        }
        if (watched == Frame_classes || watched == Label_heats ||
            (watched == &client() && Marathon_File_Present)) {
            Deselect_all_Heats();
            return false;
        }
        if (watched == Label_fodf) {
            const kw::WaitGuard guard(this);
            const std::string chosen = platform::dialogs::browse_folder("", FO_Data_Folder);
            if (!guard.holds()) return true;
            if (!chosen.empty()) {
                Write_Ini_Value("Dedoz", "fo_data_folder", chosen, g_Ini_file_path);
                load_FO_data_folder();
            }
            Update_FOD_folder_Remote();
            return false;
        }
        if (watched == Label_fodf_status) {
            set_fo_status("Looking for folder....");
            Label_fodf_status->repaint();
            Update_FOD_folder_Remote();
            return false;
        }
    } else if (t == QEvent::KeyPress) {
        const auto* ke = static_cast<QKeyEvent*>(event);
        const bool moves = ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab;
        const bool edits = !moves && (!ke->text().isEmpty() || ke->key() == Qt::Key_Backspace ||
                                      ke->key() == Qt::Key_Delete);
        if ((row_of(Text_heat, watched) || row_of(Text_heat_name, watched)) &&
            !Marathon_File_Present && edits) {
            change_attempted_ = true;
            QApplication::beep();
            return true;
        }
        // A box whose node the plan lacks (a row of a smaller plan) takes no keys: said
        // plainly, the box keeps showing what the plan holds.
        std::string what;
        if (edits && plan_lacks(watched, what)) {
            say_not_in_plan(what);
            return true;
        }
    } else if (t == QEvent::FocusOut) {
        if (int r = row_of(Text_heat, watched))
            Text_heat_LostFocus(r);
        else if (row_of(Text_heat_name, watched))
            save_on_leaving();
        else if (int r = row_of(Text_start, watched))
            Text_start_LostFocus(r);
        else if (int r = row_of(Text_competitor, watched))
            Text_competitor_LostFocus(r);
    }
    return platform::Form::eventFilter(watched, event);
}

// --- front office -------------------------------------------------------------------------

void Form_Kelpwave_marathon::load_FO_data_folder() {
    FO_Data_Folder = kw::settings::read(kw::settings::fo_data_folder);
    Trace_String("*Temp_folder = " + FO_Data_Folder);
    Label_fodf->setText(QString::fromStdString(FO_Data_Folder));
    Label_fodf->setToolTip(QString::fromStdString(FO_Data_Folder));
    Update_FOD_folder_Remote();
}

void Form_Kelpwave_marathon::Update_FOD_folder_Remote() {
    std::error_code ec;
    const fs::path folder(FO_Data_Folder);
    if (!folder.empty() && fs::is_directory(folder, ec)) {
        // The default is the data folder itself: no front office's plan is there.
        set_fo_status(fs::equivalent(folder, fs::path(g_Marathon_XML_Path).parent_path(), ec)
                          ? "This PC's own data folder"
                          : "Local");
        FO_Folder_Ready = true;
    } else {
        set_fo_status("Not ready!");
        FO_Folder_Ready = false;
    }
}

void Form_Kelpwave_marathon::set_fo_status(const std::string& text) {
    fo_status_ = text;
    Label_fodf_status->setText(QString::fromStdString(text));
}

void Form_Kelpwave_marathon::Copy_XML_file() {
    const std::string& status = fo_status_;
    if (!FO_Folder_Ready) {
        MsgBox("Folder not ready");
        return;
    }
    const fs::path source = fs::path(FO_Data_Folder) / "marathon.xml";
    std::error_code ec;
    if (fs::equivalent(source, g_Marathon_XML_Path, ec)) {
        MsgBox("The front office data folder " + FO_Data_Folder +
                   " is this PC's own data folder: its marathon.xml is the plan in use, there is "
                   "nothing to copy.\r\nClick the folder's name to choose the front office's "
                   "folder.",
               platform::dialogs::vbExclamation);
        return;
    }
    if (!fs::is_regular_file(source, ec)) {
        MsgBox("Marathon.xml not found in folder: " + status);
        return;
    }
    // The front office's plan is read once: the bytes checked are the bytes copied.
    std::string bytes;
    {
        errno = 0;
        std::ifstream in(source, std::ios::binary);
        std::ostringstream raw;
        if (in) raw << in.rdbuf();
        if (!in || in.bad()) {
            const int err = errno ? errno : EIO;
            MsgBox(std::to_string(err) + " " +
                   std::error_code(err, std::generic_category()).message());
            return;
        }
        bytes = raw.str();
    }
    // A plan that does not load would replace this PC's plan with one nothing can edit.
    // The loader is the check: the same function the window loads the copy with.
    Marathon_Plan candidate;
    std::string why;
    if (!candidate.Load_Text(bytes, &why)) {
        MsgBox("Marathon file of the front office not copied!\r\n" + source.string() + "\r\n" +
                   why + "\r\nThe heat plan of this PC stays.",
               platform::dialogs::vbExclamation);
        return;
    }
    // The plan on this PC may hold start times registered here: replaced only when the
    // operator says so, and kept beside the new one, as Create does.
    if (!Replace_Plan_Allowed(source.string(), fs::exists(g_Marathon_XML_Path, ec))) return;
    try {
        Label_lastmodified->setText(QString::fromStdString(modified_text(source)));
        const fs::path temp = g_Marathon_XML_Path + ".tmp";
        {
            errno = 0;
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (out) out.flush();
            if (!out) {
                const int err = errno ? errno : EIO;
                out.close();
                fs::remove(temp, ec);
                throw fs::filesystem_error("write", temp,
                                           std::error_code(err, std::generic_category()));
            }
        }
        fs::rename(temp, g_Marathon_XML_Path);
    } catch (const fs::filesystem_error& e) {
        MsgBox(std::to_string(e.code().value()) + " " + e.code().message());
        return;
    }
    // Set Time had no heat (no plan before): it takes one as at the load, without a click.
    const bool no_heat_before = settime_row_ == 0;
    Marathon_File_Present = true;
    const bool loaded = Load_Marathon_file();
    // The rows and Set Time show the copied plan.
    Load_Form_Data();
    if (loaded && g_Marathon_Mode && no_heat_before) {
        const int row = Is_Selected(last_Selected_Heat) ? last_Selected_Heat : 1;
        if (plan_.Has_Heat(row)) {
            Deselect_all_Heats();
            Select_Heat(row, true);
            platform::form<Frm_Kelpwave_Marathon_settime>();
            settime_row_ = row;
            Hand_Heat_Over();
        }
    }
    if (loaded) MsgBox(source.string() + " copied into this PC!");
}

void Form_Kelpwave_marathon::Rename_Result_File() {
    std::error_code ec;
    if (!fs::exists(g_Marathon_CSV_Path, ec)) {
        MsgBox("Found no result file to rename!");
        return;
    }
    const fs::path old_path(g_Marathon_CSV_Path);
    std::string name = old_path.filename().string();
    if (const auto dot = name.rfind(".csv"); dot != std::string::npos) name.erase(dot);
    name += Today_Text() + ".csv";
    // Only the name is made safe: the folder is where the file is, "-" and all.
    Make_Safe_File_Name(name);
    const std::string target = (old_path.parent_path() / name).string();
    fs::rename(g_Marathon_CSV_Path, target, ec);
    if (ec) {
        MsgBox("Error when renaming result file! " + std::to_string(ec.value()) + " " +
               ec.message());
        return;
    }
    MsgBox("Renamed: \r\n" + g_Marathon_CSV_Path + "\r\nto : \r\n" + target);
}

namespace kw::marathon {
Form_Kelpwave_marathon* registration_window_if_loaded() {
    return static_cast<Form_Kelpwave_marathon*>(
        platform::forms::find(std::type_index(typeid(Form_Kelpwave_marathon))));
}
}  // namespace kw::marathon
