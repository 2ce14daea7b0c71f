#include "fake-service/sync_event_routes.h"

#include <shared_mutex>

#include "fake-service/bearer_tokens.h"
#include "fake-service/latency.h"
#include "fake-service/request_record.h"
#include "fake-service/sync_items.h"
#include "fake-service/tokens.h"

namespace larkbox::fake {

namespace {

using nlohmann::json;

std::string event(const std::string& type, const json& data) {
    return "event: " + type + "\ndata: " + data.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
}

void refuse(httplib::Response& response, int status, const std::string& why) {
    response.status = status;
    response.set_content(json{{"error", why}}.dump(), "application/json");
}

std::optional<std::int64_t> last_connection(const httplib::Request& request) {
    try {
        std::size_t used = 0;
        const std::string text = request.get_param_value("lastConnection");
        const std::int64_t value = std::stoll(text, &used);
        if (used != text.size()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string stream_body(const std::string& connection_id, const std::vector<json>& items) {
    std::string body = event("connection", {{"connectionId", connection_id}});
    for (std::size_t at = 0; at < items.size(); at += sync_event_batch) {
        const auto end = items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), at + sync_event_batch));
        body += event("sync", json(std::vector<json>(items.begin() + static_cast<std::ptrdiff_t>(at), end)));
    }
    body += event("complete", {{"documentCount", items.size()}});
    return body + event("close", json::object());
}

void serve_events(ServiceState& state, const httplib::Request& request, httplib::Response& response) {
    delay_request(state);
    state.requests.add(describe_request(request));
    const std::string authorization = request.get_header_value("Authorization");
    const std::string bearer = "Bearer ";
    const auto user = authorization.rfind(bearer, 0) == 0
                          ? bearer_token_user(authorization.substr(bearer.size()), now_ms())
                          : std::nullopt;
    if (!user) return refuse(response, 401, "missing, unknown or expired bearer token");
    const auto since = last_connection(request);
    if (!since) return refuse(response, 400, "lastConnection must be a whole number");

    std::vector<json> items;
    {
        const std::shared_lock lock(state.account_mutex);
        if (*user == state.account.user.id) items = items_since(state.account.sync_items, *since);
    }
    response.set_header("Cache-Control", "no-cache");
    response.set_content(stream_body(request.get_param_value("connectionId"), items), "text/event-stream");
}

}  // namespace

void add_sync_event_routes(httplib::Server& server, ServiceState& state) {
    server.Get("/sync/v1/download", [&state](const httplib::Request& request, httplib::Response& response) {
        serve_events(state, request, response);
    });
}

}  // namespace larkbox::fake
