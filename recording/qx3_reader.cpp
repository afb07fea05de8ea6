// Reading QX3 recordings: opening for reading, sample records, decoding, field
// pictures, rotation and drawing.
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "capture/jpeg_codec.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "platform/dialogs.h"
#include "platform/graphics.h"
#include "platform/vb_error.h"
#include "recording/video_file_handler.h"

namespace {

namespace qx3 = kw::qx3;
namespace gdi = platform::gdi;

// The default size of the work pictures before a recording gives its own.
constexpr int32_t kDefaultWidth = 720;
constexpr int32_t kDefaultHeight = 576;
// Largest picture side a header may give for the work pictures.
constexpr int32_t kMaxSide = 4096;

std::string suffix_after_dot(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot + 1);
}

int16_t quality_number(const std::string& text) {
    try {
        const long v = std::stol(text);
        return static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX));
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

void cls_VideoFile_handler::make_pictures() {
    if (!frame_pic_) {
        frame_pic_ = std::make_unique<cDIBSection>();
        frame_pic_->ID_string("obj_DIB_Deint_source 1");
        frame_pic_->Create(kDefaultWidth, kDefaultHeight);
    }
    if (!field_pic_) {
        field_pic_ = std::make_unique<cDIBSection>();
        field_pic_->ID_string("obj_DIB_Deint_target 1");
        field_pic_->Create(kDefaultWidth, kDefaultHeight);
    }
    if (!rotate_target_) {
        rotate_target_ = std::make_unique<cDIBSection>();
        rotate_target_->ID_string("obj_DIB_Rotate_Target");
        rotate_target_->Create(kDefaultHeight, kDefaultWidth);
    }
}

void cls_VideoFile_handler::clear_reading_state() {
    held_sample_ = 0;
    held_decoded_ = false;
    sample_damaged_ = false;
    num_rgb_frames_ = 0;
    num_frames_ = 0;
    frame_period_ = 0;
    trimmed_start_ = 0;
    trimmed_end_ = 0;
    player_time_ = 0;
    base_time_ = 0;
    is_deinterlaced_ = false;
    rotated_read_ = false;
    stream1_rotated_ = false;
    frame_pixels_ = nullptr;
    drive_type_ = 0;
    clip_length_ = 0;
    // Nothing of the closed recording answers for the next: frame size, shown frame and
    // field, the sample held and its times.
    sample_ = Sample{};
    width_ = 0;
    height_ = 0;
    shown_frame_ = 0;
    field_to_show_ = 0;
    displayed_field_ = 0;
    displayed_frame_ = 0;
    num_fields_ = 0;
    num_fields_gross_ = 0;
    field_period_ = 0;
    sample_size_ = 0;
}

