/*
 * Cuts a window of words out of a text around its first match and returns it as parts flagged as
 * matching or not. The text is split into tokens, the terms are laid against every token position,
 * and the byte ranges found are merged. The window is chosen in tokens but cut in bytes, so the
 * punctuation between words survives.
 */
#include "search/snippet.h"

#include <algorithm>
#include <utility>

namespace larkbox::search {

namespace {

using Range = std::pair<std::size_t, std::size_t>;

constexpr std::string_view ELLIPSIS = "\u2026";
// Words shown before the first match.
constexpr std::size_t LEAD_WORDS = 5;

bool word_matches(const std::u32string& word, const std::u32string& wanted, bool prefix) {
    return prefix ? word.starts_with(wanted) : word == wanted;
}

// How many tokens from `at` the term covers there; 0 when it does not match.
std::size_t match_length(const std::vector<WordToken>& tokens, std::size_t at, const SearchTerm& term) {
    // Keeps the token lookups below within bounds when a phrase would run past the end of the
    // text.
    if (at + term.words.size() > tokens.size()) return 0;
    for (std::size_t i = 0; i < term.words.size(); ++i) {
        // Only the final word may be a prefix: the phrase "red wi"* matches "red wine" but not
        // "redder wine".
        const bool last = i + 1 == term.words.size();
        if (!word_matches(tokens[at + i].folded, term.words[i], last && term.prefix)) return 0;
    }
    return term.words.size();
}

// The result is sorted and free of overlaps, which make_snippet relies on as it moves forward
// through the text. In "red wine bar" the phrases "red wine" and "wine bar" give 0-8 and 4-12,
// merged into 0-12. Ranges that merely touch are joined too, as with neighbouring characters of an
// unspaced script.
std::vector<Range> matched_ranges(const std::vector<WordToken>& tokens, const std::vector<SearchTerm>& terms) {
    std::vector<Range> ranges;
    for (std::size_t at = 0; at < tokens.size(); ++at)
        for (const SearchTerm& term : terms)
            if (const std::size_t length = match_length(tokens, at, term))
                ranges.emplace_back(tokens[at].begin, tokens[at + length - 1].end);
    std::sort(ranges.begin(), ranges.end());
    std::vector<Range> merged;
    for (const Range& range : ranges) {
        if (!merged.empty() && range.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    return merged;
}

// A blank at either end is kept as one space, because the pieces are joined later and their words
// would otherwise run together.
std::string collapsed(std::string_view text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            blank = true;
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    if (blank) out += ' ';
    return out;
}

// Joins neighbours with the same flag, so matching and plain parts alternate.
void append(std::vector<SnippetPart>& parts, std::string text, bool match) {
    if (text.empty()) return;
    if (!parts.empty() && parts.back().match == match)
        parts.back().text += text;
    else
        parts.push_back({std::move(text), match});
}

// Removing one character per end is enough, since runs of blanks have already been collapsed.
void trim_blanks(std::vector<SnippetPart>& parts) {
    if (!parts.empty() && parts.front().text.starts_with(' ')) parts.front().text.erase(0, 1);
    if (!parts.empty() && parts.back().text.ends_with(' ')) parts.back().text.pop_back();
    std::erase_if(parts, [](const SnippetPart& part) { return part.text.empty(); });
}

}  // namespace

std::vector<SnippetPart> make_snippet(std::string_view text, const std::vector<SearchTerm>& terms, std::size_t words) {
    const std::vector<WordToken> tokens = word_tokens(text);
    if (tokens.empty() || words == 0) return {};
    const std::vector<Range> ranges = matched_ranges(tokens, terms);
    std::size_t first = 0;
    // Stops at the token in which the first match begins.
    if (!ranges.empty())
        while (first < tokens.size() && tokens[first].end <= ranges.front().first) ++first;
    // A few words lead up to the match, unless that would leave the window short at the end.
    const std::size_t lead = std::min(LEAD_WORDS, words / 2);
    // With 100 tokens and a window of 24, a match at token 10 starts the window at 5. A match at
    // 90 would start it at 85, but it is held to 76 so that 24 words still fit.
    first = std::min(first > lead ? first - lead : 0, tokens.size() > words ? tokens.size() - words : 0);
    // The early return for no tokens or a width of zero keeps this subtraction from wrapping
    // around.
    const std::size_t last = std::min(tokens.size(), first + words) - 1;
    // At either end of the text its punctuation is kept.
    const std::size_t begin = first == 0 ? 0 : tokens[first].begin;
    const std::size_t end = last + 1 == tokens.size() ? text.size() : tokens[last].end;

    std::vector<SnippetPart> parts;
    if (first > 0) append(parts, std::string(ELLIPSIS) + " ", false);
    std::size_t at = begin;
    for (const Range& range : ranges) {
        // Ranges outside the window are skipped; one that crosses its edge is clipped by the two
        // lines below.
        if (range.second <= begin || range.first >= end) continue;
        const std::size_t from = std::max(range.first, begin);
        const std::size_t to = std::min(range.second, end);
        append(parts, collapsed(text.substr(at, from - at)), false);
        append(parts, collapsed(text.substr(from, to - from)), true);
        at = to;
    }
    append(parts, collapsed(text.substr(at, end - at)), false);
    if (last + 1 < tokens.size()) append(parts, " " + std::string(ELLIPSIS), false);
    trim_blanks(parts);
    return parts;
}

std::string marked_snippet(const std::vector<SnippetPart>& parts) {
    std::string line;
    for (const SnippetPart& part : parts) line += part.match ? "[" + part.text + "]" : part.text;
    return line;
}

}  // namespace larkbox::search
