#pragma once

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <type_traits>

#include "common/interrupt.h"

namespace larkbox::service {

using RetryWait = std::function<void(std::chrono::duration<double>)>;
// Answers true once the work should stop (a user interrupt, an aborted download).
using StopCheck = std::function<bool()>;
// Tells whether a failed attempt is worth another one.
using RetryPredicate = std::function<bool(const std::exception_ptr&)>;

// Every retry count has its home here. Each caller keeps its own on purpose:
// a bare store client retries a little, a client made without a count a bit
// more, and the command line rides out long outages of a flaky connection.
inline constexpr int DEFAULT_RETRY_MAX = 3;
inline constexpr int DEFAULT_NETWORK_ERROR_RETRY_COUNT = 5;
inline constexpr int COMMAND_LINE_NETWORK_ERROR_RETRY_COUNT = 50;
inline constexpr double DEFAULT_RETRY_DELAY = 0.5;
inline constexpr double DEFAULT_RETRY_BACKOFF_FACTOR = 2.0;
// The longest single wait between attempts, in seconds. Without it the
// doubling reaches hours after fifteen retries, and a run against a dead
// network (or a scheduled sync behind it) would never end.
inline constexpr double MAX_RETRY_WAIT = 180.0;

// Connection errors and HTTP protocol errors: the failures a new attempt
// can cure. TLS, name resolution, time-outs and every service error are not.
bool is_retryable_network_error(const std::exception_ptr& error);

// Blocks the calling thread; waits longer than the clock can hold are made
// of shorter ones.
void sleep_wait(std::chrono::duration<double> delay);
// As sleep_wait, but looks at `stop` several times a second and ends the wait
// with InterruptedError once it answers true: a stop must not sit out a
// back-off of minutes.
void stoppable_wait(std::chrono::duration<double> delay, const StopCheck& stop);

struct RetrySettings {
    int retry_max = DEFAULT_RETRY_MAX;
    double retry_delay = DEFAULT_RETRY_DELAY;
    double retry_backoff_factor = DEFAULT_RETRY_BACKOFF_FACTOR;
    RetryPredicate retry_exceptions = is_retryable_network_error;
    // Looked at before every attempt and during every wait.
    StopCheck stop_requested = interrupt_requested;
    // Empty: stoppable_wait with stop_requested. Tests record waits instead.
    RetryWait wait;
};

// The retry policy as a value that a wrapper holds (see
// RetryingHttpStoreInvoker).
// Runs an operation up to retry_max + 1 times, waiting retry_delay seconds
// before the first retry and multiplying the wait by the back-off factor
// before each further one, up to MAX_RETRY_WAIT. No jitter, nothing logged;
// the last error, or the first one that is not retried, reaches the caller
// unchanged. A stop seen before an attempt or during a wait ends it with
// InterruptedError.
class RetryPolicy {
public:
    explicit RetryPolicy(RetrySettings settings = {}) : retry_(std::move(settings)) {}

    const RetrySettings& retry_settings() const { return retry_; }

    template <class Attempt>
    std::invoke_result_t<Attempt&> with_retries(Attempt&& attempt) {
        double delay = retry_.retry_delay;
        for (int done = 0;; ++done) {
            if (stopped()) throw InterruptedError();
            try {
                return attempt();
            } catch (...) {
                if (done >= retry_.retry_max || !retry_.retry_exceptions(std::current_exception())) throw;
            }
            const std::chrono::duration<double> wait(std::min(delay, MAX_RETRY_WAIT));
            if (retry_.wait)
                retry_.wait(wait);
            else
                stoppable_wait(wait, [this] { return stopped(); });
            delay = std::min(delay * retry_.retry_backoff_factor, MAX_RETRY_WAIT);
        }
    }

private:
    bool stopped() const { return retry_.stop_requested && retry_.stop_requested(); }

    RetrySettings retry_;
};

}  // namespace larkbox::service
