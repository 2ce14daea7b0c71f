#include "common/clock.h"

#include <ctime>

namespace larkbox {

namespace {

// A sleeping machine or a changed wall clock can move the present past a
// deadline without waking a waiter; waking now and then makes such jumps seen.
constexpr std::chrono::seconds max_single_wait{30};

}  // namespace

TimePoint SystemClock::now() const { return std::chrono::system_clock::now(); }

std::chrono::seconds SystemClock::utc_offset(TimePoint at) const {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&seconds, &local);
    return std::chrono::seconds(local.tm_gmtoff);
}

void SystemClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup,
                             std::optional<TimePoint> deadline) const {
    TimePoint until = now() + max_single_wait;
    if (deadline && *deadline < until) until = *deadline;
    wakeup.wait_until(lock, until);
}

const Clock& system_clock() {
    static const SystemClock clock;
    return clock;
}

}  // namespace larkbox
