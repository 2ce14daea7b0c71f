#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/output.h"
#include "desktop/page_queues.h"

namespace larkbox::desktop {

// A progress bar line ("[###   ]  3/10") as an event for the task of the
// calling thread ("unknown" when it runs none); absent for other lines.
std::optional<ProgressEvent> parse_progress_line(std::string_view line);

// Offers a line to the progress detector: a bar line becomes an event on the
// progress queue.
void maybe_emit_progress(PageQueues& queues, std::string_view line);

// A text sink that splits what it is given into lines for the page: each
// carriage return ends a line too, so every redraw of a progress bar is a
// line of its own. Usable as standard output or error from any thread.
class LineBuffer : public OutputSink {
public:
    explicit LineBuffer(PageQueues& queues, std::string prefix = {}, std::shared_ptr<OutputSink> tee = nullptr);

    // Takes UTF-8 text (ill-formed bytes become U+FFFD); returns the number
    // of characters taken in.
    std::size_t write_text(std::string_view bytes);
    void write(std::string_view text) override { write_text(text); }
    // Emits what is pending as a line. The tee is not flushed.
    void flush() override;
    bool is_terminal() const override { return false; }

private:
    void emit(std::string line);

    PageQueues& queues_;
    std::string prefix_;
    std::shared_ptr<OutputSink> tee_;
    std::mutex mutex_;
    std::string pending_;
};

// A std::ostream over a line buffer, as a progress bar's stream.
std::shared_ptr<std::ostream> make_line_buffer_stream(std::shared_ptr<LineBuffer> buffer);

}  // namespace larkbox::desktop
