/*
 * Tells whether an open recording still carries the header last taken from it or written to it.
 * keep stores the text, raw block, write count and file identity together, and lost compares the
 * file on disk with them, from a replaced file down to changed bytes. Block and count are both
 * needed: the block shows that bytes changed, while the count from header_writes shows whether
 * this run wrote the header since.
 */
#include "recording/header_cache.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "recording/live_recordings.h"

namespace kw::rec {

bool read_header_block(BinaryFile& file, kw::qx3::HeaderBlock& parsed, std::vector<uint8_t>* raw) {
    std::vector<uint8_t> block(kw::qx3::kHeaderBlockSize);
    const int64_t pos = file.position();
    // Positions count from 1, so this is the start of the file; the caller's own position is put
    // back below.
    file.seek(1);
    const size_t got = file.read(block.data(), block.size());
    file.seek(pos);
    // A short file gives a shorter block, so a cut header can't compare equal to a whole one.
    block.resize(got);
    const bool ok = kw::qx3::parse_header_block(block.data(), got, parsed);
    if (raw) *raw = std::move(block);
    return ok;
}

void HeaderCache::clear() {
    text_.clear();
    block_.clear();
    file_ = {};
}

void HeaderCache::keep(std::string text, std::vector<uint8_t> block, uint64_t seen,
                       const BinaryFile::Identity& file) {
    text_ = std::move(text);
    block_ = std::move(block);
    seen_ = seen;
    file_ = file;
}

bool HeaderCache::written_elsewhere(const std::string& path) const {
    return !text_.empty() && seen_ != header_writes(path);
}

std::string HeaderCache::lost(BinaryFile& file) const {
    if (text_.empty()) return "";
    const std::string& path = file.path();
    if (file.identity() != file_ || !file.at_its_path()) {
        std::error_code ec;
        return std::filesystem::exists(path, ec) ? "another file was put in its place"
                                                 : "it was deleted or renamed while it was open";
    }
    kw::qx3::HeaderBlock parsed;
    std::vector<uint8_t> block;
    if (!read_header_block(file, parsed, &block))
        return "another program wrote over its header or cut it short";
    if (block == block_) return "";
    // Another file object of this run wrote it since: its header, merged at the write.
    if (seen_ != header_writes(path) &&
        block == kw::qx3::build_header_block(last_header_written(path)))
        return "";
    if (parsed.text == text_)
        return "another program changed its header block outside the header text";
    return "another program wrote another header into it";
}

}  // namespace kw::rec
