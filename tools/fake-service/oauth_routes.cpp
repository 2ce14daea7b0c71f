/*
 * Plays the server side of an OAuth 1.0a sign-in in three steps that share the request tokens in
 * state.oauth. A signed /oauth call without a token creates a request token, the browser's visit
 * to /OAuth.action authorizes it and carries its verifier to the callback, and a second signed
 * /oauth call trades both for the account's token. The steps only work in that order, because the
 * exchange needs the verifier that authorization sets. Each request is recorded before anything
 * can refuse it.
 */
#include "fake-service/oauth_routes.h"

#include <algorithm>
#include <cctype>

#include "fake-service/oauth_signature.h"
#include "fake-service/request_record.h"

namespace larkbox::fake {

namespace {

constexpr const char* form_type = "application/x-www-form-urlencoded";

// The parameter is unsigned char because tolower is undefined for negative values, which a plain
// char can have.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string base_url(const httplib::Request& request) {
    std::string host = lower(request.get_header_value("Host"));
    if (host.size() > 4 && host.compare(host.size() - 4, 4, ":443") == 0) host.resize(host.size() - 4);
    return "https://" + host + request.path;
}

// Protocol parameters from the Authorization header plus query and form parameters.
OAuthParams all_params(const httplib::Request& request) {
    OAuthParams params = parse_oauth_header(request.get_header_value("Authorization"));
    // Repeated names are kept, because the signature covers every pair. Header values come first,
    // so value_of prefers them.
    for (const auto& [key, value] : request.params) params.emplace_back(key, value);
    return params;
}

// Returns the first match. A missing parameter and an empty one look the same to callers.
std::string value_of(const OAuthParams& params, const std::string& key) {
    const auto it = std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.first == key; });
    return it == params.end() ? std::string() : it->second;
}

// Signs the request again with the secrets held here and compares the results. oauth_signature is
// left out of the input because it is the result of the signing. A difference in method, URL,
// parameters or either secret makes the comparison fail, and so does a signature method other than
// HMAC-SHA1.
bool signature_valid(const ServiceState& state, const httplib::Request& request, const OAuthParams& params,
                     const std::string& token_secret) {
    OAuthParams signed_params;
    std::copy_if(params.begin(), params.end(), std::back_inserter(signed_params),
                 [](const auto& p) { return p.first != "oauth_signature"; });
    const std::string expected = oauth_hmac_sha1_signature(request.method, base_url(request), signed_params,
                                                           state.consumer_secret, token_secret);
    return value_of(params, "oauth_signature_method") == "HMAC-SHA1" && value_of(params, "oauth_signature") == expected;
}

void refuse(httplib::Response& response, const std::string& problem) {
    response.status = 401;
    response.set_content("oauth_problem=" + problem, form_type);
}

// The callback is stored with the token because the browser's later visit brings only the token.
// The client needs the returned secret to sign the exchange.
void hand_out_request_token(ServiceState& state, const OAuthParams& params, httplib::Response& response) {
    const RequestToken token = state.oauth.create(value_of(params, "oauth_callback"));
    response.set_content("oauth_token=" + oauth_percent_encode(token.token) + "&oauth_token_secret=" +
                             oauth_percent_encode(token.secret) + "&oauth_callback_confirmed=true",
                         form_type);
}

// The token is looked up first because its secret is part of the signing key. A refusal leaves the
// request token in place, so the client can try again with it.
void hand_out_access_token(ServiceState& state, const httplib::Request& request, const OAuthParams& params,
                           httplib::Response& response) {
    const auto token = state.oauth.find(value_of(params, "oauth_token"));
    if (!token) return refuse(response, "token_rejected");
    if (!signature_valid(state, request, params, token->secret)) return refuse(response, "signature_invalid");
    // The test for an empty verifier matters: an unauthorized token has none and a missing
    // parameter also reads as empty, so the comparison alone would let them match.
    if (token->verifier.empty() || token->verifier != value_of(params, "oauth_verifier"))
        return refuse(response, "verifier_invalid");
    // A request token is good for one exchange; using it again gives token_rejected.
    state.oauth.forget(token->token);
    const Account& account = state.account;
    const std::string note_store = state.service_url + "/edam/note/" + account.user.shardId;
    response.set_content("oauth_token=" + oauth_percent_encode(state.account_token(account.user.id)) +
                             "&oauth_token_secret=&edam_shard=" + account.user.shardId +
                             "&edam_userId=" + std::to_string(account.user.id) +
                             "&edam_noteStoreUrl=" + oauth_percent_encode(note_store) + "&edam_webApiUrlPrefix=" +
                             oauth_percent_encode(state.service_url + "/shard/" + account.user.shardId + "/"),
                         form_type);
}

void serve_oauth(ServiceState& state, const httplib::Request& request, httplib::Response& response) {
    state.requests.add(describe_request(request));
    // The fault answers with an HTML page before any check, so even a correctly signed request
    // gets a page where a client expects form data.
    if (const auto status = state.faults.oauth_page()) {
        response.status = *status;
        response.set_content("<!DOCTYPE html>\n<html><head><title>Sign in</title></head><body><form>Sign in to "
                             "continue</form></body></html>\n",
                             "text/html; charset=utf-8");
        return;
    }
    const OAuthParams params = all_params(request);
    if (value_of(params, "oauth_consumer_key") != state.consumer_key) return refuse(response, "consumer_key_rejected");
    // The presence of oauth_token decides which step this is.
    if (!value_of(params, "oauth_token").empty()) return hand_out_access_token(state, request, params, response);
    // No token exists yet, so the token secret in the signing key is empty.
    if (!signature_valid(state, request, params, "")) return refuse(response, "signature_invalid");
    hand_out_request_token(state, params, response);
}

// The browser makes this request, so it carries no signature; knowing a pending request token is
// enough.
void serve_authorize(ServiceState& state, const httplib::Request& request, httplib::Response& response) {
    state.requests.add(describe_request(request));
    const auto token = state.oauth.find(request.get_param_value("oauth_token"));
    if (!token) {
        response.status = 400;
        response.set_content("<html><body>Unknown or expired request token.</body></html>", "text/html");
        return;
    }
    std::string location = token->callback;
    // A callback that already has a query is extended: "/done" continues with "?", "/done?x=1"
    // with "&".
    location += (location.find('?') == std::string::npos ? "?" : "&");
    // After a decline the token's verifier stays empty, so a later exchange is refused with
    // verifier_invalid.
    if (state.faults.oauth_decline()) {
        // A declined authorization comes back without a token.
        location += "oauth_problem=permission_denied";
    } else {
        const RequestToken authorized = *state.oauth.authorize(token->token);
        location += "oauth_token=" + oauth_percent_encode(authorized.token) +
                    "&oauth_verifier=" + oauth_percent_encode(authorized.verifier);
    }
    response.set_redirect(location, 302);
}

}  // namespace

// The handlers keep a reference to state, which must outlive the server. POST and GET share one
// handler, but the method is part of the signature, so a request signed for one fails when sent as
// the other.
void add_oauth_routes(httplib::Server& server, ServiceState& state) {
    const auto oauth = [&state](const httplib::Request& request, httplib::Response& response) {
        serve_oauth(state, request, response);
    };
    server.Post("/oauth", oauth);
    server.Get("/oauth", oauth);
    server.Get("/OAuth.action", [&state](const httplib::Request& request, httplib::Response& response) {
        serve_authorize(state, request, response);
    });
}

}  // namespace larkbox::fake
