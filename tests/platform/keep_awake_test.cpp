#include "platform/keep_awake.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// With neither a session bus nor xdg-screensaver the desktop's way does nothing, at once,
// and never fails.
TEST(KeepAwake, WithoutADesktopServiceNothingHappensAndNothingFails) {
    const char* path = std::getenv("PATH");
    const std::string saved_path = path ? path : "";
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved_bus = bus ? bus : "";
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("PATH", "/nonexistent", 1);
    platform::keep_awake::set_backend(nullptr);
    for (int i = 0; i < 3; ++i) platform::keep_awake::poke("test");
    platform::keep_awake::release();
    EXPECT_EQ(platform::keep_awake::desktop_method(), "none");
    ::setenv("PATH", saved_path.c_str(), 1);
    if (bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
}

}  // namespace
