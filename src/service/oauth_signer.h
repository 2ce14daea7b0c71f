#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace larkbox::service {

// Percent-encoding of OAuth 1.0a: everything but ALPHA, DIGIT, "-", ".", "_"
// and "~" as %XX with upper-case hex.
std::string oauth_percent_encode(std::string_view text);

// Decodes application/x-www-form-urlencoded text ("+" is a blank). Later
// duplicates win.
std::map<std::string, std::string> parse_form_encoded(std::string_view text);

using OAuthParams = std::vector<std::pair<std::string, std::string>>;

// Signs requests with HMAC-SHA1 and writes the signature and the protocol
// parameters into an "Authorization: OAuth ..." header value.
class OAuthSigner {
public:
    OAuthSigner(std::string consumer_key, std::string consumer_secret);

    // `protocol` holds the oauth_* parameters besides consumer key, nonce,
    // timestamp, signature method, version and signature, which this adds.
    // `query` holds the parameters of the URL's query and of a form body.
    std::string authorization_header(std::string_view method, std::string_view url, OAuthParams protocol,
                                     const OAuthParams& query, std::string_view token_secret) const;

    // The same with a fixed nonce and timestamp, for checks and tests.
    std::string authorization_header(std::string_view method, std::string_view url, OAuthParams protocol,
                                     const OAuthParams& query, std::string_view token_secret, std::string nonce,
                                     std::string timestamp) const;

private:
    std::string consumer_key_;
    std::string consumer_secret_;
};

// The signature base string: METHOD&url&params, each part percent-encoded.
std::string oauth_signature_base(std::string_view method, std::string_view base_url, OAuthParams params);

// Base64 of HMAC-SHA1 of the base string under "consumer_secret&token_secret".
std::string oauth_hmac_sha1(std::string_view base, std::string_view consumer_secret, std::string_view token_secret);

}  // namespace larkbox::service
