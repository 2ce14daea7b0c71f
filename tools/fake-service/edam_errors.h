/*
 * Declares helpers that throw EDAM exceptions; being [[noreturn]], they can end a function that
 * otherwise returns a value.
 */
#pragma once

#include <optional>
#include <string>

#include "edam_types.h"

namespace larkbox::fake {

// The service's errors as its handlers throw them.
[[noreturn]] void throw_user_error(evernote::edam::EDAMErrorCode::type code, const std::string& parameter);
// `rate_limit_seconds` is sent only when given.
[[noreturn]] void throw_system_error(evernote::edam::EDAMErrorCode::type code, const std::string& message,
                                     std::optional<int> rate_limit_seconds = std::nullopt);
[[noreturn]] void throw_not_found(const std::string& identifier, const std::string& key);

}  // namespace larkbox::fake
