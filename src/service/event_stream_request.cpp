#include "service/event_stream_request.h"

#include <exception>

#include <fmt/format.h>

#include "service/curl_handle.h"

namespace larkbox {
namespace {

struct StreamState {
    ServerSentEventParser parser;
    std::exception_ptr handler_error;
};

size_t receive(char* data, size_t size, size_t count, void* target) {
    auto* state = static_cast<StreamState*>(target);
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

    StreamState state{ServerSentEventParser(on_event), nullptr};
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
    if (request.cafile) {
        curl.set(CURLOPT_CAINFO, request.cafile->c_str());
        curl.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    const CURLcode code = curl_easy_perform(curl.get());
    if (state.handler_error) std::rethrow_exception(state.handler_error);
    if (code == CURLE_WRITE_ERROR && state.parser.stopped()) return;
    if (code != CURLE_OK) raise_curl_error(code, curl, fmt::format("Sync events stream {} failed", request.url));
}

}  // namespace larkbox
