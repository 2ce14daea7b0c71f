/*
 * Converts Reminder and Task records to and from JSON text, and looks up the stream's numeric
 * codes. Both directions run through visit_fields, which hands a record's JSON names and fields
 * one by one to a callback: record_to_json passes them to the put overload for the field's type,
 * record_from_json_value to the matching take overload. A task's reminders follow the same path
 * one level down, so put and take for that list call back into the record functions. Text that
 * does not fit ends in EvernoteRecordError, and the caller gets no half-filled record. The code
 * lookups use fixed lists and are independent of the record code.
 */
#include "common/evernote_types.h"

#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/json_text.h"

namespace larkbox {

namespace {

using Json = nlohmann::ordered_json;

// This list decides what exists in the JSON: a field missing here is not written, and its name is
// refused on reading. Self is deduced as const for writing and non-const for reading, so one list
// serves both. The order of the calls is the order of the written members.
template <typename Self, typename Visit>
void visit_fields(Self& r, Visit&& f) requires std::is_same_v<std::remove_const_t<Self>, Reminder> {
    f("reminderId", r.reminderId);
    f("sourceId", r.sourceId);
    f("sourceType", r.sourceType);
    f("noteLevelID", r.noteLevelID);
    f("reminderDate", r.reminderDate);
    f("reminderDateUIOption", r.reminderDateUIOption);
    f("timeZone", r.timeZone);
    f("dueDateOffset", r.dueDateOffset);
    f("status", r.status);
    f("ownerId", r.ownerId);
    f("created", r.created);
    f("updated", r.updated);
}

// The requires clause picks this overload for Task, const or not. `reminders` is a vector, so it
// reaches the list overloads of put and take, not the optional ones.
template <typename Self, typename Visit>
void visit_fields(Self& t, Visit&& f) requires std::is_same_v<std::remove_const_t<Self>, Task> {
    f("taskId", t.taskId);
    f("parentId", t.parentId);
    f("parentType", t.parentType);
    f("noteLevelID", t.noteLevelID);
    f("taskGroupNoteLevelID", t.taskGroupNoteLevelID);
    f("label", t.label);
    f("description", t.description);
    f("dueDate", t.dueDate);
    f("dueDateUIOption", t.dueDateUIOption);
    f("timeZone", t.timeZone);
    f("status", t.status);
    f("statusUpdated", t.statusUpdated);
    f("inNote", t.inNote);
    f("flag", t.flag);
    f("taskFlag", t.taskFlag);
    f("priority", t.priority);
    f("idClock", t.idClock);
    f("sortWeight", t.sortWeight);
    f("creator", t.creator);
    f("lastEditor", t.lastEditor);
    f("ownerId", t.ownerId);
    f("created", t.created);
    f("updated", t.updated);
    f("assigneeEmail", t.assigneeEmail);
    f("assigneeIdentityId", t.assigneeIdentityId);
    f("assigneeUserId", t.assigneeUserId);
    f("assignedByUserId", t.assignedByUserId);
    f("recurrence", t.recurrence);
    f("repeatAfterCompletion", t.repeatAfterCompletion);
    f("reminders", t.reminders);
}

// Declared ahead because put for a reminder list calls it, while its body needs record_to_json,
// which in turn needs the put overloads declared first.
Json to_json_value(const Reminder& reminder, bool with_absent);

template <typename T>
void put(Json& object, const char* name, const std::optional<T>& value, bool with_absent) {
    // Tests for presence, not for truth: a stored 0, false or empty text is written in both modes.
    if (value)
        object[name] = *value;
    else if (with_absent)
        object[name] = nullptr;
}

// A plain string has no absent state, so the flag is ignored and an empty id is written as an
// empty string.
void put(Json& object, const char* name, const std::string& value, bool) { object[name] = value; }

void put(Json& object, const char* name, const std::vector<Reminder>& value, bool) {
    Json list = Json::array();
    for (const Reminder& reminder : value) list.push_back(to_json_value(reminder, true));
    object[name] = std::move(list);
}

template <typename Record>
Json record_to_json(const Record& record, bool with_absent) {
    Json object = Json::object();
    // The field's type picks the put overload at compile time, so a field of a new type needs its
    // own put and take.
    visit_fields(record, [&](const char* name, const auto& field) { put(object, name, field, with_absent); });
    return object;
}

Json to_json_value(const Reminder& reminder, bool with_absent) { return record_to_json(reminder, with_absent); }

[[noreturn]] void fail_kind(std::string_view name, std::string_view expected) {
    throw EvernoteRecordError(fmt::format("Member '{}' is not {}", name, expected));
}

// The service's values are taken as they come where a field's type allows:
// numbers and flags arrive in text fields as their JSON text, whole-number
// floats and flags in integer fields, numbers in flag fields. Only lists and
// objects where a single value belongs make a record unreadable.
std::string as_text(std::string_view name, const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    // dump writes the parsed value, not its spelling in the source: 7 becomes "7", true becomes
    // "true", 1.50 becomes "1.5".
    if (value.is_number() || value.is_boolean()) return value.dump();
    fail_kind(name, "text");
}

// Null has no text form in as_text, so a null id fails here, where the optional overload takes
// null as absent.
void take(std::string_view name, const Json& value, std::string& field) { field = as_text(name, value); }

void take(std::string_view name, const Json& value, std::optional<std::string>& field) {
    if (value.is_null()) return field.reset();
    field = as_text(name, value);
}

void take(std::string_view name, const Json& value, std::optional<std::int64_t>& field) {
    if (value.is_null()) return field.reset();
    if (value.is_number_integer() || value.is_boolean()) {
        field = value.is_boolean() ? std::int64_t{value.get<bool>()} : value.get<std::int64_t>();
        return;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Casting a double outside the 64-bit range is undefined, so the limit sits just under
        // 2^63, about 9.223e18. 1.7e12 becomes 1700000000000, while 1e19 falls through to
        // fail_kind.
        if (std::isfinite(number) && std::abs(number) < 9.2e18) {
            field = static_cast<std::int64_t>(number);
            return;
        }
    }
    fail_kind(name, "an integer");
}

void take(std::string_view name, const Json& value, std::optional<bool>& field) {
    if (value.is_null()) return field.reset();
    if (value.is_boolean()) {
        field = value.get<bool>();
    } else if (value.is_number()) {
        // 0 and 0.0 give false and 2 gives true; the text "true" is no number and ends in
        // fail_kind.
        field = value.get<double>() != 0.0;
    } else {
        fail_kind(name, "true or false");
    }
}

template <typename Record>
Record record_from_json_value(const Json& object, const char* id_name);

// Null is not an array, so it fails here, unlike in the optional fields. One bad reminder fails
// the whole task.
void take(std::string_view name, const Json& value, std::vector<Reminder>& field) {
    if (!value.is_array()) fail_kind(name, "a list");
    field.clear();
    for (const Json& item : value) field.push_back(record_from_json_value<Reminder>(item, "reminderId"));
}

template <typename Record>
Record record_from_json_value(const Json& object, const char* id_name) {
    if (!object.is_object()) throw EvernoteRecordError("Record text is not a JSON object");
    // Only the presence of the id is checked; its value is judged later by take.
    if (!object.contains(id_name)) throw EvernoteRecordError(fmt::format("Record has no '{}'", id_name));
    // Fields the text does not mention keep this default state: empty optionals and an empty list.
    Record record;
    for (const auto& member : object.items()) {
        bool known = false;
        // visit_fields cannot stop early, so `known` makes the calls after a match return at once.
        // Each member searches the whole list, so the order of members in the text does not
        // matter.
        visit_fields(record, [&](const char* name, auto& field) {
            if (known || member.key() != name) return;
            known = true;
            take(name, member.value(), field);
        });
        // Refusing an unknown name keeps data from being dropped silently when a record carries
        // more than the field list covers.
        if (!known) throw EvernoteRecordError(fmt::format("Unknown member '{}'", member.key()));
    }
    return record;
}

template <typename Record>
Record record_from_json(std::string_view text, const char* id_name) {
    // The last argument turns parse exceptions off: bad text, empty text included, gives a
    // discarded value, reported as this module's own error type.
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded()) throw EvernoteRecordError("Record text is not valid JSON");
    return record_from_json_value<Record>(parsed, id_name);
}

// Compares in 64 bits before casting: 4294967296 matches no entry, though cut to 32 bits it would
// be 0.
template <typename Enum, size_t N>
std::optional<Enum> from_code(std::int64_t code, const std::array<int, N>& codes) {
    for (int known : codes)
        if (known == code) return static_cast<Enum>(code);
    return std::nullopt;
}

struct EntityName {
    EvernoteEntityType type;
    std::string_view name;
};

// Searched in both directions, code to type and type to name, so a new enumerator is unknown to
// both until it is added here. The size must follow the list: too many entries do not compile, too
// few leave zeroed ones at the end, which read as NOTE with an empty name.
constexpr std::array<EntityName, 38> kEntityNames{{
    {EvernoteEntityType::NOTE, "NOTE"},
    {EvernoteEntityType::NOTEBOOK, "NOTEBOOK"},
    {EvernoteEntityType::WORKSPACE, "WORKSPACE"},
    {EvernoteEntityType::ATTACHMENT, "ATTACHMENT"},
    {EvernoteEntityType::TAG, "TAG"},
    {EvernoteEntityType::SAVED_SEARCH, "SAVED_SEARCH"},
    {EvernoteEntityType::PREFERENCES, "PREFERENCES"},
    {EvernoteEntityType::RECIPIENT_SETTINGS, "RECIPIENT_SETTINGS"},
    {EvernoteEntityType::NOTE_TAGS, "NOTE_TAGS"},
    {EvernoteEntityType::NOTE_ATTACHMENTS, "NOTE_ATTACHMENTS"},
    {EvernoteEntityType::ACCESS_INFO, "ACCESS_INFO"},
    {EvernoteEntityType::MUTATION_TRACKER, "MUTATION_TRACKER"},
    {EvernoteEntityType::BOARD, "BOARD"},
    {EvernoteEntityType::WIDGET, "WIDGET"},
    {EvernoteEntityType::NOTE_CONTENT_INFO, "NOTE_CONTENT_INFO"},
    {EvernoteEntityType::TASK, "TASK"},
    {EvernoteEntityType::REMINDER, "REMINDER"},
    {EvernoteEntityType::TASK_USER_SETTINGS, "TASK_USER_SETTINGS"},
    {EvernoteEntityType::WIDGET_CONTENT_CONFLICT, "WIDGET_CONTENT_CONFLICT"},
    {EvernoteEntityType::SCHEDULED_NOTIFICATION, "SCHEDULED_NOTIFICATION"},
    {EvernoteEntityType::GAMIFICATION_SUMMARY, "GAMIFICATION_SUMMARY"},
    {EvernoteEntityType::GAMIFICATION_MILESTONE, "GAMIFICATION_MILESTONE"},
    {EvernoteEntityType::GAMIFICATION_GOAL, "GAMIFICATION_GOAL"},
    {EvernoteEntityType::CALENDAR_SETTINGS, "CALENDAR_SETTINGS"},
    {EvernoteEntityType::CALENDAR_ACCOUNT, "CALENDAR_ACCOUNT"},
    {EvernoteEntityType::USER_CALENDAR_SETTINGS, "USER_CALENDAR_SETTINGS"},
    {EvernoteEntityType::CALENDAR_EVENT, "CALENDAR_EVENT"},
    {EvernoteEntityType::GAMIFICATION_LEVEL, "GAMIFICATION_LEVEL"},
    {EvernoteEntityType::TASK_OUTLIER, "TASK_OUTLIER"},
    {EvernoteEntityType::PROMOTION, "PROMOTION"},
    {EvernoteEntityType::SCORES, "SCORES"},
    {EvernoteEntityType::COMMENT, "COMMENT"},
    {EvernoteEntityType::COMMENT_THREAD, "COMMENT_THREAD"},
    {EvernoteEntityType::WORKSPACE_PINNED_CONTENT_LIST, "WORKSPACE_PINNED_CONTENT_LIST"},
    {EvernoteEntityType::WORKSPACE_USER_INTERFACE_PROPERTIES, "WORKSPACE_USER_INTERFACE_PROPERTIES"},
    {EvernoteEntityType::USER_CONTENT_METADATA, "USER_CONTENT_METADATA"},
    {EvernoteEntityType::EXAMPLE_PARENT, "EXAMPLE_PARENT"},
    {EvernoteEntityType::EXAMPLE, "EXAMPLE"},
}};

}  // namespace

