#pragma once

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "common/errors.h"
#include "common/interrupt.h"

namespace larkbox::service {

using RetryWait = std::function<void(std::chrono::duration<double>)>;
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

// How long a run goes on when no call of it gets an answer, by default.
inline constexpr std::chrono::seconds DEFAULT_GIVE_UP_AFTER{300};
// The most a run waits on the service's rate limits in all, by default: the
// service counts calls per hour.
inline constexpr std::chrono::seconds DEFAULT_MAX_RATE_LIMIT_WAIT{3600};

// No call of the run got an answer for the run's limit; the last network
// error says why.
class ServiceUnreachableError : public LarkboxError {
public:
    ServiceUnreachableError(std::chrono::seconds limit, std::string reason);

    std::chrono::seconds limit;
    std::string reason;
};

// What one run allows itself when the service does not answer or asks it to
// slow down, shared by every client of the run (download workers included).
class ServiceWatch {
public:
    struct Limits {
        std::chrono::seconds give_up_after = DEFAULT_GIVE_UP_AFTER;
        // Off: a rate limit ends the run, as the caller reports it.
        bool wait_on_rate_limit = false;
        std::chrono::seconds max_rate_limit_wait = DEFAULT_MAX_RATE_LIMIT_WAIT;
    };
    using Clock = std::chrono::steady_clock;

    explicit ServiceWatch(Limits limits);

    const Limits& limits() const { return limits_; }
    // A call got an answer: a reply, or an error of the service itself.
    void answered();
    // How much longer the run may go without an answer; zero once it is over.
    std::chrono::duration<double> time_left() const;
    // Takes a wait of `duration` on a rate limit out of the run's bound; false
    // when waiting is off or the bound would be passed. Callers that hit the
    // same limit while a wait is under way join it without paying again.
    bool claim_rate_limit_wait(std::chrono::seconds duration);
    // The end of the rate-limit wait under way, if one is.
    std::optional<Clock::time_point> rate_limit_until() const;

private:
    const Limits limits_;
    mutable std::mutex mutex_;
    Clock::time_point last_answer_;
    std::chrono::seconds rate_limit_waited_{0};
    std::optional<Clock::time_point> rate_limit_until_;
};

// The seconds a RATE_LIMIT_REACHED error of the service asks for; nothing for any other error.
std::optional<int> rate_limit_seconds(const std::exception_ptr& error);

struct RetrySettings {
    int retry_max = DEFAULT_RETRY_MAX;
    double retry_delay = DEFAULT_RETRY_DELAY;
    double retry_backoff_factor = DEFAULT_RETRY_BACKOFF_FACTOR;
    RetryPredicate retry_exceptions = is_retryable_network_error;
    // Looked at before every attempt and during every wait.
    StopCheck stop_requested = interrupt_requested;
    // Empty: stoppable_wait with stop_requested. Tests record waits instead.
    RetryWait wait;
    // The run's give-up time and rate-limit waiting; none: neither.
    std::shared_ptr<ServiceWatch> watch;
};

// The retry policy as a value that a wrapper holds (see
// RetryingHttpStoreInvoker).
// Runs an operation up to retry_max + 1 times, waiting retry_delay seconds
// before the first retry and multiplying the wait by the back-off factor
// before each further one, up to MAX_RETRY_WAIT. Each retry is logged with
// its reason and its wait. The last error, or the first one that is not
// retried, reaches the caller unchanged. A stop seen before an attempt or
// during a wait ends it with InterruptedError. With a watch, a run that has
// had no answer for its limit ends with ServiceUnreachableError, and a rate
// limit is waited out (it counts as no attempt) while the run's bound allows.
class RetryPolicy {
public:
    explicit RetryPolicy(RetrySettings settings = {}) : retry_(std::move(settings)) {}

    const RetrySettings& retry_settings() const { return retry_; }

    template <class Attempt>
    std::invoke_result_t<Attempt&> with_retries(Attempt&& attempt) {
        double delay = retry_.retry_delay;
        for (int done = 0;;) {
            if (stopped()) throw InterruptedError();
            std::chrono::duration<double> wait{};
            try {
                if constexpr (std::is_void_v<std::invoke_result_t<Attempt&>>) {
                    attempt();
                    answered();
                    return;
                } else {
                    auto result = attempt();
                    answered();
                    return result;
                }
            } catch (...) {
                const auto next = next_wait(std::current_exception(), done, delay);
                if (!next) throw;
                wait = *next;
            }
            if (retry_.wait)
                retry_.wait(wait);
            else
                stoppable_wait(wait, [this] { return stopped(); });
        }
    }

private:
    bool stopped() const { return retry_.stop_requested && retry_.stop_requested(); }
    void answered() const {
        if (retry_.watch) retry_.watch->answered();
    }
    // The wait before the next attempt after `error`, logged; nothing when
    // the error goes to the caller. Counts the attempt in `done` and grows
    // `delay` when the wait is a network retry.
    std::optional<std::chrono::duration<double>> next_wait(const std::exception_ptr& error, int& done, double& delay);

    RetrySettings retry_;
};

}  // namespace larkbox::service
