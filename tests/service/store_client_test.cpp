// The store clients over real HTTPS on 127.0.0.1: headers on the wire, trust,
// retries of cut-off replies, text repair, errors passed through unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "common/errors.h"
#include "local_https_service.h"
#include "service/curl_thrift_transport.h"
#include "service/store_clients.h"
#include "service/utf8_repairing_binary_protocol.h"

namespace larkbox::service {
namespace {

using evernote::edam::EDAMErrorCode;
using evernote::edam::EDAMSystemException;
using evernote::edam::EDAMUserException;
using test::LocalHttpsService;
using test::TestCertificate;

// A user store whose behaviour is picked by the token: "expired" and "busy" raise the two kinds of
// service error, and other tokens are echoed in the user name, which proves that the token reached
// the server.
class AccountUserStore : public evernote::edam::UserStoreNull {
public:
    void getUser(evernote::edam::User& user, const std::string& token) override {
        if (token == "expired") {
            EDAMUserException error;
            error.errorCode = EDAMErrorCode::AUTH_EXPIRED;
            error.__set_parameter("authenticationToken");
            throw error;
        }
        if (token == "busy") {
            EDAMSystemException error;
            error.errorCode = EDAMErrorCode::RATE_LIMIT_REACHED;
            // The __set_ call also marks the optional field as present; without that mark Thrift
            // would leave it out of the reply.
            error.__set_rateLimitDuration(125);
            throw error;
        }
        user.__set_username("user-for-" + token);
    }
    // Accepts exactly version 1.28, so a true result shows that both numbers arrived intact.
    bool checkVersion(const std::string&, const int16_t major, const int16_t minor) override {
        return major == 1 && minor == 28;
    }
};

class AccountNoteStore : public evernote::edam::NoteStoreNull {
public:
    void getNote(evernote::edam::Note& note, const std::string&, const std::string& guid, bool, bool, bool,
                 bool) override {
        note.__set_guid(guid);
        // Holds a valid "é", then the byte FF, which never occurs in UTF-8, then E2 82, a
        // three-byte sequence that lacks its last byte.
        note.__set_title("caf\xC3\xA9 \xFF\xE2\x82 end");
        evernote::edam::Data data;
        // The explicit length is needed because the second byte is NUL, where a plain C string
        // would end.
        data.__set_body(std::string("\xFF\x00\xC3(", 4));
        evernote::edam::Resource resource;
        resource.__set_data(data);
        note.__set_resources({resource});
    }
};

// Bundles a running service with a record of retry waits. The settings it hands out point back to
// it, so clients made from them must not be used after it is gone.
struct Fixture {
    LocalHttpsService service{std::make_shared<AccountUserStore>(), std::make_shared<AccountNoteStore>()};
    std::vector<double> waits;

