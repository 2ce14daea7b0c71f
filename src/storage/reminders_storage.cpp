#include "storage/reminders_storage.h"

#include <memory>

#include <fmt/format.h>

#include "common/log.h"
#include "storage/batch.h"
#include "storage/corrupt_record.h"
#include "storage/record_blob.h"

namespace larkbox::storage {

namespace {

Logger logger() { return get_logger("note_storage"); }

std::optional<Reminder> _get_raw_reminder(const Statement& row) {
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
    logger().debug("Adding/updating reminder [{}] task_id [{}]", reminder.reminderId, reminder.sourceId.value_or("None"));
    const std::string blob = encode_reminder_blob(reminder);
    Transaction transaction(db_);
    Statement insert(db_, "REPLACE INTO reminders(guid, task_guid, raw_reminder) VALUES (?, ?, ?)");
    insert.bind(1, reminder.reminderId);
    if (reminder.sourceId)
        insert.bind(2, *reminder.sourceId);
    else
        insert.bind_null(2);
    insert.bind_blob(3, as_bytes(blob)).run();
    transaction.commit();
}

LazySequence<Reminder> RemindersStorage::iter_reminders(const std::string& task_guid) const {
    auto query = std::make_shared<Statement>(db_, "SELECT guid, raw_reminder FROM reminders WHERE task_guid = ?");
    query->bind(1, task_guid);
    return LazySequence<Reminder>([query]() -> std::optional<Reminder> {
        while (query->step())
            if (auto reminder = _get_raw_reminder(*query)) return reminder;
        return std::nullopt;
    });
}

void RemindersStorage::expunge_reminders(const std::vector<std::string>& guids) const {
    run_batch_by_guid(db_, "DELETE FROM reminders WHERE guid = ?", guids);
}

}  // namespace larkbox::storage
