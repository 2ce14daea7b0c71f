/*
 * Drives the OAuth callback server over real HTTP on loopback: a background thread serves while
 * the test plays the browser, and callback_response() shows what has been kept.
 */
#include "service/oauth_callback_server.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include "support/net.h"

namespace larkbox {
namespace {

TEST(OAuthCallbackServer, AnswersOnlyTheCallbackAndKeepsWaitingOtherwise) {
    const int port = test::free_loopback_port();
    StoppableHTTPServer server("127.0.0.1", port);
    server.serve_in_background();
    httplib::Client browser("127.0.0.1", port);

    struct Case {
        const char* path;
        int status;
    };
    // The bare /oauth_callback is refused too, so the path alone does not count as a callback.
    for (const Case& c : {Case{"/favicon.ico", 404}, Case{"/oauth_callback", 404}, Case{"/", 404}}) {
        const auto response = browser.Get(c.path);
        ASSERT_TRUE(response) << c.path;
        EXPECT_EQ(response->status, c.status) << c.path;
        EXPECT_EQ(response->body, "") << c.path;
    }
    // This carries the same target as the accepted GET below and comes first, so the empty
    // callback_response() proves that a POST is not recorded.
    const auto post = browser.Post("/oauth_callback?oauth_token=t&oauth_verifier=v", "", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 501);
    EXPECT_FALSE(server.callback_response().has_value());

    const auto callback = browser.Get("/oauth_callback?oauth_token=t&oauth_verifier=v");
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->status, 200);
    EXPECT_EQ(callback->body, OAUTH_CALLBACK_PAGE);
    EXPECT_EQ(server.callback_response(), "/oauth_callback?oauth_token=t&oauth_verifier=v");
    server.shutdown();
}

TEST(OAuthCallbackServer, ATakenPortFailsAtStart) {
    // The holder's bound socket keeps the port taken, so it has to live until the constructor has
    // thrown.
    httplib::Server holder;
    const int port = holder.bind_to_any_port("127.0.0.1");
    EXPECT_THROW(StoppableHTTPServer("127.0.0.1", port), std::exception);
}

}  // namespace
}  // namespace larkbox
