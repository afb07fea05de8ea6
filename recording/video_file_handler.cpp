#include "recording/video_file_handler.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "core/error_trap.h"
#include "core/globals.h"
#include "core/time_utils.h"
#include "core/trace.h"
#include "header/header_text.h"
#include "platform/dialogs.h"
#include "platform/vb_error.h"
#include "recording/capture_texts.h"
#include "recording/live_recordings.h"

namespace {

constexpr const char* kClass = " of Class Module cls_VideoFile_handler";

std::string place(const char* procedure) {
    return std::string(procedure) + kClass;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string suffix_of(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot + 1);
}

std::string file_date_text(const QDateTime& t) {
    if (!t.isValid()) return "";
    const QDate d = t.date();
    const QTime h = t.time();
    platform::clock::DateTime dt;
    dt.year = d.year();
    dt.month = d.month();
    dt.day = d.day();
    dt.hour = h.hour();
    dt.minute = h.minute();
    dt.second = h.second();
    return kw::short_date_long_time(dt);
}

}  // namespace

cls_VideoFile_handler::cls_VideoFile_handler() {
    Trace_String("* cls_VideoFile_Handler Initialize***, M_index = " + std::to_string(m_index_));
    Trace_String("* cls_VideoFile_Handler Initialize***, end ");
}

cls_VideoFile_handler::~cls_VideoFile_handler() {
    Trace_String("*cls_AVI_handler Terminate***, M_index = " + std::to_string(m_index_) +
                 " M_ID = " + m_ID_);
    kw::rec::release_capture(this);
    try {
        if (rec_.file.is_open()) Close_File();
    } catch (...) {
        // A failed close (a development run passes it on) must not end the program here;
        // the records are on disk and the file closes with the object.
        Trace_String("*cls_AVI_handler Terminate, Close_File failed: " + rec_.path);
    }
    Trace_String("*cls_AVI_handler Terminate, end ");
}

void cls_VideoFile_handler::File_name(const std::string& path) {
    rec_.path = path;
    rec_.suffix = suffix_of(path);
}

bool cls_VideoFile_handler::is_qx3() const {
    return lower(rec_.suffix) == "qx3";
}

void cls_VideoFile_handler::need_open_file(const char* what) const {
    if (!rec_.file.is_open()) throw platform::VbError(52, what, "Bad file name or number");
}

Cls_XML_header& cls_VideoFile_handler::header() {
    return rec_.doc();
}

void cls_VideoFile_handler::Create_File() {
    rec_.suffix = suffix_of(rec_.path);
    // File names are to the second: two panels given the same Heat ID within one second,
    // or a clock stepped back, name a recording that exists. It is never emptied or
    // shared; the new one takes a free name beside it. The exclusive create makes the
    // choice and the creation one step, so no other writer can take the same name.
    const std::string asked = rec_.path;
    const size_t dot = asked.rfind('.');
    const size_t slash = asked.find_last_of("/\\");
    const bool has_suffix = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = has_suffix ? asked.substr(0, dot) : asked;
    const std::string suffix = has_suffix ? asked.substr(dot) : std::string();
    bool opened = rec_.file.open(asked, kw::BinaryFile::Mode::CreateNew);
    for (int n = 2; !opened && rec_.file.error() == EEXIST && n < 1000; ++n) {
        rec_.path = stem + "_" + std::to_string(n) + suffix;
        opened = rec_.file.open(rec_.path, kw::BinaryFile::Mode::CreateNew);
    }
    if (!opened) {
        rec_.path = asked;
        platform::dialogs::MsgBox("File error! Check capture folder! \r\n" +
                                  std::to_string(rec_.file.error()) + " " + rec_.file.error_text());
        return;
    }
    writer_.segments = 0;
}

void cls_VideoFile_handler::Open_File_Clean() {
    if (!rec_.file.is_open()) rec_.file.open(rec_.path, kw::BinaryFile::Mode::ReadWrite);
}

void cls_VideoFile_handler::Close_File_clean() {
    rec_.file.close();
}

int32_t cls_VideoFile_handler::File_size() const {
    const QFileInfo info(QString::fromStdString(rec_.path));
    return info.exists() ? static_cast<int32_t>(std::min<qint64>(info.size(), INT32_MAX)) : 0;
}

bool cls_VideoFile_handler::Has_XML_header() {
    rec_.suffix = suffix_of(rec_.path);
    const std::string s = lower(rec_.suffix);
    if (rec_.suffix == "avi" || rec_.suffix == "AVI") return avi_state().qxxm_pos > 0;
    return s == "qx1" || s == "qx2" || s == "qx3";
}

