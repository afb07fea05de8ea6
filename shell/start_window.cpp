/*
 * Builds the start window and runs its opening sequence. Loading the window triggers the program's
 * initialization and builds the caption from what that sets. Each activation then picks a picture,
 * decodes it into obj_dib_, stretches it in growing sizes onto Picture1, fades a titled copy from
 * the hidden Picture_Blend over it, and finally lays the parameter frame on top. The steps depend
 * on that order, because the fade and the frame take their sizes from where the zoom ended.
 * Buttons and menus lead on to the settings, the replay window or the shutdown.
 */
#include "shell/start_window.h"

#include <QMenuBar>
#include <algorithm>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/part_hooks.h"
#include "core/scoped_flag.h"
#include "core/settings_file.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_font.h"
#include "core/window_place.h"
#include "core/window_utils.h"
#include "platform/dialogs.h"
#include "platform/twips.h"
#include "shell/about_window.h"
#include "shell/options_window.h"
#include "shell/settings_window.h"
#include "shell/shutdown.h"
#include "shell/startup.h"
#include "station/capture_window.h"
#include "viewer/replay_window.h"

using platform::place;
namespace gdi = platform::gdi;

// Q_INIT_RESOURCE must stand outside any namespace.
static void init_start_window_qrc() {
    Q_INIT_RESOURCE(start_window);
}

namespace kw {

// Can be called any number of times; decode_start_picture calls it before each read, since the
// pictures are opened under ":/custom/" and must be registered by then.
void init_start_window_resources() {
    static bool done = false;
    if (done) return;
    done = true;
    init_start_window_qrc();
}

// Any n other than 1, 2 or 3 gets the fourth picture, so an out-of-range number still gives a
// valid name.
const char* start_picture_name(int n) {
    switch (n) {
        case 1:
            return "start4_jpg";
        case 2:
            return "c1_european_jpg";
        case 3:
            return "devuv_sprint_jpg";
        default:
            return "dragonboat_jpg";
    }
}

}  // namespace kw

namespace {

// Halves go to the even neighbour: 452.5 gives 452 and 453.5 gives 454. Sizes and positions of the
// zoom and the title all pass through here, so they round alike.
int rounded(double v) {
    return static_cast<int>(kw::round_half_even(v));
}

// Shows CR LF texts in a label with its own line breaks.
QString label_text(const std::string& text) {
    QString t = QString::fromStdString(text);
    t.replace("\r\n", "\n");
    return t;
}

constexpr const char* kStartCaption = "Kelpwave/HDMI Start Form";

}  // namespace

