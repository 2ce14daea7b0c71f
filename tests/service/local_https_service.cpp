/*
 * Runs a real HTTPS server on a loopback port, with a certificate made on the spot that also
 * serves as the client's CA file. Requests to the store and stream endpoints are recorded under a
 * mutex before they are answered, so a test can read their headers and Thrift method names from
 * its own thread. Store calls then pass through a Thrift processor over memory buffers, while the
 * stream endpoint sends a fixed script. The constructor binds before it starts the listening
 * thread, so the port is known once construction ends; the destructor stops the loop and joins the
 * thread.
 */
#include "local_https_service.h"

#include <fstream>
#include <stdexcept>

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

namespace larkbox::test {
namespace {

using apache::thrift::TProcessor;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is given as both issuer and subject, since it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) throw std::runtime_error("cannot make certificate extension");
    // X509_add_ext stores a duplicate, so the original still has to be freed here. Position -1
    // appends.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Decodes just the message header to learn the called method. A body that does not parse gives an
// empty name, so the request is still recorded and answered.
std::string thrift_method_of(const std::string& body) {
    try {
        auto buffer = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t*>(const_cast<char*>(body.data())),
                                                      static_cast<uint32_t>(body.size()));
        TBinaryProtocol protocol(buffer);
        std::string name;
        apache::thrift::protocol::TMessageType type;
        int32_t seqid = 0;
        protocol.readMessageBegin(name, type, seqid);
        return name;
    } catch (const std::exception&) {
        return {};
    }
}

// Runs one call from request bytes to reply bytes without a socket. The processor writes its whole
// answer into the second buffer before process() returns.
std::string process(TProcessor& processor, const std::string& body) {
    auto in = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t*>(const_cast<char*>(body.data())),
                                              static_cast<uint32_t>(body.size()), TMemoryBuffer::COPY);
    auto out = std::make_shared<TMemoryBuffer>();
    processor.process(std::make_shared<TBinaryProtocol>(in), std::make_shared<TBinaryProtocol>(out), nullptr);
    return out->getBufferAsString();
}

}  // namespace

TestCertificate::TestCertificate(const std::string& common_name) {
    // Shared by all instances, so certificates made in one process get different serial numbers.
    static std::atomic<long> serial{1000};
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    if (key_ == nullptr || cert_ == nullptr) throw std::runtime_error("cannot make a test certificate");
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), serial++);
    // Valid from an hour ago until a day ahead, which leaves room for small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 24 * 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert_, name);
    add_extension(cert_, NID_basic_constraints, "critical,CA:TRUE");
    // Clients connect by address, so the IP entry is what their host check matches.
    add_extension(cert_, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // The signature covers the names, dates, key and extensions, so it has to come after all of
    // them are set.
    X509_sign(cert_, key_, EVP_sha256());
    pem_file_ = dir_ / "ca.pem";
    FILE* file = std::fopen(pem_file_.c_str(), "w");
    if (file == nullptr) throw std::runtime_error("cannot write the test certificate");
    PEM_write_X509(file, cert_);
    std::fclose(file);
}

TestCertificate::~TestCertificate() {
    X509_free(cert_);
    EVP_PKEY_free(key_);
}

std::size_t SeenRequest::header_count(const std::string& name) const {
    std::size_t count = 0;
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) ++count;
    return count;
}

// Returns the first match, and an empty string when there is none; header_count() tells a missing
// header from an empty one and reveals duplicates.
std::string SeenRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return {};
}

LocalHttpsService::LocalHttpsService(std::shared_ptr<evernote::edam::UserStoreIf> user_store,
                                     std::shared_ptr<evernote::edam::NoteStoreIf> note_store, EventStreamScript events)
    : server_(std::make_unique<httplib::SSLServer>(certificate_.cert(), certificate_.key())) {
    auto user_processor = std::make_shared<evernote::edam::UserStoreProcessor>(std::move(user_store));
    std::shared_ptr<TProcessor> note_processor;
    if (note_store) note_processor = std::make_shared<evernote::edam::NoteStoreProcessor>(std::move(note_store));

    auto serve_store = [this](const httplib::Request& req, httplib::Response& res, TProcessor* processor) {
        // Recorded before the cut-off and 404 branches, so failed attempts count in requests()
        // too.
        SeenRequest seen{req.method, req.target, {req.headers.begin(), req.headers.end()}, thrift_method_of(req.body)};
        record(std::move(seen));
        if (cut_replies_.load() > 0) {
            --cut_replies_;
            // Promises 100 bytes, then the provider gives up without sending one: the client sees
            // good headers and an incomplete body.
            res.set_content_provider(100, "application/x-thrift",
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        // Without a note store the processor pointer is null, and note requests get 404.
        if (processor == nullptr) {
            res.status = 404;
            return;
        }
        res.set_content(process(*processor, req.body), "application/x-thrift");
    };
    // The lambda holds the shared pointer, which keeps the processor alive as long as the route.
    server_->Post("/edam/user", [serve_store, user_processor](const httplib::Request& req, httplib::Response& res) {
        serve_store(req, res, user_processor.get());
    });
    server_->Post(R"(/edam/note/(\w+))",
                  [serve_store, note_processor](const httplib::Request& req, httplib::Response& res) {
                      serve_store(req, res, note_processor.get());
                  });
    server_->Get("/sync/v1/download", [this, events](const httplib::Request& req, httplib::Response& res) {
        record(SeenRequest{req.method, req.target, {req.headers.begin(), req.headers.end()}, {}});
        res.set_chunked_content_provider("text/event-stream", [events](size_t, httplib::DataSink& sink) {
            sink.write(events.body.data(), events.body.size());
            // Returning false drops the connection without the final chunk, so the client sees a
            // broken stream; done() ends it properly.
            if (events.cut_off) return false;
            sink.done();
            return true;
        });
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind the local HTTPS service");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

LocalHttpsService::~LocalHttpsService() {
    // stop() is a no-op until the accept loop runs.
    while (!server_->is_running()) std::this_thread::yield();
    server_->stop();
    // The thread uses this object's members, so it has to finish before they are destroyed.
    thread_.join();
}

std::string LocalHttpsService::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<SeenRequest> LocalHttpsService::requests() const {
    // The caller gets a copy made under the lock, as server threads may still be appending.
    std::lock_guard lock(mutex_);
    return requests_;
}

void LocalHttpsService::record(SeenRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
}

}  // namespace larkbox::test
