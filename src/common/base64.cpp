#include "common/base64.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace larkbox {

namespace {

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes_of(bytes), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(n));
    return text;
}

std::string base64_decode(std::string_view text) {
    // Blanks go first, because the length test and the buffer size count only real characters.
    std::string clean;
    for (const char c : text)
        if (c != '\n' && c != '\r' && c != ' ') clean += c;
    if (clean.size() % 4 != 0) throw std::invalid_argument("base64 text length is not a multiple of 4");
    std::string bytes(clean.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()), bytes_of(clean),
                                  static_cast<int>(clean.size()));
    if (n < 0) throw std::invalid_argument("invalid base64 text");
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = 0;
    // "TQ==" decodes to 3 counted bytes, less 2 for padding, leaving the single byte "M". The size
    // tests keep empty text from being indexed.
    if (!clean.empty() && clean.back() == '=') ++padding;
    if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++padding;
    bytes.resize(static_cast<std::size_t>(n) - padding);
    return bytes;
}

}  // namespace larkbox