std::string cls_VideoFile_handler::DateCreated() const {
    return file_date_text(QFileInfo(QString::fromStdString(rec_.path)).birthTime());
}

std::string cls_VideoFile_handler::DateLastModified() const {
    return file_date_text(QFileInfo(QString::fromStdString(rec_.path)).lastModified());
}

void cls_VideoFile_handler::Position_at_End() {
    rec_.file_length = rec_.file.length();
    const int64_t boundary = next_record_boundary();
    if (boundary < rec_.file_length) {
        // A record cut off by a kill or a full disk: the next one takes its place, or
        // every later record would sit between two record places.
        Write_Eventlog("Partial frame record of " + std::to_string(rec_.file_length - boundary) +
                       " bytes cut off at the end of " + rec_.file.path());
        if (!rec_.file.truncate(boundary))
            Trace_String("*Position_at_End truncate failed: " + rec_.file.error_text());
        rec_.file_length = boundary;
    }
    rec_.file.seek(rec_.file_length + 1);
}

int32_t cls_VideoFile_handler::file_record_length(bool with_header) {
    namespace qx3 = kw::qx3;
    if (!rec_.file.is_open()) return 0;
    const auto block = static_cast<int64_t>(qx3::kHeaderBlockSize);
    const int64_t length = rec_.file.length();
    const int64_t pos = rec_.file.position();
    const auto has_tag = [&](int64_t offset, const char* tag) {
        char got[4];
        rec_.file.seek(offset + 1);
        return rec_.file.read(got, 4) == 4 && std::memcmp(got, tag, 4) == 0;
    };
    int32_t found = 0;
    uint8_t head[qx3::kRecordDataOffset];
    rec_.file.seek(block + 1);
    if (rec_.file.read(head, sizeof head) == sizeof head) {
        const qx3::FrameHead fh = qx3::parse_frame_head(head);
        const int64_t s = static_cast<int64_t>(qx3::kRecordOverhead) + fh.element_count;
        if (fh.start_tag == "RGBS" && fh.element_count > 0 && s <= INT32_MAX &&
            block + s <= length && has_tag(block + s - 4, "RGBF"))
            found = static_cast<int32_t>(s);
    }
    if (found == 0 && with_header && rec_.header_doc && rec_.header_doc->valid()) {
        // The first record is not whole: the header's length, when it is a possible one.
        int32_t stored = 0;
        try {
            stored = rec_.header_doc->RGB_Sample_Size();
        } catch (const platform::VbError&) {
            stored = 0;
        }
        if (stored > static_cast<int32_t>(qx3::kRecordOverhead)) found = stored;
    }
    rec_.file.seek(pos);
    return found;
}

int64_t cls_VideoFile_handler::next_record_boundary() {
    const auto block = static_cast<int64_t>(kw::qx3::kHeaderBlockSize);
    const int64_t length = rec_.file.length();
    if (length <= block) return length;
    const int32_t s = file_record_length();
    if (s > 0) return block + (length - block) / s * s;
    // No whole record: less than one record of this room after the header is the
    // first record cut off.
    if (writer_.record.room() > 0 && length - block < static_cast<int64_t>(writer_.record.size()))
        return block;
    return length;
}

bool cls_VideoFile_handler::header_writable() const {
    const std::string& target = rec_.file.is_open() ? rec_.file.path() : rec_.path;
    return rec_.header_writable && !rec_.header_damaged && rec_.header_doc &&
           !rec_.header_source.empty() && rec_.header_source == target;
}

bool cls_VideoFile_handler::shown_record_damaged() const {
    const kw::rec::Qx3Reader* r = qx3_if();
    return r && r->held != 0 && (r->damaged || r->record_damaged(r->held));
}

int32_t cls_VideoFile_handler::Scan_Records() {
    kw::rec::Qx3Reader* r = qx3_if();
    return r && rec_.file.is_open() ? r->scan_records() : 0;
}

bool cls_VideoFile_handler::header_editable() {
    if (!rec_.file.is_open() || rec_.read_only || rec_.header_damaged) return false;
    return !Has_XML_header() || header_writable();
}

std::string cls_VideoFile_handler::recording_lost() {
    if (!rec_.file.is_open() || !header_writable()) return "";
    return header_cache_.lost(rec_.file);
}

