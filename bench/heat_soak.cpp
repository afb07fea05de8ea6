// Soak run of a heat (make soak): one hour of capture at 50 frames a second from the
// simulated finish camera through the capture window, time-compressed: a stepped clock
// moves 20 ms a frame and the camera is driven by hand as fast as the machine goes.
// Reports frames captured, recorded and lost, and the process's resident memory at the
// start and the end. Exits 1 when a frame was lost or the memory grew.
//   SOAK_MINUTES  heat minutes to run (default 60)
//   SOAK_DIR      folder for the recording (default the temporary folder); removed after
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/globals.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "recording/video_file_handler.h"
#include "station/capture_window.h"

namespace fs = std::filesystem;
namespace dlg = platform::dialogs;

namespace {

// Resident memory of this process in KiB (VmRSS of /proc/self/status).
long rss_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

struct AnsweringDialogs : dlg::Backend {
    int asked = 0;
    dlg::Answer ask(const dlg::Request& r, QWidget*) override {
        ++asked;
        std::fprintf(stderr, "dialog: %s\n", r.prompt.c_str());
        return {dlg::vbOK, {}};
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const long minutes = std::getenv("SOAK_MINUTES") ? std::atol(std::getenv("SOAK_MINUTES")) : 60;
    const fs::path base =
        std::getenv("SOAK_DIR") ? fs::path(std::getenv("SOAK_DIR")) : fs::temp_directory_path();
    const fs::path root = base / ("kw_heat_soak_" + std::to_string(::getpid()));
    fs::create_directories(root / "xdg" / "Kelpwave");
    fs::create_directories(root / "capture");
    ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);

    platform::clock::FakeClock clock;
    platform::clock::set_source(&clock);
    AnsweringDialogs dialogs;
    dlg::set_backend(&dialogs);
    g_Data_Folder = (root / "xdg" / "Kelpwave").string();
    g_Ini_file_path = g_Data_Folder + "/Kelpwave_HDMI.ini";
    // Format 1 of the simulated camera: 1920x1080 at 50 frames a second.
    std::ofstream(g_Ini_file_path) << "[Dedoz]\r\nsave_folder1=" << (root / "capture").string()
                                   << "\r\n[capturesettings]\r\nfriendlyname=Simulated finish "
                                      "camera\r\nvideoproperty=1\r\n";
    g_Init_Done = true;
    g_Event_Name = "Soak";
    g_Kelpwave_Mode = true;
    g_Direct_Compression = true;
    g_Capture_Crop_Width = 440;
    g_Capture_Crop_Height = 1080;
    g_JPG_Quality = 80;
    platform::video::set_device_provider([] { return platform::video::SourceList{}; });
    platform::video::set_simulation_manual(true);

    int status = 0;
    {
        auto& w = platform::form<Form_capture_multi_file>();
        w.Form_Activate();
        cls_Capture_HDMI* cap = w.obj_Capture_HDMI();
        if (!cap || !cap->Running()) {
            std::fprintf(stderr, "the simulated camera did not start\n");
            return 1;
        }
        const auto frame = [&] {
            clock.advance(20);
            return platform::video::simulate_frames(1);
        };
        for (int i = 0; i < 200; ++i) frame();  // the rate is measured, the JPEG sizes seen
        w.panel[0].Text_Heat_ID->setText("1");
        w.panel[0].Command_newFile->click();
        w.panel[0].Command_start->click();
        const std::string path = w.file_name_text(0);
        w.Handle_Capture_Start(0);
        if (!w.capturing()) {
            std::fprintf(stderr, "capture did not go on\n");
            return 1;
        }
        const int32_t events_before = cap->HDMI_events();
        const int32_t failed_before = cap->Failed_Frame_Num();
        const int32_t over_before = cap->Over_Size_Num();
        // The start is taken once the first minute has filled the buffers and caches.
        const long total = minutes * 60 * 50;
        long rss_start = 0;
        int64_t delivered = 0;
        for (long n = 0; n < total; ++n) {
            delivered += frame();
            if (n == 3000) rss_start = rss_kib();
            if (n % 30000 == 0)
                std::fprintf(stderr, "heat minute %ld: %d frames written, RSS %ld KiB\n", n / 3000,
                             w.frames_written(), rss_kib());
        }
        if (rss_start == 0) rss_start = rss_kib();
        const long rss_end = rss_kib();
        const int32_t captured = cap->HDMI_events() - events_before;
        const int32_t written = w.frames_written();
        w.Handle_Capture_End(0);
        cls_VideoFile_handler f;
        f.File_name(path);
        const bool opened = f.Open_RGB_File();
        const int32_t recorded = opened ? f.Num_Frames() : -1;
        f.Close_File();
        const int64_t lost = static_cast<int64_t>(total) - recorded;
        std::printf("heat minutes:      %ld\n", minutes);
        std::printf("frames delivered:  %lld\n", static_cast<long long>(delivered));
        std::printf("frames captured:   %d\n", captured);
        std::printf("frames written:    %d\n", written);
        std::printf("frames recorded:   %d\n", recorded);
        std::printf("frames lost:       %lld (failed %d, over size %d)\n",
                    static_cast<long long>(lost), cap->Failed_Frame_Num() - failed_before,
                    cap->Over_Size_Num() - over_before);
        std::printf("recording bytes:   %lld\n",
                    static_cast<long long>(fs::exists(path) ? fs::file_size(path) : 0));
        std::printf("RSS start:         %ld KiB\n", rss_start);
        std::printf("RSS end:           %ld KiB (%+ld KiB)\n", rss_end, rss_end - rss_start);
        std::printf("dialogs shown:     %d\n", dialogs.asked);
        // Flat: less than 4 MiB of growth over the heat.
        const bool flat = rss_end - rss_start < 4096;
        if (lost != 0 || captured != total || written != total || !flat || dialogs.asked != 0)
            status = 1;
        std::printf("%s\n", status == 0 ? "soak passed" : "soak FAILED");
        w.Terminate_obj_Capture_HDMI();
    }
    platform::forms::reset();
    platform::video::set_simulation_manual(false);
    platform::video::set_device_provider(nullptr);
    dlg::set_backend(nullptr);
    platform::clock::set_source(nullptr);
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
}
