#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/clock.h"
#include "desktop/user_config.h"
#include "sync/sync_outcome.h"

namespace larkbox::desktop {

// How a sync ended, as the window's status header shows it.
enum class SyncAttempt { succeeded, problems, failed, stopped };

const char* sync_attempt_name(SyncAttempt attempt);

// What the window's status header shows: the last good sync, the last
// attempt and the last export. Kept in the settings file under "history",
// each backup file under its full path, so that it survives restarts and
// follows a change of the file name.
class BackupHistory {
public:
    // Both must outlive the object.
    explicit BackupHistory(const UserConfigFile& settings, const Clock& clock = system_clock());

    // A sync of the file ended; a success also records the notes it holds
    // and its size as the last good backup.
    void record_sync(const std::filesystem::path& database, SyncAttempt attempt, const std::string& message,
                     const std::string& details = {}) const;
    void record_export(const std::filesystem::path& database, const std::filesystem::path& folder) const;

    // {"database", "exists", "notes_count", "size_bytes", "last_success": {"time", "notes", "size_bytes"},
    //  "last_attempt": {"time", "outcome", "message", "details"}, "last_export": {"time", "folder",
    //  "database"}}; the last three null when unknown. The counts are read from the file now.
    nlohmann::json status(const std::filesystem::path& database) const;

private:
    const UserConfigFile& settings_;
    const Clock& clock_;
};

// Runs a sync and records how it ended: done, done with notes waiting,
// stopped, or failed with the window's sentence; errors go on.
sync::SyncOutcome record_sync_outcome(const BackupHistory& history, const std::filesystem::path& database,
                                      const std::function<sync::SyncOutcome()>& run);

// The notes stored in the backup file (downloaded ones, trash included) and
// its size; absent counts when the file cannot be read.
struct BackupFileFacts {
    bool exists = false;
    std::optional<std::int64_t> notes;
    std::optional<std::int64_t> notes_in_trash;
    std::uintmax_t size_bytes = 0;
};
BackupFileFacts backup_file_facts(const std::filesystem::path& database);

}  // namespace larkbox::desktop
