#pragma once

// The user's search words as terms: bare words, "quoted phrases" and
// prefixes (`word*`). Every term reaches the FTS5 query as a quoted phrase
// of word tokens only, so no user text is ever read as query syntax
// (operators, column filters, parentheses) or as SQL.

#include <optional>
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

// The same words one at a time, for texts too long to split at once.
class WordTokenizer {
public:
    explicit WordTokenizer(std::string_view text) : text_(text) {}
    std::optional<WordToken> next();

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

struct SearchTerm {
    std::vector<std::u32string> words;  // folded
    std::vector<std::string> texts;     // as given
    bool prefix = false;                // the last word may be the start of a longer one
};

// A query holds more terms than a search takes.
class TooManySearchTermsError : public LarkboxError {
public:
    explicit TooManySearchTermsError(std::size_t limit);
};

// A search takes at most this many words and terms (repeated ones count
// once): the time a search takes grows with them.
inline constexpr std::size_t MAX_SEARCH_TERMS = 100;

// What a term of the query asks about.
enum class TermKind {
    words,  // bare words, "phrases", word*
    notebook,
    tag,
    created,
    updated,
    todo,
    resource,
    source,
    author,
    source_url,
    reminder_order,
    reminder_time,
    reminder_done_time,
    encryption,
};

struct QueryTerm {
    TermKind kind = TermKind::words;
    bool negated = false;   // `-` before it
    bool in_title = false;  // intitle: words
    SearchTerm words;       // for words
    std::string value;      // for the other kinds, as given (without quotes)
};

struct SearchQuery {
    std::vector<QueryTerm> terms;  // each once, in the order given
    bool any = false;              // `any:`: a note needs one term, not all
    // Names before a colon that are no search term ("foo:"), searched as words.
    std::vector<std::string> unknown_names;

    // The words a matching note is wanted to have: the snippet marks them.
    std::vector<SearchTerm> wanted_words() const;
};

// The service's search grammar: words, "phrases", word*, `-` before any
// term, and `name:value` terms, names in any case. Words terms without a
// word (a lone `-`, `*` or `"`) are left out; repeated terms count once.
// TooManySearchTermsError past MAX_SEARCH_TERMS.
SearchQuery parse_search_query(std::string_view query);

// One words term as an FTS5 phrase: `"w1 w2"`, `"w" *`, `title : "w"`.
std::string fts_expression(const SearchTerm& term, bool in_title = false);

}  // namespace larkbox::search
