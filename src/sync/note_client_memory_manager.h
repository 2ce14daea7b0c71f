#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "common/processors.h"
#include "edam_types.h"
#include "storage/note_storage.h"

namespace larkbox::sync {

using storage::get_note_size;

// The budget of downloaded notes not yet stored. Workers wait for room
// before they start a download; the storing thread releases each note.
// The counter lock and the wait lock are never held the other way round:
// waiters test the counter while holding the wait lock, so releasing the
// counter lock before taking the wait lock keeps the order one-way.
class NoteClientMemoryManager {
public:
    // At most `max_encoders` encoders run at once: liblzma keeps a processor
    // busy, and more encoders than processors take longer in all.
    explicit NoteClientMemoryManager(std::int64_t download_cache_memory_limit_mb,
                                     int max_encoders = static_cast<int>(processor_count()));

    // Blocks until the budget has room or `stop_requested` answers true;
    // both are tested again on every wake-up.
    void wait_till_enough_memory(const std::function<bool()>& stop_requested);
    void add_note_size(const evernote::edam::Note& note);
    void sub_note_size(const evernote::edam::Note& note);
    // As sub_note_size for a note whose size was taken before its bodies
    // were dropped.
    void sub_size(std::int64_t size);
    void reset_memory();
    void report_memory() const;

    // An xz encoder at the blob preset works in up to ~94 MiB, far more than
    // most notes, so encoders take their memory from the budget too. Waits
    // until fewer than `max_encoders` run and `bytes` fit beside the notes
    // and encoders the budget holds, or no other encoder runs (one always
    // may, as a note larger than the whole budget still downloads). False
    // when stopped first; on true the bytes count until
    // release_encoder_memory.
    bool acquire_encoder_memory(std::int64_t bytes, const std::function<bool()>& stop_requested);
    void release_encoder_memory(std::int64_t bytes);

    // A note at least as large as the whole budget fills it alone, yet each
    // worker would still start one: only one such note is let into memory at
    // a time, from before its download until it is stored. Blocks until no
    // other holds the slot; false when stopped first.
    bool acquire_oversize_slot(const std::function<bool()>& stop_requested);
    void release_oversize_slot();
    bool is_oversize(std::int64_t note_size) const { return note_size >= memory_limit_; }

    // Bytes of downloaded notes held now (encoders not counted).
    std::int64_t memory() const;
    // The most the budget has held in notes at once during this run.
    std::int64_t peak_memory() const;
    // The most encoder memory taken at once during this run.
    std::int64_t peak_encoder_memory() const;
    std::int64_t memory_limit() const { return memory_limit_; }

private:
    bool has_room() const;
    void wake_all();

    const std::int64_t memory_limit_;
    const int max_encoders_;
    std::int64_t memory_ = 0;
    std::int64_t peak_memory_ = 0;
    std::int64_t encoder_memory_ = 0;
    int encoders_running_ = 0;
    std::int64_t peak_encoder_memory_ = 0;
    bool oversize_held_ = false;
    mutable std::mutex counter_lock_;
    std::mutex wait_lock_;
    std::condition_variable wait_condition_;
};

// Encoder memory taken from a budget by acquire_encoder_memory, given back
// however the encoding ends.
class EncoderMemoryHold {
public:
    EncoderMemoryHold(NoteClientMemoryManager& budget, std::int64_t bytes) : budget_(budget), bytes_(bytes) {}
    ~EncoderMemoryHold() { budget_.release_encoder_memory(bytes_); }
    EncoderMemoryHold(const EncoderMemoryHold&) = delete;
    EncoderMemoryHold& operator=(const EncoderMemoryHold&) = delete;

private:
    NoteClientMemoryManager& budget_;
    const std::int64_t bytes_;
};

// The oversize slot while a worker holds it: given back if the download
// fails, handed over with the note otherwise (the storing thread gives it
// back once the note is stored).
class OversizeSlotHold {
public:
    explicit OversizeSlotHold(NoteClientMemoryManager& budget) : budget_(budget) {}
    ~OversizeSlotHold() {
        if (held_) budget_.release_oversize_slot();
    }
    OversizeSlotHold(const OversizeSlotHold&) = delete;
    OversizeSlotHold& operator=(const OversizeSlotHold&) = delete;

    bool acquire(const std::function<bool()>& stop_requested) {
        held_ = budget_.acquire_oversize_slot(stop_requested);
        return held_;
    }
    // Whether the slot goes with the note; this object no longer holds it.
    bool hand_over() { return std::exchange(held_, false); }

private:
    NoteClientMemoryManager& budget_;
    bool held_ = false;
};

}  // namespace larkbox::sync
