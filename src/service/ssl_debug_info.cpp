/*
 * Gathers the facts that tell a stale CA list from intercepted HTTPS and writes them as debug
 * records. The host string is split into name and port, which fetch the certificate; the CA file
 * choice then feeds the store counts. These lookups finish before the first record, so a failure
 * in one of them leaves no half-written report.
 */
#include "service/ssl_debug_info.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/log.h"
#include "service/ca_bundle.h"
#include "service/service_settings.h"
#include "service/ssl_certificate_info.h"

namespace larkbox::service {
namespace {

std::pair<std::string, int> split_host_port(const std::string& host_port) {
    const std::size_t colon = host_port.rfind(':');
    // A port is split off only at a sole colon: "example.com:8443" gives example.com and 8443,
    // while text with several colons stays whole and gets 443.
    if (colon == std::string::npos || host_port.find(':') != colon) return {host_port, 443};
    // std::stoi throws when no number follows the colon, and that reaches the caller.
    return {host_port.substr(0, colon), std::stoi(host_port.substr(colon + 1))};
}

}  // namespace

void log_ssl_debug_info(const std::string& backend_host, bool use_system_ssl_ca) {
    const Logger log = get_logger("evernote_client_util_ssl");
    const auto [host, port] = split_host_port(backend_host);
    const DecodedCertificate certificate = get_ssl_cert_info(host, port);
    const std::string domains = fmt::format("{}", fmt::join(parse_cert_domains(certificate), ", "));
    const std::optional<std::string> cafile = get_cafile_path(use_system_ssl_ca);
    const TrustStoreStats stats = trust_store_stats(cafile);

    if (cafile) {
        log.debug("SSL CA store: {}", SHIPPED_CA_NAME);
        log.debug("SSL CA store path: {}", *cafile);
    } else {
        log.debug("SSL CA store: system");
    }
    log.debug("SSL store stats: {}", format_trust_store_stats(stats));
    log.debug("Received SSL certificate for host '{}':", backend_host);
    // One record per line: log lines show line breaks as escapes.
    const std::string dump = dump_certificate(certificate);
    // For "a\nb" the ends are 1 and 3, then start becomes 4 and the loop stops. The min turns npos
    // into the size, so the last line needs no line break.
    for (std::size_t start = 0, end; start <= dump.size(); start = end + 1) {
        end = std::min(dump.find('\n', start), dump.size());
        log.debug("{}", dump.substr(start, end - start));
    }
    log.debug("SSL certificate domain(s): {}", domains);
    log.debug("SSL certificate serial number: {}", certificate.serialNumber);
    log.debug("SSL certificate expiration date: {}", certificate.notAfter);
    log.debug("You can verify it here: https://{}/SuperTool.aspx?action=https%3a{}&run=toolpage", SSL_VERIFY_TOOL_HOST,
              backend_host);
    log.debug("Certificate serial number should match, otherwise your firewall or proxy is intercepting HTTPS traffic");
    log.debug("If certificate serial number is OK, then bundled CA store ({}) is outdated and you should try using "
              "--use-system-ssl-ca flag",
              SHIPPED_CA_NAME);
}

}  // namespace larkbox::service
