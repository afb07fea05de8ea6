// The judge at work while the next heat captures. The simulated finish camera runs in
// real time at 50 frames a second (1920x1080), the control box's capture switch holds
// capture on for a started heat, and the judge's operations run one after another in
// the replay window and the results window: "Open last Finished heat", opening a
// recording of 1050 frames, 200 fields stepped, play, zoom, the detection scan, the
// results window, the CSV and XML exports, the result list and a photo-finish picture
// printed to PDF, a frame export and a rename.
//
// For each operation: the longest stall of the window thread (the largest gap between
// two turns of a 1 ms timer), the largest gap between consecutive records of the
// running capture whose later record falls in the operation, and the frames lost there
// (each gap counted in frame periods, less one). Goal: 0 lost and no gap above two frame
// periods (40 ms) for every operation. The table is printed after the run; the counters
// hold the worst operation's figures. At the end the capture switch goes off while the
// window thread is held: the frames taken before the switch-off against those written
// (goal: all of them, none taken after it).
//
// JUDGE_BENCH_LOAD=n runs n busy threads beside it (the machine loaded).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "platform/clock.h"
#include "platform/control_box.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/keys.h"
#include "platform/printer.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "recording/video_file_handler.h"
#include "results/results_window.h"
#include "station/capture_window.h"
#include "tests/support/record_ticks.h"
#include "viewer/auto_detect_window.h"
#include "viewer/diagnostics_windows.h"
#include "viewer/replay_window.h"

namespace fs = std::filesystem;
namespace video = platform::video;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCropW = 440, kCropH = 1080;
constexpr int kFramePeriod = 20;     // ms at 50 frames a second
constexpr int kJudgedFrames = 1050;  // the judged heat, 25 frames a second
constexpr int kSettleMs = 400;       // the loop runs on after each operation
constexpr int kHoldMs = 1000;        // the window thread held before the capture-off
constexpr int kHoldAfterMs = 300;    // and after it, before its event is handled

using kw::bench::pump_for;
using kw::bench::pump_until;

// A heat of the simulated camera at 25 frames a second: 1050 frames of the 440-column
// centre crop (the 12 s race repeated), started, with eight lanes, the goal line and a
// result for every lane, as judging leaves it.
bool write_judged_heat(const std::string& path, std::string& error) {
    const video::Format format{1920, 1080, 400000, video::FOURCC_SIM};
    video::SimulatedCamera camera;
    std::vector<uint8_t> frame(static_cast<size_t>(video::bgr_frame_size(1920, 1080)));
    constexpr int kCycle = 300;
    std::vector<std::vector<uint8_t>> jpegs(kCycle);
    tjhandle tj = tjInitCompress();
    const unsigned long worst = tjBufSize(kCropW, kCropH, TJSAMP_420);
    size_t largest = 0;
    for (int n = 0; n < kCycle; ++n) {
        camera.render(format, n, frame.data());
        std::vector<uint8_t> crop = kw::bench::centre_crop(frame, 1920, 1080, kCropW, kCropH);
        std::vector<uint8_t>& j = jpegs[static_cast<size_t>(n)];
        j.resize(worst);
        unsigned char* dst = j.data();
        unsigned long size = worst;
        if (tjCompress2(tj, crop.data(), kCropW, video::bgr_stride(kCropW), kCropH, TJPF_BGR, &dst,
                        &size, TJSAMP_420, 80, TJFLAG_NOREALLOC | TJFLAG_BOTTOMUP) != 0) {
            tjDestroy(tj);
            error = "the judged heat's frames did not encode";
            return false;
        }
        j.resize(size);
        largest = std::max<size_t>(largest, size);
    }
    tjDestroy(tj);
    std::vector<const std::vector<uint8_t>*> frames;
    for (int n = 0; n < kJudgedFrames; ++n)
        frames.push_back(&jpegs[static_cast<size_t>(n % kCycle)]);
    kw::bench::write_recording(path, kCropW, kCropH, static_cast<int32_t>(largest + 4096), true,
                               frames);
    cls_VideoFile_handler f;
    f.File_name(path);
    if (!f.Open_RGB_File()) {
        error = "the judged heat did not open";
        return false;
    }
    f.Start_PC_mill(1, 100000);
    f.Start_local_mill(1, 36000000);
    f.Start_HDMI_events(1, 1);
    f.heat_id(1, "7");
    f.Last_Capture_time(std::to_string(36000000 + kJudgedFrames * 40));
    // Lane markers at the lower edge of each simulated lane's water, the goal line on
    // the finish line (the crop's centre column).
    const int y0 = kCropH * 12 / 100;
    const int lh = (kCropH - kCropH * 2 / 100 - y0) / 8;
    f.Num_Lanes(8);
    for (int16_t k = 0; k < 8; ++k)
        f.File_Lane_Pos(static_cast<int16_t>(k + 1), 20, y0 + (k + 1) * lh - 1);
    const auto col = static_cast<int16_t>(kCropW / 2);
    f.Set_Goal_Line(col, 0, col, kCropH - 1);
    f.Show_goalline(true);
    f.Lanes_locked(true);
    int32_t click = 100;
    for (int16_t lane = 1; lane <= 8; ++lane) {
        const int32_t t =
            static_cast<int32_t>(video::SimulatedCamera::crossing_time(lane - 1) * 1000);
        f.Heat_result(1, lane, t);
        f.Heat_Clicktime(1, lane, ++click);
        f.Heat_Goalfield(1, lane, t / 20 + 1);
    }
    f.Write_QX3_header();
    f.Close_File();
    return true;
}

