#include "marathon/registration_window.h"

#include <QApplication>
#include <QClipboard>
#include <QMenuBar>
#include <filesystem>
#include <system_error>
#include <typeindex>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/program_shell.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_font.h"
#include "core/window_place.h"
#include "core/window_utils.h"
#include "marathon/settime_window.h"
#include "platform/dialogs.h"
#include "platform/twips.h"
#include "platform/x11_frame.h"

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

namespace kw::marathon {
Form_Kelpwave_marathon* registration_window_if_loaded() {
    return static_cast<Form_Kelpwave_marathon*>(
        platform::forms::find(std::type_index(typeid(Form_Kelpwave_marathon))));
}
}  // namespace kw::marathon
