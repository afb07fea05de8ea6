#pragma once
// Recording file management around the replay window, as plain functions: the newest
// recordings of a folder, the name a rename answer gives, and a copy with progress.
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kw::viewer {

// Recordings smaller than this or of another suffix are not listed.
inline constexpr int64_t kListedRecordingMinSize = 1048576;

// Sorts largest text first.
void BubbleSort(std::vector<std::string>& list);

// One entry per file of the folder: a recording ("qx3", exactly, over 1 MiB) gives its
// last-modified time "yyyy-mm-dd hh:nn:ss" followed by its name, any other file an empty
// entry; sorted newest first, empty entries last. No list for an empty or missing folder
// or one without files. A folder that cannot be read raises.
std::optional<std::vector<std::string>> fso_Youngest_files(const std::string& folder);

// The path a rename answer names: a suffix ".qx3" added when the answer has none; a
// relative answer is taken in the recording's own folder.
std::string rename_target(const std::string& old_path, const std::string& answer);

// A copy of source to target in steps, through a temporary file beside the target
// ("<target>.copying"), so that the target is either the whole copy or as it was. A copy
// that fails or is dropped before its end removes the temporary file.
class FileCopy {
  public:
    // Opens both files; raises when either cannot be opened.
    FileCopy(const std::string& source, const std::string& target);
    ~FileCopy();
    FileCopy(const FileCopy&) = delete;
    FileCopy& operator=(const FileCopy&) = delete;
    // Copies up to chunk bytes; the step that copies the last byte puts the copy in the
    // target's place. Raises on failure.
    void step(int64_t chunk = 1 << 20);
    bool done() const { return done_; }
    int64_t copied() const { return copied_; }
    int64_t total() const { return total_; }

  private:
    void fail();
    std::ifstream in_;
    std::ofstream out_;
    std::string target_, temp_;
    std::vector<char> buffer_;
    int64_t total_ = 0, copied_ = 0;
    bool done_ = false;
};

// A whole FileCopy: progress(done, total) is called after every chunk and once at the
// start. Raises on failure (the temporary file is removed).
void copy_with_progress(const std::string& source, const std::string& target,
                        const std::function<void(int64_t done, int64_t total)>& progress,
                        int64_t chunk = 1 << 20);

}  // namespace kw::viewer
