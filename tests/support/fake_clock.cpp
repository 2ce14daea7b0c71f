#include "support/fake_clock.h"

#include <algorithm>

namespace larkbox::test {

TimePoint FakeClock::now() const {
    const std::lock_guard lock(mutex_);
    return now_;
}

std::chrono::seconds FakeClock::utc_offset(TimePoint) const {
    const std::lock_guard lock(mutex_);
    return utc_offset_;
}

// The waiter's own mutex is held from its last look at the time until the
// wait releases it; moving the clock takes that mutex before notifying, so a
// move never falls between the look and the wait.
void FakeClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup,
                           std::optional<TimePoint> deadline) const {
    const std::pair<std::mutex*, std::condition_variable*> waiter{lock.mutex(), &wakeup};
    {
        const std::lock_guard guard(mutex_);
        if (deadline && now_ >= *deadline) return;
        waiters_.push_back(waiter);
    }
    wakeup.wait(lock);
    const std::lock_guard guard(mutex_);
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), waiter));
}

void FakeClock::advance(std::chrono::system_clock::duration by) {
    {
        const std::lock_guard lock(mutex_);
        now_ += by;
    }
    wake_waiters();
}

void FakeClock::set(TimePoint to) {
    {
        const std::lock_guard lock(mutex_);
        now_ = to;
    }
    wake_waiters();
}

void FakeClock::wake_waiters() {
    std::vector<std::pair<std::mutex*, std::condition_variable*>> waiters;
    {
        const std::lock_guard lock(mutex_);
        waiters = waiters_;
    }
    for (auto [mutex, wakeup] : waiters) {
        const std::lock_guard lock(*mutex);
        wakeup->notify_all();
    }
}

TimePoint utc_time(int hour, int minute, int second) {
    using namespace std::chrono;
    return sys_days(year(2024) / May / 1) + hours(hour) + minutes(minute) + seconds(second);
}

}  // namespace larkbox::test
