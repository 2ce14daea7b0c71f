#pragma once

// The user's search words as terms: bare words, "quoted phrases" and
// prefixes (`word*`). Every term reaches the FTS5 query as a quoted phrase
// of word tokens only, so no user text is ever read as query syntax
// (operators, column filters, parentheses) or as SQL.

#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"

namespace larkbox::search {

// Words as the index splits them: runs of letters and digits, and each
// character of the unspaced scripts alone.
struct WordToken {
    std::size_t begin = 0;  // byte offsets into the text
    std::size_t end = 0;
    std::u32string folded;  // lower case, for comparing
};

std::vector<WordToken> word_tokens(std::string_view text);

struct SearchTerm {
    std::vector<std::u32string> words;  // folded
    std::vector<std::string> texts;     // as given
    bool prefix = false;                // the last word may be the start of a longer one
};

// Terms that have no word in them (a lone `-`, `*` or `"`) are left out.
std::vector<SearchTerm> parse_search_terms(std::string_view query);

// All terms, each required: `"w1 w2" AND "w3" *`.
std::string fts_expression(const std::vector<SearchTerm>& terms);

}  // namespace larkbox::search
