#include "station/arrival_watch.h"

#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace kw::station {
namespace {

// The kernel counts the bytes a connection received (tcp_info's bytes_received, Linux
// 4.1 and later) and keeps the moment its newest data segment came (last_data_recv, the
// milliseconds since then on the kernel's monotonic tick); both are read in one call, so
// the moment belongs to the count. Read at each arrival, that is the moment of each
// segment. Nothing else keeps it: segments that wait unread in the socket are merged,
// and a merged one carries the newest segment's receive timestamp (SO_TIMESTAMPNS), so
// the reading must be done as they come, by something a stop of the program does not
// stop: the arrival keeper, a process of its own (started once, in a session of its own),
// writes each arrival into memory it shares with the program. It ends when the
// program's end of its order socket closes (any exit, also kill -9).

// Arrivals kept per watch: a client that sends more segments than this between two
// readings of the window thread has its older messages stamped with the oldest kept.
constexpr uint64_t kKept = 4096;
// Watches at once (the link has its client and, for a moment, the one it replaces).
constexpr int kSlots = 16;
// An entry's number: the watch's generation above this many bits, the arrival's count
// below.
constexpr int kGenShift = 40;
constexpr uint64_t kCountMask = (uint64_t{1} << kGenShift) - 1;
// An age beyond this is not believed (the moment of the reading is kept).
constexpr uint32_t kMaxAge = 24u * 3600 * 1000;

struct Entry {
    std::atomic<uint64_t> no{
        0};  // written last: the entry is whole when it is read alike before and after
    std::atomic<uint64_t> bytes{0};
    std::atomic<int32_t> tick{0};
};
struct Slot {
    std::atomic<uint64_t> last{0};  // the number of the newest entry
    Entry e[kKept];
};
struct Region {
    Slot slot[kSlots];
};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

// Orders to the keeper; a watch's order carries the socket.
enum : uint32_t { kWatch = 1, kDrop = 2 };
struct Order {
    uint32_t op;
    uint32_t slot;
    uint64_t gen;
};

int32_t monotonic_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 +
                                                      static_cast<uint64_t>(ts.tv_nsec) / 1000000));
}

