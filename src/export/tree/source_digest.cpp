/*
 * Feeds the settings and then the notes into one running SHA-256 and gives it out as hex. The
 * constructor sets up the OpenSSL context and adds the settings, add_note hashes a blob on its own
 * and adds its guid and digest, and hex finishes the context. When OpenSSL reports a failed
 * hashing step, an exception is thrown instead of a digest being returned.
 */
#include "export/tree/source_digest.h"

#include <array>
#include <cstdint>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "common/json_text.h"

namespace larkbox::exports {

namespace {

[[noreturn]] void digest_failed() {
    throw std::runtime_error("SHA-256 digest of the export's notes failed; check the OpenSSL installation.");
}

}  // namespace

void SourceDigest::ContextFree::operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }

SourceDigest::SourceDigest(const nlohmann::ordered_json& settings) : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) digest_failed();
    // Sorted keys make the text independent of the order in which the settings were inserted,
    // which ordered_json would otherwise keep.
    add_part(dump_json_text(settings, {.ensure_ascii = true, .sort_keys = true, .indent = std::nullopt}));
}

SourceDigest::~SourceDigest() = default;

void SourceDigest::add_note(std::string_view guid, std::string_view raw_blob) {
    add_note_digest(guid, blob_digest(raw_blob));
}

void SourceDigest::add_note_digest(std::string_view guid, std::string_view digest) {
    add_part(guid);
    add_part(digest);
}

// The length is written as eight bytes, lowest first, whatever the processor's byte order: 300
// gives 0x2C, 0x01 and six zeros. Without it "ab", "c" and "a", "bc" would hash alike.
void SourceDigest::add_part(std::string_view bytes) {
    std::array<unsigned char, 8> length{};
    std::uint64_t size = bytes.size();
    for (unsigned char& byte : length) {
        byte = static_cast<unsigned char>(size & 0xFF);
        size >>= 8;
    }
    if (EVP_DigestUpdate(context_.get(), length.data(), length.size()) != 1 ||
        EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1)
        digest_failed();
}

// Call it once, after the last note: the finished context takes no more parts.
std::string SourceDigest::hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &size) != 1) digest_failed();
    std::string text;
    text.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) fmt::format_to(std::back_inserter(text), "{:02x}", digest[i]);
    return text;
}

namespace {

// Fetched once: the lookup EVP_sha256() leads to on every digest costs more
// than hashing a small note.
const EVP_MD* sha256_method() {
    // Set up on the first call, safely across threads, and kept until the process ends, so the
    // fetched method is not freed.
    static const EVP_MD* const method = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched ? fetched : EVP_sha256();
    }();
    return method;
}

}  // namespace

std::string sha256_digest(std::string_view bytes) {
    std::string digest(32, '\0');
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &size,
                   sha256_method(), nullptr) != 1 ||
        size != digest.size())
        digest_failed();
    return digest;
}

}  // namespace larkbox::exports