// Positions and sizes are given in twips. Every widget has a Qt parent, which owns and deletes it.
// The blend surface and the parameter frame are children of Picture1, so their coordinates are
// relative to it and they move along as the zoom recentres it.
Form_HDMI_marathon_Startup::Form_HDMI_marathon_Startup() : Form("Form_HDMI_marathon_Startup") {
    Caption(kStartCaption);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setFont(kw::window_font("Arial", 7.5, false));
    QWidget* c = &client();

    Picture1 = new platform::PictureBox("Picture1", c);
    place(Picture1, 0, 0, 10848, 7248);
    Picture1->set_image_size(platform::twips_to_px(10848), platform::twips_to_px(7248));

    Picture_Blend = new platform::PictureBox("Picture_Blend", Picture1);
    place(Picture_Blend, 4440, 1080, 612, 612);
    // Stays hidden because it serves as an off-screen drawing surface; ZOOM_IN_PIC replaces the
    // size given here before drawing on it.
    Picture_Blend->hide();

    Frame_save_params = new QGroupBox("Current Parameters:", Picture1);
    Frame_save_params->setFont(kw::window_font("MS Sans Serif", 13.5, true));
    Frame_save_params->setAutoFillBackground(true);
    Frame_save_params->setStyleSheet("QGroupBox { background-color: rgb(192, 192, 255); }");
    place(Frame_save_params, 1800, 4200, 7572, 2772);

    Label_saved_params = new QLabel(Frame_save_params);
    Label_saved_params->setFont(kw::window_font("Times New Roman", 12, true));
    Label_saved_params->setStyleSheet("color: rgb(0, 0, 192); border: 1px solid black;");
    Label_saved_params->setAlignment(Qt::AlignCenter);
    place(Label_saved_params, 240, 480, 7092, 1572);

    const QFont button_font = kw::window_font("Microsoft Sans Serif", 10.5, true);
    Command_Change_Params = new QPushButton("Change parameters", Frame_save_params);
    Command_Change_Params->setFont(button_font);
    place(Command_Change_Params, 2160, 2160, 1572, 492);
    Command_Go = new QPushButton("Go!", Frame_save_params);
    Command_Go->setFont(button_font);
    place(Command_Go, 3960, 2160, 1332, 492);

    menu_form = menuBar()->addMenu("Form");
    item_exit = menu_form->addAction("Exit");
    item_exit->setShortcut(QKeySequence("Ctrl+X"));
    menu_help = menuBar()->addMenu("Help");
    item_about = menu_help->addAction("About");
    menu_debug = menuBar()->addMenu("Debug");
    item_zoom_in = menu_debug->addAction("zoom in");
    item_show_startup = menu_debug->addAction("Show Startup Pic");
    item_marathon_reg = menu_debug->addAction("Marathon reg");
    item_picture1_sizes = menu_debug->addAction("Picture1 sizes");

    connect(Command_Go, &QPushButton::clicked, this, [this] { Command_Go_Click(); });
    connect(Command_Change_Params, &QPushButton::clicked, this,
            [this] { Command_Change_Params_Click(); });
    // Hooked to the opening of the menu, not to an item, so that the Control key can be tested
    // before the operator picks anything.
    connect(menu_form, &QMenu::aboutToShow, this, [this] { menu_form_click(); });
    connect(item_exit, &QAction::triggered, this, [this] { item_exit_Click(); });
    connect(item_about, &QAction::triggered, this, [this] { item_about_Click(); });
    connect(item_zoom_in, &QAction::triggered, this, [this] { item_zoom_in_Click(); });
    connect(item_show_startup, &QAction::triggered, this, [this] { item_show_startup_Click(); });
    connect(item_marathon_reg, &QAction::triggered, this, [this] { item_marathon_reg_Click(); });
    connect(item_picture1_sizes, &QAction::triggered, this,
            [this] { item_picture1_sizes_Click(); });

    // Finds the buttons that exist at this point, so a button added to the window must be created
    // above this line.
    for (auto* b : findChildren<QPushButton*>()) kw::wrap_caption(b);
    // The design height covers the client area alone, so the menu bar's height is added to keep it
    // from eating into the picture.
    resize(platform::twips_to_px(10950),
           platform::twips_to_px(7335) + menuBar()->sizeHint().height());
}

void Form_HDMI_marathon_Startup::Form_Load() {
    kw::trapped("Form_Load of Sub Form_HDMI_marathon_Startup", [&] {
        // Must come first: it sets g_Error_Trapping and g_Program_Version, both used below. While
        // g_Init_Done or the failure mark is set, a further call just refreshes the run mode and
        // returns.
        Kelpwave_Initialization();
        // A restart loads again: the caption is built from its base, not appended to.
        Caption(kStartCaption);
        if (!g_Error_Trapping) Caption(Caption() + " IDE");
        int32_t left = 0, top = 0, width = 0, height = 0;
        // Width and height are read but not applied; the window keeps the size set in the
        // constructor, and Form_QueryUnload stores zeros for them.
        Get_Form_Pos(Name(), left, top, width, height);
        Move(left, top);
        kw::keep_on_area(*this);
        // Hidden on each load, a restart included, until menu_form_click brings it back.
        menu_debug->menuAction()->setVisible(false);
        Caption(Caption() + " " + g_Program_Version);
    });
}

void Form_HDMI_marathon_Startup::Form_Activate() {
    Show_Startup_Pic();
}

void Form_HDMI_marathon_Startup::Form_QueryUnload(int& cancel, int unload_mode) {
    // Stored before the shutdown gets its turn, so the position is kept even when the operator
    // then cancels the exit.
    Store_Form_Pos(Name(), Left(), Top(), 0, 0);
    // Closing the first window ends the program in order, rather than leaving the
    // hidden windows of the program running.
    Close_Box_Exit(cancel, unload_mode);
}

void Form_HDMI_marathon_Startup::Show_Startup_Pic() {
    // The animation's plain waits let no message through; an activation that arrives
    // from a message box inside the sequence must not start it again.
    if (in_sequence_ || g_Exiting) return;
    // Declared outside the trapped block, so the mark covers the whole sequence and is released on
    // leaving, also when a step fails.
    const kw::ScopedFlag done(in_sequence_);
    kw::trapped("Show_Startup_Pic of Sub Form_HDMI_marathon_Startup", [&] {
        Clear_Picture(*Picture1);
        Frame_save_params->hide();
        const int n = Random_Number(4);
        shown_picture_ = n;
        kw::decode_start_picture(n, obj_dib_);
        Trace_String("ShowStartup_pic obj_dib = " + std::to_string(obj_dib_.Width()) + "*" +
                     std::to_string(obj_dib_.Height()));
        ZOOM_IN_PIC();
        Do_Sleep(500, false);
        Display_Settings();
    });
}