// Busy threads for a loaded machine.
struct Load {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    explicit Load(int n) {
        for (int i = 0; i < n; ++i)
            threads.emplace_back([this] {
                std::vector<uint8_t> a(1 << 20), b(1 << 20);
                while (!stop.load(std::memory_order_relaxed)) {
                    std::copy(a.begin(), a.end(), b.begin());
                    benchmark::DoNotOptimize(b.data());
                }
            });
    }
    ~Load() {
        stop = true;
        for (auto& t : threads) t.join();
    }
};

struct Op {
    std::string name;
    double stall_ms = 0;
    int gap_ms = 0;
    int lost = 0;
    int records = 0;
    int32_t from_tick = 0, to_tick = 0;
    Clock::time_point from, to;
};

struct Station {
    kw::bench::StationHome home{"judge_bench", kCropW, kCropH, 1};  // 1920x1080, 50 f/s
    fs::path& root = home.root;
    kw::bench::AnsweringDialogs& dialogs = home.dialogs;
    Form_capture_multi_file* w = nullptr;
    std::string heat;  // the recording captured while the judge works
    std::string last_finished;

    bool set_up(std::string& error) {
        fs::create_directories(root / "export");
        fs::create_directories(root / "prints");
        Write_Ini_Value("Dedoz", "export_folder", (root / "export").string(), g_Ini_file_path);
        Write_Ini_Value("Dedoz", "last_captured_file",
                        (root / "capture" / "BenchHeat7.qx3").string(), g_Ini_file_path);
        g_Export_Folder = (root / "export").string();
        platform::printer::set_pdf_only(true);
        platform::printer::set_pdf_folder((root / "prints").string());
        video::set_simulation_manual(false);
        platform::control_box::box().attach();
        platform::keys::install();

        const std::string judged = (root / "capture" / "BenchHeat7.qx3").string();
        if (!write_judged_heat(judged, error)) return false;
        fs::copy_file(judged, root / "capture" / "BenchHeat7 copy.qx3");
        last_finished = judged;

        w = &platform::form<Form_capture_multi_file>();
        w->Show();
        w->Form_Activate();
        if (!pump_until([&] { return w->obj_Capture_HDMI() && w->obj_Capture_HDMI()->Running(); },
                        10000)) {
            error = "the simulated camera did not start";
            return false;
        }
        w->panel[0].Text_Heat_ID->setText("8");
        w->panel[0].Command_newFile->click();
        w->panel[0].Command_start->click();
        heat = w->file_name_text(0);
        // Box inputs count only 5 s after the window's load and the box's attach.
        pump_for(5300);
        platform::control_box::box().set_input(5, true);
        if (!w->capturing()) {
            error = "the capture switch did not start a capture";
            return false;
        }
        return true;
    }
    ~Station() {
        platform::control_box::box().set_input(5, false);
        if (w) w->Terminate_obj_Capture_HDMI();
        platform::forms::reset();
        platform::control_box::reset();
        platform::printer::set_pdf_only(false);
        platform::printer::set_pdf_folder("");
        kw::release_instance_lock();
    }
};

