/*
 * Turns the events of the task stream into batches of task and reminder changes. handle_sync_event
 * checks the nesting of the text, parses it and acts on the event's name; for a non-empty "sync"
 * array, parse_sync_items folds the items one by one, in stream order, into a Batch and moves the
 * result into the SyncChunkV2 given to the callback. Data that cannot be used is logged and
 * dropped while the stream goes on; false comes only from a decoded "close". Nothing is kept from
 * one event to the next.
 */
#include "sync/sync_event_items.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/log.h"

namespace larkbox::sync {

namespace {

using nlohmann::json;

Logger logger() { return get_logger("evernote_client_sync"); }

// Deeper data than any real item has; the parser and every walk over the
// value (dump, destruction) must never meet a nesting that exhausts the stack.
constexpr int MAX_EVENT_NESTING = 64;

// Returns void so that parse_item can log and leave in a single return statement.
void log_inconsistency(const char* what, const json& item) {
    logger().debug("Sync data inconsistency - {}", what);
    // The dump is built only for a reader of debug lines.
    if (logger().enabled_for(LogLevel::debug)) logger().debug("{}", item.dump());
}

// Whether the brackets of a JSON text nest deeper than `limit`, strings
// skipped; looked at before parsing, so nothing deep is ever built.
bool nests_deeper_than(std::string_view text, int limit) {
    // With limit 2, [{"a":"]"}] passes: depth reaches 2 and the bracket inside the string is not
    // counted. The opening bracket that would make it 3 ends the scan.
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char ch : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                in_string = false;
        } else if (ch == '"') {
            in_string = true;
        } else if (ch == '[' || ch == '{') {
            if (++depth > limit) return true;
        } else if (ch == ']' || ch == '}') {
            // Stray closing brackets can take the depth below zero; the parser gives up on such
            // text no later than at the first of them.
            --depth;
        }
    }
    return false;
}

// Members of the wrong kind are left absent rather than failing the batch:
// one odd value must not hold back every other change in the stream.
void take(const json& from, const char* name, std::optional<std::string>& field) {
    // find gives end() for a missing name, so the field keeps the absent state it had.
    const auto found = from.find(name);
    if (found != from.end() && found->is_string()) field = found->get<std::string>();
}
// A number written as 1.0 parses as a float, not an integer, and is left absent.
void take(const json& from, const char* name, std::optional<std::int64_t>& field) {
    const auto found = from.find(name);
    if (found != from.end() && found->is_number_integer()) field = found->get<std::int64_t>();
}
void take(const json& from, const char* name, std::optional<bool>& field) {
    const auto found = from.find(name);
    if (found != from.end() && found->is_boolean()) field = found->get<bool>();
}

