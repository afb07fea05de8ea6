// Feeds arbitrary AVI files to the information reader and to the recording file
// object's AVI members: reading, indexes, frame and text reads, the own chunks and the
// writes must end in a result or a clean error, never in a read or write outside a
// buffer, a chunk or the file.
#include <QApplication>
#include <cstdint>
#include <string>
#include <vector>

#include "core/globals.h"
#include "fuzz/fuzz_support.h"
#include "platform/dialogs.h"
#include "recording/avi_info.h"
#include "recording/video_file_handler.h"

namespace {

std::string g_home;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    g_home = kw::fuzz::make_scratch_home("kw_fuzz_avi_");
    kw::fuzz::start_application<QApplication>(argc, argv);
    return 0;
}

extern "C" void kw_fuzz_finish() {
    kw::fuzz::finish_application();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kw::fuzz::silence_dialogs();
    g_Error_Trapping = false;
    const std::string path = g_home + "/fuzz.avi";
    kw::fuzz::write_file(path, reinterpret_cast<const char*>(data), size);
    clsAVIInfo info;
    kw::fuzz::may_fail_any([&] { info.ReadFile(path); });
    std::vector<int32_t> keys;
    info.GetInfoList(keys);
    for (int32_t k : keys) (void)clsAVIInfo::GetInfoName(k);
    (void)info.CodecToName(info.VideoCodec());

    static cls_VideoFile_handler f;
    bool open = false;
    kw::fuzz::may_fail_any([&] { open = f.Open_AVI_container(path); });
    if (!open) return 0;
    const int32_t frames = f.Num_Frames();
    for (int32_t n : {1, 2, frames, frames + 1}) {
        kw::fuzz::may_fail_any([&] { f.Read_Frame(n, 1); });
        std::vector<uint8_t> text;
        kw::fuzz::may_fail_any([&] { f.Get_Text_buffer(n, text); });
    }
    kw::fuzz::may_fail_any([&] { (void)f.Text_Length(); });
    kw::fuzz::may_fail_any([&] { (void)f.Data_Channel_Name(2); });
    kw::fuzz::may_fail_any([&] { f.Write_channel_name(1, "fuzz"); });
    const uint8_t bytes[] = {'f', 'u', 'z', 'z'};
    kw::fuzz::may_fail_any([&] { f.Put_Text_buffer(bytes, 4); });
    kw::fuzz::may_fail_any([&] { f.Rewrite_Text_Buffer(1); });
    kw::fuzz::may_fail_any([&] { f.Rewrite_DV_frame(); });
    kw::fuzz::may_fail_any([&] { f.Force_Framerate(25); });
    kw::fuzz::may_fail_any([&] { f.Write_XML_Header(); });
    kw::fuzz::may_fail_any([&] {
        f.Seek_end();
        f.Get_ix00_index();
    });
    kw::fuzz::may_fail_any([&] { f.Append_XML_header(); });
    kw::fuzz::may_fail_any([&] { f.Append_DV_header(); });
    kw::fuzz::may_fail_any([&] { f.Read_Frame(1, 1); });
    f.Close_File();
    return 0;
}
