#include "fake-service/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace larkbox::fake {

namespace {

const unsigned char* bytes_of(std::string_view data) { return reinterpret_cast<const unsigned char*>(data.data()); }

std::string hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
    // Room for the largest digest OpenSSL has; `length` receives the real size, 16 bytes for MD5
    // and 20 for SHA-1. The result is built from that length because a digest may contain zero
    // bytes.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(md, key.data(), static_cast<int>(key.size()), bytes_of(data), data.size(), out, &length))
        throw std::runtime_error("HMAC failed");
    return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace

std::string md5(std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(data.data(), data.size(), out, &length, EVP_md5(), nullptr)) throw std::runtime_error("MD5 failed");
    return std::string(reinterpret_cast<const char*>(out), length);
}

std::string hmac_md5(std::string_view key, std::string_view data) { return hmac(EVP_md5(), key, data); }

std::string hmac_sha1(std::string_view key, std::string_view data) { return hmac(EVP_sha1(), key, data); }

std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xA7 would be negative and index outside `digits`;
        // unsigned, it gives 'a' then '7'.
        const auto b = static_cast<unsigned char>(c);
        text += digits[b >> 4];
        text += digits[b & 0x0f];
    }
    return text;
}

// The text is twice as long as `byte_count`: 16 bytes give 32 digits.
std::string random_hex(std::size_t byte_count) {
    std::vector<unsigned char> buffer(byte_count);
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1)
        throw std::runtime_error("no random bytes available");
    return to_hex(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
}

}  // namespace larkbox::fake
