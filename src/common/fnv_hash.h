#pragma once

// FNV-1a over 64 bits: a quick fingerprint of texts this program wrote
// itself, to tell one version of them from another. Not a guard against
// deliberate forgery.

#include <cstdint>
#include <string_view>

namespace larkbox {

inline constexpr std::uint64_t FNV_OFFSET_BASIS = 0xcbf29ce484222325ull;

inline void fnv1a_add(std::uint64_t& hash, std::string_view bytes) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
}

}  // namespace larkbox