bool cls_VideoFile_handler::header_written_elsewhere() {
    return rec_.file.is_open() && header_cache_.written_elsewhere(rec_.file.path());
}

void cls_VideoFile_handler::ReCreate_XML_header() {
    header().Create_Header(kw::rec::station_capture_texts());
    rec_.header_writable = true;
    rec_.header_source = rec_.file.is_open() ? rec_.file.path() : rec_.path;
    Write_XML_Header();
}

void cls_VideoFile_handler::Create_QX3_header() {
    Trace_String("*Create_QX3_header");
    rec_.header_doc = std::make_unique<Cls_XML_header>();
    rec_.header_doc->rgb(true);
    rec_.header_doc->Create_Header(kw::rec::station_capture_texts());
    rec_.header_writable = true;
    rec_.header_source = rec_.path;
    // A new header: what this object read or wrote of another file is no claim here.
    header_cache_.clear();
    Cls_XML_header& h = *rec_.header_doc;
    h.RGB_X(static_cast<int16_t>(writer_.crop_width));
    h.RGB_Y(static_cast<int16_t>(writer_.crop_height));
    h.RGB_interlaced(writer_.interlaced);
    h.RGB_preview_on(writer_.preview_on);
    h.RGB_JPEG_Quality(std::to_string(g_JPG_Quality));
    h.RGB_fps(std::to_string(writer_.frame_rate));
    h.RGB_Rotated(writer_.rotated);
    h.Hdr_spare1(std::to_string(writer_.top_delimiter_y));
    h.File_comment1(writer_.file_comment);
    if (writer_.compressed_mode) {
        h.RGB_fourcc(writer_.codec_text == "Intel" ? "IJL" : "MJPG");
        h.RGB_JPEG_codec(writer_.codec_text);
    } else {
        h.RGB_Image_Size(writer_.image_size);
    }
    Trace_String("Write_QX3_Header m_File_Name = : " + rec_.path);
    if (!rec_.file.is_open()) {
        Trace_String("*Create_QX3_header Open file!");
        if (!rec_.file.open(rec_.path, kw::BinaryFile::Mode::ReadWriteCreate))
            throw platform::VbError(75, "Create_QX3_header",
                                    "Path/File access error: " + rec_.file.error_text());
    }
    Write_QX3_header();
    rec_.file.close();
}

void cls_VideoFile_handler::Initiate_QX3_File(const std::string&) {
    writer_.rounded_compressed_size = 0;
    Create_QX3_header();
}

void cls_VideoFile_handler::Write_QX3_header() {
    Trace_String("*Write_QX3_header, m_File_Num =  " + std::to_string(rec_.file.number()));
    if (!rec_.file.is_open()) return;
    if (!header_writable())
        throw platform::VbError(5, "Write_QX3_header",
                                "The recording header was not read from this file or could not "
                                "be read; it is not written over the file's own.");
    const std::string path = rec_.file.path();
    // Nothing goes into a file that is no longer the recording this object read or wrote.
    if (const std::string lost = recording_lost(); !lost.empty())
        throw platform::VbError(75, "Write_QX3_header",
                                "Path/File access error: the file is no longer the recording "
                                "that was opened (" +
                                    lost + "); nothing is written into it: " + path);
    if (cls_VideoFile_handler* writer = kw::rec::capture_writer(path); writer && writer != this) {
        // Being captured: its capturing object writes the header, with these changes.
        if (!writer->Take_Header_Changes(header_cache_.text(), header().XML_string()))
            throw platform::VbError(75, "Write_QX3_header",
                                    "Path/File access error: the recording is being captured "
                                    "and its header could not take the change: " +
                                        path);
        // This copy is now the one on disk.
        header().XML_string(writer->header().XML_string());
        header_cache_.keep(writer->header_cache_.text(), writer->header_cache_.block(),
                           kw::rec::header_writes(path), rec_.file.identity());
        return;
    }
    if (header_cache_.written_elsewhere(path)) {
        // Another file object wrote this header since this copy was read: the header on
        // disk takes this copy's changes, and keeps the other's (the frame counts of a
        // capture, a judge's marks).
        std::string disk;
        Cls_XML_header fresh;
        if (read_disk_header(disk)) fresh.XML_string(disk);
        if (fresh.valid() && fresh.Merge_Changes(header_cache_.text(), header().XML_string()))
            header().XML_string(fresh.XML_string());
    }
    const std::string text = header().XML_string();
    if (text.empty())
        throw platform::VbError(5, "Write_QX3_header",
                                "The recording header is empty; the header in the file is kept.");
    // A text that does not fit would leave an empty header on disk: keep the old one.
    if (text.size() > kw::qx3::kTextAreaSize)
        throw platform::VbError(7, "Write_QX3_header",
                                "The recording header is too long (" + std::to_string(text.size()) +
                                    " characters); the header in the file is kept as it was.");
    const auto block = kw::qx3::build_header_block(text);
    const int64_t pos = rec_.file.position();
    rec_.file.seek(1);
    const bool ok = rec_.file.write(block.data(), block.size());
    rec_.file.seek(pos);
    if (!ok)
        throw platform::VbError(75, "Write_QX3_header",
                                "Path/File access error: " + rec_.file.error_text());
    header_cache_.keep(text, block, kw::rec::header_written(path, text), rec_.file.identity());
}

