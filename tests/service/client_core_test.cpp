// The client core against a local HTTPS stand-in of the service: hosts and
// user agents, token checks, the cached user name, the bearer token and the
// sync-event stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <set>

#include "common/errors.h"
#include "local_https_service.h"
#include "service/evernote_auth_error.h"
#include "service/evernote_client.h"

namespace larkbox::service {
namespace {

using evernote::edam::EDAMErrorCode;
using evernote::edam::EDAMSystemException;
using evernote::edam::EDAMUserException;
using test::EventStreamScript;
using test::LocalHttpsService;

// Its S field names shard s1, which the note store address falls back to when no shard is given.
constexpr const char* TOKEN = "S=s1:U=1f:E=18c8a3e0000:C=18c0000000:P=1cd:A=larkbox-test:V=2:H=abc";

// Answers two calls of the user store and leaves the others to the do-nothing base class. The
// fields are read at each call, so a test that keeps its shared pointer can change the answers
// while the service runs.
class PermissionUserStore : public evernote::edam::UserStoreNull {
public:
    // Used when nap_allowed is false.
    EDAMErrorCode::type nap_error = EDAMErrorCode::UNKNOWN;
    bool nap_allowed = true;

    void getUser(evernote::edam::User& user, const std::string&) override { user.__set_username("ada"); }
    void getNAPAccessToken(std::string& token, const std::string&) override {
        if (!nap_allowed) {
            // This exception type is declared for the call, so Thrift sends it to the client as a
            // proper reply and the client throws it again there.
            EDAMUserException error;
            error.errorCode = nap_error;
            throw error;
        }
        // The stream test looks for this value behind "Bearer " in its requests.
        token = "jwt-1";
    }
};

// Points every client at the local service for the life of a test.
class ScopedServiceEnvironment {
public:
    // Needs a service that is already constructed, because host() includes the port picked while
    // binding. The variables belong to the whole process, so they apply to each client made while
    // this object lives.
    explicit ScopedServiceEnvironment(const LocalHttpsService& service) {
        setenv("LARKBOX_SERVICE_HOST", service.host().c_str(), 1);
        setenv("LARKBOX_API_HOST", service.host().c_str(), 1);
        setenv("LARKBOX_CA_BUNDLE", service.ca_file().c_str(), 1);
    }
    // Later tests in the same process, such as the one that expects the built-in hosts, must not
    // find the address of a service that is gone.
    ~ScopedServiceEnvironment() {
        unsetenv("LARKBOX_SERVICE_HOST");
        unsetenv("LARKBOX_API_HOST");
        unsetenv("LARKBOX_CA_BUNDLE");
    }
};

// Counts by the method name read from the Thrift message. Each comparison adds 0 or 1, and
// event-stream requests have an empty name and so are not counted.
std::size_t count_calls(const LocalHttpsService& service, const std::string& method) {
    std::size_t n = 0;
    for (const auto& request : service.requests()) n += request.thrift_method == method;
    return n;
}

// The part of the backend name before the colon decides the user agent, while the sandbox suffix
// changes the host alone. Nothing is sent, so no local service is needed.
TEST(EvernoteClientBase, ChoosesHostAndUserAgentByBackend) {
    struct Case {
        const char* backend;
        const char* host;
        const char* agent;
    };
    const Case cases[] = {
        {"evernote", "www.evernote.com", "ENScript Windows/309091;"},
        {"china", "app.yinxiang.com", "YXScript Windows/603139;"},
        {"china:sandbox", "sandbox.yinxiang.com", "YXScript Windows/603139;"},
    };
    for (const Case& c : cases) {
        const EvernoteClientBase client(c.backend);
        EXPECT_EQ(client.service_host(), c.host);
        EXPECT_EQ(client.user_agent(), c.agent);
        EXPECT_EQ(client.get_endpoint(), std::string("https://") + c.host + "/");
        EXPECT_EQ(client.get_endpoint("edam/user"), std::string("https://") + c.host + "/edam/user");
    }
    // A host's name is not a backend name: an unknown backend is refused on construction.
    EXPECT_THROW(EvernoteClientBase("yinxiang"), std::invalid_argument);
    EXPECT_EQ(device_description_for("HOME-PC"), "larkbox [HOME-PC]");
    EXPECT_EQ(device_description_for(""), "larkbox");
}

TEST(EvernoteClient, AddressesTheNoteStoreOfTheChosenShard) {
    const EvernoteClient client("evernote", TOKEN);
    // An explicit shard wins over the one in the token; the empty shard on the next line falls
    // back to the token's s1.
    EXPECT_EQ(client.get_note_store("s2").http_client().url(), "https://www.evernote.com/edam/note/s2");
    EXPECT_EQ(client.get_note_store("").http_client().url(), "https://www.evernote.com/edam/note/s1");
    EXPECT_EQ(client.note_store().authenticationToken, TOKEN);
    // A client may be made without a token, for instance before login, and its stores then carry
    // an empty one.
    EXPECT_EQ(EvernoteClient("evernote").user_store().authenticationToken, "");
    // A token that is given must parse, and the constructor throws when it does not.
    EXPECT_THROW(EvernoteClient("evernote", "S=s1"), TokenFormatError);
}

TEST(RaiseAuthError, TurnsKnownErrorsIntoMessages) {
    struct Case {
        bool system;
        EDAMErrorCode::type code;
        const char* key;
        const char* message;  // empty: not in the table
    };
    // The same code means different things by key and exception kind: AUTH_EXPIRED on the token
    // asks for a new login, while on the password it tells of a needed reset. The last two rows
    // have no entry and must come out as the exception that went in.
    const Case cases[] = {
        {false, EDAMErrorCode::BAD_DATA_FORMAT, "authenticationToken", "Wrong token format!"},
        {false, EDAMErrorCode::INVALID_AUTH, "username", "Username not found!"},
        {false, EDAMErrorCode::INVALID_AUTH, "password", "Invalid password!"},
        {false, EDAMErrorCode::INVALID_AUTH, "oneTimeCode", "Invalid one-time code!"},
        {false, EDAMErrorCode::INVALID_AUTH, "authenticationToken", "Invalid authentication token!"},
        {true, EDAMErrorCode::AUTH_EXPIRED, "authenticationToken",
         "Authentication token expired or revoked! Please re-authenticate."},
        {false, EDAMErrorCode::AUTH_EXPIRED, "password",
         "Password login disabled. Password reset required!\n"
         "Most probably, you log in to Evernote with Google or Apple account."},
        {false, EDAMErrorCode::INVALID_AUTH, "consumerKey", ""},
        {true, EDAMErrorCode::INVALID_AUTH, "", ""},
    };
    for (const Case& c : cases) {
        // Names the key in failure output, since the cases share the same check lines.
        SCOPED_TRACE(c.key);
        try {
            if (c.system) {
                EDAMSystemException error;
                error.errorCode = c.code;
                // A system exception has no parameter field, so its key travels in the message.
                // For the empty key the message is left unset.
                if (*c.key) error.__set_message(c.key);
                raise_auth_error(error);
            } else {
                EDAMUserException error;
                error.errorCode = c.code;
                // A user exception names the offending argument in its parameter, which serves as
                // the key here.
                error.__set_parameter(c.key);
                raise_auth_error(error);
            }
        } catch (const EvernoteAuthError& e) {
            // A row with an empty message fails here too, because a translated error has text.
            EXPECT_STREQ(e.what(), c.message);
        } catch (const EDAMUserException&) {
            // The original exception came through, which is right just for rows without a message.
            // The handler for system exceptions below works in the same way.
            EXPECT_STREQ(c.message, "");
        } catch (const EDAMSystemException&) {
            EXPECT_STREQ(c.message, "");
        }
    }
}

// user() keeps the name after its first request, whereas verify_token has to ask the service each
// time: a cached answer would say nothing about whether the token still holds.
TEST(EvernoteClient, FetchesTheUserNameOnceAndVerifiesTheTokenEachTime) {
    LocalHttpsService service(std::make_shared<PermissionUserStore>());
    ScopedServiceEnvironment environment(service);
    EvernoteClient client("evernote", TOKEN, 5, service.ca_file().string());
    EXPECT_EQ(client.user(), "ada");
    EXPECT_EQ(client.user(), "ada");
    EXPECT_EQ(count_calls(service, "getUser"), 1u);
    client.verify_token();
    // One request from the first user() and one from verify_token.
    EXPECT_EQ(count_calls(service, "getUser"), 2u);
}

TEST(EvernoteClient, ExplainsAMissingPermissionForTheNewerApi) {
    // The test keeps its own pointer to the store so that it can change the error while the
    // service runs.
    auto store = std::make_shared<PermissionUserStore>();
    store->nap_allowed = false;
    store->nap_error = EDAMErrorCode::PERMISSION_DENIED;
    LocalHttpsService service(store);
    ScopedServiceEnvironment environment(service);
    EvernoteClient client("evernote", TOKEN, 0, service.ca_file().string());
    try {
        client.refresh_jwt_token();
        // Records the failure and returns; it does not throw, so the handler below cannot swallow
        // it.
        FAIL() << "no error";
    } catch (const EvernoteAuthError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "This auth token does not have permission to use the new Evernote API. Please refer to readme "
                  "file (Tasks section) for more information: README.md#tasks");
    }
    // PERMISSION_DENIED is the code that gets the explanation. Another code must reach the caller
    // as the exception the service sent.
    store->nap_error = EDAMErrorCode::INTERNAL_ERROR;
    EXPECT_THROW(client.refresh_jwt_token(), EDAMUserException);
}

TEST(EvernoteClient, StreamsSyncEventsWithOneBearerTokenAndNewConnectionIds) {
    // There is no note store here, and the script holds two complete events, each ended by an
    // empty line.
    LocalHttpsService service(std::make_shared<PermissionUserStore>(), nullptr,
                              EventStreamScript{"event: sync\ndata: {\"a\":1}\n\nevent: done\ndata: end\n\n"});
    ScopedServiceEnvironment environment(service);
    EvernoteClient client("china", TOKEN, 0, service.ca_file().string());
    std::vector<ServerSentEvent> events;
    // The two rounds pass 0 and 7 as the last connection, so the requests can be told apart below.
    for (int call = 0; call < 2; ++call)
        client.iter_sync_events(call * 7, [&](const ServerSentEvent& event) {
            events.push_back(event);
            return true;
        });

    // Asserted first because the lines below index into the vector. Two events from each of two
    // calls make four.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].event, "sync");
    EXPECT_EQ(events[0].data, "{\"a\":1}");
    EXPECT_EQ(events[1].event, "done");
    // The token fetched for the first stream is used again for the second.
    EXPECT_EQ(count_calls(service, "getNAPAccessToken"), 1u);

    // The connection id must look like a random UUID: the third group starts with version digit 4
    // and the fourth with 8, 9, a or b. The brackets of the entity filter arrive unescaped.
    const std::regex target(
        R"(/sync/v1/download\?lastConnection=(\d+)&connectionId=([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})&entityFilter=\[15,16\])");
    std::set<std::string> ids;
    std::vector<std::string> last_connections;
    for (const auto& request : service.requests()) {
        // The token request is a POST to the user store and is passed over; the streams are the
        // GET requests.
        if (request.method != "GET") continue;
        std::smatch match;
        ASSERT_TRUE(std::regex_match(request.target, match, target)) << request.target;
        last_connections.push_back(match[1]);
        ids.insert(match[2]);
        EXPECT_EQ(request.header("Authorization"), "Bearer jwt-1");
        EXPECT_EQ(request.header("User-Agent"), "YXScript Windows/603139;");
        EXPECT_EQ(request.header("x-feature-version"), "4");
        EXPECT_EQ(request.header("x-conduit-version"), "2.40.2");
        EXPECT_EQ(request.header("Accept"), "text/event-stream");
    }
    // Checks the caller's values in request order, so both streams were opened and neither was
    // repeated.
    EXPECT_EQ(last_connections, (std::vector<std::string>{"0", "7"}));
    // A set drops repeats, so a size of two means that each stream had an id of its own.
    EXPECT_EQ(ids.size(), 2u);
}

TEST(EvernoteClient, EndsTheSyncEventsOnAConsumerStopOrAnErrorOnADroppedStream) {
    const std::string body = "data: 1\n\ndata: 2\n\ndata: 3\n\n";
    {
        LocalHttpsService service(std::make_shared<PermissionUserStore>(), nullptr, EventStreamScript{body});
        ScopedServiceEnvironment environment(service);
        EvernoteClient client("evernote", TOKEN, 0, service.ca_file().string());
        std::vector<std::string> seen;
        // Returning false ends the stream. The callback does so on its second event, when
        // seen.size() < 2 turns false, so the third is not delivered although the server sent it.
        client.iter_sync_events(0, [&](const ServerSentEvent& event) {
            seen.push_back(event.data);
            return seen.size() < 2;
        });
        EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
    }
    {
        LocalHttpsService service(std::make_shared<PermissionUserStore>(), nullptr,
                                  EventStreamScript{body + "data: cut", true});
        ScopedServiceEnvironment environment(service);
        EvernoteClient client("evernote", TOKEN, 0, service.ca_file().string());
        std::vector<std::string> seen;
        // The connection drops in the middle of a fourth event. The three complete events must
        // still arrive, and the unfinished "cut" must be dropped instead of being delivered as an
        // event.
        EXPECT_THROW(client.iter_sync_events(0,
                                             [&](const ServerSentEvent& event) {
                                                 seen.push_back(event.data);
                                                 return true;
                                             }),
                     NetworkError);
        EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
    }
}

}  // namespace
}  // namespace larkbox::service
