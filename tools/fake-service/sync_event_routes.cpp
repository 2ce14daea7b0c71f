/*
 * Answers a sync download with a server-sent event stream. A request is delayed and logged, then
 * its bearer token and start time are checked, and the matching items are copied out of the
 * account. A normal answer is built as one complete string, while two of the stream faults use a
 * provider that produces data piece by piece. Other faults alter or cut short the normal string.
 */
#include "fake-service/sync_event_routes.h"

#include <chrono>
#include <shared_mutex>
#include <thread>

#include "fake-service/bearer_tokens.h"
#include "fake-service/latency.h"
#include "fake-service/request_record.h"
#include "fake-service/sync_items.h"
#include "fake-service/tokens.h"

namespace larkbox::fake {

namespace {

using nlohmann::json;

std::string event(const std::string& type, const json& data) {
    // The compact dump escapes line breaks inside strings, so the data stays on one "data:" line;
    // the blank line ends the event. Invalid UTF-8 is replaced, because dump would otherwise throw
    // on it.
    return "event: " + type + "\ndata: " + data.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
}

void refuse(httplib::Response& response, int status, const std::string& why) {
    response.status = status;
    response.set_content(json{{"error", why}}.dump(), "application/json");
}

// A missing, non-numeric or overflowing value makes stoll throw and ends as nullopt. stoll also
// stops quietly at the first foreign character, so "12abc" is caught by comparing the length used.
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

using StreamFault = Faults::EventStreamFault;

// A sync item whose instance holds a value nested `depth` levels deep,
// written as text: building it as a JSON value would recurse as deep.
std::string deep_item_event(int depth) {
    std::string data = R"([{"operation": 1, "updated": 1, "instance": {"type": 1, "deep": )";
    // A negative depth counts as 0; converted to size_t directly it would become a huge length.
    data.append(static_cast<std::size_t>(std::max(depth, 0)), '[');
    data.append(static_cast<std::size_t>(std::max(depth, 0)), ']');
    return "event: sync\ndata: " + data + "}}]\n\n";
}

// Splits the items into batches: 25 items give sync events of 10, 10 and 5. The extra deep item
// goes before them and is not included in documentCount.
std::string stream_body(const std::string& connection_id, const std::vector<json>& items, const StreamFault& fault) {
    std::string body = event("connection", {{"connectionId", connection_id}});
    if (fault.kind == StreamFault::Kind::deep_item) body += deep_item_event(fault.amount);
    int batches = 0;
    for (std::size_t at = 0; at < items.size(); at += sync_event_batch) {
        // With amount 2 and 35 items, two batches are sent and the third pass returns, without a
        // "complete" or "close" event.
        if (fault.kind == StreamFault::Kind::drop_after_batches && batches++ >= fault.amount) return body;
        const auto end = items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), at + sync_event_batch));
        body += event("sync", json(std::vector<json>(items.begin() + static_cast<std::ptrdiff_t>(at), end)));
    }
    // Reached when there were no more batches than the fault allows; the stream must still break
    // off without its closing events.
    if (fault.kind == StreamFault::Kind::drop_after_batches) return body;
    body += event("complete", {{"documentCount", items.size()}});
    return body + event("close", json::object());
}

// Streams that never end on their own: the same piece again and again
// until the client leaves, for at most a minute.
void serve_endless(httplib::Response& response, const StreamFault& fault) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    const bool comments = fault.kind == StreamFault::Kind::comments_only;
    // httplib calls the provider repeatedly after this function has returned, so everything it
    // needs is captured by value. `started` lives in the lambda and carries over from one call to
    // the next.
    response.set_chunked_content_provider(
        "text/event-stream", [give_up, comments, started = false](std::size_t, httplib::DataSink& sink) mutable {
            if (std::chrono::steady_clock::now() > give_up) {
                sink.done();
                return true;
            }
            std::string piece;
            if (comments) {
                // A line starting with a colon is a comment in an event stream: it keeps the
                // connection busy without delivering an event.
                piece = ": still here\n";
            } else {
                // Only the first piece opens the data line. Later ones add 64 KiB without a line
                // break, so the client never sees the line end.
                piece = started ? "" : "event: sync\ndata: ";
                piece.append(64 * 1024, 'x');
            }
            started = true;
            // A failed write means the client is gone; returning false ends the stream before the
            // minute is up.
            if (!sink.write(piece.data(), piece.size())) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(comments ? 50 : 5));
            return true;
        });
}

void serve_events(ServiceState& state, const httplib::Request& request, httplib::Response& response) {
    delay_request(state);
    state.requests.add(describe_request(request));
    const std::string authorization = request.get_header_value("Authorization");
    const std::string bearer = "Bearer ";
    // Matches the prefix only at position 0, with exact case; any other scheme counts as having no
    // token and gets 401.
    const auto user = authorization.rfind(bearer, 0) == 0
                          ? bearer_token_user(authorization.substr(bearer.size()), now_ms())
                          : std::nullopt;
    if (!user) return refuse(response, 401, "missing, unknown or expired bearer token");
    const auto since = last_connection(request);
    if (!since) return refuse(response, 400, "lastConnection must be a whole number");

    std::vector<json> items;
    {
        // The lock covers only the copying of the items, so an edit need not wait while the answer
        // is built and sent.
        const std::shared_lock lock(state.account_mutex);
        if (*user == state.account.user.id) items = items_since(state.account.sync_items, *since);
    }
    response.set_header("Cache-Control", "no-cache");
    // Asked for only after the 401 and 400 checks, so a refused request does not reach the fault
    // settings.
    const StreamFault fault = state.faults.event_stream();
    if (fault.kind == StreamFault::Kind::comments_only || fault.kind == StreamFault::Kind::endless_line)
        return serve_endless(response, fault);
    response.set_content(stream_body(request.get_param_value("connectionId"), items, fault), "text/event-stream");
}

}  // namespace

// The handler keeps a reference to `state`, which must therefore outlive the server.
void add_sync_event_routes(httplib::Server& server, ServiceState& state) {
    server.Get("/sync/v1/download", [&state](const httplib::Request& request, httplib::Response& response) {
        serve_events(state, request, response);
    });
}

}  // namespace larkbox::fake
