#pragma once

#include <cstdint>

#include "common/clock.h"
#include "search/note_search.h"
#include "storage/sqlite_storage.h"

namespace larkbox::search {

// How many notes the query matches (its limit not applied), counted up to
// `cap`: a front end that shows the best few says how many there are in
// all. Expects an index that is up to date, as search_notes does.
std::int64_t count_matching_notes(const storage::SqliteStorage& storage, const SearchOptions& options,
                                  std::int64_t cap, const Clock& clock = system_clock());

}  // namespace larkbox::search
