/*
 * Sends what the process prints into the page's log queue while at least one capture is active. An
 * OutputCapture registers a Target with two line buffers at one process-wide router. The first
 * registration swaps in routing sinks and a progress provider, which look up the fitting Target
 * when used; removing the last one puts the earlier ones back. A mutex guards the list, and
 * Targets are shared pointers, so a write under way keeps its buffers alive while its capture
 * ends.
 */
#include "desktop/output_capture.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace larkbox::desktop {

struct OutputCapture::Target {
    std::thread::id owner;
    // Not owned: the queues must outlive the capture.
    PageQueues* queues;
    std::shared_ptr<OutputSink> tee_out;
    std::shared_ptr<LineBuffer> out;
    std::shared_ptr<LineBuffer> err;
};

namespace {

using Target = OutputCapture::Target;

// The captures that are active, in the order they began, and what was
// installed before the first of them. The process-wide sinks route every
// write through here while any capture is active.
class CaptureRouter {
public:
    static CaptureRouter& instance() {
        static CaptureRouter router;
        return router;
    }

    void add(std::shared_ptr<Target> target);
    void remove(const std::shared_ptr<Target>& target);
    // The calling thread's own capture, else the one made last; null when none is active.
    std::shared_ptr<Target> current() const;
    // What was installed before the captures, for a write that comes too late.
    std::shared_ptr<OutputSink> outer(StdStream stream) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Target>> targets_;
    std::shared_ptr<OutputSink> outer_out_;
    std::shared_ptr<OutputSink> outer_err_;
    ProgressOutputProvider outer_provider_;
};

class RoutedSink : public OutputSink {
public:
    explicit RoutedSink(StdStream stream) : stream_(stream) {}

    void write(std::string_view text) override {
        // The lookup releases the router's mutex before the buffer is written, so a slow write
        // does not hold up captures that begin or end.
        if (const auto target = CaptureRouter::instance().current())
            (stream_ == StdStream::out ? target->out : target->err)->write(text);
        else
            CaptureRouter::instance().outer(stream_)->write(text);
    }
    void flush() override {
        if (const auto target = CaptureRouter::instance().current())
            (stream_ == StdStream::out ? target->out : target->err)->flush();
    }
    bool is_terminal() const override { return false; }

private:
    StdStream stream_;
};

// Gives a bar a line buffer of its own, so its unfinished line does not mix with text waiting in
// the capture's out buffer.
ProgressStream routed_progress_output() {
    const auto target = CaptureRouter::instance().current();
    if (!target) return get_progress_output();
    return make_line_buffer_stream(std::make_shared<LineBuffer>(*target->queues, std::string{}, target->tee_out));
}

void CaptureRouter::add(std::shared_ptr<Target> target) {
    std::lock_guard lock(mutex_);
    // A later capture must not save again: it would store the routing sinks as the earlier ones,
    // and a write without a capture would then call itself endlessly.
    if (targets_.empty()) {
        outer_out_ = install_output_sink(StdStream::out, std::make_shared<RoutedSink>(StdStream::out));
        outer_err_ = install_output_sink(StdStream::err, std::make_shared<RoutedSink>(StdStream::err));
        outer_provider_ = set_progress_output_provider(&routed_progress_output);
    }
    targets_.push_back(std::move(target));
}

void CaptureRouter::remove(const std::shared_ptr<Target>& target) {
    std::lock_guard lock(mutex_);
    std::erase(targets_, target);
    if (!targets_.empty()) return;
    set_progress_output_provider(std::move(outer_provider_));
    install_output_sink(StdStream::out, std::move(outer_out_));
    install_output_sink(StdStream::err, std::move(outer_err_));
}

std::shared_ptr<Target> CaptureRouter::current() const {
    std::lock_guard lock(mutex_);
    // Searching from the back finds this thread's newest capture. If thread A made capture 1 and
    // thread B capture 2, A's text goes to 1 and a third thread's to 2.
    const auto own = std::find_if(targets_.rbegin(), targets_.rend(),
                                  [](const auto& target) { return target->owner == std::this_thread::get_id(); });
    if (own != targets_.rend()) return *own;
    return targets_.empty() ? nullptr : targets_.back();
}

std::shared_ptr<OutputSink> CaptureRouter::outer(StdStream stream) const {
    std::lock_guard lock(mutex_);
    const auto& sink = stream == StdStream::out ? outer_out_ : outer_err_;
    return sink ? sink : make_fd_sink(stream == StdStream::out ? 1 : 2);
}

}  // namespace

OutputCapture::OutputCapture(PageQueues& queues, const ConsoleStreams& console)
    : target_(std::make_shared<Target>(Target{std::this_thread::get_id(), &queues, console.out,
                                              std::make_shared<LineBuffer>(queues, std::string{}, console.out),
                                              std::make_shared<LineBuffer>(queues, std::string{}, console.err)})) {
    CaptureRouter::instance().add(target_);
}

OutputCapture::~OutputCapture() {
    for (const auto& buffer : {target_->out, target_->err}) {
        // The try is inside the loop, so a failure in out neither skips err nor prevents the
        // removal below.
        try {
            buffer->flush();
        } catch (...) {
            // Restoring the streams matters more than the last partial line.
        }
    }
    CaptureRouter::instance().remove(target_);
}

}  // namespace larkbox::desktop
