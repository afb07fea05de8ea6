#pragma once
// One writer for a recording's header. A recording being captured is written by the
// capturing file object alone: it registers the path for the length of the capture, and
// another file object's header write on that path goes to it. And every header write is
// counted by path, so that a file object whose recording's header was written by
// another since it read it merges its changes into the header on disk.
#include <cstdint>
#include <functional>
#include <string>

class cls_VideoFile_handler;

namespace kw::rec {

// The capturing file object writes `path` from now until release_capture.
void register_capture(const std::string& path, cls_VideoFile_handler* writer);
void release_capture(const cls_VideoFile_handler* writer);
// The file object capturing `path`, nullptr when none.
cls_VideoFile_handler* capture_writer(const std::string& path);

// Counts a header write of `path` with its text and gives the new count.
uint64_t header_written(const std::string& path, const std::string& text);
// Header writes of `path` in this run.
uint64_t header_writes(const std::string& path);
// The header text this run last wrote into `path` (empty when none).
std::string last_header_written(const std::string& path);

// Told of every header write of this run, after it, with the path written (on the
// writing thread). A window showing that recording through another file object reads it
// again: its start, its results, what the times it shows count from.
using HeaderWriteListener = std::function<void(const std::string& path)>;
void set_header_write_listener(HeaderWriteListener listener);

// The heats of the capture window not finished keep their recordings under their names:
// the capture window answers, for a recording's path, the heat whose it is ("heat A-1,
// panel 2"), empty when none. Set by the capture window while it exists.
using LiveHeatLookup = std::function<std::string(const std::string& path)>;
void set_live_heat_lookup(LiveHeatLookup lookup);
// The heat not finished whose recording `path` is, empty when none.
std::string live_heat(const std::string& path);
// Whether two paths name the same recording.
bool same_recording(const std::string& a, const std::string& b);

}  // namespace kw::rec
