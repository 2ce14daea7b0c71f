/*
 * Fetches the certificate a host presents, decodes it into plain strings, and counts the entries
 * of a CA list. get_ssl_cert_info makes the connection and hands the certificate to
 * decode_certificate, whose helpers copy every text out of OpenSSL's memory. The decoded value
 * therefore outlives the connection, and parse_cert_domains and dump_certificate need nothing but
 * that value. OpenSSL objects that are owned here are either held by smart pointers or freed by
 * the function that obtained them.
 */
#include "service/ssl_certificate_info.h"

#include <algorithm>
#include <memory>
#include <set>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "common/errors.h"

namespace larkbox::service {
namespace {

// The free function is part of the type, so the deleter holds no state. unique_ptr does not call
// it for a null pointer, which lets a failed OpenSSL constructor be stored first and tested
// afterwards.
template <typename T, void (*Free)(T*)>
struct OpenSslFree {
    void operator()(T* p) const { Free(p); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, OpenSslFree<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, OpenSslFree<SSL, SSL_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO, BIO_free_all>>;

std::string openssl_error_text() {
    // This takes the oldest entry of the thread's error queue, usually the closest to the cause.
    // The rest is cleared below, so that a later failure does not report leftovers of this one.
    const unsigned long code = ERR_get_error();
    if (code == 0) return "unknown TLS error";
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    ERR_clear_error();
    return text;
}

std::string asn1_string_text(const ASN1_STRING* value) {
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    // A negative length means the conversion failed and no buffer was allocated, so there is
    // nothing to free and the text is empty.
    if (length < 0) return {};
    std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

// Entries with the same set number belong to one relative name and share an inner list: set
// numbers 0, 1, 1, 2 give three lists, the second with two entries. The start value -1 matches no
// real set, so the first entry always opens a list and back() is valid.
DecodedCertificate::DistinguishedName decode_name(const X509_NAME* name) {
    DecodedCertificate::DistinguishedName rdns;
    int current_set = -1;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        if (X509_NAME_ENTRY_set(entry) != current_set) {
            rdns.emplace_back();
            current_set = X509_NAME_ENTRY_set(entry);
        }
        const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
        rdns.back().emplace_back(nid == NID_undef ? "unknown" : OBJ_nid2ln(nid),
                                 asn1_string_text(X509_NAME_ENTRY_get_data(entry)));
    }
    return rdns;
}

std::string time_text(const ASN1_TIME* time) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    ASN1_TIME_print(bio.get(), time);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The memory still belongs to the BIO and is not zero-terminated by contract, so it is copied
    // by length before `bio` goes out of scope.
    return std::string(data, static_cast<std::size_t>(length));
}

std::string serial_text(const ASN1_INTEGER* serial) {
    std::unique_ptr<BIGNUM, OpenSslFree<BIGNUM, BN_free>> number(ASN1_INTEGER_to_BN(serial, nullptr));
    // The hex text is allocated by OpenSSL and has to go back through OPENSSL_free, hence the copy
    // into a string.
    char* hex = BN_bn2hex(number.get());
    std::string text(hex);
    OPENSSL_free(hex);
    return text;
}

std::string general_name_text(const GENERAL_NAME* name, std::string& type) {
    switch (name->type) {
        case GEN_DNS: type = "DNS"; return asn1_string_text(name->d.dNSName);
        case GEN_URI: type = "URI"; return asn1_string_text(name->d.uniformResourceIdentifier);
        case GEN_EMAIL: type = "email"; return asn1_string_text(name->d.rfc822Name);
        case GEN_IPADD: {
            type = "IP Address";
            const ASN1_OCTET_STRING* ip = name->d.iPAddress;
            if (ip->length == 4) return fmt::format("{}.{}.{}.{}", ip->data[0], ip->data[1], ip->data[2], ip->data[3]);
            std::string text;
            for (int i = 0; i < ip->length; i += 2)
                text += fmt::format("{}{:X}", i ? ":" : "", (ip->data[i] << 8) | ip->data[i + 1]);
            return text;
        }
        default: type = "othername"; return "<unsupported>";
    }
}

void decode_alt_names(X509* cert, DecodedCertificate& out) {
    // Null means that the extension is absent or could not be decoded; the list of names then
    // stays empty and no error is raised. Otherwise the caller owns the result, which is why it is
    // freed after the loop.
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (names == nullptr) return;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        std::string type;
        std::string value = general_name_text(sk_GENERAL_NAME_value(names, i), type);
        out.subjectAltName.emplace_back(type, std::move(value));
    }
    GENERAL_NAMES_free(names);
}

void decode_access_info(X509* cert, DecodedCertificate& out) {
    auto* info = static_cast<AUTHORITY_INFO_ACCESS*>(X509_get_ext_d2i(cert, NID_info_access, nullptr, nullptr));
    // No early return here, unlike in decode_alt_names: the CRL distribution points below are a
    // separate extension and may exist without this one.
    if (info != nullptr) {
        for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(info); ++i) {
            const ACCESS_DESCRIPTION* access = sk_ACCESS_DESCRIPTION_value(info, i);
            // `d` is a union, so its URI member may only be read when the type says that it holds
            // a URI.
            if (access->location->type != GEN_URI) continue;
            const std::string uri = asn1_string_text(access->location->d.uniformResourceIdentifier);
            const int nid = OBJ_obj2nid(access->method);
            if (nid == NID_ad_OCSP) out.OCSP.push_back(uri);
            if (nid == NID_ad_ca_issuers) out.caIssuers.push_back(uri);
        }
        AUTHORITY_INFO_ACCESS_free(info);
    }
    auto* points = static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr));
    if (points != nullptr) {
        for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
            const DIST_POINT* point = sk_DIST_POINT_value(points, i);
            // The name of a distribution point is optional, and only type 0 stores a list of full
            // names. Type 1 holds a name relative to the issuer in the same union, so reading
            // `fullname` there would misinterpret it.
            if (point->distpoint == nullptr || point->distpoint->type != 0) continue;
            const GENERAL_NAMES* names = point->distpoint->name.fullname;
            for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
                const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
                if (name->type == GEN_URI)
                    out.crlDistributionPoints.push_back(asn1_string_text(name->d.uniformResourceIdentifier));
            }
        }
        CRL_DIST_POINTS_free(points);
    }
}

