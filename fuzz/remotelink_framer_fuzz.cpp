// Feeds arbitrary bytes, in arbitrary pieces, to the remote link's message framer. The
// messages must not depend on how the bytes arrived, none may hold the "%" or pass the
// cap, and the messages as the link shows them (Windows-1252 read as UTF-8), sent again
// as the link sends, must come back as the same messages.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp1252.h"
#include "race/remote_text.h"

namespace {

std::vector<std::string> frame(std::string_view bytes, size_t piece, size_t max, int& oversized) {
    kw::station::MessageFramer f(max);
    std::vector<std::string> out;
    oversized = 0;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        auto r = f.feed(bytes.substr(at, piece));
        oversized += r.oversized;
        for (auto& m : r.messages) out.push_back(std::move(m));
    }
    if (f.buffered() > max) std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte picks the size of the pieces, the second a small cap or the real one.
    const size_t piece = 1 + data[0] % 64;
    const size_t max = data[1] & 1 ? kw::station::MessageFramer::kMaxMessage : 1 + data[1] % 32;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    int oversized_whole = 0, oversized_pieces = 0;
    const auto whole = frame(bytes, bytes.size() ? bytes.size() : 1, max, oversized_whole);
    const auto pieces = frame(bytes, piece, max, oversized_pieces);
    if (whole != pieces || oversized_whole != oversized_pieces) std::abort();

    std::string again;
    for (const auto& m : whole) {
        if (m.find('%') != std::string::npos || m.size() > max) std::abort();
        const std::string shown = platform::cp1252::to_utf8(m);
        if (platform::cp1252::from_utf8(shown) != m) std::abort();  // the text as it came
        again += platform::cp1252::from_utf8(shown) + "%";
    }
    int oversized_again = 0;
    if (frame(again, piece, max, oversized_again) != whole || oversized_again != 0) std::abort();
    (void)kw::station::holds_command(bytes, "Kelpwave Start");
    return 0;
}
