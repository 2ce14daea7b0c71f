#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace larkbox::fake {

using OAuthParams = std::vector<std::pair<std::string, std::string>>;

// RFC 3986 percent-encoding as OAuth 1.0a requires: all but unreserved characters.
std::string oauth_percent_encode(const std::string& text);

// The signature base string: METHOD&encoded base URL&encoded sorted parameters.
// `params` are every protocol and request parameter except oauth_signature.
std::string oauth_base_string(const std::string& method, const std::string& base_url, const OAuthParams& params);

// HMAC-SHA1 signature, base64 encoded, keyed with the consumer secret and the
// token secret (empty when there is none).
std::string oauth_hmac_sha1_signature(const std::string& method, const std::string& base_url, const OAuthParams& params,
                                      const std::string& consumer_secret, const std::string& token_secret);

// Reads the parameters of an "Authorization: OAuth k="v", ..." header
// (values percent-decoded, realm left out). Returns an empty list when the
// header is not an OAuth one.
OAuthParams parse_oauth_header(const std::string& header);

// Percent-decoding without the form rule ("+" stays "+", as in RFC 3986).
std::string percent_decode(const std::string& text);

}  // namespace larkbox::fake
