// Reading QX3 recordings: opening for reading, sample records, decoding, field
// pictures, rotation and drawing.
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>

#include "capture/dib_section.h"
#include "capture/jpeg_codec.h"
#include "core/error_trap.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "platform/dialogs.h"
#include "platform/graphics.h"
#include "platform/vb_error.h"
#include "recording/damage_policy.h"
#include "recording/video_file_handler.h"

namespace {

namespace qx3 = kw::qx3;
namespace gdi = platform::gdi;

constexpr int32_t kDefaultWidth = kw::rec::Qx3Pictures::kDefaultWidth;
constexpr int32_t kDefaultHeight = kw::rec::Qx3Pictures::kDefaultHeight;
constexpr int32_t kMaxSide = kw::rec::Qx3Pictures::kMaxSide;

std::string suffix_after_dot(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot + 1);
}

}  // namespace

void cls_VideoFile_handler::clear_reading_state() {
    if (kw::rec::Qx3Reader* r = qx3_if()) r->clear();
    rec_.timing.num_frames = 0;
    rec_.timing.frame_period = 0;
    rec_.timing.trimmed_start = 0;
    rec_.timing.trimmed_end = 0;
    pos_.player_time = 0;
    pos_.base_time = 0;
    rec_.timing.deinterlaced = false;
    rec_.drive_type = 0;
    rec_.timing.clip_length = 0;
    // Nothing of the closed recording answers for the next: frame size, shown frame and
    // field, the sample held and its times.
    rec_.timing.width = 0;
    rec_.timing.height = 0;
    pos_.shown_frame = 0;
    pos_.field_to_show = 0;
    pos_.displayed_field = 0;
    pos_.displayed_frame = 0;
    rec_.timing.num_fields = 0;
    rec_.timing.num_fields_gross = 0;
    rec_.timing.field_period = 0;
}

