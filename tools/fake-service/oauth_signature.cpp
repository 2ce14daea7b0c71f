/*
 * Builds and reads the pieces of an OAuth 1.0a HMAC-SHA1 signature. Signing goes from the
 * parameters through the base string to a keyed digest in base64, and one byte encoded differently
 * on the way gives another signature. Reading splits an Authorization header into raw pairs first
 * and decodes them last.
 */
#include "fake-service/oauth_signature.h"

#include <algorithm>
#include <cctype>

#include "fake-service/digest.h"

namespace larkbox::fake {

namespace {

bool is_unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string oauth_percent_encode(const std::string& text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // The unsigned byte keeps values above 0x7f from going negative, which std::isalnum does
        // not accept and which would break the digit lookup below.
        const auto b = static_cast<unsigned char>(c);
        if (is_unreserved(b)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[b >> 4];
            encoded += digits[b & 0x0f];
        }
    }
    return encoded;
}

std::string percent_decode(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An incomplete or non-hex escape is copied as it stands, so "%4" and "%zz" stay unchanged
        // while "%41" gives 4 * 16 + 1 = 65, 'A'.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::string oauth_base_string(const std::string& method, const std::string& base_url, const OAuthParams& params) {
    OAuthParams encoded;
    for (const auto& [key, value] : params)
        encoded.emplace_back(oauth_percent_encode(key), oauth_percent_encode(value));
    // Sorting follows encoding, since OAuth orders the encoded bytes; pairs with equal keys are
    // ordered by value.
    std::sort(encoded.begin(), encoded.end());
    std::string normalized;
    for (const auto& [key, value] : encoded) normalized += (normalized.empty() ? "" : "&") + key + "=" + value;
    // The joined list is encoded once more, so a=1&b=2 goes in as a%3D1%26b%3D2 and a space in a
    // value ends up as %2520.
    return method + "&" + oauth_percent_encode(base_url) + "&" + oauth_percent_encode(normalized);
}

std::string oauth_hmac_sha1_signature(const std::string& method, const std::string& base_url, const OAuthParams& params,
                                      const std::string& consumer_secret, const std::string& token_secret) {
    // The ampersand stays even when the token secret is empty.
    const std::string key = oauth_percent_encode(consumer_secret) + "&" + oauth_percent_encode(token_secret);
    return base64_encode(hmac_sha1(key, oauth_base_string(method, base_url, params)));
}

OAuthParams parse_oauth_header(const std::string& header) {
    const std::string text = trim(header);
    if (text.size() < 6 || !std::equal(text.begin(), text.begin() + 6, "OAuth ",
                                       [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return {};
    OAuthParams params;
    std::size_t start = 6;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string item = trim(text.substr(start, end - start));
        start = end + 1;
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        // Only the first equals sign splits the item, so a value may end in base64 padding.
        std::string value = trim(item.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        const std::string key = trim(item.substr(0, eq));
        // Decoding waits until the header is split, so an encoded comma or quote stays part of its
        // value.
        if (key != "realm") params.emplace_back(percent_decode(key), percent_decode(value));
    }
    return params;
}

}  // namespace larkbox::fake
