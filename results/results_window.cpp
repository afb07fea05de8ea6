#include "results/results_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPointer>
#include <limits>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/program_shell.h"
#include "core/settings_file.h"
#include "core/system_checks.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_font.h"
#include "core/window_place.h"
#include "core/window_utils.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/modal_count.h"
#include "platform/printer.h"
#include "platform/screens.h"
#include "platform/twips.h"
#include "platform/vb_error.h"
#include "platform/x11_frame.h"
#include "race/lane_results.h"
#include "recording/video_file_handler.h"
#include "viewer/printing.h"
#include "viewer/replay_judging.h"
#include "viewer/replay_window.h"

using platform::place;
using platform::dialogs::MsgBox;

namespace {

bool file_open() {
    return obj_QX3_Player && obj_QX3_Player->File_open();
}

Frm_vazad_2& viewer() {
    return platform::form<Frm_vazad_2>();
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
              int height) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    place(l, left, top, width, height);
    return l;
}

QLabel* row_label(QWidget* parent, const QString& name, int left, int top, int width,
                  const char* colour) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFrameShape(QFrame::Box);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setFont(kw::window_font("MS Sans Serif", 9.75, true));
    l->setStyleSheet(QString("color: %1;").arg(colour));
    place(l, left, top, width, 375);
    return l;
}

void show_time(const std::array<QLabel*, 4>& boxes, int32_t ms) {
    const char parts[] = {'h', 'm', 's', 't'};
    for (int i = 0; i < 4; ++i)
        boxes[i]->setText(
            QString("%1").arg(kw::results::Get_Time_Part(parts[i], ms), 2, 10, QChar('0')));
}

// The picture of a correction button: a small triangle up (adds) or down (subtracts).
QIcon arrow_icon(bool up) {
    QPixmap pm(13, 8);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    const QPolygonF tri = up ? QPolygonF({QPointF(1, 7), QPointF(12, 7), QPointF(6.5, 1)})
                             : QPolygonF({QPointF(1, 1), QPointF(12, 1), QPointF(6.5, 7)});
    p.drawPolygon(tri);
    return QIcon(pm);
}

// The pointer over a place box that leads to a finish field: a film frame.
const QCursor& frame_cursor() {
    static const QCursor cursor = [] {
        QPixmap pm(32, 32);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRect(4, 2, 23, 27);
        p.setBrush(Qt::black);
        for (int y = 4; y < 28; y += 5) {
            p.drawRect(6, y, 2, 2);
            p.drawRect(23, y, 2, 2);
        }
        p.setBrush(QColor(0, 0, 160));
        p.drawRect(10, 6, 11, 19);
        return QCursor(pm, 15, 15);
    }();
    return cursor;
}

int32_t checked_step(int32_t value, int32_t step, bool add) {
    const int64_t r = add ? static_cast<int64_t>(value) + step : static_cast<int64_t>(value) - step;
    if (r > std::numeric_limits<int32_t>::max() || r < std::numeric_limits<int32_t>::min())
        throw platform::VbError(6, "Cmd_time_MouseDown", "Overflow");
    return static_cast<int32_t>(r);
}

}  // namespace

Frm_results::Frm_results() : Form("Frm_results") {
    // A title bar asking for no buttons: without the customise hint the window manager keeps
    // its minimise and maximise buttons whatever is cleared. Openbox draws minimise and close
    // all the same: a close is refused, a minimise undone (changeEvent).
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // A close the window manager offers all the same (openbox keeps the close box and
    // Alt+F4 on every framed window) is refused.
    kw::guard_close_requests(*this);
    build_controls();
    build_export_controls();
    export_place_ = Frm_export->pos();
    build_menus();
    Height(13200);
    kw::fit_on_screen(*this, QSize());
    redock_.setSingleShot(true);
    connect(&redock_, &QTimer::timeout, this, [this] {
        // Only beside a replay window on the screen: the docking hides this window otherwise.
        if (!isVisible() || isMinimized() || !platform::forms::IsLoaded("Frm_vazad_2")) return;
        if (viewer().isVisible() && !viewer().isMinimized()) viewer().Dock_Results();
    });
    // Shaded, lowered or sent to another desktop by the window manager (its menu, its
    // bindings, a pager): heard from the X server as it happens, and undone.
    platform::x11::watch_wm_place(*this, [this] { keep_with_replay(); });
}

