#pragma once

#include "common/errors.h"
#include "edam_types.h"

namespace larkbox::service {

// A sign-in or token problem, with a message for the user.
class EvernoteAuthError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

// The service says the token has expired or was revoked: only signing in
// again helps, so front ends end the run with a status of its own.
class SignInExpiredError : public EvernoteAuthError {
public:
    using EvernoteAuthError::EvernoteAuthError;
};

inline constexpr const char* SIGN_IN_EXPIRED_TEXT = "Authentication token expired or revoked! Please re-authenticate.";
// What to do about it, added where a command line run ends.
inline constexpr const char* REAUTH_ADVICE = "Run 'larkbox reauth' to sign in again.";

// Raises EvernoteAuthError with the user's message for the known token and
// credential errors of the service, and any other error unchanged.
[[noreturn]] void raise_auth_error(const evernote::edam::EDAMUserException& error);
[[noreturn]] void raise_auth_error(const evernote::edam::EDAMSystemException& error);

}  // namespace larkbox::service
