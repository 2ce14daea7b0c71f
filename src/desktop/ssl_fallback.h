#pragma once

#include <exception>
#include <functional>
#include <string>

namespace larkbox::desktop {

// A TLS error that says the peer's certificate could not be verified.
bool is_certificate_verify_error(const std::exception& error);

// Runs runner with the first trust store choice (true: the system's store,
// false: the shipped CA list); after a certificate verification failure,
// once more with the other choice, which on success is handed to
// persist_choice. A second certificate failure ends with
// ProgramTerminatedError; other errors pass on.
void run_with_ssl_fallback(const std::string& action_name, bool use_system_ssl_ca,
                           const std::function<void(bool)>& runner, const std::function<void(bool)>& persist_choice);

}  // namespace larkbox::desktop
