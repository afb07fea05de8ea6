// Appending frame records of 100 KB JPEGs through the recording file object, against
// bare write() calls of the same bytes to the same kind of file, in one run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench/bench_support.h"
#include "core/globals.h"
#include "recording/qx3_format.h"
#include "recording/video_file_handler.h"

namespace {

constexpr int32_t kJpegSize = 100000;
// Room is larger than the JPEG, so a record carries 20000 bytes beyond the picture, and these
// count as written too.
constexpr int32_t kRoom = 120000;
constexpr int kFramesPerFile = 500;

// Creates the directory on demand; calling it again when the directory exists does no harm. main
// removes the whole directory at the end.
std::filesystem::path scratch(const char* name) {
    auto dir = std::filesystem::temp_directory_path() / "kw_recording_bench";
    std::filesystem::create_directories(dir);
    return dir / name;
}

std::vector<uint8_t> jpeg_bytes() {
    std::vector<uint8_t> j(kJpegSize);
    // The cast wraps at 256: index 8 gives 255, index 9 gives 286, stored as 30. The bytes have no
    // JPEG structure, only the length of one.
    for (size_t i = 0; i < j.size(); ++i) j[i] = static_cast<uint8_t>(i * 31 + 7);
    return j;
}

void BM_AppendCompressedFrame(benchmark::State& state) {
    const auto jpeg = jpeg_bytes();
    const std::string path = scratch("append.qx3").string();
    // A new recording as the capture window makes it, open for appending.
    auto new_recording = [&] {
        std::filesystem::remove(path);
        auto f = std::make_unique<cls_VideoFile_handler>();
        f->File_name(path);
        f->Create_File();
        f->Cropped_X(440);
        f->Cropped_Y(1080);
        f->Create_QX3_header();
        f->Open_qx3_for_Append();
        f->Set_JPG_Maxsize(kRoom);
        return f;
    };
    auto f = new_recording();
    int n = 0;
    for (auto _ : state) {
        f->Append_Compressed_RGB_Frame(n, n * 40, 40, 80, kJpegSize, jpeg.data(), n);
        if (++n == kFramesPerFile) {
            // Closing, deleting and recreating the file stay out of the measured time. The close
            // must come first, because new_recording removes the same path while the old handler
            // still exists.
            state.PauseTiming();
            f->Close_File();
            f = new_recording();
            n = 0;
            state.ResumeTiming();
        }
    }
    f->Close_File();
    // Counts the whole record, 120000 + 58 = 120058 bytes, not just the 100000 of the JPEG.
    state.SetBytesProcessed(state.iterations() * (kRoom + 58));
}
BENCHMARK(BM_AppendCompressedFrame);

// The same record bytes, written with write() at the end of a plain file.
void BM_BareWrite(benchmark::State& state) {
    const auto jpeg = jpeg_bytes();
    kw::qx3::FrameRecord rec;
    // The record is built once before the loop, so the timed part holds nothing but the write.
    rec.set_room(kRoom);
    rec.copy_jpeg(jpeg.data(), jpeg.size());
    const std::string path = scratch("bare.bin").string();
    std::vector<uint8_t> block(kw::qx3::kHeaderBlockSize, 0);
    auto open_fresh = [&] {
        std::filesystem::remove(path);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // Also catches a failed open, since writing to descriptor -1 fails. The position is left
        // after the block, so later writes append without O_APPEND.
        if (::write(fd, block.data(), block.size()) < 0) std::abort();
        return fd;
    };
    int fd = open_fresh();
    int n = 0;
    for (auto _ : state) {
        if (::write(fd, rec.data(), rec.size()) < 0) std::abort();
        if (++n == kFramesPerFile) {
            // The flush is untimed as well.
            state.PauseTiming();
            ::fsync(fd);
            ::close(fd);
            fd = open_fresh();
            n = 0;
            state.ResumeTiming();
        }
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * (kRoom + 58));
}
BENCHMARK(BM_BareWrite);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The result is kept so the scratch files can be removed before it becomes the exit code.
    const int rc = kw::bench::run_benchmarks(argc, argv);
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / "kw_recording_bench");
    return rc;
}