void Frm_results::build_controls() {
    QWidget* c = &client();
    lbl_event_name = label(c, "lbl_event_name", "", 40, 120, 4215, 375);
    lbl_event_name->setFont(kw::window_font("Microsoft Sans Serif", 12, true));
    LBL_XID = label(c, "LBL_XID", "Heat ID:", 40, 720, 1335, 255);
    Lbl_heat = label(c, "Lbl_heat", "", 40, 1080, 2055, 520);
    Lbl_heat->setFrameShape(QFrame::Box);
    Lbl_heat->setFont(kw::window_font("Microsoft Sans Serif", 24, false));
    Lbl_heat->setStyleSheet("color: blue;");
    lbl_result_header = label(c, "lbl_result_header", "      Lane           Time        Delta", 40,
                              2040, 3855, 375);
    QFont underlined = kw::window_font("MS Sans Serif", 9.75, true);
    underlined.setUnderline(true);
    lbl_result_header->setFont(underlined);
    Lbl_result_rank[0] = row_label(c, "Lbl_result_rank_0", 40, 2400, 375, "black");
    Lbl_result_lane[0] = row_label(c, "Lbl_result_lane_0", 480, 2400, 495, "blue");
    Lbl_result_time[0] = row_label(c, "Lbl_result_time_0", 1080, 2400, 1335, "blue");
    Lbl_result_delta_time[0] =
        row_label(c, "Lbl_result_delta_time_0", 2520, 2400, 1170, "rgb(192,0,0)");

    Frm_time_select = new QGroupBox("Start correction", c);
    place(Frm_time_select, 40, 7080, 2295, 3135);
    // The last boxes hold hundredths of a second.
    label(Frm_time_select, "Lbl_time", "h  m  s  1/100", 240, 240, 1800, 255);
    Frm_orig_time = new QGroupBox("Original start time", Frm_time_select);
    place(Frm_orig_time, 120, 680, 2055, 700);
    Frm_correction = new QGroupBox("Correction", Frm_time_select);
    place(Frm_correction, 120, 1400, 2055, 735);
    Frm_Corrected_time = new QGroupBox("Corr. start time", Frm_time_select);
    place(Frm_Corrected_time, 120, 2200, 2055, 700);
    const char* tips[] = {"Hours", "Minutes", "Seconds", "Seconds/10"};
    const int lefts[] = {240, 600, 960, 1320};
    auto group = [&](QGroupBox* frame, std::array<QLabel*, 4>& boxes, const char* name) {
        for (int i = 0; i < 4; ++i) {
            boxes[i] = label(frame, (std::string(name) + "_" + std::to_string(i)).c_str(), "00",
                             lefts[i], 240, 345, 345);
            boxes[i]->setFrameShape(QFrame::Box);
            boxes[i]->setAlignment(Qt::AlignCenter);
            boxes[i]->setToolTip(tips[i]);
            boxes[i]->setAutoFillBackground(true);
            boxes[i]->installEventFilter(this);
        }
    };
    group(Frm_orig_time, Lbl_hms, "Lbl_hms");
    group(Frm_correction, Lbl_hms_correction, "Lbl_hms_correction");
    group(Frm_Corrected_time, Lbl_hms_corrected, "Lbl_hms_corrected");
    Lbl_Minus = label(Frm_correction, "Lbl_Minus", "-", 60, 240, 180, 345);
    Lbl_Minus->setStyleSheet("color: rgb(192,0,0);");
    Lbl_Minus->hide();
    for (int k = 0; k < 2; ++k) {
        Cmd_time[k] = new QPushButton(Frm_correction);
        Cmd_time[k]->setObjectName(k == 0 ? "Cmd_time_0" : "Cmd_time_1");
        Cmd_time[k]->setIcon(arrow_icon(k == 0));
        Cmd_time[k]->setFocusPolicy(Qt::NoFocus);
        place(Cmd_time[k], 1680, k == 0 ? 240 : 420, 255, 180);
        Cmd_time[k]->installEventFilter(this);
    }
    repeat_timer_.setSingleShot(true);
    connect(&repeat_timer_, &QTimer::timeout, this, [this] { repeat_step(); });
    for (QGroupBox* frame : {Frm_time_select, Frm_orig_time, Frm_correction, Frm_Corrected_time})
        frame->installEventFilter(this);

    Frm_create_time = new QGroupBox("Video file created at:", c);
    place(Frm_create_time, 3720, 5520, 4695, 855);
    Frm_create_time->hide();
    Lbl_capture_time = label(Frm_create_time, "Lbl_capture_time", "", 120, 240, 4000, 375);
    Lbl_capture_time->setStyleSheet("color: blue;");
    Pict_temp = new platform::PictureBox("Pict_temp", c);
    Pict_temp->hide();
    Picture_preview = new platform::PictureBox("Picture_preview", c);
    Picture_preview->hide();

    Frm_printer = new QGroupBox("Printer", c);
    // Below the event name, which runs across the window.
    place(Frm_printer, 2280, 520, 1935, 1415);
    for (int k = 0; k < 2; ++k) {
        Opt_printer[k] = new QRadioButton(k == 0 ? "Preview" : "Printer", Frm_printer);
        Opt_printer[k]->setObjectName(k == 0 ? "Opt_printer_0" : "Opt_printer_1");
        place(Opt_printer[k], 120, k == 0 ? 360 : 840, 1695, 375);
    }
    Opt_printer[0]->setChecked(true);
    for (int k = 0; k < 2; ++k)
        connect(Opt_printer[k], &QRadioButton::clicked, this, [this, k] { Opt_printer_Click(k); });
}

