/*
 * Gives tests Thrift clients that talk HTTPS to a fake service on the loopback address. The
 * constructor takes the service's port and CA into one shared socket factory. Each store call then
 * opens a new connection through that factory, and the URL path picks the user store or the note
 * store of a shard.
 */
#include "edam_stores.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/THttpClient.h>
#include <thrift/transport/TSSLSocket.h>

namespace larkbox::test {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::THttpClient;
using apache::thrift::transport::TSSLSocketFactory;

struct EdamStores::Impl {
    std::shared_ptr<TSSLSocketFactory> factory = std::make_shared<TSSLSocketFactory>();
    int port = 0;

    std::shared_ptr<TBinaryProtocol> protocol(const std::string& path) const {
        // The connection is opened here, so a port that refuses it throws from user_store() or
        // note_store(), before an EDAM method is called.
        auto transport = std::make_shared<THttpClient>(factory->createSocket("127.0.0.1", port), "127.0.0.1", path);
        transport->open();
        return std::make_shared<TBinaryProtocol>(transport);
    }
};

EdamStores::EdamStores(const FakeService& service) : impl_(std::make_unique<Impl>()) {
    impl_->factory->loadTrustedCertificates(service.ca_file().c_str());
    impl_->factory->authenticate(true);
    impl_->port = service.port();
}

EdamStores::~EdamStores() = default;

std::unique_ptr<evernote::edam::UserStoreClient> EdamStores::user_store() const {
    return std::make_unique<evernote::edam::UserStoreClient>(impl_->protocol("/edam/user"));
}

std::unique_ptr<evernote::edam::NoteStoreClient> EdamStores::note_store(const std::string& shard) const {
    return std::make_unique<evernote::edam::NoteStoreClient>(impl_->protocol("/edam/note/" + shard));
}

std::string fixture_account_path() { return std::string(LARKBOX_TEST_DATA_DIR) + "/fake-service/account.json"; }

}  // namespace larkbox::test
