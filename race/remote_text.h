#pragma once
// The plain rules of the remote start link: the ten-line message buffers, the socket
// state texts, the framing of what the start PC sends (messages ended by "%") and the
// commands it holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A ring buffer of text lines, numbered from 1; the oldest line is dropped when full.
class Class_rolling_text {
  public:
    // Room for lines 1..n, all empty; the newest number and the full flag stay.
    void Set_Lines(int16_t n);
    void Add_Line(const std::string& text);
    int16_t Num_Used_Lines() const;
    // Line i in age order, oldest first (1..Num_Used_Lines); empty outside.
    std::string Text_line(int16_t i) const;

  private:
    std::vector<std::string> lines_;  // index 0 unused
    int16_t newest_ = 0;
    bool full_ = false;
};

namespace kw::station {

// The text shown for a socket state number (0 "Closed" .. 9 "Error").
std::string Winsock_State_Text(int16_t state);

// Cuts the received byte stream into messages at each "%". A message longer than the
// cap is dropped whole (up to its "%"), so no sender can make the buffer grow.
class MessageFramer {
  public:
    static constexpr size_t kMaxMessage = 4096;
    explicit MessageFramer(size_t max_message = kMaxMessage) : max_(max_message) {}

    struct Result {
        std::vector<std::string> messages;  // complete messages in their order, no "%"
        int oversized = 0;                  // messages dropped for their length
    };
    Result feed(std::string_view bytes);
    // The text after the last "%" (the sender closed without one), and empty then; none
    // while inside an oversized message.
    std::string rest();
    void clear();
    size_t buffered() const { return buffer_.size(); }

  private:
    size_t max_;
    std::string buffer_;
    bool dropping_ = false;  // inside an oversized message until its "%"
};

// Whether a received message holds the command anywhere, case-sensitive: a start PC
// may put its clock time or other text around it ("12:00:01 Kelpwave Start").
bool holds_command(std::string_view message, std::string_view command);

}  // namespace kw::station
