#pragma once
// A file opened for binary access under a file number, as the recording file object
// addresses its recordings: positions count from 1, reads and writes move the position.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kw {

// How writes reach the disk and how much room it has left. Tests stand in for a disk
// that fills up; a null member is the system's own.
struct DiskCalls {
    ssize_t (*pwrite)(int fd, const void* data, size_t size, off_t offset) = nullptr;
    int64_t (*available)(const std::string& folder) = nullptr;
};
void set_disk_calls(const DiskCalls& calls);
// One write at offset through the disk calls: what every file writer of the program uses,
// so a disk that fills up fails them all alike.
ssize_t disk_pwrite(int fd, const void* data, size_t size, off_t offset);
// The bytes free for this user on the disk of folder; -1 when it cannot be told.
int64_t disk_space_available(const std::string& folder);

class BinaryFile {
  public:
    BinaryFile() = default;
    ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // CreateEmpty makes the file anew: a file of that name loses what it held. CreateNew
    // makes it only when no file of that name exists (error() EEXIST otherwise).
    enum class Mode { ReadWrite, ReadWriteCreate, CreateEmpty, CreateNew, ReadOnly };
    // Opens path; on failure returns false and sets error() and error_text().
    bool open(const std::string& path, Mode mode);
    void close();
    bool is_open() const { return fd_ >= 0; }
    // The file number (1..511) while open, 0 when closed.
    int16_t number() const { return number_; }
    // The path the open file was opened under (empty when closed).
    const std::string& path() const { return path_; }
    // Changes at every open and close, program-wide unique: a handler that waited compares
    // it to learn whether the file it worked on is still the one open.
    uint64_t open_serial() const { return serial_; }
    // The open file's identity on its disk (device and inode); {0, 0} when closed.
    struct Identity {
        uint64_t device = 0;
        uint64_t inode = 0;
        bool operator==(const Identity&) const = default;
    };
    Identity identity() const;
    // The identity of the file a path names now; {0, 0} when it names none.
    static Identity identity_of(const std::string& path);
    // Whether the name it was opened under still names this file: false once it was
    // deleted, renamed away or another file was put in its place.
    bool at_its_path() const;

    // Position of the next read or write, counting from 1.
    int64_t position() const { return pos_ + 1; }
    void seek(int64_t position) { pos_ = position - 1; }
    int64_t length() const;

    // Writes size bytes at the position and moves past them; false on failure.
    bool write(const void* data, size_t size);
    // Reads up to size bytes at the position; returns the count read (short at the end).
    size_t read(void* data, size_t size);
    // Flushes written data to the disk.
    bool sync();
    // Whether anything was written since the open or the last sync.
    bool written() const { return written_; }
    // Cuts the file to length bytes; false on failure.
    bool truncate(int64_t length);

    int error() const { return error_; }
    std::string error_text() const;

  private:
    int fd_ = -1;
    int16_t number_ = 0;
    int64_t pos_ = 0;
    int error_ = 0;
    bool written_ = false;
    uint64_t serial_ = 0;
    std::string path_;
};

}  // namespace kw
