// The download budget with real threads: room, waking and stopping.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "sync/note_client_memory_manager.h"

namespace larkbox::sync {
namespace {

using namespace std::chrono_literals;
using evernote::edam::Note;
using evernote::edam::Resource;

// Only the declared sizes are set, so large notes cost the test no memory. Halving rounds down and
// the resource takes the rest: 1024 * 1024 - 1 becomes 524287 + 524288.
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
    // Without resources the content length is the whole size.
    Note bare;
    bare.__set_contentLength(12);
    EXPECT_EQ(get_note_size(bare), 12);
}

// At 1 MiB of 1 MiB there is no room left; the wait ends once the release brings the total back to
// 0. The waiter never asks to stop, so it cannot finish for another reason.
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

// One note at least as large as the budget at a time: the next waits for the
// slot until the first is stored; a stop wakes it without the slot.
TEST(MemoryBudget, TheOversizeSlotIsHeldByOneWorkerAtATime) {
    NoteClientMemoryManager budget(1);
    // The limit itself already counts as oversize: 1048576 bytes do and 1048575 do not. This
    // matches the rule that room means strictly below the limit.
    EXPECT_TRUE(budget.is_oversize(get_note_size(note_of(1024 * 1024))));
    EXPECT_FALSE(budget.is_oversize(get_note_size(note_of(1024 * 1024 - 1))));
    ASSERT_TRUE(budget.acquire_oversize_slot([] { return false; }));

    auto second = std::async(std::launch::async, [&] { return budget.acquire_oversize_slot([] { return false; }); });
    EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout) << "two workers held the slot";
    budget.release_oversize_slot();
    ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
    // The slot now belongs to this second acquire and is deliberately not released, so that the
    // next wait finds it taken.
    EXPECT_TRUE(second.get());

    std::atomic<bool> stop{false};
    auto stopped = std::async(std::launch::async, [&] {
        OversizeSlotHold hold(budget);
        return hold.acquire([&] { return stop.load(); });
    });
    EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout);
    // The flag goes first, so that the worker woken by the reset finds its stop condition true and
    // returns false instead of taking the freed slot.
    stop = true;
    budget.reset_memory();
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(stopped.get());
    // The reset freed the slot; a hold that ends without handing it over gives it back.
    {
        OversizeSlotHold hold(budget);
        EXPECT_TRUE(hold.acquire([] { return false; }));
    }
    // This acquire never stops waiting, so it would hang if the hold in the block above had kept
    // the slot.
    OversizeSlotHold hold(budget);
    EXPECT_TRUE(hold.acquire([] { return false; }));
    // The slot can be handed over once per hold; the second call has nothing left to pass on and
    // says so.
    EXPECT_TRUE(hold.hand_over());
    EXPECT_FALSE(hold.hand_over());
}

// The three waiters share one flag, and a single reset has to wake them all. The flag is set
// first, so each sees it on waking. Since async futures join when destroyed, a waiter that stayed
// asleep would hang the test at its end rather than leave a stray thread.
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

// Limits here are 100 MiB and 4 encoders. With at most three encoder requests open at once, the
// encoder count is not what blocks; the waits come from memory.
TEST(MemoryBudget, EncodersShareTheBudgetButOneMayAlwaysRun) {
    constexpr std::int64_t MB = 1024 * 1024;
    NoteClientMemoryManager budget(100, 4);
    budget.add_note_size(note_of(10 * MB));
    const auto never = [] { return false; };

    // 10 + 60 fits; a second 60 would not, so it waits for the first.
    ASSERT_TRUE(budget.acquire_encoder_memory(60 * MB, never));
    // 10 + 60 + 60 would be 130 of 100.
    auto second = std::async(std::launch::async, [&] { return budget.acquire_encoder_memory(60 * MB, never); });
    EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout);
    // Encoder memory also counts for downloads: 70 of 100 still leaves room.
    budget.wait_till_enough_memory(never);
    budget.release_encoder_memory(60 * MB);
    ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(second.get());
    // A peak of 60 rather than 120 shows that the two encoders never held memory together.
    EXPECT_EQ(budget.peak_encoder_memory(), 60 * MB);

    // Alone, an encoder larger than the whole budget still runs.
    budget.release_encoder_memory(60 * MB);
    // Nothing else is encoding now, so 500 of 100 is let through; refusing it would leave such a
    // note waiting forever.
    EXPECT_TRUE(budget.acquire_encoder_memory(500 * MB, never));
    auto full = std::async(std::launch::async, [&] { budget.wait_till_enough_memory(never); });
    EXPECT_EQ(full.wait_for(200ms), std::future_status::timeout) << "a running encoder's memory must count";

    std::atomic<bool> stop{false};
    // Even 1 MiB has to wait here, because the exception for a lone encoder does not apply while
    // the 500 MiB one runs.
    auto stopped =
        std::async(std::launch::async, [&] { return budget.acquire_encoder_memory(MB, [&] { return stop.load(); }); });
    EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout);
    stop = true;
    budget.reset_memory();
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(stopped.get()) << "a stopped wait takes nothing";
    // The waiter in full never asks to stop, so it needs real room; that is checked once the large
    // encoder's memory is given back.
    budget.release_encoder_memory(500 * MB);
    EXPECT_EQ(full.wait_for(5s), std::future_status::ready);
}

// Three encoders of 1 MiB would use 3 of 1000, so memory cannot be what holds the third back; the
// second constructor argument, 2, is.
TEST(MemoryBudget, NoMoreEncodersRunThanProcessorsWhateverTheRoom) {
    constexpr std::int64_t MB = 1024 * 1024;
    NoteClientMemoryManager budget(1000, 2);
    const auto never = [] { return false; };
    ASSERT_TRUE(budget.acquire_encoder_memory(MB, never));
    ASSERT_TRUE(budget.acquire_encoder_memory(MB, never));
    auto third = std::async(std::launch::async, [&] { return budget.acquire_encoder_memory(MB, never); });
    EXPECT_EQ(third.wait_for(200ms), std::future_status::timeout) << "two processors, two encoders";
    // One of the two places comes free and the third encoder takes it. The peak stays at 2 MiB, as
    // three are never held together.
    budget.release_encoder_memory(MB);
    ASSERT_EQ(third.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(third.get());
    EXPECT_EQ(budget.peak_encoder_memory(), 2 * MB);
}

}  // namespace
}  // namespace larkbox::sync
