/*
 * Turns a parsed query and the caller's filters into one index lookup, and counts matches as the
 * length of the resulting hit list. Searching and counting share that lookup, so both apply the
 * same conditions and filters.
 */
#include "search/match_count.h"

#include "search/query_conditions.h"
#include "search/search_terms.h"
#include "storage/search_index.h"

namespace larkbox::search {

std::vector<storage::SearchIndexHit> find_index_hits(const storage::SqliteStorage& storage, const SearchQuery& query,
                                                     const SearchOptions& options, std::int64_t limit,
                                                     std::int64_t rank_window, const Clock& clock) {
    const storage::SearchIndex index(storage.db());
    return index.find({.conditions = search_conditions(query, clock),
                       .any = query.any,
                       .notebooks = options.notebooks,
                       .tags = options.tags,
                       .include_trash = options.include_trash,
                       .limit = limit,
                       .rank_window = rank_window});
}

// The cap serves as both limit and rank window, so 250 matches under a cap of 100 give 100: a
// result equal to the cap means at least that many. A query without terms throws before the
// database is used.
std::int64_t count_matching_notes(const storage::SqliteStorage& storage, const SearchOptions& options,
                                  std::int64_t cap, const Clock& clock) {
    const SearchQuery query = parse_search_query(options.query);
    if (query.terms.empty()) throw NoSearchWordsError();
    const storage::InterruptibleStatements interruptible(storage.db(), options.stop);
    // Only the hits' keys are read: no note is decoded for a snippet.
    return static_cast<std::int64_t>(find_index_hits(storage, query, options, cap, cap, clock).size());
}

}  // namespace larkbox::search
