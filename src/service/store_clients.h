#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <thrift/protocol/TProtocol.h>

#include "NoteStore.h"
#include "UserStore.h"
#include "service/binary_http_thrift_client.h"
#include "service/retry.h"
#include "tokenized_store_clients.h"

namespace larkbox::service {

// Hands the generated client, made from given protocols, to each operation.
template <class GeneratedClient>
class GeneratedClientInvoker {
public:
    // Without oprot, iprot serves both directions.
    explicit GeneratedClientInvoker(std::shared_ptr<apache::thrift::protocol::TProtocol> iprot,
                                    std::shared_ptr<apache::thrift::protocol::TProtocol> oprot = nullptr)
        : client_(iprot, oprot ? oprot : iprot) {}

protected:
    template <class Operation>
    decltype(auto) invoke(Operation&& operation) {
        return operation(client_);
    }

private:
    GeneratedClient client_;
};

// Declared ahead because the friend declaration in HttpStoreInvoker names this template.
template <class GeneratedClient>
class RetryingHttpStoreInvoker;

// The generated client over its own HTTP(S) transport for one store URL.
template <class GeneratedClient>
class HttpStoreInvoker {
public:
    explicit HttpStoreInvoker(std::string store_url, std::optional<std::string> user_agent = std::nullopt,
                              const HttpHeaders& headers = {}, std::optional<std::string> cafile = std::nullopt)
        : http_client_(std::move(store_url), std::move(user_agent), headers, std::move(cafile)),
          client_(http_client_.protocol(), http_client_.protocol()) {}

    const BinaryHttpThriftClient& http_client() const { return http_client_; }

protected:
    template <class Operation>
    decltype(auto) invoke(Operation&& operation) {
        return operation(client_);
    }

private:
    // The wrapper holds this class as a member and does not derive from it, so it needs friendship
    // to call the protected invoke.
    friend class RetryingHttpStoreInvoker<GeneratedClient>;

    // Must stay declared before client_: members are built in this order, and client_ is made from
    // the protocol of http_client_.
    BinaryHttpThriftClient http_client_;
    GeneratedClient client_;
};

// Wraps HttpStoreInvoker: every operation runs under the retry policy, and
// each attempt writes and sends a new request.
template <class GeneratedClient>
class RetryingHttpStoreInvoker {
public:
    explicit RetryingHttpStoreInvoker(std::string store_url, std::optional<std::string> user_agent = std::nullopt,
                                      const HttpHeaders& headers = {}, std::optional<std::string> cafile = std::nullopt,
                                      RetrySettings retry = {})
        : inner_(std::move(store_url), std::move(user_agent), headers, std::move(cafile)), retry_(std::move(retry)) {
        // A silent service must not hold one call longer than the whole run
        // may go without an answer.
        if (retry_.retry_settings().watch)
            inner_.http_client_.transport().set_stall_limit(retry_.retry_settings().watch->limits().give_up_after);
        // A stop ends a call under way too, not only the waits between attempts.
        if (retry_.retry_settings().stop_requested)
            inner_.http_client_.transport().set_stop_check(retry_.retry_settings().stop_requested);
    }

    const BinaryHttpThriftClient& http_client() const { return inner_.http_client(); }
    const RetrySettings& retry_settings() const { return retry_.retry_settings(); }

protected:
    template <class Operation>
    decltype(auto) invoke(Operation&& operation) {
        // operation is passed as an lvalue, not forwarded, because it may run more than once and
        // one attempt must not use it up. An operation given to invoke must therefore bear being
        // repeated.
        return retry_.with_retries([&]() -> decltype(auto) { return inner_.invoke(operation); });
    }

private:
    HttpStoreInvoker<GeneratedClient> inner_;
    RetryPolicy retry_;
};

using TokenizedUserStoreClient = BasicTokenizedUserStoreClient<GeneratedClientInvoker<evernote::edam::UserStoreClient>>;
using TokenizedNoteStoreClient = BasicTokenizedNoteStoreClient<GeneratedClientInvoker<evernote::edam::NoteStoreClient>>;

using UserStoreClient = BasicTokenizedUserStoreClient<HttpStoreInvoker<evernote::edam::UserStoreClient>>;
using NoteStoreClient = BasicTokenizedNoteStoreClient<HttpStoreInvoker<evernote::edam::NoteStoreClient>>;

// The only store clients the rest of the program uses.
using UserStoreClientRetryable =
    BasicTokenizedUserStoreClient<RetryingHttpStoreInvoker<evernote::edam::UserStoreClient>>;
using NoteStoreClientRetryable =
    BasicTokenizedNoteStoreClient<RetryingHttpStoreInvoker<evernote::edam::NoteStoreClient>>;

}  // namespace larkbox::service