bool cls_VideoFile_handler::Open_RGB_File() {
    bool ok = false;
    kw::trapped("Open_file of Class Module Class_RGB_file_handler", [&] {
        Trace_String("*Open_RGB_File " + m_File_Name_ +
                     ", length = " + std::to_string(File_size()));
        // Appended records of an open file get their header counts before it goes.
        if (file_.is_open()) Close_File();
        make_pictures();
        held_sample_ = 0;
        held_decoded_ = false;
        sample_ = Sample{};
        sample_damaged_ = false;
        header_damaged_ = false;
        g_Sample_Read_Failed = false;
        m_file_suffix_ = suffix_after_dot(m_File_Name_);

        // What is no recording at all is told in words, in a run as built and in a
        // development run alike.
        std::error_code ec;
        const auto status = std::filesystem::status(m_File_Name_, ec);
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
            platform::dialogs::MsgBox("Corrupt file, (Invalid file length)");
            return;
        }
        // An archived copy or a file on a CD opens for reading; its lets are refused
        // by the read-only paths of the callers.
        m_Read_only_ = kw::file_is_read_only(m_File_Name_);
        if (m_Read_only_ || !file_.open(m_File_Name_, kw::BinaryFile::Mode::ReadWrite)) {
            const int err = file_.error();
            if (!m_Read_only_ && err != EACCES && err != EROFS && err != EPERM)
                throw platform::VbError(
                    err == ENOENT ? 53 : 75, "Open_RGB_File",
                    (err == ENOENT ? "File not found: " : "Path/File access error: ") +
                        m_File_Name_ + " (" + file_.error_text() + ")");
            if (!file_.open(m_File_Name_, kw::BinaryFile::Mode::ReadOnly)) {
                m_Read_only_ = false;
                if (file_.error() == EACCES || file_.error() == EPERM) {
                    platform::dialogs::MsgBox("Permission denied!");
                    return;
                }
                throw platform::VbError(
                    75, "Open_RGB_File",
                    "Path/File access error: " + m_File_Name_ + " (" + file_.error_text() + ")");
            }
            m_Read_only_ = true;
        }
        if (file_.length() < static_cast<int64_t>(qx3::kHeaderBlockSize)) {
            // Shorter than its header block: no recording (an empty file, a copy cut off).
            file_.close();
            m_Read_only_ = false;
            header_ = std::make_unique<Cls_XML_header>();
            header_writable_ = false;
            platform::dialogs::MsgBox("Corrupt file, (Invalid file length)");
            return;
        }
        bool loaded = false;
        try {
            Read_QX3_Headers();
            loaded = header().valid();
        } catch (const platform::VbError&) {
            loaded = false;
        }
        try {
            if (loaded) {
                set_counts_from_header();
            } else if (open_from_records()) {
                platform::dialogs::MsgBox(m_File_Name_ +
                                          "\r\nThe header of this file is damaged! Its frames are "
                                          "shown read-only, without the heat's data.");
            } else {
                throw platform::VbError(5, "Open_RGB_File",
                                        "The recording header could not be read: " +
                                            (header_ ? header_->load_error() : std::string()));
            }
        } catch (...) {
            // Never keep the header of the previous recording for this one: it would be
            // written over this file's own.
            header_ = std::make_unique<Cls_XML_header>();
            header_writable_ = false;
            header_damaged_ = false;
            file_.close();
            m_Read_only_ = false;
            throw;
        }

        if (num_rgb_frames_ > 1) {
            for (const int32_t n : {int32_t{1}, int32_t{2}, num_rgb_frames_}) {
                Trace_String("*Open_RGB_File read sample " + std::to_string(n));
                Read_RGB_sample(n, false);
                if (g_Sample_Read_Failed) break;
            }
        }
        Trace_String("*Open_RGB_File m_File_Num = " + std::to_string(file_.number()));
        ok = file_.is_open();
    });
    return ok;
}

bool cls_VideoFile_handler::open_from_records() {
    const int32_t s = file_record_length(false);
    if (s <= 0) return false;
    // Nothing of this file may be written from a header made up here.
    file_.close();
    if (!file_.open(m_File_Name_, kw::BinaryFile::Mode::ReadOnly))
        throw platform::VbError(
            75, "Open_RGB_File",
            "Path/File access error: " + m_File_Name_ + " (" + file_.error_text() + ")");
    m_Read_only_ = true;
    header_damaged_ = true;
    header_writable_ = false;
    header_source_.clear();
    sample_size_ = s;
    // The first JPEG tells the frame size.
    int32_t w = 0, h = 0;
    {
        uint8_t head[qx3::kRecordDataOffset];
        file_.seek(static_cast<int64_t>(qx3::kHeaderBlockSize) + 1);
        if (file_.read(head, sizeof head) == sizeof head) {
            const qx3::FrameHead fh = qx3::parse_frame_head(head);
            if (fh.jpeg_size > 0 && fh.jpeg_size <= fh.element_count) {
                std::vector<uint8_t> jpeg(static_cast<size_t>(fh.jpeg_size));
                if (file_.read(jpeg.data(), jpeg.size()) == jpeg.size()) {
                    kw::JpegCodec& codec = kw::shared_jpeg_codec();
                    if (codec.ready() && !codec.read_header(jpeg.data(), fh.jpeg_size, w, h))
                        w = h = 0;
                }
            }
        }
    }
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
        w = kDefaultWidth;
        h = kDefaultHeight;
    }
    width_ = static_cast<int16_t>(w);
    height_ = static_cast<int16_t>(h);
    field_pic_->Create(w, h);
    frame_pic_->Create(w, h);
    rotate_target_->Create(h, w);
    // A stand-in header for the readers of its fields; never written (header_damaged_).
    header_ = std::make_unique<Cls_XML_header>();
    header_->rgb(true);
    header_->Create_Header();
    header_writable_ = false;
    const int64_t records =
        (file_.length() - static_cast<int64_t>(qx3::kHeaderBlockSize)) / static_cast<int64_t>(s);
    num_rgb_frames_ = static_cast<int32_t>(std::min<int64_t>(records, INT32_MAX));
    header_->Frames_count(num_rgb_frames_);
    header_->RGB_X(width_);
    header_->RGB_Y(height_);
    header_->RGB_Sample_Size(s);
    header_->RGB_interlaced(true);
    frame_code_ = "IJL";
    jpeg_codec_ = "Intel";
    rotated_read_ = false;
    top_delim_y_read_ = 0;
    jpeg_quality_read_ = 0;
    num_frames_ = num_rgb_frames_;
    num_fields_ =
        static_cast<int32_t>(std::min<int64_t>(2 * static_cast<int64_t>(num_frames_), INT32_MAX));
    frame_period_ = 40;
    field_period_ = 20;
    Write_Eventlog("Damaged header, frames shown from their records: " + m_File_Name_);
    return true;
}

