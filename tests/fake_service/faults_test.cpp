/*
 * Tells the fake service to misbehave in chosen ways and checks what a Thrift client gets: a
 * transport error, a service error or an unreadable reply. The fixture shares one service across
 * its tests, and SetUp clears the faults and the request log before each of them. Tests then set
 * faults as JSON, make calls and compare the outcome with the logged requests. The latency test
 * starts its own service, since its delay is a start option.
 */
#include <gtest/gtest.h>

#include <thrift/TApplicationException.h>
#include <thrift/transport/TTransportException.h>

#include <chrono>
#include <memory>

#include "edam_stores.h"

namespace larkbox::test {
namespace {

namespace edam = evernote::edam;

// The service and clients are static and shared by the suite, so a test must not count on anything
// but the state SetUp restores.
class FaultsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service = std::make_unique<FakeService>(std::vector<std::string>{"--generate-notes", "5", "--seed", "3"});
        stores = std::make_unique<EdamStores>(*service);
    }
    static void TearDownTestSuite() {
        // Clients go first, while the service they were made for still exists.
        stores.reset();
        service.reset();
    }
    void SetUp() override {
        service->set_faults("{}");
        // Tests pick requests by position, so the log must be empty at the start or index 0 would
        // belong to an earlier test.
        service->clear_requests();
    }

    // Takes a new client from the stores on every call, so a connection broken by one fault is not
    // carried into the next call.
    static void get_user() {
        edam::User user;
        stores->user_store()->getUser(user, service->token());
    }

    static inline std::unique_ptr<FakeService> service;
    static inline std::unique_ptr<EdamStores> stores;
};

TEST_F(FaultsTest, ResetClosesTheConnectionWithoutAnAnswerForTheNextRequestsOnly) {
    service->set_faults(R"({"reset_first": 2})");
    EXPECT_THROW(get_user(), apache::thrift::transport::TTransportException);
    EXPECT_THROW(get_user(), apache::thrift::transport::TTransportException);
    EXPECT_NO_THROW(get_user());

    const nlohmann::json requests = service->requests();
    // The two reset requests are logged like the answered one, which makes three. The service
    // reads a request before dropping it, so even those entries name the method and path.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].value("fault", ""), "reset");
    EXPECT_EQ(requests[0]["thrift_method"], "getUser");
    EXPECT_EQ(requests[0]["path"], "/edam/user");
    EXPECT_FALSE(requests[2].contains("fault"));
    EXPECT_EQ(requests[2]["headers"]["content-type"], "application/x-thrift");
    EXPECT_NE(service->log_text().find("POST /edam/user getUser [fault: reset]"), std::string::npos);
}

TEST_F(FaultsTest, CallFaultsBecomeServiceErrors) {
    // With times set to 1 the limit is used up by the first call, and the second must pass. The
    // 125 seconds must come back unchanged as rateLimitDuration.
    service->set_faults(R"({"rate_limit": {"method": "getUser", "seconds": 125, "times": 1}})");
    try {
        get_user();
        FAIL() << "expected a rate limit";
    } catch (const edam::EDAMSystemException& e) {
        EXPECT_EQ(e.errorCode, edam::EDAMErrorCode::RATE_LIMIT_REACHED);
        EXPECT_EQ(e.rateLimitDuration, 125);
    }
    EXPECT_NO_THROW(get_user()) << "limited to one call";

    service->set_faults(R"({"system_error": "getUser"})");
    EXPECT_THROW(get_user(), edam::EDAMSystemException);

    service->set_faults(R"({"malformed_reply": ["getUser"]})");
    // The base exception is expected because only the failure to read the reply matters, not the
    // form it takes. checkVersion then shows that the other methods of the same store still
    // answer.
    EXPECT_THROW(get_user(), apache::thrift::TException);
    EXPECT_NO_THROW(stores->user_store()->checkVersion("test", 1, 28));

    EXPECT_THROW(service->set_faults(R"({"no_such_fault": 1})"), std::runtime_error);
}

