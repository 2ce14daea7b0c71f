/*
 * Checks the notes of a backup and turns the result into a normal return or
 * ProgramTerminatedError. Corrupt notes fail the command only when they were not to be marked:
 * with mark_corrupted set, a finished check returns normally whatever the count.
 */
#include <fmt/format.h>

#include <optional>

#include "app/database_lock.h"
#include "app/open_database.h"
#include "app/operations.h"
#include "common/errors.h"
#include "common/log.h"
#include "storage/note_checker.h"
#include "storage/storage_errors.h"

namespace larkbox::app {

void manage_check(const std::filesystem::path& database, bool mark_corrupted) {
    // Marking writes: it must not interleave with a sync's writes.
    std::optional<DatabaseLock> lock;
    // Without the flag the optional stays empty and no lock is taken; with it, the lock lasts
    // until the function ends.
    if (mark_corrupted) lock.emplace(database);
    const storage::SqliteStorage storage = get_storage(database);
    raise_on_old_database_version(storage);
    std::int64_t corrupt_notes = 0;
    try {
        corrupt_notes = storage::NoteChecker(storage, mark_corrupted).check_notes();
    } catch (const DatabaseEmptyError&) {
        throw ProgramTerminatedError(
            "Database is empty, nothing to check. Execute sync command to populate database first!");
    } catch (const DatabaseCorruptError&) {
        throw ProgramTerminatedError(
            "Database integrity check failed. You can try recovering your database or create a new one and do full "
            "resync.");
    }
    // Says only that the check reached its end; it is logged before the count is looked at, so an
    // error may still follow.
    get_logger("cli_app").info("All notes have been checked!");
    // A check that found damage must not pass as a success to scripts.
    if (corrupt_notes > 0 && !mark_corrupted)
        throw ProgramTerminatedError(fmt::format(
            "{} corrupt note(s) found. Run 'larkbox manage check --mark-corrupted' to download them again with the "
            "next sync.",
            corrupt_notes));
}

}  // namespace larkbox::app