bool cls_VideoFile_handler::read_disk_header(std::string& text) {
    if (!rec_.file.is_open()) return false;
    kw::qx3::HeaderBlock parsed;
    if (!kw::rec::read_header_block(rec_.file, parsed)) return false;
    text = parsed.text;
    return true;
}

void cls_VideoFile_handler::Capturing(bool on) {
    if (on && rec_.file.is_open())
        kw::rec::register_capture(rec_.file.path(), this);
    else
        kw::rec::release_capture(this);
}

bool cls_VideoFile_handler::Take_Header_Changes(const std::string& base,
                                                const std::string& changed) {
    if (!rec_.file.is_open() || !header_writable() || base.empty()) return false;
    Cls_XML_header& h = header();
    // What the records on disk are is this object's own: another's copy may hold the
    // room of a later heat start or the counts of before this capture.
    bool kept = true;
    int32_t room = 0, sample = 0, frames = 0, segments = 0;
    try {
        room = h.RGB_Compressed_buffer_Size();
        sample = h.RGB_Sample_Size();
        frames = h.Frames_count();
        segments = h.Segments_count();
    } catch (const platform::VbError&) {
        kept = false;
    }
    if (!h.Merge_Changes(base, changed)) return false;
    if (kept) {
        h.RGB_Compressed_buffer_Size(room);
        h.RGB_Sample_Size(sample);
        h.Frames_count(frames);
        h.Segments_count(segments);
    }
    Write_QX3_header();
    return true;
}

void cls_VideoFile_handler::Drop_Appended_Records(int32_t n) {
    n = std::min(n, writer_.appended);
    if (n <= 0 || !rec_.file.is_open()) return;
    const int64_t end =
        rec_.file.length() - static_cast<int64_t>(n) * static_cast<int64_t>(writer_.record.size());
    if (end < static_cast<int64_t>(kw::qx3::kHeaderBlockSize) || !rec_.file.truncate(end))
        throw platform::VbError(75, "Drop_Appended_Records",
                                "Path/File access error: " + rec_.file.error_text());
    rec_.file.seek(end + 1);
    writer_.appended -= n;
}

int32_t cls_VideoFile_handler::Records_on_Disk() {
    if (!rec_.file.is_open() || !is_qx3()) return -1;
    const auto block = static_cast<int64_t>(kw::qx3::kHeaderBlockSize);
    const int64_t length = rec_.file.length();
    if (length <= block) return 0;
    int64_t s = writer_.measured_length > 0 ? writer_.measured_length : file_record_length();
    if (s <= 0) return -1;
    return static_cast<int32_t>(std::min<int64_t>((length - block) / s, INT32_MAX));
}

bool cls_VideoFile_handler::Recount_Records() {
    bool ok = false;
    kw::trapped(place("Recount_Records"), [&] {
        const bool opened_here = !rec_.file.is_open();
        if (opened_here) {
            if (!rec_.file.open(rec_.path, kw::BinaryFile::Mode::ReadWrite)) return;
            rec_.suffix = suffix_of(rec_.path);
            try {
                Read_QX3_Headers();
            } catch (const platform::VbError&) {
                rec_.file.close();
                return;
            }
        }
        struct CloseHere {
            cls_VideoFile_handler* self;
            bool on;
            ~CloseHere() {
                if (on) self->rec_.file.close();
            }
        } close_here{this, opened_here};
        if (!header_writable()) return;
        const int32_t records = Records_on_Disk();
        if (records < 0) {
            ok = true;  // no whole record: nothing to count
            return;
        }
        Cls_XML_header& h = header();
        const int32_t length = records > 0 ? file_record_length() : 0;
        bool changed = false;
        if (h.Frames_count() != records) {
            Write_Eventlog("Frame count " + std::to_string(h.Frames_count()) + " made " +
                           std::to_string(records) + ", the records on disk: " + rec_.path);
            // Records past the counted ones are those of a capture killed before its
            // close: that capture is a segment too.
            if (records > h.Frames_count()) h.Segments_count(h.Segments_count() + 1);
            h.Frames_count(records);
            changed = true;
        }
        if (length > 0 && h.RGB_Sample_Size() != length) {
            h.RGB_Sample_Size(length);
            changed = true;
        }
        if (changed) Write_QX3_header();
        ok = true;
    });
    return ok;
}

