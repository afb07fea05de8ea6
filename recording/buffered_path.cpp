// The buffered path: frames held in g_Frame_Collection by the capture object are
// compressed and appended after capture, when direct compression was off.
#include <cmath>
#include <cstring>
#include <filesystem>

#include "capture/jpeg_codec.h"
#include "capture/videobuff.h"
#include "core/error_trap.h"
#include "core/trace.h"
#include "platform/vb_error.h"
#include "recording/video_file_handler.h"

namespace {

constexpr const char* kPlace = " of Class Module cls_VideoFile_handler";
constexpr int32_t kWorkBytes = 1000000;

int32_t round_even(double v) {
    return static_cast<int32_t>(std::nearbyint(v));
}

}  // namespace

bool cls_VideoFile_handler::Compress_Frame(int16_t n, int16_t q) {
    if (writer_.codec_text != "Intel") return false;
    if (n < 1 || n > static_cast<int32_t>(g_Frame_Collection.size())) return false;
    CVideobuff_RGB& frame = *g_Frame_Collection[static_cast<size_t>(n - 1)];
    if (!writer_.compression_dib) writer_.compression_dib = std::make_unique<cDIBSection>();
    if (writer_.compression_dib->Width() != writer_.crop_width ||
        writer_.compression_dib->Height() != writer_.crop_height)
        if (!writer_.compression_dib->Create(writer_.crop_width, writer_.crop_height)) return false;
    // A frame of another size (or a JPEG held as a frame) must not be read past its end.
    if (frame.RGB_Length() < writer_.compression_dib->SizeImage()) return false;
    std::memcpy(writer_.compression_dib->DIBSectionBitsPtr(), frame.Video_Adress(),
                static_cast<size_t>(writer_.compression_dib->SizeImage()));
    if (writer_.jpeg_work.size() != static_cast<size_t>(kWorkBytes))
        writer_.jpeg_work.assign(kWorkBytes, 0);
    const kw::JpegResult r = kw::shared_jpeg_codec().encode(
        *writer_.compression_dib, writer_.jpeg_work.data(), kWorkBytes - 1, q);
    if (!r) return false;
    writer_.last_jpeg_size = r.size;
    return true;
}

void cls_VideoFile_handler::Calculate_Compressed_Size() {
    kw::trapped(std::string("Calculate_Compressed_Size") + kPlace, [&] {
        const int32_t c = static_cast<int32_t>(g_Frame_Collection.size());
        int32_t d = 0;
        if (writer_.compressed_mode && writer_.codec_text == "Intel") {
            for (const int32_t n : {c - 1, round_even(c / 2.0), 2}) {
                // A collection of fewer than three frames tries those it has.
                if (n < 1 || n > c) continue;
                if (!Compress_Frame(static_cast<int16_t>(n), writer_.initial_quality))
                    throw platform::VbError(26001, "Calculate_Compressed_Size",
                                            "Failed to save to JPG, frame " + std::to_string(n));
                d = std::max(d, writer_.last_jpeg_size);
            }
        }
        writer_.rounded_compressed_size = kw::qx3::rounded_compressed_size(d);
        writer_.record.set_room(writer_.rounded_compressed_size);
        header().RGB_Image_Size(writer_.rounded_compressed_size);
        Write_XML_Header();
    });
}

bool cls_VideoFile_handler::Append_RGB_Frame(int16_t n) {
    bool appended = false;
    kw::trapped(std::string("Append_RGB_Frame") + kPlace, [&] {
        if (!rec_.file.is_open()) {
            if (!rec_.file.open(rec_.path, kw::BinaryFile::Mode::ReadWrite))
                throw platform::VbError(75, "Append_RGB_Frame",
                                        "Path/File access error: " + rec_.file.error_text());
            Read_QX3_Headers();
            Position_at_End();
        } else if (writer_.appended == 0) {
            // A file left open by a header write (Calculate_Compressed_Size) sits at its
            // header block: the segment's first record goes at the end, not over it.
            Position_at_End();
        }
        if (n < 1 || n > static_cast<int32_t>(g_Frame_Collection.size()))
            throw platform::VbError(9, "Append_RGB_Frame", "Subscript out of range");
        const CVideobuff_RGB& frame = *g_Frame_Collection[static_cast<size_t>(n - 1)];
        int32_t q = writer_.initial_quality;
        for (;;) {
            if (!Compress_Frame(n, static_cast<int16_t>(q)))
                throw platform::VbError(26001, "Append_RGB_Frame",
                                        "Failed to save to JPG, frame " + std::to_string(n));
            if (writer_.last_jpeg_size <= writer_.rounded_compressed_size) break;
            const int32_t lower = round_even(q * 0.85);
            if (lower >= q) {
                // At the lowest quality 0.85 no longer lowers it: still too large for the
                // record, so the frame is left out rather than looping for ever.
                ++writer_.refused;
                if (writer_.refused == 1)
                    throw platform::VbError(
                        9, "Append_RGB_Frame",
                        "JPEG of " + std::to_string(writer_.last_jpeg_size) + " bytes at quality " +
                            std::to_string(q) + " does not fit the record room of " +
                            std::to_string(writer_.rounded_compressed_size) + " bytes; frame " +
                            std::to_string(n) + " not recorded");
                return;
            }
            q = lower;
        }
        if (!writer_.record.copy_jpeg(writer_.jpeg_work.data(),
                                      static_cast<size_t>(writer_.last_jpeg_size)))
            throw platform::VbError(9, "Append_RGB_Frame", "Subscript out of range");
        writer_.record.set_head(frame.Capture_Mill(), frame.Capture_Delta(), frame.Capture_Local(),
                                static_cast<int16_t>(q), writer_.last_jpeg_size, -1);
        if (writer_.appended == 0) writer_.length_before = rec_.file.length();
        if (!rec_.file.write(writer_.record.data(), writer_.record.size()))
            throw platform::VbError(57, "Append_RGB_Frame",
                                    "Device I/O error: " + rec_.file.error_text());
        ++writer_.appended;
        appended = true;
        if (writer_.appended == 1 && writer_.measured_length == 0) {
            // The header counts this record at once; the next call opens the file again.
            Close_File();
            std::error_code ec;
            const auto after = std::filesystem::file_size(rec_.path, ec);
            if (!ec)
                writer_.measured_length =
                    static_cast<int32_t>(static_cast<int64_t>(after) - writer_.length_before);
        }
    });
    return appended;
}
