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
    if (codec_text_ != "Intel") return false;
    if (n < 1 || n > static_cast<int32_t>(g_Frame_Collection.size())) return false;
    CVideobuff_RGB& frame = *g_Frame_Collection[static_cast<size_t>(n - 1)];
    if (!compression_dib_) compression_dib_ = std::make_unique<cDIBSection>();
    if (compression_dib_->Width() != crop_width_ || compression_dib_->Height() != crop_height_)
        if (!compression_dib_->Create(crop_width_, crop_height_)) return false;
    // A frame of another size (or a JPEG held as a frame) must not be read past its end.
    if (frame.RGB_Length() < compression_dib_->SizeImage()) return false;
    std::memcpy(compression_dib_->DIBSectionBitsPtr(), frame.Video_Adress(),
                static_cast<size_t>(compression_dib_->SizeImage()));
    if (jpeg_work_.size() != static_cast<size_t>(kWorkBytes)) jpeg_work_.assign(kWorkBytes, 0);
    const kw::JpegResult r =
        kw::shared_jpeg_codec().encode(*compression_dib_, jpeg_work_.data(), kWorkBytes - 1, q);
    if (!r) return false;
    last_jpeg_size_ = r.size;
    return true;
}

void cls_VideoFile_handler::Calculate_Compressed_Size() {
    kw::trapped(std::string("Calculate_Compressed_Size") + kPlace, [&] {
        const int32_t c = static_cast<int32_t>(g_Frame_Collection.size());
        int32_t d = 0;
        if (compressed_mode_ && codec_text_ == "Intel") {
            for (const int32_t n : {c - 1, round_even(c / 2.0), 2}) {
                // A collection of fewer than three frames tries those it has.
                if (n < 1 || n > c) continue;
                if (!Compress_Frame(static_cast<int16_t>(n), initial_quality_))
                    throw platform::VbError(26001, "Calculate_Compressed_Size",
                                            "Failed to save to JPG, frame " + std::to_string(n));
                d = std::max(d, last_jpeg_size_);
            }
        }
        rounded_compressed_size_ = static_cast<int32_t>((d + 5500) / 1000) * 1000;
        record_.set_room(rounded_compressed_size_);
        header().RGB_Image_Size(rounded_compressed_size_);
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
        }
        if (n < 1 || n > static_cast<int32_t>(g_Frame_Collection.size()))
            throw platform::VbError(9, "Append_RGB_Frame", "Subscript out of range");
        const CVideobuff_RGB& frame = *g_Frame_Collection[static_cast<size_t>(n - 1)];
        int32_t q = initial_quality_;
        for (;;) {
            if (!Compress_Frame(n, static_cast<int16_t>(q)))
                throw platform::VbError(26001, "Append_RGB_Frame",
                                        "Failed to save to JPG, frame " + std::to_string(n));
            if (last_jpeg_size_ <= rounded_compressed_size_) break;
            const int32_t lower = round_even(q * 0.85);
            if (lower >= q) {
                // At the lowest quality 0.85 no longer lowers it: still too large for the
                // record, so the frame is left out rather than looping for ever.
                ++frames_refused_;
                if (frames_refused_ == 1)
                    throw platform::VbError(
                        9, "Append_RGB_Frame",
                        "JPEG of " + std::to_string(last_jpeg_size_) + " bytes at quality " +
                            std::to_string(q) + " does not fit the record room of " +
                            std::to_string(rounded_compressed_size_) + " bytes; frame " +
                            std::to_string(n) + " not recorded");
                return;
            }
            q = lower;
        }
        if (!record_.copy_jpeg(jpeg_work_.data(), static_cast<size_t>(last_jpeg_size_)))
            throw platform::VbError(9, "Append_RGB_Frame", "Subscript out of range");
        record_.set_head(frame.Capture_Mill(), frame.Capture_Delta(), frame.Capture_Local(),
                         static_cast<int16_t>(q), last_jpeg_size_, 0);
        if (m_RGB_frames_appended_ == 0) length_before_ = rec_.file.length();
        if (!rec_.file.write(record_.data(), record_.size()))
            throw platform::VbError(57, "Append_RGB_Frame",
                                    "Device I/O error: " + rec_.file.error_text());
        ++m_RGB_frames_appended_;
        appended = true;
        if (m_RGB_frames_appended_ == 1 && measured_record_length_ == 0) {
            // The header counts this record at once; the next call opens the file again.
            Close_File();
            std::error_code ec;
            const auto after = std::filesystem::file_size(rec_.path, ec);
            if (!ec)
                measured_record_length_ =
                    static_cast<int32_t>(static_cast<int64_t>(after) - length_before_);
        }
    });
    return appended;
}