void Frm_results::build_menus() {
    QMenuBar* bar = menuBar();
    auto add = [this](QMenu* menu, const char* name, const char* caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        return a;
    };
    menu_form = bar->addMenu("Form");
    item_print_results = add(menu_form, "item_print_results", "Print results");
    item_print = add(menu_form, "item_print", "Print single picture");
    item_print_series = add(menu_form, "item_print_series", "Print picture series");
    connect(item_print_results, &QAction::triggered, this, [this] { item_print_results_Click(); });
    connect(item_print, &QAction::triggered, this,
            [] { kw::printing::Handle_Print_Single(viewer()); });
    connect(item_print_series, &QAction::triggered, this, [this] { item_print_series_Click(); });
    item_export_results = add(menu_form, "item_export_results", "Export Results");
    item_export_results->setVisible(false);
    item_hide = add(menu_form, "item_hide", "Hide");
    item_hide->setVisible(false);
    connect(item_hide, &QAction::triggered, this, [this] { platform::Unload(*this); });
    item_clear_all_results = add(menu_form, "item_clear_all_results", "Clear all results");
    connect(item_clear_all_results, &QAction::triggered, this,
            [this] { item_clear_all_results_Click(); });
    item_exit = add(menu_form, "item_exit", "Exit");
    item_exit->setShortcut(QKeySequence("Ctrl+X"));
    connect(item_exit, &QAction::triggered, this, [] {
        kw::trapped("item_exit_Click of Form Frm_results", [] { kw::program_shell().exit(); });
    });
    menu_debug = bar->addMenu("Debug");
    item_do_preview = add(menu_debug, "item_do_preview", "Preview");
    item_printer_test = add(menu_debug, "item_printer_test", "Printer test");
    item_maped_drive = add(menu_debug, "item_maped_drive", "Get mapped drive");
    item_test_position = add(menu_debug, "item_test_position", "Test position");
    item_load_results = add(menu_debug, "item_load_results", "Load results");
    connect(item_printer_test, &QAction::triggered, this, [this] { item_printer_test_Click(); });
    connect(item_test_position, &QAction::triggered, this, [this] { item_test_position_Click(); });
    connect(item_load_results, &QAction::triggered, this,
            [] { kw::judging::Complete_Result_Array(viewer()); });
}

