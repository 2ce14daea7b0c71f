/*
 * Lets one operation at a time work on a database, through an flock on a file beside it. The
 * constructor opens that file and tries the lock once; if another holder has it, it logs one line
 * and polls until the lock or an interrupt comes. The lock belongs to the open file, so a second
 * DatabaseLock on the same database within one process waits too.
 */
#include "app/database_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>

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

bool try_lock(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A signal broke off the call, which says nothing about the lock, so it is made again.
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        // A file system without locks: nothing to wait for.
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

DatabaseLock::DatabaseLock(const std::filesystem::path& database) {
    const auto path = database_lock_path(database);
    // Close-on-exec keeps a program started meanwhile from inheriting the descriptor and
    // prolonging the lock.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        log.debug("No lock file at {} ({}); going on without one", path.string(), std::strerror(errno));
        return;
    }
    if (try_lock(fd_)) return;
    log.info("{}", waiting_for_database_text(canonical_database(database).string()));
    while (!try_lock(fd_)) {
        // No destructor runs for a constructor that throws, so the file is closed here.
        if (interrupt_requested()) {
            ::close(fd_);
            fd_ = -1;
            raise_if_interrupted();
        }
        std::this_thread::sleep_for(RETRY_STEP);
    }
}

DatabaseLock::~DatabaseLock() {
    // Closing the file releases the lock; the file stays for the next one.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace larkbox::app