bool cls_VideoFile_handler::Open_RGB_File() {
    bool ok = false;
    kw::trapped("Open_file of Class Module Class_RGB_file_handler", [&] {
        Trace_String("*Open_RGB_File " + rec_.path + ", length = " + std::to_string(File_size()));
        // Appended records of an open file get their header counts before it goes.
        if (rec_.file.is_open()) Close_File();
        format_.emplace<kw::rec::Qx3Reader>(rec_);
        pics_.make();
        rec_.header_damaged = false;
        rec_.header_mended = false;
        g_Sample_Read_Failed = false;
        rec_.suffix = suffix_after_dot(rec_.path);

        // What is no recording at all is told in words, in a run as built and in a
        // development run alike.
        std::error_code ec;
        const auto status = std::filesystem::status(rec_.path, ec);
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
            platform::dialogs::MsgBox("Corrupt file, (Invalid file length)");
            return;
        }
        // An archived copy or a file on a CD opens for reading; its lets are refused
        // by the read-only paths of the callers.
        rec_.read_only = kw::file_is_read_only(rec_.path);
        if (rec_.read_only || !rec_.file.open(rec_.path, kw::BinaryFile::Mode::ReadWrite)) {
            const int err = rec_.file.error();
            if (!rec_.read_only && err != EACCES && err != EROFS && err != EPERM)
                throw platform::VbError(
                    err == ENOENT ? 53 : 75, "Open_RGB_File",
                    (err == ENOENT ? "File not found: " : "Path/File access error: ") + rec_.path +
                        " (" + rec_.file.error_text() + ")");
            if (!rec_.file.open(rec_.path, kw::BinaryFile::Mode::ReadOnly)) {
                rec_.read_only = false;
                if (rec_.file.error() == EACCES || rec_.file.error() == EPERM) {
                    platform::dialogs::MsgBox("Permission denied!");
                    return;
                }
                throw platform::VbError(
                    75, "Open_RGB_File",
                    "Path/File access error: " + rec_.path + " (" + rec_.file.error_text() + ")");
            }
            rec_.read_only = true;
        }
        if (rec_.file.length() < static_cast<int64_t>(qx3::kHeaderBlockSize)) {
            // Shorter than its header block: no recording (an empty file, a copy cut off).
            rec_.file.close();
            rec_.read_only = false;
            rec_.header_doc = std::make_unique<Cls_XML_header>();
            rec_.header_writable = false;
            platform::dialogs::MsgBox("Corrupt file, (Invalid file length)");
            return;
        }
        bool loaded = false;
        int32_t frames_counted = 0;  // of a recording that lost its end: the header's count
        try {
            Read_QX3_Headers();
            loaded = header().valid();
        } catch (const platform::VbError&) {
            loaded = false;
        }
        // One damage policy: each number of a header that loaded that cannot be read takes
        // its fallback in memory before anything reads it; the open is then read-only and
        // names them once, never an error report or a writable file with guessed values.
        Cls_XML_header::Mended mended;
        if (loaded) mended = damage().mend_values();
        try {
            std::exception_ptr fault;
            bool fits = false;
            if (loaded) {
                try {
                    set_counts_from_header();
                    // A header whose frame size or count cannot be read, or does not fit the
                    // records the file holds, is damaged: whole records are then read by
                    // their own lengths.
                    fits = damage().fits_records() && damage().counts_readable();
                } catch (const platform::VbError&) {
                    fault = std::current_exception();
                }
            }
            // A recording that lost only its end opens with its heat's data, read-only,
            // with the frames there are; the header in memory counts those.
            if (!fits && loaded && !fault) {
                if (const int32_t records = damage().records_of_lost_end(); records > 0) {
                    frames_counted = header().Frames_count();
                    damage().reopen_read_only();
                    header().Frames_count(records);
                    set_counts_from_header();
                    fits = true;
                }
            }
            if (!fits) {
                // A header that could not be read, counts frames the file does not hold or
                // has a count that cannot be read, with no whole record to read instead,
                // is damaged all the same: opened read-only, no frames. (A new recording's
                // header, no frames and no size yet, is not.)
                const bool from_records = damage().open_from_records();
                if (from_records || (!fault && (!loaded || damage().counts_missing_frames() ||
                                                !damage().counts_readable()))) {
                    if (!from_records) damage().open_damaged(0);
                    // The box lets events through: a capture may start on this object
                    // meanwhile (its file then is another). The open then stops and touches
                    // nothing more.
                    const uint64_t serial = rec_.file.open_serial();
                    platform::dialogs::MsgBox(
                        rec_.path + (from_records
                                         ? "\r\nThe header of this file is damaged! Its frames "
                                           "are shown read-only, without the heat's data."
                                         : "\r\nThe header of this file is damaged, and the "
                                           "file holds no whole frame!"));
                    if (rec_.file.open_serial() != serial) return;
                } else if (fault) {
                    std::rethrow_exception(fault);
                }
                // Else a header that counts no frame the file lacks: its own values stand.
            }
        } catch (...) {
            // Never keep the header of the previous recording for this one: it would be
            // written over this file's own.
            rec_.header_doc = std::make_unique<Cls_XML_header>();
            rec_.header_writable = false;
            rec_.header_damaged = false;
            rec_.header_mended = false;
            rec_.file.close();
            rec_.read_only = false;
            throw;
        }

        // One damage policy: what cannot be read of a header that loaded opens read-only
        // with its fallback and is said once, never as a failure of the whole open.
        const bool mend = !rec_.header_damaged && !mended.empty();
        const int32_t frames_there = frames_counted > 0 ? qx3r().num_frames : 0;
        if (mend) damage().reopen_read_only();
        const std::string said = kw::rec::DamagePolicy::said(
            frames_there, frames_counted, mend ? mended : Cls_XML_header::Mended{});
        if (!said.empty()) {
            rec_.header_mended = true;
            const uint64_t before = rec_.file.open_serial();
            platform::dialogs::MsgBox(rec_.path + "\r\n" + said);
            if (rec_.file.open_serial() != before) return;
        }

        const uint64_t serial = rec_.file.open_serial();
        if (qx3r().num_frames > 1) {
            for (const int32_t n : {int32_t{1}, int32_t{2}, qx3r().num_frames}) {
                Trace_String("*Open_RGB_File read sample " + std::to_string(n));
                Read_RGB_sample(n, false);
                // A read's message may have let another file open on this object.
                if (rec_.file.open_serial() != serial) return;
                if (g_Sample_Read_Failed) break;
            }
        }
        Trace_String("*Open_RGB_File m_File_Num = " + std::to_string(rec_.file.number()));
        ok = rec_.file.is_open();
    });
    return ok;
}

