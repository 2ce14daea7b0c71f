/*
 * Keeps a small record of syncs and exports in the settings file and joins it with facts read from
 * the backup file itself. `record_sync_outcome` wraps a sync, sorts its end into one of four
 * attempts and hands it to `record_sync`, which writes under the file's normalised path. `status`
 * reads the same entry back and adds the present size and note count. Reader and writers must
 * build the path key the same way, or an entry is stored but not found.
 */
#include "desktop/backup_history.h"

#include <system_error>

#include "common/interrupt.h"
#include "common/iso_datetime.h"
#include "desktop/task_failure.h"
#include "desktop/task_runner.h"
#include "storage/note_storage.h"
#include "storage/sqlite_storage.h"

namespace larkbox::desktop {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Makes the path absolute and folds "." and ".." by text alone, so the file need not exist: from
// /home/ann, "x/../notes.db" gives "/home/ann/notes.db". Symbolic links are not resolved, so a
// link and its target have separate histories.
std::string key_of(const fs::path& database) {
    std::error_code error;
    const fs::path absolute = fs::absolute(database, error);
    return (error ? database : absolute).lexically_normal().string();
}

// Yields null for a missing key and for a parent that is not a map, which lets `status` step down
// through absent levels without checking each one.
json member_or_null(const json& map, const char* key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? json(nullptr) : *it;
}

}  // namespace

// These words are stored in the settings as "outcome", so a changed word does not match entries
// written earlier.
const char* sync_attempt_name(SyncAttempt attempt) {
    switch (attempt) {
        case SyncAttempt::succeeded: return "succeeded";
        case SyncAttempt::problems: return "problems";
        case SyncAttempt::failed: return "failed";
        case SyncAttempt::stopped: return "stopped";
    }
    return "failed";
}

BackupFileFacts backup_file_facts(const fs::path& database) {
    BackupFileFacts facts;
    std::error_code error;
    facts.exists = fs::is_regular_file(database, error);
    if (!facts.exists) return facts;
    facts.size_bytes = fs::file_size(database, error);
    // On an error file_size returns the largest uintmax_t, which would otherwise show as an
    // enormous backup.
    if (error) facts.size_bytes = 0;
    try {
        const storage::SqliteStorage storage(database);
        facts.notes = storage.notes().get_notes_count(true);
        facts.notes_in_trash = storage.notes().get_notes_count(false);
    } catch (const std::exception&) {
        // Not a backup file (or one being replaced): the size is all there is.
    }
    return facts;
}

BackupHistory::BackupHistory(const UserConfigFile& settings, const Clock& clock) : settings_(settings), clock_(clock) {}

void BackupHistory::record_sync(const fs::path& database, SyncAttempt attempt, const std::string& message,
                                const std::string& details) const {
    const std::string now = format_local_iso_datetime(clock_.now(), clock_);
    // Stays null unless the sync succeeded, and a null leaves the stored "last_success" alone.
    // After a success with 120 notes and then a failed run, the last attempt reads "failed" while
    // the last success still says 120.
    json success;
    if (attempt == SyncAttempt::succeeded) {
        const BackupFileFacts facts = backup_file_facts(database);
        success = {{"time", now},
                   {"notes", facts.notes ? json(*facts.notes) : json(nullptr)},
                   {"size_bytes", facts.size_bytes}};
    }
    const std::string key = key_of(database);
    settings_.update([&](json& settings) {
        json& history = settings["history"];
        // A value of another kind, or the null that operator[] inserts for a new key, is replaced
        // by an empty map, because indexing a json text or number by key throws.
        if (!history.is_object()) history = json::object();
        json& entry = history[key];
        if (!entry.is_object()) entry = json::object();
        entry["last_attempt"] = {
            {"time", now}, {"outcome", sync_attempt_name(attempt)}, {"message", message}, {"details", details}};
        if (!success.is_null()) entry["last_success"] = success;
        return true;
    });
}

void BackupHistory::record_export(const fs::path& database, const fs::path& folder) const {
    const std::string now = format_local_iso_datetime(clock_.now(), clock_);
    settings_.update([&](json& settings) {
        json& history = settings["history"];
        if (!history.is_object()) history = json::object();
        // There is one last export for all databases, kept beside the per-file entries, so
        // `status` returns it whichever file is asked about; its "database" tells which one was
        // exported.
        history["last_export"] = {{"time", now}, {"folder", key_of(folder)}, {"database", key_of(database)}};
        return true;
    });
}

sync::SyncOutcome record_sync_outcome(const BackupHistory& history, const fs::path& database,
                                      const std::function<sync::SyncOutcome()>& run) {
    sync::SyncOutcome outcome;
    try {
        outcome = run();
    } catch (const InterruptedError&) {
        // This handler must stand before the catch-all, or a stop would be recorded as a failure.
        // Both handlers rethrow, so the caller still sees how the run ended.
        history.record_sync(database, SyncAttempt::stopped, stopped_text("sync"));
        throw;
    } catch (...) {
        const TaskFailure failure = describe_failure("sync", std::current_exception());
        history.record_sync(database, SyncAttempt::failed, failure.sentence, failure.details);
        throw;
    }
    // Recorded only after the run has returned, so the count and size of a success include what
    // this sync stored.
    if (outcome.complete())
        history.record_sync(database, SyncAttempt::succeeded, "Done");
    else
        history.record_sync(database, SyncAttempt::problems, sync::waiting_notes_text(outcome));
    return outcome;
}

json BackupHistory::status(const fs::path& database) const {
    const json settings = settings_.read();
    const json history = member_or_null(settings, "history");
    const json entry = member_or_null(history, key_of(database).c_str());
    const BackupFileFacts facts = backup_file_facts(database);
    return {{"database", key_of(database)},
            {"exists", facts.exists},
            {"notes_count", facts.notes ? json(*facts.notes) : json(nullptr)},
            {"size_bytes", facts.size_bytes},
            {"last_success", member_or_null(entry, "last_success")},
            {"last_attempt", member_or_null(entry, "last_attempt")},
            {"last_export", member_or_null(history, "last_export")}};
}

}  // namespace larkbox::desktop
