#include "platform/keep_awake.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::atomic<int> g_forks{0};

// Puts the environment back as it was.
class Environment {
  public:
    explicit Environment(const char* name) : name_(name) {
        const char* v = std::getenv(name);
        had_ = v != nullptr;
        if (had_) value_ = v;
    }
    ~Environment() {
        if (had_)
            ::setenv(name_, value_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

  private:
    const char* name_;
    std::string value_;
    bool had_ = false;
};

// No desktop service: the desktop's way does nothing, at once, and never fails; and it
// starts no process, not even when xdg-screensaver is there to start: a fork of the
// capturing program stalls its camera's thread (frames lost once a minute).
TEST(KeepAwake, WithoutADesktopServiceNothingIsStartedAndNothingFails) {
    static const bool counting = [] {
        return ::pthread_atfork([] { ++g_forks; }, nullptr, nullptr) == 0;
    }();
    ASSERT_TRUE(counting);
    const Environment path("PATH"), bus("DBUS_SESSION_BUS_ADDRESS");
    const std::filesystem::path bin =
        std::filesystem::temp_directory_path() / ("kw_keep_awake_" + std::to_string(::getpid()));
    std::filesystem::create_directories(bin);
    {
        std::ofstream tool(bin / "xdg-screensaver");
        tool << "#!/bin/sh\nexit 0\n";
    }
    std::filesystem::permissions(bin / "xdg-screensaver", std::filesystem::perms::owner_all);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("PATH", bin.c_str(), 1);
    platform::keep_awake::set_backend(nullptr);
    const int before = g_forks;
    for (int i = 0; i < 3; ++i) platform::keep_awake::poke("test");
    platform::keep_awake::release();
    EXPECT_EQ(g_forks - before, 0) << "a process was started";
    EXPECT_EQ(platform::keep_awake::desktop_method(), "none");
    std::filesystem::remove_all(bin);
}

}  // namespace
