/*
 * A fixed set of threads takes jobs from one deque guarded by a mutex. submit() appends and wakes
 * one thread; run() takes from the front, so jobs start in order but may finish in another.
 */
#include "export/worker_pool.h"

#include <algorithm>

#include "common/processors.h"

namespace larkbox::exports {

WorkerPool::WorkerPool(unsigned threads) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

unsigned WorkerPool::default_size() {
    return std::clamp(processor_count(), 1U, 4U);
}

void WorkerPool::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Tests the queue, not stopping_, so jobs already submitted still run before the
            // destructor's joins return.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs outside the lock; an exception escaping here would end the program.
        job();
    }
}

}  // namespace larkbox::exports
