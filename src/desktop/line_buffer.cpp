#include "desktop/line_buffer.h"

#include <algorithm>
#include <charconv>
#include <ostream>
#include <regex>
#include <streambuf>

#include "common/utf8.h"
#include "desktop/task_name.h"
#include "service/utf8_repair.h"

namespace larkbox::desktop {

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";

std::string_view trim_end(std::string_view text) {
    const auto end = text.find_last_not_of(kWhiteSpace);
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

std::string_view trim(std::string_view text) {
    text = trim_end(text);
    const auto begin = text.find_first_not_of(kWhiteSpace);
    return begin == std::string_view::npos ? std::string_view{} : text.substr(begin);
}

std::size_t count_characters(std::string_view utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return !is_utf8_continuation(c); }));
}

// The bar text of the progress output: "[", "#"s, "]", then "position/total".
const std::regex& progress_pattern() {
    // At least one "#" is required, so a bar that is still empty gives no event. Compiled once, on
    // first use, since every line is matched against it.
    static const std::regex pattern(R"(\[#+\s*\]\s*(\d+)\s*/\s*(\d+))");
    return pattern;
}

// Refuses a value beyond 64 bits instead of wrapping, and requires that every character was used.
std::optional<std::int64_t> to_int(const std::string& digits) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

class LineBufferStreamBuf : public std::streambuf {
public:
    explicit LineBufferStreamBuf(std::shared_ptr<LineBuffer> buffer) : buffer_(std::move(buffer)) {}

protected:
    // Whole chunks take this path and single characters go through overflow. No put area is ever
    // set, so nothing waits in the stream itself and all buffering stays in LineBuffer.
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        buffer_->write_text(std::string_view(data, static_cast<std::size_t>(count)));
        return count;
    }
    int_type overflow(int_type c) override {
        // An end-of-file argument carries no character to store; not_eof reports success, since
        // returning eof would mark the stream as failed.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        buffer_->write_text(std::string_view(&ch, 1));
        return c;
    }
    int sync() override {
        buffer_->flush();
        return 0;
    }

private:
    std::shared_ptr<LineBuffer> buffer_;
};

// Owns its stream buffer, so that the stream can live in a shared_ptr alone.
class LineBufferStream : public std::ostream {
public:
    explicit LineBufferStream(std::shared_ptr<LineBuffer> buffer)
        : std::ostream(nullptr), streambuf_(std::move(buffer)) {
        // The base class is built before streambuf_ exists, so it starts with a null buffer.
        // Setting the real one here also clears the error state that the null buffer caused.
        rdbuf(&streambuf_);
    }

private:
    LineBufferStreamBuf streambuf_;
};

}  // namespace

std::optional<ProgressEvent> parse_progress_line(std::string_view line) {
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(line.begin(), line.end(), match, progress_pattern())) return std::nullopt;
    const auto current = to_int(match[1].str());
    const auto total = to_int(match[2].str());
    if (!current || !total) return std::nullopt;  // too many digits for a count
    ProgressEvent event;
    event.task = current_task_name().empty() ? "unknown" : current_task_name();
    event.current = *current;
    event.total = *total;
    if (*total > 0) event.percent = std::clamp(static_cast<double>(*current) / static_cast<double>(*total), 0.0, 1.0);
    return event;
}

void maybe_emit_progress(PageQueues& queues, std::string_view line) {
    try {
        if (auto event = parse_progress_line(line)) queues.progress.put(std::move(*event));
    } catch (...) {
        // A progress event is a nicety; the line still reaches the log.
    }
}

LineBuffer::LineBuffer(PageQueues& queues, std::string prefix, std::shared_ptr<OutputSink> tee)
    : queues_(queues), prefix_(std::move(prefix)), tee_(std::move(tee)) {}

std::size_t LineBuffer::write_text(std::string_view bytes) {
    if (bytes.empty()) return 0;
    std::string text = service::repair_utf8(bytes);
    std::replace(text.begin(), text.end(), '\r', '\n');
    if (tee_) {
        try {
            tee_->write(text);
            tee_->flush();
        } catch (...) {
            // A broken console must not stop the task.
        }
    }
    std::lock_guard lock(mutex_);
    pending_ += text;
    std::size_t end = 0;
    while ((end = pending_.find('\n')) != std::string::npos) {
        std::string line(trim_end(std::string_view(pending_).substr(0, end)));
        pending_.erase(0, end + 1);
        if (!line.empty()) emit(std::move(line));
    }
    return count_characters(text);
}

// Ends the line early: "ab", a flush, then "c\n" gives two lines. Unlike in write_text, leading
// white space is cut as well.
void LineBuffer::flush() {
    std::lock_guard lock(mutex_);
    std::replace(pending_.begin(), pending_.end(), '\r', '\n');
    std::string line(trim(pending_));
    pending_.clear();
    if (!line.empty()) emit(std::move(line));
}

// Called with mutex_ held, so it must not call write_text or flush on the same buffer. The
// detector sees the line without the prefix.
void LineBuffer::emit(std::string line) {
    maybe_emit_progress(queues_, line);
    queues_.log.put(prefix_ + line);
}

std::shared_ptr<std::ostream> make_line_buffer_stream(std::shared_ptr<LineBuffer> buffer) {
    return std::make_shared<LineBufferStream>(std::move(buffer));
}

}  // namespace larkbox::desktop
