#pragma once

#include "UserStore.h"
#include "fake-service/service_state.h"

namespace larkbox::fake {

// The user store: version check, the token's user, the newer API's bearer
// token and password sign-in with an optional second factor. Calls it does
// not implement are refused before they reach it (thrift_endpoint).
class UserStoreHandler : public evernote::edam::UserStoreNull {
public:
    explicit UserStoreHandler(ServiceState& state) : state_(state) {}

    bool checkVersion(const std::string& clientName, int16_t edamVersionMajor, int16_t edamVersionMinor) override;
    void getUser(edam::User& result, const std::string& authenticationToken) override;
    void getNAPAccessToken(std::string& result, const std::string& authenticationToken) override;
    void authenticateLongSessionV2(edam::AuthenticationResult& result,
                                   const edam::AuthenticationParameters& authParams) override;
    void completeTwoFactorAuthentication(edam::AuthenticationResult& result, const std::string& authenticationToken,
                                         const std::string& oneTimeCode, const std::string& deviceIdentifier,
                                         const std::string& deviceDescription) override;

private:
    edam::AuthenticationResult signed_in(const edam::User& user, bool second_factor_pending) const;

    ServiceState& state_;
};

}  // namespace larkbox::fake
