#pragma once

#include <filesystem>

namespace larkbox::fake {

struct CertificateFiles {
    std::filesystem::path ca_cert;      // what clients trust
    std::filesystem::path server_cert;  // for 127.0.0.1, ::1 and localhost
    std::filesystem::path server_key;
};

// Makes a fresh CA and a server certificate signed by it, valid from an hour
// ago for ten days, and writes them as PEM files into `folder`.
CertificateFiles create_certificates(const std::filesystem::path& folder);

}  // namespace larkbox::fake
