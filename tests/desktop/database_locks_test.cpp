/*
 * Checks that a hold on one database file makes a second hold on it wait, however the path is
 * spelled, while other files stay free.
 */
#include "desktop/database_locks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "support/temp_dir.h"

namespace larkbox::desktop {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(DatabaseLocks, OneDatabaseAtATimeWhateverItsSpelling) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    DatabaseLocks locks;
    auto held = locks.hold(dir / "x.db");
    auto other = locks.hold(dir / "y.db");  // another database does not wait

    std::promise<void> acquired;
    std::thread waiter([&] {
        // The path leads through sub and back, so it names the x.db already held.
        const auto second = locks.hold(dir / "sub" / ".." / "x.db");
        acquired.set_value();
    });
    auto acquired_future = acquired.get_future();
    // The timeout shows the waiter still blocked; only the unlock below lets it through.
    EXPECT_EQ(acquired_future.wait_for(milliseconds(100)), std::future_status::timeout);
    held.unlock();
    EXPECT_EQ(acquired_future.wait_for(seconds(20)), std::future_status::ready);
    waiter.join();
}

}  // namespace
}  // namespace larkbox::desktop
