// Work shared out over the pool's threads and taken back in order: every
// item once, in item order, on the calling thread, whatever the batch size
// and however the jobs finish; a failure is thrown only once no job runs.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/thread_pool.h"

namespace larkbox {
namespace {

TEST(MapInOrder, EveryItemComesBackOnceInItemOrderOnTheCallingThread) {
    ThreadPool pool(3);
    struct Case {
        std::size_t count;
        std::size_t batch;
        bool with_pool;
    };
    const std::vector<Case> cases{{0, 4, true},    {1, 4, true},   {4, 4, true},      {5, 4, true},
                                  {1000, 7, true}, {1000, 1, true}, {1000, 7, false}, {3, 1000, true}};
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.count) + " items by " + std::to_string(c.batch) +
                                  (c.with_pool ? " on the pool" : " without a pool");
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<std::size_t> elsewhere{0};
        std::vector<std::size_t> taken;
        bool taken_elsewhere = false;
        map_in_order(
            c.with_pool ? &pool : nullptr, c.count, c.batch,
            [&](std::size_t i) {
                if (std::this_thread::get_id() != caller) ++elsewhere;
                // Later items of a job finish first now and then.
                if (i % 13 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                return i * 3;
            },
            [&](std::size_t i, std::size_t result) {
                if (std::this_thread::get_id() != caller) taken_elsewhere = true;
                EXPECT_EQ(result, i * 3) << label;
                taken.push_back(i);
            });
        ASSERT_EQ(taken.size(), c.count) << label;
        for (std::size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], i) << label;
        EXPECT_FALSE(taken_elsewhere) << label;
        // More items than one batch go to the workers.
        if (c.count > 0) {
            EXPECT_EQ(elsewhere.load() == c.count, c.with_pool && c.count > c.batch) << label;
        }
    }
}

TEST(MapInOrder, AFailureIsThrownOnceEveryJobHasFinished) {
    ThreadPool pool(3);
    for (const bool in_work : {true, false}) {
        std::atomic<int> running{0};
        std::atomic<std::size_t> done{0};
        const auto run = [&] {
            map_in_order(
                &pool, 400, 5,
                [&](std::size_t i) {
                    ++running;
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                    --running;
                    ++done;
                    if (in_work && i == 12) throw std::runtime_error("item 12 failed");
                    return i;
                },
                [&](std::size_t i, std::size_t) {
                    if (!in_work && i == 12) throw std::runtime_error("item 12 failed");
                });
        };
        EXPECT_THROW(run(), std::runtime_error) << (in_work ? "in a job" : "taking a result");
        // The jobs used the caller's work by reference: none may be left.
        EXPECT_EQ(running.load(), 0);
        EXPECT_LT(done.load(), 400u) << "jobs not yet submitted are not run";
    }
}

}  // namespace
}  // namespace larkbox
