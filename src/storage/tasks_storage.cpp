/*
 * Stores tasks as one encoded blob per row, with the task's and the note's guid in columns of
 * their own so that rows can be found without decoding. Writing encodes the task; iter_tasks hands
 * decode_row_task to the row iterator to turn rows back into tasks.
 */
#include "storage/tasks_storage.h"

#include <fmt/format.h>

#include "common/log.h"
#include "storage/batch.h"
#include "storage/corrupt_record.h"
#include "storage/record_blob.h"
#include "storage/record_rows.h"

namespace larkbox::storage {

namespace {

Logger logger() { return get_logger("note_storage"); }

std::optional<Task> decode_row_task(const Statement& row) {
    std::string failure;
    // The column numbers follow the SELECT in iter_tasks: 0 is the guid, 1 the blob. On failure
    // the guid is logged and the empty result returned.
    auto task = decode_task_blob(row.blob(1), &failure);
    if (!task) log_corrupt_record(logger(), fmt::format("Task [{}] is corrupt", row.text(0)), failure);
    return task;
}

}  // namespace

void TasksStorage::add_tasks(const std::vector<Task>& tasks) const {
    for (const Task& task : tasks) add_task(task);
}

void TasksStorage::add_task(const Task& task) const {
    logger().debug("Adding/updating task [{}] note_id [{}]", task.taskId, task.parentId.value_or("None"));
    // REPLACE first removes a row that clashes on a unique key, then inserts the new one.
    replace_record_row(db_, "REPLACE INTO tasks(guid, note_guid, raw_task) VALUES (?, ?, ?)", task.taskId,
                       task.parentId, encode_task_blob(task));
}

LazySequence<Task> TasksStorage::iter_tasks(const std::string& note_guid) const {
    return iter_record_rows<Task>(db_, "SELECT guid, raw_task FROM tasks WHERE note_guid = ?", note_guid,
                                  decode_row_task);
}

std::set<std::string> TasksStorage::note_guids_with_tasks() const {
    std::set<std::string> guids;
    // Without the NULL test, tasks that belong to no note would add a row that names no note.
    Statement query(db_, "SELECT DISTINCT note_guid FROM tasks WHERE note_guid IS NOT NULL");
    while (query.step()) guids.insert(query.text(0));
    return guids;
}

std::int64_t TasksStorage::expunge_tasks(const std::vector<std::string>& guids) const {
    return run_batch_by_guid(db_, "DELETE FROM tasks WHERE guid = ?", guids);
}

}  // namespace larkbox::storage
