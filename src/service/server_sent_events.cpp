/*
 * Cuts a byte stream into lines and the lines into events, keeping all progress in members so that
 * a piece may end at any byte. feed deals with a leading byte order mark, feed_lines finds the
 * line ends, take_line gathers the fields, and a blank line makes dispatch call the handler.
 */
#include "service/server_sent_events.h"

#include "common/log.h"

namespace larkbox::service {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

Logger logger() { return get_logger("evernote_client"); }

}  // namespace

bool ServerSentEventParser::feed(std::string_view bytes) {
    if (!at_start_) return feed_lines(bytes);
    // A byte order mark may open the stream; it may arrive split.
    start_probe_.append(bytes);
    // One or two bytes that could begin the mark are held back. If the next ones do not complete
    // it, all of them are passed on as ordinary text.
    if (start_probe_.size() < BYTE_ORDER_MARK.size() && BYTE_ORDER_MARK.starts_with(start_probe_)) return true;
    at_start_ = false;
    const std::string probe = std::move(start_probe_);
    std::string_view rest(probe);
    if (rest.starts_with(BYTE_ORDER_MARK)) rest.remove_prefix(BYTE_ORDER_MARK.size());
    return feed_lines(rest);
}

bool ServerSentEventParser::feed_lines(std::string_view bytes) {
    for (char ch : bytes) {
        if (stopped_) break;
        // CR LF is one line end, even when the two arrive in separate pieces. Without this the LF
        // would count as a blank line and hand out the event too early.
        if (after_cr_) {
            after_cr_ = false;
            if (ch == '\n') continue;
        }
        if (ch == '\r' || ch == '\n') {
            after_cr_ = ch == '\r';
            if (dropping_) {
                // Skipped up to the blank line that ends the dropped event.
                if (!dropped_line_has_content_) dropping_ = false;
                dropped_line_has_content_ = false;
                continue;
            }
            take_line(line_);
            line_.clear();
        } else if (dropping_) {
            dropped_line_has_content_ = true;
        } else {
            line_.push_back(ch);
            // Line and collected data are counted together, so many short data lines reach the
            // limit just as one endless line does.
            if (line_.size() + data_.size() > max_event_bytes_) drop_oversized_event();
        }
    }
    return !stopped_;
}

void ServerSentEventParser::take_line(std::string_view line) {
    if (line.empty()) {
        dispatch();
        return;
    }
    if (line.front() == ':') return;
    const std::size_t colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    // Only one blank is removed: "data:  x" yields " x".
    if (value.starts_with(' ')) value.remove_prefix(1);
    if (name == "event") {
        event_type_ = value;
    } else if (name == "data") {
        data_.append(value);
        data_.push_back('\n');
        has_data_ = true;
    }
}

void ServerSentEventParser::drop_oversized_event() {
    logger().warning("A sync event larger than {} bytes was skipped", max_event_bytes_);
    dropping_ = true;
    // The byte that broke the limit belongs to a line with content, so the end of that line must
    // not pass for the blank line that ends the event.
    dropped_line_has_content_ = true;
    line_.clear();
    line_.shrink_to_fit();
    data_.clear();
    data_.shrink_to_fit();
    event_type_.clear();
    has_data_ = false;
}

void ServerSentEventParser::dispatch() {
    if (!has_data_) {
        event_type_.clear();
        return;
    }
    ServerSentEvent event{event_type_.empty() ? "message" : event_type_, std::move(data_)};
    // Each data line added a newline; the last one goes, so "a" and "b" arrive as "a\nb".
    event.data.pop_back();
    // A moved-from string has no guaranteed content, so it is cleared explicitly before the next
    // event.
    data_.clear();
    event_type_.clear();
    has_data_ = false;
    if (!on_event_(event)) stopped_ = true;
}

}  // namespace larkbox::service
