#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "common/clock.h"

namespace larkbox::test {

// A clock that stands still until the test moves it, in a fixed UTC offset.
// Waiters wake when it moves, so nothing waits for real time.
class FakeClock : public Clock {
public:
    explicit FakeClock(TimePoint start, std::chrono::seconds utc_offset = std::chrono::seconds(0))
        : now_(start), utc_offset_(utc_offset) {}

    TimePoint now() const override;
    std::chrono::seconds utc_offset(TimePoint at) const override;
    void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup,
                    std::optional<TimePoint> deadline) const override;

    void advance(std::chrono::system_clock::duration by);
    void set(TimePoint to);

private:
    void wake_waiters();

    mutable std::mutex mutex_;
    TimePoint now_;
    std::chrono::seconds utc_offset_;
    mutable std::vector<std::pair<std::mutex*, std::condition_variable*>> waiters_;
};

// 2024-05-01 at that UTC time of day.
TimePoint utc_time(int hour, int minute = 0, int second = 0);

}  // namespace larkbox::test
