/*
 * Keeps a byte budget shared by downloaded notes and running xz encoders, and makes threads wait
 * when it is used up. The counters change under counter_lock_, while waiters sleep on one
 * condition variable under wait_lock_. Calls that free something update the counters first, drop
 * that lock and then wake the waiters, which test their own condition again.
 */
#include "sync/note_client_memory_manager.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/log.h"

namespace larkbox::sync {

namespace {

constexpr std::int64_t MEGABYTE = 1024 * 1024;

Logger logger() { return get_logger("note_synchronizer"); }

// Up to three decimals, without trailing zeros, as a percentage is read.
std::string percent_text(double percent) {
    std::string text = fmt::format("{:.3f}", percent);
    while (text.back() == '0') text.pop_back();
    // The loop stops at the point at the latest: 12.500 becomes "12.5", and 50.000 becomes "50."
    // and then "50.0".
    if (text.back() == '.') text.push_back('0');
    return text;
}

}  // namespace

// At least one encoder is allowed, as a limit of 0 would leave acquire_encoder_memory waiting
// forever.
NoteClientMemoryManager::NoteClientMemoryManager(std::int64_t download_cache_memory_limit_mb, int max_encoders)
    : memory_limit_(download_cache_memory_limit_mb * MEGABYTE), max_encoders_(std::max(1, max_encoders)) {}

bool NoteClientMemoryManager::has_room() const {
    const std::lock_guard lock(counter_lock_);
    return memory_ + encoder_memory_ < memory_limit_;
}

bool NoteClientMemoryManager::acquire_encoder_memory(std::int64_t bytes, const std::function<bool()>& stop_requested) {
    std::unique_lock lock(wait_lock_);
    while (true) {
        // Runs with wait_lock_ held, so the callback must not call anything here that wakes
        // waiters; that would lock the same mutex twice.
        if (stop_requested()) return false;
        {
            // Tested and taken under one hold of the counter, so two workers
            // cannot both see the last room.
            const std::lock_guard counter(counter_lock_);
            // With a limit of 100 MB, 40 in notes and 50 in encoders, a request for 20 waits; with
            // no encoder running it is let in whatever its size.
            const bool fits = encoders_running_ == 0 || memory_ + encoder_memory_ + bytes <= memory_limit_;
            if (fits && encoders_running_ < max_encoders_) {
                ++encoders_running_;
                encoder_memory_ += bytes;
                peak_encoder_memory_ = std::max(peak_encoder_memory_, encoder_memory_);
                return true;
            }
        }
        wait_condition_.wait(lock);
    }
}

// `bytes` must equal what was acquired, or the budget drifts.
void NoteClientMemoryManager::release_encoder_memory(std::int64_t bytes) {
    {
        const std::lock_guard lock(counter_lock_);
        --encoders_running_;
        encoder_memory_ -= bytes;
    }
    wake_all();
}

bool NoteClientMemoryManager::acquire_oversize_slot(const std::function<bool()>& stop_requested) {
    std::unique_lock lock(wait_lock_);
    while (true) {
        if (stop_requested()) return false;
        {
            const std::lock_guard counter(counter_lock_);
            if (!oversize_held_) {
                oversize_held_ = true;
                return true;
            }
        }
        wait_condition_.wait(lock);
    }
}

void NoteClientMemoryManager::release_oversize_slot() {
    {
        const std::lock_guard lock(counter_lock_);
        oversize_held_ = false;
    }
    wake_all();
}

void NoteClientMemoryManager::wait_till_enough_memory(const std::function<bool()>& stop_requested) {
    std::unique_lock lock(wait_lock_);
    // Reserves nothing and does not say why it returned: several workers may pass on the same
    // room, and a caller must test for a stop itself.
    wait_condition_.wait(lock, [&] { return stop_requested() || has_room(); });
}

// Never blocks, so notes may go over the limit. Taking room helps no waiter, hence no wake.
void NoteClientMemoryManager::add_note_size(const evernote::edam::Note& note) {
    const std::lock_guard lock(counter_lock_);
    memory_ += get_note_size(note);
    peak_memory_ = std::max(peak_memory_, memory_);
}

void NoteClientMemoryManager::sub_note_size(const evernote::edam::Note& note) { sub_size(get_note_size(note)); }

void NoteClientMemoryManager::sub_size(std::int64_t size) {
    bool room = false;
    {
        const std::lock_guard lock(counter_lock_);
        memory_ -= size;
        // While notes alone fill the limit, a worker waiting for room would only go back to sleep,
        // so no wake is sent.
        room = memory_ < memory_limit_;
    }
    if (room) wake_all();
}

// Encoder counters are left alone, since running encoders still give back their share. A note
// counted before the reset must not be subtracted after it, or the total goes negative.
void NoteClientMemoryManager::reset_memory() {
    {
        const std::lock_guard lock(counter_lock_);
        memory_ = 0;
        oversize_held_ = false;
    }
    wake_all();
}

void NoteClientMemoryManager::wake_all() {
    // Taking the wait lock before notifying closes the gap between a
    // waiter's test and its sleep.
    const std::lock_guard lock(wait_lock_);
    // Waiters for room, encoders and the oversize slot share this condition, so waking just one
    // could pick a thread that cannot go on.
    wait_condition_.notify_all();
}

std::int64_t NoteClientMemoryManager::memory() const {
    const std::lock_guard lock(counter_lock_);
    return memory_;
}

std::int64_t NoteClientMemoryManager::peak_memory() const {
    const std::lock_guard lock(counter_lock_);
    return peak_memory_;
}

std::int64_t NoteClientMemoryManager::peak_encoder_memory() const {
    const std::lock_guard lock(counter_lock_);
    return peak_encoder_memory_;
}

void NoteClientMemoryManager::report_memory() const {
    if (!logger().enabled_for(LogLevel::debug)) return;
    // A limit of 0 reports 0% instead of dividing by zero.
    const double percent = memory_limit_ > 0 ? 100.0 * static_cast<double>(memory()) / memory_limit_ : 0.0;
    logger().debug("Memory consumed: {}% [LIMIT {} MB]", percent_text(percent), memory_limit_ / MEGABYTE);
}

}  // namespace larkbox::sync
