/*
 * Keeps each reminder as a compressed blob beside its guid and its task's guid, and decodes a
 * task's reminders row by row as the caller advances the sequence.
 */
#include "storage/reminders_storage.h"

#include <fmt/format.h>

#include "common/log.h"
#include "storage/batch.h"
#include "storage/corrupt_record.h"
#include "storage/record_blob.h"
#include "storage/record_rows.h"

namespace larkbox::storage {

namespace {

Logger logger() { return get_logger("note_storage"); }

// Relies on the column order of the SELECT in iter_reminders: guid at 0, blob at 1. An absent
// result makes iter_record_rows step to the next row, so a corrupt blob is logged without ending
// the walk.
std::optional<Reminder> decode_row_reminder(const Statement& row) {
    std::string failure;
    auto reminder = decode_reminder_blob(row.blob(1), &failure);
    if (!reminder) log_corrupt_record(logger(), fmt::format("Reminder [{}] is corrupt", row.text(0)), failure);
    return reminder;
}

}  // namespace

void RemindersStorage::add_reminders(const std::vector<Reminder>& reminders) const {
    for (const Reminder& reminder : reminders) add_reminder(reminder);
}

void RemindersStorage::add_reminder(const Reminder& reminder) const {
    logger().debug("Adding/updating reminder [{}] task_id [{}]", reminder.reminderId,
                   reminder.sourceId.value_or("None"));
    // A reminder without a sourceId gets a NULL task_guid, which the equality test in
    // iter_reminders matches for no task.
    replace_record_row(db_, "REPLACE INTO reminders(guid, task_guid, raw_reminder) VALUES (?, ?, ?)",
                       reminder.reminderId, reminder.sourceId, encode_reminder_blob(reminder));
}

LazySequence<Reminder> RemindersStorage::iter_reminders(const std::string& task_guid) const {
    return iter_record_rows<Reminder>(db_, "SELECT guid, raw_reminder FROM reminders WHERE task_guid = ?", task_guid,
                                      decode_row_reminder);
}

std::int64_t RemindersStorage::expunge_reminders(const std::vector<std::string>& guids) const {
    return run_batch_by_guid(db_, "DELETE FROM reminders WHERE guid = ?", guids);
}

}  // namespace larkbox::storage