TEST_F(FaultsTest, NoteFaultsHitEveryDownloadOfThatNoteOnly) {
    std::vector<std::string> guids;
    edam::SyncChunkFilter filter;
    filter.__set_includeNotes(true);
    edam::SyncChunk chunk;
    stores->note_store()->getFilteredSyncChunk(chunk, service->token(), 0, 100, filter);
    for (const edam::Note& n : chunk.notes) guids.push_back(n.guid);
    // Three notes get one fault each and the fourth stays without, as the control.
    ASSERT_GE(guids.size(), 4u);
    // Built as a JSON object, not a literal, because the guids are known only once the chunk has
    // been read.
    service->set_faults(nlohmann::json{
        {"note_faults", {{guids[0], "reset"}, {guids[1], "malformed_reply"}, {guids[2], "system_error"}}}}
                            .dump());
    const auto get_note = [](const std::string& guid) {
        edam::Note note;
        stores->note_store()->getNote(note, service->token(), guid, true, true, false, false);
    };
    // The second round shows that a note's fault is not used up by its first download.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(get_note(guids[0]), apache::thrift::transport::TTransportException);
        EXPECT_THROW(get_note(guids[1]), apache::thrift::TException);
        try {
            get_note(guids[2]);
            ADD_FAILURE() << "expected a system error";
        } catch (const edam::EDAMSystemException& e) {
            EXPECT_EQ(e.errorCode, edam::EDAMErrorCode::INTERNAL_ERROR);
        }
        EXPECT_NO_THROW(get_note(guids[3]));
    }
    const nlohmann::json requests = service->requests();
    // Index 0 is the sync chunk call made before the faults were set, so the first round of
    // downloads has indexes 1 to 4.
    EXPECT_EQ(requests[1]["note_guid"], guids[0]);
    EXPECT_EQ(requests[1]["fault"], "reset");
    EXPECT_EQ(requests[2]["fault"], "malformed_reply");
    EXPECT_EQ(requests[3]["fault"], "system_error");
    EXPECT_FALSE(requests[4].contains("fault"));
    EXPECT_THROW(service->set_faults(R"({"note_faults": {"x": "explode"}})"), std::runtime_error);
}

TEST_F(FaultsTest, RateLimitCanStartAfterSomeCalls) {
    // No times is given, so once two calls have passed the limit stays: calls three and four are
    // both refused.
    service->set_faults(R"({"rate_limit": {"method": "getUser", "seconds": 90, "after": 2}})");
    EXPECT_NO_THROW(get_user());
    EXPECT_NO_THROW(get_user());
    for (int call = 0; call < 2; ++call) {
        try {
            get_user();
            ADD_FAILURE() << "expected a rate limit after two calls";
        } catch (const edam::EDAMSystemException& e) {
            EXPECT_EQ(e.errorCode, edam::EDAMErrorCode::RATE_LIMIT_REACHED);
            EXPECT_EQ(e.rateLimitDuration, 90);
        }
    }
}

TEST(LatencyTest, EveryRequestWaitsOneRoundTripAndEveryNewConnectionTwoMore) {
    const FakeService service({"--generate-notes", "2", "--latency-ms", "300"});
    const EdamStores stores(service);
    // One client is kept for both calls; a new one for each would open a new connection and pay
    // the setup again.
    const auto user_store = stores.user_store();
    const auto timed_call = [&] {
        const auto start = std::chrono::steady_clock::now();
        edam::User user;
        user_store->getUser(user, service.token());
        return std::chrono::steady_clock::now() - start;
    };
    const auto first = timed_call();   // opens the connection
    const auto second = timed_call();  // reuses it
    // At 300 ms a round trip, the first call takes two for the connection and one for the request,
    // so at least 900 ms; the second takes only the 300 ms of its request. These are lower bounds,
    // since a busy machine can only add time.
    EXPECT_GE(first, std::chrono::milliseconds(900));
    EXPECT_GE(second, std::chrono::milliseconds(300));
    EXPECT_LT(second, first);
}

TEST_F(FaultsTest, MethodsTheServiceDoesNotOfferAreRefused) {
    edam::Notebook notebook;
    try {
        stores->note_store()->getDefaultNotebook(notebook, service->token());
        FAIL() << "expected an unknown-method error";
    } catch (const apache::thrift::TApplicationException& e) {
        // The client has this method, so the refusal must come from the service, as Thrift's own
        // unknown-method error and not one of the EDAM exceptions.
        EXPECT_EQ(e.getType(), apache::thrift::TApplicationException::UNKNOWN_METHOD);
    }
}

// A reply cut short announces its whole length and closes the connection
// half way, on every download of that note.
TEST_F(FaultsTest, CutShortRepliesEndHalfWayEveryTime) {
    edam::SyncChunkFilter filter;
    filter.__set_includeNotes(true);
    edam::SyncChunk chunk;
    stores->note_store()->getFilteredSyncChunk(chunk, service->token(), 0, 100, filter);
    ASSERT_GE(chunk.notes.size(), 2u);
    const std::string cut = chunk.notes[0].guid;
    // Only the first note is named, so the second one, fetched in the same loop, must arrive whole
    // each time.
    service->set_faults(nlohmann::json{{"note_faults", {{cut, "cut_short"}}}}.dump());
    for (int attempt = 0; attempt < 2; ++attempt) {
        edam::Note note;
        EXPECT_THROW(stores->note_store()->getNote(note, service->token(), cut, true, true, false, false),
                     apache::thrift::TException);
        EXPECT_NO_THROW(
            stores->note_store()->getNote(note, service->token(), chunk.notes[1].guid, true, true, false, false));
    }
    // Entry 0 is the sync chunk call, so entry 1 is the first shortened download.
    EXPECT_EQ(service->requests()[1]["fault"], "cut_short");
}

}  // namespace
}  // namespace larkbox::test
