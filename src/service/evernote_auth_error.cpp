#include "service/evernote_auth_error.h"

#include <string>
#include <string_view>

namespace larkbox::service {
namespace {

using evernote::edam::EDAMErrorCode;

struct KnownAuthError {
    EDAMErrorCode::type code;
    std::string_view key;
    std::string_view message;
};

constexpr KnownAuthError KNOWN_AUTH_ERRORS[] = {
    {EDAMErrorCode::BAD_DATA_FORMAT, "authenticationToken", "Wrong token format!"},
    {EDAMErrorCode::INVALID_AUTH, "username", "Username not found!"},
    {EDAMErrorCode::INVALID_AUTH, "password", "Invalid password!"},
    {EDAMErrorCode::INVALID_AUTH, "oneTimeCode", "Invalid one-time code!"},
    {EDAMErrorCode::INVALID_AUTH, "authenticationToken", "Invalid authentication token!"},
    {EDAMErrorCode::AUTH_EXPIRED, "password",
     "Password login disabled. Password reset required!\n"
     "Most probably, you log in to Evernote with Google or Apple account."},
};

void raise_known(EDAMErrorCode::type code, std::string_view key) {
    if (code == EDAMErrorCode::AUTH_EXPIRED && key == "authenticationToken")
        throw SignInExpiredError(SIGN_IN_EXPIRED_TEXT);
    for (const KnownAuthError& known : KNOWN_AUTH_ERRORS)
        if (known.code == code && known.key == key) throw EvernoteAuthError(std::string(known.message));
}

}  // namespace

void raise_auth_error(const evernote::edam::EDAMUserException& error) {
    raise_known(error.errorCode, error.__isset.parameter ? error.parameter : std::string());
    throw error;
}

void raise_auth_error(const evernote::edam::EDAMSystemException& error) {
    // The key is taken from the message here, so it must equal a table key as a whole.
    raise_known(error.errorCode, error.__isset.message ? error.message : std::string());
    throw error;
}

}  // namespace larkbox::service
