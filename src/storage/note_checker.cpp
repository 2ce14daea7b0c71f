#include "storage/note_checker.h"

#include "common/errors.h"
#include "storage/storage_errors.h"
#include "common/log.h"
#include "common/progress.h"
#include "storage/note_storage.h"

namespace larkbox::storage {

namespace {

Logger logger() { return get_logger("note_checker"); }

}  // namespace

void NoteChecker::check_notes() const {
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
    if (count_notes == 0 && count_trash == 0) throw DatabaseEmptyError();

    logger().info("Checking notes...");
    std::int64_t count_processed_notes = 0;
    {
        ProgressBar bar(count_notes + count_trash);
        for ([[maybe_unused]] const auto& note : notes.check_notes(mark_corrupt_)) {
            ++count_processed_notes;
            bar.advance();
        }
    }
    logger().info("Checked notes: {}", count_processed_notes);
}

}  // namespace larkbox::storage
