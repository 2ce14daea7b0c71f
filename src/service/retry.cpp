/*
 * Decides what follows a failed call and carries out the waits between attempts.
 * RetryPolicy::with_retries hands each exception to next_wait, which returns a wait, returns
 * nothing so that the error is rethrown, or throws when the run's time is up. Network errors use
 * up attempts and grow the delay; rate limits draw on a separate allowance in ServiceWatch.
 * Clients can share one watch, so its changing state is only touched under its mutex.
 */
#include "service/retry.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "common/errors.h"
#include "common/log.h"
#include "common/time_text.h"
#include "edam_types.h"

namespace larkbox::service {

// Rethrowing is how the type of a stored exception is found. The pointer must not be null, since
// rethrowing a null one is undefined.
bool is_retryable_network_error(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ConnectionError&) {
        return true;
    } catch (const HttpProtocolError&) {
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

Logger logger() { return get_logger("retry"); }

// "0.5 s", "30 s", "02:05"
std::string wait_text(std::chrono::duration<double> wait) {
    if (wait.count() < 10) return fmt::format("{:.1f} s", wait.count());
    if (wait.count() < 120) return fmt::format("{:.0f} s", wait.count());
    return get_time_txt(static_cast<std::int64_t>(wait.count()));
}

}  // namespace

ServiceUnreachableError::ServiceUnreachableError(std::chrono::seconds limit_, std::string reason_)
    : LarkboxError(fmt::format("No call to the service got an answer for {} s ({})", limit_.count(), reason_)),
      limit(limit_),
      reason(std::move(reason_)) {}

ServiceWatch::ServiceWatch(Limits limits) : limits_(limits), last_answer_(Clock::now()) {}

void ServiceWatch::answered() {
    const std::lock_guard lock(mutex_);
    last_answer_ = Clock::now();
}

std::chrono::duration<double> ServiceWatch::time_left() const {
    const std::lock_guard lock(mutex_);
    const auto left = last_answer_ + limits_.give_up_after - Clock::now();
    // Clamped at zero for a run past its limit. With a limit of 300 s and the last answer 100 s
    // ago, 200 s are left.
    return std::max(std::chrono::duration<double>(0), std::chrono::duration<double>(left));
}

bool ServiceWatch::claim_rate_limit_wait(std::chrono::seconds duration) {
    const std::lock_guard lock(mutex_);
    if (!limits_.wait_on_rate_limit) return false;
    const auto now = Clock::now();
    const auto until = now + duration;
    // Joining comes before the bound is checked, so a client can share a wait already paid for
    // even when the allowance is used up.
    if (rate_limit_until_ && *rate_limit_until_ >= until) return true;
    // Only the part beyond the wait under way is new waiting.
    const auto from = rate_limit_until_ && *rate_limit_until_ > now ? *rate_limit_until_ : now;
    // Rounded up to whole seconds, so fractions are never waited for free. If the current wait has
    // 20 s to go and 30 s are asked for, 10 s are charged.
    const auto added = std::chrono::ceil<std::chrono::seconds>(until - from);
    // Refused before anything is stored, so a rejected claim leaves the totals and the current
    // wait as they were.
    if (rate_limit_waited_ + added > limits_.max_rate_limit_wait) return false;
    rate_limit_waited_ += added;
    rate_limit_until_ = until;
    // A wait the service asked for is an answer, and no sign of a dead network.
    last_answer_ = until;
    return true;
}

std::optional<ServiceWatch::Clock::time_point> ServiceWatch::rate_limit_until() const {
    const std::lock_guard lock(mutex_);
    // A wait that has ended is never reset; it is recognised here by its time and reported as
    // none.
    if (!rate_limit_until_ || *rate_limit_until_ <= Clock::now()) return std::nullopt;
    return rate_limit_until_;
}

std::optional<int> rate_limit_seconds(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const evernote::edam::EDAMSystemException& e) {
        if (e.errorCode == evernote::edam::EDAMErrorCode::RATE_LIMIT_REACHED) return e.rateLimitDuration;
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<std::chrono::duration<double>> RetryPolicy::next_wait(const std::exception_ptr& error, int& done,
                                                                    double& delay) {
    // The predicate is asked first, so an error it accepts is handled as a network retry even if
    // it also carries a rate limit.
    if (!retry_.retry_exceptions(error)) {
        const auto rate_limit = rate_limit_seconds(error);
        if (rate_limit && retry_.watch && retry_.watch->claim_rate_limit_wait(std::chrono::seconds(*rate_limit))) {
            // Measured to the end held by the watch, because another client may have claimed a
            // longer wait than this error asks for. If that wait has just ended, the result is
            // about zero. `done` and `delay` stay untouched.
            const std::chrono::duration<double> wait(
                retry_.watch->rate_limit_until().value_or(ServiceWatch::Clock::now()) - ServiceWatch::Clock::now());
            logger().info("Rate limit reached; going on in {} (Ctrl-C stops the wait)",
                          get_time_txt(std::max<std::int64_t>(*rate_limit, 0)));
            return wait;
        }
        // The service answered, even if with an error.
        answered();
        return std::nullopt;
    }
    // With retry_max = 3, the failures seen at done = 0, 1 and 2 are retried and the fourth goes
    // to the caller.
    if (done >= retry_.retry_max) return std::nullopt;
    std::chrono::duration<double> wait(std::min(delay, MAX_RETRY_WAIT));
    if (retry_.watch) {
        const auto left = retry_.watch->time_left();
        if (left.count() <= 0) throw ServiceUnreachableError(retry_.watch->limits().give_up_after, error_text(error));
        // The last wait ends when the run gives up, not after it.
        wait = std::min(wait, left + std::chrono::duration<double>(0.05));
    }
    ++done;
    // Grown only after `wait` was taken, so the first wait is the plain retry_delay. The defaults
    // give 0.5, 1, 2, 4 s and so on, reaching the cap of 180 s at the tenth wait.
    delay = std::min(delay * retry_.retry_backoff_factor, MAX_RETRY_WAIT);
    logger().info("{}; trying again in {} (attempt {} of {})", error_text(error), wait_text(wait), done + 1,
                  retry_.retry_max + 1);
    return wait;
}

void sleep_wait(std::chrono::duration<double> delay) {
    constexpr double longest_step = 24.0 * 3600.0;
    double left = delay.count();
    while (left > 0) {
        // A wait of 60 hours is slept as 24 + 24 + 12.
        const double step = std::min(left, longest_step);
        std::this_thread::sleep_for(std::chrono::duration<double>(step));
        left -= step;
    }
}

void stoppable_wait(std::chrono::duration<double> delay, const StopCheck& stop) {
    // Short enough that a stop ends the run in well under a second.
    constexpr std::chrono::duration<double> step(0.1);
    // The end is fixed once, so steps that wake up late do not add up to a longer wait.
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
    for (;;) {
        // Checked before the time, so a stop ends even a wait of zero or less with
        // InterruptedError.
        if (stop && stop()) throw InterruptedError();
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            end - now, std::chrono::duration_cast<std::chrono::steady_clock::duration>(step)));
    }
}

}  // namespace larkbox::service
