/*
 * Checks the JSON text that records are stored as. Each JsonTextCase goes through two tests: one
 * dumps the value whole, the other feeds it to JsonTextWriter in pieces, and both must give the
 * text that Python would print. The TaskJson tests then cover which fields Task and Reminder
 * write, what they refuse and which neighbouring kinds of value they convert on reading. A last
 * test looks up enumeration codes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/evernote_types.h"
#include "common/json_text.h"

namespace larkbox {
namespace {

using Json = nlohmann::ordered_json;

struct JsonTextCase {
    const char* name;
    Json value;
    JsonTextOptions options;
    const char* expected;
};

class JsonTextTest : public ::testing::TestWithParam<JsonTextCase> {};

TEST_P(JsonTextTest, MatchesPythonJsonDumps) {
    EXPECT_EQ(dump_json_text(GetParam().value, GetParam().options), GetParam().expected);
}

// Every container opened, filled member by member and closed by hand, the
// way large state files are written.
void write_piece_by_piece(JsonTextWriter& writer, const Json& value, bool sort_keys) {
    // Recurses until a scalar is left, so writer.value gets no containers here. Members are
    // written one at a time, so sorting has to happen before the first key goes out; byte order of
    // UTF-8 keys is also Python's code point order.
    if (value.is_object()) {
        std::vector<std::string> keys;
        for (const auto& item : value.items()) keys.push_back(item.key());
        if (sort_keys) std::sort(keys.begin(), keys.end());
        writer.begin_object();
        for (const std::string& key : keys) {
            writer.key(key);
            write_piece_by_piece(writer, value.at(key), sort_keys);
        }
        writer.end_object();
    } else if (value.is_array()) {
        writer.begin_array();
        for (const Json& item : value) write_piece_by_piece(writer, item, sort_keys);
        writer.end_array();
    } else {
        writer.value(value);
    }
}

TEST_P(JsonTextTest, WrittenPieceByPieceOrWholeGivesTheSameText) {
    const JsonTextCase& c = GetParam();
    JsonTextWriter pieces(c.options);
    write_piece_by_piece(pieces, c.value, c.options.sort_keys);
    EXPECT_EQ(pieces.take(), c.expected);
    // Whole values at every depth of an open object.
    JsonTextWriter members(c.options);
    // The value now starts two levels deep. With an indent of 2 its own members must move from 2
    // to 6 spaces, which a writer that ignores the open containers would get wrong.
    members.begin_object();
    members.key("outer");
    members.begin_array();
    members.value(c.value);
    members.end_array();
    members.end_object();
    EXPECT_EQ(members.take(), dump_json_text(Json{{"outer", Json::array({c.value})}}, c.options));
}

// Expected texts are what Python 3's json.dumps prints for the same value.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonTextTest,
    ::testing::Values(
        JsonTextCase{"separators",
                     Json::parse(R"({"b": [1, true, null], "a": "x"})"),
                     {},
                     R"({"b": [1, true, null], "a": "x"})"},
        JsonTextCase{"ascii_escapes", Json("caf\xc3\xa9 \xe2\x82\xac"), {}, R"("caf\u00e9 \u20ac")"},
        JsonTextCase{"surrogate_pair", Json("\xf0\x9f\x98\x80"), {}, R"("\ud83d\ude00")"},
        JsonTextCase{"control_characters", Json(std::string("a\"\\\n\t\x01\x7f", 7)), {}, R"("a\"\\\n\t\u0001\u007f")"},
        JsonTextCase{"non_ascii_kept", Json("caf\xc3\xa9\x7f"), {false, false, std::nullopt}, "\"caf\xc3\xa9\x7f\""},
        JsonTextCase{"sorted_keys",
                     Json::parse(R"({"b": 1, "a": {"d": 2, "c": 3}})"),
                     {true, true, std::nullopt},
                     R"({"a": {"c": 3, "d": 2}, "b": 1})"},
        JsonTextCase{"indent_two",
                     Json::parse(R"({"a": [1, 2], "b": {}, "c": []})"),
                     {false, false, 2},
                     "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {},\n  \"c\": []\n}"},
        JsonTextCase{"nested_indented",
                     Json::parse(R"({"notes": {"a/b.html": {"tags": ["x"], "e": {}}, "c": null}, "v": 1})"),
                     {false, false, 2},
                     "{\n  \"notes\": {\n    \"a/b.html\": {\n      \"tags\": [\n        \"x\"\n      ],\n"
                     "      \"e\": {}\n    },\n    \"c\": null\n  },\n  \"v\": 1\n}"},
        JsonTextCase{"floats",
                     Json::parse("[1.0, 0.5, -2.25, 1e+100, 1e15, 1e16, 0.0001, 0.00001, 123.456, -0.0]"),
                     {},
                     "[1.0, 0.5, -2.25, 1e+100, 1000000000000000.0, 1e+16, 0.0001, 1e-05, 123.456, -0.0]"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(TaskJson, OnlySetFieldsInDeclarationOrderAndRemindersAlways) {
    Task task;
    task.taskId = "t1";
    task.parentId = "n1";
    EXPECT_EQ(task.to_json(), R"({"taskId": "t1", "parentId": "n1", "reminders": []})");
}

TEST(TaskJson, NonAsciiLabelIsEscapedAndReadBack) {
    Task task;
    task.taskId = "t1";
    task.label = "Einkauf \xc3\xbc \xf0\x9f\x9b\x92";
    const std::string text = task.to_json();
    EXPECT_NE(text.find(R"("label": "Einkauf \u00fc \ud83d\uded2")"), std::string::npos) << text;
    EXPECT_EQ(Task::from_json(text).label, task.label);
}

// Filled by position, so the values must follow the order in which Reminder declares its fields.
// They differ from one another, which lets a field read from the wrong member show.
Reminder full_reminder() {
    return Reminder{"r1", "t1", 15, "nl", 1700000000000, "date_time", "Europe/Berlin", -60, "active", 42, 1, 2};
}

TEST(TaskJson, EveryFieldSurvivesTheRoundTrip) {
    // Also filled by position. The 0 and the false matter: a set field with such a value must be
    // written and not be mistaken for an unset one.
    Task task{"t1",   "n1", 0,    "nl",    "group", "Label", "Desc", 1700000000000, "date_only", "UTC",
              "open", 3,    true, false,   1,       2,       7,      "a0",          11,          12,
              13,     14,   15,   "a@b.c", 16,      17,      18,     "FREQ=DAILY",  true,        {}};
    EXPECT_EQ(Task::from_json(task.to_json()), task);
    const Reminder reminder = full_reminder();
    EXPECT_EQ(Reminder::from_json(reminder.to_json()), reminder);
}

TEST(TaskJson, ReminderInsideTaskCarriesAbsentFieldsAsNull) {
    Task task;
    task.taskId = "t1";
    Reminder reminder;
    reminder.reminderId = "r1";
    task.reminders.push_back(reminder);
    const std::string text = task.to_json();
    EXPECT_NE(text.find(R"("reminders": [{"reminderId": "r1", "sourceId": null, "sourceType": null)"),
              std::string::npos)
        << text;
    // The nulls have to come back as unset fields, or the reminder would no longer equal the
    // original.
    EXPECT_EQ(Task::from_json(text), task);
}

TEST(TaskJson, RejectsWhatIsNotATask) {
    for (const char* text : {R"({"taskId": "t1", "unknownMember": 1})", R"({"label": "no id"})", "[1, 2]", "not json",
                             R"({"taskId": "t", "inNote": "yes"})", R"({"taskId": "t", "dueDate": [1]})"}) {
        // Broken JSON syntax must surface as the same exception type as a wrong or missing member,
        // so callers need to catch just one.
        EXPECT_THROW(Task::from_json(text), EvernoteRecordError) << text;
    }
    EXPECT_THROW(Reminder::from_json(R"({"reminderId": "r", "taskId": "x"})"), EvernoteRecordError);
}

TEST(TaskJson, TakesServiceValuesOfANeighbouringKind) {
    // Conversion is limited to values with a plain equivalent: numbers become text, a whole float
    // an integer and 1 true. The text "yes" for a boolean is refused in the test above.
    const Task task =
        Task::from_json(R"({"taskId": 7, "sortWeight": 12, "dueDate": 1700000000000.0, "flag": 1, "inNote": true})");
    EXPECT_EQ(task.taskId, "7");
    EXPECT_EQ(task.sortWeight, "12");
    EXPECT_EQ(task.dueDate, 1700000000000);
    EXPECT_EQ(task.flag, true);
}

TEST(EnumerationCodes, KnownAndUnknownCodes) {
    // The known codes have gaps: 999 is valid although 36 is not, so a range check can't replace
    // the lookup.
    EXPECT_EQ(entity_type_from_code(15), EvernoteEntityType::TASK);
    EXPECT_EQ(entity_type_from_code(999), EvernoteEntityType::EXAMPLE);
    EXPECT_EQ(entity_type_from_code(36), std::nullopt);
    EXPECT_EQ(sync_operation_type_from_code(8), EvernoteSyncOperationType::NOTIFY);
    EXPECT_EQ(sync_instance_type_from_code(4), std::nullopt);
    EXPECT_EQ(entity_type_name(EvernoteEntityType::REMINDER), "REMINDER");
}

}  // namespace
}  // namespace larkbox
