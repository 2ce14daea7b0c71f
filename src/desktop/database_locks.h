#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/interrupt.h"

namespace larkbox::desktop {

// One lock per database file. The desktop's operations on a database (page
// tasks, scheduled and manual syncs, automatic exports) hold it, so they run
// one after another instead of interleaving their writes.
class DatabaseLocks {
public:
    // Blocks until no other holder works on that database; says so in the log
    // when it has to wait. A stop of the waiting task ends the wait with
    // InterruptedError.
    std::unique_lock<std::timed_mutex> hold(const std::filesystem::path& database, const StopToken& stop = {});

private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<std::timed_mutex>> locks_;
};

}  // namespace larkbox::desktop