// A value that is no object, a missing name and a member of the wrong kind all give nullopt, so
// callers can pass unchecked stream data.
std::optional<std::int64_t> integer_member(const json& from, const char* name) {
    if (!from.is_object()) return std::nullopt;
    const auto found = from.find(name);
    if (found == from.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<std::int64_t>();
}

std::optional<std::string> text_member(const json& from, const char* name) {
    if (!from.is_object()) return std::nullopt;
    const auto found = from.find(name);
    if (found == from.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// For log lines only: a member as text, empty when the data has none.
std::string member_text(const json& data, const char* name) {
    // A string comes back without its quotes, other kinds as JSON text: the number 12 gives "12".
    if (!data.is_object() || !data.contains(name)) return {};
    const json& value = data[name];
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// An id together with a type code already mapped to a known entity type.
struct EntityRef {
    std::string id;
    EvernoteEntityType type;
};

// All or nothing: a missing member, an id that is not a string or a type code without a known
// entity type gives nullopt. An unknown parent type is therefore treated like a missing parent.
std::optional<EntityRef> entity_ref(const json& instance, const char* member) {
    const auto found = instance.find(member);
    if (found == instance.end()) return std::nullopt;
    const auto id = text_member(*found, "id");
    const auto code = integer_member(*found, "type");
    if (!id || !code) return std::nullopt;
    const auto type = entity_type_from_code(*code);
    if (!type) return std::nullopt;
    return EntityRef{*id, *type};
}

// Only the id and the parent are certain to be set; the rest depends on what the item carries.
// Each field's own type picks the take overload, so changing a field's type in Task also changes
// which JSON kind is accepted for it. For an upsert, parse_item has already checked that the
// parent is a note.
Task build_task(const json& instance, const EntityRef& ref, const EntityRef& parent) {
    Task task;
    task.taskId = ref.id;
    task.parentId = parent.id;
    task.parentType = static_cast<std::int64_t>(parent.type);
    take(instance, "noteLevelID", task.noteLevelID);
    take(instance, "taskGroupNoteLevelID", task.taskGroupNoteLevelID);
    take(instance, "label", task.label);
    take(instance, "description", task.description);
    take(instance, "dueDate", task.dueDate);
    take(instance, "dueDateUIOption", task.dueDateUIOption);
    take(instance, "timeZone", task.timeZone);
    take(instance, "status", task.status);
    take(instance, "statusUpdated", task.statusUpdated);
    take(instance, "inNote", task.inNote);
    take(instance, "flag", task.flag);
    take(instance, "taskFlag", task.taskFlag);
    take(instance, "priority", task.priority);
    take(instance, "idClock", task.idClock);
    take(instance, "sortWeight", task.sortWeight);
    take(instance, "creator", task.creator);
    take(instance, "lastEditor", task.lastEditor);
    take(instance, "ownerId", task.ownerId);
    take(instance, "created", task.created);
    take(instance, "updated", task.updated);
    take(instance, "assigneeEmail", task.assigneeEmail);
    // The wire spells these two with a capital ID.
    take(instance, "assigneeUserID", task.assigneeUserId);
    take(instance, "assignedByUserID", task.assignedByUserId);
    take(instance, "recurrence", task.recurrence);
    take(instance, "repeatAfterCompletion", task.repeatAfterCompletion);
    return task;
}

// Works like build_task, with the parent stored as the source; parse_item lets only a task be that
// parent.
Reminder build_reminder(const json& instance, const EntityRef& ref, const EntityRef& parent) {
    Reminder reminder;
    reminder.reminderId = ref.id;
    reminder.sourceId = parent.id;
    reminder.sourceType = static_cast<std::int64_t>(parent.type);
    take(instance, "noteLevelID", reminder.noteLevelID);
    take(instance, "reminderDate", reminder.reminderDate);
    take(instance, "reminderDateUIOption", reminder.reminderDateUIOption);
    take(instance, "timeZone", reminder.timeZone);
    take(instance, "dueDateOffset", reminder.dueDateOffset);
    take(instance, "status", reminder.status);
    take(instance, "ownerId", reminder.ownerId);
    take(instance, "created", reminder.created);
    take(instance, "updated", reminder.updated);
    return reminder;
}

// Records by id in the order they were first collected; a later record for
// the same id keeps the first one's place.
template <typename Record>
class Collected {
public:
    // Putting A, B and then a newer A gives the newer A followed by B. The record is replaced
    // whole: fields missing from the later one are not kept from the earlier one.
    void put(const std::string& id, Record record) {
        for (auto& [have, existing] : items_)
            if (have == id) {
                existing = std::move(record);
                return;
            }
        items_.emplace_back(id, std::move(record));
    }
    // An unknown id changes nothing. An id removed and put again goes to the end, as its old place
    // is gone.
    void remove(const std::string& id) {
        std::erase_if(items_, [&](const auto& item) { return item.first == id; });
    }
    // Callable only on an rvalue, because it moves the records out; hence the std::move at the
    // call.
    std::vector<Record> records() && {
        std::vector<Record> out;
        out.reserve(items_.size());
        for (auto& item : items_) out.push_back(std::move(item.second));
        return out;
    }

private:
    std::vector<std::pair<std::string, Record>> items_;
};

// What one event adds up to. The sets hold a repeated deletion once and give the ids in sorted
// order.
struct Batch {
    Collected<Task> tasks;
    Collected<Reminder> reminders;
    std::set<std::string> deleted_tasks;
    std::set<std::string> deleted_reminders;
};

// Checks run from the outside in: operation, instance, entity, parent. Each relies on the one
// before, and an item failing any of them leaves the batch untouched.
void parse_item(const json& item, Batch& batch) {
    // Items that are not objects or name no operation are inconsistencies
    // like any other: the rest of the batch still counts.
    const auto operation_code = integer_member(item, "operation");
    const auto operation = operation_code ? sync_operation_type_from_code(*operation_code) : std::nullopt;
    if (!operation) return log_inconsistency("unknown operation type", item);
    // Dropped without a log line, and before the instance is looked at, so a notification needs
    // none.
    if (*operation == EvernoteSyncOperationType::NOTIFY) return;

    // The item is known to be an object here, since an operation was read from it.
    const auto instance = item.find("instance");
    const auto instance_code =
        instance != item.end() ? integer_member(*instance, "type") : std::optional<std::int64_t>();
    const auto instance_type = instance_code ? sync_instance_type_from_code(*instance_code) : std::nullopt;
    if (!instance_type) return log_inconsistency("unknown instance type", item);
    // A known instance type that is not an entity is no inconsistency, just nothing to store.
    if (*instance_type != EvernoteSyncInstanceType::ENTITY) return;

    const auto ref = entity_ref(*instance, "ref");
    if (!ref) return log_inconsistency("unknown entity type", item);
    const auto parent = entity_ref(*instance, "parentEntity");
    if (!parent) return log_inconsistency("entity without parent", item);

    // Both operations are recorded alike, as an id to expunge.
    const bool is_deletion =
        *operation == EvernoteSyncOperationType::DELETE || *operation == EvernoteSyncOperationType::EXPUNGE;
    // Other known entity types match neither branch and are passed over silently. The parent's
    // type matters only for upserts; a deletion is taken under any known parent type.
    if (ref->type == EvernoteEntityType::TASK) {
        if (is_deletion) {
            // Drops an upsert collected earlier in the same batch: after an upsert and then a
            // deletion of T1, T1 is only among the deleted ids and is not stored as well.
            batch.tasks.remove(ref->id);
            batch.deleted_tasks.insert(ref->id);
        } else if (parent->type != EvernoteEntityType::NOTE) {
            log_inconsistency("task outside of note", item);
        } else {
            batch.tasks.put(ref->id, build_task(*instance, *ref, *parent));
        }
    } else if (ref->type == EvernoteEntityType::REMINDER) {
        if (is_deletion) {
            // Same order as for tasks, so an earlier upsert of the reminder does not outlive its
            // deletion.
            batch.reminders.remove(ref->id);
            batch.deleted_reminders.insert(ref->id);
        } else if (parent->type != EvernoteEntityType::TASK) {
            log_inconsistency("reminder outside of task", item);
        } else {
            batch.reminders.put(ref->id, build_reminder(*instance, *ref, *parent));
        }
    }
}

}  // namespace

SyncChunkV2 parse_sync_items(const json& items) {
    Batch batch;
    std::int64_t last_timestamp = 0;
    for (const json& item : items) {
        // Taken before parse_item can reject the item. Values 100, none and 250 give 250; a
        // missing or non-integer one counts as 0 and cannot lower the maximum, whatever the order
        // of the items.
        last_timestamp = std::max(last_timestamp, integer_member(item, "updated").value_or(0));
        parse_item(item, batch);
    }
    SyncChunkV2 chunk;
    chunk.last_timestamp = last_timestamp;
    // Upserts keep the order of first collection, unlike the expunged ids below, which come sorted
    // from their sets.
    chunk.tasks = std::move(batch.tasks).records();
    chunk.reminders = std::move(batch.reminders).records();
    chunk.expunged_tasks.assign(batch.deleted_tasks.begin(), batch.deleted_tasks.end());
    chunk.expunged_reminders.assign(batch.deleted_reminders.begin(), batch.deleted_reminders.end());
    return chunk;
}

bool handle_sync_event(const service::ServerSentEvent& event, const std::function<void(const SyncChunkV2&)>& on_chunk) {
    // Must come before json::parse, which would build the nested value. Returning true skips just
    // this event.
    if (nests_deeper_than(event.data, MAX_EVENT_NESTING)) {
        logger().warning("Sync event '{}' nests deeper than {} levels and was skipped", event.event, MAX_EVENT_NESTING);
        return true;
    }
    json data;
    // The try block covers the parsing alone, so an exception thrown by on_chunk reaches the
    // caller instead of being logged as a decoding failure.
    try {
        data = json::parse(event.data);
    } catch (const json::exception&) {  // not JSON, or a number out of range
        logger().warning("Failed to decode sync chunk data");
        return true;
    }
    if (event.event == "sync") {
        // Data that is not an array counts as 0 updates, so on_chunk is not called for it or for
        // an empty array.
        const std::size_t count = data.is_array() ? data.size() : 0;
        logger().debug("Sync event. Updates count: {}", count);
        if (count > 0) on_chunk(parse_sync_items(data));
    } else if (event.event == "connection") {
        logger().debug("Sync started. Connection ID: {}", member_text(data, "connectionId"));
    } else if (event.event == "complete") {
        // Does not end the stream: true is returned below, and reading goes on until "close".
        logger().debug("Sync completed. Documents processed: {}", member_text(data, "documentCount"));
    } else if (event.event == "close") {
        logger().debug("Sync connection closed");
        return false;
    } else {
        // An unfamiliar event is reported but does not stop the stream.
        logger().warning("Unknown sync event type: {}", event.event);
    }
    return true;
}

}  // namespace larkbox::sync
