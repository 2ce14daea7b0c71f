#pragma once

#include <set>
#include <string>
#include <vector>

#include "common/evernote_types.h"
#include "storage/lazy_sequence.h"
#include "storage/sqlite_storage.h"

namespace larkbox::storage {

class TasksStorage : public SqliteStorage {
public:
    using SqliteStorage::SqliteStorage;

    // Each task in its own transaction.
    void add_tasks(const std::vector<Task>& tasks) const;
    void add_task(const Task& task) const;
    // Tasks of the note in no particular order; unreadable ones skipped.
    LazySequence<Task> iter_tasks(const std::string& note_guid) const;
    // The notes that have tasks: most have none, and need no query of their own.
    std::set<std::string> note_guids_with_tasks() const;
    // The tasks' reminders stay.
    // Returns how many stored rows went.
    std::int64_t expunge_tasks(const std::vector<std::string>& guids) const;
};

}  // namespace larkbox::storage
