#pragma once
// One damage policy for a QX3 recording whose header or records cannot be read as they
// stand: when a header counts as damaged, how the frames are then shown from their
// records alone (read-only, under a stand-in header), which values of a header that
// loaded take their fallback, and the words that say it once. Nothing of such a
// recording is ever written from a value made up here.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "header/xml_header.h"
#include "recording/binary_file.h"
#include "recording/open_recording.h"
#include "recording/qx3_pictures.h"
#include "recording/qx3_reader.h"

namespace kw::rec {

// The records' own length (see kw::qx3::records_own_length); the file position moves.
int32_t records_length(BinaryFile& file);

class DamagePolicy {
  public:
    // The reader is asked for at each use: it refuses while a file of another format
    // is open.
    using ReaderOf = std::function<Qx3Reader&()>;
    DamagePolicy(OpenRecording& rec, Qx3Pictures& pictures, ReaderOf reader)
        : rec_(rec), pictures_(pictures), reader_(std::move(reader)) {}

    // The header's frame size is a possible one and its count fits the records the file
    // holds.
    bool fits_records();
    // The counts are read at every open: one that cannot be read (past 16 bits, no
    // number) or is below 0 is damage, and so is a text length past the block. An older
    // header without a count is not.
    bool counts_readable();
    // The header counts frames the file does not hold (or its count cannot be read).
    bool counts_missing_frames();
    // A finished recording that lost only its end (a copy cut short): its header is
    // whole and its records agree with it, but it counts frames the file no longer
    // holds. Gives the frames there are, else 0.
    int32_t records_of_lost_end();
    // Makes the open file read-only for this open: nothing of a header mended in memory,
    // or of a recording that lost its end, is ever written over the file's own.
    void reopen_read_only();
    // The values of a header that loaded: each one that cannot be read or is missing
    // takes its fallback in memory (the frame size and count as the records tell them,
    // the others a new header's). Returns their names.
    Cls_XML_header::Mended mend_values();
    // The frame size that the JPEG of one of the first whole records of length s tells;
    // false when none does.
    bool records_frame_size(int32_t s, int32_t& w, int32_t& h);
    // Opens the file's frames without a header that loads: read-only, sizes from the
    // first JPEG, count from the file size. False when no whole record is there.
    bool open_from_records();
    // Opens the file read-only under a stand-in header made from records of length s
    // (none when 0).
    void open_damaged(int32_t s);
    // What is said once of a recording opened read-only with frames_there of its
    // frames_counted (0: none lost) and the mended values; empty when nothing is.
    static std::string said(int32_t frames_there, int32_t frames_counted,
                            const Cls_XML_header::Mended& mended);

  private:
    OpenRecording& rec_;
    Qx3Pictures& pictures_;
    ReaderOf reader_;
};

}  // namespace kw::rec