void Frm_results::Form_Load() {
    Trace_String("*Frm_results, Form_Load, begin");
    if (g_Exiting) {
        Trace_String("*Frm_results, Form_Load, ending = true");
        return;
    }
    kw::trapped("Form_Load of Form Frm_results", [&] {
        kw::printing::Setup_Printer();
        Caption("Kelpwave Results");
        Top(0);
        const bool viewer_loaded = platform::forms::IsLoaded("Frm_vazad_2");
        if (viewer_loaded) Left(static_cast<int>(Get_Right_Edge(viewer())));
        Width(static_cast<int>(Get_Right_Edge(*Frm_export)) + 100);
        Create_Result_Objects();
        Clear_Results();
        if (viewer_loaded) kw::judging::Fill_Results(viewer());
        // Made anew while a recording is open (the window was closed meanwhile): it shows
        // that recording's start, the correction in force and the event, as before.
        if (file_open()) {
            orig_Start_Local_Time = obj_QX3_Player->Start_local_Mill_Time(1);
            Display_Original_Start_Time();
            Display_Compensate_Mill();
            if (viewer_loaded && !g_File_Marathon_Mode) viewer().Set_Captions();
        }
        g_Print_Preview = Opt_printer[0]->isChecked();
        kw::printing::Handle_Preview();
        menu_debug->menuAction()->setVisible(!g_Error_Trapping || Ctrl_Is_Down());
        Load_Export_format();
        Load_Export_Folder();
        if (g_Printer_Count > 0) {
            Opt_printer[1]->setText(QString::fromStdString(platform::printer::device_name()));
        } else {
            Opt_printer[1]->setText("No printer");
            Opt_printer[1]->setEnabled(false);
            Opt_printer[0]->setChecked(true);
        }
        Opt_printer[1]->setToolTip(Opt_printer[1]->text());
        // The page surface: the page at 15 twips a pixel.
        Picture_preview->set_image_size(
            static_cast<int>(kw::round_half_even(g_Printer_Width /
                                                 static_cast<double>(platform::kTwipsPerPixel))),
            static_cast<int>(kw::round_half_even(g_Printer_Height /
                                                 static_cast<double>(platform::kTwipsPerPixel))));
        Picture_preview->image().fill(Qt::white);
        place_export_message();
    });
    Trace_String("*Frm_results, Form_Load, end");
}

void Frm_results::setVisible(bool visible) {
    // Arranged anew for a screen it was not fixed for; fixed again as it is shown. On the
    // same screen its size stands: lifting it would show the window manager a resizable
    // window for a moment, which may keep the frame of one.
    if (visible && !isVisible()) arrange_if_screen_changed();
    Form::setVisible(visible);
}

void Frm_results::arrange_if_screen_changed() {
    if (Unloading() || platform::screen_area(*this).available == fixed_for_) return;
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    arrange_for_screen();
}

int Frm_results::shown_frame_width() {
    if (!isVisible()) arrange_if_screen_changed();
    return frame_rect().width();
}

void Frm_results::showEvent(QShowEvent* event) {
    // Fitted to the screen by now (the show's own handlers ran first) and not yet mapped:
    // the window manager gets a window of fixed size, which it neither maximises (a double
    // click on the title, a request of another program) nor lets the frame's edges or its
    // keyboard resize.
    setFixedSize(size());
    fixed_for_ = platform::screen_area(*this).available;
    Form::showEvent(event);
}

void Frm_results::moveEvent(QMoveEvent* event) {
    Form::moveEvent(event);
    // Moved by the window manager (its title dragged, Alt and a button dragged in it): while
    // docked it goes back beside the replay window once the drag has ended, that is once it
    // has stood still a moment; its docking moves nothing when it is there already.
    if (isVisible()) redock_.start(kRedockAfterMs);
}

void Frm_results::changeEvent(QEvent* event) {
    Form::changeEvent(event);
    // Minimised by the window manager on its own (its minimise button, a task bar), the
    // replay window left shown: shown again beside it. Asked from the event loop, once
    // the window manager's minimise of the pair, if it was one, has reached the replay
    // window too; minimised with it, it comes back with it.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!isMinimized() || Unloading() || !platform::forms::IsLoaded("Frm_vazad_2"))
                    return;
                Frm_vazad_2& replay = viewer();
                if (!replay.isVisible() || replay.isMinimized()) return;
                setWindowState(windowState() & ~Qt::WindowMinimized);
                replay.Dock_Results();
            },
            Qt::QueuedConnection);
    // A window manager that maximises a window of fixed size all the same: the maximise is
    // undone and the window goes back to its size beside the replay window.
    // Asked from the event loop: the window system's own change is still being delivered.
    if (event->type() == QEvent::WindowStateChange &&
        windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        QMetaObject::invokeMethod(
            this,
            [this] {
                setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
                if (minimumSize() == maximumSize()) resize(minimumSize());
                if (platform::forms::IsLoaded("Frm_vazad_2")) viewer().Dock_Results();
            },
            Qt::QueuedConnection);
}

