#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace larkbox {

struct ServerSentEvent {
    std::string event;  // "message" when the stream names no type
    std::string data;
};

// Returns false to stop the stream.
using ServerSentEventHandler = std::function<bool(const ServerSentEvent&)>;

// Splits a text/event-stream body, fed in arbitrary pieces, into events as
// the HTML standard defines them. Comments, `id` and `retry` are ignored; an
// event cut off by the end of the stream is never handed out.
class ServerSentEventParser {
public:
    explicit ServerSentEventParser(ServerSentEventHandler on_event) : on_event_(std::move(on_event)) {}

    // False once the handler asked to stop; nothing more is handed out then.
    bool feed(std::string_view bytes);
    bool stopped() const { return stopped_; }

private:
    bool feed_lines(std::string_view bytes);
    void take_line(std::string_view line);
    void dispatch();

    ServerSentEventHandler on_event_;
    std::string start_probe_;
    std::string line_;
    std::string event_type_;
    std::string data_;
    bool has_data_ = false;
    bool after_cr_ = false;
    bool at_start_ = true;
    bool stopped_ = false;
};

}  // namespace larkbox
