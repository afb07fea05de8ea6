#pragma once
// Profile (INI) files with the Windows profile semantics: section and key names match
// without regard to case, values are trimmed, text is Windows-1252 on disk and UTF-8
// here. A rewrite keeps every byte of the lines it does not set (line ends, bytes the
// code page leaves unassigned, UTF-8 typed by hand); new lines end in CR LF. It goes to
// a temporary file that then replaces the old one, so a crash never leaves half a file.
// A settings file that is a symbolic link is rewritten at the link's target (the link
// stays); a file without its owner's write permission is not rewritten.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::profile {

// Result of a read: the value (at most max_chars - 1 characters, as the profile
// functions copy into a buffer of max_chars) or the default when the key is missing.
struct ReadResult {
    std::string value;
    size_t copied = 0;  // characters copied, as the profile functions report
};

// Reads key of section; a missing or unreadable file, section or key gives the default.
ReadResult read(const std::string& section, const std::string& key, const std::string& def,
                const std::filesystem::path& file, size_t max_chars = 512);

// Writes key = value into section, creating the file and the section when missing.
// Returns false, leaving the file as it was, when an existing file cannot be read or
// the file cannot be written (EACCES for a read-only file, also for root);
// errno-style code in last_error().
bool write(const std::string& section, const std::string& key, const std::string& value,
           const std::filesystem::path& file);

// Removes key from section (the profile functions' write of no value).
bool delete_key(const std::string& section, const std::string& key,
                const std::filesystem::path& file);

// Removes a whole section.
bool delete_section(const std::string& section, const std::filesystem::path& file);

// Names of the sections of the file, and of the keys of one section, in file order.
std::vector<std::string> sections(const std::filesystem::path& file);
std::vector<std::string> keys(const std::string& section, const std::filesystem::path& file);

// Why the file cannot be read as the reads and writes here read it ("" when it can, or
// when it is missing): the one judge of whether a settings file loads.
std::string load_failure(const std::filesystem::path& file);

// Code of the last failed write (0 when none) and its text.
int last_error();
std::string last_error_text();

}  // namespace platform::profile
