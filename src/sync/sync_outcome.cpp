/*
 * Words the message about notes left in the queue; "note" follows the queued count and the
 * pronouns the waiting one: "1 of 441 notes", "it stays".
 */
#include "sync/sync_outcome.h"

#include <fmt/format.h>

namespace larkbox::sync {

std::string waiting_notes_text(const SyncOutcome& outcome) {
    const bool one = outcome.notes_waiting == 1;
    return fmt::format("{} of {} note{} could not be downloaded; {} queued and the next sync tries {} again.",
                       outcome.notes_waiting, outcome.notes_queued, outcome.notes_queued == 1 ? "" : "s",
                       one ? "it stays" : "they stay", one ? "it" : "them");
}

}  // namespace larkbox::sync
