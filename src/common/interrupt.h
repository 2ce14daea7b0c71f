#pragma once

#include <signal.h>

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
