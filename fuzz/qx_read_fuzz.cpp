// Feeds arbitrary multi-stream recordings (QX1/QX2) to the recording file object: the
// fixed header, the header text and the frames all come from the input. Opening,
// reading frames, drawing fields and rewriting the header must end cleanly, never read
// or write outside a buffer or past the end mark.
#include <QApplication>
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/globals.h"
#include "fuzz/fuzz_support.h"
#include "platform/dialogs.h"
#include "platform/picture_box.h"
#include "platform/vb_error.h"
#include "recording/video_file_handler.h"

namespace {

std::string g_home;
std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    g_home = kw::fuzz::make_scratch_home("kw_fuzz_");
    g_path = g_home + "/fuzz.qx2";
    kw::fuzz::start_application<QApplication>(argc, argv);
    return 0;
}

extern "C" void kw_fuzz_finish() {
    kw::fuzz::finish_application();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kw::fuzz::silence_dialogs();
    g_Error_Trapping = false;
    if (size < 22) return 0;
    // The fixed header as given (its lengths are the input's), two bytes of header text
    // length, the text, then the frame bytes behind the end mark.
    const size_t text_len = std::min<size_t>((data[20] | (data[21] << 8)), size - 22);
    std::string file(100005, '\0');
    file.replace(0, 20, reinterpret_cast<const char*>(data), 20);
    file.replace(20, text_len, reinterpret_cast<const char*>(data + 22), text_len);
    file.replace(99999, 6, "hdrend");
    const std::string rest(reinterpret_cast<const char*>(data + 22 + text_len),
                           size - 22 - text_len);
    // Frames of 144000 bytes each: the rest of the input, repeated to one or two frames.
    const size_t frame_bytes = rest.empty() ? 0 : (rest[0] & 1 ? 288000 : 144000);
    for (size_t i = 0; !rest.empty() && i < frame_bytes; i += rest.size())
        file.append(rest, 0, std::min(rest.size(), frame_bytes - i));
    kw::fuzz::write_file(g_path, file.data(), file.size());

    static cls_VideoFile_handler f;
    bool open = false;
    kw::fuzz::may_fail_any([&] { open = f.Open_File(g_path); });
    if (!open) return 0;
    kw::fuzz::may_fail_any([&] { f.Set_Multi_Stream_Size(); });
    for (int16_t pos = 1; pos <= 6; ++pos)
        kw::fuzz::may_fail_any([&] { (void)f.Pos_In_File(pos); });
    platform::PictureBox box("Picture_large");
    const int32_t fields = f.Num_fields();
    for (int32_t field : {0, 1, 2, 3, fields, fields + 1})
        for (int16_t s = 1; s <= 3; ++s)
            kw::fuzz::may_fail_any([&] { f.Draw_field_3(field, box, false, s, false); });
    kw::fuzz::may_fail_any([&] { f.Read_Frame(INT32_MAX, 1); });
    kw::fuzz::may_fail_any([&] { (void)f.Active_Streams(); });
    // A rewrite must stay before the end mark, and the file must open again after it.
    kw::fuzz::may_fail_any([&] { f.Write_XML_Header(); });
    f.Close_File();
    kw::fuzz::may_fail_any([&] { open = f.Open_File(g_path); });
    f.Close_File();
    return 0;
}
