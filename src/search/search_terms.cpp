#include "search/search_terms.h"

#include "common/utf8.h"
#include "storage/search_text_form.h"
#include "storage/unicode_lower.h"

namespace larkbox::search {

namespace {

// Separators beyond ASCII: the Latin-1 punctuation and symbols, general
// punctuation, CJK punctuation and the full-width ASCII punctuation.
bool is_separator(char32_t c) {
    if (c < 0x80) return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    if (c >= 0x80 && c <= 0xBF) return c != 0xAA && c != 0xB2 && c != 0xB3 && c != 0xB5 && c != 0xB9 && c != 0xBA &&
                                       c != 0xBC && c != 0xBD && c != 0xBE;
    if (c == 0xD7 || c == 0xF7) return true;
    if (c >= 0x2000 && c <= 0x2BFF) return true;
    if (c >= 0x3000 && c <= 0x303F) return true;
    if (c >= 0xFE30 && c <= 0xFE4F) return true;
    if ((c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
        (c >= 0xFF5B && c <= 0xFF65))
        return true;
    return c == 0xFEFF || c == 0xFFFD;
}

std::u32string folded(std::string_view text) { return storage::unicode_lower(std::string(text)); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void add_term(std::vector<SearchTerm>& terms, std::string_view text, bool prefix) {
    SearchTerm term;
    for (const WordToken& token : word_tokens(text)) {
        term.words.push_back(token.folded);
        term.texts.emplace_back(text.substr(token.begin, token.end - token.begin));
    }
    term.prefix = prefix;
    if (!term.words.empty()) terms.push_back(std::move(term));
}

}  // namespace

std::vector<WordToken> word_tokens(std::string_view text) {
    std::vector<WordToken> tokens;
    std::size_t at = 0;
    std::size_t start = std::string::npos;
    const auto close = [&](std::size_t end) {
        if (start == std::string::npos) return;
        tokens.push_back({start, end, folded(text.substr(start, end - start))});
        start = std::string::npos;
    };
    while (at < text.size()) {
        const std::size_t here = at;
        const char32_t c = next_code_point(text, at, BadByte::replace);
        if (storage::is_unspaced_script(c)) {
            close(here);
            tokens.push_back({here, at, folded(text.substr(here, at - here))});
        } else if (is_separator(c)) {
            close(here);
        } else if (start == std::string::npos) {
            start = here;
        }
    }
    close(text.size());
    return tokens;
}

std::vector<SearchTerm> parse_search_terms(std::string_view query) {
    std::vector<SearchTerm> terms;
    std::size_t at = 0;
    while (at < query.size()) {
        if (is_blank(query[at])) {
            ++at;
        } else if (query[at] == '"') {
            const std::size_t close = query.find('"', at + 1);
            const std::size_t end = close == std::string_view::npos ? query.size() : close;
            std::size_t next = close == std::string_view::npos ? query.size() : close + 1;
            const bool prefix = next < query.size() && query[next] == '*';
            while (next < query.size() && query[next] == '*') ++next;
            add_term(terms, query.substr(at + 1, end - at - 1), prefix);
            at = next;
        } else {
            std::size_t end = at;
            while (end < query.size() && !is_blank(query[end]) && query[end] != '"') ++end;
            std::string_view word = query.substr(at, end - at);
            const bool prefix = word.ends_with('*');
            add_term(terms, word, prefix);
            at = end;
        }
    }
    return terms;
}

std::string fts_expression(const std::vector<SearchTerm>& terms) {
    std::string expression;
    for (const SearchTerm& term : terms) {
        if (!expression.empty()) expression += " AND ";
        std::string words;
        for (const std::string& text : term.texts) {
            if (!words.empty()) words += ' ';
            words += text;
        }
        expression += '"';
        // Tokens hold no quote; doubling keeps that true should the split change.
        for (char c : words) expression += c == '"' ? std::string("\"\"") : std::string(1, c);
        expression += '"';
        if (term.prefix) expression += " *";
    }
    return expression;
}

}  // namespace larkbox::search
