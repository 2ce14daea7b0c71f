#pragma once

#include <cstdint>
#include <vector>

#include "common/clock.h"
#include "search/note_search.h"
#include "search/search_terms.h"
#include "storage/search_index.h"
#include "storage/sqlite_storage.h"

namespace larkbox::search {

// The index's hits for a parsed query with the options' filters: the best
// `limit` among at most `rank_window` matches. The caller makes the
// statements interruptible for as long as it needs.
std::vector<storage::SearchIndexHit> find_index_hits(const storage::SqliteStorage& storage, const SearchQuery& query,
                                                     const SearchOptions& options, std::int64_t limit,
                                                     std::int64_t rank_window, const Clock& clock);

// How many notes the query matches (its limit not applied), counted up to
// `cap`: a front end that shows the best few says how many there are in
// all. Expects an index that is up to date, as search_notes does.
std::int64_t count_matching_notes(const storage::SqliteStorage& storage, const SearchOptions& options,
                                  std::int64_t cap, const Clock& clock = system_clock());

}  // namespace larkbox::search
