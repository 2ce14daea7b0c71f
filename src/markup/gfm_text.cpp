#include "markup/gfm_text.h"

#include <algorithm>

#include <fmt/format.h>

#include "markup/markdown_escape.h"

namespace larkbox::markup {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_punctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

std::size_t longest_backtick_run(std::string_view text) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace

std::string gfm_escape_word(std::string_view word, bool at_line_start, bool open_end) {
    std::string out;
    out.reserve(word.size() + 8);
    const auto only = [&](char c) { return word.find_first_not_of(c) == std::string_view::npos; };
    // "1." or "1)" opens an ordered list only at the start of a line.
    std::size_t digits = 0;
    while (digits < word.size() && is_digit(word[digits])) ++digits;
    const std::size_t list_mark = at_line_start && digits > 0 && digits < 10 && digits + 1 == word.size() &&
                                          (word[digits] == '.' || word[digits] == ')')
                                      ? digits
                                      : std::string_view::npos;
    // What opens a line's block, as a word followed by a blank or the line's
    // end: a heading's "#" run, a list item's "-" or "+", a rule or setext
    // underline of "-" or "=", and a quote's ">" before anything.
    const bool opens_block =
        at_line_start && !word.empty() &&
        ((word[0] == '#' && only('#')) || ((word[0] == '-' || word[0] == '+') && word.size() == 1) ||
         (word[0] == '-' && only('-')) || (word[0] == '=' && only('=')) || word[0] == '>');
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        const bool last = i + 1 == word.size();
        bool escape = false;
        switch (c) {
            case '&': escape = starts_character_reference(word, i); break;
            // At the end of a word a blank follows, unless the text ends there.
            case '<': escape = last ? open_end : opens_markup(word, i); break;
            // A backslash escapes punctuation, and breaks the line at a line's end.
            case '\\': escape = last || is_ascii_punctuation(word[i + 1]); break;
            // Between letters or digits an underscore never opens emphasis.
            case '_': escape = i == 0 || last || !is_alnum(word[i - 1]) || !is_alnum(word[i + 1]); break;
            case '`':
            case '*':
            case '[':
            case ']':
            case '|':
            case '~': escape = true; break;
            default: escape = (i == 0 && opens_block) || i == list_mark; break;
        }
        if (escape) out += '\\';
        out += c;
    }
    return out;
}

std::string gfm_link_dest(std::string_view url) {
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) {
            out += fmt::format("%{:02X}", byte);
        } else {
            if (c == '(' || c == ')' || c == '<' || c == '>' || c == '\\' || c == '&' || c == '|') out += '\\';
            out += c;
        }
    }
    return out;
}

std::string gfm_code_span(std::string_view code) {
    if (code.empty()) return {};
    const std::string fence(longest_backtick_run(code) + 1, '`');
    // A space at each end keeps a backtick at the edge apart from the fence;
    // Markdown takes one such space off each end again.
    const bool pad =
        code.front() == '`' || code.back() == '`' ||
        (code.front() == ' ' && code.back() == ' ' && code.find_first_not_of(' ') != std::string_view::npos);
    const std::string space = pad ? " " : "";
    return fence + space + std::string(code) + space + fence;
}

std::string gfm_code_fence(std::string_view code) {
    return std::string(std::max<std::size_t>(3, longest_backtick_run(code) + 1), '`');
}

std::string code_with_blanks(std::string_view code) {
    std::string out;
    out.reserve(code.size());
    for (std::size_t at = 0; at < code.size(); ++at) {
        if (code.substr(at, 2) == "\xC2\xA0") {
            out += ' ';
            ++at;
        } else {
            out += code[at];
        }
    }
    return out;
}

std::string gfm_info_string(std::string_view language) {
    std::string out;
    for (char c : language) {
        if (is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' || c == '#' ||
            c == '.' || c == '_')
            out += c;
    }
    return out;
}

}  // namespace larkbox::markup
