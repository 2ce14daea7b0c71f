#include "service/utf8_repair.h"

#include <cstddef>
#include <cstdint>

namespace larkbox {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

struct LeadByte {
    std::size_t length;     // 0 when the byte cannot start a sequence
    std::uint8_t second_lo;  // the range the second byte must fall in
    std::uint8_t second_hi;
};

// Table 3-7 of the Unicode Standard: well-formed byte sequences.
LeadByte classify(std::uint8_t b) {
    if (b < 0x80) return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// Length of the well-formed sequence at pos, or 0 with `consumed` set to the
// length of the maximal ill-formed subpart there (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t pos, std::size_t& consumed) {
    const LeadByte lead = classify(static_cast<std::uint8_t>(s[pos]));
    consumed = 1;
    if (lead.length == 0) return 0;
    for (std::size_t i = 1; i < lead.length; ++i) {
        if (pos + i >= s.size()) return 0;
        const auto b = static_cast<std::uint8_t>(s[pos + i]);
        const std::uint8_t lo = i == 1 ? lead.second_lo : 0x80;
        const std::uint8_t hi = i == 1 ? lead.second_hi : 0xBF;
        if (b < lo || b > hi) return 0;
        consumed = i + 1;
    }
    return lead.length;
}

}  // namespace

std::string repair_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t length = sequence_at(bytes, pos, consumed);
        if (length > 0) {
            out.append(bytes.substr(pos, length));
            pos += length;
        } else {
            out.append(REPLACEMENT);
            pos += consumed;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t length = sequence_at(bytes, pos, consumed);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

}  // namespace larkbox
