// The task event stream as the service sends it: recorded event texts turned
// into batches of upserts and deletions.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sync/sync_event_items.h"

namespace larkbox::sync {
namespace {

using nlohmann::json;

// Builds one record of the stream. Without a value for updated the key is left out altogether,
// which is not the same as a null or a 0.
json task_item(int operation, const std::string& id, std::optional<std::int64_t> updated, json extra = json::object(),
               int parent_type = 0) {
    json instance = {
        {"type", 1}, {"ref", {{"id", id}, {"type", 15}}}, {"parentEntity", {{"id", "note-1"}, {"type", parent_type}}}};
    // Keys in extra replace those of the same name and add the others, at the top level: an extra
    // "parentEntity" would replace the whole object.
    instance.update(extra);
    json item = {{"operation", operation}, {"instance", instance}};
    if (updated) item["updated"] = *updated;
    return item;
}

// The default parent type 15 is the type task_item gives its own reference, so by default the
// reminder hangs on a task.
json reminder_item(int operation, const std::string& id, std::int64_t updated, int parent_type = 15) {
    return {{"operation", operation},
            {"updated", updated},
            {"instance",
             {{"type", 1},
              {"ref", {{"id", id}, {"type", 16}}},
              {"parentEntity", {{"id", "task-1"}, {"type", parent_type}}},
              {"reminderDate", 1700000000000}}}};
}

std::vector<std::string> task_ids(const SyncChunkV2& chunk) {
    std::vector<std::string> ids;
    for (const auto& task : chunk.tasks) ids.push_back(task.taskId);
    return ids;
}

// Operations 1 and 2 both give an upsert here, and 3 a deletion.
TEST(SyncEventItems, LaterRecordReplacesEarlierAndDeletionsAreCollected) {
    const json items = json::array({
        task_item(1, "t1", 10, {{"label", "first"}}),
        task_item(1, "t2", 11),
        task_item(2, "t1", 30, {{"label", "second"}, {"assigneeUserID", 5}, {"assignedByUserID", 6}}),
        reminder_item(3, "r1", 20),
    });
    const SyncChunkV2 chunk = parse_sync_items(items);
    // The second record for t1 takes the place of the first instead of adding an entry, so t1
    // still comes before t2 and appears once.
    EXPECT_EQ(task_ids(chunk), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(chunk.tasks[0].label, "second");
    EXPECT_EQ(chunk.tasks[0].assigneeUserId, 5);
    EXPECT_EQ(chunk.tasks[0].assignedByUserId, 6);
    EXPECT_EQ(chunk.tasks[0].parentId, "note-1");
    EXPECT_EQ(chunk.tasks[0].parentType, 0);
    EXPECT_FALSE(chunk.tasks[0].assigneeIdentityId);
    EXPECT_EQ(chunk.expunged_reminders, std::vector<std::string>{"r1"});
    // The largest timestamp counts, not that of the last item: the reminder at the end has 20.
    EXPECT_EQ(chunk.last_timestamp, 30);
}

// The order of the two records matters. A deletion drops an upsert collected before it, but an
// upsert leaves an earlier deletion listed. For the second case to end with t1 present, whoever
// applies the batch has to carry out deletions before upserts.
TEST(SyncEventItems, CreatedThenDeletedEndsOnlyInDeletionsDeletedThenCreatedInBoth) {
    const SyncChunkV2 gone = parse_sync_items(json::array({task_item(1, "t1", 1), task_item(4, "t1", 2)}));
    EXPECT_TRUE(gone.tasks.empty());
    EXPECT_EQ(gone.expunged_tasks, std::vector<std::string>{"t1"});

    const SyncChunkV2 back = parse_sync_items(json::array({task_item(3, "t1", 1), task_item(1, "t1", 2)}));
    EXPECT_EQ(task_ids(back), std::vector<std::string>{"t1"});
    EXPECT_EQ(back.expunged_tasks, std::vector<std::string>{"t1"});
}

TEST(SyncEventItems, SkippedItemsChangeNothingButCountForTheTimestamp) {
    const json membership = {
        {"operation", 1}, {"updated", 90}, {"instance", {{"type", 2}, {"ref", {{"id", "x"}, {"type", 15}}}}}};
    // This item and the two after it start as a valid task and differ from it in one place, so
    // that place is the reason they are skipped.
    json notebook = task_item(1, "nb", 91);
    notebook["instance"]["ref"]["type"] = 1;
    json unknown_entity = task_item(1, "u", 92);
    unknown_entity["instance"]["ref"]["type"] = 500;
    json no_parent = task_item(1, "p", 93);
    no_parent["instance"].erase("parentEntity");
    const std::vector<json> skipped = {
        membership,
        notebook,
        unknown_entity,
        no_parent,
        task_item(1, "outside", 94, json::object(), /*parent_type=*/1),
        reminder_item(1, "r-outside", 95, /*parent_type=*/0),
        json{{"operation", 99}, {"updated", 96}},
        json{{"operation", 8}, {"updated", 97}},  // NOTIFY
        json{{"updated", 98}},                    // no operation at all
        json("not an object"),
    };
    // Each item is parsed alone, so a failure points to that item, and its own timestamp from 90
    // to 98 cannot be hidden by a larger one.
    for (const json& item : skipped) {
        const SyncChunkV2 chunk = parse_sync_items(json::array({item}));
        EXPECT_TRUE(chunk.tasks.empty() && chunk.reminders.empty() && chunk.expunged_tasks.empty() &&
                    chunk.expunged_reminders.empty())
            << item.dump();
        // A skipped object still moves the timestamp on, while the plain string has no "updated"
        // to read and leaves it at 0.
        EXPECT_EQ(chunk.last_timestamp, item.is_object() ? item["updated"].get<std::int64_t>() : 0) << item.dump();
    }
}

// A missing timestamp does not make an item invalid: the task is still collected.
TEST(SyncEventItems, ItemsWithoutUpdatedGiveTimestampZero) {
    const SyncChunkV2 chunk = parse_sync_items(json::array({task_item(1, "t1", std::nullopt)}));
    EXPECT_EQ(chunk.last_timestamp, 0);
    EXPECT_EQ(task_ids(chunk), std::vector<std::string>{"t1"});
}

TEST(SyncEventItems, StreamEventsEndOnCloseAndSkipUndecodableData) {
    // A recorded stream: one "sync" event with a task and a reminder, an
    // empty one, noise, a "sync" whose number no double holds and a "close"
    // whose data is not JSON (both skipped, so the stream goes on), then the
    // real "close" and one event too many.
    const std::vector<service::ServerSentEvent> stream = {
        {"connection", R"({"connectionId": "c-1"})"},
        {"sync", json::array({task_item(1, "t1", 5), reminder_item(1, "r1", 6)}).dump()},
        {"sync", "[]"},
        {"mystery", "{}"},
        {"sync", "[1e99999]"},
        {"close", "not json"},
        {"complete", R"({"documentCount": 2})"},
        {"close", "{}"},
        {"sync", json::array({task_item(1, "late", 7)}).dump()},
    };
    std::vector<SyncChunkV2> batches;
    std::size_t handled = 0;
    for (const auto& event : stream) {
        // Counted before the call, so the event that ends the stream is included.
        ++handled;
        // A false result means the stream is over. The "close" with unreadable data must not give
        // it, or the loop would stop at the sixth event.
        if (!handle_sync_event(event, [&](const SyncChunkV2& chunk) { batches.push_back(chunk); })) break;
    }
    // Eight of the nine events are handled: the real "close" is the eighth, and the late "sync"
    // after it is not reached.
    EXPECT_EQ(handled, stream.size() - 1);
    // The empty "sync" does not reach the callback as an empty batch, nor does the one that cannot
    // be decoded.
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(task_ids(batches[0]), std::vector<std::string>{"t1"});
    ASSERT_EQ(batches[0].reminders.size(), 1u);
    EXPECT_EQ(batches[0].reminders[0].sourceId, "task-1");
    EXPECT_EQ(batches[0].reminders[0].sourceType, 15);
    EXPECT_EQ(batches[0].reminders[0].reminderDate, 1700000000000);
    // The task has 5 and the reminder 6; one timestamp covers both kinds.
    EXPECT_EQ(batches[0].last_timestamp, 6);
}

}  // namespace
}  // namespace larkbox::sync
