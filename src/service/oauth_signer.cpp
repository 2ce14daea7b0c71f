/*
 * Turns a request into the value of an OAuth 1.0a Authorization header, and decodes form-encoded
 * text. Signing completes the protocol parameters, merges in the query, builds the base string,
 * computes its HMAC-SHA1 and writes everything but the query into the header. One percent-encoder
 * serves base string, key and header, so what is signed and what is sent agree. The signer keeps
 * only the consumer key and secret and changes neither in a call.
 */
#include "service/oauth_signer.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <fmt/format.h>

#include "common/base64.h"

namespace larkbox::service {

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Malformed escapes are kept as plain text instead of failing: "a%2Fb+c" becomes "a/b c", while
// "50%" and "%zz" come out unchanged.
std::string form_decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// 16 random bytes become 32 hex digits. A failing generator throws, so no request goes out with a
// predictable or repeated nonce.
std::string random_nonce() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("Could not make an OAuth nonce");
    std::string hex;
    for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
    return hex;
}

// The URL without query and fragment, scheme and host in lower case.
std::string base_url_of(std::string_view url) {
    // Without a query or fragment `cut` is npos, and substr then keeps the whole URL.
    const size_t cut = url.find_first_of("?#");
    std::string base(url.substr(0, cut));
    const size_t host_end = base.find('/', base.find("://") + 3);
    std::transform(base.begin(), base.begin() + static_cast<long>(std::min(host_end, base.size())), base.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return base;
}

}  // namespace

std::string oauth_percent_encode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (is_unreserved(c))
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::map<std::string, std::string> parse_form_encoded(std::string_view text) {
    std::map<std::string, std::string> fields;
    while (!text.empty()) {
        const size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            // The pair is split before it is decoded, so an escaped "%26" or "%3D" stays part of a
            // name or value. "a=1&b&a=2" gives a = "2" and b = "".
            fields[form_decode(pair.substr(0, eq))] =
                eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return fields;
}

std::string oauth_signature_base(std::string_view method, std::string_view base_url, OAuthParams params) {
    // Encoding comes before sorting because OAuth orders the parameters by their encoded form.
    // Equal names are then ordered by value, as pairs compare that way. `params` is a copy, so the
    // caller's list keeps its order.
    for (auto& [name, value] : params) {
        name = oauth_percent_encode(name);
        value = oauth_percent_encode(value);
    }
    std::sort(params.begin(), params.end());
    std::string joined;
    for (const auto& [name, value] : params) {
        if (!joined.empty()) joined += '&';
        joined += name + "=" + value;
    }
    // The joined parameters are encoded a second time here: a blank in a value is "%20" after the
    // loop and "%2520" in the result. The method goes in as given, so its case affects the
    // signature.
    return fmt::format("{}&{}&{}", method, oauth_percent_encode(base_url), oauth_percent_encode(joined));
}

std::string oauth_hmac_sha1(std::string_view base, std::string_view consumer_secret, std::string_view token_secret) {
    // The "&" stays even when the token secret is empty, as it is before a token exists; the key
    // is then "secret&".
    const std::string key = oauth_percent_encode(consumer_secret) + "&" + oauth_percent_encode(token_secret);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(base.data()),
         base.size(), digest, &length);
    // SHA-1 yields 20 bytes, so the text has 28 characters. `length` bounds the view because the
    // digest is binary and may contain zero bytes.
    return base64_encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

OAuthSigner::OAuthSigner(std::string consumer_key, std::string consumer_secret)
    : consumer_key_(std::move(consumer_key)), consumer_secret_(std::move(consumer_secret)) {}

std::string OAuthSigner::authorization_header(std::string_view method, std::string_view url, OAuthParams protocol,
                                              const OAuthParams& query, std::string_view token_secret) const {
    // The timestamp counts seconds since the Unix epoch, which needs the wall clock; a steady
    // clock has no fixed starting point.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return authorization_header(method, url, std::move(protocol), query, token_secret, random_nonce(),
                                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count()));
}

std::string OAuthSigner::authorization_header(std::string_view method, std::string_view url, OAuthParams protocol,
                                              const OAuthParams& query, std::string_view token_secret,
                                              std::string nonce, std::string timestamp) const {
    protocol.emplace_back("oauth_consumer_key", consumer_key_);
    protocol.emplace_back("oauth_nonce", std::move(nonce));
    protocol.emplace_back("oauth_signature_method", "HMAC-SHA1");
    protocol.emplace_back("oauth_timestamp", std::move(timestamp));
    protocol.emplace_back("oauth_version", "1.0");

    // The copy is taken before oauth_signature is added, as a signature cannot cover itself. Query
    // parameters join only this copy: they are signed but do not appear in the header.
    OAuthParams signed_params = protocol;
    signed_params.insert(signed_params.end(), query.begin(), query.end());
    const std::string base = oauth_signature_base(method, base_url_of(url), std::move(signed_params));
    protocol.emplace_back("oauth_signature", oauth_hmac_sha1(base, consumer_secret_, token_secret));

    std::string header = "OAuth ";
    for (size_t i = 0; i < protocol.size(); ++i) {
        if (i) header += ", ";
        header +=
            fmt::format("{}=\"{}\"", oauth_percent_encode(protocol[i].first), oauth_percent_encode(protocol[i].second));
    }
    return header;
}

}  // namespace larkbox::service
