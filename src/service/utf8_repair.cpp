/*
 * Walks the bytes one character at a time, where a length of 0 from utf8_char_at marks an
 * ill-formed sequence; one function replaces it, the other stops there.
 */
#include "service/utf8_repair.h"

#include <cstddef>

#include "common/utf8.h"

namespace larkbox::service {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

}  // namespace

std::string repair_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t length = utf8_char_at(bytes, pos).length;
        if (length > 0) {
            out.append(bytes.substr(pos, length));
            pos += length;
        } else {
            // The byte 0xFF between "a" and "b" becomes three bytes, so the result can outgrow the
            // reserved size.
            out.append(REPLACEMENT);
            pos += ill_formed_length(bytes, pos);
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t length = utf8_char_at(bytes, pos).length;
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

}  // namespace larkbox::service
