#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <openssl/x509.h>

namespace larkbox::service {

// A certificate decoded the way the TLS report shows it.
struct DecodedCertificate {
    using Attribute = std::pair<std::string, std::string>;  // ("commonName", "example.com")
    using DistinguishedName = std::vector<std::vector<Attribute>>;

    DistinguishedName subject;
    DistinguishedName issuer;
    long version = 0;
    std::string serialNumber;  // upper-case hexadecimal
    std::string notBefore;     // "Jan  5 12:00:00 2025 GMT"
    std::string notAfter;
    std::vector<Attribute> subjectAltName;  // ("DNS", "example.com"), ("IP Address", "127.0.0.1")
    std::vector<std::string> OCSP;
    std::vector<std::string> caIssuers;
    std::vector<std::string> crlDistributionPoints;
};

DecodedCertificate decode_certificate(X509* certificate);

// The certificate `hostname` presents on `port`, fetched without verifying
// it and naming the host in the handshake. TlsError or ConnectionError on
// failure.
DecodedCertificate get_ssl_cert_info(const std::string& hostname, int port = 443);

// The DNS alternative names and each subject's first common name, sorted
// and without duplicates.
std::vector<std::string> parse_cert_domains(const DecodedCertificate& certificate);

// Several lines listing every field, for the report.
std::string dump_certificate(const DecodedCertificate& certificate);

struct TrustStoreStats {
    std::size_t x509 = 0;
    std::size_t crl = 0;
    std::size_t x509_ca = 0;
};

// The counts of a default TLS context's trust store: the CA file's, or the
// system store's when absent.
TrustStoreStats trust_store_stats(const std::optional<std::string>& cafile);
// {'x509': N, 'crl': 0, 'x509_ca': N}
std::string format_trust_store_stats(const TrustStoreStats& stats);

}  // namespace larkbox::service
