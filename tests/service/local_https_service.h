#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "NoteStore.h"
#include "UserStore.h"
#include "support/temp_dir.h"

namespace httplib {
class SSLServer;
}

namespace larkbox::test {

// A self-signed certificate for 127.0.0.1 and localhost, its own CA.
class TestCertificate {
public:
    explicit TestCertificate(const std::string& common_name = "127.0.0.1");
    ~TestCertificate();
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    X509* cert() const { return cert_; }
    EVP_PKEY* key() const { return key_; }
    // The certificate as a PEM file, usable as a CA file.
    const std::filesystem::path& pem_file() const { return pem_file_; }

private:
    TempDir dir_;
    EVP_PKEY* key_ = nullptr;
    X509* cert_ = nullptr;
    std::filesystem::path pem_file_;
};

struct SeenRequest {
    std::string method;
    std::string target;  // path and raw query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string thrift_method;

    std::size_t header_count(const std::string& name) const;
    std::string header(const std::string& name) const;
};

// Events the stream endpoint sends, and whether it then cuts the stream.
struct EventStreamScript {
    std::string body;
    bool cut_off = false;
};

// The service's stores and sync-event stream served over HTTPS on
// 127.0.0.1 by handlers the test supplies, recording every request.
class LocalHttpsService {
public:
    LocalHttpsService(std::shared_ptr<evernote::edam::UserStoreIf> user_store,
                      std::shared_ptr<evernote::edam::NoteStoreIf> note_store = nullptr, EventStreamScript events = {});
    ~LocalHttpsService();

    std::string host() const;  // "127.0.0.1:PORT"
    std::string url(const std::string& path) const { return "https://" + host() + path; }
    const std::filesystem::path& ca_file() const { return certificate_.pem_file(); }
    std::vector<SeenRequest> requests() const;
    // The next n store requests get headers and then a cut-off body.
    void cut_next_replies(int n) { cut_replies_ = n; }

private:
    void record(SeenRequest request);

    TestCertificate certificate_;
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<SeenRequest> requests_;
    std::atomic<int> cut_replies_{0};
};

}  // namespace larkbox::test
