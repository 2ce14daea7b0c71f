#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "service/curl_thrift_transport.h"
#include "service/retry.h"
#include "service/server_sent_events.h"

namespace larkbox::service {

struct EventStreamRequest {
    std::string url;
    HttpHeaders headers;  // sent in order, before Accept: text/event-stream
    std::optional<std::string> cafile;
    std::chrono::seconds connect_timeout{30};
    // The longest wait for the next data before the stream counts as dead.
    std::chrono::seconds idle_timeout{30};
    // The longest wait for the next whole event: a stream that keeps sending
    // comments or one endless line is as dead as a silent one.
    std::chrono::seconds event_idle_timeout{300};
    // Looked at several times a second; a stop ends the stream with
    // InterruptedError.
    StopCheck stop = interrupt_requested;
};

// GETs a text/event-stream and hands each event to `on_event` as it arrives,
// until the server ends the stream or the handler returns false (the
// transfer is then aborted and this returns normally). A refused
// connection, a time-out, an error status or a stream cut off midway end
// the call with the error kinds of src/common/errors.h (no whole event for
// event_idle_timeout counts as a dropped connection); errors thrown by the
// handler pass through unchanged.
void stream_server_sent_events(const EventStreamRequest& request, const ServerSentEventHandler& on_event);

}  // namespace larkbox::service
