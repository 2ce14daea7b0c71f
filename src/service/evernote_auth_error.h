#pragma once

#include "edam_types.h"
#include "common/errors.h"

namespace larkbox {

// A sign-in or token problem, with a message for the user.
class EvernoteAuthError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

// Raises EvernoteAuthError with the user's message for the known token and
// credential errors of the service, and any other error unchanged.
[[noreturn]] void raise_auth_error(const evernote::edam::EDAMUserException& error);
[[noreturn]] void raise_auth_error(const evernote::edam::EDAMSystemException& error);

}  // namespace larkbox
