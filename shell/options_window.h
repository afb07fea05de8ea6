#pragma once
// The options window of the older start-up. The program loads it hidden and never
// shows it: its load switches direct compression on, advises the task bar's auto-hide
// mode and (as built) measures the JPEG encoding speed for the file comment of new
// recordings; its quality buttons are the list of accepted initial qualities.
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/globals.h"
#include "platform/form.h"
#include "recording/header_test.h"

namespace kw {

// The speed report: title, computer and processor lines, then one line per crop
// caption with the milliseconds bench() gives for it, then "---Report end---".
// bench failures reach the caller.
std::string jpeg_bench_report(const std::string& date_time, const std::string& computer,
                              const std::string& cpu, const std::vector<std::string>& captions,
                              const std::function<int16_t(int16_t, int16_t)>& bench);

}  // namespace kw

class Form_Kelpwave_Full_Startup : public platform::Form {
  public:
    Form_Kelpwave_Full_Startup();

    void Form_Load() override;
    // Measures the encoding speed of each crop preset into JPEG_Bench_mess.
    void JPEG_bench_to_mess();
    // Shows the report and puts it on the clipboard.
    void JPEG_BENCH_to_MSGBOX();
    void Option_quality_Click(int16_t index);
    void Option_capture_type_Click(int16_t index);
    void Command_custom_Click();
    void Load_Crop_Params();
    void Command_Go_Click();
    void menu_form_Click();
    void item_qx3_header_test_Click();

    // The program's speed report (g_JPG_Bench_Text), which the capture station's New file
    // stores whole as file_comment1 of every new recording.
    std::string& JPEG_Bench_mess = g_JPG_Bench_Text;
    // What the last header test did (it shows nothing).
    kw::HeaderTestResult last_header_test;

    QLabel* Label1;
    QLabel* Label_HDMI_test;
    QGroupBox* Frame_capture_options;
    // Indices 1 ("Capture files") and 2 ("View recordings"); 0 is unused.
    std::array<QRadioButton*, 3> Option_capture_type{};
    QLabel* Shape_circle;
    QGroupBox* Frame_camera_options;
    QGroupBox* Frame_Crop;
    std::array<QRadioButton*, 6> Option_crop{};
    QPushButton* Command_custom;
    QLabel* Label_ROTATED;
    QGroupBox* Frame_initial_quality;
    std::array<QRadioButton*, 4> Option_quality{};
    QPushButton* Command_go;
    QMenu* menu_form;
    QAction* item_select_video;
    QAction* item_exit;
    QMenu* menu_diagnostics;
    QAction* item_jpg_benchmark;
    QMenu* menu_help;
    QAction* item_about;
    QMenu* Menu_debug;
    QAction* item_new_settings;
    QAction* item_new_startup;
    QAction* item_marathon;
    QAction* item_marathon_register;
    QAction* item_auto_detect;
    QAction* item_vazad_2;
    QAction* item_diskperf;
    QAction* item_diskperf_appdata;
    QAction* item_taskbar_state;
    QAction* item_qx3_header_test;
};
