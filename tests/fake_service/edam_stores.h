#pragma once

#include <memory>
#include <string>

#include "NoteStore.h"
#include "UserStore.h"
#include "support/fake_service.h"

namespace larkbox::test {

// Stock Thrift clients (THttpClient over TSSLSocket) for a running fake
// service, trusting only its CA: what any EDAM client would send.
class EdamStores {
public:
    explicit EdamStores(const FakeService& service);
    ~EdamStores();

    std::unique_ptr<evernote::edam::UserStoreClient> user_store() const;
    std::unique_ptr<evernote::edam::NoteStoreClient> note_store(const std::string& shard = "s1") const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::string fixture_account_path();

}  // namespace larkbox::test