std::string name_text(const DecodedCertificate::DistinguishedName& name) {
    std::vector<std::string> parts;
    // The grouping into relative names is flattened, giving text such as "countryName=US,
    // commonName=example.org".
    for (const auto& rdn : name)
        for (const auto& [key, value] : rdn) parts.push_back(fmt::format("{}={}", key, value));
    return fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace

// Borrows `cert`: the getters return pointers into it, so nothing they return is freed here, and
// the caller keeps ownership.
DecodedCertificate decode_certificate(X509* cert) {
    DecodedCertificate out;
    out.subject = decode_name(X509_get_subject_name(cert));
    out.issuer = decode_name(X509_get_issuer_name(cert));
    // X.509 stores the version counted from zero, so a v3 certificate holds 2 and is shown as 3.
    out.version = X509_get_version(cert) + 1;
    out.serialNumber = serial_text(X509_get0_serialNumber(cert));
    out.notBefore = time_text(X509_get0_notBefore(cert));
    out.notAfter = time_text(X509_get0_notAfter(cert));
    decode_alt_names(cert, out);
    decode_access_info(cert, out);
    return out;
}

DecodedCertificate get_ssl_cert_info(const std::string& hostname, int port) {
    SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) throw TlsError(openssl_error_text());
    // Verification is off so that the handshake also succeeds for certificates that would fail it,
    // such as expired or self-signed ones; showing them is the purpose of this call.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    BioPtr bio(BIO_new_ssl_connect(ctx.get()));
    if (!bio) throw TlsError(openssl_error_text());
    BIO_set_conn_hostname(bio.get(), fmt::format("{}:{}", hostname, port).c_str());
    // `ssl` is only borrowed from the BIO chain and is freed with it, so it must not get an owner
    // of its own.
    SSL* ssl = nullptr;
    BIO_get_ssl(bio.get(), &ssl);
    const bool is_ip_literal =
        hostname.find_first_not_of("0123456789.") == std::string::npos || hostname.find(':') != std::string::npos;
    // The macro form casts in C style; call what it expands to.
    if (!is_ip_literal)
        SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(hostname.c_str()));
    // Both the TCP connection and the handshake end up as ConnectionError, which
    // is_retryable_network_error counts as worth another attempt.
    if (BIO_do_connect(bio.get()) <= 0 || BIO_do_handshake(bio.get()) <= 0)
        throw ConnectionError(
            fmt::format("Cannot fetch the certificate of {}:{}: {}", hostname, port, openssl_error_text()));
    // The "get1" call adds a reference of its own, which X509Ptr releases.
    X509Ptr cert(SSL_get1_peer_certificate(ssl));
    if (!cert) throw TlsError(fmt::format("{}:{} presented no certificate", hostname, port));
    return decode_certificate(cert.get());
}