void cls_VideoFile_handler::set_counts_from_header() {
    Cls_XML_header& h = header();
    width_ = h.RGB_X();
    height_ = h.RGB_Y();
    // A damaged size leaves the pictures as they are: each decode sizes the frame anyway.
    if (width_ > 0 && height_ > 0 && width_ <= kMaxSide && height_ <= kMaxSide) {
        if (field_pic_->Width() != width_) {
            field_pic_->Create(width_, height_);
            frame_pic_->Create(width_, height_);
        }
        rotate_target_->Create(height_, width_);
    }
    frame_code_ = h.RGB_fourcc();
    jpeg_codec_ = h.RGB_JPEG_codec();
    int32_t stored = 0;
    try {
        stored = h.RGB_Sample_Size();
    } catch (const platform::VbError&) {
        stored = 0;
    }
    // The records say their own length: the first whole record, or the header's length
    // where the records confirm it. A header length that does not fit them (0 after a
    // first segment of one record, or damaged) would show frame 1 for every frame.
    sample_size_ = file_record_length();
    if (sample_size_ > 0 && sample_size_ != stored)
        Write_Eventlog("Record length " + std::to_string(stored) + " of the header replaced by " +
                       std::to_string(sample_size_) + " of the records: " + m_File_Name_);
    if (sample_size_ == 0) {
        const int64_t record_bytes = file_.length() - static_cast<int64_t>(qx3::kHeaderBlockSize);
        if (record_bytes <= 0) {
            // Only the header: no record to place.
            sample_size_ = stored > static_cast<int32_t>(qx3::kRecordOverhead) ? stored : 0;
        } else if (h.Frames_count() > 0) {
            throw platform::VbError(
                5, "Open_RGB_File",
                "The length of the frame records cannot be found: the header gives " +
                    std::to_string(stored) + " and the first record is damaged");
        }
        // Else: less than one record after the header (a first record cut off): no frames.
    }
    rotated_read_ = h.RGB_Rotated();
    Read_Top_Delimiter();
    if (sample_size_ > 0) sample_buf_.reserve(static_cast<size_t>(sample_size_));
    num_rgb_frames_ = QX3_Num_Frames();
    jpeg_quality_read_ = quality_number(h.RGB_JPEG_Quality());
    num_frames_ = num_rgb_frames_;
    // Every open sets both periods: a progressive recording shows each frame as one
    // field of the frame period.
    if (h.RGB_interlaced()) {
        num_fields_ = static_cast<int32_t>(
            std::min<int64_t>(2 * static_cast<int64_t>(num_frames_), INT32_MAX));
        frame_period_ = 40;
        field_period_ = 20;
    } else {
        num_fields_ = num_frames_;
        frame_period_ = 20;
        field_period_ = 20;
    }
}

