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
#include <iterator>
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
// accepts the link's connections and writes each arrival into memory it shares with the
// program. It ends when the program's end of its order socket closes (any exit, also
// kill -9).

// Arrivals kept per watch: a client that sends more segments than this between two
// readings of the window thread has its older messages stamped with the oldest kept.
constexpr uint64_t kKept = 4096;
// Watches at once: the link's client, the one it replaces, and the connections accepted
// while the program is stopped, until it takes them; with all used, the keeper accepts
// no more until one ends.
constexpr int kSlots = 64;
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

// Listening sockets the keeper accepts from at once (one a link).
constexpr int kListeners = 4;
// Orders to the keeper: a listen order carries the listening socket and the end of a
// socket pair the keeper hands that socket's connections over; a drop ends a watch.
enum : uint32_t { kListen = 1, kDrop = 2 };
struct Order {
    uint32_t op;
    uint32_t slot;
    uint64_t gen;
};
// A connection the keeper accepted, handed over with its socket: the slot that has
// watched it since the accept.
struct Handed {
    uint32_t slot;
    uint32_t unused;
    uint64_t gen;
};
// The keeper's epoll tags: a slot's connection, the orders, a listening socket, the
// socket its connections are handed over.
constexpr uint64_t kOrdersTag = kSlots;
constexpr uint64_t kListenTag = kSlots + 1;
constexpr uint64_t kHandTag = kListenTag + kListeners;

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
// that it may run before the program's own start (or as a thread of the program). It
// accepts the link's connections itself, so that a connection made while the program is
// stopped is watched from its first byte; the program takes each one over the socket
// its listen order gave (with the slot watching it) and judges the peer as before.
// One datagram of `size` bytes into `data`, without waiting, with up to `count` (1 or 2)
// descriptors passed along it (SCM_RIGHTS, close-on-exec) into `fds`, which keep -1 where
// none came. Answers what recvmsg does; errno is its own on a failure.
ssize_t receive_with_fds(int socket, void* data, size_t size, int* fds, size_t count) {
    iovec io{data, size};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = CMSG_SPACE(count * sizeof(int));
    const ssize_t got = ::recvmsg(socket, &m, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got < 0) return got;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            std::memcpy(fds, CMSG_DATA(c),
                        std::min(count * sizeof(int), c->cmsg_len - CMSG_LEN(0)));
    return got;
}

