// A thread refused its raised priority is told of once.
#include "platform/thread_priority.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

int g_report_fd = -1;

void report(const char* thread, platform::ThreadPriority got) {
    const std::string line =
        std::string(thread) + " " + std::to_string(static_cast<int>(got)) + "\n";
    [[maybe_unused]] const ssize_t r = ::write(g_report_fd, line.data(), line.size());
}

// What is left to a user without the right to raise: no CAP_SYS_NICE, no real-time or
// nice allowance.
void as_a_plain_user() {
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &head, data) == 0) {
        data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
        data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
        ::syscall(SYS_capset, &head, data);
    }
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_RTPRIO, &none);
    ::setrlimit(RLIMIT_NICE, &none);
}

// Refused for two threads, in a child of its own (the rights given up stay given up):
// one report, naming the first thread and the plain priority it runs at.
TEST(ThreadPriority, ARefusedRaiseIsToldOnce) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        g_report_fd = fds[1];
        as_a_plain_user();
        platform::on_priority_refused(report);
        const platform::ThreadPriority first = platform::raise_this_thread("the frame intake");
        std::thread([] { platform::raise_this_thread("the hold watch"); }).join();
        ::_exit(first == platform::ThreadPriority::unchanged ? 0 : 1);
    }
    ::close(fds[1]);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the raise was not refused";
    EXPECT_EQ(got, "the frame intake 0\n");
}

}  // namespace
