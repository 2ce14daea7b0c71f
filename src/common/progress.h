#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace larkbox {

// Where a progress bar draws: a stream, or null for standard output.
using ProgressStream = std::shared_ptr<std::ostream>;
using ProgressOutputProvider = std::function<ProgressStream()>;

// Default provider: standard output on an interactive terminal without
// --verbose; otherwise a sink whose content nobody reads.
ProgressStream get_progress_output();

// Replaces the process-wide provider; returns the previous one. An empty
// function restores the default.
ProgressOutputProvider set_progress_output_provider(ProgressOutputProvider provider);

// Asks the installed provider for a stream.
ProgressStream current_progress_output();

// The text of one bar line: "  [####      ]  4/10" (no total: "  [...]  4").
std::string format_progress_line(std::int64_t position, std::optional<std::int64_t> total);

// A text progress bar redrawn in place. Takes its stream from the provider
// installed when it is created; the destructor ends the line.
class ProgressBar {
public:
    explicit ProgressBar(std::optional<std::int64_t> total);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void advance(std::int64_t steps = 1);
    // A short text drawn after the count ("rate limit: going on in 12:30");
    // empty removes it. Redraws only when the text changes.
    void set_note(std::string note);
    void finish();
    std::int64_t position() const { return position_; }

private:
    void draw(char lead);

    std::optional<std::int64_t> total_;
    std::int64_t position_ = 0;
    std::string note_;
    std::size_t drawn_note_size_ = 0;
    ProgressStream stream_;
    bool finished_ = false;
};

}  // namespace larkbox