void Frm_results::keep_with_replay() {
    if (!isVisible() || Unloading() || !platform::forms::IsLoaded("Frm_vazad_2")) return;
    const Frm_vazad_2& replay = viewer();
    // Hidden with the replay window, the window manager keeps neither on the screen.
    if (!replay.isVisible()) return;
    const auto mine = platform::x11::wm_place(*this), its = platform::x11::wm_place(replay);
    if (!mine || !its) return;
    bool undone = false;
    if (mine->shaded || mine->below) undone = platform::x11::ask_unshaded_unlowered(*this);
    // The replay window's desktop, whichever the window manager shows: the results window
    // is seen exactly where the replay window is.
    // Only a window the window manager has placed on a desktop: asked of one it is still
    // mapping, openbox would raise it.
    if (its->desktop && mine->desktop && *mine->desktop != *its->desktop)
        undone = platform::x11::ask_desktop(*this, *its->desktop) || undone;
    // Lowered under the replay window by the same action (openbox lowers a window it shades
    // by the wheel): raised again, only while nothing else lies over the replay window, as
    // openbox raises a restacked window over every other. Only after an undo: a restack
    // asked on any restack was granted after the official's next click, over the window
    // he clicked.
    if (undone && platform::x11::stacked_above(replay, *this) &&
        platform::x11::on_top_but(replay, *this))
        platform::x11::ask_stacked_above(*this, replay);
}

void Frm_results::arrange_for_screen() {
    const QRect area = platform::screen_area(*this).available;
    // A screen that tells no area yet (the window manager still starting) decides nothing.
    if (area.width() < 100 || area.height() < 100) return;
    const int right_before = Frm_export->geometry().right();
    Frm_export->move(export_place_);
    const int chrome = kw::outer_rect(*this).height() - height();
    const int room = area.height() - chrome - menuBar()->sizeHint().height();
    if (client().childrenRect().bottom() + 1 > room) {
        // The window grows wider rather than taller: the export frame goes beside the
        // rows and their heading, below the printer frame.
        const int left = std::max(lbl_result_header->geometry().right(),
                                  Lbl_result_delta_time[0]->geometry().right()) +
                         1 + platform::twips_to_px(60);
        Frm_export->move(left, Frm_printer->geometry().bottom() + 1 + platform::twips_to_px(105));
    }
    // The window as wide as the frame's new place asks, its margin kept.
    const int wider = Frm_export->geometry().right() - right_before;
    if (wider == 0) return;
    kw::fit_content_to_controls(*this);
    resize(width() + wider, height());
    place_export_message();
}

void Frm_results::Form_QueryUnload(int&, int unload_mode) {
    // A hold the window's going cuts short is let go here: the correction the judge saw is
    // the one stored, and the rows show it. At the program's end nothing is stored that
    // the judge did not let go (the correction in force ends with the program).
    if (repeating_ && unload_mode != platform::vbAppWindows) Cmd_time_MouseUp(held_);
    Store_Form_Pos(Name(), Left(), Top(), 0, 0);
    Trace_String("*Frm_results,Form_QueryUnload, end ");
}

