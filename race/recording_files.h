#pragma once
// Recording file management around the replay window, as plain functions: the newest
// recordings of a folder, the name a rename answer gives, and a copy with progress.
#include <cstdint>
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

// Copies source to target through a temporary file beside the target, so that the target
// is either the whole copy or as it was. progress(done, total) is called after every
// chunk and once at the start. Raises on failure (the temporary file is removed).
void copy_with_progress(const std::string& source, const std::string& target,
                        const std::function<void(int64_t done, int64_t total)>& progress,
                        int64_t chunk = 1 << 20);

}  // namespace kw::viewer
