/*
 * Opens the database, checks its version and lets NoteChecker go through the notes. An empty
 * database and a failed integrity check arrive as storage exceptions and leave as
 * ProgramTerminatedError with advice for the user; the closing log line appears only when
 * check_notes returns normally.
 */
#include "app/operations.h"
#include "app/open_database.h"
#include "common/errors.h"
#include "storage/storage_errors.h"
#include "common/log.h"
#include "storage/note_checker.h"

namespace larkbox::app {

void manage_check(const std::filesystem::path& database, bool mark_corrupted) {
    const storage::SqliteStorage storage = get_storage(database);
    raise_on_old_database_version(storage);
    try {
        storage::NoteChecker(storage, mark_corrupted).check_notes();
    } catch (const DatabaseEmptyError&) {
        throw ProgramTerminatedError(
            "Database is empty, nothing to check. Execute sync command to populate database first!");
    } catch (const DatabaseCorruptError&) {
        throw ProgramTerminatedError(
            "Database integrity check failed. You can try recovering your database or create a new one and do full "
            "resync.");
    }
    get_logger("cli_app").info("All notes have been checked!");
}

}  // namespace larkbox::app
