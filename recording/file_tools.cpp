// Whole-file reads and checks of the recording file object.
#include <sys/stat.h>
#include <unistd.h>

#include <QCursor>
#include <QGuiApplication>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/trace.h"
#include "platform/dialogs.h"
#include "platform/vb_error.h"
#include "recording/video_file_handler.h"

namespace {

constexpr size_t kPrereadBlock = 1048576;
constexpr size_t kAnalyzeBytes = 400000;
// The size of the work pictures before a recording gives its own.
constexpr int32_t kPictureWidth = 720;
constexpr int32_t kPictureHeight = 576;

// done x 100 / size made whole, halves to the even neighbour, at most 100.
int16_t percent_of(int64_t done, int64_t size) {
    const int64_t scaled = std::min(done, size) * 100;
    int64_t q = scaled / size;
    const int64_t twice_rest = 2 * (scaled % size);
    if (twice_rest > size || (twice_rest == size && (q & 1) != 0)) ++q;
    return static_cast<int16_t>(q);
}

// Whether a process other than this one has the file (device, inode) open.
bool held_by_another_process(dev_t dev, ino_t ino) {
    std::error_code ec;
    const std::string self = std::to_string(::getpid());
    for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = proc.path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit) || pid == self) continue;
        std::error_code fd_ec;
        for (const auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", fd_ec)) {
            struct stat st {};
            if (::stat(fd.path().c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino)
                return true;
        }
    }
    return false;
}

}  // namespace

void cls_VideoFile_handler::Read_File_to_Memory() {
    std::error_code ec;
    const auto length = std::filesystem::file_size(rec_.path, ec);
    if (ec || !rec_.file.is_open()) return;
    const bool gui = QGuiApplication::instance() != nullptr;
    if (gui) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    rec_.memory_copy.assign(static_cast<size_t>(length), 0);
    if (StartPreread) StartPreread();
    const int64_t pos = rec_.file.position();
    rec_.file.seek(1);
    const size_t got = rec_.file.read(rec_.memory_copy.data(), rec_.memory_copy.size());
    rec_.file.seek(pos);
    rec_.memory_copy.resize(got);
    rec_.in_memory = true;
    if (gui) QGuiApplication::restoreOverrideCursor();
    if (EndPreread) EndPreread();
}

void cls_VideoFile_handler::Preread_File() {
    if (!rec_.file.is_open()) return;
    const int64_t size = rec_.file.length();
    std::vector<uint8_t> block(kPrereadBlock);
    int64_t done = 0;
    while (true) {
        const size_t got = rec_.file.read(block.data(), block.size());
        if (got == 0) break;  // the end, or a read error: stop quietly
        done += static_cast<int64_t>(got);
        if (Prereadpct && size > 0) Prereadpct(percent_of(done, size));
        if (got < block.size()) break;
    }
    if (Prereadpct) Prereadpct(-1);
}

int16_t cls_VideoFile_handler::IsFileInUse(const std::string& path) {
    Trace_String("*IsFileInUse begin, file =  " + path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        Trace_String("*IsFileInUse 2  ");
        return -999;
    }
    Trace_String("*IsFileInUse 1  ");
    const bool held = held_by_another_process(st.st_dev, st.st_ino);
    Trace_String("*IsFileInUse end  ");
    return held ? -1 : 0;
}

void cls_VideoFile_handler::Analyze_Sample_Length(const std::string& file_name) {
    Trace_String("*Analyze_Sample_Length filename = " + file_name);
    if (rec_.file.is_open()) Close_File();
    if (!rec_.file.open(file_name, kw::BinaryFile::Mode::ReadWrite) &&
        !rec_.file.open(file_name, kw::BinaryFile::Mode::ReadOnly))
        throw platform::VbError(53, "Analyze_Sample_Length", "File not found: " + file_name);
    Trace_String("*Analyze_Sample_Length 2");
    try {
        Read_QX3_Headers();
        Trace_String("*Analyze_Sample_Length 3");
        std::vector<uint8_t> buffer(kAnalyzeBytes);
        rec_.file.seek(1);
        buffer.resize(rec_.file.read(buffer.data(), buffer.size()));
        const auto find_tag = [&](size_t from) {
            for (size_t i = from; i + 4 <= buffer.size(); ++i)
                if (std::memcmp(buffer.data() + i, "RGBS", 4) == 0) return i;
            return buffer.size();
        };
        const size_t first = find_tag(0);
        Trace_String("*Analyze_Sample_Length 4, my_j = " + std::to_string(first + 1));
        const size_t second = first < buffer.size() ? find_tag(first + 1) : buffer.size();
        if (second >= buffer.size())
            throw platform::VbError(9, "Analyze_Sample_Length", "Subscript out of range");
        Trace_String("*Analyze_Sample_Length 5");
        const int32_t stored = header().RGB_Sample_Size();
        const auto distance = static_cast<int64_t>(second - first);
        Trace_String(" *temp_XML_header_samplesize= " + std::to_string(stored));
        Trace_String(" *RGBS_distance = " + std::to_string(distance));
        if (distance != stored) platform::dialogs::MsgBox("sample size missmatch!");
    } catch (...) {
        rec_.file.close();  // a diagnostic never leaves its file open
        throw;
    }
    rec_.file.close();
    Trace_String("*Analyze_Sample_Length, end ");
}

std::string cls_VideoFile_handler::DIB_sizes() const {
    // Pictures not made yet are made at 720 x 576 on first use: that is their size.
    const auto size = [](const std::unique_ptr<cDIBSection>& d) {
        return d ? std::to_string(d->Width()) + "," + std::to_string(d->Height())
                 : std::to_string(kPictureWidth) + "," + std::to_string(kPictureHeight);
    };
    return size(pics_.frame) + " " + size(pics_.field);
}

void cls_VideoFile_handler::Read_RGB_Headers() {
    // The earlier reader took the text from after the header block and handed the
    // document a buffer nothing filled, which emptied the header and moved every record:
    // the header block is read as the current reader reads it.
    Trace_String("*Read_RGB_Headers start");
    Read_QX3_Headers();
    Trace_String("*Read_RGB_Headers end");
}

void cls_VideoFile_handler::DIB_to_File(bool, const std::vector<cDIBSection*>&, int32_t) {
    // Writing bitmaps to files was never built: nothing is written.
}