std::optional<EvernoteSyncOperationType> sync_operation_type_from_code(std::int64_t code) {
    // The list has to follow the enumerators by hand: 8 gives NOTIFY, 9 gives nothing.
    return from_code<EvernoteSyncOperationType>(code, std::array{0, 1, 2, 3, 4, 5, 6, 7, 8});
}

std::optional<EvernoteSyncInstanceType> sync_instance_type_from_code(std::int64_t code) {
    return from_code<EvernoteSyncInstanceType>(code, std::array{0, 1, 2, 3});
}

// The codes have a gap, so a range check would not do: 35 is found, 36 gives nothing, 998 gives
// EXAMPLE_PARENT.
std::optional<EvernoteEntityType> entity_type_from_code(std::int64_t code) {
    for (const EntityName& entry : kEntityNames)
        if (static_cast<int>(entry.type) == code) return entry.type;
    return std::nullopt;
}

// The view points into string literals and stays valid for the whole run. A value outside the
// table gives an empty view.
std::string_view entity_type_name(EvernoteEntityType type) {
    for (const EntityName& entry : kEntityNames)
        if (entry.type == type) return entry.name;
    return {};
}

std::string Reminder::to_json() const { return dump_json_text(record_to_json(*this, false)); }

Reminder Reminder::from_json(std::string_view text) { return record_from_json<Reminder>(text, "reminderId"); }

std::string Task::to_json() const { return dump_json_text(record_to_json(*this, false)); }

// Only taskId must be present; a text without `reminders` gives an empty list.
Task Task::from_json(std::string_view text) { return record_from_json<Task>(text, "taskId"); }

}  // namespace larkbox
