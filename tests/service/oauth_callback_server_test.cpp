/*
 * Checks the small HTTP server that waits for the browser's OAuth callback, mostly by sending it
 * real requests on a free loopback port. The server is built with the token it expects, serves in
 * the background, and exposes the accepted request target through callback_response(), which stays
 * empty until a valid callback arrives. Other tests cover the choice of listening address, a port
 * already in use, and the release of the port when a wait ends without an answer.
 */
#include "service/oauth_callback_server.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include "common/errors.h"
#include "common/interrupt.h"
#include "service/evernote_oauth_client.h"
#include "service/service_assets.h"
#include "support/net.h"
#include "support/scoped_env.h"

namespace larkbox::service {
namespace {

TEST(OAuthCallbackServer, AnswersOnlyTheCallbackAndKeepsWaitingOtherwise) {
    const int port = test::free_loopback_port();
    StoppableHTTPServer server("127.0.0.1", port, "t");
    server.serve_in_background();
    httplib::Client browser("127.0.0.1", port);

    struct Case {
        const char* path;
        int status;
    };
    // The callback path without a query is treated like any unknown path: 404 with an empty body.
    for (const Case& c : {Case{"/favicon.ico", 404}, Case{"/oauth_callback", 404}, Case{"/", 404}}) {
        const auto response = browser.Get(c.path);
        ASSERT_TRUE(response) << c.path;
        EXPECT_EQ(response->status, c.status) << c.path;
        EXPECT_EQ(response->body, "") << c.path;
    }
    // The path and token are right here, so only the method can be the reason for the refusal.
    const auto post = browser.Post("/oauth_callback?oauth_token=t&oauth_verifier=v", "", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 501);
    EXPECT_FALSE(server.callback_response().has_value());

    // Another page in the browser, with a token of its own: refused, the wait goes on.
    for (const char* forged :
         {"/oauth_callback?oauth_token=forged&oauth_verifier=v", "/oauth_callback?oauth_token=&oauth_verifier=v",
          "/oauth_callback?oauth_token=tt&oauth_verifier=v"}) {
        // The expected token is "t". The value "tt" begins with it, so a comparison by prefix
        // would wrongly accept the last case.
        const auto response = browser.Get(forged);
        ASSERT_TRUE(response) << forged;
        EXPECT_EQ(response->status, 400) << forged;
        EXPECT_FALSE(server.callback_response().has_value()) << forged;
    }

    const auto callback = browser.Get("/oauth_callback?oauth_token=t&oauth_verifier=v");
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->status, 200);
    // A small page of its own, named as a page, that says where to go on.
    EXPECT_EQ(callback->body, oauth_callback_html());
    EXPECT_EQ(callback->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(callback->body.find("<!doctype html>"), std::string::npos);
    EXPECT_NE(callback->body.find("<title>Larkbox"), std::string::npos);
    EXPECT_NE(callback->body.find("close this tab"), std::string::npos);
    // The whole target is kept, path and query, so the verifier can be read from it later.
    EXPECT_EQ(server.callback_response(), "/oauth_callback?oauth_token=t&oauth_verifier=v");
    server.shutdown();
}

TEST(OAuthCallbackServer, TakesADeclineWhichCarriesNoToken) {
    const int port = test::free_loopback_port();
    StoppableHTTPServer server("127.0.0.1", port, "t");
    server.serve_in_background();
    // A decline has no oauth_token to compare, yet it has to end the wait as an accepted callback
    // does.
    const auto response = httplib::Client("127.0.0.1", port).Get("/oauth_callback?oauth_problem=permission_denied");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(server.callback_response(), "/oauth_callback?oauth_problem=permission_denied");
}

TEST(OAuthCallbackServer, ListensOnLoopbackOnlyOutsideAContainer) {
    {
        test::ScopedEnv outside("INSIDE_DOCKER_CONTAINER", std::nullopt);
        for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3", "::1"})
            EXPECT_EQ(callback_listen_host(host), host);
        // Names and addresses that other machines could reach are refused, including the wildcards
        // of IPv4 and IPv6.
        for (const char* host : {"0.0.0.0", "192.168.1.20", "my-laptop.lan", "::"})
            EXPECT_THROW(callback_listen_host(host), ProgramTerminatedError) << host;
    }
    test::ScopedEnv inside("INSIDE_DOCKER_CONTAINER", "");
    // A port published by a container is forwarded to its network interface, not to its loopback,
    // so localhost has to become the wildcard address.
    EXPECT_EQ(callback_listen_host("localhost"), "0.0.0.0");
}

TEST(OAuthCallbackServer, ATakenPortFailsAtStart) {
    httplib::Server holder;
    // The holder never runs its accept loop; binding alone is enough to occupy the port.
    const int port = holder.bind_to_any_port("127.0.0.1");
    // The error has to come from the constructor, before any serving starts.
    EXPECT_THROW(StoppableHTTPServer("127.0.0.1", port, "t"), std::exception);
}

// A sign-in left in the browser, or stopped, ends and gives its port back:
// the next sign-in can listen there again.
TEST(OAuthCallbackServer, AWaitThatEndsUnansweredFreesItsPort) {
    EvernoteOAuthClient client("evernote", "key", "secret");
    const int port = test::free_loopback_port();
    EvernoteOAuthCallbackHandler handler(client, port, "127.0.0.1");
    try {
        // A limit of zero has already passed when the wait begins, so the test does not have to
        // sit through one.
        handler.wait_for_token(std::chrono::seconds(0));
        ADD_FAILURE() << "a wait past its limit must end";
    } catch (const InterruptedError&) {
        ADD_FAILURE() << "not stopped, only past its limit";
    } catch (const ProgramTerminatedError& e) {
        EXPECT_NE(std::string(e.what()).find("sign in again"), std::string::npos) << e.what();
    }
    // The temporary server can bind only if the wait released the port. It is destroyed at the end
    // of the statement, which frees the port for the next wait.
    EXPECT_NO_THROW(StoppableHTTPServer("127.0.0.1", port, "t"));

    // The interrupt is pending before the wait starts, so the wait has to notice an earlier
    // request as well.
    request_interrupt();
    EXPECT_THROW(handler.wait_for_token(), InterruptedError);
    // Cleared so that the pending interrupt does not reach code that runs later.
    clear_interrupt();
    EXPECT_NO_THROW(StoppableHTTPServer("127.0.0.1", port, "t"));
}

}  // namespace
}  // namespace larkbox::service