void cls_VideoFile_handler::Read_QX3_Headers() {
    Trace_String("*Read_QX3_Headers start");
    need_open_file("Read_QX3_Headers");
    // A damaged header stays replaced by its stand-in: read again, it would bring the
    // damage back (counts, turn, event texts) over the frames read from the records.
    if (rec_.header_damaged) {
        Trace_String("*Read_QX3_Headers: damaged header, the stand-in stays");
        return;
    }
    // So does a header whose unreadable values took their fallbacks (read-only).
    if (rec_.header_mended) {
        Trace_String("*Read_QX3_Headers: mended header, its fallbacks stay");
        return;
    }
    kw::qx3::HeaderBlock parsed;
    std::vector<uint8_t> block;
    if (!kw::rec::read_header_block(rec_.file, parsed, &block)) {
        // The header kept from before belongs to another recording: never write it here.
        rec_.header_writable = false;
        throw platform::VbError(9, "Read_QX3_Headers", "Subscript out of range");
    }
    header().XML_string(parsed.text);
    rec_.header_writable = header().valid();
    rec_.header_source = rec_.header_writable ? rec_.file.path() : std::string();
    header_cache_.keep(rec_.header_writable ? parsed.text : std::string(),
                       rec_.header_writable ? std::move(block) : std::vector<uint8_t>(),
                       kw::rec::header_writes(rec_.file.path()), rec_.file.identity());
    Trace_String("*Read_QX3_Headers end");
}

void cls_VideoFile_handler::Write_XML_Header() {
    kw::trapped(place("Write_XML_Header"), [&] {
        if (!Has_XML_header()) {
            Trace_String("*Has_XML_header = False");
            return;
        }
        if (!header_writable())
            throw platform::VbError(5, "Write_XML_Header",
                                    "The recording header was not read from this file or could "
                                    "not be read; it is not written over the file's own.");
        header().Update_Time(kw::now_text());
        header().Update_Program(g_Program_Name);
        const bool opened_here = !rec_.file.is_open();
        if (opened_here && !rec_.file.open(rec_.path, kw::BinaryFile::Mode::ReadWrite))
            throw platform::VbError(75, "Write_XML_Header",
                                    "Path/File access error: " + rec_.file.error_text());
        if (is_qx3()) {
            Write_QX3_header();
        } else if (rec_.suffix == "qx1" || rec_.suffix == "qx2") {
            const int64_t pos = rec_.file.position();
            try {
                // The fixed header of this file bounds where the text may go.
                if (opened_here) qx().read_fixed_header("Write_XML_Header");
                qx().write_text();
            } catch (...) {
                if (opened_here) rec_.file.close();
                throw;
            }
            if (opened_here)
                rec_.file.close();
            else
                rec_.file.seek(pos);
        } else if (rec_.suffix == "avi" || rec_.suffix == "AVI") {
            avi().write_xml_text(opened_here);
        }
    });
}

void cls_VideoFile_handler::Open_qx3_for_Append() {
    Trace_String("*Open_qx3_for_Append");
    if (!rec_.file.is_open()) {
        if (!rec_.file.open(rec_.path, kw::BinaryFile::Mode::ReadWrite))
            throw platform::VbError(75, "Open_qx3_for_Append",
                                    "Path/File access error: " + rec_.file.error_text());
        Read_QX3_Headers();
    }
    Position_at_End();
}

void cls_VideoFile_handler::Set_JPG_Maxsize(int32_t bytes) {
    kw::trapped(
        place("Set_JPG_Maxsize"),
        [&] {
            if (bytes == 0) {
                platform::dialogs::MsgBox("JPG compression problem, please restart program!");
                return;
            }
            if (bytes < 0)
                throw platform::VbError(
                    9, "Set_JPG_Maxsize",
                    "Subscript out of range: a record room of " + std::to_string(bytes) + " bytes");
            writer_.record.set_room(bytes);
            header().RGB_Compressed_buffer_Size(bytes);
        },
        0, "jz = " + std::to_string(bytes));
}

