// Ends to waiting: the retry policy's longest wait, errors that no retry can
// cure, and peers that accept a connection and then say nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/errors.h"
#include "local_https_service.h"
#include "service/curl_handle.h"
#include "service/curl_thrift_transport.h"
#include "service/evernote_oauth_client.h"
#include "service/retry.h"
#include "service/store_clients.h"
#include "support/net.h"
#include "support/scoped_env.h"

namespace larkbox::service {
namespace {

using test::ScopedEnv;

TEST(RetryPolicy, DoublesEachWaitUpToTheCap) {
    std::vector<double> waits;
    RetrySettings settings;
    settings.retry_max = 50;
    // The hook records each wait instead of sleeping, so fifty retries take no real time.
    settings.wait = [&](std::chrono::duration<double> d) { waits.push_back(d.count()); };
    RetryPolicy policy(settings);
    int attempts = 0;
    EXPECT_THROW(policy.with_retries([&] {
        ++attempts;
        throw ConnectionError("refused");
    }),
                 ConnectionError);
    // One first attempt plus 50 retries, with a wait before each retry.
    EXPECT_EQ(attempts, 51);
    ASSERT_EQ(waits.size(), 50u);
    EXPECT_EQ(std::vector<double>(waits.begin(), waits.begin() + 4), (std::vector<double>{0.5, 1.0, 2.0, 4.0}));
    // Starting at 0.5 and doubling, the wait at index 8 is 0.5 * 256 = 128. The next would be 256,
    // but the cap takes over from there.
    EXPECT_EQ(waits[8], 128.0);
    EXPECT_EQ(waits[9], MAX_RETRY_WAIT);
    EXPECT_EQ(*std::max_element(waits.begin(), waits.end()), MAX_RETRY_WAIT);
    EXPECT_EQ(waits.back(), MAX_RETRY_WAIT);
}

// Runs one real transfer and returns the error it is reported as.
std::exception_ptr transfer_error(const std::string& url) {
    CurlHandle curl;
    curl.set(CURLOPT_URL, url.c_str());
    const CURLcode code = curl_easy_perform(curl.get());
    // A null result means the transfer succeeded; the caller asserts against it.
    if (code == CURLE_OK) return nullptr;
    try {
        // The error is thrown and caught at once to get it as an exception_ptr, the form in which
        // is_retryable_network_error() takes it.
        raise_curl_error(code, curl, "GET " + url);
    } catch (...) {
        return std::current_exception();
    }
}

TEST(RetryPolicy, RetriesOnlyFailuresThatCanHeal) {
    // The port was free a moment ago and nothing listens on it, so a connection is refused.
    const std::string closed = fmt::format("http://127.0.0.1:{}/", test::free_loopback_port());
    struct Case {
        const char* what;
        std::string url;
        const char* proxy;
        bool retried;
    };
    // The first and last cases use the same address and differ only in the proxy, so the proxy
    // scheme alone turns a retryable failure into a permanent one.
    const Case cases[] = {
        {"refused connection", closed, nullptr, true},
        {"unsupported protocol", "gopherx://127.0.0.1/", nullptr, false},
        {"malformed address", "http://[::1/", nullptr, false},
        {"unsupported proxy scheme", closed, "foo://127.0.0.1:1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv proxy("http_proxy", c.proxy ? std::optional<std::string>(c.proxy) : std::nullopt);
        ScopedEnv no_proxy("no_proxy", std::nullopt);
        const std::exception_ptr error = transfer_error(c.url);
        ASSERT_TRUE(error);
        EXPECT_EQ(is_retryable_network_error(error), c.retried);
    }
}

TEST(RetryPolicy, AStoreCallThatCannotHealIsNotRetried) {
    test::LocalHttpsService service(std::make_shared<evernote::edam::UserStoreNull>());
    // The service itself works; only the unusable proxy scheme makes the call fail.
    ScopedEnv proxy("https_proxy", "foo://127.0.0.1:1");
    ScopedEnv no_proxy("no_proxy", std::nullopt);
    std::vector<double> waits;
    RetrySettings settings;
    settings.retry_max = 5;
    settings.wait = [&](std::chrono::duration<double> d) { waits.push_back(d.count()); };
    UserStoreClientRetryable store("tok", service.url("/edam/user"), "agent/1.0", HttpHeaders{},
                                   service.ca_file().string(), settings);
    EXPECT_THROW(store.getUser(), NetworkError);
    // Five retries were allowed, so an empty list shows that the error was judged permanent, not
    // that the retries ran out.
    EXPECT_TRUE(waits.empty());
}

TEST(StallLimit, ASilentPeerFailsAsADroppedConnection) {
    test::SilentServer silent;
    const std::string host = fmt::format("127.0.0.1:{}", silent.port());
    // Shortens the stall limit to one second, which is also the figure expected in the error text
    // below.
    ScopedEnv limit("LARKBOX_STALL_LIMIT", "1");
    // The OAuth client is given no service address in its constructor, so this variable points it
    // at the silent server.
    ScopedEnv service_host("LARKBOX_SERVICE_HOST", host);
    const std::vector<std::pair<const char*, std::function<void()>>> requests = {
        {"store call over https (silent handshake)",
         [&] {
             // The handshake never gets an answer here, so the stall comes before any HTTP is
             // sent. The plain http case below gets further and stalls while waiting for the
             // reply.
             THttpClientHotfix transport("https://" + host + "/edam/user", std::nullopt);
             transport.write(reinterpret_cast<const uint8_t*>("x"), 1);
             // write() supplies the body; flush() sends the request and is where the stall shows.
             transport.flush();
         }},
        {"store call over http (silent reply)",
         [&] {
             THttpClientHotfix transport("http://" + host + "/edam/user", std::nullopt);
             transport.write(reinterpret_cast<const uint8_t*>("x"), 1);
             transport.flush();
         }},
        {"OAuth request token",
         [] { EvernoteOAuthClient("evernote", "key", "secret").get_authorize_url("http://127.0.0.1/cb"); }},
    };
    for (const auto& [what, request] : requests) {
        SCOPED_TRACE(what);
        const auto start = std::chrono::steady_clock::now();
        try {
            request();
            ADD_FAILURE() << "no error";
        } catch (const ConnectionError& e) {
            EXPECT_NE(std::string(e.what()).find("nothing received for 1 s"), std::string::npos) << e.what();
        }
        // A loose bound: it allows for slow machines but still catches a wait that ignores the
        // one-second limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
    // One connection for each of the three requests, so none of them reconnected after the stall.
    EXPECT_EQ(silent.accepted(), 3);
}

}  // namespace
}  // namespace larkbox::service
