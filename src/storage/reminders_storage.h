#pragma once

#include <string>
#include <vector>

#include "common/evernote_types.h"
#include "storage/lazy_sequence.h"
#include "storage/sqlite_storage.h"

namespace larkbox::storage {

class RemindersStorage : public SqliteStorage {
public:
    using SqliteStorage::SqliteStorage;

    // Each reminder in its own transaction.
    void add_reminders(const std::vector<Reminder>& reminders) const;
    void add_reminder(const Reminder& reminder) const;
    // Reminders of the task in no particular order; unreadable ones skipped.
    LazySequence<Reminder> iter_reminders(const std::string& task_guid) const;
    // Returns how many stored rows went.
    std::int64_t expunge_reminders(const std::vector<std::string>& guids) const;
};

}  // namespace larkbox::storage
