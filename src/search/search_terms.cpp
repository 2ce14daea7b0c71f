/*
 * Turns the text a user types into search terms and renders words terms as FTS5 phrases.
 * parse_search_query walks the query once from left to right: read_value cuts out a value,
 * words_term splits it into tokens, and the `add` step drops empty and repeated terms before it
 * counts the rest against the limit. Queries and note text go through the same WordTokenizer, so
 * both break into words at the same points. Offsets are in bytes, while characters are classified
 * as code points.
 */
#include "search/search_terms.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "common/utf8.h"
#include "storage/search_text_form.h"
#include "storage/unicode_lower.h"

namespace larkbox::search {

namespace {

// Separators beyond ASCII: the Latin-1 punctuation and symbols, general
// punctuation, CJK punctuation and the full-width ASCII punctuation.
bool is_separator(char32_t c) {
    // Everything in ASCII but letters and digits separates, the apostrophe and underscore
    // included: `don't` gives `don` and `t`.
    if (c < 0x80) return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    // The exceptions are letters and numbers amid the symbols (ª, º, µ, superscript digits,
    // fractions), so `m²` stays one word.
    if (c >= 0x80 && c <= 0xBF)
        return c != 0xAA && c != 0xB2 && c != 0xB3 && c != 0xB5 && c != 0xB9 && c != 0xBA && c != 0xBC && c != 0xBD &&
               c != 0xBE;
    // The signs × and ÷ lie among the accented Latin-1 letters, outside the range above.
    if (c == 0xD7 || c == 0xF7) return true;
    if (c >= 0x2000 && c <= 0x2BFF) return true;
    if (c >= 0x3000 && c <= 0x303F) return true;
    if (c >= 0xFE30 && c <= 0xFE4F) return true;
    // The gaps between these ranges are the full-width digits and letters, which belong to words.
    if ((c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
        (c >= 0xFF5B && c <= 0xFF65))
        return true;
    return c == 0xFEFF || c == 0xFFFD;
}

std::u32string folded(std::string_view text) { return storage::unicode_lower(std::string(text)); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Fills `words` and `texts` in step, so that the same index means the same word in both: the
// folded form is for comparing, the given one for the FTS5 phrase.
SearchTerm words_term(std::string_view text, bool prefix) {
    SearchTerm term;
    for (const WordToken& token : word_tokens(text)) {
        term.words.push_back(token.folded);
        term.texts.emplace_back(text.substr(token.begin, token.end - token.begin));
    }
    term.prefix = prefix;
    return term;
}

// Independent of the locale; bytes of non-ASCII characters pass through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = ascii_lower(c);
    return lower;
}

// `any:` is no term of its own but a way of combining them.
constexpr std::string_view ANY_NAME = "any";

// Keys must be lower case, as the lookup lowers the typed name first. `intitle` shares the kind of
// plain words and is told apart by `in_title`; the kind beside ANY_NAME is not used, because the
// parser handles that name before it reads the kind.
constexpr std::array<std::pair<std::string_view, TermKind>, 15> TERM_NAMES{{
    {"intitle", TermKind::words},
    {"notebook", TermKind::notebook},
    {"tag", TermKind::tag},
    {"created", TermKind::created},
    {"updated", TermKind::updated},
    {"todo", TermKind::todo},
    {"resource", TermKind::resource},
    {"source", TermKind::source},
    {"author", TermKind::author},
    {"sourceurl", TermKind::source_url},
    {"reminderorder", TermKind::reminder_order},
    {"remindertime", TermKind::reminder_time},
    {"reminderdonetime", TermKind::reminder_done_time},
    {"encryption", TermKind::encryption},
    {ANY_NAME, TermKind::words},
}};

// A quoted or bare value from `at`: its text, whether a `*` follows it,
// and where the next term may start.
struct Value {
    // A view into the query, so it has to be copied to outlive it.
    std::string_view text;
    bool prefix = false;
    std::size_t next = 0;
};

Value read_value(std::string_view query, std::size_t at) {
    Value value;
    if (at < query.size() && query[at] == '"') {
        const std::size_t close = query.find('"', at + 1);
        // An unclosed quote runs to the end of the query: `"ab` gives `ab`, and a lone `"` gives
        // an empty text.
        const std::size_t end = close == std::string_view::npos ? query.size() : close;
        value.text = query.substr(at + 1, end - at - 1);
        value.next = close == std::string_view::npos ? query.size() : close + 1;
        // Must be read before the loop below moves `next`; the loop takes in further stars so that
        // they do not start a term of their own.
        value.prefix = value.next < query.size() && query[value.next] == '*';
        while (value.next < query.size() && query[value.next] == '*') ++value.next;
        return value;
    }
    // A quote ends a bare value as well: `ab"c d"` is the word `ab` followed by the phrase `c d`.
    std::size_t end = at;
    while (end < query.size() && !is_blank(query[end]) && query[end] != '"') ++end;
    value.text = query.substr(at, end - at);
    // The star stays in the text. For words the tokenizer drops it as a separator; for other kinds
    // it remains part of the value.
    value.prefix = value.text.ends_with('*');
    value.next = end;
    return value;
}

// The name before a colon at `at`, when it is one: ASCII letters only, so
// that times (12:30) and other text with colons stay words.
std::string_view term_name(std::string_view query, std::size_t at) {
    std::size_t end = at;
    while (end < query.size() && ((query[end] >= 'a' && query[end] <= 'z') || (query[end] >= 'A' && query[end] <= 'Z')))
        ++end;
    if (end == at || end >= query.size() || query[end] != ':') return {};
    return query.substr(at, end - at);
}

// Hex code points with a dot after each and a blank after each word keep word borders in the key:
// `ab c` becomes `61.62. 63. ` and `a bc` becomes `61. 62.63. `.
std::string folded_words(const SearchTerm& term) {
    std::string key;
    for (const std::u32string& word : term.words) {
        for (const char32_t c : word) key += fmt::format("{:x}.", static_cast<std::uint32_t>(c));
        key += ' ';
    }
    return key;
}

// Terms that ask the same count once.
std::string term_key(const QueryTerm& term) {
    // The free text comes last, so a `|` in it cannot be taken for a border between fields.
    // Lowering it makes `tag:Work` and `tag:work` one term.
    return fmt::format("{}|{}|{}|{}|{}|{}", static_cast<int>(term.kind), term.negated, term.in_title, term.words.prefix,
                       folded_words(term.words), ascii_lowered(term.value));
}

// A phrase weighs as much as its words, so packing many words into one pair of quotes does not get
// round the limit.
std::size_t term_weight(const QueryTerm& term) { return term.kind == TermKind::words ? term.words.words.size() : 1; }

}  // namespace

std::optional<WordToken> WordTokenizer::next() {
    // A word is compared by its start only past this length: a note of one
    // endless word must not cost four times its size in folded text.
    constexpr std::size_t MAX_FOLDED_BYTES = 256;
    const auto token = [&](std::size_t begin, std::size_t end) {
        // Only the folded copy is clamped; the offsets still span the whole word.
        return WordToken{begin, end, folded(text_.substr(begin, std::min(end - begin, MAX_FOLDED_BYTES)))};
    };
    // npos means that no word is open.
    std::size_t start = std::string::npos;
    while (at_ < text_.size()) {
        const std::size_t here = at_;
        const char32_t c = next_code_point(text_, at_, BadByte::replace);
        if (storage::is_unspaced_script(c)) {
            if (start != std::string::npos) {
                // Steps back so that the next call returns this character as its own token: `ab漢`
                // gives `ab`, then `漢`.
                at_ = here;
                return token(start, here);
            }
            return token(here, at_);
        }
        if (is_separator(c)) {
            if (start != std::string::npos) return token(start, here);
        } else if (start == std::string::npos) {
            start = here;
        }
    }
    // The text ended inside a word; `at_` is now at the end, so the following call returns
    // nothing.
    if (start != std::string::npos) return token(start, text_.size());
    return std::nullopt;
}

std::vector<WordToken> word_tokens(std::string_view text) {
    std::vector<WordToken> tokens;
    WordTokenizer tokenizer(text);
    while (auto token = tokenizer.next()) tokens.push_back(std::move(*token));
    return tokens;
}

TooManySearchTermsError::TooManySearchTermsError(std::size_t limit)
    : LarkboxError(fmt::format("The search has more than {} words and terms; search with fewer of them.", limit)) {}

std::vector<SearchTerm> SearchQuery::wanted_words() const {
    std::vector<SearchTerm> words;
    for (const QueryTerm& term : terms)
        if (term.kind == TermKind::words && !term.negated) words.push_back(term.words);
    return words;
}

SearchQuery parse_search_query(std::string_view query) {
    SearchQuery result;
    std::unordered_set<std::string> seen;
    std::unordered_set<std::string> unknown;
    std::size_t weight = 0;
    // The order matters: empty terms leave no key behind, and repeats return before they add
    // weight. A hundred different words pass, and one more throws.
    const auto add = [&](QueryTerm term) {
        if (term.kind == TermKind::words && term.words.words.empty()) return;
        if (!seen.insert(term_key(term)).second) return;
        weight += term_weight(term);
        // Stops reading at once: a query of many thousand words costs no more than one over the limit.
        if (weight > MAX_SEARCH_TERMS) throw TooManySearchTermsError(MAX_SEARCH_TERMS);
        result.terms.push_back(std::move(term));
    };
    std::size_t at = 0;
    while (at < query.size()) {
        if (is_blank(query[at])) {
            ++at;
            continue;
        }
        QueryTerm term;
        // A `-` before a blank or at the end negates nothing; it is read as a bare value, yields
        // no token and is dropped.
        if (query[at] == '-' && at + 1 < query.size() && !is_blank(query[at + 1])) {
            term.negated = true;
            ++at;
        }
        const std::string_view name = term_name(query, at);
        const std::string lower_name = ascii_lowered(name);
        const auto known = std::find_if(TERM_NAMES.begin(), TERM_NAMES.end(),
                                        [&](const auto& entry) { return entry.first == lower_name; });
        if (name.empty() || known == TERM_NAMES.end()) {
            if (!name.empty() && unknown.insert(lower_name).second) result.unknown_names.push_back(lower_name + ":");
            // Reads from `at`, not past the colon, so the name is searched too: `foo:bar` becomes
            // the phrase `foo bar`.
            const Value value = read_value(query, at);
            term.words = words_term(value.text, value.prefix);
            add(std::move(term));
            at = value.next;
            continue;
        }
        // The extra 1 skips the colon. A blank right after it leaves the value empty: `tag: x` is
        // a tag term without a value, then the word `x`.
        const Value value = read_value(query, at + name.size() + 1);
        at = value.next;
        // The value has been consumed but is not used, so `any:*` sets the flag and leaves no
        // stray star.
        if (known->first == ANY_NAME) {
            result.any = true;
            continue;
        }
        term.kind = known->second;
        if (term.kind == TermKind::words) {
            term.in_title = true;
            term.words = words_term(value.text, value.prefix);
        } else {
            term.value = std::string(value.text);
        }
        add(std::move(term));
    }
    return result;
}

// For the words `big` and `dog` with a prefix, in the title, the result is `title : "big dog" *`.
// The star has to stand outside the quotes, as FTS5 would take it for phrase text inside them.
std::string fts_expression(const SearchTerm& term, bool in_title) {
    std::string words;
    for (const std::string& text : term.texts) {
        if (!words.empty()) words += ' ';
        words += text;
    }
    std::string expression = in_title ? "title : \"" : "\"";
    // Tokens hold no quote; doubling keeps that true should the split change.
    for (char c : words) expression += c == '"' ? std::string("\"\"") : std::string(1, c);
    expression += '"';
    if (term.prefix) expression += " *";
    return expression;
}

}  // namespace larkbox::search
