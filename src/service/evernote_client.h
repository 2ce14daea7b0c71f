#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/evernote_token.h"
#include "service/retry.h"
#include "service/server_sent_events.h"
#include "service/store_clients.h"

namespace larkbox::service {

inline constexpr const char* USER_AGENT_EVERNOTE = "ENScript Windows/309091;";
inline constexpr const char* USER_AGENT_CHINA = "YXScript Windows/603139;";

// The user agent of a backend: backends named "china..." get Yinxiang's.
std::string user_agent_for_backend(std::string_view backend);
// "larkbox [HOST]" for a computer named HOST, "larkbox" without a name.
std::string device_description_for(std::string_view platform_node);
// The computer's network name, empty when unknown.
std::string platform_node();

// The access to one linked notebook's notes.
struct NotebookAuth {
    std::string token;
    std::string shard;
};

// A backend's host, user agent and the description of this device.
class EvernoteClientBase {
public:
    // std::invalid_argument for a backend other than evernote, china, china:sandbox.
    explicit EvernoteClientBase(std::string backend);

    const std::string& backend() const { return backend_; }
    const std::string& service_host() const { return service_host_; }
    const std::string& user_agent() const { return user_agent_; }
    const std::string& device_description() const { return device_description_; }

    // "https://{service_host}/{path}"; the root with its slash without a path.
    std::string get_endpoint(std::string_view path = {}) const;

private:
    std::string backend_;
    std::string service_host_;
    std::string user_agent_;
    std::string device_description_;
};

// The account's way into the service: store clients made afresh on every
// access, the version and token checks, the user name, and the sync-events
// stream of the newer API. Used by one thread.
class EvernoteClient : public EvernoteClientBase {
public:
    // A non-empty token is parsed here; TokenFormatError when malformed.
    EvernoteClient(std::string backend, std::optional<std::string> token = std::nullopt,
                   int network_error_retry_count = DEFAULT_NETWORK_ERROR_RETRY_COUNT,
                   std::optional<std::string> cafile = std::nullopt);

    const std::optional<EvernoteToken>& token() const { return token_; }
    const std::optional<std::string>& shard() const { return shard_; }
    void set_shard(std::optional<std::string> shard) { shard_ = std::move(shard); }
    int network_error_retry_count() const { return network_error_retry_count_; }
    const std::optional<std::string>& cafile() const { return cafile_; }
    // How the store clients wait between attempts; tests record instead.
    void set_retry_wait(RetryWait wait) { retry_wait_ = std::move(wait); }
    // What the store clients and the event stream look at to stop early;
    // the user interrupt by default.
    void set_stop_check(StopCheck stop) { stop_check_ = std::move(stop); }
    // The run's give-up time and rate-limit waiting, shared with the clients
    // of the download workers; none: neither.
    void set_service_watch(std::shared_ptr<ServiceWatch> watch) { watch_ = std::move(watch); }
    const std::shared_ptr<ServiceWatch>& service_watch() const { return watch_; }

    UserStoreClientRetryable user_store() const;
    NoteStoreClientRetryable note_store() const { return get_note_store(); }
    // The store of `shard`, or of the client's shard when empty.
    NoteStoreClientRetryable get_note_store(std::string_view shard = {}) const;

    bool check_version() const;
    // EvernoteAuthError for known token errors, else the service's error.
    void verify_token() const;
    // The account's user name, asked for once.
    const std::string& user();
    // Fetches and keeps the bearer token of the newer API.
    void refresh_jwt_token();
    const std::optional<std::string>& jwt_token() const { return jwt_token_; }

    // Hands each sync event to `on_event` until the stream ends or the
    // handler returns false; failures end the call with an error.
    void iter_sync_events(std::int64_t last_connection, const ServerSentEventHandler& on_event);
    // The stream's address for one connection id.
    static std::string sync_events_url(std::int64_t last_connection, std::string_view connection_id);

private:
    std::string token_text() const { return token_ ? token_->raw : std::string(); }
    RetrySettings retry_settings() const;

    std::optional<EvernoteToken> token_;
    std::optional<std::string> shard_;
    int network_error_retry_count_;
    std::optional<std::string> cafile_;
    RetryWait retry_wait_;
    StopCheck stop_check_ = interrupt_requested;
    std::shared_ptr<ServiceWatch> watch_;
    std::optional<std::string> user_;
    std::optional<std::string> jwt_token_;
};

}  // namespace larkbox::service
