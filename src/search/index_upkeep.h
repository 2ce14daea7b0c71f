#pragma once

// Keeps the search index whole before a search: sync indexes every note it
// stores, but a file that was never searched has no index yet, notes of a
// renamed notebook wait to show the new name, and replaced notes leave dead
// word rows behind.

#include "common/interrupt.h"
#include "storage/sqlite_storage.h"

namespace larkbox::search {

// Indexes every stored note anew, in one transaction, with a progress bar:
// an interruption leaves the previous index (or none) in place. Each of
// these ends with InterruptedError soon after `stop` is requested.
void rebuild_search_index(const storage::SqliteStorage& storage, const StopToken& stop = {});

// Builds the index when the file has none or when its dead rows outnumber
// the live ones; otherwise indexes the notes marked stale.
void bring_search_index_up_to_date(const storage::SqliteStorage& storage, const StopToken& stop = {});

// For a file that cannot be written: when its index is not whole, indexes
// its notes in the connection's temporary tables, which the search then
// reads, and returns true. A file's index of an older layout counts as not
// whole.
bool prepare_search_without_writing(const storage::SqliteStorage& storage, const StopToken& stop = {});

}  // namespace larkbox::search