void cls_VideoFile_handler::Read_Top_Delimiter() {
    const std::string text = header().Hdr_spare1();
    top_delim_y_read_ = text == "0000" ? 0 : quality_number(text);
}

int64_t cls_VideoFile_handler::RGB_video_adress(int32_t n) const {
    return static_cast<int64_t>(qx3::kHeaderBlockSize) + 1 +
           (static_cast<int64_t>(n) - 1) * static_cast<int64_t>(sample_size_);
}

bool cls_VideoFile_handler::read_record(int32_t n, bool with_data, bool& damaged) {
    damaged = false;
    const int64_t pos = RGB_video_adress(n);
    const int64_t available = std::max<int64_t>(0, file_.length() - (pos - 1));
    if (sample_buf_.size() < qx3::kRecordDataOffset) sample_buf_.resize(qx3::kRecordDataOffset);
    file_.seek(pos);
    const size_t got = file_.read(sample_buf_.data(), qx3::kRecordDataOffset);
    if (got < qx3::kRecordDataOffset) {
        sample_ = Sample{};
        damaged = true;
        return true;
    }
    const qx3::FrameHead head = qx3::parse_frame_head(sample_buf_.data());
    sample_.capture_mill = head.capture_mill;
    sample_.capture_delta = head.capture_delta;
    sample_.capture_local = head.capture_local;
    sample_.jpeg_quality = head.jpeg_quality;
    sample_.jpeg_size = head.jpeg_size;
    sample_.frame_counter = head.frame_counter;
    sample_.element_count = head.element_count;

    // The record's own element count must fit both its record and the file.
    int64_t limit = available - static_cast<int64_t>(qx3::kRecordOverhead);
    if (sample_size_ > 0)
        limit = std::min<int64_t>(limit, sample_size_ - static_cast<int64_t>(qx3::kRecordOverhead));
    if (head.element_count < 0 || head.element_count > limit) {
        damaged = true;
        return true;
    }
    const bool raw = frame_code_ != "IJL" && frame_code_ != "JPEG";
    if (!raw && (head.jpeg_size <= 0 || head.jpeg_size > head.element_count)) damaged = true;
    if (!with_data || damaged) return true;
    // Only the bytes in use: the JPEG, or a whole picture of raw pixels.
    const size_t need = static_cast<size_t>(raw ? head.element_count : head.jpeg_size);
    if (sample_buf_.size() < qx3::kRecordDataOffset + need)
        sample_buf_.resize(qx3::kRecordDataOffset + need);
    if (file_.read(sample_buf_.data() + qx3::kRecordDataOffset, need) < need) damaged = true;
    return true;
}

void cls_VideoFile_handler::Read_RGB_sample(int32_t n, bool decode) {
    const int32_t asked = n;
    try {
        Trace_String("*Read_RGB_sample FNum = " + std::to_string(n));
        if (n == held_sample_ && n != 0 && (held_decoded_ || !decode)) {
            g_Sample_Read_Failed = false;
            return;
        }
        if (n == 0) {
            Write_Eventlog("!!! FNum 0->1 File: " + m_File_Name_);
            n = 1;
            if (n == held_sample_ && (held_decoded_ || !decode)) {
                g_Sample_Read_Failed = false;
                return;
            }
        }
        need_open_file("Read_RGB_sample");
        if (n < 0 || n > std::max<int32_t>(1, num_rgb_frames_))
            throw platform::VbError(9, "Read_RGB_sample",
                                    "Sample " + std::to_string(n) + " is outside the recording's " +
                                        std::to_string(num_rgb_frames_) + " frames");
        bool damaged = false;
        read_record(n, decode, damaged);
        sample_damaged_ = damaged;
        held_sample_ = n;
        held_decoded_ = false;
        displayed_frame_ = n;
        rounded_frame_time_ = kw::grid_time(sample_.capture_mill);
        g_Sample_Read_Failed = false;
        if (!decode) return;

        make_pictures();
        const uint8_t* data = sample_buf_.data() + qx3::kRecordDataOffset;
        if (frame_code_ != "IJL" && frame_code_ != "JPEG") {
            // Raw pixels: the field picture reads a whole picture of them.
            if (!damaged && sample_.element_count >= frame_pic_->SizeImage()) {
                frame_pixels_ = data;
            } else {
                Trace_String("*raw sample too short, Read_RGB_sample, FNum = " + std::to_string(n));
                paint_corrupted_frame();
                frame_pixels_ = frame_pic_->DIBSectionBitsPtr();
            }
        } else {
            bool decoded = false;
            if (!damaged) {
                kw::JpegCodec& codec = kw::shared_jpeg_codec();
                decoded = codec.ready() && codec.decode(*frame_pic_, data, sample_.jpeg_size);
            }
            if (!decoded) {
                Trace_String("*bres = false, Read_RGB_sample, FNum = " + std::to_string(n));
                paint_corrupted_frame();
            }
            frame_pixels_ = frame_pic_->DIBSectionBitsPtr();
        }
        held_decoded_ = true;
        Trace_String("*Read_RGB_sample end , FNum = " + std::to_string(n));
    } catch (...) {
        const std::string extra =
            " my_fnum= " + std::to_string(asked) + "\r\n My_Video_adress = " +
            std::to_string(sample_size_ > 0 && n > 0 ? RGB_video_adress(n) : 0);
        held_sample_ = 0;
        held_decoded_ = false;
        g_Sample_Read_Failed = true;
        kw::report_or_rethrow("Read_RGB_sample of Class Module Class_RGB_file_handler", 0, extra);
    }
}

