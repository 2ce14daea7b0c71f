#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace larkbox::service {

struct ServerSentEvent {
    std::string event;  // "message" when the stream names no type
    std::string data;
};

// Returns false to stop the stream.
using ServerSentEventHandler = std::function<bool(const ServerSentEvent&)>;

// The largest line and the largest event (its data lines together) kept in
// memory; a service that never ends a line must not fill it.
inline constexpr std::size_t MAX_EVENT_BYTES = 32 * 1024 * 1024;

// Splits a text/event-stream body, fed in arbitrary pieces, into events as
// the HTML standard defines them. Comments, `id` and `retry` are ignored; an
// event cut off by the end of the stream is never handed out. An event with
// a line or data above `max_event_bytes` is dropped with a warning, and the
// rest of its bytes up to the next blank line are passed over unread.
class ServerSentEventParser {
public:
    explicit ServerSentEventParser(ServerSentEventHandler on_event, std::size_t max_event_bytes = MAX_EVENT_BYTES)
        : on_event_(std::move(on_event)), max_event_bytes_(max_event_bytes) {}

    // False once the handler asked to stop; nothing more is handed out then.
    bool feed(std::string_view bytes);
    bool stopped() const { return stopped_; }

private:
    bool feed_lines(std::string_view bytes);
    void take_line(std::string_view line);
    void dispatch();
    void drop_oversized_event();

    ServerSentEventHandler on_event_;
    std::size_t max_event_bytes_;
    // Inside an event that is being dropped: bytes are skipped up to its end.
    bool dropping_ = false;
    bool dropped_line_has_content_ = false;
    std::string start_probe_;
    std::string line_;
    std::string event_type_;
    std::string data_;
    bool has_data_ = false;
    bool after_cr_ = false;
    bool at_start_ = true;
    bool stopped_ = false;
};

}  // namespace larkbox::service
