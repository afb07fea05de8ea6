#include "recording/damage_policy.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "capture/jpeg_codec.h"
#include "core/trace.h"
#include "platform/vb_error.h"
#include "recording/header_cache.h"

namespace kw::rec {

namespace qx3 = kw::qx3;

namespace {

constexpr int32_t kDefaultWidth = Qx3Pictures::kDefaultWidth;
constexpr int32_t kDefaultHeight = Qx3Pictures::kDefaultHeight;
constexpr int32_t kMaxSide = Qx3Pictures::kMaxSide;

// Whether the records of a file with a damaged header come from an interlaced camera, as
// their capture times tell: the station marks a recording interlaced when its camera
// gives 45 frames a second or fewer, so frames 1000/45 ms apart or more are interlaced.
// The typical step between the first records decides (a gap in the capture or a late
// frame does not); when the times tell nothing (one record, times not rising) the
// recording is taken as interlaced, as most finish cameras are.
bool records_interlaced(kw::BinaryFile& file, int32_t s, int64_t records) {
    // Nine records give at most eight steps, enough for a middle value without reading far into
    // the file.
    constexpr int64_t kLooked = 9;
    std::vector<int64_t> steps;
    int64_t previous = 0;
    for (int64_t n = 0; s > 0 && n < std::min(records, kLooked); ++n) {
        uint8_t head[qx3::kRecordDataOffset];
        file.seek(static_cast<int64_t>(qx3::kHeaderBlockSize) + n * s + 1);
        if (file.read(head, sizeof head) != sizeof head) break;
        const int64_t mill = qx3::parse_frame_head(head).capture_mill;
        // A time that does not rise adds no step but still becomes the next starting point: 100,
        // 140, 140, 180 gives the steps 40 and 40.
        if (n > 0 && mill > previous) steps.push_back(mill - previous);
        previous = mill;
    }
    if (steps.empty()) return true;
    // Only the middle element has to be in its sorted place, so a full sort is not needed; with an
    // even count it is the upper of the two middle steps.
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2),
                     steps.end());
    // The limit of 1000/45 ms (about 22.2) is tested in whole numbers: a step of 22 gives 990 and
    // is not interlaced, 23 gives 1035 and is, as is 40 with 1800.
    return steps[steps.size() / 2] * 45 >= 1000;
}

}  // namespace

int32_t records_length(BinaryFile& file) {
    return qx3::records_own_length(
        [&](int64_t offset, uint8_t* into, size_t size) {
            // The callback's offsets count from 0 while seek counts from 1, hence the 1 added here
            // and at the other seeks to a record.
            file.seek(offset + 1);
            return file.read(into, size);
        },
        file.length());
}

bool DamagePolicy::fits_records() {
    const int32_t w = rec_.timing.width, h = rec_.timing.height;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
    const int32_t s = reader_().sample_size;
    // Without a record length the count cannot be checked against the file, so a possible frame
    // size alone is enough.
    if (s <= 0) return true;
    // The division drops a record cut off at the end: room for 99.5 records holds 99, and a header
    // that counts 100 does not fit.
    const int64_t records = (rec_.file.length() - static_cast<int64_t>(qx3::kHeaderBlockSize)) / s;
    return rec_.doc().Frames_count() <= records;
}

bool DamagePolicy::counts_readable() {
    const auto count_readable = [](const std::function<int32_t()>& read) {
        try {
            return read() >= 0;
        } catch (const platform::VbError& e) {
            // Error 91 is how a count the header does not have shows itself, which is accepted;
            // another VbError number means the value is there but unusable.
            return e.number() == 91;
        }
    };
    Cls_XML_header& h = rec_.doc();
    qx3::HeaderBlock block;
    return count_readable([&] { return h.Num_Lanes(); }) &&
           count_readable([&] { return h.Segments_count(); }) &&
           count_readable([&] { return h.Frames_count(); }) &&
           read_header_block(rec_.file, block) &&
           block.text_length <= static_cast<int32_t>(qx3::kTextAreaSize);
}

bool DamagePolicy::counts_missing_frames() {
    try {
        const int32_t s = reader_().sample_size;
        const int64_t room = rec_.file.length() - static_cast<int64_t>(qx3::kHeaderBlockSize);
        // With no record length the file counts as holding no frames, so a header count above 0 is
        // already too many.
        return rec_.doc().Frames_count() > (s > 0 ? room / s : 0);
    } catch (const platform::VbError&) {
        // What cannot be read is taken as missing here, whereas records_of_lost_end answers the
        // same error with 0: neither lets an unreadable header pass for a whole one.
        return true;
    }
}

