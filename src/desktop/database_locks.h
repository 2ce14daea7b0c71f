#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace larkbox::desktop {

// One lock per database file. The desktop's operations on a database (page
// tasks, scheduled and manual syncs, automatic exports) hold it, so they run
// one after another instead of interleaving their writes.
class DatabaseLocks {
public:
    // Blocks until no other holder works on that database; says so in the log
    // when it has to wait.
    std::unique_lock<std::mutex> hold(const std::filesystem::path& database);

private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<std::mutex>> locks_;
};

}  // namespace larkbox::desktop