bool received(int fd, uint64_t& bytes, uint32_t& ago_ms) {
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

// The kernel's tick (jiffy) in ms, rounded up: the resolution of its coarse clock.
uint32_t kernel_tick_ms() {
    timespec res{};
    if (::clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0) return 10;  // HZ 100
    const int64_t ns = static_cast<int64_t>(res.tv_sec) * 1000000000 + res.tv_nsec;
    return static_cast<uint32_t>(std::clamp<int64_t>((ns + 999999) / 1000000, 1, 10));
}

// The keeper's loop: plain system calls on its own stack and the shared memory only, so
// that it may run before the program's own start (or as a thread of the program).
void keep(int orders, Region* region, uint32_t kernel_tick) {
    const int poll = ::epoll_create1(EPOLL_CLOEXEC);
    if (poll < 0) return;
    epoll_event in{};
    in.events = EPOLLIN;
    in.data.u64 = kSlots;
    if (::epoll_ctl(poll, EPOLL_CTL_ADD, orders, &in) != 0) return;
    int fds[kSlots];
    uint64_t gens[kSlots] = {}, counts[kSlots] = {}, bytes_noted[kSlots] = {};
    for (int& fd : fds) fd = -1;
    const auto note = [&](int s) {
        uint64_t bytes = 0;
        uint32_t ago = 0;
        if (fds[s] < 0 || !received(fds[s], bytes, ago) || bytes == 0 || bytes <= bytes_noted[s])
            return;
        bytes_noted[s] = bytes;
        const uint64_t no = (gens[s] << kGenShift) | (++counts[s] & kCountMask);
        Entry& e = region->slot[s].e[counts[s] % kKept];
        e.no.store(0, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        e.bytes.store(bytes, std::memory_order_relaxed);
        e.tick.store(arrival_moment(monotonic_ms(), ago, kernel_tick), std::memory_order_relaxed);
        e.no.store(no, std::memory_order_release);
        region->slot[s].last.store(no, std::memory_order_release);
    };
    const auto drop = [&](int s) {
        if (fds[s] < 0) return;
        // Before the close: the program holds the socket too, so a close alone would
        // leave it in the poll.
        ::epoll_ctl(poll, EPOLL_CTL_DEL, fds[s], nullptr);
        ::close(fds[s]);
        fds[s] = -1;
    };
    for (;;) {
        epoll_event ev[kSlots + 1];
        const int n = ::epoll_wait(poll, ev, kSlots + 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (int k = 0; k < n; ++k) {
            const uint64_t which = ev[k].data.u64;
            if (which < kSlots) {
                note(static_cast<int>(which));
                continue;
            }
            for (;;) {
                Order order{};
                iovec io{&order, sizeof order};
                alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
                msghdr m{};
                m.msg_iov = &io;
                m.msg_iovlen = 1;
                m.msg_control = control;
                m.msg_controllen = sizeof control;
                const ssize_t got = ::recvmsg(orders, &m, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
                if (got == 0) return;  // the program has ended
                if (got < 0) {
                    if (errno == EINTR) continue;
                    if (errno == EAGAIN) break;
                    return;
                }
                int fd = -1;
                for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
                    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                        std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
                if (got != sizeof order || order.slot >= kSlots) {
                    if (fd >= 0) ::close(fd);
                    continue;
                }
                const int s = static_cast<int>(order.slot);
                drop(s);
                if (order.op != kWatch || fd < 0) {
                    if (fd >= 0) ::close(fd);
                    continue;
                }
                fds[s] = fd;
                gens[s] = order.gen;
                counts[s] = 0;
                bytes_noted[s] = 0;
                region->slot[s].last.store(order.gen << kGenShift, std::memory_order_release);
                epoll_event watch{};
                watch.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
                watch.data.u64 = order.slot;
                if (::epoll_ctl(poll, EPOLL_CTL_ADD, fd, &watch) != 0) {
                    ::close(fd);
                    fds[s] = -1;
                    continue;
                }
                note(s);  // what came before the watch began
            }
        }
    }
}

// The keeper runs as this program again, started with KW_ARRIVAL_KEEPER=1, the shared
// memory on descriptor 3 and its order socket on 4: a fresh image, so that it holds none
// of the program's memory (a forked copy would keep every page the program writes later
// twice), and it enters here, before the program's own start.
constexpr int kKeeperMemory = 3;
constexpr int kKeeperOrders = 4;
constexpr const char* kKeeperVariable = "KW_ARRIVAL_KEEPER";

__attribute__((constructor(101))) void enter_keeper() {
    const char* asked = std::getenv(kKeeperVariable);
    if (!asked || std::strcmp(asked, "1") != 0) return;
    void* mem =
        ::mmap(nullptr, sizeof(Region), PROT_READ | PROT_WRITE, MAP_SHARED, kKeeperMemory, 0);
    if (mem == MAP_FAILED) ::_exit(1);
    ::close(kKeeperMemory);
    for (int fd = 0; fd <= 2; ++fd) ::close(fd);
    ::syscall(SYS_close_range, static_cast<unsigned>(kKeeperOrders + 1), ~0u, 0u);
    ::prctl(PR_SET_NAME, "kw-arrivals", 0, 0, 0);
    keep(kKeeperOrders, static_cast<Region*>(mem), kernel_tick_ms());
    ::_exit(0);
}

// The program's side of the keeper: never destroyed, as watches may end at an exit.
struct Keeper {
    Region* region = nullptr;
    int orders = -1;
    pid_t pid = -1;
    uint32_t kernel_tick = 10;
    std::mutex m;
    bool used[kSlots] = {};
    uint64_t gen[kSlots] = {};

    Keeper() {
        kernel_tick = kernel_tick_ms();
        const int mem = ::memfd_create("kw-arrivals", MFD_CLOEXEC);
        if (mem < 0) return;
        void* at = MAP_FAILED;
        if (::ftruncate(mem, sizeof(Region)) == 0)
            at = ::mmap(nullptr, sizeof(Region), PROT_READ | PROT_WRITE, MAP_SHARED, mem, 0);
        int pair[2] = {-1, -1};
        if (at == MAP_FAILED ||
            ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            ::close(mem);
            return;
        }
        region = new (at) Region();
        orders = pair[0];
        if (spawn(mem, pair[1])) {
            ::close(mem);
            ::close(pair[1]);
            return;
        }
        ::close(mem);
        // No process to be had: a thread of the program's own (a stop of the whole
        // program then stops it too).
        std::thread([fd = pair[1], r = region, t = kernel_tick] { keep(fd, r, t); }).detach();
    }
    // Starts the keeper in a session of its own (a stop of the program's process group
    // or terminal stops it not), with the default signal actions and none blocked.
    bool spawn(int mem, int theirs) {
        // Above the numbers the keeper gets them at, so that each move clears the
        // close-on-exec flag.
        const int mem_high = ::fcntl(mem, F_DUPFD_CLOEXEC, 10);
        const int orders_high = ::fcntl(theirs, F_DUPFD_CLOEXEC, 10);
        posix_spawn_file_actions_t moves;
        posix_spawnattr_t attr;
        ::posix_spawn_file_actions_init(&moves);
        ::posix_spawnattr_init(&attr);
        ::posix_spawn_file_actions_adddup2(&moves, mem_high, kKeeperMemory);
        ::posix_spawn_file_actions_adddup2(&moves, orders_high, kKeeperOrders);
        sigset_t all, none;
        ::sigfillset(&all);
        ::sigemptyset(&none);
        ::posix_spawnattr_setsigdefault(&attr, &all);
        ::posix_spawnattr_setsigmask(&attr, &none);
        ::posix_spawnattr_setflags(
            &attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        std::vector<std::string> env{std::string(kKeeperVariable) + "=1"};
        for (char** e = environ; e && *e; ++e)
            if (std::strncmp(*e, kKeeperVariable, std::strlen(kKeeperVariable)) != 0)
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char name[] = "kw-arrivals";
        char* argv[] = {name, nullptr};
        const bool ok =
            mem_high >= 0 && orders_high >= 0 &&
            ::posix_spawn(&pid, "/proc/self/exe", &moves, &attr, argv, envp.data()) == 0;
        ::posix_spawn_file_actions_destroy(&moves);
        ::posix_spawnattr_destroy(&attr);
        for (const int fd : {mem_high, orders_high})
            if (fd >= 0) ::close(fd);
        return ok;
    }
    bool order(const Order& o, int fd) {
        iovec io{const_cast<Order*>(&o), sizeof o};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        if (fd >= 0) {
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&m);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof fd);
            std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        }
        if (::sendmsg(orders, &m, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof o)) return true;
        // The keeper has gone (killed): its end is collected; the program stamps on its own.
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
        return false;
    }
    // A slot watching `fd`, and its generation; -1 when none.
    int watch(int fd, uint64_t& g) {
        if (!region || orders < 0) return -1;
        const std::lock_guard<std::mutex> lock(m);
        for (int s = 0; s < kSlots; ++s) {
            if (used[s]) continue;
            g = gen[s] = (gen[s] + 1) & ((uint64_t{1} << (64 - kGenShift)) - 1);
            if (g == 0) g = gen[s] = 1;
            if (!order({kWatch, static_cast<uint32_t>(s), g}, fd)) return -1;
            used[s] = true;
            return s;
        }
        return -1;
    }
    void drop(int s) {
        const std::lock_guard<std::mutex> lock(m);
        order({kDrop, static_cast<uint32_t>(s), 0}, -1);
        used[s] = false;
    }
};

Keeper& keeper() {
    static auto* k = new Keeper();
    return *k;
}

}  // namespace

int32_t arrival_moment(int32_t read_tick, uint32_t ago_ms, uint32_t kernel_tick_ms) {
    if (ago_ms >= kMaxAge) return read_tick;
    // The age counts whole kernel ticks, so it may be up to one more than it was: one is
    // taken off, so that the moment is never before the bytes came (at most two kernel
    // ticks after).
    const uint32_t age = ago_ms > kernel_tick_ms ? ago_ms - kernel_tick_ms : 0;
    return static_cast<int32_t>(static_cast<uint32_t>(read_tick) - age);
}

struct ArrivalWatch::Impl {
    struct Seen {
        uint64_t bytes;
        int32_t tick;
    };
    int fd = -1;  // the program's own reading, when the keeper has not noted the bytes yet
    int slot = -1;
    uint64_t gen = 0;
    uint64_t read = 0;  // the keeper's entries taken
    std::mutex m;
    std::deque<Seen> seen;

    void push(uint64_t bytes, int32_t tick) {
        if (!seen.empty() && seen.back().bytes >= bytes) return;
        seen.push_back({bytes, tick});
        if (seen.size() > kKept) seen.pop_front();
    }
    // Takes the keeper's new entries. A test's clock keeps the moment they are taken.
    void sync() {
        if (slot < 0) return;
        const Slot& sl = keeper().region->slot[slot];
        const uint64_t last = sl.last.load(std::memory_order_acquire);
        if ((last >> kGenShift) != gen) return;  // the keeper has not begun this watch
        const uint64_t newest = last & kCountMask;
        const bool real = platform::clock::tick_is_monotonic();
        for (uint64_t k = std::max(read + 1, newest >= kKept ? newest - kKept + 1 : 1); k <= newest;
             ++k) {
            const Entry& e = sl.e[k % kKept];
            const uint64_t no = (gen << kGenShift) | k;
            if (e.no.load(std::memory_order_acquire) != no) continue;
            const uint64_t bytes = e.bytes.load(std::memory_order_relaxed);
            const int32_t tick = e.tick.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (e.no.load(std::memory_order_relaxed) != no) continue;  // overwritten meanwhile
            push(bytes, real ? tick : platform::clock::tick_ms());
        }
        read = std::max(read, newest);
    }
    void note_now() {
        uint64_t bytes = 0;
        uint32_t ago = 0;
        if (fd < 0 || !received(fd, bytes, ago) || bytes == 0) return;
        const int32_t now = platform::clock::tick_ms();
        push(bytes, platform::clock::tick_is_monotonic()
                        ? arrival_moment(now, ago, keeper().kernel_tick)
                        : now);
    }
};

ArrivalWatch::ArrivalWatch(int fd) : impl_(std::make_unique<Impl>()) {
    Impl& w = *impl_;
    w.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    w.slot = keeper().watch(fd, w.gen);
}

ArrivalWatch::~ArrivalWatch() {
    Impl& w = *impl_;
    if (w.slot >= 0) keeper().drop(w.slot);
    if (w.fd >= 0) ::close(w.fd);
}

bool ArrivalWatch::arrived(uint64_t bytes, int32_t& tick) {
    Impl& w = *impl_;
    const std::lock_guard<std::mutex> lock(w.m);
    w.sync();
    // The keeper may not have woken yet (the window thread read the bytes first): the
    // kernel still knows when the newest came.
    if (w.seen.empty() || w.seen.back().bytes < bytes) w.note_now();
    if (w.seen.empty() || w.seen.back().bytes < bytes) return false;
    // The first arrival that completed them.
    auto it = std::lower_bound(w.seen.begin(), w.seen.end(), bytes,
                               [](const Impl::Seen& s, uint64_t b) { return s.bytes < b; });
    tick = it->tick;
    return true;
}

void ArrivalWatch::prepare() {
    keeper();
}

uint64_t ArrivalWatch::seen() {
    Impl& w = *impl_;
    const std::lock_guard<std::mutex> lock(w.m);
    w.sync();
    return w.seen.empty() ? 0 : w.seen.back().bytes;
}

}  // namespace kw::station