int32_t cls_VideoFile_handler::record_room_for(int32_t threshold) const {
    if (threshold > 0) return threshold;
    // A byte a pixel holds any JPEG the capture object makes at its qualities.
    const int64_t from_crop = static_cast<int64_t>(writer_.crop_width) * writer_.crop_height;
    const int32_t room = writer_.crop_width > 0 && writer_.crop_height > 0
                             ? static_cast<int32_t>(std::min<int64_t>(from_crop, 1000000))
                             : 1000000;
    Write_Eventlog("JPG compression threshold 0, record room set from the crop size: " +
                   std::to_string(room));
    return room;
}

void cls_VideoFile_handler::keep_room_of_file() {
    if (rec_.file_length <= static_cast<int64_t>(kw::qx3::kHeaderBlockSize)) {
        // The header read at opening may predate the heat start: it gets the room written
        // with this segment's counts.
        if (writer_.record.room() > 0) header().RGB_Compressed_buffer_Size(writer_.record.room());
        return;
    }
    int32_t stored = 0;
    try {
        stored = header().RGB_Sample_Size();
    } catch (const platform::VbError&) {
        return;
    }
    int32_t room = stored - static_cast<int32_t>(kw::qx3::kRecordOverhead);
    if (room <= 0) {
        // A first segment of one record measured no length: its record tells its room,
        // and the header gets the length that places it.
        uint8_t head[kw::qx3::kRecordDataOffset];
        const int64_t pos = rec_.file.position();
        rec_.file.seek(static_cast<int64_t>(kw::qx3::kHeaderBlockSize) + 1);
        const size_t got = rec_.file.read(head, sizeof head);
        rec_.file.seek(pos);
        if (got != sizeof head) return;
        const kw::qx3::FrameHead fh = kw::qx3::parse_frame_head(head);
        if (fh.start_tag != "RGBS" || fh.element_count <= 0 ||
            fh.element_count > rec_.file_length - static_cast<int64_t>(kw::qx3::kHeaderBlockSize) -
                                   static_cast<int64_t>(kw::qx3::kRecordOverhead))
            return;
        room = fh.element_count;
        header().RGB_Sample_Size(room + static_cast<int32_t>(kw::qx3::kRecordOverhead));
    }
    if (room > 0 && room != writer_.record.room()) {
        // Every record of a file has the same length, or the later ones are unreachable.
        Write_Eventlog("Record room " + std::to_string(writer_.record.room()) +
                       " changed to the file's " + std::to_string(room) + ": " + rec_.path);
        writer_.record.set_room(room);
        header().RGB_Compressed_buffer_Size(room);
    }
}

bool cls_VideoFile_handler::Append_Compressed_RGB_Frame(int32_t capture_local, int32_t capture_mill,
                                                        int32_t capture_delta, int16_t quality,
                                                        int32_t jpeg_size, const uint8_t* jpeg,
                                                        int32_t frame_counter) {
    writer_.write_error = 0;
    // Trapped by hand: the place's text is made only when something fails, not per frame.
    try {
        if (writer_.appended == 0) keep_room_of_file();
        if (jpeg_size < 0 || !writer_.record.copy_jpeg(jpeg, static_cast<size_t>(jpeg_size))) {
            // Never write past the room: this frame is refused, the capture goes on.
            ++writer_.refused;
            if (writer_.refused == 1)
                throw platform::VbError(9, "Append_Compressed_RGB_Frame",
                                        "JPEG of " + std::to_string(jpeg_size) +
                                            " bytes does not fit the record room of " +
                                            std::to_string(writer_.record.room()) +
                                            " bytes; frame " + std::to_string(frame_counter) +
                                            " not recorded");
            return true;  // refused, not a failure of the disk
        }
        writer_.record.set_head(capture_mill, capture_delta, capture_local, quality, jpeg_size,
                                frame_counter);
        if (!rec_.file.is_open()) {
            Trace_String("*m_File_Num = 0,Append_Compressed_RGB_Frame ");
            platform::dialogs::MsgBox(
                "*m_File_Num = 0,Append_Compressed_RGB_Frame , please notify developer!");
            need_open_file("Append_Compressed_RGB_Frame");
        }
        if (writer_.record.room() <= 0)
            throw platform::VbError(9, "Append_Compressed_RGB_Frame", "Subscript out of range");
        const int64_t at = rec_.file.position();
        if (!rec_.file.write(writer_.record.data(), writer_.record.size())) {
            // A full disk takes part of a record: cut it off, so the file ends with its
            // last whole record. The caller says what happened.
            writer_.write_error = rec_.file.error() ? rec_.file.error() : EIO;
            if (rec_.file.length() <= at - 1 + static_cast<int64_t>(writer_.record.size()))
                rec_.file.truncate(at - 1);
            rec_.file.seek(at);
            return false;
        }
        ++writer_.appended;
        if (writer_.appended == 1) {
            writer_.first_end = rec_.file.position();
            // A length measured for another file or room would misplace every later record.
            if (writer_.measured_length > 0)
                writer_.measured_length = static_cast<int32_t>(writer_.record.size());
        } else if (writer_.appended == 2) {
            writer_.measured_length =
                static_cast<int32_t>(rec_.file.position() - writer_.first_end);
            header().RGB_Sample_Size(writer_.measured_length);
        }
    } catch (...) {
        kw::report_or_rethrow(place("Append_Compressed_RGB_Frame"));
    }
    return true;
}

