/*
 * Stores text lines in a ring and rebuilds messages from a byte stream that arrives in pieces of
 * any size. The ring takes its size from the vector on each call, so lines added before Set_Lines
 * are ignored. The framer carries an unfinished message and its dropping state from one feed to
 * the next, until a "%", rest or clear ends them.
 */
#include "race/remote_text.h"

void Class_rolling_text::Set_Lines(int16_t n) {
    lines_.assign(static_cast<size_t>(n > 0 ? n : 0) + 1, std::string());
}

void Class_rolling_text::Add_Line(const std::string& text) {
    const auto size = static_cast<int16_t>(lines_.empty() ? 0 : lines_.size() - 1);
    if (size <= 0) return;
    ++newest_;
    if (newest_ > size) {
        newest_ = 1;
        full_ = true;
    }
    lines_[static_cast<size_t>(newest_)] = text;
}

int16_t Class_rolling_text::Num_Used_Lines() const {
    const auto size = static_cast<int16_t>(lines_.empty() ? 0 : lines_.size() - 1);
    return full_ ? size : newest_;
}

std::string Class_rolling_text::Text_line(int16_t i) const {
    const auto size = static_cast<int16_t>(lines_.empty() ? 0 : lines_.size() - 1);
    if (i < 1 || i > size) return {};
    int at = i;
    if (full_) {
        // With size 3 and four lines added, newest_ is 1: i = 1 gives slot 2, the oldest, and i =
        // 3 gives 4, which wraps to slot 1.
        at = newest_ + i;
        if (at > size) at -= size;
    }
    return lines_[static_cast<size_t>(at)];
}

namespace kw::station {

std::string Winsock_State_Text(int16_t state) {
    static const char* const texts[] = {
        "Closed",        "Open",       "Listening", "Connection pending", "Resolving host",
        "Host resolved", "Connecting", "Connected", "Peer closing",       "Error"};
    if (state >= 0 && state <= 9) return texts[state];
    return "Status : " + std::to_string(state);
}

MessageFramer::Result MessageFramer::feed(std::string_view bytes) {
    Result r;
    for (const char c : bytes) {
        if (c == '%') {
            if (dropping_)
                dropping_ = false;
            else
                r.messages.push_back(std::move(buffer_));
            buffer_.clear();
            continue;
        }
        if (dropping_) continue;
        // The test comes before the byte is stored: with a cap of 4, the fifth byte starts the
        // drop, and later ones are skipped above without being counted again.
        if (buffer_.size() >= max_) {
            buffer_.clear();
            buffer_.shrink_to_fit();
            dropping_ = true;
            ++r.oversized;
            continue;
        }
        buffer_.push_back(c);
    }
    return r;
}

std::string MessageFramer::rest() {
    std::string r = dropping_ ? std::string() : std::move(buffer_);
    clear();
    return r;
}

void MessageFramer::clear() {
    buffer_.clear();
    dropping_ = false;
}

bool holds_command(std::string_view message, std::string_view command) {
    return message.find(command) != std::string_view::npos;
}

}  // namespace kw::station
