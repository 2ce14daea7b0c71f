// Tasks and reminders through the sync-event stream: batches stored in
// order, deletions before upserts, the position saved after every batch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "storage/sqlite_db.h"
#include "storage/tasks_storage.h"
#include "sync/note_synchronizer.h"
#include "sync_accounts.h"

namespace larkbox::test {
namespace {

// One item of a sync event as JSON text. The id and label go in unescaped, so they must not
// contain quotes or backslashes. The raw string spans two lines, which is why callers pass the
// result through one_line().
std::string task(int operation, const std::string& id, long updated, const std::string& label) {
    return fmt::format(R"({{"operation": {}, "updated": {}, "instance": {{"type": 1, "ref": {{"id": "{}", "type": 15}},
        "parentEntity": {{"id": "n0000", "type": 0}}, "label": "{}"}}}})",
                       operation, updated, id, label);
}

// The parent is fixed to task "t1", so a test that uses this should have a task of that id in its
// stream.
std::string reminder(int operation, const std::string& id, long updated) {
    return fmt::format(R"({{"operation": {}, "updated": {}, "instance": {{"type": 1, "ref": {{"id": "{}", "type": 16}},
        "parentEntity": {{"id": "t1", "type": 15}}, "reminderDate": 5}}}})",
                       operation, updated, id);
}

// A newline ends a field in an event stream, so a "data:" value broken over two lines would lose
// its second half.
std::string one_line(std::string text) {
    std::erase(text, '\n');
    return text;
}

// The event stream on its own host, with the stand-in's certificate so the
// same trust file serves both.
class EventStreamHost {
public:
    EventStreamHost(const FakeService& service, std::string body)
        : server_((service.workdir() / "server.pem").c_str(), (service.workdir() / "server-key.pem").c_str()) {
        server_.Get("/sync/v1/download", [this, body](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard lock(mutex_);
            last_query_ = request.get_param_value("lastConnection");
            response.set_content(body, "text/event-stream");
        });
        // Binding comes before the thread starts, so the port is already known when it is put into
        // LARKBOX_API_HOST. The host therefore has to be constructed before the synchronizer runs.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        ::setenv("LARKBOX_API_HOST", fmt::format("127.0.0.1:{}", port_).c_str(), 1);
    }
    ~EventStreamHost() {
        // stop() makes listen_after_bind() return, which lets the join finish; destroying a thread
        // that is still joinable would terminate the program.
        server_.stop();
        thread_.join();
    }

    std::string last_query() const {
        // The handler writes last_query_ on a server thread while the test reads it from its own.
        const std::lock_guard lock(mutex_);
        return last_query_;
    }

private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string last_query_;
};

// The table name is joined into the SQL because SQLite cannot bind an identifier as a parameter;
// pass literals only.
std::int64_t count_rows(const std::filesystem::path& database, const char* table) {
    storage::Statement query(storage::SqliteConnection::open_existing(database),
                             std::string("SELECT COUNT(*) FROM ") + table);
    query.step();
    return query.integer(0);
}

TEST(TaskSync, BatchesAreStoredAndThePositionFollowsTheLastOne) {
    // Batch one creates t1 and r1. Batch two renames t1, adds t2 and removes r1, so the outcome is
    // right only if the batches are applied in order.
    SyncFixture fixture({.notes = 1});
    const std::string body = "event: connection\ndata: {\"connectionId\": \"c-1\"}\n\n"
                             "event: sync\ndata: [" +
                             one_line(task(1, "t1", 100, "first")) + ", " + one_line(reminder(1, "r1", 120)) +
                             "]\n\n"
                             "event: sync\ndata: [" +
                             one_line(task(2, "t1", 150, "second")) + ", " + one_line(task(1, "t2", 200, "other")) +
                             ", " + one_line(reminder(3, "r1", 180)) +
                             "]\n\n"
                             "event: complete\ndata: {\"documentCount\": 5}\n\n"
                             "event: close\ndata: {}\n\n";
    EventStreamHost events(fixture.service, body);

    sync::EvernoteClientSync client = fixture.client();
    client.refresh_jwt_token();
    sync::NoteSynchronizer synchronizer(client, storage::SqliteStorage(fixture.database), 2, 256, true);
    synchronizer.sync();

    EXPECT_EQ(events.last_query(), "0");
    std::map<std::string, std::string> labels;
    // "n0000" is the parent note that task() writes into each item.
    for (const Task& stored : storage::SqliteStorage(fixture.database).tasks().iter_tasks("n0000"))
        labels[stored.taskId] = stored.label.value_or("");
    EXPECT_EQ(labels, (std::map<std::string, std::string>{{"t1", "second"}, {"t2", "other"}}));
    EXPECT_EQ(count_rows(fixture.database, "reminders"), 0);
    // One past 200, the highest "updated" of the last batch. The item listed last there has 180,
    // so the position follows the largest time and not the final item.
    EXPECT_EQ(config_value(fixture.database, "last_connection_tasks"), "201");
    const sync::SyncCounters& counters = synchronizer.counters();
    // Counts stored items, not distinct tasks: t1 twice and t2 once.
    EXPECT_EQ(counters.updated_or_added_tasks, 3);
    EXPECT_EQ(counters.updated_or_added_reminders, 1);
    EXPECT_EQ(counters.expunged_reminders, 1);
}

TEST(TaskSync, WithoutTasksTheTaskPositionAndTablesStayUntouched) {
    SyncFixture fixture({.notes = 1});
    // The stream does offer a task, so an empty table afterwards shows that the last constructor
    // argument, false, kept the synchronizer from storing it.
    EventStreamHost events(fixture.service, "event: sync\ndata: [" + one_line(task(1, "t1", 100, "x")) + "]\n\n");
    sync::EvernoteClientSync client = fixture.client();
    sync::NoteSynchronizer synchronizer(client, storage::SqliteStorage(fixture.database), 2, 256, false);
    synchronizer.sync();
    EXPECT_EQ(events.last_query(), "");
    EXPECT_EQ(count_rows(fixture.database, "tasks"), 0);
    EXPECT_EQ(config_value(fixture.database, "last_connection_tasks"), "0");
}

}  // namespace
}  // namespace larkbox::test
