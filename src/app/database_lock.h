#pragma once

// One operation per database at a time, across processes: the command line
// and the desktop both take this lock inside the operations, so two syncs
// never download the same notes twice or interleave their writes.

#include <filesystem>
#include <string>

#include "common/interrupt.h"

namespace larkbox::app {

// The line both front ends log when an operation has to wait for another.
std::string waiting_for_database_text(const std::string& database);

// "<database>.lock" beside the file, the path made canonical so that two
// spellings of one database share it.
std::filesystem::path database_lock_path(const std::filesystem::path& database);

// Holds an advisory lock (flock) on the lock file for its lifetime. Waits,
// saying so once in the log, while another process holds it; a stop of the
// run ends the wait with InterruptedError. The lock file is never
// opened through a symbolic link. One that exists but cannot be used (a
// link, a directory, another user's file) ends the operation with
// ProgramTerminatedError; where none can be made (a read-only folder) or the
// file system has no locks, the operation goes on unlocked after a WARNING.
class DatabaseLock {
public:
    explicit DatabaseLock(const std::filesystem::path& database, const StopToken& stop = {});
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace larkbox::app
