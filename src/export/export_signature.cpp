/*
 * Turns a payload into JSON text with sorted keys and hashes it, so key order does not affect the
 * result.
 */
#include "export/export_signature.h"

#include <array>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "common/json_text.h"

namespace larkbox::exports {

std::string export_signature(const nlohmann::ordered_json& payload) {
    const std::string text = dump_json_text(payload, {.ensure_ascii = false, .sort_keys = true, .indent = std::nullopt});
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 digest failed");
    std::string hex;
    // Two digits per byte: 32 bytes give 64 characters, and the zero padding writes 0x0a as "0a".
    hex.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) fmt::format_to(std::back_inserter(hex), "{:02x}", digest[i]);
    return hex;
}

}  // namespace larkbox::exports
