/*
 * Copies text character by character, replacing a "<" or "&" only when a look-ahead test says that
 * a reader could take it for markup. The tests see the text of one call alone and differ at its
 * end: a final "<" counts as markup, a "&" whose ";" has not come does not.
 */
#include "markup/markdown_escape.h"

#include "markup/character_references.h"
#include "markup/html_lexer.h"

namespace larkbox::markup {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alnum(char c) { return is_digit(c) || is_ascii_alpha(c); }

}  // namespace

bool opens_markup(std::string_view text, std::size_t at) {
    if (at + 1 >= text.size()) return true;
    const char next = text[at + 1];
    return is_ascii_alpha(next) || next == '/' || next == '!' || next == '?';
}

bool starts_character_reference(std::string_view text, std::size_t at) {
    std::size_t end = at + 1;
    if (end < text.size() && text[end] == '#') {
        ++end;
        const bool hex = end < text.size() && (text[end] == 'x' || text[end] == 'X');
        if (hex) ++end;
        // At least one digit is needed: "&#x41;" is a reference, while "&#x;" ends where its
        // digits would start and is not.
        const std::size_t digits = end;
        while (end < text.size() && (hex ? is_hex_digit(text[end]) : is_digit(text[end]))) ++end;
        return end > digits && end < text.size() && text[end] == ';';
    }
    while (end < text.size() && is_alnum(text[end])) ++end;
    // "&amp;" has the name "amp" looked up; "R&D" has no ";" and is refused before the lookup.
    return end > at + 1 && end < text.size() && text[end] == ';' &&
           is_named_reference(text.substr(at + 1, end - at - 1));
}

std::string escape_markdown_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<' && opens_markup(text, i)) {
            out += "&lt;";
        } else if (c == '&' && starts_character_reference(text, i)) {
            out += "&amp;";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace larkbox::markup
