#pragma once
// The fixture of the capture window tests: a capture folder in the case's temp folder,
// the settings file naming it and the simulated finish camera (manual frames, 320 x 240,
// crops of 80 x 240).
#include <QTest>
#include <filesystem>
#include <string>

#include "core/globals.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "recording/video_file_handler.h"
#include "station/capture_window.h"
#include "tests/support/fixture.h"

namespace kw::test {

class StationFixture : public Fixture {
  protected:
    // dedoz_keys: further "[Dedoz]" lines of the settings file, each ending in "\r\n".
    void set_up_station(const std::string& dedoz_keys) {
        namespace fs = std::filesystem;
        namespace video = platform::video;
        fs::create_directories(xdg_data_home() / "Kelpwave");
        g_Ini_file_path = (xdg_data_home() / "Kelpwave" / "Kelpwave_HDMI.ini").string();
        folder = temp_dir() / "capture";
        fs::create_directories(folder);
        write_file(g_Ini_file_path, "[Dedoz]\r\n" + dedoz_keys + "save_folder1=" + folder.string() +
                                        "\r\n[capturesettings]\r\nfriendlyname=Simulated finish "
                                        "camera\r\nvideoproperty=0\r\n");
        g_Init_Done = true;
        g_Event_Name = "Cup";
        g_Kelpwave_Mode = true;
        g_Direct_Compression = true;
        g_Capture_Crop_Width = 80;
        g_Capture_Crop_Height = 240;
        g_JPG_Quality = 80;
        video::set_device_provider([] { return video::SourceList{}; });
        video::set_simulated_formats({{320, 240, 200000, video::FOURCC_SIM}});
        video::set_simulation_manual(true);
    }
    // Stops the capture of a loaded window and puts the camera back.
    void tear_down_station() {
        namespace video = platform::video;
        if (auto* cw = kw::station::capture_window_if_loaded()) cw->Terminate_obj_Capture_HDMI();
        video::set_simulation_manual(false);
        video::set_simulated_formats({});
        video::set_device_provider(nullptr);
    }
    // Camera frames 20 ms apart.
    void frames(int n) {
        for (int k = 0; k < n; ++k) {
            clock.advance(20);
            platform::video::simulate_frames(1);
        }
    }
    // The window shown and made the active one: its activation runs.
    void activate_window() {
        w = &platform::form<Form_capture_multi_file>();
        kw::test::activate(*w);
    }
    // The operator goes to another window of the program and comes back.
    void activate_again() {
        platform::Form other("Form_other");
        kw::test::activate(other);
        kw::test::activate(*w);
    }
    Form_capture_multi_file::Panel& p(int i) { return w->panel[static_cast<size_t>(i)]; }
    void new_file(int i, const char* heat_id) {
        clock.advance(2500);  // past the double-click guard
        p(i).Text_Heat_ID->setText(heat_id);
        QTest::mouseClick(p(i).Command_newFile, Qt::LeftButton);
    }
    std::string path(int i) { return w->file_name_text(static_cast<int16_t>(i)); }
    // A start in panel i's recording that the panel does not know of (a heat reloaded
    // after a restart).
    void start_in_recording(int i) {
        cls_VideoFile_handler f;
        f.File_name(path(i));
        ASSERT_TRUE(f.Open_RGB_File());
        f.Start_PC_mill(1, 5);
        f.Write_QX3_header();
        f.Close_File();
    }

    std::filesystem::path folder;
    Form_capture_multi_file* w = nullptr;
};

}  // namespace kw::test