void cls_VideoFile_handler::paint_corrupted_frame() {
    if (frame_pic_->Width() <= 0 || !frame_pic_->DIBSectionBitsPtr()) {
        const bool sized = width_ > 0 && height_ > 0 && width_ <= kMaxSide && height_ <= kMaxSide;
        frame_pic_->Create(sized ? width_ : kDefaultWidth, sized ? height_ : kDefaultHeight);
    }
    frame_pic_->Fill_with_RGB(gdi::RGB(0, 0, 255));
    gdi::Surface* dc = frame_pic_->hDC();
    if (!dc) return;
    dc->text_colour = gdi::RGB(255, 0, 0);
    const gdi::Font previous = dc->font;
    // 64 pixels high, as the font of the message was made.
    dc->font = gdi::Font{"Liberation Sans", 48.0, false, false, false};
    // Centred between x 10 and 500, from y 100, one line under the other.
    int y = 100;
    for (const char* line : {"Corrupted video", " in this frame!"}) {
        const QSize size = gdi::TextExtent(*dc, line);
        if (y + size.height() > 400) break;
        gdi::TextOut(*dc, 10 + (490 - size.width()) / 2, y, line);
        y += size.height();
    }
    dc->font = previous;
}

cDIBSection& cls_VideoFile_handler::shown_picture() {
    make_pictures();
    return rotated_read_ ? *rotate_target_ : *field_pic_;
}

void cls_VideoFile_handler::stretch(cDIBSection& pic, kw::PictureView box, gdi::Surface* dc) {
    if (pic.Width() <= 0 || !pic.hDC()) return;
    if (box) {
        pic.UseDrawDib(true);
        gdi::StretchBlt(box.hDC(), 0, 0, box.ScaleWidth(), box.ScaleHeight(), *pic.hDC(), 0, 0,
                        std::min<int32_t>(pic.Width(), INT16_MAX),
                        std::min<int32_t>(pic.Height(), INT16_MAX));
    } else if (dc) {
        gdi::StretchBlt(*dc, 0, 0, dc->width(), dc->height(), *pic.hDC(), 0, 0, pic.Width(),
                        pic.Height());
    }
}

