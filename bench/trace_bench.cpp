// The trace channel on the frame path, as a ratio against a bare non-blocking datagram
// send of the same line in the same run (counter "x_bare_send": 1.0 means as fast as
// the bare send). Without a viewer a trace should cost next to nothing; with one it
// adds the line's head and formatting to the send.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "core/globals.h"
#include "core/trace.h"
#include "platform/trace_channel.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kText = "*HDMI_event frame 12345";

// A viewer bound at the trace path that drains its queue between measurements.
struct Viewer {
    std::string path;
    int fd = -1;
    Viewer() {
        const auto dir = std::filesystem::temp_directory_path() /
                         ("kw_trace_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        path = platform::trace_channel::socket_path();
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Viewer() {
        ::close(fd);
        std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    }
    void drain() const {
        char buf[4096];
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
    }
};

// Nanoseconds of one bare send of a trace-sized line to the viewer (best of 5 runs).
double bare_send_ns(const Viewer& v) {
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, v.path.c_str(), sizeof a.sun_path - 1);
    ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const std::string line = "kelpwave C: 1234: 1234: 20261214 090503: " + kText + "\t";
    double best = 1e18;
    for (int run = 0; run < 5; ++run) {
        constexpr int n = 200;
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) ::send(s, line.data(), line.size(), MSG_DONTWAIT);
        best =
            std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n);
        v.drain();
    }
    ::close(s);
    return best;
}

// Traces in batches of 200 (the viewer's queue is drained between batches, untimed)
// and reports the time of one against the bare send.
void run_against_send(benchmark::State& state, const Viewer& v) {
    const double base = bare_send_ns(v);
    double total_ns = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < 200; ++i) Trace_String(kText);
        total_ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        n += 200;
        state.PauseTiming();
        v.drain();
        state.ResumeTiming();
    }
    state.counters["x_bare_send"] = total_ns / static_cast<double>(std::max<int64_t>(n, 1)) / base;
}

void BM_TraceWithoutViewer(benchmark::State& state) {
    Viewer v;
    g_Trace_Searched = true;
    g_Trace_Window = 0;
    run_against_send(state, v);
}
BENCHMARK(BM_TraceWithoutViewer);

void BM_TraceToViewer(benchmark::State& state) {
    Viewer v;
    Reset_Trace_Window_Search();
    run_against_send(state, v);
    platform::trace_channel::disconnect();
    g_Trace_Window = 0;
    g_Trace_Searched = false;
}
BENCHMARK(BM_TraceToViewer);

}  // namespace

int main(int argc, char** argv) {
    return kw::bench::run_all(argc, argv);
}
