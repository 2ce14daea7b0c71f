/*
 * Downloads event streams over HTTPS from a fake service and checks their framing, their content,
 * resuming and access control. The suite shares one service and one EdamStores: bearer() trades an
 * account token for the JWT that download() sends, download() splits a 200 reply into events, and
 * items() joins the sync batches into one ordered list. fold() replays that list into the state a
 * client would hold, which must equal the service's own tasks(). One test edits the shared
 * service, so comparisons go against its current state or a stream fetched in the same test.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <memory>

#include "edam_stores.h"

namespace larkbox::test {
namespace {

using nlohmann::json;

struct Event {
    std::string type;
    json data;
};

// events stays empty unless status is 200, so check the status before calling front() or back() on
// it.
struct Stream {
    int status = 0;
    std::vector<Event> events;

    std::vector<json> items() const {
        std::vector<json> all;
        for (const Event& e : events)
            if (e.type == "sync") all.insert(all.end(), e.data.begin(), e.data.end());
        return all;
    }
};

// The stream is short and ends with "close", so reading it whole is enough here.
std::vector<Event> parse_events(const std::string& body) {
    // A block must be an event line followed by one data line. "event: " and "\ndata: " are both 7
    // characters long, which explains the two 7s: in "event: sync\ndata: []" data_at is 11, the
    // type is the 4 characters from 7, and the JSON starts at 18. Text after the last blank line
    // is ignored.
    std::vector<Event> events;
    for (std::size_t at = 0, end; (end = body.find("\n\n", at)) != std::string::npos; at = end + 2) {
        const std::string block = body.substr(at, end - at);
        const std::size_t data_at = block.find("\ndata: ");
        events.push_back({block.substr(7, data_at - 7), json::parse(block.substr(data_at + 7))});
    }
    return events;
}

class SyncEventsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service = std::make_unique<FakeService>(
            std::vector<std::string>{"--generate-notes", "80", "--seed", "6", "--extra-user", "someone-else"});
        // EdamStores is built from the service, so it is created second and released first.
        stores = std::make_unique<EdamStores>(*service);
    }
    static void TearDownTestSuite() {
        stores.reset();
        service.reset();
    }

    static std::string bearer(const std::string& token) {
        std::string jwt;
        stores->user_store()->getNAPAccessToken(jwt, token);
        return jwt;
    }

    static Stream download(const std::string& query, const std::string& bearer_token) {
        httplib::SSLClient client("127.0.0.1", service->port());
        client.set_ca_cert_path(service->ca_file().c_str());
        client.enable_server_certificate_verification(true);
        httplib::Headers headers = {{"Accept", "text/event-stream"}};
        // An empty token sends no Authorization header at all, which is how the 401 case without
        // credentials is made.
        if (!bearer_token.empty()) headers.emplace("Authorization", "Bearer " + bearer_token);
        const auto result = client.Get(("/sync/v1/download?" + query).c_str(), headers);
        if (!result) throw std::runtime_error("no answer: " + httplib::to_string(result.error()));
        Stream stream{result->status, {}};
        if (result->status == 200) stream.events = parse_events(result->body);
        return stream;
    }

    // The filter asks for types 15 and 16, the two fold() keeps, and the connectionId must match
    // the one the first test expects back.
    static std::string query(std::int64_t last_connection) {
        return "lastConnection=" + std::to_string(last_connection) +
               "&connectionId=3f1e0c1a-8d52-4c1b-9a43-0f6c2b7d9e11&entityFilter=[15,16]";
    }

    static inline std::unique_ptr<FakeService> service;
    static inline std::unique_ptr<EdamStores> stores;
};

// What a client holds after applying every item in order.
json fold(const std::vector<json>& items) {
    json state = {{"tasks", json::object()}, {"reminders", json::object()}};
    for (const json& item : items) {
        const json& instance = item["instance"];
        if (instance["type"] != 1 || item["operation"] == 8) continue;
        const int type = instance["ref"]["type"];
        if (type != 15 && type != 16) continue;
        const char* collection = type == 15 ? "tasks" : "reminders";
        const int operation = item["operation"];
        // Operations 3 and 4 remove the entry and the rest overwrite it, so order matters: 1, 2, 3
        // on one id leaves nothing, and a later 1 brings it back.
        if (operation == 3 || operation == 4)
            state[collection].erase(instance["ref"]["id"].get<std::string>());
        else
            state[collection][instance["ref"]["id"].get<std::string>()] = instance;
    }
    return state;
}

TEST_F(SyncEventsTest, FullStreamCarriesTheTaskHistoryInBatchesBetweenConnectionAndClose) {
    const Stream stream = download(query(0), bearer(service->token()));
    ASSERT_EQ(stream.status, 200);
    // Guards the size() - 2 and size() - 3 below, which would wrap around on a stream too short
    // for them.
    ASSERT_GE(stream.events.size(), 5u);
    EXPECT_EQ(stream.events.front().type, "connection");
    EXPECT_EQ(stream.events.front().data["connectionId"], "3f1e0c1a-8d52-4c1b-9a43-0f6c2b7d9e11");
    EXPECT_EQ(stream.events.back().type, "close");
    const Event& complete = stream.events[stream.events.size() - 2];
    EXPECT_EQ(complete.type, "complete");

    const std::vector<json> items = stream.items();
    EXPECT_EQ(complete.data["documentCount"], items.size());
    EXPECT_GT(stream.events.size() - 3, 2u) << "several sync batches";
    // Covers the events between the first and the last two: with 6 events, indexes 1 to 3.
    for (std::size_t i = 1; i + 2 < stream.events.size(); ++i) EXPECT_LE(stream.events[i].data.size(), 10u);

    std::set<int> operations;
    for (const json& item : items) operations.insert(item["operation"].get<int>());
    EXPECT_TRUE(operations.count(1) && operations.count(2) && operations.count(8)) << "creations, updates, noise";
    EXPECT_TRUE(operations.count(3) || operations.count(4)) << "deletions";

    const json state = fold(items);
    EXPECT_EQ(state, service->tasks());
    EXPECT_FALSE(state["tasks"].empty());
    EXPECT_FALSE(state["reminders"].empty());
}

TEST_F(SyncEventsTest, ResumesAfterTheLastTimestampAndCarriesEdits) {
    const std::string jwt = bearer(service->token());
    const std::vector<json> all = download(query(0), jwt).items();
    // Several items may share this timestamp. Asking from middle + 1 and filtering with > middle
    // leaves them out on both sides, so the cut need not fall between two items of different age.
    const std::int64_t middle = all[all.size() / 2]["updated"];
    const std::vector<json> rest = download(query(middle + 1), jwt).items();
    std::vector<json> expected;
    for (const json& item : all)
        if (item["updated"].get<std::int64_t>() > middle) expected.push_back(item);
    EXPECT_EQ(rest, expected);

    const std::string note = service->tasks()["tasks"].begin().value()["parentEntity"]["id"];
    const json added =
        service->edit({{"action", "add"}, {"kind", "task"}, {"task", {{"note", note}, {"label", "Call back"}}}});
    const std::int64_t last = all.back()["updated"];
    std::vector<json> fresh = download(query(last + 1), jwt).items();
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]["operation"], 1);
    EXPECT_EQ(fresh[0]["instance"]["label"], "Call back");
    EXPECT_EQ(fresh[0]["instance"]["ref"]["id"], added["results"][0]["id"]);

    service->edit({{"action", "delete"}, {"kind", "task"}, {"id", added["results"][0]["id"]}});
    fresh = download(query(fresh[0]["updated"].get<std::int64_t>() + 1), jwt).items();
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]["operation"], 3);
    EXPECT_FALSE(service->tasks()["tasks"].contains(added["results"][0]["id"].get<std::string>()));
}

TEST_F(SyncEventsTest, StreamsOnlyForTheAccountsOwnBearerToken) {
    EXPECT_EQ(download(query(0), "").status, 401);
    EXPECT_EQ(download(query(0), "not.a.token").status, 401);
    // The token is valid here, so the 400 comes from the query and not from the login.
    EXPECT_EQ(download("lastConnection=soon&connectionId=x&entityFilter=[15,16]", bearer(service->token())).status,
              400);

    const Stream other = download(query(0), bearer(service->token_for("someone-else")));
    ASSERT_EQ(other.status, 200);
    EXPECT_TRUE(other.items().empty());
    EXPECT_EQ(other.events.back().type, "close");

    // The last recorded request must be the download just above; a request added in between could
    // take its place.
    const json requests = service->requests();
    EXPECT_EQ(requests.back()["path"].get<std::string>().rfind("/sync/v1/download?lastConnection=0&connectionId=", 0),
              0u);
    EXPECT_NE(requests.back()["headers"]["authorization"].get<std::string>().rfind("Bearer ", 0), std::string::npos);
}

}  // namespace
}  // namespace larkbox::test
