/*
 * Guards work on the shared open file: a check that it is open, and a write that tries to undo
 * itself on failure.
 */
#include "recording/open_recording.h"

#include "platform/vb_error.h"

namespace kw::rec {

void OpenRecording::need_open(const char* what) const {
    if (!file.is_open()) throw platform::VbError(52, what, "Bad file name or number");
}

void OpenRecording::write_or_restore(int64_t position, const uint8_t* data, size_t n,
                                     const char* what) {
    const int64_t old_length = file.length();
    std::vector<uint8_t> before(n);
    file.seek(position);
    // Near the end there is less to save: 20 bytes at position 91 of a 100-byte file save 10, and
    // the truncation below drops what was appended.
    before.resize(file.read(before.data(), n));
    file.seek(position);
    if (file.write(data, n)) return;
    // Taken before the restoring write can change it.
    const std::string why = file.error_text();
    file.seek(position);
    file.write(before.data(), before.size());
    if (file.length() > old_length) file.truncate(old_length);
    throw platform::VbError(75, what, "Path/File access error: " + why);
}

}  // namespace kw::rec
