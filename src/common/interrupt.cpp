#include "common/interrupt.h"

#include <atomic>
#include <csignal>

namespace larkbox {

namespace {

// The one piece of process state a signal handler may touch.
std::atomic<bool> interrupt_flag{false};

// A second signal ends the process at once: the first one may be waiting
// behind a network call that has no deadline.
extern "C" void on_interrupt_signal(int signal_number) {
    if (interrupt_flag.exchange(true)) {
        ::signal(signal_number, SIG_DFL);
        ::raise(signal_number);
    }
}

}  // namespace

void request_interrupt() noexcept { interrupt_flag.store(true); }
bool interrupt_requested() noexcept { return interrupt_flag.load(); }
void clear_interrupt() noexcept { interrupt_flag.store(false); }

void raise_if_interrupted() {
    if (interrupt_requested()) throw InterruptedError();
}

void StopToken::raise_if_requested() const {
    if (requested()) throw InterruptedError();
}

InterruptSignalScope::InterruptSignalScope() {
    struct sigaction action {};
    action.sa_handler = on_interrupt_signal;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART a blocking read or wait returns early, so the
    // flag is seen soon.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, &saved_int_);
    sigaction(SIGTERM, &action, &saved_term_);
    sigaction(SIGHUP, &action, &saved_hup_);
}

InterruptSignalScope::~InterruptSignalScope() {
    sigaction(SIGINT, &saved_int_, nullptr);
    sigaction(SIGTERM, &saved_term_, nullptr);
    sigaction(SIGHUP, &saved_hup_, nullptr);
}

}  // namespace larkbox
