#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace platform {
namespace {

std::atomic<ThreadPriority> g_most{ThreadPriority::realtime};
std::atomic<PriorityRefused> g_report{nullptr};
std::atomic<bool> g_reported{false};

ThreadPriority raise(ThreadPriority most) {
    if (most == ThreadPriority::unchanged) return ThreadPriority::unchanged;
    // Above every ordinary thread however loaded the machine, yet below the system's own
    // real-time work, and bounded by the kernel's real-time throttling.
    sched_param rr{};
    rr.sched_priority = sched_get_priority_min(SCHED_RR);
    if (most == ThreadPriority::realtime && rr.sched_priority >= 0 &&
        pthread_setschedparam(pthread_self(), SCHED_RR, &rr) == 0)
        return ThreadPriority::realtime;
    // Else nice: up to ten steps up from where the process runs, as far as RLIMIT_NICE or
    // the capability to raise it allows.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, tid);
    if (now == -1 && errno != 0) return ThreadPriority::unchanged;
    const int floor = std::max(now - 10, -20);
    for (int want = floor; want < now; ++want)
        if (::setpriority(PRIO_PROCESS, tid, want) == 0) return ThreadPriority::nicer;
    return ThreadPriority::unchanged;
}

}  // namespace

void on_priority_refused(PriorityRefused report) {
    g_report = report;
}

void limit_thread_priority(ThreadPriority most) {
    g_most = most;
}

ThreadPriority raise_this_thread(const char* thread) {
    const ThreadPriority most = g_most;
    const ThreadPriority got = raise(most);
    if (got != most && !g_reported.exchange(true))
        if (const PriorityRefused report = g_report) report(thread, got);
    return got;
}

}  // namespace platform
