#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace larkbox::desktop {

// An unbounded queue that any thread may put into without waiting; one
// consumer takes everything that is waiting at once.
template <typename T>
class ThreadSafeQueue {
public:
    void put(T item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }

    std::vector<T> take_all() {
        std::lock_guard lock(mutex_);
        std::vector<T> taken(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
        items_.clear();
        return taken;
    }

private:
    std::mutex mutex_;
    std::deque<T> items_;
};

// One recognised progress bar line, for the page.
struct ProgressEvent {
    std::string task;
    std::int64_t current = 0;
    std::int64_t total = 0;
    double percent = 0.0;  // a fraction from 0.0 to 1.0
};

// The two streams from the application to the page: log lines and progress
// events. The log pump is their only consumer.
struct PageQueues {
    ThreadSafeQueue<std::string> log;
    ThreadSafeQueue<ProgressEvent> progress;
};

}  // namespace larkbox::desktop
