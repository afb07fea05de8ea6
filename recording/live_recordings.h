#pragma once
// One writer for a recording's header. A recording being captured is written by the
// capturing file object alone: it registers the path for the length of the capture, and
// another file object's header write on that path goes to it. And every header write is
// counted by path, so that a file object whose recording's header was written by
// another since it read it merges its changes into the header on disk.
#include <cstdint>
#include <string>

class cls_VideoFile_handler;

namespace kw::rec {

// The capturing file object writes `path` from now until release_capture.
void register_capture(const std::string& path, cls_VideoFile_handler* writer);
void release_capture(const cls_VideoFile_handler* writer);
// The file object capturing `path`, nullptr when none.
cls_VideoFile_handler* capture_writer(const std::string& path);

// Counts a header write of `path` and gives the new count.
uint64_t header_written(const std::string& path);
// Header writes of `path` in this run.
uint64_t header_writes(const std::string& path);

}  // namespace kw::rec
