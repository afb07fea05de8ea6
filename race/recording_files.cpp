/*
 * Lists a folder's recordings, turns a rename answer into a path and copies files in chunks. The
 * listing puts a zero-padded local time before each name, so a plain descending text sort gives
 * newest first. A copy is a FileCopy driven by repeated step calls: bytes go to a temporary file,
 * which is renamed over the target once complete, and a failed step removes it.
 */
#include "race/recording_files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

#include "platform/vb_error.h"

namespace fs = std::filesystem;

namespace kw::viewer {

void BubbleSort(std::vector<std::string>& list) {
    // Plain character comparison, largest first; equal texts are alike, so any sort will do.
    std::sort(list.begin(), list.end(), std::greater<>());
}

namespace {

std::string modified_text(const fs::file_time_type& when) {
    const auto system =
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(when));
    const std::time_t t = std::chrono::system_clock::to_time_t(system);
    std::tm local{};
    localtime_r(&t, &local);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

}  // namespace

std::optional<std::vector<std::string>> fso_Youngest_files(const std::string& folder) {
    if (folder.empty()) return std::nullopt;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    std::vector<std::string> list;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file(ec)) continue;
        const fs::path& p = entry.path();
        const std::string name = p.filename().string();
        const auto dot = name.rfind('.');
        const bool recording = dot != std::string::npos && name.substr(dot + 1) == "qx3";
        const auto size = entry.file_size(ec);
        // The error code tested here is that of file_size. A file of exactly 1048576 bytes is too
        // small and one ending in ".QX3" does not match; both give an empty entry.
        if (recording && !ec && static_cast<int64_t>(size) > kListedRecordingMinSize) {
            const auto when = entry.last_write_time(ec);
            list.push_back(ec ? std::string() : modified_text(when) + name);
        } else {
            list.emplace_back();
        }
    }
    // A folder without regular files ends here; one holding only other files returns a list of
    // empty texts instead.
    if (list.empty()) return std::nullopt;
    BubbleSort(list);
    return list;
}

std::string rename_target(const std::string& old_path, const std::string& answer) {
    fs::path target(answer);
    const std::string name = target.filename().string();
    const auto dot = name.rfind('.');
    // Only the last path part is searched, so a dot in a folder name does not count. "heat1" and
    // "heat1." both become "heat1.qx3", while "heat1.bak" stays.
    if (dot == std::string::npos || dot + 1 == name.size()) {
        if (dot == std::string::npos)
            target += ".qx3";
        else
            target += "qx3";
    }
    if (target.is_relative()) target = fs::path(old_path).parent_path() / target;
    return target.string();
}

FileCopy::FileCopy(const std::string& source, const std::string& target)
    : in_(source, std::ios::binary), target_(target), temp_(target + ".copying") {
    if (!in_) throw platform::VbError(53, "File_Copy", "File not found: " + source);
    std::error_code ec;
    total_ = static_cast<int64_t>(fs::file_size(source, ec));
    if (ec) throw platform::VbError(53, "File_Copy", "File not found: " + source);
    out_.open(temp_, std::ios::binary | std::ios::trunc);
    if (!out_) {
        // The destructor does not run when a constructor throws, so the clean-up is called here.
        fail();
        throw platform::VbError(75, "File_Copy", "Path/File access error: " + target);
    }
    // An empty source needs no step from the caller: this one closes the empty temporary file and
    // renames it, so done() is true at once.
    if (total_ == 0) step(1);
}

FileCopy::~FileCopy() {
    if (!done_) fail();
}

void FileCopy::fail() {
    out_.close();
    std::error_code ec;
    fs::remove(temp_, ec);
}

void FileCopy::step(int64_t chunk) {
    if (done_) return;
    try {
        buffer_.resize(static_cast<size_t>(std::max<int64_t>(1, chunk)));
        if (copied_ < total_) {
            in_.read(buffer_.data(), static_cast<std::streamsize>(
                                         std::min<int64_t>(total_ - copied_, buffer_.size())));
            const auto got = in_.gcount();
            if (got <= 0) throw platform::VbError(62, "File_Copy", "Input past end of file");
            out_.write(buffer_.data(), got);
            if (!out_) throw platform::VbError(61, "File_Copy", "Disk full");
            copied_ += got;
        }
        if (copied_ < total_) return;
        // Closing flushes the last buffered bytes, and that write can fail too; checking before
        // the rename keeps a short file from replacing the target.
        out_.close();
        if (!out_) throw platform::VbError(61, "File_Copy", "Disk full");
        fs::rename(temp_, target_);
        done_ = true;
    } catch (...) {
        fail();
        throw;
    }
}

void copy_with_progress(const std::string& source, const std::string& target,
                        const std::function<void(int64_t, int64_t)>& progress, int64_t chunk) {
    // A source of 2.5 MiB at the default chunk takes three steps and four progress calls. If
    // progress throws before the end, the destructor of copy removes the temporary file.
    FileCopy copy(source, target);
    if (progress) progress(0, copy.total());
    while (!copy.done()) {
        copy.step(chunk);
        if (progress) progress(copy.copied(), copy.total());
    }
}

}  // namespace kw::viewer
