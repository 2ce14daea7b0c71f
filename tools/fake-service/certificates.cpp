#include "fake-service/certificates.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace larkbox::fake {

namespace {

// Deleters for OpenSSL and C handles, so that a throw from check leaks none of them.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

constexpr long one_hour = 3600;
constexpr long ten_days = 10L * 24 * 3600;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("creating the test certificates failed at ") + what);
}

KeyPtr new_key() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// 63 random bits keep the serial positive within 8 bytes. X509_get_serialNumber returns the
// certificate's own field, so the conversion writes straight into it.
void set_random_serial(X509* cert) {
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), BN_free);
    check(serial && BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial");
    check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr, "serial");
}

void set_name(X509_NAME* name, const char* common_name) {
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("Larkbox fake service"), -1, -1, 0) == 1,
          "name");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                                     -1, 0) == 1,
          "name");
}

// The issuer is needed for values derived from it, such as the authority key identifier. For the
// CA, issuer and subject are the same certificate.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(extension != nullptr, value);
    const int added = X509_add_ext(cert, extension, -1);
    // X509_add_ext stores a copy, so this one is freed here, before the check that may throw.
    X509_EXTENSION_free(extension);
    check(added == 1, value);
}

// Does the parts both certificates share; issuer, extensions and signature are left to the caller.
CertPtr new_certificate(EVP_PKEY* key, const char* common_name) {
    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate");
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    check(X509_set_version(cert.get(), 2) == 1, "version");
    set_random_serial(cert.get());
    // Starting an hour in the past tolerates a client whose clock runs a little behind.
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -one_hour) != nullptr, "validity");
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), ten_days) != nullptr, "validity");
    check(X509_set_pubkey(cert.get(), key) == 1, "public key");
    set_name(X509_get_subject_name(cert.get()), common_name);
    return cert;
}

void write_pem(const std::filesystem::path& path, const auto& write) {
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error("cannot write " + path.string());
    check(write(file.get()) == 1, "writing PEM");
}

}  // namespace

// The folder must exist, as fopen does not create it; files of the same names are overwritten. The
// CA key is never written and is gone on return, so each call makes a new CA that clients have to
// load afresh.
CertificateFiles create_certificates(const std::filesystem::path& folder) {
    KeyPtr ca_key = new_key();
    CertPtr ca = new_certificate(ca_key.get(), "Larkbox fake service CA");
    check(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
    add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must come before the server certificate's authority key identifier, which copies this value
    // from the CA and fails without it.
    add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "signing the CA");

    KeyPtr server_key = new_key();
    CertPtr server = new_certificate(server_key.get(), "127.0.0.1");
    check(X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
    add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    // Clients match the host they connect to against this list, so another address or name has to
    // be added here.
    add_extension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
    add_extension(server.get(), ca.get(), NID_subject_key_identifier, "hash");
    add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "signing the server certificate");

    CertificateFiles files{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
    write_pem(files.ca_cert, [&](std::FILE* f) { return PEM_write_X509(f, ca.get()); });
    write_pem(files.server_cert, [&](std::FILE* f) { return PEM_write_X509(f, server.get()); });
    // The null cipher writes the key unencrypted, so the server can load it without a passphrase.
    write_pem(files.server_key, [&](std::FILE* f) {
        return PEM_write_PrivateKey(f, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return files;
}

}  // namespace larkbox::fake
