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
        if (recording && !ec && static_cast<int64_t>(size) > kListedRecordingMinSize) {
            const auto when = entry.last_write_time(ec);
            list.push_back(ec ? std::string() : modified_text(when) + name);
        } else {
            list.emplace_back();
        }
    }
    if (list.empty()) return std::nullopt;
    BubbleSort(list);
    return list;
}

std::string rename_target(const std::string& old_path, const std::string& answer) {
    fs::path target(answer);
    const std::string name = target.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) {
        if (dot == std::string::npos)
            target += ".qx3";
        else
            target += "qx3";
    }
    if (target.is_relative()) target = fs::path(old_path).parent_path() / target;
    return target.string();
}

void copy_with_progress(const std::string& source, const std::string& target,
                        const std::function<void(int64_t, int64_t)>& progress, int64_t chunk) {
    std::ifstream in(source, std::ios::binary);
    if (!in) throw platform::VbError(53, "File_Copy", "File not found: " + source);
    std::error_code ec;
    const auto total = static_cast<int64_t>(fs::file_size(source, ec));
    if (ec) throw platform::VbError(53, "File_Copy", "File not found: " + source);
    const fs::path temp = fs::path(target).concat(".copying");
    try {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw platform::VbError(75, "File_Copy", "Path/File access error: " + target);
        std::vector<char> buffer(static_cast<size_t>(std::max<int64_t>(1, chunk)));
        int64_t done = 0;
        if (progress) progress(0, total);
        while (done < total) {
            in.read(buffer.data(),
                    static_cast<std::streamsize>(std::min<int64_t>(total - done, buffer.size())));
            const auto got = in.gcount();
            if (got <= 0) throw platform::VbError(62, "File_Copy", "Input past end of file");
            out.write(buffer.data(), got);
            if (!out) throw platform::VbError(61, "File_Copy", "Disk full");
            done += got;
            if (progress) progress(done, total);
        }
        out.close();
        if (!out) throw platform::VbError(61, "File_Copy", "Disk full");
        fs::rename(temp, target);
    } catch (...) {
        fs::remove(temp, ec);
        throw;
    }
}

}  // namespace kw::viewer
