#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace larkbox::fake {

// Temporary credentials of OAuth sign-ins in progress.
struct RequestToken {
    std::string token;
    std::string secret;
    std::string callback;
    std::string verifier;  // empty until the user authorized the application
};

class OAuthSessions {
public:
    RequestToken create(const std::string& callback);
    std::optional<RequestToken> find(const std::string& token) const;
    // Marks the request token as authorized and returns it with its verifier.
    std::optional<RequestToken> authorize(const std::string& token);
    void forget(const std::string& token);

private:
    mutable std::mutex mutex_;
    std::map<std::string, RequestToken> tokens_;
};

}  // namespace larkbox::fake
