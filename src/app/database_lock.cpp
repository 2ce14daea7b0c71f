#include "app/database_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "common/errors.h"
#include "common/interrupt.h"
#include "common/log.h"

namespace larkbox::app {

namespace {

const Logger log = get_logger("cli_app");

// How often a waiting operation tries again and looks for an interrupt.
constexpr auto RETRY_STEP = std::chrono::milliseconds(100);

std::filesystem::path canonical_database(const std::filesystem::path& database) {
    std::error_code error;
    // weakly_canonical accepts a path whose last parts do not exist yet, so a database still to be
    // created gets a lock path.
    const auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(database), error);
    return error ? std::filesystem::absolute(database).lexically_normal() : canonical;
}

bool try_lock(int fd, const std::filesystem::path& path) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        // A file system without locks: nothing to wait for, but the user
        // must know that two runs would not keep out of each other's way.
        log.warning("The lock file {} cannot be locked on this file system ({}); going on without the lock: do "
                    "not run two larkbox operations on this database at once.",
                    path.string(), std::strerror(errno));
        return true;
    }
    return true;
}

}  // namespace

std::string waiting_for_database_text(const std::string& database) {
    return fmt::format("Waiting for another operation on {} to finish", database);
}

std::filesystem::path database_lock_path(const std::filesystem::path& database) {
    std::filesystem::path path = canonical_database(database);
    path += ".lock";
    return path;
}

DatabaseLock::DatabaseLock(const std::filesystem::path& database, const StopToken& stop) {
    const auto path = database_lock_path(database);
    // Never through a link: a link planted at this name would make larkbox
    // create or lock a file somewhere else.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd_ < 0) {
        const int error = errno;
        std::error_code ignored;
        if (std::filesystem::exists(std::filesystem::symlink_status(path, ignored)))
            throw ProgramTerminatedError(fmt::format(
                "The lock file {} exists but cannot be used ({}); make sure no other larkbox run works on this "
                "database, remove that file and run the command again.",
                path.string(), error == ELOOP ? "it is a symbolic link" : std::strerror(error)));
        // A folder where nothing may be created (read-only media): the
        // database itself may still be written, so the run goes on.
        log.warning("No lock file can be made at {} ({}); going on without the lock: do not run two larkbox "
                    "operations on this database at once.",
                    path.string(), std::strerror(error));
        return;
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw ProgramTerminatedError(
            fmt::format("The lock file {} exists but is not a plain file; make sure no other larkbox run works on this "
                        "database, remove it and run the command again.",
                        path.string()));
    }
    if (try_lock(fd_, path)) return;
    log.info("{}", waiting_for_database_text(canonical_database(database).string()));
    while (!try_lock(fd_, path)) {
        if (stop.requested()) {
            ::close(fd_);
            fd_ = -1;
            throw InterruptedError();
        }
        std::this_thread::sleep_for(RETRY_STEP);
    }
}

DatabaseLock::~DatabaseLock() {
    // Closing the file releases the lock; the file stays for the next one.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace larkbox::app