int32_t DamagePolicy::records_of_lost_end() {
    try {
        const int32_t w = rec_.timing.width, h = rec_.timing.height;
        if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || !counts_readable()) return 0;
        // Finished: its capture ended and wrote the time of its last frame.
        const std::string last = rec_.doc().Last_Capture_time();
        // Only plain digits pass: an empty time, "-1" or "12.5" means the capture is not known to
        // have finished.
        if (last.empty() || last.find_first_not_of("0123456789") != std::string::npos) return 0;
        const int32_t s = reader_().sample_size;
        // The header's own record size must agree with the one the reader uses, otherwise the
        // division below would count records that are not there.
        if (s <= 0 || rec_.doc().RGB_Sample_Size() != s) return 0;
        const int64_t records =
            (rec_.file.length() - static_cast<int64_t>(qx3::kHeaderBlockSize)) / s;
        // A header counting 500 over 320 whole records gives 320; one counting 320 lost nothing
        // and gives 0. The cast cannot overflow, as records is below a 32-bit count by then.
        return records >= 1 && rec_.doc().Frames_count() > records ? static_cast<int32_t>(records)
                                                                   : 0;
    } catch (const platform::VbError&) {
        return 0;
    }
}

void DamagePolicy::reopen_read_only() {
    if (!rec_.read_only) {
        // The position is taken before the close and put back after the new open, so a caller in
        // the middle of reading goes on where it was. A failed open throws before either flag is
        // changed.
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

Cls_XML_header::Mended DamagePolicy::mend_values() {
    // What makes the frames usable is taken from the records where the header lost it;
    // every other number takes a new header's value.
    const int32_t s = records_length(rec_.file);
    int32_t w = 0, h = 0;
    bool sized = false, size_read = false;
    // The JPEG is looked for only when a frame side needs mending, and only once: size_read also
    // remembers a failed search, so RGB_Y does not repeat the one made for RGB_X.
    const auto frame_size = [&] {
        if (!size_read) sized = records_frame_size(s, w, h);
        size_read = true;
        return sized;
    };
    return rec_.doc().mend_damaged_values(
        [&](const std::string& name) -> std::optional<std::string> {
            if (name == "num_frames" && s > 0)
                return std::to_string(
                    (rec_.file.length() - static_cast<int64_t>(qx3::kHeaderBlockSize)) / s);
            if (name == "RGB_X" && frame_size()) return std::to_string(w);
            if (name == "RGB_Y" && frame_size()) return std::to_string(h);
            return std::nullopt;
        });
}

bool DamagePolicy::records_frame_size(int32_t s, int32_t& w, int32_t& h) {
    w = h = 0;
    // The second record is tried only when the first told no size, for instance because its JPEG
    // is spoilt.
    for (int64_t n = 0; s > 0 && n < 2 && (w <= 0 || h <= 0); ++n) {
        uint8_t head[qx3::kRecordDataOffset];
        rec_.file.seek(static_cast<int64_t>(qx3::kHeaderBlockSize) + n * s + 1);
        if (rec_.file.read(head, sizeof head) != sizeof head) break;
        const qx3::FrameHead fh = qx3::parse_frame_head(head);
        // The element count must match the record length and the JPEG must lie within it. This
        // also bounds the buffer allocated below, which would otherwise take its size from an
        // unchecked number in the file.
        if (fh.element_count != s - static_cast<int32_t>(qx3::kRecordOverhead) ||
            fh.jpeg_size <= 0 || fh.jpeg_size > fh.element_count)
            continue;
        std::vector<uint8_t> jpeg(static_cast<size_t>(fh.jpeg_size));
        // No seek is needed: reading the head left the position at the start of the JPEG data.
        if (rec_.file.read(jpeg.data(), jpeg.size()) != jpeg.size()) continue;
        kw::JpegCodec& codec = kw::shared_jpeg_codec();
        if (!codec.ready() || !codec.read_header(jpeg.data(), fh.jpeg_size, w, h)) w = h = 0;
    }
    // A size beyond kMaxSide ends the loop yet gives false with w and h still set, so callers must
    // not use them unless the result is true.
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide;
}

bool DamagePolicy::open_from_records() {
    const int32_t s = records_length(rec_.file);
    // Refuses before the file is reopened or a flag changed; only the file position has moved.
    if (s <= 0) return false;
    open_damaged(s);
    return true;
}

void DamagePolicy::open_damaged(int32_t s) {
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
    reader_().sample_size = s;
    // The JPEG of the first whole record tells the frame size.
    int32_t w = 0, h = 0;
    if (!records_frame_size(s, w, h)) {
        w = kDefaultWidth;
        h = kDefaultHeight;
    }
    rec_.timing.width = static_cast<int16_t>(w);
    rec_.timing.height = static_cast<int16_t>(h);
    pictures_.field->Create(w, h);
    pictures_.frame->Create(w, h);
    pictures_.field_pending = false;
    // The sides are swapped because this picture takes the frame after a quarter turn.
    pictures_.turn_target->Create(h, w);
    // A stand-in header for the readers of its fields; never written (rec_.header_damaged).
    // It holds what the records tell and no text of its own: the frames as stored, not
    // turned, no event or heat text, and no creation date or computer (neither is known).
    rec_.header_doc = std::make_unique<Cls_XML_header>();
    rec_.header_doc->rgb(true);
    // Empty texts are given instead of station_capture_texts(), which would put this station's
    // present source, sample and box serial on a recording they may not belong to.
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
    reader_().num_frames = static_cast<int32_t>(std::min<int64_t>(records, INT32_MAX));
    rec_.header_doc->Frames_count(reader_().num_frames);
    rec_.header_doc->RGB_X(rec_.timing.width);
    rec_.header_doc->RGB_Y(rec_.timing.height);
    rec_.header_doc->RGB_Sample_Size(s);
    const bool interlaced = records_interlaced(rec_.file, s, records);
    rec_.header_doc->RGB_interlaced(interlaced);
    reader_().frame_code = "IJL";
    reader_().jpeg_codec = "Intel";
    reader_().rotated = false;
    reader_().top_delim_y = 0;
    reader_().jpeg_quality = 0;
    rec_.timing.num_frames = reader_().num_frames;
    // An interlaced frame holds two fields: 300 frames give 600 fields of 20 ms at 40 ms a frame,
    // otherwise 300 fields at 20 ms each. Doubling in 64 bits lets the limit apply before the
    // value could overflow.
    rec_.timing.num_fields = interlaced
                                 ? static_cast<int32_t>(std::min<int64_t>(
                                       2 * static_cast<int64_t>(rec_.timing.num_frames), INT32_MAX))
                                 : rec_.timing.num_frames;
    rec_.timing.frame_period = interlaced ? 40 : 20;
    rec_.timing.field_period = 20;
    Write_Eventlog("Damaged header, frames shown from their records: " + rec_.path);
}

std::string DamagePolicy::said(int32_t frames_there, int32_t frames_counted,
                               const Cls_XML_header::Mended& mended) {
    std::string damage;
    if (frames_counted > 0)
        damage = "The end of this recording is missing: " + std::to_string(frames_there) +
                 " of its " + std::to_string(frames_counted) +
                 " frames are in the file. It is shown read-only with its heat's data.";
    if (mended.empty()) return damage;
    const auto listed = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
        return text;
    };
    std::string said;
    if (!mended.unreadable.empty())
        said = (mended.unreadable.size() == 1 ? "The header value " : "The header values ") +
               listed(mended.unreadable) + " cannot be read";
    if (!mended.missing.empty())
        said += (said.empty() ? "The header " : "; the header ") +
                std::string(mended.missing.size() == 1 ? "value " : "values ") +
                listed(mended.missing) + (mended.missing.size() == 1 ? " is" : " are") + " missing";
    const auto frame_value = [](const std::vector<std::string>& names) {
        return std::any_of(names.begin(), names.end(), [](const std::string& n) {
            return n == "num_frames" || n == "RGB_X" || n == "RGB_Y";
        });
    };
    // For RGB_X unreadable and num_frames missing this reads: The header value RGB_X cannot be
    // read; the header value num_frames is missing: a new recording's value is used in its place,
    // for the frame size and count what the frames tell. A lost end, if there is one, stands on
    // the line before.
    damage += std::string(damage.empty() ? "" : "\r\n") + said +
              ": a new recording's value is used in its place" +
              (frame_value(mended.unreadable) || frame_value(mended.missing)
                   ? ", for the frame size and count what the frames tell"
                   : "") +
              ". The recording is shown read-only.";
    return damage;
}

}  // namespace kw::rec
