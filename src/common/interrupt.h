#pragma once

#include <signal.h>

#include <functional>
#include <stop_token>
#include <utility>

#include "common/errors.h"

namespace larkbox {

// The user asked a long operation to stop (Ctrl-C, SIGTERM, a window
// closing). Work already stored stays stored.
class InterruptedError : public ProgramTerminatedError {
public:
    InterruptedError()
        : ProgramTerminatedError("Interrupted by user. What was stored is kept; run the command again to continue.") {}
};

// One process-wide request flag, set from a signal handler or another
// thread and polled by long operations at points where stopping is safe.
// Only an atomic store: safe in a signal handler.
void request_interrupt() noexcept;
bool interrupt_requested() noexcept;
void clear_interrupt() noexcept;
// InterruptedError when a stop was requested.
void raise_if_interrupted();

// What one run of an operation looks at to know it should end: the
// process-wide request above (Ctrl-C, SIGTERM) and, in the window, a stop of
// its own that the task's Stop gives it, so that stopping one task leaves
// the others running. A default token sees the process-wide request only.
class StopToken {
public:
    StopToken() = default;
    explicit StopToken(std::stop_token own) noexcept : own_(std::move(own)) {}

    bool requested() const noexcept { return interrupt_requested() || own_.stop_requested(); }
    // InterruptedError when requested.
    void raise_if_requested() const;

private:
    std::stop_token own_;
};

// Answers true once the work should stop: a stop token, a download that
// was aborted. Clients of the service take one.
using StopCheck = std::function<bool()>;

inline StopCheck stop_check_of(StopToken stop) {
    return [stop = std::move(stop)] { return stop.requested(); };
}

// While alive, a first SIGINT, SIGTERM or SIGHUP (a closed terminal, a
// service manager stopping the job) requests an interrupt instead of ending
// the process, a second one ends it; the previous handlers come back at its
// end.
class InterruptSignalScope {
public:
    InterruptSignalScope();
    ~InterruptSignalScope();
    InterruptSignalScope(const InterruptSignalScope&) = delete;
    InterruptSignalScope& operator=(const InterruptSignalScope&) = delete;

private:
    struct sigaction saved_int_ {};
    struct sigaction saved_term_ {};
    struct sigaction saved_hup_ {};
};

}  // namespace larkbox
