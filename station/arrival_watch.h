#pragma once
#include <cstdint>
#include <memory>

namespace kw::station {

// Notes the tick at which a connected socket's bytes arrived, segment by segment, as the
// kernel saw them come, so that a message taken late (the window thread was busy, the
// whole program was stopped) keeps the moment it came. The noting is done by the
// arrival keeper, a small process of its own that a stop of the program does not stop
// (a thread of the program where it cannot be started).
class ArrivalWatch {
  public:
    // The program's own reading of a socket the keeper does not watch (`fd` not owned):
    // a connection accepted where the keeper does not accept.
    explicit ArrivalWatch(int fd);
    ~ArrivalWatch();
    ArrivalWatch(const ArrivalWatch&) = delete;
    ArrivalWatch& operator=(const ArrivalWatch&) = delete;
    // The tick at which the first `bytes` bytes of the connection had all arrived; false
    // when the watch has not seen them yet.
    bool arrived(uint64_t bytes, int32_t& tick);
    // The bytes seen to have arrived.
    uint64_t seen();
    // Starts the keeper ahead of the first watch, so that it is up when the first
    // connection's bytes come.
    static void prepare();

    // A listening socket whose connections the keeper accepts, each watched from the
    // moment the kernel has it (a connection made while the program is stopped included).
    class Acceptor {
      public:
        Acceptor() = default;
        ~Acceptor();
        Acceptor(const Acceptor&) = delete;
        Acceptor& operator=(const Acceptor&) = delete;
        // Hands the listening socket `listening` (not owned) to the keeper; false when
        // there is none (the caller then accepts).
        bool start(int listening);
        // Shuts the listening socket down: it listens for no one any more.
        void stop();
        // Readable when an accepted connection waits (or the keeper has gone); -1 when
        // not started.
        int ready_fd() const { return handed_; }
        // The next accepted connection: its socket (the caller's to close) and its watch;
        // -1 when none waits.
        int next(std::unique_ptr<ArrivalWatch>& watch);
        // The keeper has gone (killed): the caller accepts from now on.
        bool lost() const { return lost_; }

      private:
        int listening_ = -1;
        int handed_ = -1;
        bool lost_ = false;
    };

  private:
    ArrivalWatch(int fd, int slot, uint64_t gen);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The moment a connection's newest data segment came, from a reading of the kernel's age
// of it (`ago_ms`, tcp_info's last_data_recv) at `read_tick`; the one place a start PC's
// moment is worked out. `kernel_tick_ms` is the resolution of that age.
int32_t arrival_moment(int32_t read_tick, uint32_t ago_ms, uint32_t kernel_tick_ms);

}  // namespace kw::station
