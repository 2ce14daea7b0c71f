#include "desktop/database_locks.h"

#include <chrono>
#include <system_error>

#include "app/database_lock.h"
#include "common/log.h"

namespace larkbox::desktop {

namespace {

const Logger logger = get_logger("desktop.database_locks");

// How often a waiting holder looks at its stop.
constexpr std::chrono::milliseconds STOP_POLL{100};

// Two spellings of one file share a lock.
std::string lock_key(const std::filesystem::path& database) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(database), error);
    return error ? std::filesystem::absolute(database).lexically_normal().string() : canonical.string();
}

}  // namespace

std::unique_lock<std::timed_mutex> DatabaseLocks::hold(const std::filesystem::path& database, const StopToken& stop) {
    const std::string key = lock_key(database);
    std::timed_mutex* lock = nullptr;
    {
        const std::lock_guard guard(mutex_);
        auto& slot = locks_[key];
        if (!slot) slot = std::make_unique<std::timed_mutex>();
        lock = slot.get();
    }
    std::unique_lock held(*lock, std::try_to_lock);
    if (!held) {
        logger.info("{}", app::waiting_for_database_text(key));
        // The other holder may run for hours: a Stop of this one must not wait for it.
        while (!held.try_lock_for(STOP_POLL)) stop.raise_if_requested();
    }
    return held;
}

}  // namespace larkbox::desktop
