/*
 * Keeps one process-wide socket in g_fd, where -1 means not connected: connect fills it, send
 * writes through it and disconnect closes it, while listening tries a socket of its own and leaves
 * g_fd alone.
 */
#include "platform/trace_channel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace platform::trace_channel {
namespace {

int g_fd = -1;

// A non-blocking datagram socket connected to path, or -1.
int connect_to(const std::string& path) {
    sockaddr_un addr{};
    // A path as long as the field is refused as well, because the copy below includes the
    // terminating zero.
    if (path.size() >= sizeof addr.sun_path) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string socket_path() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path base =
        dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
    return (base / "kelpwave-trace").string();
}

bool listening(const std::string& path) {
    const int fd = connect_to(path);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool connect() {
    // Closes the earlier socket first, so connecting again neither leaks a descriptor nor keeps an
    // old viewer when the new attempt fails.
    disconnect();
    g_fd = connect_to(socket_path());
    return g_fd >= 0;
}

bool send(std::string_view line) {
    if (g_fd < 0) return false;
    return ::send(g_fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
           static_cast<ssize_t>(line.size());
}

void disconnect() {
    if (g_fd >= 0) ::close(g_fd);
    g_fd = -1;
}

}  // namespace platform::trace_channel