// The set sorts the names and merges duplicates, so a common name that is repeated among the
// alternative names appears once. "commonName" is OpenSSL's long name for the attribute, as
// decode_name stores it.
std::vector<std::string> parse_cert_domains(const DecodedCertificate& certificate) {
    std::set<std::string> names;
    for (const auto& [type, value] : certificate.subjectAltName)
        if (type == "DNS") names.insert(value);
    for (const auto& rdn : certificate.subject) {
        auto common_name = std::find_if(rdn.begin(), rdn.end(), [](const auto& a) { return a.first == "commonName"; });
        if (common_name != rdn.end()) names.insert(common_name->second);
    }
    return {names.begin(), names.end()};
}

std::string dump_certificate(const DecodedCertificate& c) {
    std::string alt;
    for (const auto& [type, value] : c.subjectAltName)
        alt += fmt::format("{}{}:{}", alt.empty() ? "" : ", ", type, value);
    return fmt::format(
        "  subject: {}\n  issuer: {}\n  version: {}\n  serialNumber: {}\n  notBefore: {}\n  notAfter: {}\n"
        "  subjectAltName: {}\n  OCSP: {}\n  caIssuers: {}\n  crlDistributionPoints: {}",
        name_text(c.subject), name_text(c.issuer), c.version, c.serialNumber, c.notBefore, c.notAfter, alt,
        fmt::join(c.OCSP, ", "), fmt::join(c.caIssuers, ", "), fmt::join(c.crlDistributionPoints, ", "));
}

TrustStoreStats trust_store_stats(const std::optional<std::string>& cafile) {
    SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) throw TlsError(openssl_error_text());
    // Without a file OpenSSL's default locations are used. Missing default locations are not an
    // error, and certificates in a default directory are loaded only when looked up, so the counts
    // can be zero even though this succeeds.
    const int loaded = cafile ? SSL_CTX_load_verify_locations(ctx.get(), cafile->c_str(), nullptr)
                              : SSL_CTX_set_default_verify_paths(ctx.get());
    if (loaded != 1) throw TlsError(fmt::format("Cannot load the CA list: {}", openssl_error_text()));
    TrustStoreStats stats;
    // The list belongs to the store inside `ctx`, so it is not freed here and is valid only as
    // long as `ctx` lives.
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx.get()));
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
        if (X509_OBJECT_get_type(object) == X509_LU_CRL) {
            ++stats.crl;
        } else if (X509_OBJECT_get_type(object) == X509_LU_X509) {
            ++stats.x509;
            // X509_check_ca returns 0 for a certificate that is no CA and several positive values
            // for different kinds of CA. `x509_ca` is thus a part of `x509`, not an addition to
            // it.
            if (X509_check_ca(X509_OBJECT_get0_X509(object)) > 0) ++stats.x509_ca;
        }
    }
    return stats;
}

std::string format_trust_store_stats(const TrustStoreStats& stats) {
    // Doubled braces print as single ones, giving for example {'x509': 3, 'crl': 0, 'x509_ca': 2}.
    return fmt::format("{{'x509': {}, 'crl': {}, 'x509_ca': {}}}", stats.x509, stats.crl, stats.x509_ca);
}

}  // namespace larkbox::service
