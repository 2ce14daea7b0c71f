/*
 * Routes the program's text to one sink per standard stream, creating the descriptor sink on first
 * use and letting callers swap it. The mutex guards the two slots only: writing happens after it
 * is released, so a sink can be called from several threads at once.
 */
#include "common/output.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace larkbox {

namespace {

class FdSink : public OutputSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}

    void write(std::string_view text) override {
        while (!text.empty()) {
            // The system may take only part of the text; the loop sends the rest.
            ssize_t n = ::write(fd_, text.data(), text.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return;  // a closed stream must not end the program
            }
            text.remove_prefix(static_cast<size_t>(n));
        }
    }

    bool is_terminal() const override { return ::isatty(fd_) == 1; }

private:
    int fd_;
};

struct Sinks {
    std::mutex mutex;
    std::shared_ptr<OutputSink> out;
    std::shared_ptr<OutputSink> err;
};

Sinks& sinks() {
    static Sinks instance;
    return instance;
}

// Returns a shared copy, so a sink replaced during a write lives until that write ends.
std::shared_ptr<OutputSink> sink_of(StdStream stream) {
    Sinks& s = sinks();
    std::lock_guard lock(s.mutex);
    std::shared_ptr<OutputSink>& slot = stream == StdStream::out ? s.out : s.err;
    // Fills a slot that is still unused or was reset with a null sink.
    if (!slot) slot = make_fd_sink(stream == StdStream::out ? 1 : 2);
    return slot;
}

}  // namespace

std::shared_ptr<OutputSink> make_fd_sink(int fd) { return std::make_shared<FdSink>(fd); }

void write_output(StdStream stream, std::string_view text) { sink_of(stream)->write(text); }

void flush_output(StdStream stream) { sink_of(stream)->flush(); }

bool output_is_terminal(StdStream stream) { return sink_of(stream)->is_terminal(); }

std::shared_ptr<OutputSink> install_output_sink(StdStream stream, std::shared_ptr<OutputSink> sink) {
    Sinks& s = sinks();
    std::lock_guard lock(s.mutex);
    std::shared_ptr<OutputSink>& slot = stream == StdStream::out ? s.out : s.err;
    // Null when the stream was not used yet; installing that null again brings back the real
    // stream.
    std::shared_ptr<OutputSink> previous = std::move(slot);
    slot = std::move(sink);
    return previous;
}

}  // namespace larkbox