bool cls_VideoFile_handler::prepare_field(int32_t field) {
    shown_frame_ = static_cast<int32_t>(std::floor(field / 2.0 + 0.5));
    Read_RGB_sample(shown_frame_, true);
    if (g_Sample_Read_Failed) return false;
    field_to_show_ = (field % 2 != 0) ? 1 : 2;
    displayed_field_ = field;
    if (field_pic_->Width() != frame_pic_->Width() ||
        field_pic_->Height() != frame_pic_->Height()) {
        field_pic_->Create(frame_pic_->Width(), frame_pic_->Height());
        Trace_String("*Draw_RGB_Field, field picture re-created at " +
                     std::to_string(frame_pic_->Width()) + " x " +
                     std::to_string(frame_pic_->Height()));
        Write_Eventlog("Deinterlace, size mismatch for file = " + m_File_Name_);
        if (MismatchSize) MismatchSize();
    }
    if (frame_pic_->SizeImage() != field_pic_->SizeImage() || !frame_pixels_ ||
        !field_pic_->DIBSectionBitsPtr()) {
        platform::dialogs::MsgBox(" Draw_RFB_field deinterlaceFrame2 size mismatch!");
        return false;
    }
    platform::graphics::deinterlaceFrame2(frame_pixels_, field_pic_->DIBSectionBitsPtr(),
                                          field_pic_->Width(), field_pic_->Height(),
                                          field_to_show_ == 1 ? 2 : 1);
    return true;
}

void cls_VideoFile_handler::Draw_RGB_Field(int32_t field, kw::PictureView box) {
    kw::trapped("Draw_RGB_Field of Class Module cls_VideoFile_handler", [&] {
        make_pictures();
        if (!prepare_field(field)) return;
        Draw_Current_Field(box);
        box.Refresh();
        effective_time_ = static_cast<float>(static_cast<int64_t>(displayed_field_) -
                                             (trimmed_start_ ? trimmed_start_ : 1)) *
                          static_cast<float>(field_period_);
    });
}

void cls_VideoFile_handler::Draw_RGB_Field(int32_t field, gdi::Surface& dc) {
    kw::trapped("Draw_RGB_Field of Class Module cls_VideoFile_handler", [&] {
        make_pictures();
        if (!prepare_field(field)) return;
        Draw_Current_Field(dc);
        effective_time_ = static_cast<float>(static_cast<int64_t>(displayed_field_) -
                                             (trimmed_start_ ? trimmed_start_ : 1)) *
                          static_cast<float>(field_period_);
    });
}

namespace {

// Turns pic into target for a rotated recording; false (after the message) when their
// sizes do not match.
bool turn_into(cDIBSection& pic, cDIBSection& target, const char* message) {
    if (pic.SizeImage() != target.SizeImage() || !pic.DIBSectionBitsPtr() ||
        !target.DIBSectionBitsPtr()) {
        platform::dialogs::MsgBox(message);
        return false;
    }
    platform::graphics::Rotate90(pic.DIBSectionBitsPtr(), target.DIBSectionBitsPtr(), pic.Width(),
                                 pic.Height());
    return true;
}

}  // namespace

void cls_VideoFile_handler::Draw_Current_Field(kw::PictureView box) {
    make_pictures();
    if (rotated_read_) {
        if (turn_into(*field_pic_, *rotate_target_, "Draw_Current_Field rotate size mismatch!"))
            stretch(*rotate_target_, box, nullptr);
        return;
    }
    stretch(*field_pic_, box, nullptr);
}

void cls_VideoFile_handler::Draw_Current_Field(gdi::Surface& dc) {
    make_pictures();
    if (rotated_read_) {
        if (turn_into(*field_pic_, *rotate_target_, "Draw_Current_Field rotate size mismatch!"))
            stretch(*rotate_target_, nullptr, &dc);
        return;
    }
    stretch(*field_pic_, nullptr, &dc);
}

void cls_VideoFile_handler::Draw_Current_RGB_frame(kw::PictureView box) {
    make_pictures();
    if (rotated_read_) {
        if (!turn_into(*frame_pic_, *rotate_target_,
                       "Draw_Current_RGB_frame rotate size mismatch!"))
            return;
        stretch(*rotate_target_, box, nullptr);
    } else {
        stretch(*frame_pic_, box, nullptr);
    }
    box.Refresh();
}

void cls_VideoFile_handler::Draw_Current_RGB_frame(gdi::Surface& dc) {
    make_pictures();
    if (rotated_read_) {
        if (turn_into(*frame_pic_, *rotate_target_, "Draw_Current_RGB_frame rotate size mismatch!"))
            stretch(*rotate_target_, nullptr, &dc);
        return;
    }
    stretch(*frame_pic_, nullptr, &dc);
}