void cls_VideoFile_handler::set_counts_from_header() {
    Cls_XML_header& h = header();
    rec_.timing.width = h.RGB_X();
    rec_.timing.height = h.RGB_Y();
    // A damaged size leaves the pictures as they are: each decode sizes the frame anyway.
    if (rec_.timing.width > 0 && rec_.timing.height > 0 && rec_.timing.width <= kMaxSide &&
        rec_.timing.height <= kMaxSide) {
        if (pics_.field->Width() != rec_.timing.width) {
            pics_.field->Create(rec_.timing.width, rec_.timing.height);
            pics_.frame->Create(rec_.timing.width, rec_.timing.height);
            pics_.field_pending = false;
        }
        pics_.turn_target->Create(rec_.timing.height, rec_.timing.width);
    }
    qx3r().frame_code = h.RGB_fourcc();
    qx3r().jpeg_codec = h.RGB_JPEG_codec();
    int32_t stored = 0;
    try {
        stored = h.RGB_Sample_Size();
    } catch (const platform::VbError&) {
        stored = 0;
    }
    // The records say their own length: the first whole record, or the header's length
    // where the records confirm it. A header length that does not fit them (0 after a
    // first segment of one record, or damaged) would show frame 1 for every frame.
    qx3r().sample_size = file_record_length();
    // Neither the first record nor the header: the second record may tell.
    if (qx3r().sample_size == 0 && rec_.file.length() > static_cast<int64_t>(qx3::kHeaderBlockSize))
        qx3r().sample_size = kw::rec::records_length(rec_.file);
    if (qx3r().sample_size > 0 && qx3r().sample_size != stored)
        Write_Eventlog("Record length " + std::to_string(stored) + " of the header replaced by " +
                       std::to_string(qx3r().sample_size) + " of the records: " + rec_.path);
    if (qx3r().sample_size == 0) {
        const int64_t record_bytes =
            rec_.file.length() - static_cast<int64_t>(qx3::kHeaderBlockSize);
        if (record_bytes <= 0) {
            // Only the header: no record to place.
            qx3r().sample_size = stored > static_cast<int32_t>(qx3::kRecordOverhead) ? stored : 0;
        } else if (h.Frames_count() > 0) {
            throw platform::VbError(
                5, "Open_RGB_File",
                "The length of the frame records cannot be found: the header gives " +
                    std::to_string(stored) + " and the first record is damaged");
        }
        // Else: less than one record after the header (a first record cut off): no frames.
    }
    qx3r().rotated = h.RGB_Rotated();
    Read_Top_Delimiter();
    if (qx3r().sample_size > 0) qx3r().reserve(qx3r().sample_size);
    qx3r().num_frames = QX3_Num_Frames();
    qx3r().jpeg_quality = kw::rec::qx3_number(h.RGB_JPEG_Quality());
    rec_.timing.num_frames = qx3r().num_frames;
    // Every open sets both periods: a progressive recording shows each frame as one
    // field of the frame period.
    if (h.RGB_interlaced()) {
        rec_.timing.num_fields = static_cast<int32_t>(
            std::min<int64_t>(2 * static_cast<int64_t>(rec_.timing.num_frames), INT32_MAX));
        rec_.timing.frame_period = 40;
        rec_.timing.field_period = 20;
    } else {
        rec_.timing.num_fields = rec_.timing.num_frames;
        rec_.timing.frame_period = 20;
        rec_.timing.field_period = 20;
    }
}

