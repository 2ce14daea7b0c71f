#include "fake-service/control_routes.h"

#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include "fake-service/account_edits.h"
#include "fake-service/sync_items.h"

namespace larkbox::fake {

namespace {

constexpr const char* json_type = "application/json";

// An empty body counts as {} and so clears the faults. Faults::replace throws before it changes
// anything, so after a 400 the earlier set is still in force.
void set_faults(ServiceState& state, const httplib::Request& request, httplib::Response& response) {
    try {
        const auto faults = nlohmann::json::parse(request.body.empty() ? std::string("{}") : request.body);
        state.faults.replace(faults);
        response.set_content(state.faults.to_json().dump(), json_type);
    } catch (const std::exception& e) {
        response.status = 400;
        response.set_content(nlohmann::json{{"error", e.what()}}.dump(), json_type);
    }
}

void edit_account(ServiceState& state, const httplib::Request& request, httplib::Response& response) {
    try {
        const auto edits = nlohmann::json::parse(request.body);
        // Exclusive, whereas Thrift calls hold this mutex shared, so no call sees a half-applied
        // edit. Parsing comes first to keep bad JSON from holding up those calls.
        const std::unique_lock lock(state.account_mutex);
        response.set_content(apply_edits(state.account, edits, state.service_url).dump(), json_type);
    } catch (const std::exception& e) {
        response.status = 400;
        response.set_content(nlohmann::json{{"error", e.what()}}.dump(), json_type);
    }
}

void give_token(const ServiceState& state, const httplib::Request& request, httplib::Response& response) {
    const std::string name = request.get_param_value("user");
    const edam::User* user = name.empty() ? &state.account.user : state.account.find_user(name);
    if (!user) {
        response.status = 404;
        response.set_content("no user named " + name + "\n", "text/plain");
        return;
    }
    const std::string expired = request.get_param_value("expired");
    const std::string days = request.get_param_value("days");
    if (!days.empty()) {
        // A sign-in near its end: `days` (a decimal, may be fractional) from now.
        const auto lifetime = static_cast<std::int64_t>(std::stod(days) * 24 * 3600 * 1000);
        response.set_content(state.account_token_expiring(user->id, lifetime), "text/plain");
        return;
    }
    response.set_content(state.account_token(user->id, expired == "1" || expired == "true"), "text/plain");
}

}  // namespace

void add_control_routes(httplib::Server& server, ServiceState& state) {
    server.Post("/_fake/faults", [&state](const httplib::Request& request, httplib::Response& response) {
        set_faults(state, request, response);
    });
    server.Get("/_fake/faults", [&state](const httplib::Request&, httplib::Response& response) {
        response.set_content(state.faults.to_json().dump(), json_type);
    });
    server.Get("/_fake/requests", [&state](const httplib::Request&, httplib::Response& response) {
        response.set_content(state.requests.to_json().dump(2, ' ', false, nlohmann::json::error_handler_t::replace),
                             json_type);
    });
    server.Delete("/_fake/requests", [&state](const httplib::Request&, httplib::Response& response) {
        state.requests.clear();
        response.set_content("[]", json_type);
    });
    server.Post("/_fake/edit", [&state](const httplib::Request& request, httplib::Response& response) {
        edit_account(state, request, response);
    });
    server.Get("/_fake/tasks", [&state](const httplib::Request&, httplib::Response& response) {
        const std::shared_lock lock(state.account_mutex);
        response.set_content(current_tasks(state.account.sync_items).dump(), json_type);
    });
    server.Get("/_fake/token", [&state](const httplib::Request& request, httplib::Response& response) {
        give_token(state, request, response);
    });
}

}  // namespace larkbox::fake
