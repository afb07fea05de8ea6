// The replay window's load, activation and unload.
#include <QMenuBar>
#include <algorithm>
#include <memory>
#include <string>

#include "core/app_args.h"
#include "core/build_info.h"
#include "core/error_report.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/program_shell.h"
#include "core/settings_file.h"
#include "core/system_checks.h"
#include "core/text_utils.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "core/window_font.h"
#include "platform/dialogs.h"
#include "platform/keep_awake.h"
#include "platform/screens.h"
#include "platform/twips.h"
#include "race/lane_setup.h"
#include "recording/video_file_handler.h"
#include "station/capture_window.h"
#include "viewer/instance_lock.h"
#include "viewer/printing.h"
#include "viewer/replay_judging.h"
#include "viewer/replay_window.h"

using platform::place;
namespace keys = kw::settings;

namespace {

// Major, minor and revision joined by points.
std::string version_text() {
    using namespace kw::build_info;
    return std::to_string(version_major) + "." + std::to_string(version_minor) + "." +
           std::to_string(version_revision);
}

}  // namespace

void Frm_vazad_2::Form_Load() {
    Trace_String("Frm_vazad2 Form_Load start");
    if (g_Exiting) return;
    kw::trapped("Form_Load of Form frm_vazad_2", [&] {
        Shape_circle->setVisible(g_Error_Trapping);
        if (g_Program_Name.empty()) kw::program_shell().initialize();
        if (g_Error_Trapping) menu_extras->menuAction()->setVisible(false);
        Label_Program_version->setText(QString::fromStdString(g_Program_Version));
        Goal_Line = std::make_unique<Class_line>();

        item_dock_results->setChecked(keys::read(keys::resultsdocked) == "True");
        // The first load's picture size; loaded again ("Restart program") the crop the
        // settings set stays, which the live preview shows.
        if (g_Display_Crop_Width <= 0 || g_Display_Crop_Height <= 0) {
            g_Display_Crop_Width = 400;
            g_Display_Crop_Height = 800;
        }
        // The window starts docked at every start, whatever was stored.
        item_dock_results->setChecked(true);

        g_Dragged_Lane = -1;
        Rotated_Layout = true;
        Set_Picture_Size();
        Arrange_Layout(Rotated_Layout);
        g_Viewer_Start_Tick = Get_Mill_Time();
        Trace_String("*Frm_Vazad, Form_load_2 start *");
        Trace_String("Kelpwave " + version_text());
        if (g_Exiting) {
            Trace_String("*Frm_Vazad_2, Form_load start ending = true");
            return;
        }
        Update_Form_Caption();
        item_video_capture->setVisible(true);

        Trace_String("*before Check_Printer");
        kw::printing::Setup_Printer();
        kw::printing::Set_Page_Frame();
        Trace_String("*after Check_Printer");
        Trace_String("*after Printers_Num");
        menu_Result->menuAction()->setVisible(false);
        Trace_String("*before Load Form_LCS_preview");
        platform::form<Form_LCS_preview>();
        Trace_String("*after Load Form_LCS_preview");
        platform::form<QXZ_error_form>().QXZ_Error_Initialize();

        int32_t left = 0, top = 0, width = 0, height = 0;
        Get_Form_Pos(Name(), left, top, width, height);
        Move(left, top);
        keep_on_screen(platform::screen_area(*this).available);
        g_Key_Colour = platform::gdi::RGB(128, 128, 128);
        m_Overlay_Redraw = true;

        std::string folder = g_Data_Folder;
        if (folder.empty() && !g_Ini_file_path.empty())
            folder = ParsePath(g_Ini_file_path, 16, true);
        std::string why;
        if (!folder.empty() && !kw::take_instance_lock(folder, &why)) {
            platform::dialogs::MsgBox(why.empty() ? "An instance of this program already running..."
                                                  : why);
            kw::end_program_at_once(why.empty() ? 0 : 1);
            return;
        }

        Pict_heat_time->setFont(kw::window_font("Times New Roman", 48, false));
        const QFontMetrics fm(Pict_heat_time->font());
        Pict_heat_time->set_image_size(fm.horizontalAdvance("-11.22.33"),
                                       static_cast<int>(fm.height() * 0.85));

        g_Goalline_X1 = 100;
        g_Goalline_Y1 = 100;
        g_Goalline_X2 = 505;
        g_Goalline_Y2 = 100;
        Load_Event_name();
        kw::judging::Load_Lane_Setup();
        Update_Form_Caption();

        menu_debug->menuAction()->setVisible(!g_Error_Trapping);
        Trace_String("*Calling Arrange_Frames");
        g_Viewer_Version_Text =
            version_text() +
            (g_Error_Trapping ? std::string(".EXE cd: ") + kw::build_info::build_stamp : " IDE");
        menu_specials->menuAction()->setVisible(!g_Error_Trapping);
        Slider_play->setToolTip("");
        kw::printing::Make_Print_Footer();
        kw::printing::Load_logo(*this);
        // The slider is placed before the marathon arrangement measures it.
        place(Slider_play, 20, Slider_play->y() * platform::kTwipsPerPixel,
              Frm_play->width() * platform::kTwipsPerPixel - 60, 300);
        if (g_Marathon_Mode) Marathon_Options();

        Picture_large->Refresh();
        Remove_Close_Item(*this, 0);

        // Emptied before the command line's recording fills them.
        Chk_Show_lanemarks->setText("Show lane\nmarkers");
        Lbl_Frame_size->setText("");
        Label_heatID->setText("");
        Command_Line = kw::app_args().recording_path;
        Trace_String("*Command_dollar = " + Command_Line);
        if (!Command_Line.empty()) Start_Association();
        g_Last_Captured_File = keys::read(keys::last_captured_file);
        Timer_keyb_event->start();

        Trace_String("*Frm_vazad, Frm_load end");
    });
}