kw::rec::DamagePolicy cls_VideoFile_handler::damage() {
    return kw::rec::DamagePolicy(rec_, pics_, [this]() -> kw::rec::Qx3Reader& { return qx3r(); });
}

kw::rec::Qx3Reader& cls_VideoFile_handler::qx3r() {
    refuse_other_format(FormatKind::Qx3, "QX3");
    if (kw::rec::Qx3Reader* r = qx3_if()) return *r;
    return format_.emplace<kw::rec::Qx3Reader>(rec_);
}

const kw::rec::Qx3Reader& cls_VideoFile_handler::qx3_or_none() const {
    if (const kw::rec::Qx3Reader* r = qx3_if()) return *r;
    static kw::rec::OpenRecording none_open;
    static const kw::rec::Qx3Reader none(none_open);
    return none;
}

void cls_VideoFile_handler::Read_RGB_sample(int32_t n, bool decode) {
    const int32_t asked = n;
    try {
        Trace_String("*Read_RGB_sample FNum = " + std::to_string(n));
        if (n == qx3r().held && n != 0 && (qx3r().held_decoded || !decode)) {
            g_Sample_Read_Failed = false;
            return;
        }
        if (n == 0) {
            Write_Eventlog("!!! FNum 0->1 File: " + rec_.path);
            n = 1;
            if (n == qx3r().held && (qx3r().held_decoded || !decode)) {
                g_Sample_Read_Failed = false;
                return;
            }
        }
        need_open_file("Read_RGB_sample");
        if (n < 0 || n > std::max<int32_t>(1, qx3r().num_frames))
            throw platform::VbError(9, "Read_RGB_sample",
                                    "Sample " + std::to_string(n) + " is outside the recording's " +
                                        std::to_string(qx3r().num_frames) + " frames");
        bool damaged = false;
        qx3r().read_record(n, decode, damaged);
        qx3r().damaged = damaged;
        qx3r().held = n;
        qx3r().held_decoded = false;
        pos_.displayed_frame = n;
        pos_.rounded_frame_time = kw::grid_time(qx3r().sample.capture_mill);
        g_Sample_Read_Failed = false;
        if (!decode) return;

        pics_.make();
        // The field still to be made comes from the frame picture about to change, unless
        // this read is for the next field itself.
        if (!pics_.replacing_field) pics_.settle_field();
        const uint8_t* data = qx3r().data();
        if (qx3r().raw()) {
            // Raw pixels: the field picture reads a whole picture of them.
            if (!damaged && qx3r().sample.element_count >= pics_.frame->SizeImage()) {
                qx3r().frame_pixels = data;
            } else {
                Trace_String("*raw sample too short, Read_RGB_sample, FNum = " + std::to_string(n));
                paint_corrupted_frame();
                qx3r().frame_pixels = pics_.frame->DIBSectionBitsPtr();
            }
        } else {
            bool decoded = false;
            if (!damaged) {
                kw::JpegCodec& codec = kw::shared_jpeg_codec();
                decoded =
                    codec.ready() && codec.decode(*pics_.frame, data, qx3r().sample.jpeg_size);
            }
            if (!decoded) {
                Trace_String("*bres = false, Read_RGB_sample, FNum = " + std::to_string(n));
                paint_corrupted_frame();
                // A picture that does not decode is no record to take a time from.
                qx3r().damaged = true;
            }
            qx3r().frame_pixels = pics_.frame->DIBSectionBitsPtr();
        }
        qx3r().held_decoded = true;
        Trace_String("*Read_RGB_sample end , FNum = " + std::to_string(n));
    } catch (...) {
        // Without a QX3 reader (another format is open) there is no sample to forget.
        kw::rec::Qx3Reader* r = qx3_if();
        std::string extra =
            " my_fnum= " + std::to_string(asked) + "\r\n My_Video_adress = " +
            std::to_string(r && r->sample_size > 0 && n > 0 ? RGB_video_adress(n) : 0);
        // Then the recording's properties; a report that fails itself adds nothing.
        if (r) {
            try {
                extra += "\r\n" + properties_text(true);
            } catch (...) {
            }
        }
        if (r) {
            r->held = 0;
            r->held_decoded = false;
        }
        g_Sample_Read_Failed = true;
        kw::report_or_rethrow("Read_RGB_sample of Class Module Class_RGB_file_handler", 0, extra);
    }
}

