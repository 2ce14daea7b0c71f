/*
 * Replaces character references in markup text with the characters they stand for, in one pass
 * from left to right. The main loop copies plain text up to the next ampersand and hands what
 * follows to the numeric or the named decoder, which appends to the shared output and returns
 * where to go on. Output is not scanned again, so "&amp;lt;" becomes "&lt;" and stays that way. An
 * ampersand that starts no reference is kept as written.
 */
#include "markup/character_references.h"

#include <algorithm>
#include <array>
#include <optional>

#include "common/utf8.h"
#include "markup/html_named_references.h"

namespace larkbox::markup {

namespace {

// Bounds the scan for a name without its semicolon, so a candidate has at most 33 characters; the
// main loop goes on with the text after it.
constexpr std::size_t MAX_NAME_LENGTH = 32;

// What browsers show for the C1 range: the windows-1252 characters.
constexpr std::array<char32_t, 32> WINDOWS_1252_C1{0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                                   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// The mask catches the last two code points of each plane: 0x1FFFE and 0x1FFFF both give 0xFFFE.
bool is_dropped_code_point(char32_t cp) {
    return (cp >= 0x01 && cp <= 0x08) || cp == 0x0B || (cp >= 0x0E && cp <= 0x1F) || (cp >= 0x7F && cp <= 0x9F) ||
           (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

// The 0x80 to 0x9F case must come before the test for dropped code points, which covers that range
// too. "&#128;" takes index 0 of the table and gives 0x20AC. A dropped code point adds nothing to
// the output, although its reference is consumed.
void append_numeric_reference(std::string& out, char32_t cp) {
    if (cp == 0) {
        append_utf8(out, REPLACEMENT_CHARACTER);
    } else if (cp == 0x0D) {
        out += '\r';
    } else if (cp >= 0x80 && cp <= 0x9F) {
        append_utf8(out, WINDOWS_1252_C1[cp - 0x80]);
    } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        append_utf8(out, REPLACEMENT_CHARACTER);
    } else if (!is_dropped_code_point(cp)) {
        append_utf8(out, cp);
    }
}

bool is_digit(char c, bool hex) {
    if (c >= '0' && c <= '9') return true;
    return hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// Expects a character that is_digit() has accepted; both f and F give 15.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Decodes "&#..." at `pos` (which points at "#"); returns the position after
// the reference, or nothing when no digit follows.
std::optional<std::size_t> decode_numeric(std::string_view text, std::size_t pos, std::string& out) {
    std::size_t i = pos + 1;
    bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    std::size_t digits_start = i;
    char32_t value = 0;
    bool too_large = false;
    while (i < text.size() && is_digit(text[i], hex)) {
        // Past 0x10FFFF the value stands still and cannot overflow: the largest step, 0x10FFFF *
        // 16 + 15, fits 32 bits. Further digits are still consumed as part of the reference.
        if (!too_large) {
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit_value(text[i]));
            too_large = value > 0x10FFFF;
        }
        ++i;
    }
    // Nothing has been appended yet, so the caller can write the ampersand and go on from "#":
    // "&#x;" comes out unchanged.
    if (i == digits_start) return std::nullopt;
    if (i < text.size() && text[i] == ';') ++i;
    // 0x110000 lies just above the last code point, so an oversized number ends as the replacement
    // character.
    append_numeric_reference(out, too_large ? char32_t{0x110000} : value);
    return i;
}

// The binary search needs the table sorted by name in byte order. A semicolon is part of the key,
// so "amp" and "amp;" are different lookups.
std::optional<std::string_view> find_named(std::string_view name) {
    auto it = std::lower_bound(HTML_NAMED_REFERENCES.begin(), HTML_NAMED_REFERENCES.end(), name,
                               [](const NamedReference& entry, std::string_view key) { return entry.name < key; });
    if (it != HTML_NAMED_REFERENCES.end() && it->name == name) return it->value;
    return std::nullopt;
}

bool is_name_char(char c) {
    return c != '\t' && c != '\n' && c != '\f' && c != ' ' && c != '<' && c != '&' && c != '#' && c != ';';
}

// Decodes "&name" at `pos` (which points at the first name character);
// returns the position after what was consumed.
std::size_t decode_named(std::string_view text, std::size_t pos, std::string& out) {
    std::size_t end = pos;
    while (end < text.size() && end - pos < MAX_NAME_LENGTH && is_name_char(text[end])) ++end;
    if (end < text.size() && text[end] == ';') ++end;
    // The caller has seen a name character at pos, so the candidate is not empty and size() - 1
    // below cannot wrap.
    std::string_view candidate = text.substr(pos, end - pos);
    if (auto value = find_named(candidate)) {
        out += *value;
        return end;
    }
    // The longest known name at the start, the rest as written.
    for (std::size_t length = candidate.size() - 1; length >= 2; --length) {
        // For "&notit;" the lookups of "notit;", "notit" and "noti" fail, then "not" matches and
        // "it;" is copied after its character.
        if (auto value = find_named(candidate.substr(0, length))) {
            out += *value;
            out += candidate.substr(length);
            return end;
        }
    }
    out += '&';
    out += candidate;
    return end;
}

}  // namespace

std::string decode_character_references(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) {
            out += text.substr(pos);
            break;
        }
        out += text.substr(pos, amp - pos);
        std::size_t next = amp + 1;
        if (next < text.size() && text[next] == '#') {
            if (auto after = decode_numeric(text, next, out)) {
                pos = *after;
                continue;
            }
            out += '&';
            pos = next;
        } else if (next < text.size() && is_name_char(text[next])) {
            pos = decode_named(text, next, out);
        } else {
            // Reached at the end of the text or before a character that cannot start a name. Only
            // the ampersand is consumed, so in "&&amp;" the second one still starts a reference
            // and the result is "&&".
            out += '&';
            pos = next;
        }
    }
    return out;
}

// Takes the name without its semicolon: "amp" is looked up as "amp;". Unlike decode_named(), it
// accepts no shorter known prefix.
bool is_named_reference(std::string_view name) {
    std::string with_semicolon(name);
    with_semicolon += ';';
    const auto it = std::lower_bound(
        HTML_NAMED_REFERENCES.begin(), HTML_NAMED_REFERENCES.end(), with_semicolon,
        [](const NamedReference& reference, std::string_view wanted) { return reference.name < wanted; });
    return it != HTML_NAMED_REFERENCES.end() && it->name == with_semicolon;
}

}  // namespace larkbox::markup
