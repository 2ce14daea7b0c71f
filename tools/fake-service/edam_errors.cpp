/*
 * Builds the EDAM exceptions through the setters Thrift generates, because these also mark
 * optional fields as present. A field assigned directly would be left out when the exception is
 * written to the client.
 */
#include "fake-service/edam_errors.h"

namespace larkbox::fake {

namespace edam = evernote::edam;

void throw_user_error(edam::EDAMErrorCode::type code, const std::string& parameter) {
    edam::EDAMUserException error;
    error.__set_errorCode(code);
    error.__set_parameter(parameter);
    throw error;
}

void throw_system_error(edam::EDAMErrorCode::type code, const std::string& message,
                        std::optional<int> rate_limit_seconds) {
    edam::EDAMSystemException error;
    error.__set_errorCode(code);
    error.__set_message(message);
    // Left unset without a value, so the client sees no duration rather than zero.
    if (rate_limit_seconds) error.__set_rateLimitDuration(*rate_limit_seconds);
    throw error;
}

void throw_not_found(const std::string& identifier, const std::string& key) {
    edam::EDAMNotFoundException error;
    error.__set_identifier(identifier);
    error.__set_key(key);
    throw error;
}

}  // namespace larkbox::fake
