#include "markup/gfm_text.h"

#include <algorithm>

#include <fmt/format.h>

namespace larkbox::markup {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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

std::string gfm_escape_word(std::string_view word, bool at_line_start) {
    std::string out;
    out.reserve(word.size() + 8);
    // "1." or "1)" opens an ordered list only at the start of a line.
    std::size_t digits = 0;
    while (digits < word.size() && is_digit(word[digits])) ++digits;
    const std::size_t list_mark = at_line_start && digits > 0 && digits < 10 && digits < word.size() &&
                                          (word[digits] == '.' || word[digits] == ')')
                                      ? digits
                                      : std::string_view::npos;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        switch (c) {
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            case '\\':
            case '`':
            case '*':
            case '_':
            case '[':
            case ']':
            case '|':
            case '~': out += '\\'; break;
            case '#':
            case '-':
            case '+':
            case '=':
                if (at_line_start && i == 0) out += '\\';
                break;
            default:
                if (i == list_mark) out += '\\';
                break;
        }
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
