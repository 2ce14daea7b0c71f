#include "service/evernote_oauth_client.h"

#include <fmt/format.h>

#include "service/ca_bundle.h"
#include "service/curl_handle.h"
#include "service/service_settings.h"

namespace larkbox::service {

namespace {

// Without a '?' the result is empty, so get_access_token finds no oauth_token and reports a
// declined authorization.
std::string query_of(std::string_view path) {
    const size_t question = path.find('?');
    return question == std::string_view::npos ? std::string() : std::string(path.substr(question + 1));
}

bool is_web_page(std::string_view content_type, std::string_view body) {
    if (content_type.starts_with("text/html") || content_type.starts_with("application/xhtml")) return true;
    const auto start = body.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && body[start] == '<';
}

}  // namespace

EvernoteOAuthClient::EvernoteOAuthClient(std::string backend, std::string consumer_key, std::string consumer_secret)
    : EvernoteClientBase(std::move(backend)),
      client_key_(std::move(consumer_key)),
      client_secret_(std::move(consumer_secret)) {}

std::string EvernoteOAuthClient::get_authorize_url(const std::string& callback_url) {
    // Replaced before the request goes out, so a failed call leaves no token or secret of an
    // earlier sign-in behind.
    session_ = Session{callback_url, {}, {}};
    const std::string body = signed_post({{"oauth_callback", callback_url}}, {}, false);
    const auto fields = parse_form_encoded(body);
    const auto token = fields.find("oauth_token");
    if (token == fields.end() || token->second.empty())
        throw LarkboxError("The service's answer to the OAuth request token call held no token.");
    session_->request_token = token->second;
    const auto secret = fields.find("oauth_token_secret");
    if (secret != fields.end()) session_->request_token_secret = secret->second;
    // parse_form_encoded has already decoded the token, so it must be encoded again to fit into a
    // URL.
    return fmt::format("{}?oauth_token={}", get_endpoint("OAuth.action"), oauth_percent_encode(token->second));
}

std::string EvernoteOAuthClient::get_access_token(std::string_view callback_response_raw) {
    if (!session_) throw LarkboxError("Session used before initialization");
    const auto query = parse_form_encoded(query_of(callback_response_raw));
    const auto token = query.find("oauth_token");
    if (token == query.end()) throw OAuthDeclinedError("The authorization was declined.");
    const auto verifier = query.find("oauth_verifier");
    if (verifier == query.end())
        throw LarkboxError("The OAuth callback carried no oauth_verifier; the sign-in cannot be completed.");

    // The secret is not sent here; it only enters the signing key, and is empty if the first
    // answer carried none.
    const std::string body = signed_post({{"oauth_token", token->second}, {"oauth_verifier", verifier->second}},
                                         session_->request_token_secret, true);
    const auto fields = parse_form_encoded(body);
    const auto access = fields.find("oauth_token");
    if (access == fields.end() || access->second.empty())
        throw LarkboxError("The service's answer to the OAuth access token call held no token.");
    return access->second;
}

std::string EvernoteOAuthClient::signed_post(const OAuthParams& protocol, std::string_view token_secret,
                                             bool refusal_is_decline) const {
    const std::string url = get_endpoint("oauth");
    const OAuthSigner signer(client_key_, client_secret_);
    CurlHeaderList headers;
    headers.append("Authorization: " + signer.authorization_header("POST", url, protocol, {}, token_secret));
    headers.append("Content-Type: application/x-www-form-urlencoded");
    headers.append("Expect:");

    CurlHandle curl;
    std::string body;
    // The OAuth exchanges always trust the shipped CA list.
    const std::string cafile = shipped_ca_path().string();
    curl.set(CURLOPT_URL, url.c_str());
    curl.set(CURLOPT_POST, 1L);
    curl.set(CURLOPT_POSTFIELDS, "");
    curl.set(CURLOPT_POSTFIELDSIZE, 0L);
    curl.set(CURLOPT_HTTPHEADER, headers.get());
    curl.set(CURLOPT_USERAGENT, user_agent().c_str());
    curl.set(CURLOPT_CAINFO, cafile.c_str());
    curl.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    curl.set(CURLOPT_WRITEFUNCTION, append_to_string);
    curl.set(CURLOPT_WRITEDATA, &body);
    curl.limit_stalls(transfer_stall_limit());
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) raise_curl_error(code, curl, "OAuth request to " + url);

    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    const char* content_type = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &content_type);
    // A proxy, a login portal or a wrong host answers with a page of its own.
    if (is_web_page(content_type ? content_type : "", body))
        throw OAuthAnswerError(fmt::format(
            "The OAuth endpoint {} answered with a web page (HTTP status {}) instead of sign-in credentials; check "
            "the network (a proxy or a login portal may be answering) and --backend, or sign in elsewhere and give "
            "the token with --token.",
            url, status));
    if (status >= 400) {
        if (refusal_is_decline) throw OAuthDeclinedError("The service refused the OAuth access token.");
        throw OAuthAnswerError(fmt::format(
            "The service refused the OAuth request token (HTTP status {}); check --api-data and --backend, or give "
            "a token with --token.",
            status));
    }
    return body;
}

}  // namespace larkbox::service
