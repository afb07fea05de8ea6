// Opening recordings by their format, and renaming the open recording.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/trace.h"
#include "platform/dialogs.h"
#include "platform/vb_error.h"
#include "recording/video_file_handler.h"

namespace {

std::string upper(std::string s) {
    // toupper needs a value in the range of unsigned char; a negative plain char would be
    // undefined behaviour.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

std::string suffix_of_path(const std::string& path) {
    // A dot counts only in the last path part: "/a.b/clip" has its dot at 2 and its last slash at
    // 4 and gives an empty suffix, while "/a.b/clip.v2.qx3" gives "qx3".
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot + 1);
}

}  // namespace

namespace kw {

bool file_is_read_only(const std::string& path) {
    struct stat st {};
    // A file that can't be examined counts as not read-only.
    if (::stat(path.c_str(), &st) != 0) return false;
    // Both tests are needed: access lets root write whatever the mode bits say, and the owner's
    // bit alone misses a read-only mount or another user's file.
    return (st.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0;
}

}  // namespace kw

bool cls_VideoFile_handler::Open_File(const std::string& file_name, int32_t) {
    bool opened = false;
    try {
        Trace_String("*Open_File " + file_name);
        // The old recording is closed while its format object and path are still in place; only
        // then are they replaced.
        Close_File();
        format_.emplace<std::monostate>();
        File_name(file_name);
        // The copy in memory belonged to the file before.
        rec_.in_memory = false;
        rec_.memory_copy.clear();
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file_name, ec)) {
            Trace_String("*Open_File file not found: " + file_name);
            return false;
        }
        // 99 bytes are refused and 100 pass. With g_Error_Trapping off, the message is shown and
        // the opening goes on.
        if (std::filesystem::file_size(file_name, ec) < 100) {
            platform::dialogs::MsgBox("Corrupt file, (Invalid file length)");
            Trace_String("*Open_File invalid file length");
            if (g_Error_Trapping) return false;
        }
        rec_.suffix = suffix_of_path(file_name);
        Trace_String("*Open_File suffix = " + rec_.suffix);
        const std::string known = upper(rec_.suffix);
        if (known != "AVI" && known != "QX1" && known != "SDV" && known != "DV" && known != "QX3" &&
            known != "QX2") {
            platform::dialogs::MsgBox("cls_AVI_handler can't open this file type! " + file_name);
            Trace_String("*Open_File unknown file type");
            return false;
        }
        rec_.read_only = kw::file_is_read_only(file_name);
        // The known suffixes pass in any case, but each format is set up only under its
        // own suffix as written: ".QX3" or ".Dv" is not opened here.
        const std::string& suffix = rec_.suffix;
        if (suffix == "qx3") {
            opened = Open_RGB_File();
        } else if (suffix == "qx1" || suffix == "qx2") {
            opened = open_qx_multistream();
        } else if (suffix == "dv") {
            opened = open_raw_dv();
        } else if (suffix == "sdv") {
            opened = open_sdv();
        } else {
            // AVI files, and known suffixes in another case, are not opened here.
            Trace_String("*Open_File no reader for suffix " + rec_.suffix);
        }
        // Multiplied in 64 bits and clamped, since the product can pass 32 bits: 60,000,000 frames
        // of period 40 give 2,400,000,000, which is held at 2,147,483,647.
        rec_.timing.clip_length = static_cast<int32_t>(std::clamp<int64_t>(
            static_cast<int64_t>(rec_.timing.num_frames) * rec_.timing.frame_period, INT32_MIN,
            INT32_MAX));
        // Both steps run only on an opened recording, and an exception from either lands in the
        // catch below and fails the whole opening.
        if (opened && g_Preread_Files) Preread_File();
        if (opened && read_to_memory_) Read_File_to_Memory();
    } catch (...) {
        Trace_String("*OF Open_File_Error");
        // Closed before any message is shown. The rethrow below only sorts the error by type; one
        // that is neither a VbError nor a std::exception goes on to the caller.
        rec_.file.close();
        opened = false;
        try {
            throw;
        } catch (const platform::VbError& e) {
            if (e.number() == 70) {
                platform::dialogs::MsgBox("Permission denied!");
                return false;
            }
            Trace_String("*OF6 " + e.description() + " " + std::to_string(e.number()));
            platform::dialogs::MsgBox("File: " + file_name + " Open error! \r\n" +
                                      std::to_string(e.number()) + " " + e.description());
        } catch (const std::exception& e) {
            Trace_String(std::string("*OF6 ") + e.what());
            platform::dialogs::MsgBox("File: " + file_name + " Open error! \r\n5 " + e.what());
        }
    }
    return opened;
}

bool cls_VideoFile_handler::rename_file(const std::string& new_name) {
    // A name only: a folder part would move the recording out of its folder.
    if (new_name.empty() || new_name == "." || new_name == ".." ||
        new_name.find_first_of("/\\") != std::string::npos) {
        platform::dialogs::MsgBox("Invalid file name!");
        return false;
    }
    const std::filesystem::path old_path(rec_.path);
    const std::filesystem::path new_path = old_path.parent_path() / new_name;
    std::error_code ec;
    // Checked first because rename would silently replace an existing file.
    if (std::filesystem::exists(new_path, ec)) {
        platform::dialogs::MsgBox("New file already exists!");
        return false;
    }
    // The recording is closed under its old name before the move; Open_File then starts afresh
    // from the new path.
    Close_File();
    std::filesystem::rename(old_path, new_path, ec);
    if (ec) {
        platform::dialogs::MsgBox("File: " + old_path.string() + " Rename error! \r\n" +
                                  ec.message());
        // The old recording is opened again, but the result stays false because the rename failed.
        Open_File(old_path.string());
        return false;
    }
    // The result is that of the reopening, so false here can follow a rename that succeeded.
    return Open_File(new_path.string());
}