void cls_VideoFile_handler::Initialize_RGB_sample(int32_t size) {
    writer_.record.set_room(size);
}

void cls_VideoFile_handler::Setup_RGB_sample(int32_t capture_local, int32_t capture_mill,
                                             const uint8_t* source, int32_t size, int16_t quality,
                                             int16_t width, int16_t height, int32_t frame_counter) {
    if (size < 0 || !writer_.record.copy_jpeg(source, static_cast<size_t>(size)))
        throw platform::VbError(9, "Setup_RGB_sample", "Subscript out of range");
    writer_.record.set_head(capture_mill, 0, capture_local, quality, size, frame_counter);
    writer_.record.set_head_size(static_cast<int16_t>(kw::qx3::kRecordHeadSize), width, height);
}

void cls_VideoFile_handler::Append_RGB_sample() {
    if (!rec_.file.is_open()) {
        if (!rec_.file.open(rec_.path, kw::BinaryFile::Mode::ReadWrite))
            throw platform::VbError(75, "Append_RGB_sample",
                                    "Path/File access error: " + rec_.file.error_text());
        Read_QX3_Headers();
        Position_at_End();
        Trace_String("*Append_RGB_sample opened file at end: " +
                     std::to_string(rec_.file_length + 1));
    }
    if (writer_.appended == 0) writer_.first_end = rec_.file.position();
    if (writer_.appended == 1)
        writer_.measured_length = static_cast<int32_t>(rec_.file.position() - writer_.first_end);
    if (!rec_.file.write(writer_.record.data(), writer_.record.size()))
        throw platform::VbError(57, "Append_RGB_sample",
                                "Device I/O error: " + rec_.file.error_text());
    ++writer_.appended;
}

void cls_VideoFile_handler::Measured_fps(int16_t fps) {
    header().RGB_fps(std::to_string(fps));
}

int16_t cls_VideoFile_handler::Measured_fps() {
    try {
        return kw::header::to_int16(header().RGB_fps(), "RGB_fps");
    } catch (const platform::VbError&) {
        throw platform::VbError(13, "Measured_fps", "Type mismatch");
    }
}

void cls_VideoFile_handler::JPG_Sizes(int32_t smallest, int32_t largest) {
    writer_.smallest_jpeg = smallest;
    writer_.largest_jpeg = largest;
}

void cls_VideoFile_handler::Add_Reduced_Quality_num(int16_t count) {
    // Held at the 16-bit field's end, as the capture object holds its own count: a long
    // heat reaches it, and its end must not stop at a report.
    kw::trapped(place("Add_Reduced_Quality_num"), [&] {
        const int32_t sum = int32_t{header().JPG_Reduced_Qual_num()} + count;
        header().JPG_Reduced_Qual_num(
            static_cast<int16_t>(std::clamp<int32_t>(sum, INT16_MIN, INT16_MAX)));
    });
}

