#pragma once

#include <cstdint>
#include <string>

namespace larkbox::sync {

// What a run that reached its end did with the download queue.
struct SyncOutcome {
    std::int64_t notes_queued = 0;  // waiting when the download began
    std::int64_t notes_stored = 0;
    std::int64_t notes_failed = 0;  // whose download failed in this run
    // Still queued after the run: the failed ones and the notes of shared
    // notebooks that could not be opened. The next run tries them again.
    std::int64_t notes_waiting = 0;

    bool complete() const { return notes_waiting == 0; }
};

// The run's last line when notes are still waiting: "330 of 441 notes could
// not be downloaded; they stay queued and the next sync tries them again."
std::string waiting_notes_text(const SyncOutcome& outcome);

}  // namespace larkbox::sync