    RetrySettings recording(int retry_max) {
        RetrySettings settings;
        settings.retry_max = retry_max;
        // Notes each wait without sleeping, which keeps the retry tests fast.
        settings.wait = [this](std::chrono::duration<double> d) { waits.push_back(d.count()); };
        return settings;
    }
    UserStoreClientRetryable user_store(const std::string& token, int retry_max = 3) {
        return UserStoreClientRetryable(token, service.url("/edam/user"), "agent/1.0", HttpHeaders{},
                                        service.ca_file().string(), recording(retry_max));
    }
};

TEST(StoreClient, SendsTheServiceHeadersWithOneUserAgentAndTheToken) {
    Fixture f;
    // Each call to user_store() builds a new client, so the two requests come from separate
    // clients and both have to carry the full set of headers.
    EXPECT_EQ(f.user_store("S=s1:tok").getUser().username, "user-for-S=s1:tok");
    EXPECT_TRUE(f.user_store("S=s1:tok").checkVersion("agent/1.0", 1, 28));

    const auto requests = f.service.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/edam/user");
        EXPECT_EQ(request.header("x-feature-version"), "3");
        EXPECT_EQ(request.header("accept"), "application/x-thrift");
        EXPECT_EQ(request.header_count("accept"), 1u);
        EXPECT_EQ(request.header("cache-control"), "no-cache");
        EXPECT_EQ(request.header("Content-Type"), "application/x-thrift");
        // header() returns just the first match, so the count is what would expose a second
        // User-Agent.
        EXPECT_EQ(request.header_count("User-Agent"), 1u);
        EXPECT_EQ(request.header("User-Agent"), "agent/1.0");
        // libcurl can add "Expect: 100-continue" to a POST by itself, which costs an extra round
        // trip.
        EXPECT_EQ(request.header_count("Expect"), 0u);
    }
    EXPECT_EQ(requests[0].thrift_method, "getUser");
    EXPECT_EQ(requests[1].thrift_method, "checkVersion");
}

TEST(StoreClient, RepairsTextButPassesBinaryUnchanged) {
    Fixture f;
    NoteStoreClientRetryable notes("tok", f.service.url("/edam/note/s1"), "agent/1.0", HttpHeaders{},
                                   f.service.ca_file().string(), f.recording(0));
    const auto note = notes.getNote("guid-1", true, true, false, false);
    // The lone FF and the truncated E2 82 each become one U+FFFD, written EF BF BD; the valid "é"
    // before them stays.
    EXPECT_EQ(note.title, "caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD end");
    ASSERT_EQ(note.resources.size(), 1u);
    // The same kinds of invalid bytes must survive in a binary field, as a repair there would
    // corrupt attachments.
    EXPECT_EQ(note.resources[0].data.body, std::string("\xFF\x00\xC3(", 4));
}

TEST(StoreClient, RetriesCutOffRepliesWithDoublingWaits) {
    struct Case {
        int cut_replies;
        int retry_max;
        bool succeeds;
        std::vector<double> waits;
        std::size_t attempts;
    };
    // With three cut replies and three retries the fourth attempt succeeds, after waits of 0.5, 1
    // and 2. With five cut replies the same four attempts all fail and the last error comes out.
    const Case cases[] = {
        {3, 3, true, {0.5, 1.0, 2.0}, 4},
        {5, 3, false, {0.5, 1.0, 2.0}, 4},
        {1, 0, false, {}, 1},
        {0, 3, true, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cut " << c.cut_replies << ", retry_max " << c.retry_max);
        // A new service for each case, so that leftover cuts, waits and recorded requests do not
        // carry over. The second case leaves one cut unused.
        Fixture f;
        f.service.cut_next_replies(c.cut_replies);
        auto store = f.user_store("tok", c.retry_max);
        if (c.succeeds)
            EXPECT_EQ(store.getUser().username, "user-for-tok");
        else
            EXPECT_THROW(store.getUser(), HttpProtocolError);
        EXPECT_EQ(f.waits, c.waits);
        // The server records cut requests as well, so this counts attempts, not successes.
        EXPECT_EQ(f.service.requests().size(), c.attempts);
    }
}

// Serves one note whose attachment is as large as the guid says (in KiB).
class SizedNoteStore : public evernote::edam::NoteStoreNull {
public:
    void getNote(evernote::edam::Note& note, const std::string&, const std::string& guid, bool, bool, bool,
                 bool) override {
        evernote::edam::Data data;
        // The shift by 10 multiplies by 1024: guid "1000" gives a body of 1,024,000 bytes.
        data.__set_body(std::string(std::stoul(guid) << 10, 'x'));
        evernote::edam::Resource resource;
        resource.__set_data(data);
        note.__set_resources({resource});
    }
};

TEST(StoreClient, AReplyBeyondTheTransportLimitFailsAtOnceAndIsNotAskedForAgain) {
    LocalHttpsService service(std::make_shared<AccountUserStore>(), std::make_shared<SizedNoteStore>());
    auto get_note = [&](const std::string& kib) {
        // The last argument limits the reply to 1 MiB, or 1,048,576 bytes. The 1000 KiB body
        // leaves 24,576 bytes for the Thrift encoding around it, while 1100 KiB is 1,126,400 bytes
        // and goes over.
        auto transport = std::make_shared<THttpClientHotfix>(service.url("/edam/note/s1"), service.ca_file().string(),
                                                             std::size_t{1} << 20);
        // The generated client is used directly, without the retrying wrapper, so the request
        // count below shows that the transport itself does not send again.
        evernote::edam::NoteStoreClient client(std::make_shared<TBinaryProtocolHotfix>(transport));
        evernote::edam::Note note;
        client.getNote(note, "tok", kib, true, true, false, false);
        return note.resources.at(0).data.body.size();
    };
    EXPECT_EQ(get_note("1000"), 1000u << 10);
    EXPECT_THROW(get_note("1100"), ReplyTooLargeError);
    // One request for each get_note() call, the failed one included.
    EXPECT_EQ(service.requests().size(), 2u);
}

TEST(StoreClient, RaisesServiceAndCertificateErrorsAtOnce) {
    Fixture f;
    try {
        f.user_store("expired").getUser();
        FAIL() << "no error";
    } catch (const EDAMUserException& e) {
        EXPECT_EQ(e.errorCode, EDAMErrorCode::AUTH_EXPIRED);
        EXPECT_EQ(e.parameter, "authenticationToken");
    }
    try {
        f.user_store("busy").getUser();
        FAIL() << "no error";
    } catch (const EDAMSystemException& e) {
        EXPECT_EQ(e.rateLimitDuration, 125);
    }
    // Has the same subject name as the service's certificate but a different key, so trusting it
    // must not lead to trust in the service.
    TestCertificate stranger;
    UserStoreClientRetryable untrusting("tok", f.service.url("/edam/user"), "agent/1.0", HttpHeaders{},
                                        stranger.pem_file().string(), f.recording(3));
    try {
        untrusting.getUser();
        FAIL() << "no error";
    } catch (const TlsError& e) {
        EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
    }
    // All three clients were allowed three retries, so an empty list means that none of these
    // errors was treated as temporary.
    EXPECT_TRUE(f.waits.empty());
    // Just the "expired" and "busy" calls are recorded; the third client gave up during the
    // handshake, before it sent a request.
    EXPECT_EQ(f.service.requests().size(), 2u);
}

TEST(StoreClient, RejectsAUrlThatIsNotHttp) {
    try {
        // The constructor has to throw by itself, as no call is made on the store.
        UserStoreClientRetryable store("tok", "ftp://127.0.0.1/edam/user");
        FAIL() << "no error";
    } catch (const ConnectionError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Failed to create Thrift binary http client: ")) << e.what();
    }
}

TEST(StoreClient, ExtraHeadersReplaceDefaultsOfTheSameName) {
    // The extra header differs from the default in letter case, so the match has to ignore case;
    // otherwise both would be sent. No call is made, so nothing needs to listen on port 1.
    BinaryHttpThriftClient client("https://127.0.0.1:1/edam/user", "agent/1.0", {{"Cache-Control", "max-age=0"}});
    const HttpHeaders expected{{"x-feature-version", "3"},
                               {"accept", "application/x-thrift"},
                               {"cache-control", "max-age=0"},
                               {"User-Agent", "agent/1.0"}};
    EXPECT_EQ(client.default_headers(), expected);
    EXPECT_EQ(client.transport().host(), "127.0.0.1");
    EXPECT_EQ(client.transport().port(), 1);
}

}  // namespace
}  // namespace larkbox::service
