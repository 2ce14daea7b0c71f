#include "service/oauth_callback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <utility>

#include <fmt/format.h>
#include <httplib.h>

#include "common/errors.h"
#include "common/interrupt.h"
#include "service/service_assets.h"
#include "common/terminal.h"
#include "service/evernote_oauth_client.h"
#include "service/oauth_signer.h"

namespace larkbox::service {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);
// The '?' belongs to the prefix, so a request for the bare path without a query is answered 404.
constexpr const char* kCallbackPrefix = "/oauth_callback?";

}  // namespace

StoppableHTTPServer::StoppableHTTPServer(const std::string& host, int port, std::string request_token)
    : request_token_(std::move(request_token)), server_(std::make_unique<httplib::Server>()) {
    install_callback_handler();
    // Reuse the address but never share the port: another program already
    // listening there must make our start fail, not split the callbacks.
    server_->set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (!server_->bind_to_port(host, port))
        throw ConnectionError(
            fmt::format("Could not listen on {}:{} for the OAuth callback; the port may be in use (choose another with "
                        "--oauth-port).",
                        host, port));
}

// A std::thread destroyed while still joinable would terminate the program.
StoppableHTTPServer::~StoppableHTTPServer() { shutdown(); }

void StoppableHTTPServer::install_callback_handler() {
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        if (request.target.rfind(kCallbackPrefix, 0) != 0) {
            response.status = static_cast<int>(HTTPCode::NOT_FOUND);
            return;
        }
        const auto query = parse_form_encoded(request.target.substr(std::string_view(kCallbackPrefix).size()));
        const auto token = query.find("oauth_token");
        if (token != query.end() && token->second != request_token_) {
            response.status = static_cast<int>(HTTPCode::BAD_REQUEST);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            callback_response_ = request.target;
        }
        response.status = static_cast<int>(HTTPCode::OK);
        response.set_content(std::string(oauth_callback_html()), OAUTH_CALLBACK_PAGE_TYPE);
    });
    const auto not_implemented = [](const httplib::Request&, httplib::Response& response) { response.status = 501; };
    server_->Post(".*", not_implemented);
    server_->Put(".*", not_implemented);
    server_->Patch(".*", not_implemented);
    server_->Delete(".*", not_implemented);
    server_->Options(".*", not_implemented);
}

void StoppableHTTPServer::serve_in_background() {
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        listen_ended_ = true;
    });
    // A stop before the server runs would be lost, and the listen then never
    // ends: return only once it runs (or has given up).
    while (!server_->is_running() && !listen_ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void StoppableHTTPServer::shutdown() {
    if (std::exchange(shut_down_, true)) return;
    // Only a running server closes its socket on stop: one that never
    // served would keep the port for the life of the process.
    if (!thread_.joinable()) serve_in_background();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::optional<std::string> StoppableHTTPServer::callback_response() const {
    std::lock_guard lock(mutex_);
    return callback_response_;
}

std::string callback_listen_host(const std::string& server_host) {
    if (is_inside_docker()) return "0.0.0.0";
    in_addr v4{};
    const bool loopback = server_host == "localhost" || server_host == "::1" ||
                          (::inet_pton(AF_INET, server_host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127);
    if (!loopback)
        throw ProgramTerminatedError(
            fmt::format("The OAuth callback server listens on this computer's loopback only, which '{}' is not: give "
                        "--oauth-host as localhost, 127.0.0.1 or ::1.",
                        server_host));
    return server_host;
}

EvernoteOAuthCallbackHandler::EvernoteOAuthCallbackHandler(EvernoteOAuthClient& oauth_client, int oauth_port,
                                                           std::string server_host)
    : client_(oauth_client), server_port_(oauth_port), server_host_(std::move(server_host)) {}

std::string EvernoteOAuthCallbackHandler::get_oauth_url() {
    (void)callback_listen_host(server_host_);  // refuse an unusable host before the browser opens
    return client_.get_authorize_url(fmt::format("http://{}:{}/oauth_callback", server_host_, server_port_));
}

std::string EvernoteOAuthCallbackHandler::wait_for_token(std::chrono::seconds limit, const StopCheck& stop) {
    std::optional<std::string> callback;
    {
        StoppableHTTPServer server(callback_listen_host(server_host_), server_port_, client_.request_token());
        server.serve_in_background();
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!(callback = server.callback_response())) {
            if (stop && stop()) throw InterruptedError();
            if (std::chrono::steady_clock::now() >= deadline)
                throw ProgramTerminatedError(fmt::format(
                    "The browser did not come back from the sign-in page within {} minutes; sign in again.",
                    std::chrono::duration_cast<std::chrono::minutes>(limit).count()));
            std::this_thread::sleep_for(kPollInterval);
        }
    }  // shut down and joined here, and on every way out
    return client_.get_access_token(*callback);
}

}  // namespace larkbox::service
