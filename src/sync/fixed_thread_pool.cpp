/*
 * Runs submitted jobs on worker threads that share one queue under lock_; each worker leaves once
 * closing_ is set and the queue is empty.
 */
#include "sync/fixed_thread_pool.h"

#include <utility>

namespace larkbox {

FixedThreadPool::FixedThreadPool(int thread_count) {
    threads_.reserve(static_cast<std::size_t>(thread_count));
    for (int i = 0; i < thread_count; ++i) threads_.emplace_back([this] { run(); });
}

FixedThreadPool::~FixedThreadPool() { close(); }

void FixedThreadPool::submit(std::function<void()> job) {
    {
        const std::lock_guard lock(lock_);
        jobs_.push_back(std::move(job));
    }
    has_work_.notify_one();
}

void FixedThreadPool::close() {
    {
        const std::lock_guard lock(lock_);
        closing_ = true;
    }
    has_work_.notify_all();
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
}

void FixedThreadPool::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(lock_);
            has_work_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
            // Empty here only when closing, so jobs queued before close() run first.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs unlocked so that other workers can take jobs meanwhile. A job must not throw: an
        // exception leaving a thread ends the process.
        job();
    }
}

}  // namespace larkbox
