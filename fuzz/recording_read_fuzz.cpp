// Feeds arbitrary recordings to the recording file object: the input is a header text
// and the bytes after the header block (frame records). Opening and drawing any field
// must end in a picture or a clean error, never a read outside a buffer. A recording that
// opens read-only (a damaged header among them) keeps every byte through a lane key's
// header write; one whose header is written opens again with the same frames.
#include <QGuiApplication>
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/globals.h"
#include "fuzz/fuzz_support.h"
#include "platform/dialogs.h"
#include "platform/gdi.h"
#include "platform/vb_error.h"
#include "recording/video_file_handler.h"

namespace {

std::string g_home;
std::string g_path;

void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    g_home = kw::fuzz::make_scratch_home("kw_fuzz_");
    g_path = g_home + "/fuzz.qx3";
    kw::fuzz::start_application<QGuiApplication>(argc, argv);
    return 0;
}

extern "C" void kw_fuzz_finish() {
    kw::fuzz::finish_application();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kw::fuzz::silence_dialogs();
    g_Error_Trapping = false;
    if (size < 2) return 0;
    // Two bytes of header text length, the text, then the records.
    const size_t text_len = std::min<size_t>((data[0] | (data[1] << 8)) % 32768, size - 2);
    std::string file(32016, '\0');
    file.replace(0, 4, "QXZ3");
    put32(file, 4, 32016);
    put32(file, 8, static_cast<uint32_t>(text_len));
    file.replace(12, std::min<size_t>(text_len, 32000), reinterpret_cast<const char*>(data + 2),
                 std::min<size_t>(text_len, 32000));
    file.resize(32016);
    file.replace(32012, 4, "QXZX");
    file.append(reinterpret_cast<const char*>(data + 2 + text_len), size - 2 - text_len);
    kw::fuzz::write_file(g_path, file.data(), file.size());

    // One object for every input, as the viewer keeps its one: state left by one
    // recording must not break the next.
    static cls_VideoFile_handler f;
    bool open = false;
    kw::fuzz::may_fail_any([&] { open = f.Open_File(g_path); });
    if (!open) return 0;
    auto dc = platform::gdi::Surface::memory(32, 32);
    const int64_t fields = f.Num_fields();
    for (int64_t wide :
         {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{3}, fields - 1, fields, fields + 1}) {
        const auto field = static_cast<int32_t>(std::clamp<int64_t>(wide, INT32_MIN, INT32_MAX));
        kw::fuzz::may_fail_any([&] { f.Draw_RGB_Field(field, *dc); });
        kw::fuzz::may_fail_any([&] { (void)f.RGB_TimeStamp(); });
    }
    kw::fuzz::may_fail_any([&] { f.Draw_RGB_frame(1, *dc); });
    kw::fuzz::may_fail_any([&] { (void)f.Synch_time(1000); });
    kw::fuzz::may_fail_any([&] { (void)f.Get_Field_Pixel(3, 3); });

    // A judge's lane key rewrites the header: never into a read-only or damaged file.
    const bool read_only = f.Read_only() || f.header_damaged();
    const int32_t frames = f.Num_Frames();
    bool written = false;
    kw::fuzz::may_fail_any([&] {
        f.Lane_count(4);
        written = !read_only;
    });
    f.Close_File();
    if (read_only) {
        if (kw::fuzz::read_file(g_path) != file) std::abort();
        return 0;
    }
    if (!written) return 0;
    // What was saved loads again.
    static cls_VideoFile_handler again;
    bool reopened = false;
    kw::fuzz::may_fail_any([&] { reopened = again.Open_File(g_path); });
    if (!reopened || again.Num_Frames() != frames) std::abort();
    again.Close_File();
    return 0;
}
