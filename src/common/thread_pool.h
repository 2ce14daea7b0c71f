#pragma once

// A fixed number of threads taking jobs in submission order: the export's
// decoding, hashing and writing workers and the sync's note downloads.
// Closing (or destroying) the pool runs every job already submitted and joins
// the threads.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace larkbox {

class ThreadPool {
public:
    explicit ThreadPool(unsigned threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void submit(std::function<void()> job);
    void close();
    unsigned size() const { return static_cast<unsigned>(threads_.size()); }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

// Works out items 0..count-1 with `work(i)` on the pool's workers, `batch`
// items to a job, and hands each result to `take(i, result)` on the calling
// thread in item order, a few jobs behind the workers: the results held at
// once are those of the jobs in flight. Without a pool, all on the calling
// thread. A failure in either is thrown here once no job still runs. Not
// from a job of the same pool: it would wait for itself.
template <typename Work, typename Take>
void map_in_order(ThreadPool* pool, std::size_t count, std::size_t batch, Work work, Take take) {
    using Result = decltype(work(std::size_t()));
    if (!pool || pool->size() == 0 || count <= batch) {
        for (std::size_t i = 0; i < count; ++i) take(i, work(i));
        return;
    }
    struct Job {
        std::size_t first = 0;
        std::future<std::vector<Result>> results;
    };
    // Jobs use `work` by reference: each is waited for before it goes.
    struct InFlight {
        std::deque<Job> jobs;
        ~InFlight() {
            for (Job& job : jobs)
                if (job.results.valid()) job.results.wait();
        }
    } in_flight;
    const std::size_t window = 2 * static_cast<std::size_t>(pool->size()) + 1;
    std::size_t next = 0;
    while (next < count || !in_flight.jobs.empty()) {
        while (next < count && in_flight.jobs.size() < window) {
            const std::size_t first = next;
            const std::size_t end = std::min(count, first + batch);
            auto task = std::make_shared<std::packaged_task<std::vector<Result>()>>([&work, first, end] {
                std::vector<Result> results;
                results.reserve(end - first);
                for (std::size_t i = first; i < end; ++i) results.push_back(work(i));
                return results;
            });
            in_flight.jobs.push_back({first, task->get_future()});
            pool->submit([task] { (*task)(); });
            next = end;
        }
        Job job = std::move(in_flight.jobs.front());
        in_flight.jobs.pop_front();
        std::vector<Result> results = job.results.get();
        for (std::size_t k = 0; k < results.size(); ++k) take(job.first + k, std::move(results[k]));
    }
}

}  // namespace larkbox
