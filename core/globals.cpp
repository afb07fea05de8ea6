/*
 * Holds state shared across the program in plain global variables and puts it back to its starting
 * values on request. Nothing here locks, so code that shares a cell between threads must arrange
 * that itself. reset_globals first clears the cells defined here and then runs the hooks other
 * subsystems have added. A new cell needs both a definition and a line in reset_globals, or its
 * value survives a reset.
 */
#include "core/globals.h"

// No initialisers are needed: static storage starts flags at false and numbers at 0, and strings,
// vectors and pointers start empty. These are the values reset_globals assigns.
bool g_Error_Trapping;
bool g_Init_Done;
bool g_Exiting;
std::string g_Program_Name;
std::string g_Program_Version;
std::string g_App_Title;
int32_t g_Start_Local_Mill;
int32_t g_Start_Tick;
std::string g_Data_Folder;
std::string g_Ini_file_path;
std::string g_System_Directory;
std::string g_Marathon_Folder;
std::string g_Marathon_Results_CSV;
std::string g_Marathon_Plan_File;
std::string g_Marathon_Results_XML;
bool g_Kelpwave_Mode;
bool g_Golf_Mode;
bool g_Hond_Mode;
std::string g_Computer_Name;
std::string m_Manufacturer_Model;
std::string g_OS_Caption;
std::string g_CPU_Text;
std::string g_RAM_Text;
std::string g_OS_Bitness;
std::string g_CPU_Bitness;
int16_t g_Monitor_Count;
int16_t g_JPG_Quality;
int32_t g_Timing_Correction;
std::string m_saved_Friendly_name;
std::string m_saved_Video_prop_num;
int16_t g_Lane_Line_Length;
std::vector<uint8_t> g_Pop_Sound;
// The header only declares this class and the next. That is enough, because a shared_ptr carries
// the deleter from the place where the object was made.
std::shared_ptr<platform::control_box::InterfaceKit> g_Phidget_Kit;
std::shared_ptr<cls_VideoFile_handler> obj_QX3_Player;
std::string g_Event_Name;
bool g_Marathon_Mode;
bool g_Capture_Rotated;
int16_t g_Capture_Crop_Width;
int16_t g_Capture_Crop_Height;
int16_t g_Display_Crop_Width;
int16_t g_Display_Crop_Height;
bool g_Direct_Compression;
int16_t g_Sizing_Border_X;
bool g_Capture_Running;
int16_t g_Num_Started_Heats;
int16_t g_Num_New_Files;
int16_t g_Num_Captured_Segments;
bool g_Taskbar_Hidden;
int16_t g_Run_Mode;
int32_t g_Viewer_Load_Tick;
std::string g_Capture_Property;
std::string g_Actual_Sample;
std::string g_Phidget_Serial;
int32_t g_Trace_Window;
bool g_Trace_Searched;
std::string g_Current_FriendlyName;
std::string g_Current_PropertyString;
int16_t g_Store_Compressed;

namespace {
// A function-local static, so a hook can be added during another file's static initialisation,
// whose order against this file is not fixed.
std::vector<void (*)()>& extra_resets() {
    static std::vector<void (*)()> r;
    return r;
}
}  // namespace

// Adding the same function again changes nothing, so it runs once per reset however often its
// subsystem registers it.
void add_globals_reset(void (*reset)()) {
    for (auto* r : extra_resets())
        if (r == reset) return;
    extra_resets().push_back(reset);
}

void reset_globals() {
    // After a reset, report_or_rethrow rethrows failures instead of showing them, until trapping
    // is switched on again.
    g_Error_Trapping = false;
    g_Init_Done = false;
    g_Exiting = false;
    g_Program_Name.clear();
    g_Program_Version.clear();
    g_App_Title.clear();
    g_Start_Local_Mill = 0;
    g_Start_Tick = 0;
    g_Data_Folder.clear();
    g_Ini_file_path.clear();
    g_System_Directory.clear();
    g_Marathon_Folder.clear();
    g_Marathon_Results_CSV.clear();
    g_Marathon_Plan_File.clear();
    g_Marathon_Results_XML.clear();
    g_Kelpwave_Mode = false;
    g_Golf_Mode = false;
    g_Hond_Mode = false;
    g_Computer_Name.clear();
    m_Manufacturer_Model.clear();
    g_OS_Caption.clear();
    g_CPU_Text.clear();
    g_RAM_Text.clear();
    g_OS_Bitness.clear();
    g_CPU_Bitness.clear();
    g_Monitor_Count = 0;
    g_JPG_Quality = 0;
    g_Timing_Correction = 0;
    m_saved_Friendly_name.clear();
    m_saved_Video_prop_num.clear();
    g_Lane_Line_Length = 0;
    g_Pop_Sound.clear();
    // Drops only this reference. The object lives on while another shared_ptr still holds it.
    g_Phidget_Kit.reset();
    obj_QX3_Player.reset();
    g_Event_Name.clear();
    g_Marathon_Mode = false;
    g_Capture_Rotated = false;
    g_Capture_Crop_Width = 0;
    g_Capture_Crop_Height = 0;
    g_Display_Crop_Width = 0;
    g_Display_Crop_Height = 0;
    g_Direct_Compression = false;
    g_Sizing_Border_X = 0;
    g_Capture_Running = false;
    g_Num_Started_Heats = 0;
    g_Num_New_Files = 0;
    g_Num_Captured_Segments = 0;
    g_Taskbar_Hidden = false;
    g_Run_Mode = 0;
    g_Viewer_Load_Tick = 0;
    g_Capture_Property.clear();
    g_Actual_Sample.clear();
    g_Phidget_Serial.clear();
    g_Trace_Window = 0;
    g_Trace_Searched = false;
    g_Current_FriendlyName.clear();
    g_Current_PropertyString.clear();
    g_Store_Compressed = 0;
    // Hooks run last, in the order they were added, and find the cells above already cleared. A
    // hook must not add a new one, since growing the vector would invalidate this loop.
    for (auto* r : extra_resets()) r();
}