void cls_VideoFile_handler::Draw_RGB_frame(int32_t frame, kw::PictureView box) {
    const int16_t s = trimmed_start_ ? trimmed_start_ : 1;
    Read_RGB_sample(frame, true);
    // A failed read leaves the previous picture, which is not this frame.
    if (g_Sample_Read_Failed) return;
    Draw_Current_RGB_frame(box);
    effective_time_ = static_cast<float>(static_cast<int64_t>(displayed_frame_) - s) *
                      static_cast<float>(frame_period_);
}

void cls_VideoFile_handler::Draw_RGB_frame(int32_t frame, gdi::Surface& dc) {
    const int16_t s = trimmed_start_ ? trimmed_start_ : 1;
    Read_RGB_sample(frame, true);
    if (g_Sample_Read_Failed) return;
    Draw_Current_RGB_frame(dc);
    effective_time_ = static_cast<float>(static_cast<int64_t>(displayed_frame_) - s) *
                      static_cast<float>(frame_period_);
}

void cls_VideoFile_handler::Read_All_RGB_Frames() {
    for (int32_t n = 1; n <= num_rgb_frames_; ++n) Read_RGB_sample(n, true);
}

uint32_t cls_VideoFile_handler::Get_Field_Pixel(int32_t x, int32_t y) {
    const gdi::Surface* dc = shown_picture().hDC();
    return dc ? gdi::GetPixel(*dc, x, y) : gdi::CLR_INVALID;
}

void cls_VideoFile_handler::Set_Field_Pixel(int32_t x, int32_t y, uint32_t colour) {
    if (gdi::Surface* dc = shown_picture().hDC()) gdi::SetPixel(*dc, x, y, colour);
}

void cls_VideoFile_handler::Let_Field_Pixel(int32_t x, int32_t y, uint32_t colour) {
    Set_Field_Pixel(x, y, colour);
}

gdi::Surface* cls_VideoFile_handler::DEint_HDC() {
    make_pictures();
    return field_pic_->hDC();
}

gdi::Surface* cls_VideoFile_handler::Rotated_HDC() {
    make_pictures();
    return rotate_target_->hDC();
}

int16_t cls_VideoFile_handler::QX3_Capture_Delta() const {
    if (sample_.capture_delta < INT16_MIN || sample_.capture_delta > INT16_MAX)
        throw platform::VbError(6, "QX3_Capture_Delta", "Overflow");
    return static_cast<int16_t>(sample_.capture_delta);
}

void cls_VideoFile_handler::Tolerances(int16_t hue, int16_t sat, int16_t lum) {
    tolerance_[0] = hue;
    tolerance_[1] = sat;
    tolerance_[2] = lum;
}

void cls_VideoFile_handler::Deinterlace_DIBS(cDIBSection& target, cDIBSection& source, int32_t) {
    kw::trapped("Deinterlace_DIBS of Class Module cls_AVI_handler", [&] {
        if (!source.DIBSectionBitsPtr() || source.Height() <= 0) return;
        if (target.Width() != source.Width() || target.Height() != source.Height())
            target.Create(source.Width(), source.Height());
        const auto line = static_cast<size_t>(source.BytesPerScanLine());
        const uint8_t* from = source.DIBSectionBitsPtr();
        uint8_t* to = target.DIBSectionBitsPtr();
        std::memcpy(to, from, line * static_cast<size_t>(source.Height()));
        // Lines of the field to show (even lines in memory for field 1) are repeated over
        // the line after them.
        for (int32_t i = field_to_show_ == 1 ? 0 : 1; i + 1 < source.Height(); i += 2)
            std::memcpy(to + line * static_cast<size_t>(i + 1),
                        from + line * static_cast<size_t>(i), line);
    });
}

void cls_VideoFile_handler::calculate_luminance() {
    for (int b = 0; b < 2; ++b) {
        const int16_t* c = luminance_colour_[b];
        const double v = (81.0 * c[0] + 18.0 * c[1] + c[2]) / 100.0 + 1.0;
        luminance_bound_[b] = static_cast<int32_t>(kw::round_half_even(v));
    }
}
