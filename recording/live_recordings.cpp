/*
 * Keeps process-wide tables, keyed by normalised path, of which file object is capturing a
 * recording and how often and with what text its header was written. File objects meet here
 * without knowing each other: a capture registers itself, others find it through capture_writer,
 * and header_written gives the count that HeaderCache later compares. The listener and the heat
 * lookup are hooks set from outside; an empty one is skipped.
 */
#include "recording/live_recordings.h"

#include <filesystem>
#include <map>

namespace kw::rec {
namespace {

// The same file under two spellings is one recording.
std::string key(const std::string& path) {
    std::error_code ec;
    // weakly_canonical also takes paths whose tail doesn't exist yet; when it fails, the path is
    // only tidied as text.
    const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::filesystem::path(path).lexically_normal().string() : p.string();
}

// Never destroyed: a file object that outlives main (obj_QX3_Player) releases its
// registration and counts its last header write here while the program ends.
std::map<std::string, cls_VideoFile_handler*>& writers() {
    static auto* m = new std::map<std::string, cls_VideoFile_handler*>();
    return *m;
}

struct Writes {
    uint64_t count = 0;
    std::string text;
};

std::map<std::string, Writes>& writes() {
    static auto* m = new std::map<std::string, Writes>();
    return *m;
}

}  // namespace

void register_capture(const std::string& path, cls_VideoFile_handler* writer) {
    // A writer holds one path at a time, so its earlier entry goes first.
    release_capture(writer);
    writers()[key(path)] = writer;
}

void release_capture(const cls_VideoFile_handler* writer) {
    std::erase_if(writers(), [writer](const auto& w) { return w.second == writer; });
}

cls_VideoFile_handler* capture_writer(const std::string& path) {
    if (writers().empty() || path.empty()) return nullptr;
    const auto it = writers().find(key(path));
    return it == writers().end() ? nullptr : it->second;
}

namespace {
HeaderWriteListener& header_write_listener() {
    static auto* l = new HeaderWriteListener();
    return *l;
}
}  // namespace

void set_header_write_listener(HeaderWriteListener listener) {
    header_write_listener() = std::move(listener);
}

uint64_t header_written(const std::string& path, const std::string& text) {
    Writes& w = writes()[key(path)];
    w.text = text;
    // Taken before the listener runs: a header write made inside it would raise the count, and the
    // caller needs the number of its own.
    const uint64_t count = ++w.count;
    if (header_write_listener()) header_write_listener()(path);
    return count;
}

uint64_t header_writes(const std::string& path) {
    const auto it = writes().find(key(path));
    return it == writes().end() ? 0 : it->second.count;
}

std::string last_header_written(const std::string& path) {
    const auto it = writes().find(key(path));
    return it == writes().end() ? std::string() : it->second.text;
}

namespace {
LiveHeatLookup& live_heat_lookup() {
    static auto* l = new LiveHeatLookup();
    return *l;
}
}  // namespace

void set_live_heat_lookup(LiveHeatLookup lookup) {
    live_heat_lookup() = std::move(lookup);
}

std::string live_heat(const std::string& path) {
    if (!live_heat_lookup() || path.empty()) return "";
    return live_heat_lookup()(path);
}

bool same_recording(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    // equivalent also matches hard links, which have different keys, but it needs existing files;
    // otherwise the keys decide.
    if (std::filesystem::equivalent(a, b, ec) && !ec) return true;
    return key(a) == key(b);
}

}  // namespace kw::rec
