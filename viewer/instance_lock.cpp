// The program's one-instance lock in the data folder.
#include "viewer/instance_lock.h"

#include <QLockFile>
#include <QString>
#include <memory>
#include <utility>

namespace kw {

namespace {
std::unique_ptr<QLockFile>& instance_lock() {
    static std::unique_ptr<QLockFile> lock;
    return lock;
}
}  // namespace

bool take_instance_lock(const std::string& folder, std::string* why) {
    auto& lock = instance_lock();
    if (lock) return true;
    auto candidate =
        std::make_unique<QLockFile>(QString::fromStdString(folder) + "/Kelpwave.instance.lock");
    // A lock left by a program that died is taken over.
    if (!candidate->tryLock(0)) {
        // Only a lock held by a running copy means another instance.
        if (why && candidate->error() != QLockFile::LockFailedError)
            *why = "The data folder " + folder +
                   " cannot be written: the lock file Kelpwave.instance.lock cannot be made (" +
                   (candidate->error() == QLockFile::PermissionError ? "permission denied"
                                                                     : "unknown error") +
                   ").";
        return false;
    }
    lock = std::move(candidate);
    return true;
}

void release_instance_lock() {
    instance_lock().reset();
}

}  // namespace kw
