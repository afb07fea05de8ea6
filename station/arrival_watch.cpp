#include "station/arrival_watch.h"

#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/clock.h"

namespace kw::station {

// The kernel counts the bytes a connection received (tcp_info's bytes_received, Linux
// 4.1 and later) and keeps the moment its last data segment came (last_data_recv, the
// milliseconds since then on the kernel's monotonic tick); both are read in one call, so
// the moment belongs to the count. The watch wakes at each arrival (edge-triggered) and
// notes them; the moment is the kernel's, so a stop of the whole program (a swap storm,
// a suspended laptop) between the arrival and the watch's reading moves nothing.
struct ArrivalWatch::Impl {
    struct Seen {
        uint64_t bytes;
        int32_t tick;
    };
    // Arrivals kept: a client that sends more often than this between two takes of the
    // window thread has its older messages stamped with the oldest arrival kept.
    static constexpr size_t kKept = 4096;
    int fd = -1, stop = -1, poll = -1;
    std::mutex m;
    std::deque<Seen> seen;
    std::thread thread;

    static bool received(int fd, uint64_t& bytes, uint32_t& ago_ms) {
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
            size < static_cast<socklen_t>(offsetof(tcp_info, tcpi_bytes_received) +
                                          sizeof info.tcpi_bytes_received))
            return false;  // a kernel that does not count them
        bytes = info.tcpi_bytes_received;
        ago_ms = info.tcpi_last_data_recv;
        return true;
    }
    void note() {
        uint64_t bytes = 0;
        uint32_t ago = 0;
        if (fd < 0 || !received(fd, bytes, ago)) return;
        int32_t tick = platform::clock::tick_ms();
        // The kernel's tick is the monotonic one the program's tick is read from; a test's
        // clock keeps the moment of the reading. The age counts whole kernel ticks, so it
        // may be up to one more than it was: one is taken off, so that the moment is never
        // before the bytes came (at most two kernel ticks after).
        if (platform::clock::tick_is_monotonic() && bytes > 0 && ago < kMaxAge)
            tick -= static_cast<int32_t>(ago > kernel_tick_ms() ? ago - kernel_tick_ms() : 0);
        const std::lock_guard<std::mutex> lock(m);
        if (!seen.empty() && seen.back().bytes >= bytes) return;
        seen.push_back({bytes, tick});
        if (seen.size() > kKept) seen.pop_front();
    }
    // The kernel's tick (jiffy) in ms, rounded up: the resolution of its coarse clock.
    static uint32_t kernel_tick_ms() {
        static const uint32_t ms = [] {
            timespec res{};
            if (::clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0) return 10u;  // HZ 100
            const int64_t ns = static_cast<int64_t>(res.tv_sec) * 1000000000 + res.tv_nsec;
            return static_cast<uint32_t>(std::clamp<int64_t>((ns + 999999) / 1000000, 1, 10));
        }();
        return ms;
    }
    // An age beyond this is not believed (the moment of the reading is kept).
    static constexpr uint32_t kMaxAge = 24u * 3600 * 1000;
    void run() {
        note();  // what came before the watch began
        epoll_event ev[2];
        for (;;) {
            const int n = ::epoll_wait(poll, ev, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            for (int k = 0; k < n; ++k)
                if (ev[k].data.fd == stop) return;
            note();
        }
    }
};

ArrivalWatch::ArrivalWatch(int fd) : impl_(std::make_unique<Impl>()) {
    Impl& w = *impl_;
    w.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    w.stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    w.poll = ::epoll_create1(EPOLL_CLOEXEC);
    if (w.fd < 0 || w.stop < 0 || w.poll < 0) return;
    epoll_event in{};
    in.events = EPOLLIN | EPOLLET;
    in.data.fd = w.fd;
    epoll_event stop{};
    stop.events = EPOLLIN;
    stop.data.fd = w.stop;
    if (::epoll_ctl(w.poll, EPOLL_CTL_ADD, w.fd, &in) != 0 ||
        ::epoll_ctl(w.poll, EPOLL_CTL_ADD, w.stop, &stop) != 0)
        return;
    w.thread = std::thread([&w] { w.run(); });
}

ArrivalWatch::~ArrivalWatch() {
    Impl& w = *impl_;
    if (w.thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto r = ::write(w.stop, &one, sizeof one);
        w.thread.join();
    }
    for (const int fd : {w.fd, w.stop, w.poll})
        if (fd >= 0) ::close(fd);
}

bool ArrivalWatch::arrived(uint64_t bytes, int32_t& tick) {
    Impl& w = *impl_;
    // The bytes may have been read before the watch woke (its wake is then lost with
    // them): the kernel still knows when they came.
    bool looked = false;
    {
        const std::lock_guard<std::mutex> lock(w.m);
        looked = !w.seen.empty() && w.seen.back().bytes >= bytes;
    }
    if (!looked) w.note();
    const std::lock_guard<std::mutex> lock(w.m);
    if (w.seen.empty() || w.seen.back().bytes < bytes) return false;
    // The first arrival that completed them.
    auto it = std::lower_bound(w.seen.begin(), w.seen.end(), bytes,
                               [](const Impl::Seen& s, uint64_t b) { return s.bytes < b; });
    tick = it->tick;
    return true;
}

uint64_t ArrivalWatch::seen() {
    Impl& w = *impl_;
    const std::lock_guard<std::mutex> lock(w.m);
    return w.seen.empty() ? 0 : w.seen.back().bytes;
}

}  // namespace kw::station
