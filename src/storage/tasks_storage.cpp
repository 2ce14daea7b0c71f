#include "storage/tasks_storage.h"

#include <memory>

#include <fmt/format.h>

#include "common/log.h"
#include "storage/batch.h"
#include "storage/corrupt_record.h"
#include "storage/record_blob.h"

namespace larkbox::storage {

namespace {

Logger logger() { return get_logger("note_storage"); }

std::optional<Task> _get_raw_task(const Statement& row) {
    std::string failure;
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
    const std::string blob = encode_task_blob(task);
    Transaction transaction(db_);
    Statement insert(db_, "REPLACE INTO tasks(guid, note_guid, raw_task) VALUES (?, ?, ?)");
    insert.bind(1, task.taskId);
    if (task.parentId)
        insert.bind(2, *task.parentId);
    else
        insert.bind_null(2);
    insert.bind_blob(3, as_bytes(blob)).run();
    transaction.commit();
}

LazySequence<Task> TasksStorage::iter_tasks(const std::string& note_guid) const {
    auto query = std::make_shared<Statement>(db_, "SELECT guid, raw_task FROM tasks WHERE note_guid = ?");
    query->bind(1, note_guid);
    return LazySequence<Task>([query]() -> std::optional<Task> {
        while (query->step())
            if (auto task = _get_raw_task(*query)) return task;
        return std::nullopt;
    });
}

void TasksStorage::expunge_tasks(const std::vector<std::string>& guids) const {
    run_batch_by_guid(db_, "DELETE FROM tasks WHERE guid = ?", guids);
}

}  // namespace larkbox::storage
