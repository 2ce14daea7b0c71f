#pragma once

// Records of the sync-event stream: tasks, reminders, the batch one sync
// event yields, and the numeric vocabulary of the stream. They are not part
// of the EDAM model; the database keeps them as JSON text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"

namespace larkbox {

// A record's JSON text could not be turned into a record.
class EvernoteRecordError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

enum class EvernoteSyncOperationType : int {
    ACCESS_FANOUT = 0,
    CREATE = 1,
    UPDATE = 2,
    DELETE = 3,
    EXPUNGE = 4,
    MIGRATE = 5,
    WITH_ENTITY_CREATE = 6,
    FORCE_FANOUT = 7,
    NOTIFY = 8,
};

enum class EvernoteSyncInstanceType : int { AGENT = 0, ENTITY = 1, MEMBERSHIP = 2, ASSOCIATION = 3 };

enum class EvernoteAgentType : int { PUBLIC = 0, IDENTITY = 1, USER = 2, BUSINESS = 3, PROFILE = 4 };

enum class EvernoteEntityType : int {
    NOTE = 0,
    NOTEBOOK = 1,
    WORKSPACE = 2,
    ATTACHMENT = 3,
    TAG = 4,
    SAVED_SEARCH = 5,
    PREFERENCES = 6,
    RECIPIENT_SETTINGS = 7,
    NOTE_TAGS = 8,
    NOTE_ATTACHMENTS = 9,
    ACCESS_INFO = 10,
    MUTATION_TRACKER = 11,
    BOARD = 12,
    WIDGET = 13,
    NOTE_CONTENT_INFO = 14,
    TASK = 15,
    REMINDER = 16,
    TASK_USER_SETTINGS = 17,
    WIDGET_CONTENT_CONFLICT = 18,
    SCHEDULED_NOTIFICATION = 19,
    GAMIFICATION_SUMMARY = 20,
    GAMIFICATION_MILESTONE = 21,
    GAMIFICATION_GOAL = 22,
    CALENDAR_SETTINGS = 23,
    CALENDAR_ACCOUNT = 24,
    USER_CALENDAR_SETTINGS = 25,
    CALENDAR_EVENT = 26,
    GAMIFICATION_LEVEL = 27,
    TASK_OUTLIER = 28,
    PROMOTION = 29,
    SCORES = 30,
    COMMENT = 31,
    COMMENT_THREAD = 32,
    WORKSPACE_PINNED_CONTENT_LIST = 33,
    WORKSPACE_USER_INTERFACE_PROPERTIES = 34,
    USER_CONTENT_METADATA = 35,
    EXAMPLE_PARENT = 998,
    EXAMPLE = 999,
};

// The enumeration value of a numeric code, absent for codes outside the table.
std::optional<EvernoteSyncOperationType> sync_operation_type_from_code(std::int64_t code);
std::optional<EvernoteSyncInstanceType> sync_instance_type_from_code(std::int64_t code);
std::optional<EvernoteEntityType> entity_type_from_code(std::int64_t code);
std::string_view entity_type_name(EvernoteEntityType type);

struct Reminder {
    std::string reminderId;
    std::optional<std::string> sourceId;
    std::optional<std::int64_t> sourceType;
    std::optional<std::string> noteLevelID;
    std::optional<std::int64_t> reminderDate;
    std::optional<std::string> reminderDateUIOption;
    std::optional<std::string> timeZone;
    std::optional<std::int64_t> dueDateOffset;
    std::optional<std::string> status;
    std::optional<std::int64_t> ownerId;
    std::optional<std::int64_t> created;
    std::optional<std::int64_t> updated;

    // One member per field in declaration order, absent fields left out;
    // ", " and ": " separators, non-ASCII as \u escapes.
    std::string to_json() const;
    // Fails with EvernoteRecordError on text that is not a JSON object, an
    // unknown member, a missing id or a value of the wrong kind.
    static Reminder from_json(std::string_view text);

    bool operator==(const Reminder&) const = default;
};

struct Task {
    std::string taskId;
    std::optional<std::string> parentId;
    std::optional<std::int64_t> parentType;
    std::optional<std::string> noteLevelID;
    std::optional<std::string> taskGroupNoteLevelID;
    std::optional<std::string> label;
    std::optional<std::string> description;
    std::optional<std::int64_t> dueDate;
    std::optional<std::string> dueDateUIOption;
    std::optional<std::string> timeZone;
    std::optional<std::string> status;
    std::optional<std::int64_t> statusUpdated;
    std::optional<bool> inNote;
    std::optional<bool> flag;
    std::optional<std::int64_t> taskFlag;
    std::optional<std::int64_t> priority;
    std::optional<std::int64_t> idClock;
    std::optional<std::string> sortWeight;
    std::optional<std::int64_t> creator;
    std::optional<std::int64_t> lastEditor;
    std::optional<std::int64_t> ownerId;
    std::optional<std::int64_t> created;
    std::optional<std::int64_t> updated;
    std::optional<std::string> assigneeEmail;
    std::optional<std::int64_t> assigneeIdentityId;
    std::optional<std::int64_t> assigneeUserId;
    std::optional<std::int64_t> assignedByUserId;
    std::optional<std::string> recurrence;
    std::optional<bool> repeatAfterCompletion;
    std::vector<Reminder> reminders;

    // As Reminder::to_json; `reminders` is always written, and a reminder
    // inside it carries every field, absent ones as null.
    std::string to_json() const;
    static Task from_json(std::string_view text);

    bool operator==(const Task&) const = default;
};

struct SyncChunkV2 {
    std::int64_t last_timestamp = 0;
    std::vector<Task> tasks;
    std::vector<Reminder> reminders;
    std::vector<std::string> expunged_tasks;
    std::vector<std::string> expunged_reminders;
};

}  // namespace larkbox
