#pragma once
// What the recording file object knows of a QX3 header on disk: the header text as it
// last read or wrote it, the whole block that text came in, the file it came from and
// the count of that path's header writes then. From it the object tells whether the
// open file is still that recording and whether another file object of this run wrote
// its header since.
#include <cstdint>
#include <string>
#include <vector>

#include "recording/binary_file.h"
#include "recording/qx3_format.h"

namespace kw::rec {

// Reads and parses the header block of an open QX3 file, keeping the file position; the
// block's bytes go to raw when asked.
bool read_header_block(BinaryFile& file, kw::qx3::HeaderBlock& parsed,
                       std::vector<uint8_t>* raw = nullptr);

class HeaderCache {
  public:
    // Forgets the header: a new one makes no claim on any file.
    void clear();
    // The header text and block just read from or written into file; seen counts that
    // path's header writes then.
    void keep(std::string text, std::vector<uint8_t> block, uint64_t seen,
              const BinaryFile::Identity& file);
    // The header text kept; empty when none is.
    const std::string& text() const { return text_; }
    const std::vector<uint8_t>& block() const { return block_; }
    // Whether another file object of this run wrote path's header since it was kept.
    bool written_elsewhere(const std::string& path) const;
    // Why the open file is no longer the recording kept, empty while it is (or while
    // nothing is kept): the name no longer names that file, or its header block is not
    // the one kept nor the one another file object of this run wrote since.
    std::string lost(BinaryFile& file) const;

  private:
    std::string text_;
    uint64_t seen_ = 0;
    // Another program's change outside the text is a change too.
    std::vector<uint8_t> block_;
    BinaryFile::Identity file_;
};

}  // namespace kw::rec
