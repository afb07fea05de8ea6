#pragma once
// A trace viewer for tests: a datagram socket bound at the trace path, as the viewer
// program binds it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace kw::test {

class TraceViewer {
  public:
    explicit TraceViewer(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~TraceViewer() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    TraceViewer(const TraceViewer&) = delete;
    TraceViewer& operator=(const TraceViewer&) = delete;

    // The next datagram, or "" when none waits.
    std::string receive() {
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    }
    // Whether a line received so far ends with text and its tab.
    bool received(const std::string& text) {
        for (std::string l; !(l = receive()).empty();) lines_.push_back(l);
        const std::string tail = ": " + text + "\t";
        for (const auto& l : lines_)
            if (l.size() >= tail.size() &&
                l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        return false;
    }

  private:
    std::string path_;
    int fd_;
    std::vector<std::string> lines_;
};

}  // namespace kw::test
