#pragma once
#include <cstdint>
#include <memory>

namespace kw::station {

// Watches a connected socket on a thread of its own and notes the tick at which its
// bytes arrived, as the kernel saw them come, so that a message taken late (the window
// thread was busy, the whole program was stopped) keeps the moment it came.
class ArrivalWatch {
  public:
    // Watches the socket `fd` (not owned; it is duplicated).
    explicit ArrivalWatch(int fd);
    ~ArrivalWatch();
    ArrivalWatch(const ArrivalWatch&) = delete;
    ArrivalWatch& operator=(const ArrivalWatch&) = delete;
    // The tick at which the first `bytes` bytes of the connection had all arrived; false
    // when the watch has not seen them yet.
    bool arrived(uint64_t bytes, int32_t& tick);
    // The bytes seen to have arrived.
    uint64_t seen();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kw::station