void BM_JudgeWhileCapturing(benchmark::State& state) {
    const char* load_env = std::getenv("JUDGE_BENCH_LOAD");
    Load load(load_env ? std::atoi(load_env) : 0);
    for (auto _ : state) {
        Station st;
        std::string error;
        if (!st.set_up(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // The window thread's turns.
        std::vector<Clock::time_point> turns;
        turns.reserve(1 << 20);
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] { turns.push_back(Clock::now()); });
        probe.start();

        std::vector<Op> ops;
        auto run = [&](const std::string& name, const std::function<void()>& op) {
            Op o;
            o.name = name;
            o.from = Clock::now();
            o.from_tick = platform::clock::tick_ms();
            std::fprintf(stderr, "-- %s\n", name.c_str());
            turns.push_back(o.from);
            op();
            pump_for(kSettleMs);
            o.to = Clock::now();
            turns.push_back(o.to);
            o.to_tick = platform::clock::tick_ms();
            ops.push_back(o);
        };
        Frm_vazad_2* replay = nullptr;
        auto rep = [&]() -> Frm_vazad_2& { return *replay; };
        run("capture window only", [] { pump_for(1000); });
        run("Open last Finished heat", [&] {
            g_Last_Captured_File = st.last_finished;
            st.w->item_view_last->trigger();
            replay = &platform::form<Frm_vazad_2>();
        });
        run("open a recording (1050 frames)", [&] {
            rep().Handle_Open_File((st.root / "capture" / "BenchHeat7 copy.qx3").string());
        });
        run("step 200 fields", [&] {
            rep().set_slider(300);
            rep().Slider_play_Scroll();
            for (int i = 0; i < 200; ++i) {
                QTest::keyClick(rep().Slider_play, Qt::Key_Right);
                QCoreApplication::processEvents();
            }
        });
        run("play 3 s", [&] {
            QTimer::singleShot(3000, [&] { QTest::keyPress(&rep(), Qt::Key_Shift); });
            rep().Cmd_play->click();
            pump_until([&] { return !rep().playing(); }, 30000);
            QTest::keyRelease(&rep(), Qt::Key_Shift);
        });
        run("zoom", [&] {
            rep().item_zoom->trigger();
            QWidget* pic = rep().Picture_large;
            QTest::mousePress(pic, Qt::LeftButton, Qt::NoModifier, QPoint(20, 100));
            for (int i = 0; i < 40; ++i) {
                QTest::mouseMove(pic, QPoint(20 + 2 * i, 100 + 8 * i));
                pump_for(10);
            }
            QTest::mouseRelease(pic, Qt::LeftButton, Qt::NoModifier, QPoint(100, 420));
            rep().item_zoom->trigger();
        });
        run("open the detection window", [&] { rep().item("item_auto_detect")->trigger(); });
        run("detection scan", [&] {
            Form_Auto_detect& d = platform::form<Form_Auto_detect>();
            d.Command_start_Auto->click();
            pump_until([&] { return !d.scan_job().running(); }, 60000);
            d.Hide();
        });
        Frm_results& r = platform::form<Frm_results>();
        run("open the results window", [&] {
            r.Hide();
            pump_for(100);
            rep().Result_Form_Show("A");
            if (!r.isVisible()) r.Show();
        });
        run("CSV export", [&] {
            r.Opt_exp_format[1]->click();
            r.Cmd_export->click();
            r.Cmd_result_export_OK->click();
        });
        run("XML export", [&] {
            r.Opt_exp_format[2]->click();
            r.Cmd_export->click();
            r.Cmd_result_export_OK->click();
        });
        run("print result list to PDF", [&] {
            r.Opt_printer[1]->click();
            r.item_print_results->trigger();
            pump_until([&] { return r.Frm_export_mess->isVisible(); }, 30000);
            r.Cmd_result_export_OK->click();
        });
        run("print photo-finish picture to PDF", [&] {
            r.item_print->trigger();
            pump_until([&] { return r.Frm_export_mess->isVisible(); }, 30000);
            r.Cmd_result_export_OK->click();
        });
        run("frame export (50 fields)", [&] {
            rep().item("item_export_form")->trigger();
            Frm_export& e = platform::form<Frm_export>();
            rep().set_slider(1000);
            e.Lbl_inpoint_Click();
            rep().set_slider(1049);
            e.Lbl_outpoint_Click();
            e.Cmd_export_Click();
            pump_until([&] { return !e.exporting(); }, 30000);
        });
        run("rename", [&] {
            st.dialogs.texts.push_back((st.root / "capture" / "BenchHeat7 renamed.qx3").string());
            rep().item_rename_file_Click();
        });
        run("back to the capture window", [&] { kw::station::show_capture_window(); });
        probe.stop();
        const cls_Capture_HDMI& cap = *st.w->obj_Capture_HDMI();
        std::printf("\ncamera lost %u, failed %d, over size %d, intake thread %s\n",
                    cap.Lost_Frame_Num(), cap.Failed_Frame_Num(), cap.Over_Size_Num(),
                    cap.intake_thread() ? "on" : "off");
        // The capture switch goes off while the window thread is held: the frames taken
        // before it moved wait in the queue and must all be written, none taken after.
        const int32_t hold_from = platform::clock::tick_ms();
        QThread::msleep(kHoldMs);
        int32_t off_tick = 0;
        std::thread([&] {
            off_tick = platform::clock::tick_ms();
            platform::control_box::box().set_input(5, false);  // stamped on this thread
        }).join();
        QThread::msleep(kHoldAfterMs);
        pump_until([&] { return !st.w->capturing() && !cap.frames_queued(); }, 10000);
        const bool ended = !st.w->capturing();

        const std::vector<int32_t> ticks = kw::test::record_ticks(st.heat);
        {
            // The camera's frames lie on its 20 ms grid from the first record.
            const int32_t t0 = ticks.empty() ? 0 : ticks.front();
            const auto grid = [&](int32_t t) {
                return static_cast<int>(std::floor(platform::clock::tick_diff(t, t0) /
                                                   static_cast<double>(kFramePeriod)));
            };
            const int taken = grid(off_tick) - grid(hold_from);
            int written = 0, after = 0;
            int32_t last = 0;
            for (const int32_t t : ticks) {
                if (platform::clock::tick_diff(t, off_tick) > 0) {
                    ++after;
                } else {
                    last = t;
                    if (platform::clock::tick_diff(t, hold_from) > 0) ++written;
                }
            }
            std::printf(
                "capture-off after a %d ms hold: frames taken before the switch-off %d, written "
                "%d, written after it %d, last record %d ms before it\n",
                kHoldMs, taken, written, after, platform::clock::tick_diff(off_tick, last));
            state.counters["off_taken"] = taken;
            state.counters["off_written"] = written;
            state.counters["off_after"] = after;
        }
        for (Op& o : ops) {
            for (size_t i = 1; i < turns.size(); ++i)
                if (turns[i - 1] >= o.from && turns[i] <= o.to)
                    o.stall_ms = std::max(
                        o.stall_ms,
                        std::chrono::duration<double, std::milli>(turns[i] - turns[i - 1]).count());
            // Frames due in the operation: from the last record before it.
            int32_t prev = 0;
            bool have_prev = false;
            for (const int32_t t : ticks) {
                const bool inside = platform::clock::tick_diff(t, o.from_tick) > 0 &&
                                    platform::clock::tick_diff(t, o.to_tick) <= 0;
                if (inside) {
                    ++o.records;
                    if (have_prev) {
                        const int32_t gap = platform::clock::tick_diff(t, prev);
                        o.gap_ms = std::max(o.gap_ms, gap);
                        o.lost += std::max(
                            0,
                            static_cast<int>(std::lround(static_cast<double>(gap) / kFramePeriod)) -
                                1);
                    }
                }
                prev = t;
                have_prev = true;
            }
            // Nothing recorded at all in it: every frame of it is lost.
            if (o.records == 0)
                o.lost = platform::clock::tick_diff(o.to_tick, o.from_tick) / kFramePeriod,
                o.gap_ms = platform::clock::tick_diff(o.to_tick, o.from_tick);
        }
        std::printf("\n%-36s %10s %10s %8s %8s\n", "operation", "stall ms", "gap ms", "lost",
                    "records");
        double worst_stall = 0;
        int worst_gap = 0, lost = 0;
        for (const Op& o : ops) {
            std::printf("%-36s %10.1f %10d %8d %8d\n", o.name.c_str(), o.stall_ms, o.gap_ms, o.lost,
                        o.records);
            worst_stall = std::max(worst_stall, o.stall_ms);
            worst_gap = std::max(worst_gap, o.gap_ms);
            lost += o.lost;
        }
        std::printf("records %zu; dialogs %zu\n", ticks.size(), st.dialogs.asked.size());
        for (const std::string& a : st.dialogs.asked) std::printf("  dialog: %s\n", a.c_str());
        std::printf("\n");
        std::fflush(stdout);
        state.counters["worst_stall_ms"] = worst_stall;
        state.counters["worst_gap_ms"] = worst_gap;
        state.counters["lost"] = lost;
        state.counters["records"] = static_cast<double>(ticks.size());
        if (!ended) state.SkipWithError("the capture switch did not end the capture");
    }
}
BENCHMARK(BM_JudgeWhileCapturing)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kw::bench::run_gui_benchmarks(argc, argv);
}
