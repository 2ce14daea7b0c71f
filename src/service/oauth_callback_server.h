#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace larkbox {

class EvernoteOAuthClient;

enum class HTTPCode { OK = 200, NOT_FOUND = 404 };

// A small HTTP server that waits, on its own thread, for the browser's
// redirect to /oauth_callback?... It answers nothing else, logs no request,
// and is always shut down and joined when it goes out of scope.
class StoppableHTTPServer {
public:
    // Binds at once; fails when the address cannot be had (port taken).
    StoppableHTTPServer(const std::string& host, int port);
    ~StoppableHTTPServer();
    StoppableHTTPServer(const StoppableHTTPServer&) = delete;
    StoppableHTTPServer& operator=(const StoppableHTTPServer&) = delete;

    void serve_in_background();
    void shutdown();
    // The path and query of the latest callback, absent until one arrives.
    std::optional<std::string> callback_response() const;

private:
    void install_callback_handler();

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::optional<std::string> callback_response_;
};

// The OAuth round trip through the user's browser and the local callback server.
class EvernoteOAuthCallbackHandler {
public:
    EvernoteOAuthCallbackHandler(EvernoteOAuthClient& oauth_client, int oauth_port, std::string server_host);

    // The authorization page for the callback "http://{host}:{port}/oauth_callback".
    std::string get_oauth_url();
    // Listens until the browser comes back, then exchanges the callback for the token.
    std::string wait_for_token();

private:
    EvernoteOAuthClient& client_;
    int server_port_;
    std::string server_host_;
};

// The body of the page the browser shows after the redirect.
inline constexpr const char* OAUTH_CALLBACK_PAGE =
    "<html><head><title>OAuth Callback</title></head><body>You can close this tab now...</body></html>";

}  // namespace larkbox
