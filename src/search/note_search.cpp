/*
 * Parses the query into terms, has the index find the hits, then completes each hit with its
 * notebook's names and a snippet. Title, tags and dates come from the index, but the snippet needs
 * the text, so the stored note is read and decoded again for every hit. Results keep the order in
 * which the index gave the hits.
 */
#include "search/note_search.h"

#include "search/note_text.h"
#include "search/search_terms.h"
#include "storage/note_storage.h"
#include "storage/search_index.h"

namespace larkbox::search {

namespace {

// One prepared statement serves all hits, so it is reset after its columns are read. Without a
// matching notebook both names stay empty.
void add_notebook_names(storage::Statement& query, const std::string& notebook_guid, SearchResult& result) {
    if (query.bind(1, notebook_guid).step()) {
        result.notebook = query.text(0);
        result.stack = query.text(1);
    }
    query.reset();
}

}  // namespace

std::vector<SearchResult> search_notes(const storage::SqliteStorage& storage, const SearchOptions& options) {
    const std::vector<SearchTerm> terms = parse_search_terms(options.query);
    if (terms.empty()) throw NoSearchWordsError();
    const storage::SearchIndex index(storage.db());
    const auto hits = index.find({.match = fts_expression(terms),
                                  .notebooks = options.notebooks,
                                  .tags = options.tags,
                                  .include_trash = options.include_trash,
                                  .limit = options.limit});
    const auto notes = storage.notes();
    storage::Statement notebook_names(storage.db(), "SELECT name, stack FROM notebooks WHERE guid = ?");
    std::vector<SearchResult> results;
    for (const storage::SearchIndexHit& hit : hits) {
        SearchResult result;
        result.guid = hit.guid;
        result.title = hit.title;
        result.in_trash = !hit.active;
        result.updated = hit.updated;
        result.tags = hit.tags;
        add_notebook_names(notebook_names, hit.notebook_guid, result);
        // A note that is missing or does not decode still yields a result, only with an empty
        // snippet.
        if (auto row = notes.find_note_row(hit.guid))
            if (auto note = notes.decode_note_row(*row)) result.snippet = make_snippet(search_document(*note).body, terms);
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace larkbox::search