void cls_VideoFile_handler::paint_corrupted_frame() {
    if (pics_.frame->Width() <= 0 || !pics_.frame->DIBSectionBitsPtr()) {
        const bool sized = rec_.timing.width > 0 && rec_.timing.height > 0 &&
                           rec_.timing.width <= kMaxSide && rec_.timing.height <= kMaxSide;
        pics_.frame->Create(sized ? rec_.timing.width : kDefaultWidth,
                            sized ? rec_.timing.height : kDefaultHeight);
    }
    pics_.frame->Fill_with_RGB(gdi::RGB(0, 0, 255));
    gdi::Surface* dc = pics_.frame->hDC();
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
    pics_.make();
    pics_.settle_field();
    return qx3_or_none().rotated ? *pics_.turn_target : *pics_.field;
}

void cls_VideoFile_handler::stretch(cDIBSection& pic, kw::PictureView box, gdi::Surface* dc) {
    if (pic.Width() <= 0 || !pic.hDC()) return;
    if (box) {
        pic.UseDrawDib(true);
        gdi::StretchWhole(box.hDC(), *pic.hDC());
    } else if (dc) {
        gdi::StretchWhole(*dc, *pic.hDC());
    }
}

bool cls_VideoFile_handler::prepare_field(int32_t field) {
    if (!load_field(field)) return false;
    pics_.settle_field();
    return true;
}

bool cls_VideoFile_handler::load_field(int32_t field) {
    pos_.shown_frame = static_cast<int32_t>(std::floor(field / 2.0 + 0.5));
    pics_.replacing_field = true;
    try {
        Read_RGB_sample(pos_.shown_frame, true);
    } catch (...) {
        pics_.replacing_field = false;
        throw;
    }
    pics_.replacing_field = false;
    if (g_Sample_Read_Failed) return false;
    pos_.field_to_show = (field % 2 != 0) ? 1 : 2;
    pos_.displayed_field = field;
    if (pics_.field->Width() != pics_.frame->Width() ||
        pics_.field->Height() != pics_.frame->Height()) {
        pics_.field->Create(pics_.frame->Width(), pics_.frame->Height());
        pics_.field_pending = false;
        Trace_String("*Draw_RGB_Field, field picture re-created at " +
                     std::to_string(pics_.frame->Width()) + " x " +
                     std::to_string(pics_.frame->Height()));
        Write_Eventlog("Deinterlace, size mismatch for file = " + rec_.path);
        if (MismatchSize) MismatchSize();
    }
    const uint8_t* source = qx3_or_none().frame_pixels;
    if (pics_.frame->SizeImage() != pics_.field->SizeImage() || !source ||
        !pics_.field->DIBSectionBitsPtr()) {
        // The frame picture may already hold the next frame: nothing is left to make.
        pics_.field_pending = false;
        platform::dialogs::MsgBox(" Draw_RFB_field deinterlaceFrame2 size mismatch!");
        return false;
    }
    const int32_t selector = pos_.field_to_show == 1 ? 2 : 1;
    if (source == pics_.frame->DIBSectionBitsPtr()) {
        pics_.field_pending = true;
        pics_.pending_selector = selector;
        return true;
    }
    // Raw pixels live in the sample record, which the next read overwrites.
    pics_.field_pending = false;
    platform::graphics::deinterlaceFrame2(source, pics_.field->DIBSectionBitsPtr(),
                                          pics_.field->Width(), pics_.field->Height(), selector);
    return true;
}