void Frm_results::Create_Result_Objects() {
    for (int i = 1; i < kRows; ++i) {
        auto copy = [&](std::array<QLabel*, kRows>& group, const char* name) {
            if (group[i]) return;
            QLabel* first = group[0];
            QLabel* l = new QLabel(first->parentWidget());
            l->setObjectName(QString("%1_%2").arg(name).arg(i));
            l->setFrameShape(first->frameShape());
            l->setAlignment(first->alignment());
            l->setFont(first->font());
            l->setStyleSheet(first->styleSheet());
            const QLabel* above = group[i - 1];
            l->setGeometry(first->x(), above->y() + above->height(), first->width(),
                           first->height());
            l->show();
            group[i] = l;
        };
        copy(Lbl_result_lane, "Lbl_result_lane");
        copy(Lbl_result_rank, "Lbl_result_rank");
        copy(Lbl_result_time, "Lbl_result_time");
        copy(Lbl_result_delta_time, "Lbl_result_delta_time");
    }
    for (QLabel* l : Lbl_result_rank) {
        l->setMouseTracking(true);
        l->installEventFilter(this);
    }
}

void Frm_results::Clear_Results() {
    for (int i = 0; i < kRows; ++i) {
        shown_rows_[i] = {};
        for (QLabel* l :
             {Lbl_result_rank[i], Lbl_result_lane[i], Lbl_result_time[i], Lbl_result_delta_time[i]})
            if (l) l->setText("");
    }
    Lbl_capture_time->setText("");
    // The note of the last export or printout belongs to the rows just emptied.
    Frm_export_mess->hide();
}

void Frm_results::Show_Row(int i, const kw::judging::ResultRow& row) {
    if (i < 0 || i >= kRows) return;
    kw::results::ExportRow& shown = shown_rows_[static_cast<size_t>(i)];
    shown.place = row.rank;
    shown.lane = row.lane;
    Lbl_result_rank[i]->setText(QString::fromStdString(row.rank));
    Lbl_result_lane[i]->setText(QString::fromStdString(row.lane));
    if (row.time_written) {
        shown.time = row.time;
        Lbl_result_time[i]->setText(QString::fromStdString(row.time));
    }
    if (row.delta_written) {
        shown.delta = row.delta;
        Lbl_result_delta_time[i]->setText(QString::fromStdString(row.delta));
    }
}

void Frm_results::Show_Heat(const std::string& heat) {
    shown_heat_ = heat;
    Lbl_heat->setText(QString::fromStdString(heat));
    Lbl_heat->setToolTip(QString::fromStdString(heat));
}

void Frm_results::Clear_Heat_Data() {
    shown_heat_.clear();
    Lbl_heat->setText("");
    g_Start_Correction = 0;
    Display_Compensate_Mill();
    orig_Start_Local_Time = 0;
    Corrected_Start_Local_Time = 0;
    Display_Original_Start_Time();
    Display_Corrected_Start_Time();
}

void Frm_results::Display_Original_Start_Time() {
    show_time(Lbl_hms, orig_Start_Local_Time);
}

void Frm_results::Display_Corrected_Start_Time() {
    Corrected_Start_Local_Time =
        static_cast<int32_t>(static_cast<int64_t>(orig_Start_Local_Time) + g_Start_Correction);
    show_time(Lbl_hms_corrected, Corrected_Start_Local_Time);
}

void Frm_results::Display_Compensate_Mill() {
    const bool negative = g_Start_Correction < 0;
    Lbl_Minus->setVisible(negative);
    const int64_t magnitude =
        negative ? -static_cast<int64_t>(g_Start_Correction) : g_Start_Correction;
    show_time(Lbl_hms_correction, static_cast<int32_t>(magnitude % 86400000));
    for (QLabel* l : Lbl_hms_correction) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, negative ? Qt::red : Qt::blue);
        l->setPalette(p);
    }
    Display_Corrected_Start_Time();
}

void Frm_results::GoTo_Field(int16_t index) {
    Frm_vazad_2& v = viewer();
    v.set_slider(std::max<int32_t>(1, kw::judging::Go_to_Goal_field(index + 1)));
    v.Slider_play_Scroll();
}

void Frm_results::Update_File_With_Time_Correction() {
    if (!file_open()) return;
    obj_QX3_Player->Heat_Start_Correction(1, g_Start_Correction);
}

void Frm_results::Deselect_Correction_Items() {
    for (QLabel* l : Lbl_hms_correction) {
        QPalette p = l->palette();
        p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
        l->setPalette(p);
    }
    step_ = 0;
}

