/*
 * Draws a text progress bar by writing the same line again after a carriage return. A bar asks the
 * installed provider for its stream once, when it is built; a null stream sends the text to the
 * process-wide standard output sink. The provider sits behind a mutex, while a bar itself has no
 * lock and belongs to one thread at a time.
 */
#include "common/progress.h"

#include <mutex>
#include <ostream>

#include <fmt/format.h>

#include "common/output.h"
#include "common/run_options.h"
#include "common/terminal.h"

namespace larkbox {

namespace {

// Width of the bar between its brackets; format_progress_line scales the position to it.
constexpr int kBarCells = 36;

struct ProviderSlot {
    std::mutex mutex;
    ProgressOutputProvider provider;
};

ProviderSlot& provider_slot() {
    static ProviderSlot slot;
    return slot;
}

}  // namespace

ProgressStream get_progress_output() {
    // A stream without a buffer writes nothing and keeps nothing: a bar over
    // 100,000 notes draws that many lines.
    if (!is_console_interactive() || current_run_options().verbose) return std::make_shared<std::ostream>(nullptr);
    return nullptr;
}

ProgressOutputProvider set_progress_output_provider(ProgressOutputProvider provider) {
    ProviderSlot& slot = provider_slot();
    std::lock_guard lock(slot.mutex);
    ProgressOutputProvider previous = std::move(slot.provider);
    slot.provider = std::move(provider);
    return previous;
}

ProgressStream current_progress_output() {
    // Copied under the lock and called after it is released, so a provider may itself install
    // another one without blocking on the mutex.
    ProgressOutputProvider provider;
    {
        ProviderSlot& slot = provider_slot();
        std::lock_guard lock(slot.mutex);
        provider = slot.provider;
    }
    return provider ? provider() : get_progress_output();
}

std::string format_progress_line(std::int64_t position, std::optional<std::int64_t> total) {
    int filled = 0;
    if (total && *total > 0) {
        // Keeps the cell count within 0..36 even when more steps are reported than the total. At 4
        // of 10, 4 * 36 / 10 gives 14 cells; the printed count stays unclamped.
        std::int64_t clamped = std::min(std::max<std::int64_t>(position, 0), *total);
        filled = static_cast<int>(clamped * kBarCells / *total);
    }
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarCells - filled), ' ');
    if (total) return fmt::format("  [{}]  {}/{}", bar, position, *total);
    return fmt::format("  [{}]  {}", bar, position);
}

ProgressBar::ProgressBar(std::optional<std::int64_t> total) : total_(total), stream_(current_progress_output()) {
    draw('\r');
}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::advance(std::int64_t steps) {
    position_ += steps;
    draw('\r');
}

void ProgressBar::set_note(std::string note) {
    if (note == note_) return;
    note_ = std::move(note);
    draw('\r');
}

void ProgressBar::finish() {
    // The destructor calls this too, so an explicit finish must not end the line twice.
    if (finished_) return;
    finished_ = true;
    draw('\r');
    if (stream_) {
        *stream_ << '\n';
        stream_->flush();
    } else {
        write_output(StdStream::out, "\n");
        flush_output(StdStream::out);
    }
}

void ProgressBar::draw(char lead) {
    std::string line(1, lead);
    line += format_progress_line(position_, total_);
    if (!note_.empty()) line += "  " + note_;
    // Blanks over the rest of a longer note drawn before.
    const std::size_t note_size = note_.empty() ? 0 : note_.size() + 2;
    // Sizes include the two separating blanks: after a 10-byte note (12), a 4-byte one (6) needs 6
    // blanks.
    if (note_size < drawn_note_size_) line.append(drawn_note_size_ - note_size, ' ');
    drawn_note_size_ = note_size;
    if (stream_) {
        *stream_ << line;
        stream_->flush();
    } else {
        write_output(StdStream::out, line);
        flush_output(StdStream::out);
    }
}

}  // namespace larkbox
