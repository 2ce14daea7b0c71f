#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace larkbox {

using TimePoint = std::chrono::system_clock::time_point;

// The source of the present moment and of the local UTC offset. Everything
// that waits for a time of day takes one, so tests can drive time by hand.
class Clock {
public:
    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;
    // The local clock's offset from UTC at that moment.
    virtual std::chrono::seconds utc_offset(TimePoint at) const = 0;
    // Releases the lock and blocks until the condition variable is notified or
    // the clock reaches the deadline (without a deadline: until notified).
    // May return early; callers check their condition again.
    virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup,
                            std::optional<TimePoint> deadline) const = 0;
};

// The machine's wall clock and time zone.
class SystemClock : public Clock {
public:
    TimePoint now() const override;
    std::chrono::seconds utc_offset(TimePoint at) const override;
    void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup,
                    std::optional<TimePoint> deadline) const override;
};

// The one wall clock of the process; it holds no state.
const Clock& system_clock();

}  // namespace larkbox
