#pragma once

// Finds stored notes by their words, best matches first.

#include <cstdint>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/errors.h"
#include "common/interrupt.h"
#include "search/snippet.h"
#include "storage/sqlite_storage.h"

namespace larkbox::search {

// The query holds no term to look for (empty, or only punctuation).
class NoSearchWordsError : public LarkboxError {
public:
    NoSearchWordsError() : LarkboxError("Give at least one word to search for.") {}
};

struct SearchOptions {
    std::string query;
    std::vector<std::string> notebooks;  // names; a result is in one of them
    std::vector<std::string> tags;       // a result has one of them
    bool include_trash = false;
    std::int64_t limit = 20;
    // The search ends with InterruptedError within moments of a stop.
    StopToken stop;
};

struct SearchResult {
    std::string guid;
    std::string title;
    std::string notebook;  // empty when the notebook is not stored
    std::string stack;
    bool in_trash = false;
    std::int64_t updated = 0;  // milliseconds
    std::vector<std::string> tags;
    std::vector<SnippetPart> snippet;
};

// Expects an index that is up to date (bring_search_index_up_to_date).
// Relative dates count from the clock's present day. Says once which
// names before a colon were searched as words.
std::vector<SearchResult> search_notes(const storage::SqliteStorage& storage, const SearchOptions& options,
                                       const Clock& clock = system_clock());

}  // namespace larkbox::search