void Frm_vazad_2::Form_Activate() {
    if (g_Exiting) return;
    kw::trapped("Form_Activate of Form frm_vazad_2", [&] {
        menu_timing->menuAction()->setVisible(!g_Error_Trapping);
        if (!g_Marathon_Mode && g_Max_Picture_Height == 0) {
            // The largest picture that fits the screen (the live preview reads it too).
            const QRect area = platform::screen_area(*this).available;
            const int chrome = frameGeometry().height() - height() + menuBar()->sizeHint().height();
            g_Max_Picture_Height =
                static_cast<int16_t>(std::clamp(area.height() - chrome, 1, 32767));
        }
        Set_Focus();
        // A start, abort or count the capture window wrote meanwhile.
        kw::judging::Follow_Header_Written_Elsewhere(*this);
        g_Viewer_Activated = true;
        // Back from the capture window by a click or a restore: its activation hid the
        // Set Time window.
        Activate_Marathon();
        // Back from the capture window, however: the camera its activation started does
        // not keep the replay still.
        if (auto* capture = kw::station::capture_window_if_loaded()) capture->Replay_Activated();
    });
}

void Frm_vazad_2::Form_QueryUnload(int& cancel, int unload_mode) {
    // The close box runs the orderly shutdown, which unloads this window with the rest.
    kw::program_shell().close_box_exit(cancel, unload_mode);
    if (cancel) return;
    kw::trapped("Form_QueryUnload of Form frm_vazad_2", [&] {
        Trace_String("*Frm_vazad_2 Form_QueryUnload, begin");
        Timer_keyb_event->stop();
        platform::keep_awake::release();
        if (!obj_QX3_Player) obj_QX3_Player = std::make_shared<cls_VideoFile_handler>();
        obj_QX3_Player->Close_File();
        Refresh();
        // Width and height in 32 bits: a wide window passes 32767 twips.
        Store_Form_Pos(Name(), Left(), Top(), Width(), Height());
        Unhook_Mouse_Wheel();
        Trace_String("*Frm_vazad_2 Form_QueryUnload, end");
    });
}
