#pragma once
// The program-wide state record. Each cell starts at its value before it is set;
// reset_globals() puts every cell back there (tests start from it).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class cls_VideoFile_handler;
namespace platform::control_box {
class InterfaceKit;
}

extern bool g_Error_Trapping;       // the program runs as built
extern bool g_Init_Done;            // the initialisation has completed
extern bool g_Exiting;              // shutting down: handlers and timers skip their work
extern std::string g_Program_Name;  // "Kelpwave_HDMI, Full v."
extern std::string g_Program_Version;
extern std::string g_App_Title;
// The DV codec name of raw DV recordings (their video_codec); nothing sets it.
extern std::string g_DV_Codec_Text;
extern int32_t g_Start_Local_Mill;  // ms since local midnight at start-up
extern int32_t g_Start_Tick;        // ms tick at start-up
extern std::string g_Data_Folder;
extern std::string g_Ini_file_path;  // empty: a settings read runs the initialisation first
extern std::string g_System_Directory;
extern std::string g_Marathon_Folder;
extern std::string g_Marathon_CSV_Path;
extern std::string g_Marathon_XML_Path;
extern std::string g_Marathon_Results_XML_Path;
extern bool g_Kelpwave_Mode;
extern bool g_Golf_Mode;
extern bool g_Hond_Mode;
extern std::string g_Computer_Name;
extern std::string m_Manufacturer_Model;
extern std::string g_OS_Caption;
extern std::string g_CPU_Text;
extern std::string g_RAM_Text;
extern std::string g_OS_Bitness;
extern std::string g_CPU_Bitness;
extern int16_t g_Monitor_Count;
extern int16_t g_JPG_Quality;
extern int32_t g_Timing_Correction;
extern std::string m_saved_Friendly_name;
extern std::string m_saved_Video_prop_num;
extern int16_t g_Lane_Line_Length;
extern std::vector<uint8_t> g_Pop_Sound;  // the click sound, a whole WAV file
extern std::shared_ptr<platform::control_box::InterfaceKit> g_Phidget_Kit;
extern std::shared_ptr<cls_VideoFile_handler> obj_QX3_Player;  // shared recording file object
extern std::string g_Event_Name;
extern bool g_Marathon_Mode;
extern bool g_Capture_Rotated;
extern int16_t g_Capture_Crop_Width;
extern int16_t g_Capture_Crop_Height;
extern int16_t g_Display_Crop_Width;
extern int16_t g_Display_Crop_Height;
extern bool g_Direct_Compression;
extern int16_t g_Sizing_Border_X;
extern bool g_Capture_Running;
// The last sample read of a recording failed; the next good read or open clears it.
extern bool g_Sample_Read_Failed;
// Open_File reads each opened recording through once, to have it in the file cache.
extern bool g_Preread_Files;
extern int16_t g_Started_Heats;
extern int16_t g_Init_Files;
extern int16_t g_Captured_Segments;
extern bool g_Taskbar_Hidden;
extern int16_t g_Run_Mode;  // 1 full preview shown, 10 recording open in the viewer
extern int32_t g_Viewer_Start_Tick;
// Texts the recording header builder reads.
extern std::string g_Capture_Property_Text;
extern std::string g_Actual_Sample_Text;
extern std::string g_Control_Box_Serial;
// The JPEG encoding speed report made at start-up (and noted by its display), stored whole
// as the first file comment of new recordings.
extern std::string g_JPG_Bench_Text;
// The trace channel (1 while a trace viewer is known) and whether it was searched for.
extern int32_t g_Trace_Window;
extern bool g_Trace_Searched;
// The video source in use and its format text (set by the capture object), and whether
// buffered frames are stored as JPEG.
extern std::string g_Current_FriendlyName;
extern std::string g_Current_PropertyString;
extern int16_t g_Store_Compressed;

// The replay window and what it shares with judging and the layout.
extern int16_t g_Recording_Frame_Width;  // frame size of the open recording as stored
extern int16_t g_Recording_Frame_Height;
extern bool g_File_Marathon_Mode;  // the open recording is a marathon recording
extern bool g_Show_Goalline;
extern bool g_Show_Lanes;
extern std::string g_Last_Captured_File;
extern bool g_Viewer_Activated;  // the replay window has been activated once
extern std::string g_Viewer_Version_Text;
extern int16_t
    g_Max_Picture_Height;  // largest picture height that fits the screen, 0 until measured
// Judging's overlay and lane state that the replay window sets at its load: the overlay's
// transparent key colour, the lane marker being dragged (-1: none), and whether option
// check boxes are being loaded from the settings file (their handlers then do nothing).
extern uint32_t g_Key_Colour;
extern int16_t g_Dragged_Lane;
extern bool g_Options_Loading;

// Puts every cell back to its value before it is set.
void reset_globals();
// A hook a later subsystem adds to reset_globals() for the cells it keeps.
void add_globals_reset(void (*reset)());
