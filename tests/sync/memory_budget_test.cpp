// The download budget with real threads: room, waking and stopping.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "sync/note_client_memory_manager.h"

namespace larkbox {
namespace {

using namespace std::chrono_literals;
using evernote::edam::Note;
using evernote::edam::Resource;

// Declares sizes without allocating any bodies. The resource takes the remainder, so odd sizes add
// up too: 5 becomes 2 + 3.
Note note_of(std::int64_t bytes) {
    Note note;
    note.__set_contentLength(static_cast<std::int32_t>(bytes / 2));
    Resource resource;
    resource.data.__set_size(static_cast<std::int32_t>(bytes - bytes / 2));
    note.__set_resources({resource});
    return note;
}

TEST(MemoryBudget, NoteSizeIsContentPlusResourceBodies) {
    EXPECT_EQ(get_note_size(note_of(3 * 1024 * 1024)), 3 * 1024 * 1024);
    Note bare;
    bare.__set_contentLength(12);
    EXPECT_EQ(get_note_size(bare), 12);
}

// The limit of 1 is in MiB, so this note fills it to the byte. The waiter's stop condition stays
// false, which leaves the release as its way out.
TEST(MemoryBudget, RoomMeansStrictlyBelowTheLimitAndReleaseWakesWaiters) {
    NoteClientMemoryManager budget(1);
    const Note exactly_full = note_of(1024 * 1024);
    budget.add_note_size(exactly_full);

    auto waiter = std::async(std::launch::async, [&] { budget.wait_till_enough_memory([] { return false; }); });
    EXPECT_EQ(waiter.wait_for(200ms), std::future_status::timeout) << "a full budget must not count as room";
    budget.sub_note_size(exactly_full);
    EXPECT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(budget.memory(), 0);
}

// 3 MiB against a limit of 1 keeps all three waiting. The flag is set before the reset, so that a
// woken waiter already sees it. The futures are declared last and so destroyed first: their
// destructors join the threads while the budget and the flag still exist.
TEST(MemoryBudget, ResetAndStopWakeEveryWaiter) {
    NoteClientMemoryManager budget(1);
    budget.add_note_size(note_of(3 * 1024 * 1024));
    std::atomic<bool> stop{false};
    std::vector<std::future<void>> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.push_back(
            std::async(std::launch::async, [&] { budget.wait_till_enough_memory([&] { return stop.load(); }); }));
    for (auto& waiter : waiters) EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
    stop = true;
    budget.reset_memory();
    for (auto& waiter : waiters) EXPECT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(budget.memory(), 0);
}

}  // namespace
}  // namespace larkbox
