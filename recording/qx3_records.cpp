// The sample records of a QX3 recording, read for the recording file object.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "header/header_text.h"
#include "platform/vb_error.h"
#include "recording/qx3_reader.h"

namespace kw::rec {

int16_t qx3_number(const std::string& text) {
    // The header's one number reader, so this takes what the damage check takes.
    try {
        return kw::header::to_int16(text, "qx3_number");
    } catch (const platform::VbError&) {
        return 0;
    }
}

int64_t Qx3Reader::address(int32_t n) const {
    return static_cast<int64_t>(qx3::kHeaderBlockSize) + 1 +
           (static_cast<int64_t>(n) - 1) * static_cast<int64_t>(sample_size);
}

void Qx3Reader::read_record(int32_t n, bool with_data, bool& bad) {
    bad = false;
    const int64_t pos = address(n);
    const int64_t available = std::max<int64_t>(0, rec_.file.length() - (pos - 1));
    if (buf_.size() < qx3::kRecordDataOffset) buf_.resize(qx3::kRecordDataOffset);
    rec_.file.seek(pos);
    const size_t got = rec_.file.read(buf_.data(), qx3::kRecordDataOffset);
    if (got < qx3::kRecordDataOffset) {
        sample = Sample{};
        bad = true;
        return;
    }
    const qx3::FrameHead head = qx3::parse_frame_head(buf_.data());
    sample.capture_mill = head.capture_mill;
    sample.capture_delta = head.capture_delta;
    sample.capture_local = head.capture_local;
    sample.jpeg_quality = head.jpeg_quality;
    sample.jpeg_size = head.jpeg_size;
    sample.frame_counter = head.frame_counter;
    sample.element_count = head.element_count;

    // The record's own element count must fit both its record and the file.
    int64_t limit = available - static_cast<int64_t>(qx3::kRecordOverhead);
    if (sample_size > 0)
        limit = std::min<int64_t>(limit, sample_size - static_cast<int64_t>(qx3::kRecordOverhead));
    if (head.element_count < 0 || head.element_count > limit) {
        bad = true;
        return;
    }
    if (!raw() && (head.jpeg_size <= 0 || head.jpeg_size > head.element_count)) bad = true;
    if (!with_data || bad) return;
    // Only the bytes in use: the JPEG, or a whole picture of raw pixels.
    const size_t need = static_cast<size_t>(raw() ? head.element_count : head.jpeg_size);
    if (buf_.size() < qx3::kRecordDataOffset + need) buf_.resize(qx3::kRecordDataOffset + need);
    if (rec_.file.read(buf_.data() + qx3::kRecordDataOffset, need) < need) bad = true;
}

int32_t Qx3Reader::scan_records() {
    bad_.assign(static_cast<size_t>(std::max<int32_t>(0, num_frames)), false);
    if (sample_size <= 0 || num_frames <= 0) return 0;
    const int64_t length = rec_.file.length();
    const int64_t pos = rec_.file.position();
    // The PC clock's and the local clock's capture times of each record.
    std::vector<std::pair<int64_t, int64_t>> times(bad_.size());
    uint8_t head[qx3::kRecordDataOffset + 2];
    const int64_t room = sample_size - static_cast<int64_t>(qx3::kRecordOverhead);
    for (size_t i = 0; i < bad_.size(); ++i) {
        const int64_t at = address(static_cast<int32_t>(i + 1));
        rec_.file.seek(at);
        if (rec_.file.read(head, sizeof head) < qx3::kRecordDataOffset) {
            bad_[i] = true;
            continue;
        }
        const qx3::FrameHead h = qx3::parse_frame_head(head);
        times[i] = {h.capture_mill, h.capture_local};
        const int64_t limit =
            std::min<int64_t>(room, length - (at - 1) - static_cast<int64_t>(qx3::kRecordOverhead));
        if (h.element_count < 0 || h.element_count > limit)
            bad_[i] = true;
        else if (!raw() &&
                 (h.jpeg_size < 2 || h.jpeg_size > h.element_count ||
                  head[qx3::kRecordDataOffset] != 0xFF || head[qx3::kRecordDataOffset + 1] != 0xD8))
            bad_[i] = true;
    }
    // A time near another record's within four places is good: frames follow each other
    // by a frame period. A record near none (a segment of one frame, minutes from the
    // next) is good when its times lie between those of the good records around it, as
    // a later capture's do; a damaged time lands there only by chance. Both clocks at 0
    // is a zeroed head, never a capture.
    const size_t n = times.size();
    constexpr size_t kNear = 4;
    const auto close = [&](size_t a, size_t b) {
        return std::llabs(times[a].first - times[b].first) <= kTimeReach &&
               std::llabs(times[a].second - times[b].second) <= kTimeReach;
    };
    const auto before = [&](size_t a, size_t b) {
        return times[a].first <= times[b].first && times[a].second <= times[b].second;
    };
    const auto zeroed = [&](size_t a) { return times[a].first == 0 && times[a].second == 0; };
    std::vector<bool> near(n, false);
    for (size_t i = 0; n > 1 && i < n; ++i)
        if (!zeroed(i))
            for (size_t j = i > kNear ? i - kNear : 0; !near[i] && j <= std::min(n - 1, i + kNear); ++j)
            near[i] = j != i && !zeroed(j) && close(i, j);
    const bool any_near = std::find(near.begin(), near.end(), true) != near.end();
    for (size_t i = 0; n > 1 && i < n; ++i) {
        if (zeroed(i)) {
            bad_[i] = true;
            continue;
        }
        if (near[i]) continue;
        // The good records around it; with none near at all, its own neighbours.
        std::optional<size_t> p, q;
        for (size_t j = i; j-- > 0;)
            if (!any_near || near[j]) {
                p = j;
                break;
            }
        for (size_t j = i + 1; j < n; ++j)
            if (!any_near || near[j]) {
                q = j;
                break;
            }
        const bool between = (p || q) && (!p || before(*p, i)) && (!q || before(i, *q));
        if (!between) bad_[i] = true;
    }
    rec_.file.seek(pos);
    return static_cast<int32_t>(std::count(bad_.begin(), bad_.end(), true));
}

void Qx3Reader::read_top_delimiter() {
    const std::string text = rec_.doc().Hdr_spare1();
    try {
        top_delim_y = text == "0000" ? 0 : kw::header::decimal_to_int16(text, "hdr_spare1");
    } catch (const platform::VbError&) {
        top_delim_y = 0;
    }
}

void Qx3Reader::clear() {
    held = 0;
    held_decoded = false;
    damaged = false;
    bad_.clear();
    num_frames = 0;
    rotated = false;
    frame_pixels = nullptr;
    sample = Sample{};
    sample_size = 0;
    field_rect.reset();  // its frame rows belong to the closed recording
}

}  // namespace kw::rec