void cls_VideoFile_handler::stretch_field(kw::PictureView box, gdi::Surface* dc) {
    if (pics_.field_pending && (box || dc) && pics_.field->Width() > 0 && pics_.field->hDC() &&
        pics_.frame->hDC()) {
        gdi::Surface& to = box ? box.hDC() : *dc;
        const int32_t h = pics_.frame->Height(), selector = pics_.pending_selector;
        // Memory rows are bottom-up: row r holds top row h - 1 - r.
        const auto frame_row = [h, selector](int r) {
            return h - 1 - platform::graphics::deinterlaced_row(h - 1 - r, h, selector);
        };
        if (box) pics_.field->UseDrawDib(true);
        if (gdi::StretchWholeRows(to, *pics_.frame->hDC(), frame_row)) return;
    }
    pics_.settle_field();
    stretch(*pics_.field, box, dc);
}

void cls_VideoFile_handler::Draw_RGB_Field(int32_t field, kw::PictureView box) {
    kw::trapped("Draw_RGB_Field of Class Module cls_VideoFile_handler", [&] {
        pics_.make();
        if (!load_field(field)) return;
        Draw_Current_Field(box);
        box.Refresh();
        pos_.effective_time =
            static_cast<float>(static_cast<int64_t>(pos_.displayed_field) -
                               (rec_.timing.trimmed_start ? rec_.timing.trimmed_start : 1)) *
            static_cast<float>(rec_.timing.field_period);
    });
}

void cls_VideoFile_handler::Draw_RGB_Field(int32_t field, gdi::Surface& dc) {
    kw::trapped("Draw_RGB_Field of Class Module cls_VideoFile_handler", [&] {
        pics_.make();
        if (!load_field(field)) return;
        Draw_Current_Field(dc);
        pos_.effective_time =
            static_cast<float>(static_cast<int64_t>(pos_.displayed_field) -
                               (rec_.timing.trimmed_start ? rec_.timing.trimmed_start : 1)) *
            static_cast<float>(rec_.timing.field_period);
    });
}

namespace {

// Turns pic into target for a rotated recording; false (after the message) when the
// target is not pic's shape turned.
bool turn_into(cDIBSection& pic, cDIBSection& target, const char* message) {
    if (!holds_turned(target, pic)) {
        platform::dialogs::MsgBox(message);
        return false;
    }
    platform::graphics::Rotate90(pic.DIBSectionBitsPtr(), target.DIBSectionBitsPtr(), pic.Width(),
                                 pic.Height());
    return true;
}

}  // namespace

void cls_VideoFile_handler::Draw_Current_Field(kw::PictureView box) {
    pics_.make();
    if (qx3_or_none().rotated) {
        pics_.settle_field();
        if (turn_into(*pics_.field, *pics_.turn_target, "Draw_Current_Field rotate size mismatch!"))
            stretch(*pics_.turn_target, box, nullptr);
        return;
    }
    stretch_field(box, nullptr);
}

void cls_VideoFile_handler::Draw_Current_Field(gdi::Surface& dc) {
    pics_.make();
    if (qx3_or_none().rotated) {
        pics_.settle_field();
        if (turn_into(*pics_.field, *pics_.turn_target, "Draw_Current_Field rotate size mismatch!"))
            stretch(*pics_.turn_target, nullptr, &dc);
        return;
    }
    stretch_field(nullptr, &dc);
}

void cls_VideoFile_handler::Draw_Current_RGB_frame(kw::PictureView box) {
    pics_.make();
    if (qx3_or_none().rotated) {
        if (!turn_into(*pics_.frame, *pics_.turn_target,
                       "Draw_Current_RGB_frame rotate size mismatch!"))
            return;
        stretch(*pics_.turn_target, box, nullptr);
    } else {
        stretch(*pics_.frame, box, nullptr);
    }
    box.Refresh();
}

