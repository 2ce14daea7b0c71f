/*
 * Cuts HTML source into consecutive tokens. next() looks at the characters after "<" to choose
 * between text, tag, comment and ignored markup. Every path ends in make(), which slices the token
 * out and moves pos_ behind it, so the tokens' source slices join up to the whole input without
 * gaps. Malformed input never fails: it becomes text, an ignored token or a cut_short one.
 */
#include "markup/html_lexer.h"

namespace larkbox::markup {

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

namespace {

// "=" is missing here because a tag name may contain it; the attribute loop in lex_tag tests for
// it separately.
bool ends_name(char c) { return is_html_space(c) || c == '/' || c == '>'; }

}  // namespace

// Each token takes at least one character, so repeated calls reach the end, and from then on the
// result stays nullopt.
std::optional<HtmlLexedToken> HtmlLexer::next() {
    if (pos_ >= source_.size()) return std::nullopt;
    if (!markup_starts_at(pos_)) return lex_text();
    std::size_t start = pos_;
    char after = start + 1 < source_.size() ? source_[start + 1] : '\0';
    if (is_ascii_alpha(after)) return lex_tag(HtmlTokenKind::start_tag, start + 1);
    if (after == '!') {
        // Comments are tested before other "<!" markup because a ">" inside a comment does not end
        // it.
        if (source_.substr(start, 4) == "<!--") return lex_comment();
        return lex_until_gt(start + 2, HtmlTokenKind::ignored);
    }
    if (after == '?') return lex_until_gt(start + 2, HtmlTokenKind::ignored);
    // after == '/'
    char second = start + 2 < source_.size() ? source_[start + 2] : '\0';
    // "</" before anything but a letter is no end tag: "</ b>" is ignored up to its ">".
    if (is_ascii_alpha(second)) return lex_tag(HtmlTokenKind::end_tag, start + 2);
    if (second == '>') return make(HtmlTokenKind::ignored, start, start + 3);
    return lex_until_gt(start + 2, HtmlTokenKind::ignored);
}

// Tells markup from a plain "<", as in "a < b" or "<3". `at` must lie inside the source.
bool HtmlLexer::markup_starts_at(std::size_t at) const {
    if (source_[at] != '<' || at + 1 >= source_.size()) return false;
    char after = source_[at + 1];
    if (is_ascii_alpha(after) || after == '!' || after == '?') return true;
    // "</" at the very end is text to a browser as well.
    return after == '/' && at + 2 < source_.size();
}

HtmlLexedToken HtmlLexer::lex_text() {
    std::size_t start = pos_;
    // next() has already found no markup at pos_, so the search begins one character later. "a <
    // b<i>" gives the text "a < b".
    std::size_t at = start + 1;
    while (true) {
        at = source_.find('<', at);
        if (at == std::string_view::npos) {
            at = source_.size();
            break;
        }
        if (markup_starts_at(at)) break;
        ++at;
    }
    return make(HtmlTokenKind::text, start, at);
}

HtmlLexedToken HtmlLexer::lex_comment() {
    std::size_t start = pos_;
    std::size_t body = start + 4;
    // "<!-->" and "<!--->" close at once.
    if (source_.substr(body, 1) == ">") return make(HtmlTokenKind::ignored, start, body + 1);
    if (source_.substr(body, 2) == "->") return make(HtmlTokenKind::ignored, start, body + 2);
    // The search starts right behind the opening, so "<!---->" closes at once. A comment that is
    // never closed takes the rest of the source.
    for (std::size_t at = body; at < source_.size(); ++at) {
        if (source_[at] != '-') continue;
        if (source_.substr(at, 3) == "-->") return make(HtmlTokenKind::ignored, start, at + 3);
        if (source_.substr(at, 4) == "--!>") return make(HtmlTokenKind::ignored, start, at + 4);
    }
    return make(HtmlTokenKind::ignored, start, source_.size());
}

// `from` is where the search begins; the token itself starts at pos_. Without a ">" it runs to the
// end.
HtmlLexedToken HtmlLexer::lex_until_gt(std::size_t from, HtmlTokenKind kind) {
    std::size_t gt = source_.find('>', from);
    return make(kind, pos_, gt == std::string_view::npos ? source_.size() : gt + 1);
}

HtmlLexedToken HtmlLexer::make(HtmlTokenKind kind, std::size_t start, std::size_t end) {
    HtmlLexedToken token;
    token.kind = kind;
    token.source = source_.substr(start, end - start);
    pos_ = end;
    return token;
}

// Reads the name, then attributes until ">". If the source ends first, the token is cut_short,
// covers everything left and carries neither name nor attributes. Repeated attributes are kept in
// source order.
HtmlLexedToken HtmlLexer::lex_tag(HtmlTokenKind kind, std::size_t name_start) {
    std::size_t start = pos_;
    std::size_t size = source_.size();
    std::size_t at = name_start;
    while (at < size && !ends_name(source_[at])) ++at;
    std::string_view name = source_.substr(name_start, at - name_start);
    std::vector<HtmlLexedAttribute> attributes;
    bool self_closing = false;
    while (true) {
        while (at < size && is_html_space(source_[at])) ++at;
        if (at >= size) return make(HtmlTokenKind::cut_short, start, size);
        char c = source_[at];
        if (c == '>') {
            ++at;
            break;
        }
        if (c == '/') {
            ++at;
            // The slash counts only directly before ">": "<br/>" is self-closing, "<br / >" is
            // not.
            self_closing = at < size && source_[at] == '>';
            continue;
        }
        self_closing = false;
        std::size_t attr_start = at;
        ++at;  // a first "=" belongs to the name
        while (at < size && !ends_name(source_[at]) && source_[at] != '=') ++at;
        HtmlLexedAttribute attribute;
        attribute.name = source_.substr(attr_start, at - attr_start);
        // Blanks may stand before "=", so they are skipped to look for it. If none follows, the
        // position goes back and the attribute's source ends with its name.
        std::size_t after_name = at;
        while (at < size && is_html_space(source_[at])) ++at;
        if (at < size && source_[at] == '=') {
            ++at;
            while (at < size && is_html_space(source_[at])) ++at;
            if (at >= size) return make(HtmlTokenKind::cut_short, start, size);
            char quote = source_[at];
            if (quote == '"' || quote == '\'') {
                std::size_t close = source_.find(quote, at + 1);
                // An unclosed quote swallows any later ">", so the tag cannot end.
                if (close == std::string_view::npos) return make(HtmlTokenKind::cut_short, start, size);
                attribute.value = source_.substr(at + 1, close - at - 1);
                at = close + 1;
            } else {
                // A slash belongs to an unquoted value: "<a href=x/>" has the value "x/" and is
                // not self-closing.
                std::size_t value_start = at;
                while (at < size && !is_html_space(source_[at]) && source_[at] != '>') ++at;
                attribute.value = source_.substr(value_start, at - value_start);
            }
        } else {
            at = after_name;
        }
        attribute.source = source_.substr(attr_start, at - attr_start);
        attributes.push_back(attribute);
    }
    HtmlLexedToken token = make(kind, start, at);
    token.name = name;
    token.attributes = std::move(attributes);
    token.self_closing = self_closing;
    return token;
}

}  // namespace larkbox::markup
