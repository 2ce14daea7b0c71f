/*
 * Wraps an operation that needs a TLS connection so that a wrong guess about the certificate store
 * costs one retry. The same message test judges both attempts, and the new choice is stored only
 * once the second attempt has worked.
 */
#include "desktop/ssl_fallback.h"

#include <string_view>

#include "common/errors.h"
#include "common/log.h"

namespace larkbox::desktop {

namespace {

const Logger& logger() {
    static const Logger instance = get_logger("desktop.ssl_fallback");
    return instance;
}

const char* ca_mode_label(bool use_system_ssl_ca) { return use_system_ssl_ca ? "system/default" : "bundled"; }

}  // namespace

// Both the type and the text must fit: a TlsError whose message holds one of two OpenSSL phrases.
// The search is case-sensitive, so a TlsError that words the failure otherwise gets no retry.
bool is_certificate_verify_error(const std::exception& error) {
    if (!dynamic_cast<const TlsError*>(&error)) return false;
    const std::string_view text = error.what();
    return text.find("CERTIFICATE_VERIFY_FAILED") != std::string_view::npos ||
           text.find("unable to get local issuer certificate") != std::string_view::npos;
}

// The runner can be called twice, so it must be able to start over after a failed first attempt.
void run_with_ssl_fallback(const std::string& action_name, bool use_system_ssl_ca,
                           const std::function<void(bool)>& runner, const std::function<void(bool)>& persist_choice) {
    try {
        runner(use_system_ssl_ca);
        return;
    } catch (const TlsError& e) {
        if (!is_certificate_verify_error(e)) throw;
    }

    const bool other = !use_system_ssl_ca;
    logger().warning("SSL certificate verification failed during {} with {} CA mode. Retrying once with {} CA mode.",
                     action_name, ca_mode_label(use_system_ssl_ca), ca_mode_label(other));
    try {
        runner(other);
    } catch (const TlsError& e) {
        if (!is_certificate_verify_error(e)) throw;
        throw ProgramTerminatedError(
            "SSL certificate verification failed with both CA modes. "
            "Tried the bundled CA list (cacert.pem) and the system/default CA store of OpenSSL. "
            "This usually means a local proxy, firewall, antivirus HTTPS inspection, or trust-store issue on this "
            "machine.");
    }
    // Outside the try blocks, so an error while saving passes on as it is and never counts as a
    // TLS failure.
    persist_choice(other);
    logger().info("SSL fallback succeeded during {}. Saved 'Use system SSL CA' = {} for future runs.", action_name,
                  flag_text(other));
}

}  // namespace larkbox::desktop