void Frm_results::select_correction(int k) {
    if (!file_open()) return;
    Deselect_Correction_Items();
    QPalette p = Lbl_hms_correction[k]->palette();
    p.setColor(QPalette::Window, QColor(255, 128, 0));
    Lbl_hms_correction[k]->setPalette(p);
    static const int32_t steps[] = {3600000, 60000, 1000, 10};
    step_ = steps[k];
}

bool Frm_results::refuse_read_only() {
    // The replay window's one guard of header writes: a read-only or damaged recording,
    // said in this window's own words.
    return kw::judging::header_edit_refused("Can\xC2\xB4t alter this file, it is Read only!");
}

void Frm_results::reset_correction() {
    Deselect_Correction_Items();
    // A read-only recording cannot store the correction: keep the one it holds.
    if (refuse_read_only()) return;
    g_Start_Correction = 0;
    Display_Compensate_Mill();
    if (file_open()) {
        Update_File_With_Time_Correction();
        kw::judging::Fill_Results(viewer());
    }
}

void Frm_results::Cmd_time_MouseDown(int k) {
    if (!file_open() || repeating_) return;
    // The rows and the file would part ways: the store of a read-only recording fails.
    if (refuse_read_only()) return;
    press_taken_ = true;
    repeating_ = true;
    delay_ = 200;
    held_ = k;
    Cmd_time[k]->setDown(true);
    // A box opened meanwhile takes the release, and a hidden window gets none: the button
    // is let go there as if released.
    held_boxes_ = platform::dialogs::modal_windows_opened();
    held_shown_ = isVisible();
    held_recording_ = player_open_serial();
    // The repeats run from the event loop, which handles the release meanwhile.
    step_held_correction(false);
}

void Frm_results::step_held_correction(bool faster) {
    const int k = held_;
    bool stepped = false;
    kw::trapped("Cmd_time_MouseDown of Form Frm_results", [&] {
        g_Start_Correction = checked_step(g_Start_Correction, step_, k == 0);
        if (faster) delay_ = std::max(50, delay_ - 50);
        Display_Compensate_Mill();
        stepped = true;
    });
    if (stepped && repeating_) {
        repeat_timer_.start(platform::clock::timer_delay(delay_));
    } else {
        repeating_ = false;
        Cmd_time[k]->setDown(false);
    }
}

void Frm_results::repeat_step() {
    if (!repeating_) return;
    const int k = held_;
    // A recording closed or another opened meanwhile ends the repeat, and so does the
    // window going: that correction is not to be stored.
    if (Unloading() || !file_open() || player_open_serial() != held_recording_) {
        repeating_ = false;
        press_taken_ = false;
        Cmd_time[k]->setDown(false);
        return;
    }
    // Hidden or minimised, the window gets no release: it is let go as it stands.
    if (platform::dialogs::modal_windows_opened() != held_boxes_ ||
        (held_shown_ && (!isVisible() || isMinimized()))) {
        Cmd_time_MouseUp(k);
        return;
    }
    step_held_correction(true);
}

void Frm_results::Cmd_time_MouseUp(int k) {
    repeating_ = false;
    repeat_timer_.stop();
    Cmd_time[k]->setDown(false);
    if (!file_open() || !press_taken_) return;
    press_taken_ = false;
    kw::trapped("Cmd_time_MouseUp of Form Frm_results", [&] {
        // Held, the button let another program in: a file no longer the recording opened
        // keeps its correction, and the window shows the one it was opened with.
        if (kw::judging::recording_lost_said()) {
            g_Start_Correction = obj_QX3_Player->Heat_Start_Correction(1);
            Display_Compensate_Mill();
            return;
        }
        Update_File_With_Time_Correction();
        // The viewer already gone (the program ending) has no rows to fill.
        if (platform::forms::IsLoaded("Frm_vazad_2")) kw::judging::Fill_Results(viewer());
    });
}

void Frm_results::row_hover(int i) {
    if (!file_open()) return;
    if (g_Lane_Active_Heat_Array[static_cast<size_t>(i + 1)].time < Result_DSQ)
        Lbl_result_rank[i]->setCursor(frame_cursor());
    else
        Lbl_result_rank[i]->unsetCursor();
}

std::string Frm_results::Pad_left(const std::string& text, int16_t length) {
    if (static_cast<int>(text.size()) >= length) return text;
    return std::string(static_cast<size_t>(length) - text.size(), ' ') + text;
}

