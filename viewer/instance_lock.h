#pragma once
// The program's one-instance lock: the replay window's load and the start-up take it.
#include <string>

namespace kw {
// Takes the program's one-instance lock in the data folder; false when another
// running instance holds it, or when the lock file cannot be made: then why (when
// given) gets the message that says so. Once taken it is kept for the run.
bool take_instance_lock(const std::string& folder, std::string* why = nullptr);
// Gives the lock back (tests).
void release_instance_lock();
}  // namespace kw
