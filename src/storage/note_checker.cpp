/*
 * Checks a backup in stages, each relying on the one before: the database file itself, then the
 * note counts, then every note in turn. A damaged file or one without notes ends the check with an
 * exception, while unreadable notes are only counted and returned.
 */
#include "storage/note_checker.h"

#include "common/errors.h"
#include "common/log.h"
#include "common/progress.h"
#include "storage/note_storage.h"
#include "storage/storage_errors.h"

namespace larkbox::storage {

namespace {

Logger logger() { return get_logger("note_checker"); }

}  // namespace

std::int64_t NoteChecker::check_notes() const {
    const std::string report = storage_.integrity_check();
    if (report != "ok") {
        logger().warning("Database integrity check reported following errors:");
        logger().warning("{}", report);
        logger().warning("To recover your database run this command:");
        logger().warning("sqlite3 larkbox.db \".recover\" | sqlite3 larkbox_recovered.db");
        throw DatabaseCorruptError();
    }

    const NoteStorage notes = storage_.notes();
    const std::int64_t count_notes = notes.get_notes_count(true);
    const std::int64_t count_trash = notes.get_notes_count(false);
    logger().info("Notes: {}", count_notes);
    logger().info("Trashed notes: {}", count_trash);
    // Trashed notes alone are enough to go on; both counts must be zero to fail.
    if (count_notes == 0 && count_trash == 0) throw DatabaseEmptyError();

    logger().info("Checking notes...");
    std::int64_t count_processed_notes = 0;
    std::int64_t count_corrupt_notes = 0;
    {
        ProgressBar bar(count_notes + count_trash);
        for (const auto& note : notes.check_notes(mark_corrupt_)) {
            ++count_processed_notes;
            // An empty entry stands for an unreadable note and still counts as processed: 12 notes
            // with 3 unreadable give 12 processed and a result of 3.
            if (!note) ++count_corrupt_notes;
            bar.advance();
        }
    }
    logger().info("Checked notes: {}", count_processed_notes);
    std::int64_t count_unlisted = 0;
    // Sums notes, not notebooks: two unlisted notebooks holding 2 and 3 notes report 5. This only
    // warns and leaves the result unchanged.
    for (const UnlistedNotebook& notebook : notes.get_unlisted_notebooks()) count_unlisted += notebook.notes;
    if (count_unlisted > 0)
        logger().warning("{} note(s) belong to a notebook that the service does not list; export writes them under "
                         "the notebook '{}'.",
                         count_unlisted, UNKNOWN_NOTEBOOK_NAME);
    return count_corrupt_notes;
}

}  // namespace larkbox::storage
