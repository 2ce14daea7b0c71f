#include "service/event_stream_request.h"

#include <chrono>
#include <exception>

#include <fmt/format.h>

#include "common/errors.h"
#include "service/curl_handle.h"

namespace larkbox::service {
namespace {

using Clock = std::chrono::steady_clock;

struct StreamState {
    ServerSentEventParser parser;
    std::exception_ptr handler_error;
    const EventStreamRequest* request = nullptr;
    // Starts at construction, so the first event gets the full event_idle_timeout too.
    Clock::time_point last_event = Clock::now();
    bool stopped = false;
    bool no_events = false;
};

// libcurl calls this several times a second even while nothing arrives.
int check_progress(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* state = static_cast<StreamState*>(target);
    // An empty stop function counts as no stop request. A non-zero return from this callback makes
    // libcurl abort the transfer.
    if (state->request->stop && state->request->stop()) {
        state->stopped = true;
        return 1;
    }
    if (Clock::now() - state->last_event > state->request->event_idle_timeout) {
        state->no_events = true;
        return 1;
    }
    return 0;
}

size_t receive(char* data, size_t size, size_t count, void* target) {
    auto* state = static_cast<StreamState*>(target);
    // An exception must not unwind through libcurl's C code, so it is kept here and rethrown once
    // the transfer has returned.
    try {
        if (!state->parser.feed(std::string_view(data, size * count))) return 0;
    } catch (...) {
        state->handler_error = std::current_exception();
        return 0;
    }
    return size * count;
}

}  // namespace

void stream_server_sent_events(const EventStreamRequest& request, const ServerSentEventHandler& on_event) {
    CurlHandle curl;
    CurlHeaderList headers;
    for (const auto& [name, value] : request.headers) headers.append(fmt::format("{}: {}", name, value));
    headers.append("Accept: text/event-stream");

    StreamState state{ServerSentEventParser(nullptr), nullptr, &request};
    state.parser = ServerSentEventParser([&state, &on_event](const ServerSentEvent& event) {
        state.last_event = Clock::now();
        return on_event(event);
    });
    curl.set(CURLOPT_URL, request.url.c_str());
    curl.set(CURLOPT_HTTPGET, 1L);
    curl.set(CURLOPT_HTTPHEADER, headers.get());
    curl.set(CURLOPT_FAILONERROR, 1L);
    curl.set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count()));
    // Less than one byte in idle_timeout seconds ends the transfer.
    curl.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl.set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.idle_timeout.count()));
    curl.set(CURLOPT_WRITEFUNCTION, &receive);
    curl.set(CURLOPT_WRITEDATA, &state);
    curl.set(CURLOPT_NOPROGRESS, 0L);
    curl.set(CURLOPT_XFERINFOFUNCTION, &check_progress);
    curl.set(CURLOPT_XFERINFODATA, &state);
    if (request.cafile) {
        curl.set(CURLOPT_CAINFO, request.cafile->c_str());
        curl.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    const CURLcode code = curl_easy_perform(curl.get());
    if (state.handler_error) std::rethrow_exception(state.handler_error);
    if (state.stopped) throw InterruptedError();
    if (state.no_events)
        throw ConnectionError(
            fmt::format("Sync events stream {} sent no whole event for {} s; run the sync again later", request.url,
                        request.event_idle_timeout.count()));
    if (code == CURLE_WRITE_ERROR && state.parser.stopped()) return;
    if (code != CURLE_OK) raise_curl_error(code, curl, fmt::format("Sync events stream {} failed", request.url));
}

}  // namespace larkbox::service
