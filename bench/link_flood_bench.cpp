// The remote start link flooded during a capture. The simulated finish camera streams
// 640x480 at 50 frames a second in real time into the capture window, whose heat was
// started by the start PC over the link and is being captured, while a client on
// loopback sends a flood from its own thread. Floods: 1 MiB of random bytes, 1 MiB of
// "¤%" (every message rings), 4 MiB of random bytes; and none. Counters:
//   max_gap_ms   the largest gap between consecutive records of the recording
//                (goal: no more than two frame periods, 40 ms)
//   frames_lost  frames the camera took during the capture that no record holds (goal 0)
//   flood_ms     from the flood's first byte to its last message listed in "From Start"
//   start_late_ms  a start sent behind a second flood of the same kind, for the second
//                heat: its stamp (local time) less the local time its last byte was sent
//   records      records written during the capture
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/video.h"
#include "platform/video_simulated.h"
#include "recording/qx3_format.h"
#include "recording/video_file_handler.h"
#include "station/capture_window.h"
#include "station/tcp_link.h"

namespace {

constexpr int32_t kFramePeriod = 20;

using kw::bench::pump_for;
using kw::bench::pump_until;

// The start PC: a blocking socket of its own thread.
struct Client {
    int fd = -1;
    std::thread sender;
    std::atomic<bool> sent{false};
    std::atomic<int32_t> sent_local{0};  // local time when the last byte was sent

    bool connect_to(uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Connecting does not wait for the accept, which the window thread makes.
        return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    void send_all(const std::string& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
    }
    void send_in_background(std::string bytes) {
        if (sender.joinable()) sender.join();
        sent = false;
        sender = std::thread([this, b = std::move(bytes)] {
            send_all(b);
            sent_local = Get_Local_Mill_Time();
            sent = true;
        });
    }
    ~Client() {
        if (sender.joinable()) sender.join();
        if (fd >= 0) ::close(fd);
    }
};

struct Station {
    kw::bench::StationHome home{"link_flood", 160, 480};
    Form_capture_multi_file* w = nullptr;

    bool set_up(std::string& error) {
        platform::video::set_simulated_formats(
            {{640, 480, 10000 * kFramePeriod, platform::video::FOURCC_SIM}});
        platform::video::set_simulation_manual(false);
        kw::station::set_remote_link_port(0);
        w = &platform::form<Form_capture_multi_file>();
        w->Form_Activate();
        if (!w->obj_Capture_HDMI() || !w->obj_Capture_HDMI()->Running()) {
            error = "the simulated camera did not start";
            return false;
        }
        pump_for(500);
        w->panel[0].Text_Heat_ID->setText("1");
        w->panel[0].Command_newFile->click();
        pump_for(2100);  // New file takes one click in two seconds
        w->panel[1].Text_Heat_ID->setText("2");
        w->panel[1].Command_newFile->click();
        if (!w->file_initiated(0) || !w->file_initiated(1)) {
            error = "New file made no recording";
            return false;
        }
        w->item_tcp->trigger();
        if (w->link_port() == 0) {
            error = "the link does not listen";
            return false;
        }
        return home.dialogs.asked.empty() ||
               (error = "a dialog: " + home.dialogs.asked.front(), false);
    }
    ~Station() {
        if (w) {
            if (w->capturing()) w->Handle_Capture_End(0);
            w->Terminate_obj_Capture_HDMI();
        }
        platform::video::set_simulated_formats({});
        kw::station::set_remote_link_port(6002);
    }
};

struct Gaps {
    int32_t records = 0;
    int32_t max_gap = 0;
    int64_t lost = 0;
};

// The capture ticks of the recording's records.
Gaps read_gaps(const std::string& path, int32_t room) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t record = kw::qx3::kRecordOverhead + static_cast<size_t>(room);
    Gaps g;
    int32_t previous = 0;
    for (size_t at = kw::qx3::kHeaderBlockSize; at + record <= bytes.size(); at += record) {
        const auto head =
            kw::qx3::parse_frame_head(reinterpret_cast<const uint8_t*>(bytes.data() + at));
        if (g.records > 0) {
            const int32_t gap = head.capture_mill - previous;
            g.max_gap = std::max(g.max_gap, gap);
            g.lost += std::max<int64_t>(0, (gap + kFramePeriod / 2) / kFramePeriod - 1);
        }
        previous = head.capture_mill;
        ++g.records;
    }
    return g;
}

std::string flood(int64_t bytes, bool rings) {
    std::string out(static_cast<size_t>(bytes), '\0');
    if (rings) {
        for (size_t k = 0; k < out.size(); ++k) out[k] = k % 2 ? '%' : '\xA4';
        return out;
    }
    std::mt19937 random(50);
    for (char& b : out) b = static_cast<char>(random() & 0xFF);
    return out;
}

void BM_LinkFloodDuringCapture(benchmark::State& state) {
    const int64_t bytes = state.range(0) << 20;
    const bool rings = state.range(1) != 0;
    for (auto _ : state) {
        Station st;
        std::string error;
        if (!st.set_up(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        Client client;
        if (!client.connect_to(st.w->link_port()) ||
            !pump_until([&] { return st.w->client_connected(); }, 5000)) {
            state.SkipWithError("the client did not connect");
            return;
        }
        st.w->Set_Active_Heat_Start(0);
        client.send_all("Kelpwave Start%");
        if (!pump_until([&] { return st.w->start_pc_mill(0) > 0; }, 5000)) {
            state.SkipWithError("the start PC's start did not start the heat");
            return;
        }
        st.w->Handle_Capture_Start(0);
        if (!st.w->capturing()) {
            state.SkipWithError("capture did not go on");
            return;
        }
        pump_for(1000);
        // The end marker follows the flood in its own message.
        QElapsedTimer t;
        t.start();
        client.send_in_background("%" + flood(bytes, rings) + "%END%");
        const bool listed = pump_until(
            [&] { return client.sent && st.w->Text_from_client->toPlainText().endsWith("END\n"); },
            120000);
        const double flood_ms = static_cast<double>(t.elapsed());
        // A start behind a second flood, for the second heat.
        st.w->Set_Active_Heat_Start(1);
        client.send_in_background("%" + flood(bytes, rings) + "%Kelpwave Start%");
        const bool started =
            listed && pump_until([&] { return client.sent && st.w->start_pc_mill(1) > 0; }, 120000);
        const double start_late_ms = st.w->start_local_mill(1) - client.sent_local;
        pump_for(500);
        const std::string path = st.w->file_name_text(0);
        const int32_t room = st.w->capture_file_handler().RGB_Compressed_buffer_Size();
        st.w->Handle_Capture_End(0);
        if (!listed || !started) {
            state.SkipWithError(listed ? "the start behind the flood did not start its heat"
                                       : "the flood was not listed within 2 minutes");
            return;
        }
        const Gaps g = read_gaps(path, room);
        state.counters["max_gap_ms"] = g.max_gap;
        state.counters["frames_lost"] = static_cast<double>(g.lost);
        state.counters["flood_ms"] = flood_ms;
        state.counters["start_late_ms"] = start_late_ms;
        state.counters["records"] = g.records;
        if (!st.home.dialogs.asked.empty())
            state.SkipWithError(("a dialog: " + st.home.dialogs.asked.front()).c_str());
    }
}
BENCHMARK(BM_LinkFloodDuringCapture)
    ->ArgNames({"MiB", "rings"})
    ->Args({0, 0})  // no flood: what a start's stamp lags without one
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({4, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kw::bench::run_gui_benchmarks(argc, argv);
}
