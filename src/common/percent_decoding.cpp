/*
 * Decodes percent escapes in one pass. The strict and the lenient function share the loop and
 * differ only at a "%" that starts no escape.
 */
#include "common/percent_decoding.h"

namespace larkbox {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte an escape at `text[i]` stands for; -1 when it is no escape.
int escaped_byte(std::string_view text, std::size_t i) {
    // Both digits must lie inside the text: in "%4" the index i + 2 equals the size, so it is no
    // escape.
    if (text[i] != '%' || i + 2 >= text.size()) return -1;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    // "%2F" gives 2 * 16 + 15 = 47, the byte of "/".
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

std::optional<std::string> decode(std::string_view text, bool strict) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int byte = escaped_byte(text, i);
        if (byte >= 0) {
            out += static_cast<char>(byte);
            // Decoded bytes are not scanned again: "%2541" becomes "%41".
            i += 2;
        } else if (strict && text[i] == '%') {
            return std::nullopt;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> percent_decode_strict(std::string_view text) { return decode(text, true); }

// Dereferencing is valid because decode returns nullopt only in strict mode.
std::string percent_decode_lenient(std::string_view text) { return *decode(text, false); }

}  // namespace larkbox
