#include "search/snippet.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "common/utf8.h"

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
template <typename Tokens>
std::size_t match_length(const Tokens& tokens, std::size_t at, const SearchTerm& term) {
    if (at + term.words.size() > tokens.size()) return 0;
    for (std::size_t i = 0; i < term.words.size(); ++i) {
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

// A word of any length may come into a snippet: past this many bytes the
// rest is left out, so that a result line stays a line.
constexpr std::size_t MAX_SNIPPET_BYTES = 400;

std::vector<SnippetPart> bounded(std::vector<SnippetPart> parts) {
    std::size_t room = MAX_SNIPPET_BYTES;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].text.size() <= room) {
            room -= parts[i].text.size();
            continue;
        }
        parts[i].text.resize(utf8_cut_length(parts[i].text, room));
        parts.resize(i + 1);
        append(parts, std::string(ELLIPSIS), false);
        std::erase_if(parts, [](const SnippetPart& part) { return part.text.empty(); });
        break;
    }
    return parts;
}

// Removing one character per end is enough, since runs of blanks have already been collapsed.
void trim_blanks(std::vector<SnippetPart>& parts) {
    if (!parts.empty() && parts.front().text.starts_with(' ')) parts.front().text.erase(0, 1);
    if (!parts.empty() && parts.back().text.ends_with(' ')) parts.back().text.pop_back();
    std::erase_if(parts, [](const SnippetPart& part) { return part.text.empty(); });
}

// Where a snippet's words come from: a stretch of the text, and whether
// it reaches either end of it.
struct Region {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool at_start = true;
    bool at_end = true;
};

std::size_t longest_term(const std::vector<SearchTerm>& terms) {
    std::size_t longest = 1;
    for (const SearchTerm& term : terms) longest = std::max(longest, term.words.size());
    return longest;
}

// Continues `tokenizer` for `count` more words after the one ending at `end`.
void extend_region(Region& region, WordTokenizer& tokenizer, std::size_t count, std::size_t text_size) {
    for (std::size_t i = 0; i < count; ++i) {
        auto token = tokenizer.next();
        if (!token) {
            region.end = text_size;
            region.at_end = true;
            return;
        }
        region.end = token->end;
    }
    region.at_end = !tokenizer.next().has_value();
    if (region.at_end) region.end = text_size;
}

// The stretch around the first match: up to `words` words before it and
// `words` after, found reading one word at a time, so that a note of any
// size costs no more than the words of the stretch.
std::optional<Region> match_region(std::string_view text, const std::vector<SearchTerm>& terms, std::size_t words) {
    const std::size_t span = longest_term(terms);
    std::deque<WordToken> ahead;     // the words a term starting at ahead.front() can cover
    std::deque<std::size_t> before;  // starts of the words before it
    bool dropped_before = false;
    WordTokenizer tokenizer(text);
    for (;;) {
        while (ahead.size() < span)
            if (auto token = tokenizer.next())
                ahead.push_back(std::move(*token));
            else
                break;
        if (ahead.empty()) return std::nullopt;
        for (const SearchTerm& term : terms) {
            if (!match_length(ahead, 0, term)) continue;
            Region region;
            region.at_start = !dropped_before;
            region.begin = region.at_start ? 0 : before.front();
            region.at_end = false;
            region.end = ahead.back().end;
            extend_region(region, tokenizer, words, text.size());
            return region;
        }
        before.push_back(ahead.front().begin);
        if (before.size() > words) {
            before.pop_front();
            dropped_before = true;
        }
        ahead.pop_front();
    }
}

Region start_region(std::string_view text, std::size_t words) {
    Region region;
    WordTokenizer tokenizer(text);
    region.at_end = false;
    extend_region(region, tokenizer, words, text.size());
    return region;
}

std::vector<SnippetPart> snippet_of(std::string_view whole, const Region& region, const std::vector<SearchTerm>& terms,
                                    std::size_t words) {
    const std::string_view text = whole.substr(region.begin, region.end - region.begin);
    const std::vector<WordToken> tokens = word_tokens(text);
    if (tokens.empty() || words == 0) return {};
    const std::vector<Range> ranges = matched_ranges(tokens, terms);
    std::size_t first = 0;
    if (!ranges.empty())
        while (first < tokens.size() && tokens[first].end <= ranges.front().first) ++first;
    // A few words lead up to the match, unless that would leave the window short at the end.
    const std::size_t lead = std::min(LEAD_WORDS, words / 2);
    first = std::min(first > lead ? first - lead : 0, tokens.size() > words ? tokens.size() - words : 0);
    const std::size_t last = std::min(tokens.size(), first + words) - 1;
    const bool from_start = first == 0 && region.at_start;
    const bool to_end = last + 1 == tokens.size() && region.at_end;
    // At either end of the text its punctuation is kept.
    const std::size_t begin = from_start ? 0 : tokens[first].begin;
    const std::size_t end = to_end ? text.size() : tokens[last].end;

    std::vector<SnippetPart> parts;
    if (!from_start) append(parts, std::string(ELLIPSIS) + " ", false);
    std::size_t at = begin;
    for (const Range& range : ranges) {
        if (range.second <= begin || range.first >= end) continue;
        const std::size_t from = std::max(range.first, begin);
        const std::size_t to = std::min(range.second, end);
        append(parts, collapsed(text.substr(at, from - at)), false);
        append(parts, collapsed(text.substr(from, to - from)), true);
        at = to;
    }
    append(parts, collapsed(text.substr(at, end - at)), false);
    if (!to_end) append(parts, " " + std::string(ELLIPSIS), false);
    trim_blanks(parts);
    return bounded(std::move(parts));
}

}  // namespace

std::optional<std::vector<SnippetPart>> find_snippet(std::string_view text, const std::vector<SearchTerm>& terms,
                                                     std::size_t words) {
    if (terms.empty()) return std::nullopt;
    const auto region = match_region(text, terms, words);
    if (!region) return std::nullopt;
    return snippet_of(text, *region, terms, words);
}

std::vector<SnippetPart> make_snippet(std::string_view text, const std::vector<SearchTerm>& terms, std::size_t words) {
    if (auto found = find_snippet(text, terms, words)) return std::move(*found);
    return snippet_of(text, start_region(text, words), terms, words);
}

std::string marked_snippet(const std::vector<SnippetPart>& parts) {
    std::string line;
    for (const SnippetPart& part : parts) line += part.match ? "[" + part.text + "]" : part.text;
    return line;
}

}  // namespace larkbox::search