// Works in three stages: grow the picture in up to 100 steps, prepare a copy with the title on the
// blend surface, then fade that copy in. It uses whatever obj_dib_ holds, so the picture must have
// been decoded before.
void Form_HDMI_marathon_Startup::ZOOM_IN_PIC() {
    kw::trapped("ZOOM_IN_PIC of Sub Form_HDMI_marathon_Startup", [&] {
        const int cx = rounded(client().width() / 2.0);
        const int cy = rounded(client().height() / 2.0);
        Trace_String("Before zoom " + std::to_string(Picture1->width()) + "*" +
                     std::to_string(Picture1->height()));
        Trace_String("screen. twips = " + std::to_string(platform::kTwipsPerPixel) + "/" +
                     std::to_string(platform::kTwipsPerPixel));
        const int limit = client().width();
        const gdi::Surface* dib = obj_dib_.hDC();
        // Step a shows a percent of 904 by 604 pixels, which is 10848 by 7248 twips at 12 twips to
        // the pixel. A narrow window ends the growth early: with a client width of 500, step 55
        // gives 497 by 332, step 56 would give 506, and the loop stops with the picture at step
        // 55.
        for (int a = 1; a <= 100; ++a) {
            const int h = rounded(a * 604 / 100.0);
            const int w = rounded(a * 904 / 100.0);
            if (w >= limit) break;
            Picture1->set_image_size(w, h);
            Picture1->move(rounded(cx - w / 2.0), rounded(cy - h / 2.0));
            // Without a bitmap surface the picture still grows and moves, but nothing is stretched
            // into it.
            if (dib)
                gdi::StretchBlt(Picture1->hDC(), 0, 0, w, h, *dib, 0, 0, obj_dib_.Width(),
                                obj_dib_.Height(), true);
            // Paints at once. A queued update would wait for the event loop, which this loop does
            // not return to, and the steps would not be seen.
            Picture1->repaint();
        }
        Trace_String("After zoom " + std::to_string(Picture1->width()) + "*" +
                     std::to_string(Picture1->height()));

        // Taken from the picture as the zoom left it, so that both surfaces have the same size and
        // the fade needs no scaling, even after an early stop.
        const int w = Picture1->ScaleWidth(), h = Picture1->ScaleHeight();
        Picture_Blend->set_image_size(w, h);
        if (dib)
            gdi::StretchBlt(Picture_Blend->hDC(), 0, 0, w, h, *dib, 0, 0, obj_dib_.Width(),
                            obj_dib_.Height(), true);
        gdi::Surface& blend = Picture_Blend->hDC();
        blend.font = gdi::Font{"Arial", 48, true};
        blend.text_colour = gdi::RGB(192, 255, 255);
        // The title is drawn twice to give it a pale shadow, which must come first so the blue
        // text covers it. At 904 by 604 the shadow starts at 185, 45 and the blue text at 181, 42.
        gdi::TextOut(blend, rounded(0.205 * w), rounded(0.074 * h), "Kelpwave/HDMI");
        blend.text_colour = gdi::RGB(0, 0, 255);
        gdi::TextOut(blend, rounded(0.2 * w), rounded(0.07 * h), "Kelpwave/HDMI");
        Picture_Blend->Refresh();

        // The pauses shrink as the fade goes on: 59 after the first step, 1 after step 59 and none
        // from step 60, together 1770 in Do_Sleep's unit.
        for (int16_t a = 1; a <= 155; ++a) {
            Do_Alpha_Blend(a);
            if (60 - a > 0) Do_Sleep(60 - a, false);
        }
    });
}

// Blends into what Picture1 already shows, not into a fresh copy of the picture, so the effect of
// successive steps adds up. Calling it with the same step twice therefore brings the title out
// further.
void Form_HDMI_marathon_Startup::Do_Alpha_Blend(int16_t step) {
    kw::trapped("Do_Alpha_Blend of Sub Form_HDMI_marathon_Startup", [&] {
        gdi::AlphaBlend(Picture1->hDC(), 0, 0, Picture1->ScaleWidth(), Picture1->ScaleHeight(),
                        Picture_Blend->hDC(), 0, 0, Picture_Blend->ScaleWidth(),
                        Picture_Blend->ScaleHeight(), step);
        Picture1->repaint();
    });
}

