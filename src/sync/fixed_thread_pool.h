#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace larkbox {

// A fixed number of threads taking jobs in submission order. Closing (or
// destroying) the pool runs every job already submitted and joins the threads.
class FixedThreadPool {
public:
    explicit FixedThreadPool(int thread_count);
    ~FixedThreadPool();
    FixedThreadPool(const FixedThreadPool&) = delete;
    FixedThreadPool& operator=(const FixedThreadPool&) = delete;

    void submit(std::function<void()> job);
    void close();

private:
    void run();

    std::mutex lock_;
    std::condition_variable has_work_;
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace larkbox