void cls_VideoFile_handler::close_qx3_segment() {
    Trace_String("*Close_File qx3, m_RGB_frames_appended = " + std::to_string(writer_.appended));
    if (const std::string lost = writer_.appended > 0 ? recording_lost() : std::string();
        !lost.empty()) {
        // Another program's file keeps its header; the capture still closes, so that
        // the next one starts.
        Write_Eventlog("Capture closed without its header write: " + rec_.file.path() +
                       " is no longer the recording opened (" + lost + "); " +
                       std::to_string(writer_.appended) + " frames appended");
        writer_.appended = 0;
    } else if (writer_.appended > 0) {
        Cls_XML_header& h = header();
        // A close that fails leaves the header as it was: the next close adds this
        // segment once, not twice.
        const std::string before = h.XML_string();
        try {
            // The records on disk, also those of a capture killed before its close.
            const int32_t on_disk = Records_on_Disk();
            h.Frames_count(on_disk >= h.Frames_count() + writer_.appended
                               ? on_disk
                               : h.Frames_count() + writer_.appended);
            if (writer_.measured_length > 0) h.RGB_Sample_Size(writer_.measured_length);
            const int32_t segments = h.Segments_count() + 1;
            h.Segments_count(segments);
            if (writer_.largest_jpeg > h.RGB_Compressed_max_Size())
                h.RGB_Compressed_max_Size(writer_.largest_jpeg);
            if (writer_.smallest_jpeg < h.RGB_Compressed_min_Size())
                h.RGB_Compressed_min_Size(writer_.smallest_jpeg);
            Write_QX3_header();
            writer_.segments = segments;
        } catch (...) {
            if (!before.empty()) h.XML_string(before);
            throw;
        }
        writer_.appended = 0;
    } else if (Has_XML_header() && header().valid()) {
        // After a close the counter is the header's count, also of a recording this
        // object only opened (a recovered heat).
        try {
            writer_.segments = header().Segments_count();
        } catch (const platform::VbError&) {
            writer_.segments = 0;
        }
    }
    if (writer_.refused > 0)
        Write_Eventlog("Frames not recorded (JPEG larger than the record room): " +
                       std::to_string(writer_.refused) + " in " + rec_.file.path());
    writer_.refused = 0;
}

cls_VideoFile_handler::FormatKind cls_VideoFile_handler::open_format() const {
    if (!rec_.file.is_open()) return FormatKind::None;
    const std::string s = lower(suffix_of(rec_.file.path()));
    if (s == "qx3") return FormatKind::Qx3;
    if (s == "qx1" || s == "qx2") return FormatKind::Qx;
    if (s == "avi") return FormatKind::Avi;
    if (s == "dv" || s == "sdv") return FormatKind::Dv;
    return FormatKind::None;
}

void cls_VideoFile_handler::refuse_other_format(FormatKind mine, const char* what) const {
    const FormatKind open = open_format();
    if (open != FormatKind::None && open != mine)
        throw platform::VbError(5, what,
                                "Invalid procedure call or argument: " + std::string(what) +
                                    " member called while " + rec_.file.path() + " is open");
}

void cls_VideoFile_handler::Close_File() {
    Trace_String("*Close_File m_File_Num = " + std::to_string(rec_.file.number()));
    if (!rec_.file.is_open()) return;
    bool closed_step_ok = true;
    kw::trapped(place("Close_File"), [&] {
        // By the open file's own format: File_name may already name the next recording.
        rec_.suffix = suffix_of(rec_.file.path());
        closed_step_ok = false;
        if (is_qx3()) close_qx3_segment();
        if ((rec_.suffix == "qx1" || rec_.suffix == "qx2") && dv_frames_appended_ > 0)
            close_qx_appended_frames();
        closed_step_ok = true;
    });
    if (!closed_step_ok) return;  // the file stays open with its state
    // Only written data waits for the disk: a close after reading costs no flush.
    if (rec_.file.written()) rec_.file.sync();
    rec_.file.close();
    kw::rec::release_capture(this);
    clear_per_file_state();
}

void cls_VideoFile_handler::clear_per_file_state() {
    rec_.suffix.clear();
    rec_.read_only = false;
    rec_.file_length = 0;
    rec_.header_damaged = false;
    rec_.header_mended = false;
    clear_reading_state();
    pos_.rounded_frame_time = 0;
    dv_.clear_file();
    if (dv_if() || qx_if()) format_.emplace<std::monostate>();
    if (auto* a = std::get_if<kw::rec::AviFile>(&format_)) a->clear_file();
    dv_frames_appended_ = 0;
}

int64_t player_open_serial() {
    return obj_QX3_Player ? static_cast<int64_t>(obj_QX3_Player->Open_Serial()) : 0;
}

bool cls_VideoFile_handler::holds_kelpwave_section() {
    return static_cast<bool>(header().document().select_node("//kelpwave"));
}
