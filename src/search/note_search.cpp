/*
 * Answers a search in two stages: the index supplies the ranked hits, then each hit's stored note
 * is decoded to cut a snippet from its text. Guid, title, tags and dates come straight from the
 * hit, while notebook and stack names are looked up per hit. Results keep the order of the hits.
 */
#include "search/note_search.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "common/log.h"
#include "search/match_count.h"
#include "search/note_text.h"
#include "search/query_conditions.h"
#include "search/search_terms.h"
#include "storage/note_storage.h"
#include "storage/search_index.h"

namespace larkbox::search {

namespace {

// One prepared statement serves every hit, so it is reset here before the next bind. With no
// matching row both names stay empty.
void add_notebook_names(storage::Statement& query, const std::string& notebook_guid, SearchResult& result) {
    if (query.bind(1, notebook_guid).step()) {
        result.notebook = query.text(0);
        result.stack = query.text(1);
    }
    query.reset();
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// The words around the first match in the note's text, else in the words
// recognized in an attachment (marked with its name), else the text's start.
std::vector<SnippetPart> note_snippet(const evernote::edam::Note& note, const std::vector<SearchTerm>& wanted) {
    const storage::SearchDocument document = search_document(note);
    if (auto found = find_snippet(document.body, wanted)) return std::move(*found);
    for (const storage::RecognizedText& recognized : document.recognition)
        if (auto found = find_snippet(recognized.text, wanted)) {
            // For a file named scan.png the snippet opens with "in scan.png: ". An attachment
            // without a name shows its MIME type there, as recognized_texts fills it in.
            std::vector<SnippetPart> parts;
            parts.reserve(found->size() + 1);
            parts.push_back(SnippetPart{"in " + recognized.file_name + ": ", false});
            std::move(found->begin(), found->end(), std::back_inserter(parts));
            return parts;
        }
    // Reached when neither text holds a wanted word, for example when only the title matched.
    return make_snippet(document.body, wanted);
}

}  // namespace

std::vector<SearchResult> search_notes(const storage::SqliteStorage& storage, const SearchOptions& options,
                                       const Clock& clock) {
    const SearchQuery query = parse_search_query(options.query);
    if (query.terms.empty()) throw NoSearchWordsError();
    if (!query.unknown_names.empty())
        get_logger("search").info("Not a search term, so searched as words: {}", joined(query.unknown_names));
    // Stays in scope to the end of the function, so it also covers the notebook and note lookups
    // made for each hit.
    const storage::InterruptibleStatements interruptible(storage.db(), options.stop);
    const auto hits =
        find_index_hits(storage, query, options, options.limit, storage::SearchFilter().rank_window, clock);
    const std::vector<SearchTerm> wanted = query.wanted_words();
    const auto notes = storage.notes();
    storage::Statement notebook_names(storage.db(), "SELECT name, stack FROM notebooks WHERE guid = ?");
    std::vector<SearchResult> results;
    for (const storage::SearchIndexHit& hit : hits) {
        // Decoding and snippet work run outside SQL statements, so a stop has to be checked for
        // here as well.
        options.stop.raise_if_requested();
        SearchResult result;
        result.guid = hit.guid;
        result.title = hit.title;
        result.in_trash = !hit.active;
        result.updated = hit.updated;
        result.tags = hit.tags;
        add_notebook_names(notebook_names, hit.notebook_guid, result);
        // A hit whose row is gone or unreadable is still returned, just with an empty snippet.
        if (auto row = notes.find_note_row(hit.guid))
            if (auto note = notes.decode_note_row(*row)) result.snippet = note_snippet(*note, wanted);
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace larkbox::search
