#pragma once

#include <string>

namespace larkbox::service {

// Logs at debug level what helps tell an outdated CA list from a proxy or
// firewall that intercepts HTTPS: the trust store in use and its counts,
// and the certificate `backend_host` ("host" or "host:port", port 443 by
// default) presents. Failures while gathering reach the caller.
void log_ssl_debug_info(const std::string& backend_host, bool use_system_ssl_ca);

}  // namespace larkbox::service