void keep(int orders, Region* region, uint32_t kernel_tick) {
    const int poll = ::epoll_create1(EPOLL_CLOEXEC);
    if (poll < 0) return;
    epoll_event in{};
    in.events = EPOLLIN;
    in.data.u64 = kOrdersTag;
    if (::epoll_ctl(poll, EPOLL_CTL_ADD, orders, &in) != 0) return;
    int fds[kSlots];
    uint64_t gens[kSlots] = {}, counts[kSlots] = {}, bytes_noted[kSlots] = {}, seqs[kSlots] = {};
    // A slot's listener while its connection waits to be handed over; -1 once handed.
    int waiting[kSlots];
    bool used[kSlots] = {};
    int listeners[kListeners], hands[kListeners];
    bool hand_blocked[kListeners] = {};
    bool paused = false;  // every slot used: the connections wait in the kernel
    uint64_t accepted = 0;
    for (int& fd : fds) fd = -1;
    for (int& l : waiting) l = -1;
    for (int& fd : listeners) fd = -1;
    for (int& fd : hands) fd = -1;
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
    const auto listening = [&](bool on) {
        paused = !on;
        for (int l = 0; l < kListeners; ++l) {
            if (listeners[l] < 0) continue;
            epoll_event ev{};
            ev.events = on ? EPOLLIN : 0u;
            ev.data.u64 = kListenTag + static_cast<uint64_t>(l);
            ::epoll_ctl(poll, EPOLL_CTL_MOD, listeners[l], &ev);
        }
    };
    const auto drop = [&](int s) {
        if (!used[s]) return;
        if (fds[s] >= 0) {
            // Before the close: the program holds the socket too, so a close alone would
            // leave it in the poll.
            ::epoll_ctl(poll, EPOLL_CTL_DEL, fds[s], nullptr);
            ::close(fds[s]);
        }
        fds[s] = -1;
        waiting[s] = -1;
        used[s] = false;
        if (paused) listening(true);
    };
    const auto end_listener = [&](int l) {
        if (listeners[l] < 0) return;
        for (const int fd : {listeners[l], hands[l]}) {
            ::epoll_ctl(poll, EPOLL_CTL_DEL, fd, nullptr);
            ::close(fd);
        }
        listeners[l] = hands[l] = -1;
        hand_blocked[l] = false;
        for (int s = 0; s < kSlots; ++s)
            if (waiting[s] == l) drop(s);
    };
    // Hands listener l's waiting connections over, oldest first, while its socket takes them.
    const auto hand = [&](int l) {
        for (;;) {
            int s = -1;
            for (int k = 0; k < kSlots; ++k)
                if (waiting[k] == l && (s < 0 || seqs[k] < seqs[s])) s = k;
            if (s < 0) break;
            Handed h{static_cast<uint32_t>(s), 0, gens[s]};
            iovec io{&h, sizeof h};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr m{};
            m.msg_iov = &io;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&m);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &fds[s], sizeof(int));
            if (::sendmsg(hands[l], &m, MSG_DONTWAIT | MSG_NOSIGNAL) == sizeof h) {
                waiting[s] = -1;
                continue;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == ENOBUFS) {
                // The program has not taken the ones before (it is stopped): once it has.
                if (!hand_blocked[l]) {
                    epoll_event ev{};
                    ev.events = EPOLLOUT;
                    ev.data.u64 = kHandTag + static_cast<uint64_t>(l);
                    ::epoll_ctl(poll, EPOLL_CTL_MOD, hands[l], &ev);
                    hand_blocked[l] = true;
                }
                return;
            }
            end_listener(l);  // the program closed that listener
            return;
        }
        if (hand_blocked[l]) {
            epoll_event ev{};
            ev.events = 0;
            ev.data.u64 = kHandTag + static_cast<uint64_t>(l);
            ::epoll_ctl(poll, EPOLL_CTL_MOD, hands[l], &ev);
            hand_blocked[l] = false;
        }
    };
    const auto accept_from = [&](int l) {
        while (listeners[l] >= 0) {
            int s = 0;
            while (s < kSlots && used[s]) ++s;
            if (s == kSlots) {
                listening(false);
                return;
            }
            const int fd = ::accept4(listeners[l], nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EAGAIN || errno == EMFILE || errno == ENFILE || errno == ENOBUFS ||
                    errno == ENOMEM)
                    return;
                end_listener(l);  // shut down: the link stopped listening
                return;
            }
            used[s] = true;
            fds[s] = fd;
            gens[s] = (gens[s] + 1) & ((uint64_t{1} << (64 - kGenShift)) - 1);
            if (gens[s] == 0) gens[s] = 1;
            counts[s] = 0;
            bytes_noted[s] = 0;
            seqs[s] = ++accepted;
            waiting[s] = l;
            region->slot[s].last.store(gens[s] << kGenShift, std::memory_order_release);
            epoll_event watch{};
            watch.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
            watch.data.u64 = static_cast<uint64_t>(s);
            ::epoll_ctl(poll, EPOLL_CTL_ADD, fd, &watch);
            note(s);  // what came before the accept
        }
    };
    for (;;) {
        epoll_event ev[kSlots + 1 + 2 * kListeners];
        const int n = ::epoll_wait(poll, ev, static_cast<int>(std::size(ev)), -1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // Arrivals first: their moments are read the sooner.
        for (int k = 0; k < n; ++k)
            if (ev[k].data.u64 < kSlots) note(static_cast<int>(ev[k].data.u64));
        for (int k = 0; k < n; ++k) {
            const uint64_t which = ev[k].data.u64;
            if (which >= kListenTag && which < kHandTag) {
                const int l = static_cast<int>(which - kListenTag);
                if (ev[k].events & (EPOLLHUP | EPOLLERR)) {
                    end_listener(l);  // shut down: the link stopped listening
                    continue;
                }
                accept_from(l);
                if (listeners[l] >= 0) hand(l);
            } else if (which >= kHandTag) {
                const int l = static_cast<int>(which - kHandTag);
                if (listeners[l] < 0) continue;
                if (ev[k].events & (EPOLLHUP | EPOLLERR))
                    end_listener(l);
                else
                    hand(l);
            }
        }
        for (int k = 0; k < n; ++k) {
            if (ev[k].data.u64 != kOrdersTag) continue;
            for (;;) {
                Order order{};
                int given[2] = {-1, -1};
                const ssize_t got = receive_with_fds(orders, &order, sizeof order, given, 2);
                if (got == 0) return;  // the program has ended
                if (got < 0) {
                    if (errno == EINTR) continue;
                    if (errno == EAGAIN) break;
                    return;
                }
                if (got == sizeof order && order.op == kDrop && order.slot < kSlots &&
                    gens[order.slot] == order.gen && waiting[order.slot] < 0) {
                    drop(static_cast<int>(order.slot));
                    continue;
                }
                int l = 0;
                while (l < kListeners && listeners[l] >= 0) ++l;
                if (got != sizeof order || order.op != kListen || given[0] < 0 || given[1] < 0 ||
                    l == kListeners) {
                    for (const int fd : given)
                        if (fd >= 0) ::close(fd);
                    continue;
                }
                ::fcntl(given[0], F_SETFL, ::fcntl(given[0], F_GETFL) | O_NONBLOCK);
                listeners[l] = given[0];
                hands[l] = given[1];
                epoll_event listen_ev{};
                listen_ev.events = paused ? 0u : EPOLLIN;
                listen_ev.data.u64 = kListenTag + static_cast<uint64_t>(l);
                epoll_event hand_ev{};
                hand_ev.events = 0;  // its hang-up still comes
                hand_ev.data.u64 = kHandTag + static_cast<uint64_t>(l);
                if (::epoll_ctl(poll, EPOLL_CTL_ADD, given[0], &listen_ev) != 0 ||
                    ::epoll_ctl(poll, EPOLL_CTL_ADD, given[1], &hand_ev) != 0) {
                    end_listener(l);
                    continue;
                }
                if (!paused) accept_from(l);
                if (listeners[l] >= 0) hand(l);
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
    bool order(const Order& o, const int* fds, int count) {
        iovec io{const_cast<Order*>(&o), sizeof o};
        alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        if (count > 0) {
            m.msg_control = control;
            m.msg_controllen = CMSG_SPACE(static_cast<size_t>(count) * sizeof(int));
            cmsghdr* c = CMSG_FIRSTHDR(&m);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(static_cast<size_t>(count) * sizeof(int));
            std::memcpy(CMSG_DATA(c), fds, static_cast<size_t>(count) * sizeof(int));
        }
        const std::lock_guard<std::mutex> lock(m_);
        if (::sendmsg(orders, &m, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof o)) return true;
        // The keeper has gone (killed): its end is collected; the program stamps on its own.
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
        return false;
    }
    void drop(int s, uint64_t g) { order({kDrop, static_cast<uint32_t>(s), g}, nullptr, 0); }

  private:
    std::mutex m_;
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

ArrivalWatch::ArrivalWatch(int fd) : ArrivalWatch(fd, -1, 0) {}

ArrivalWatch::ArrivalWatch(int fd, int slot, uint64_t gen) : impl_(std::make_unique<Impl>()) {
    Impl& w = *impl_;
    w.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    w.slot = slot;
    w.gen = gen;
}

ArrivalWatch::~ArrivalWatch() {
    Impl& w = *impl_;
    if (w.slot >= 0) keeper().drop(w.slot, w.gen);
    if (w.fd >= 0) ::close(w.fd);
}

ArrivalWatch::Acceptor::~Acceptor() {
    stop();
}

bool ArrivalWatch::Acceptor::start(int listening) {
    stop();
    Keeper& k = keeper();
    int pair[2] = {-1, -1};
    if (!k.region || k.orders < 0 ||
        ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
        return false;
    const int given[2] = {listening, pair[1]};
    const bool ok = k.order({kListen, 0, 0}, given, 2);
    ::close(pair[1]);
    if (!ok) {
        ::close(pair[0]);
        return false;
    }
    listening_ = listening;
    handed_ = pair[0];
    return true;
}

void ArrivalWatch::Acceptor::stop() {
    if (handed_ < 0) return;
    // Shut down, the socket listens no more for the keeper's copy too (the port is free
    // at once); the keeper lets go of its copies when it sees it.
    ::shutdown(listening_, SHUT_RDWR);
    ::close(handed_);
    handed_ = listening_ = -1;
}

int ArrivalWatch::Acceptor::next(std::unique_ptr<ArrivalWatch>& watch) {
    while (handed_ >= 0) {
        Handed h{};
        int fd = -1;
        const ssize_t got = receive_with_fds(handed_, &h, sizeof h, &fd, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return -1;
        if (got <= 0) {
            // The keeper has gone: the caller accepts from here on.
            ::close(handed_);
            handed_ = listening_ = -1;
            lost_ = true;
            return -1;
        }
        if (fd < 0) continue;
        if (got != sizeof h || h.slot >= kSlots) {
            ::close(fd);
            continue;
        }
        watch.reset(new ArrivalWatch(fd, static_cast<int>(h.slot), h.gen));
        return fd;
    }
    return -1;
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