void Frm_results::Display_Time_Components(const std::array<QLabel*, 4>& group, int32_t ms) {
    const char parts[] = {'h', 'm', 's', 't'};
    for (int i = 0; i < 4; ++i)
        group[i]->setText(QString::number(kw::results::Get_Time_Part(parts[i], ms)));
}

void Frm_results::row_click(int i) {
    if (!file_open()) return;
    if (g_Lane_Active_Heat_Array[static_cast<size_t>(i + 1)].time >= Result_DSQ) return;
    kw::trapped("Lbl_result_rank_MouseDown of Form Frm_results", [&] {
        Frm_vazad_2& v = viewer();
        GoTo_Field(static_cast<int16_t>(i));
        v.Set_Focus();
        kw::judging::Print_Place_string(v, std::to_string(i + 1));
        v.SliderPlay_Focus();
    });
}

void Frm_results::item_print_results_Click() {
    kw::printing::Handle_Print_results(viewer());
}

void Frm_results::item_print_series_Click() {
    kw::printing::Handle_Print_Series(viewer());
}

void Frm_results::item_clear_all_results_Click() {
    kw::trapped("item_clear_all_results_Click of Form Frm_results", [&] {
        if (!file_open()) {
            QApplication::beep();
            return;
        }
        if (refuse_read_only()) return;
        const int answer = MsgBox(
            "This will clear all stored results for this heat, are you sure?",
            platform::dialogs::vbOKCancel | platform::dialogs::vbDefaultButton2, "Clear results");
        // The question let another program in: the file may no longer be the one opened.
        if (answer == platform::dialogs::vbOK && !kw::judging::recording_lost_said())
            kw::judging::Clear_All_Results(viewer());
        kw::judging::Draw_Graphics(viewer(), true, false);
    });
}

void Frm_results::Opt_printer_Click(int) {
    kw::trapped("Opt_printer_Click of Form Frm_results", [&] {
        g_Print_Preview = Opt_printer[0]->isChecked();
        kw::printing::Handle_Preview();
    });
}

void Frm_results::item_printer_test_Click() {
    if (kw::printing::Print_Static_Content()) kw::printing::Printer_End();
}

void Frm_results::item_test_position_Click() {
    Frm_vazad_2& v = viewer();
    Left(v.Left() + v.Width());
}

void Frm_results::Set_Event_Label(const std::string& name) {
    lbl_event_name->setText(QString::fromStdString(name));
    lbl_event_name->setToolTip(QString::fromStdString(name));
}

bool Frm_results::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (watched == Cmd_result_export_OK && type == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Escape:
                Cmd_result_export_OK->click();
                return true;
            default:
                break;
        }
    }
    for (int k = 0; k < 2; ++k)
        if (watched == Cmd_time[k]) {
            if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
                Cmd_time_MouseDown(k);
                return true;
            }
            if (type == QEvent::MouseButtonRelease) {
                Cmd_time_MouseUp(k);
                return true;
            }
        }
    if (type == QEvent::MouseMove) {
        for (int i = 0; i < kRows; ++i)
            if (watched == Lbl_result_rank[i]) row_hover(i);
    }
    if (type == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        for (int i = 0; i < kRows; ++i)
            if (watched == Lbl_result_rank[i]) {
                row_click(i);
                return true;
            }
        for (int k = 0; k < 4; ++k)
            if (watched == Lbl_hms_correction[k]) {
                if (me->button() == Qt::RightButton) reset_correction();
                return true;
            }
        if (watched == Frm_correction) Deselect_Correction_Items();
    }
    if (type == QEvent::MouseButtonRelease) {
        for (int k = 0; k < 4; ++k) {
            if (watched == Lbl_hms_correction[k]) {
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                    select_correction(k);
                return true;
            }
            if (watched == Lbl_hms[k] || watched == Lbl_hms_corrected[k]) {
                Deselect_Correction_Items();
                return true;
            }
        }
        if (watched == Frm_time_select || watched == Frm_orig_time || watched == Frm_Corrected_time)
            Deselect_Correction_Items();
    }
    return platform::Form::eventFilter(watched, event);
}
