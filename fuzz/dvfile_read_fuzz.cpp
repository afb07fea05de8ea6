// Feeds arbitrary raw DV and SDV files to the recording file object: the first byte
// chooses the format, the rest is the file. Opening, frame reads, the extra data,
// drawing and the rewrites must end in a picture or a clean error, never in a read or a
// write outside a buffer or the file's areas.
#include <QApplication>
#include <cstdint>
#include <string>

#include "core/globals.h"
#include "fuzz/fuzz_support.h"
#include "platform/dialogs.h"
#include "platform/gdi.h"
#include "platform/picture_box.h"
#include "recording/video_file_handler.h"

namespace {

std::string g_home;
platform::PictureBox* g_box = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    g_home = kw::fuzz::make_scratch_home("kw_fuzz_dv_");
    kw::fuzz::start_application<QApplication>(argc, argv);
    return 0;
}

extern "C" void kw_fuzz_finish() {
    delete g_box;
    g_box = nullptr;
    kw::fuzz::finish_application();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kw::fuzz::silence_dialogs();
    g_Error_Trapping = false;
    if (size < 1) return 0;
    const std::string path = g_home + ((data[0] & 1) ? "/fuzz.sdv" : "/fuzz.dv");
    kw::fuzz::write_file(path, reinterpret_cast<const char*>(data + 1), size - 1);
    static cls_VideoFile_handler f;
    bool open = false;
    kw::fuzz::may_fail_any([&] { open = f.Open_File(path); });
    if (!open) return 0;
    if (!g_box) {
        g_box = new platform::PictureBox("Picture_large");
        g_box->set_image_size(64, 48);
    }
    platform::PictureBox* box = g_box;
    // A field that draws is a whole DV decode, the library's work, not ours: each field
    // is drawn once, by one of the four ways the input's first byte picks, so a run costs
    // a few decodes and the fuzzer's runs cover the ways between them. The fields outside
    // the recording cost nothing and are tried every way.
    const int32_t fields = f.Num_fields();
    const auto draw = [&](int32_t field, int way) {
        if (way == 3)
            kw::fuzz::may_fail_any([&] { f.Draw_Field(field, *box, false, 1); });
        else
            kw::fuzz::may_fail_any([&] {
                const auto stream = static_cast<int16_t>(way + 1);
                f.Draw_field_3(field, *box, false, stream, stream == 2);
            });
    };
    const int pick = data[0] >> 1;
    int k = 0;
    for (int32_t field : {1, 2, fields}) draw(field, (pick + k++) % 4);
    for (int32_t field : {0, fields + 1})
        for (int way = 0; way < 4; ++way) draw(field, way);
    kw::fuzz::may_fail_any([&] { f.Draw_Frame(2, box, false, 1, nullptr, false); });
    kw::fuzz::may_fail_any([&] { (void)f.Timecode_string(); });
    kw::fuzz::may_fail_any([&] { f.Do_Read_DV_extra_data(); });
    kw::fuzz::may_fail_any([&] { f.Write_comment("fuzz"); });
    kw::fuzz::may_fail_any([&] { f.Selection_Start(1); });
    kw::fuzz::may_fail_any([&] { f.Rewrite_DV_header(); });
    f.Close_File();
    return 0;
}
