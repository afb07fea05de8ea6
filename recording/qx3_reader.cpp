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
#include "recording/video_file_handler.h"

namespace {

namespace qx3 = kw::qx3;
namespace gdi = platform::gdi;

// The default size of the work pictures before a recording gives its own.
constexpr int32_t kDefaultWidth = 720;
constexpr int32_t kDefaultHeight = 576;
// Largest picture side a header may give for the work pictures.
constexpr int32_t kMaxSide = 4096;

// The records' own length (see kw::qx3::records_own_length); the file position moves.
int32_t records_length(kw::BinaryFile& file) {
    return qx3::records_own_length(
        [&](int64_t offset, uint8_t* into, size_t size) {
            file.seek(offset + 1);
            return file.read(into, size);
        },
        file.length());
}

std::string suffix_after_dot(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot + 1);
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
    if (kw::rec::Qx3Reader* r = qx3_if()) r->clear();
    rec_.timing.num_frames = 0;
    rec_.timing.frame_period = 0;
    rec_.timing.trimmed_start = 0;
    rec_.timing.trimmed_end = 0;
    player_time_ = 0;
    base_time_ = 0;
    rec_.timing.deinterlaced = false;
    rec_.drive_type = 0;
    rec_.timing.clip_length = 0;
    // Nothing of the closed recording answers for the next: frame size, shown frame and
    // field, the sample held and its times.
    rec_.timing.width = 0;
    rec_.timing.height = 0;
    shown_frame_ = 0;
    field_to_show_ = 0;
    displayed_field_ = 0;
    displayed_frame_ = 0;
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
        make_pictures();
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
        if (loaded) mended = mend_damaged_values();
        // A header whose frame size or count cannot be read, or does not fit the records
        // the file holds, is damaged: whole records are then read by their own lengths.
        const auto fits_records = [&] {
            const int32_t w = rec_.timing.width, h = rec_.timing.height;
            if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
            const int32_t s = qx3r().sample_size;
            if (s <= 0) return true;
            const int64_t records =
                (rec_.file.length() - static_cast<int64_t>(qx3::kHeaderBlockSize)) / s;
            return header().Frames_count() <= records;
        };
        // The counts are read at every open: one that cannot be read (past 16 bits, no
        // number) or is below 0 is damage, and so is a text length past the block. An
        // older header without a count is not.
        const auto count_readable = [](const std::function<int32_t()>& read) {
            try {
                return read() >= 0;
            } catch (const platform::VbError& e) {
                return e.number() == 91;
            }
        };
        const auto counts_readable = [&] {
            kw::qx3::HeaderBlock block;
            return count_readable([&] { return header().Num_Lanes(); }) &&
                   count_readable([&] { return header().Segments_count(); }) &&
                   count_readable([&] { return header().Frames_count(); }) &&
                   parse_disk_header(block) &&
                   block.text_length <= static_cast<int32_t>(qx3::kTextAreaSize);
        };
        try {
            std::exception_ptr fault;
            bool fits = false;
            if (loaded) {
                try {
                    set_counts_from_header();
                    fits = fits_records() && counts_readable();
                } catch (const platform::VbError&) {
                    fault = std::current_exception();
                }
            }
            // A header that could not be read, counts frames the file does not hold or has
            // a count that cannot be read, with no whole record to read instead, is
            // damaged all the same: opened read-only, no frames. (A new recording's
            // header, no frames and no size yet, is not.)
            const auto counts_missing_frames = [&] {
                try {
                    const int32_t s = qx3r().sample_size;
                    const int64_t room =
                        rec_.file.length() - static_cast<int64_t>(qx3::kHeaderBlockSize);
                    return header().Frames_count() > (s > 0 ? room / s : 0);
                } catch (const platform::VbError&) {
                    return true;
                }
            };
            // A finished recording that lost only its end (a copy cut short): its header
            // is whole and its records agree with it, but it counts frames the file no
            // longer holds. It opens with its heat's data, read-only, with the frames
            // there are; the header in memory counts those.
            const auto records_of_lost_end = [&]() -> int32_t {
                if (!loaded || fault) return 0;
                try {
                    const int32_t w = rec_.timing.width, h = rec_.timing.height;
                    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || !counts_readable())
                        return 0;
                    // Finished: its capture ended and wrote the time of its last frame.
                    const std::string last = header().Last_Capture_time();
                    if (last.empty() || last.find_first_not_of("0123456789") != std::string::npos)
                        return 0;
                    const int32_t s = qx3r().sample_size;
                    if (s <= 0 || header().RGB_Sample_Size() != s) return 0;
                    const int64_t records =
                        (rec_.file.length() - static_cast<int64_t>(qx3::kHeaderBlockSize)) / s;
                    return records >= 1 && header().Frames_count() > records
                               ? static_cast<int32_t>(records)
                               : 0;
                } catch (const platform::VbError&) {
                    return 0;
                }
            };
            if (!fits) {
                if (const int32_t records = records_of_lost_end(); records > 0) {
                    frames_counted = header().Frames_count();
                    reopen_read_only();
                    header().Frames_count(records);
                    set_counts_from_header();
                    fits = true;
                }
            }
            if (!fits) {
                const bool from_records = open_from_records();
                if (from_records ||
                    (!fault && (!loaded || counts_missing_frames() || !counts_readable()))) {
                    if (!from_records) open_damaged(0);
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
        std::string damage;
        if (frames_counted > 0)
            damage = "The end of this recording is missing: " + std::to_string(qx3r().num_frames) +
                     " of its " + std::to_string(frames_counted) +
                     " frames are in the file. It is shown read-only with its heat's data.";
        if (!rec_.header_damaged) {
            if (!mended.empty()) {
                reopen_read_only();
                const auto listed = [](const std::vector<std::string>& names) {
                    std::string text;
                    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
                    return text;
                };
                std::string said;
                if (!mended.unreadable.empty())
                    said = (mended.unreadable.size() == 1 ? "The header value "
                                                          : "The header values ") +
                           listed(mended.unreadable) + " cannot be read";
                if (!mended.missing.empty())
                    said += (said.empty() ? "The header " : "; the header ") +
                            std::string(mended.missing.size() == 1 ? "value " : "values ") +
                            listed(mended.missing) + (mended.missing.size() == 1 ? " is" : " are") +
                            " missing";
                const auto frame_value = [](const std::vector<std::string>& names) {
                    return std::any_of(names.begin(), names.end(), [](const std::string& n) {
                        return n == "num_frames" || n == "RGB_X" || n == "RGB_Y";
                    });
                };
                damage += std::string(damage.empty() ? "" : "\r\n") + said +
                          ": a new recording's value is used in its place" +
                          (frame_value(mended.unreadable) || frame_value(mended.missing)
                               ? ", for the frame size and count what the frames tell"
                               : "") +
                          ". The recording is shown read-only.";
            }
        }
        if (!damage.empty()) {
            rec_.header_mended = true;
            const uint64_t before = rec_.file.open_serial();
            platform::dialogs::MsgBox(rec_.path + "\r\n" + damage);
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

void cls_VideoFile_handler::reopen_read_only() {
    if (!rec_.read_only) {
        const int64_t pos = rec_.file.position();
        rec_.file.close();
        if (!rec_.file.open(rec_.path, kw::BinaryFile::Mode::ReadOnly))
            throw platform::VbError(
                75, "Open_RGB_File",
                "Path/File access error: " + rec_.path + " (" + rec_.file.error_text() + ")");
        rec_.file.seek(pos);
    }
    rec_.read_only = true;
    rec_.header_writable = false;
}

Cls_XML_header::Mended cls_VideoFile_handler::mend_damaged_values() {
    // What makes the frames usable is taken from the records where the header lost it;
    // every other number takes a new header's value.
    const int32_t s = records_length(rec_.file);
    int32_t w = 0, h = 0;
    bool sized = false, size_read = false;
    const auto frame_size = [&] {
        if (!size_read) sized = records_frame_size(s, w, h);
        size_read = true;
        return sized;
    };
    return header().mend_damaged_values([&](const std::string& name) -> std::optional<std::string> {
        if (name == "num_frames" && s > 0)
            return std::to_string(
                (rec_.file.length() - static_cast<int64_t>(qx3::kHeaderBlockSize)) / s);
        if (name == "RGB_X" && frame_size()) return std::to_string(w);
        if (name == "RGB_Y" && frame_size()) return std::to_string(h);
        return std::nullopt;
    });
}

bool cls_VideoFile_handler::records_frame_size(int32_t s, int32_t& w, int32_t& h) {
    w = h = 0;
    for (int64_t n = 0; s > 0 && n < 2 && (w <= 0 || h <= 0); ++n) {
        uint8_t head[qx3::kRecordDataOffset];
        rec_.file.seek(static_cast<int64_t>(qx3::kHeaderBlockSize) + n * s + 1);
        if (rec_.file.read(head, sizeof head) != sizeof head) break;
        const qx3::FrameHead fh = qx3::parse_frame_head(head);
        if (fh.element_count != s - static_cast<int32_t>(qx3::kRecordOverhead) ||
            fh.jpeg_size <= 0 || fh.jpeg_size > fh.element_count)
            continue;
        std::vector<uint8_t> jpeg(static_cast<size_t>(fh.jpeg_size));
        if (rec_.file.read(jpeg.data(), jpeg.size()) != jpeg.size()) continue;
        kw::JpegCodec& codec = kw::shared_jpeg_codec();
        if (!codec.ready() || !codec.read_header(jpeg.data(), fh.jpeg_size, w, h)) w = h = 0;
    }
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide;
}

bool cls_VideoFile_handler::open_from_records() {
    const int32_t s = records_length(rec_.file);
    if (s <= 0) return false;
    open_damaged(s);
    return true;
}

namespace {

// Whether the records of a file with a damaged header come from an interlaced camera, as
// their capture times tell: the station marks a recording interlaced when its camera
// gives 45 frames a second or fewer, so frames 1000/45 ms apart or more are interlaced.
// The typical step between the first records decides (a gap in the capture or a late
// frame does not); when the times tell nothing (one record, times not rising) the
// recording is taken as interlaced, as most finish cameras are.
bool records_interlaced(kw::BinaryFile& file, int32_t s, int64_t records) {
    constexpr int64_t kLooked = 9;
    std::vector<int64_t> steps;
    int64_t previous = 0;
    for (int64_t n = 0; s > 0 && n < std::min(records, kLooked); ++n) {
        uint8_t head[qx3::kRecordDataOffset];
        file.seek(static_cast<int64_t>(qx3::kHeaderBlockSize) + n * s + 1);
        if (file.read(head, sizeof head) != sizeof head) break;
        const int64_t mill = qx3::parse_frame_head(head).capture_mill;
        if (n > 0 && mill > previous) steps.push_back(mill - previous);
        previous = mill;
    }
    if (steps.empty()) return true;
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2),
                     steps.end());
    return steps[steps.size() / 2] * 45 >= 1000;
}

}  // namespace

void cls_VideoFile_handler::open_damaged(int32_t s) {
    // Nothing of this file may be written from a header made up here.
    rec_.file.close();
    if (!rec_.file.open(rec_.path, kw::BinaryFile::Mode::ReadOnly))
        throw platform::VbError(
            75, "Open_RGB_File",
            "Path/File access error: " + rec_.path + " (" + rec_.file.error_text() + ")");
    rec_.read_only = true;
    rec_.header_damaged = true;
    rec_.header_writable = false;
    rec_.header_source.clear();
    qx3r().sample_size = s;
    // The JPEG of the first whole record tells the frame size.
    int32_t w = 0, h = 0;
    if (!records_frame_size(s, w, h)) {
        w = kDefaultWidth;
        h = kDefaultHeight;
    }
    rec_.timing.width = static_cast<int16_t>(w);
    rec_.timing.height = static_cast<int16_t>(h);
    field_pic_->Create(w, h);
    frame_pic_->Create(w, h);
    field_pending_ = false;
    rotate_target_->Create(h, w);
    // A stand-in header for the readers of its fields; never written (rec_.header_damaged).
    // It holds what the records tell and no text of its own: the frames as stored, not
    // turned, no event or heat text, and no creation date or computer (neither is known).
    rec_.header_doc = std::make_unique<Cls_XML_header>();
    rec_.header_doc->rgb(true);
    rec_.header_doc->Create_Header(kw::header::CaptureTexts{});
    rec_.header_writable = false;
    rec_.header_doc->RGB_Rotated(false);
    rec_.header_doc->Event_name("");
    rec_.header_doc->Heat_comment(1, "");
    rec_.header_doc->Creation_date("");
    rec_.header_doc->Comp_Name("");
    const int64_t records =
        s > 0 ? (rec_.file.length() - static_cast<int64_t>(qx3::kHeaderBlockSize)) /
                    static_cast<int64_t>(s)
              : 0;
    qx3r().num_frames = static_cast<int32_t>(std::min<int64_t>(records, INT32_MAX));
    rec_.header_doc->Frames_count(qx3r().num_frames);
    rec_.header_doc->RGB_X(rec_.timing.width);
    rec_.header_doc->RGB_Y(rec_.timing.height);
    rec_.header_doc->RGB_Sample_Size(s);
    const bool interlaced = records_interlaced(rec_.file, s, records);
    rec_.header_doc->RGB_interlaced(interlaced);
    qx3r().frame_code = "IJL";
    qx3r().jpeg_codec = "Intel";
    qx3r().rotated = false;
    qx3r().top_delim_y = 0;
    qx3r().jpeg_quality = 0;
    rec_.timing.num_frames = qx3r().num_frames;
    rec_.timing.num_fields = interlaced
                                 ? static_cast<int32_t>(std::min<int64_t>(
                                       2 * static_cast<int64_t>(rec_.timing.num_frames), INT32_MAX))
                                 : rec_.timing.num_frames;
    rec_.timing.frame_period = interlaced ? 40 : 20;
    rec_.timing.field_period = 20;
    Write_Eventlog("Damaged header, frames shown from their records: " + rec_.path);
}

void cls_VideoFile_handler::set_counts_from_header() {
    Cls_XML_header& h = header();
    rec_.timing.width = h.RGB_X();
    rec_.timing.height = h.RGB_Y();
    // A damaged size leaves the pictures as they are: each decode sizes the frame anyway.
    if (rec_.timing.width > 0 && rec_.timing.height > 0 && rec_.timing.width <= kMaxSide &&
        rec_.timing.height <= kMaxSide) {
        if (field_pic_->Width() != rec_.timing.width) {
            field_pic_->Create(rec_.timing.width, rec_.timing.height);
            frame_pic_->Create(rec_.timing.width, rec_.timing.height);
            field_pending_ = false;
        }
        rotate_target_->Create(rec_.timing.height, rec_.timing.width);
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
        qx3r().sample_size = records_length(rec_.file);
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
        displayed_frame_ = n;
        rounded_frame_time_ = kw::grid_time(qx3r().sample.capture_mill);
        g_Sample_Read_Failed = false;
        if (!decode) return;

        make_pictures();
        // The field still to be made comes from the frame picture about to change, unless
        // this read is for the next field itself.
        if (!replacing_field_) settle_field();
        const uint8_t* data = qx3r().data();
        if (qx3r().raw()) {
            // Raw pixels: the field picture reads a whole picture of them.
            if (!damaged && qx3r().sample.element_count >= frame_pic_->SizeImage()) {
                qx3r().frame_pixels = data;
            } else {
                Trace_String("*raw sample too short, Read_RGB_sample, FNum = " + std::to_string(n));
                paint_corrupted_frame();
                qx3r().frame_pixels = frame_pic_->DIBSectionBitsPtr();
            }
        } else {
            bool decoded = false;
            if (!damaged) {
                kw::JpegCodec& codec = kw::shared_jpeg_codec();
                decoded = codec.ready() && codec.decode(*frame_pic_, data, qx3r().sample.jpeg_size);
            }
            if (!decoded) {
                Trace_String("*bres = false, Read_RGB_sample, FNum = " + std::to_string(n));
                paint_corrupted_frame();
                // A picture that does not decode is no record to take a time from.
                qx3r().damaged = true;
            }
            qx3r().frame_pixels = frame_pic_->DIBSectionBitsPtr();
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
    if (frame_pic_->Width() <= 0 || !frame_pic_->DIBSectionBitsPtr()) {
        const bool sized = rec_.timing.width > 0 && rec_.timing.height > 0 &&
                           rec_.timing.width <= kMaxSide && rec_.timing.height <= kMaxSide;
        frame_pic_->Create(sized ? rec_.timing.width : kDefaultWidth,
                           sized ? rec_.timing.height : kDefaultHeight);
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
    settle_field();
    return qx3_or_none().rotated ? *rotate_target_ : *field_pic_;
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
    settle_field();
    return true;
}

bool cls_VideoFile_handler::load_field(int32_t field) {
    shown_frame_ = static_cast<int32_t>(std::floor(field / 2.0 + 0.5));
    replacing_field_ = true;
    try {
        Read_RGB_sample(shown_frame_, true);
    } catch (...) {
        replacing_field_ = false;
        throw;
    }
    replacing_field_ = false;
    if (g_Sample_Read_Failed) return false;
    field_to_show_ = (field % 2 != 0) ? 1 : 2;
    displayed_field_ = field;
    if (field_pic_->Width() != frame_pic_->Width() ||
        field_pic_->Height() != frame_pic_->Height()) {
        field_pic_->Create(frame_pic_->Width(), frame_pic_->Height());
        field_pending_ = false;
        Trace_String("*Draw_RGB_Field, field picture re-created at " +
                     std::to_string(frame_pic_->Width()) + " x " +
                     std::to_string(frame_pic_->Height()));
        Write_Eventlog("Deinterlace, size mismatch for file = " + rec_.path);
        if (MismatchSize) MismatchSize();
    }
    const uint8_t* source = qx3_or_none().frame_pixels;
    if (frame_pic_->SizeImage() != field_pic_->SizeImage() || !source ||
        !field_pic_->DIBSectionBitsPtr()) {
        // The frame picture may already hold the next frame: nothing is left to make.
        field_pending_ = false;
        platform::dialogs::MsgBox(" Draw_RFB_field deinterlaceFrame2 size mismatch!");
        return false;
    }
    const int32_t selector = field_to_show_ == 1 ? 2 : 1;
    if (source == frame_pic_->DIBSectionBitsPtr()) {
        field_pending_ = true;
        pending_selector_ = selector;
        return true;
    }
    // Raw pixels live in the sample record, which the next read overwrites.
    field_pending_ = false;
    platform::graphics::deinterlaceFrame2(source, field_pic_->DIBSectionBitsPtr(),
                                          field_pic_->Width(), field_pic_->Height(), selector);
    return true;
}

void cls_VideoFile_handler::settle_field() {
    if (!field_pending_) return;
    field_pending_ = false;
    if (!frame_pic_ || !field_pic_ || frame_pic_->SizeImage() != field_pic_->SizeImage() ||
        !frame_pic_->DIBSectionBitsPtr() || !field_pic_->DIBSectionBitsPtr())
        return;
    platform::graphics::deinterlaceFrame2(frame_pic_->DIBSectionBitsPtr(),
                                          field_pic_->DIBSectionBitsPtr(), field_pic_->Width(),
                                          field_pic_->Height(), pending_selector_);
}

void cls_VideoFile_handler::stretch_field(kw::PictureView box, gdi::Surface* dc) {
    if (field_pending_ && (box || dc) && field_pic_->Width() > 0 && field_pic_->hDC() &&
        frame_pic_->hDC()) {
        gdi::Surface& to = box ? box.hDC() : *dc;
        const int32_t h = frame_pic_->Height(), selector = pending_selector_;
        // Memory rows are bottom-up: row r holds top row h - 1 - r.
        const auto frame_row = [h, selector](int r) {
            return h - 1 - platform::graphics::deinterlaced_row(h - 1 - r, h, selector);
        };
        if (box) field_pic_->UseDrawDib(true);
        if (gdi::StretchWholeRows(to, *frame_pic_->hDC(), frame_row)) return;
    }
    settle_field();
    stretch(*field_pic_, box, dc);
}

void cls_VideoFile_handler::Draw_RGB_Field(int32_t field, kw::PictureView box) {
    kw::trapped("Draw_RGB_Field of Class Module cls_VideoFile_handler", [&] {
        make_pictures();
        if (!load_field(field)) return;
        Draw_Current_Field(box);
        box.Refresh();
        effective_time_ =
            static_cast<float>(static_cast<int64_t>(displayed_field_) -
                               (rec_.timing.trimmed_start ? rec_.timing.trimmed_start : 1)) *
            static_cast<float>(rec_.timing.field_period);
    });
}

void cls_VideoFile_handler::Draw_RGB_Field(int32_t field, gdi::Surface& dc) {
    kw::trapped("Draw_RGB_Field of Class Module cls_VideoFile_handler", [&] {
        make_pictures();
        if (!load_field(field)) return;
        Draw_Current_Field(dc);
        effective_time_ =
            static_cast<float>(static_cast<int64_t>(displayed_field_) -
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
    make_pictures();
    if (qx3_or_none().rotated) {
        settle_field();
        if (turn_into(*field_pic_, *rotate_target_, "Draw_Current_Field rotate size mismatch!"))
            stretch(*rotate_target_, box, nullptr);
        return;
    }
    stretch_field(box, nullptr);
}

void cls_VideoFile_handler::Draw_Current_Field(gdi::Surface& dc) {
    make_pictures();
    if (qx3_or_none().rotated) {
        settle_field();
        if (turn_into(*field_pic_, *rotate_target_, "Draw_Current_Field rotate size mismatch!"))
            stretch(*rotate_target_, nullptr, &dc);
        return;
    }
    stretch_field(nullptr, &dc);
}

void cls_VideoFile_handler::Draw_Current_RGB_frame(kw::PictureView box) {
    make_pictures();
    if (qx3_or_none().rotated) {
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
    if (qx3_or_none().rotated) {
        if (turn_into(*frame_pic_, *rotate_target_, "Draw_Current_RGB_frame rotate size mismatch!"))
            stretch(*rotate_target_, nullptr, &dc);
        return;
    }
    stretch(*frame_pic_, nullptr, &dc);
}

void cls_VideoFile_handler::Draw_RGB_frame(int32_t frame, kw::PictureView box) {
    const int16_t s = rec_.timing.trimmed_start ? rec_.timing.trimmed_start : 1;
    Read_RGB_sample(frame, true);
    // A failed read leaves the previous picture, which is not this frame.
    if (g_Sample_Read_Failed) return;
    Draw_Current_RGB_frame(box);
    effective_time_ = static_cast<float>(static_cast<int64_t>(displayed_frame_) - s) *
                      static_cast<float>(rec_.timing.frame_period);
}

void cls_VideoFile_handler::Draw_RGB_frame(int32_t frame, gdi::Surface& dc) {
    const int16_t s = rec_.timing.trimmed_start ? rec_.timing.trimmed_start : 1;
    Read_RGB_sample(frame, true);
    if (g_Sample_Read_Failed) return;
    Draw_Current_RGB_frame(dc);
    effective_time_ = static_cast<float>(static_cast<int64_t>(displayed_frame_) - s) *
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
    make_pictures();
    settle_field();
    return field_pic_->hDC();
}

gdi::Surface* cls_VideoFile_handler::Rotated_HDC() {
    make_pictures();
    return rotate_target_->hDC();
}

int16_t cls_VideoFile_handler::QX3_Capture_Delta() const {
    if (qx3_or_none().sample.capture_delta < INT16_MIN ||
        qx3_or_none().sample.capture_delta > INT16_MAX)
        throw platform::VbError(6, "QX3_Capture_Delta", "Overflow");
    return static_cast<int16_t>(qx3_or_none().sample.capture_delta);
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
        // Lines of the field to show are repeated over the line after them: from line 2
        // for field 1 (lines 0 and 1 stay the frame's), from line 1 for field 2.
        for (int32_t i = field_to_show_ == 1 ? 2 : 1; i + 1 < source.Height(); i += 2)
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