void Form_HDMI_marathon_Startup::Display_Settings() {
    kw::trapped("Display_Settings of Sub Form_HDMI_marathon_Startup", [&] {
        auto& settings = platform::form<Form_Kelpwave_settings>();
        // Loaded anew before the text is built, so the summary follows the stored settings on each
        // showing.
        settings.Load_Kelpwave_Settings();
        std::string text =
            settings.Get_Saved_Settings() + "\r\nVideo capture source : " + m_saved_Friendly_name;
        if (!platform::form<Form_capture_multi_file>().Found_Friendly())
            text += "\r\nNB! You need to select Video capture source! ";
        saved_params_text_ = text;
        Label_saved_params->setText(label_text(text));
        // Puts the frame's lower edge 20 pixels above the bottom of the picture. With a picture
        // 604 high and a frame 231 high, the top lands at 353. It is worked out each time because
        // the zoom may have stopped at a smaller size.
        Frame_save_params->move(Frame_save_params->x(),
                                Picture1->ScaleHeight() - Frame_save_params->height() - 20);
        Frame_save_params->show();
    });
}

// Repeats the load on the existing window. The initialization steps run again only if the global
// state was reset beforehand; otherwise just the caption, position and menu are redone.
void Form_HDMI_marathon_Startup::Restart_program() {
    Form_Load();
}

void Form_HDMI_marathon_Startup::Command_Go_Click() {
    kw::trapped("Command_Go_Click of Sub Form_HDMI_marathon_Startup", [&] {
        auto& replay = platform::form<Frm_vazad_2>();
        // Its show brings the marathon windows in marathon mode.
        replay.Show();
        if (g_Marathon_Mode) replay.Set_Marathon_Start_Size();
        // Comes last, so an error while the replay window is being shown skips it and leaves the
        // start window on screen.
        Hide();
    });
}

void Form_HDMI_marathon_Startup::Command_Change_Params_Click() {
    platform::form<Form_Kelpwave_settings>().Show();
}

void Form_HDMI_marathon_Startup::menu_form_click() {
    // Opening the Form menu with Control held reveals the Debug menu, which then stays until the
    // next load.
    if (kw::held_at_click() & Qt::ControlModifier) menu_debug->menuAction()->setVisible(true);
}

void Form_HDMI_marathon_Startup::item_exit_Click() {
    Kelpwave_exit();
}

void Form_HDMI_marathon_Startup::item_about_Click() {
    Do_about();
}

// Replays zoom and fade with the bitmap already in obj_dib_, without drawing a new picture number.
// Display_Settings is not part of this path, so the frame is still hidden when it ends.
void Form_HDMI_marathon_Startup::item_zoom_in_Click() {
    Frame_save_params->hide();
    ZOOM_IN_PIC();
}

void Form_HDMI_marathon_Startup::item_show_startup_Click() {
    Show_Startup_Pic();
}

void Form_HDMI_marathon_Startup::item_marathon_reg_Click() {
    // The marathon window is reached through a hook, which may give null; the item then does
    // nothing.
    if (platform::Form* marathon = kw::part_hooks().marathon_form()) marathon->Show();
}

std::string Form_HDMI_marathon_Startup::picture1_sizes_text() const {
    // Both the window and the picture measure in pixels (scale mode 3); the window's
    // outer size is in twips.
    const auto n = [](int v) { return std::to_string(v); };
    // The two scale mode lines are fixed text; the other figures are measured at the time of the
    // call.
    return "picture1 scalewidth*height = " + n(Picture1->ScaleWidth()) + "*" +
           n(Picture1->ScaleHeight()) + "\r\n" + "Picture1 width*height = " + n(Picture1->width()) +
           "*" + n(Picture1->height()) + "\r\n" + "Picture1 Scalemode = 3\r\n" +
           "Form sizes = " + n(Width()) + "*" + n(Height()) + "/" + n(centralWidget()->width()) +
           "*" + n(centralWidget()->height()) + "\r\n" + "Me.ScaleMode = 3";
}

void Form_HDMI_marathon_Startup::item_picture1_sizes_Click() {
    platform::dialogs::MsgBox(picture1_sizes_text());
}
