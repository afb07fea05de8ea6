// The data folder, settings file and start-up state the program has once it has started on
// a station with the simulated finish camera: for test programs that start the whole
// program (header-only, as wired_program.h).
#pragma once

#include <filesystem>
#include <string>

#include "core/globals.h"
#include "tests/support/fixture.h"

namespace kw::test {

// The data folder "Kelpwave" under data_home with its settings file: captures saved to
// temp/capture, the simulated camera chosen, marathon or sprint mode, the [windowpos] lines
// (CR LF each) and the last captured file when given. Returns the data folder.
inline std::filesystem::path set_up_station(const std::filesystem::path& data_home,
                                            const std::filesystem::path& temp, bool marathon,
                                            const std::string& windowpos = {},
                                            const std::string& last_captured_file = {}) {
    namespace fs = std::filesystem;
    const fs::path data = data_home / "Kelpwave";
    fs::create_directories(data);
    fs::create_directories(temp / "capture");
    g_Data_Folder = data.string();
    g_Ini_file_path = (data / "Kelpwave_HDMI.ini").string();
    write_file(
        g_Ini_file_path,
        "[Dedoz]\r\nsave_folder1=" + (temp / "capture").string() +
            (last_captured_file.empty() ? "" : "\r\nlast_captured_file=" + last_captured_file) +
            "\r\n[capturesettings]\r\nfriendlyname=Simulated finish "
            "camera\r\nvideoproperty=0\r\n[settings]\r\noperatingmode=" +
            (marathon ? "Marathon" : "Sprint") + "\r\n" +
            (windowpos.empty() ? "" : "[windowpos]\r\n" + windowpos));
    g_Init_Done = true;
    g_Program_Name = "Kelpwave_HDMI, Full v.";
    g_Program_Version = "1.2.3";
    g_Kelpwave_Mode = true;
    g_Marathon_Mode = marathon;
    g_Direct_Compression = true;
    return data;
}

}  // namespace kw::test
