#include "fake-service/bearer_tokens.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "fake-service/digest.h"

namespace larkbox::fake {

namespace {

constexpr const char* signing_key = "jwt";
constexpr std::int64_t lifetime_s = 3600;

// Swaps the two characters that have a meaning in URLs and drops the padding.
std::string base64url(std::string text) {
    text = base64_encode(text);
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    text.erase(std::remove(text.begin(), text.end(), '='), text.end());
    return text;
}

// Undoes base64url, padding included: 6 characters get two "=" to reach 8.
std::string from_base64url(std::string text) {
    std::replace(text.begin(), text.end(), '-', '+');
    std::replace(text.begin(), text.end(), '_', '/');
    while (text.size() % 4) text += '=';
    return base64_decode(text);
}

}  // namespace

std::string issue_bearer_token(std::int32_t user_id, std::int64_t now_ms) {
    const nlohmann::json payload = {
        {"sub", std::to_string(user_id)}, {"iss", "larkbox-fake"}, {"exp", now_ms / 1000 + lifetime_s}};
    const std::string unsigned_part = base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url(payload.dump());
    return unsigned_part + "." + base64url(hmac_md5(signing_key, unsigned_part));
}

std::optional<std::int32_t> bearer_token_user(const std::string& token, std::int64_t now_ms) {
    const std::size_t last_dot = token.rfind('.');
    const std::size_t first_dot = token.find('.');
    // Rejects tokens with no dot or just one, so a payload part exists below.
    if (last_dot == std::string::npos || first_dot == last_dot) return std::nullopt;
    const std::string unsigned_part = token.substr(0, last_dot);
    if (token.substr(last_dot + 1) != base64url(hmac_md5(signing_key, unsigned_part))) return std::nullopt;
    try {
        const auto payload = nlohmann::json::parse(from_base64url(unsigned_part.substr(first_dot + 1)));
        // A token ends at its exact expiry: exp 1000 is refused from now_ms 1000000 on.
        if (payload.at("exp").get<std::int64_t>() * 1000 <= now_ms) return std::nullopt;
        return std::stoi(payload.at("sub").get<std::string>());
    } catch (const std::exception&) {
        // Unreadable JSON, missing claims and a non-numeric sub all end here.
        return std::nullopt;
    }
}

}  // namespace larkbox::fake
