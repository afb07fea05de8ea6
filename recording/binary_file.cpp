/*
 * Wraps one file descriptor with its own position, a small file number and the last error code.
 * Opening takes the lowest free number from a table shared by all objects, and closing gives it
 * back. Reads and writes go through pread and pwrite at the object's own position, so the kernel's
 * file offset plays no part. Writes and free-space queries pass through a replaceable table of
 * disk calls, which falls back to the system where an entry is unset.
 */
#include "recording/binary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace kw {
namespace {

// File numbers in use, as the system hands out the lowest free one.
std::array<bool, 512> g_numbers_used{};

int16_t take_number() {
    // Slot 0 is never handed out, so 0 can mean that numbers 1 to 511 are all taken.
    for (size_t i = 1; i < g_numbers_used.size(); ++i)
        if (!g_numbers_used[i]) {
            g_numbers_used[i] = true;
            return static_cast<int16_t>(i);
        }
    return 0;
}

DiskCalls g_disk;
uint64_t g_serials = 0;

}  // namespace

void set_disk_calls(const DiskCalls& calls) {
    g_disk = calls;
}

ssize_t disk_pwrite(int fd, const void* data, size_t size, off_t offset) {
    return (g_disk.pwrite ? g_disk.pwrite : ::pwrite)(fd, data, size, offset);
}

int64_t disk_space_available(const std::string& folder) {
    if (g_disk.available) return g_disk.available(folder);
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return -1;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize; a full disk
    // gives 0, a failed query -1.
    return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

BinaryFile::~BinaryFile() {
    close();
}

bool BinaryFile::open(const std::string& path, Mode mode) {
    // The old file goes first, so a failed open leaves the object closed, not on its former file.
    close();
    int flags = O_CLOEXEC;
    switch (mode) {
        case Mode::ReadWrite:
            flags |= O_RDWR;
            break;
        case Mode::ReadWriteCreate:
            flags |= O_RDWR | O_CREAT;
            break;
        case Mode::CreateEmpty:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
        case Mode::CreateNew:
            flags |= O_RDWR | O_CREAT | O_EXCL;
            break;
        case Mode::ReadOnly:
            flags |= O_RDONLY;
            break;
    }
    const int16_t n = take_number();
    if (n == 0) {
        error_ = EMFILE;
        return false;
    }
    fd_ = ::open(path.c_str(), flags, 0644);
    if (fd_ < 0) {
        error_ = errno;
        // The number was taken before the system call, so a failure has to hand it back.
        g_numbers_used[static_cast<size_t>(n)] = false;
        return false;
    }
    number_ = n;
    pos_ = 0;
    error_ = 0;
    written_ = false;
    path_ = path;
    // Opening and closing an open file each draw a fresh serial, so a remembered one no longer
    // matches after either.
    serial_ = ++g_serials;
    return true;
}

// Repeated calls do nothing, and error_ survives for error_text.
void BinaryFile::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    g_numbers_used[static_cast<size_t>(number_)] = false;
    number_ = 0;
    pos_ = 0;
    written_ = false;
    path_.clear();
    serial_ = ++g_serials;
}

BinaryFile::Identity BinaryFile::identity() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return {};
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

BinaryFile::Identity BinaryFile::identity_of(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool BinaryFile::at_its_path() const {
    struct stat held {};
    struct stat named {};
    // A link count of 0 means the file was deleted while still held open.
    if (fd_ < 0 || ::fstat(fd_, &held) != 0 || held.st_nlink == 0) return false;
    if (::stat(path_.c_str(), &named) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

int64_t BinaryFile::length() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return st.st_size;
}

// Loops over partial writes: if 60 of 100 bytes are taken, the next call sends 40 at pos_ + 60. On
// failure pos_ stays where it was, though some bytes may already be in the file.
bool BinaryFile::write(const void* data, size_t size) {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n =
            disk_pwrite(fd_, p + done, size - done, pos_ + static_cast<int64_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        if (n == 0) {  // no progress: the disk takes nothing more
            error_ = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    pos_ += static_cast<int64_t>(size);
    if (size) written_ = true;
    return true;
}

size_t BinaryFile::read(void* data, size_t size) {
    if (fd_ < 0) {
        error_ = EBADF;
        return 0;
    }
    auto* p = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, p + done, size - done, pos_ + static_cast<int64_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            break;
        }
        // End of file gives a short count and leaves error_ untouched.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    pos_ += static_cast<int64_t>(done);
    return done;
}

bool BinaryFile::sync() {
    if (fd_ < 0 || ::fsync(fd_) != 0) return false;
    // Cleared only once fsync succeeds, so a failed sync still counts as unsynced.
    written_ = false;
    return true;
}

bool BinaryFile::truncate(int64_t length) {
    if (fd_ < 0 || ::ftruncate(fd_, length) != 0) {
        error_ = fd_ < 0 ? EBADF : errno;
        return false;
    }
    // A length change also needs a sync; pos_ does not move, even if it now lies past the end.
    written_ = true;
    return true;
}

std::string BinaryFile::error_text() const {
    return error_ ? std::strerror(error_) : "";
}

}  // namespace kw
