#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/interrupt.h"

namespace httplib {
class Server;
}

namespace larkbox::service {

class EvernoteOAuthClient;

// How long a sign-in waits for the browser to come back.
inline constexpr std::chrono::seconds OAUTH_WAIT_LIMIT = std::chrono::minutes(10);

enum class HTTPCode { OK = 200, BAD_REQUEST = 400, NOT_FOUND = 404 };

// A small HTTP server that waits, on its own thread, for the browser's
// redirect to /oauth_callback?... It answers nothing else, logs no request,
// and is always shut down and joined when it goes out of scope.
class StoppableHTTPServer {
public:
    // Binds at once; fails when the address cannot be had (port taken).
    // A callback whose oauth_token is not `request_token` is answered 400
    // and does not end the wait: any page open in the browser can send one.
    // A callback without oauth_token (a declined authorization) is taken.
    StoppableHTTPServer(const std::string& host, int port, std::string request_token);
    ~StoppableHTTPServer();
    StoppableHTTPServer(const StoppableHTTPServer&) = delete;
    StoppableHTTPServer& operator=(const StoppableHTTPServer&) = delete;

    void serve_in_background();
    void shutdown();
    // The path and query of the latest callback, absent until one arrives.
    std::optional<std::string> callback_response() const;

private:
    void install_callback_handler();

    std::string request_token_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> listen_ended_ = false;
    bool shut_down_ = false;
    mutable std::mutex mutex_;
    std::optional<std::string> callback_response_;
};

// The OAuth round trip through the user's browser and the local callback server.
class EvernoteOAuthCallbackHandler {
public:
    EvernoteOAuthCallbackHandler(EvernoteOAuthClient& oauth_client, int oauth_port, std::string server_host);

    // The authorization page for the callback "http://{host}:{port}/oauth_callback".
    std::string get_oauth_url();
    // Listens until the browser comes back, then exchanges the callback for
    // the token. A sign-in left in the browser ends after `limit` with
    // ProgramTerminatedError, a stop (`stop` answers true) within moments
    // with InterruptedError; either way the port is free again.
    std::string wait_for_token(std::chrono::seconds limit = OAUTH_WAIT_LIMIT,
                               const StopCheck& stop = interrupt_requested);

private:
    EvernoteOAuthClient& client_;
    int server_port_;
    std::string server_host_;
};

// Where the callback server listens for the callback address's `server_host`:
// on every interface inside a container (the browser comes in through a
// published port), else on the host itself, which must then be a loopback
// name or address (ProgramTerminatedError otherwise): no one else on the
// network may reach the callback.
std::string callback_listen_host(const std::string& server_host);

// The content type of the page the browser shows after the redirect
// (service/assets/oauth_callback.html).
inline constexpr const char* OAUTH_CALLBACK_PAGE_TYPE = "text/html; charset=utf-8";

}  // namespace larkbox::service