void cls_VideoFile_handler::Draw_Current_RGB_frame(gdi::Surface& dc) {
    pics_.make();
    if (qx3_or_none().rotated) {
        if (turn_into(*pics_.frame, *pics_.turn_target,
                      "Draw_Current_RGB_frame rotate size mismatch!"))
            stretch(*pics_.turn_target, nullptr, &dc);
        return;
    }
    stretch(*pics_.frame, nullptr, &dc);
}

void cls_VideoFile_handler::Draw_RGB_frame(int32_t frame, kw::PictureView box) {
    const int16_t s = rec_.timing.trimmed_start ? rec_.timing.trimmed_start : 1;
    Read_RGB_sample(frame, true);
    // A failed read leaves the previous picture, which is not this frame.
    if (g_Sample_Read_Failed) return;
    Draw_Current_RGB_frame(box);
    pos_.effective_time = static_cast<float>(static_cast<int64_t>(pos_.displayed_frame) - s) *
                          static_cast<float>(rec_.timing.frame_period);
}

void cls_VideoFile_handler::Draw_RGB_frame(int32_t frame, gdi::Surface& dc) {
    const int16_t s = rec_.timing.trimmed_start ? rec_.timing.trimmed_start : 1;
    Read_RGB_sample(frame, true);
    if (g_Sample_Read_Failed) return;
    Draw_Current_RGB_frame(dc);
    pos_.effective_time = static_cast<float>(static_cast<int64_t>(pos_.displayed_frame) - s) *
                          static_cast<float>(rec_.timing.frame_period);
}

void cls_VideoFile_handler::Read_All_RGB_Frames() {
    for (int32_t n = 1; n <= qx3_or_none().num_frames; ++n) Read_RGB_sample(n, true);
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
    pics_.make();
    pics_.settle_field();
    return pics_.field->hDC();
}

gdi::Surface* cls_VideoFile_handler::Rotated_HDC() {
    pics_.make();
    return pics_.turn_target->hDC();
}

int16_t cls_VideoFile_handler::QX3_Capture_Delta() const {
    if (qx3_or_none().sample.capture_delta < INT16_MIN ||
        qx3_or_none().sample.capture_delta > INT16_MAX)
        throw platform::VbError(6, "QX3_Capture_Delta", "Overflow");
    return static_cast<int16_t>(qx3_or_none().sample.capture_delta);
}

void cls_VideoFile_handler::Tolerances(int16_t hue, int16_t sat, int16_t lum) {
    overlay_.tolerance[0] = hue;
    overlay_.tolerance[1] = sat;
    overlay_.tolerance[2] = lum;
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
        // Lines of the field to show are repeated over the line after them: from line 2
        // for field 1 (lines 0 and 1 stay the frame's), from line 1 for field 2.
        for (int32_t i = pos_.field_to_show == 1 ? 2 : 1; i + 1 < source.Height(); i += 2)
            std::memcpy(to + line * static_cast<size_t>(i + 1),
                        from + line * static_cast<size_t>(i), line);
    });
}

void cls_VideoFile_handler::calculate_luminance() {
    for (int b = 0; b < 2; ++b) {
        const int16_t* c = overlay_.luminance_colour[b];
        const double v = (81.0 * c[0] + 18.0 * c[1] + c[2]) / 100.0 + 1.0;
        overlay_.luminance_bound[b] = static_cast<int32_t>(kw::round_half_even(v));
    }
}

cDIBSection& cls_VideoFile_handler::frame_picture() {
    pics_.settle_field();
    return *pics_.frame;
}

cDIBSection& cls_VideoFile_handler::field_picture() {
    pics_.settle_field();
    return *pics_.field;
}

int16_t cls_VideoFile_handler::QX3_Compression_Quality() const {
    return static_cast<int16_t>(qx3_or_none().sample.jpeg_quality);
}
