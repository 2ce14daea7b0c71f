/*
 * Serializes work on a database by handing out a lock on a mutex kept per normalized path. The
 * returned lock is held until the caller releases or destroys it, and a thread must not ask again
 * for a database it already holds.
 */
#include "desktop/database_locks.h"

#include <system_error>

#include "app/database_lock.h"
#include "common/log.h"

namespace larkbox::desktop {

namespace {

const Logger logger = get_logger("desktop.database_locks");

// Two spellings of one file share a lock.
std::string lock_key(const std::filesystem::path& database) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(database), error);
    return error ? std::filesystem::absolute(database).lexically_normal().string() : canonical.string();
}

}  // namespace

std::unique_lock<std::mutex> DatabaseLocks::hold(const std::filesystem::path& database) {
    const std::string key = lock_key(database);
    // Entries are never erased, so the pointer stays good after mutex_ is released. Waiting
    // outside mutex_ keeps one busy database from blocking the others.
    std::mutex* lock = nullptr;
    {
        const std::lock_guard guard(mutex_);
        auto& slot = locks_[key];
        if (!slot) slot = std::make_unique<std::mutex>();
        lock = slot.get();
    }
    std::unique_lock held(*lock, std::try_to_lock);
    if (!held) {
        logger.info("{}", app::waiting_for_database_text(key));
        held.lock();
    }
    return held;
}

}  // namespace larkbox::desktop
