#pragma once

// Splits HTML source into tags, text and ignored markup the way a browser's
// tokenizer finds their boundaries (quoted attribute values may hold ">",
// "<!--" comments end at "-->", "</" or "<?" without a letter start bogus
// comments). Both the Markdown converter and the filter that keeps script
// out of note pages rely on seeing exactly the tags a browser would see.
// Works in one pass without recursion; tokens point into the source.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace larkbox::markup {

struct HtmlLexedAttribute {
    std::string_view name;                  // as written
    std::optional<std::string_view> value;  // as written, without quotes; absent for a bare name
    std::string_view source;                // the whole attribute as written
};

enum class HtmlTokenKind {
    text,  // character data, references not decoded
    start_tag,
    end_tag,
    ignored,    // comments, declarations, processing instructions, "</>"
    cut_short,  // a tag that the source ends inside of
};

struct HtmlLexedToken {
    HtmlTokenKind kind = HtmlTokenKind::text;
    std::string_view source;
    std::string_view name;  // tags only, as written
    std::vector<HtmlLexedAttribute> attributes;
    bool self_closing = false;
};

class HtmlLexer {
public:
    explicit HtmlLexer(std::string_view source) : source_(source) {}

    // The next token, or nothing at the end of the source.
    std::optional<HtmlLexedToken> next();

    std::size_t position() const { return pos_; }
    void seek(std::size_t position) { pos_ = position; }

private:
    bool markup_starts_at(std::size_t at) const;
    HtmlLexedToken lex_text();
    HtmlLexedToken lex_tag(HtmlTokenKind kind, std::size_t name_start);
    HtmlLexedToken lex_comment();
    HtmlLexedToken lex_until_gt(std::size_t from, HtmlTokenKind kind);
    HtmlLexedToken make(HtmlTokenKind kind, std::size_t start, std::size_t end);

    std::string_view source_;
    std::size_t pos_ = 0;
};

bool is_html_space(char c);
bool is_ascii_alpha(char c);

}  // namespace larkbox::markup
