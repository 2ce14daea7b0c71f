#include "common/json_scan.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/utf8.h"

namespace larkbox {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes a string holds as they are: printable ASCII but the quote and the
// backslash. Most of a state file's bytes, so looked up, not tested.
constexpr auto kPlainStringBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

bool is_plain(char c) { return kPlainStringBytes[static_cast<unsigned char>(c)]; }

// Eight bytes at a time, as one word: whether all are plain, and whether all
// are blanks of the indentation.
constexpr std::uint64_t kEachByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

std::uint64_t word_at(std::string_view text, std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    return word;
}

// Whether a byte of the word is below `limit` (at most 0x80); exact as a
// yes or no.
constexpr std::uint64_t bytes_below(std::uint64_t word, std::uint64_t limit) {
    return (word - kEachByte * limit) & ~word & kHighBits;
}

bool all_plain(std::uint64_t word) {
    const std::uint64_t special = bytes_below(word, 0x20) | bytes_below(word ^ (kEachByte * '"'), 1) |
                                  bytes_below(word ^ (kEachByte * '\\'), 1) | (word & kHighBits);
    return special == 0;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<char32_t> hex_unit(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    char32_t unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        unit <<= 4;
        if (is_digit(c))
            unit |= static_cast<char32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            unit |= static_cast<char32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            unit |= static_cast<char32_t>(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return unit;
}

// The \u escape at `at` (a high surrogate with its low one), moving `at`
// past it; none when it is no character.
std::optional<char32_t> unicode_escape(std::string_view text, std::size_t& at) {
    const auto unit = hex_unit(text, at + 2);
    if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF)) return std::nullopt;
    at += 6;
    if (*unit < 0xD800 || *unit > 0xDBFF) return *unit;
    if (at + 1 >= text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    const auto low = hex_unit(text, at + 2);
    if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
    at += 6;
    return 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
}

// Past the string whose opening quote is at `at`; npos when it is none.
std::size_t string_end(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != '"') return npos;
    std::size_t i = at + 1;
    while (i < text.size()) {
        while (i + 8 <= text.size() && all_plain(word_at(text, i))) i += 8;
        if (i < text.size() && is_plain(text[i])) {
            ++i;
            continue;
        }
        if (i >= text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"') return i + 1;
        if (c == '\\') {
            if (i + 1 >= text.size()) return npos;
            const char escaped = text[i + 1];
            if (escaped == 'u') {
                if (!unicode_escape(text, i)) return npos;
            } else if (std::string_view("\"\\/bfnrt").find(escaped) != npos) {
                i += 2;
            } else {
                return npos;
            }
        } else if (c < 0x80) {
            return npos;  // a control character
        } else {
            const Utf8Char character = utf8_char_at(text, i);
            if (character.length == 0) return npos;
            i += character.length;
        }
    }
    return npos;
}

std::size_t digits_end(std::string_view text, std::size_t at) {
    while (at < text.size() && is_digit(text[at])) ++at;
    return at;
}

std::size_t number_end(std::string_view text, std::size_t at) {
    std::size_t i = at;
    if (i < text.size() && text[i] == '-') ++i;
    if (i >= text.size() || !is_digit(text[i])) return npos;
    i = text[i] == '0' ? i + 1 : digits_end(text, i);
    if (i < text.size() && text[i] == '.') {
        const std::size_t end = digits_end(text, i + 1);
        if (end == i + 1) return npos;
        i = end;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t end = digits_end(text, i);
        if (end == i) return npos;
        i = end;
    }
    return i;
}

// Past a value that opens nothing: a string, number or literal.
std::size_t scalar_end(std::string_view text, std::size_t at) {
    const char c = text[at];
    if (c == '"') return string_end(text, at);
    if (c == '-' || is_digit(c)) return number_end(text, at);
    for (const std::string_view literal : {"true", "false", "null"})
        if (text.substr(at, literal.size()) == literal) return at + literal.size();
    return npos;
}

// Past a member's name and its colon, to where its value starts.
std::size_t member_value_start(std::string_view text, std::size_t at) {
    const std::size_t name_end = string_end(text, at);
    if (name_end == npos) return npos;
    const std::size_t colon = skip_json_blanks(text, name_end);
    if (colon >= text.size() || text[colon] != ':') return npos;
    return skip_json_blanks(text, colon + 1);
}

// Past the string at `at` of a text already checked: its closing quote is
// the first one after it that no backslash escapes.
std::size_t checked_string_end(std::string_view text, std::size_t at) {
    std::size_t quote = at;
    while (true) {
        quote = text.find('"', quote + 1);
        std::size_t backslashes = 0;
        while (text[quote - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote + 1;
    }
}

// Past the value at `at` of a text already checked: strings, objects and
// arrays are only looked at for where they end.
std::size_t checked_value_end(std::string_view text, std::size_t at) {
    int depth = 0;
    std::size_t i = at;
    do {
        const char c = text[i];
        if (c == '"') {
            i = checked_string_end(text, i);
        } else if (c == '{' || c == '[') {
            ++depth;
            ++i;
        } else if (c == '}' || c == ']') {
            --depth;
            ++i;
        } else if (c == ' ') {
            i = text.find_first_not_of(' ', i);  // the indentation of written files
        } else if (depth > 0) {
            ++i;  // other blanks, commas, colons, numbers and literals inside
        } else {
            while (i < text.size() && !is_blank(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
        }
    } while (depth > 0);
    return i;
}

// Past a checked member's name and colon, to where its value starts.
std::size_t checked_value_start(std::string_view text, std::size_t name_end) {
    const std::size_t colon = skip_json_blanks(text, name_end);
    return skip_json_blanks(text, colon + 1);
}

}  // namespace

std::size_t skip_json_blanks(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        if (at + 8 <= text.size() && word_at(text, at) == kEachByte * ' ')
            at += 8;
        else if (is_blank(text[at]))
            ++at;
        else
            break;
    }
    return at;
}

std::size_t json_value_end(std::string_view text, std::size_t at) {
    // The objects and arrays open around the next value, held here rather
    // than on the call stack: a text nested deeply is refused or read, never
    // a crash.
    std::vector<char> open;
    std::size_t i = skip_json_blanks(text, at);
    while (true) {
        // A value starts at i.
        if (i >= text.size()) return npos;
        const char c = text[i];
        if (c == '{' || c == '[') {
            const char closer = c == '{' ? '}' : ']';
            i = skip_json_blanks(text, i + 1);
            if (i < text.size() && text[i] == closer) {
                ++i;
            } else {
                open.push_back(closer);
                if (c == '{' && (i = member_value_start(text, i)) == npos) return npos;
                continue;
            }
        } else if ((i = scalar_end(text, i)) == npos) {
            return npos;
        }
        // A value ended at i: the next one, or the end of those it closes.
        while (true) {
            if (open.empty()) return i;
            i = skip_json_blanks(text, i);
            if (i >= text.size()) return npos;
            if (text[i] == open.back()) {
                open.pop_back();
                ++i;
                continue;
            }
            if (text[i] != ',') return npos;
            i = skip_json_blanks(text, i + 1);
            if (open.back() == '}' && (i = member_value_start(text, i)) == npos) return npos;
            break;
        }
    }
}

std::optional<std::string> json_string_value(std::string_view quoted) {
    if (string_end(quoted, 0) != quoted.size()) return std::nullopt;
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    if (inner.find('\\') == npos) return std::string(inner);
    std::string value;
    value.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size();) {
        if (inner[i] != '\\') {
            value += inner[i++];
            continue;
        }
        const char escaped = inner[i + 1];
        if (escaped == 'u') {
            const auto character = unicode_escape(inner, i);
            if (!character) return std::nullopt;
            append_utf8(value, *character);
            continue;
        }
        constexpr std::string_view from = "\"\\/bfnrt";
        constexpr std::string_view to = "\"\\/\b\f\n\r\t";
        value += to[from.find(escaped)];
        i += 2;
    }
    return value;
}

JsonObjectMembers::JsonObjectMembers(std::string_view object)
    : text_(object), at_(skip_json_blanks(object, 0) + 1) {}

bool JsonObjectMembers::next(std::string_view& name, std::string_view& value) {
    at_ = skip_json_blanks(text_, at_);
    if (at_ >= text_.size() || text_[at_] == '}') return false;
    if (text_[at_] == ',') at_ = skip_json_blanks(text_, at_ + 1);
    const std::size_t name_end = checked_value_end(text_, at_);
    const std::size_t value_start = checked_value_start(text_, name_end);
    const std::size_t value_end = checked_value_end(text_, value_start);
    name = text_.substr(at_, name_end - at_);
    value = text_.substr(value_start, value_end - value_start);
    at_ = value_end;
    return true;
}

JsonArrayItems::JsonArrayItems(std::string_view array) : text_(array), at_(skip_json_blanks(array, 0) + 1) {}

bool JsonArrayItems::next(std::string_view& item) {
    at_ = skip_json_blanks(text_, at_);
    if (at_ >= text_.size() || text_[at_] == ']') return false;
    if (text_[at_] == ',') at_ = skip_json_blanks(text_, at_ + 1);
    const std::size_t end = checked_value_end(text_, at_);
    item = text_.substr(at_, end - at_);
    at_ = end;
    return true;
}

}  // namespace larkbox
