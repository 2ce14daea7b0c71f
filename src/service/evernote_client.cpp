#include "service/evernote_client.h"

#include <unistd.h>

#include <climits>

#include <fmt/format.h>

#include "edam_constants.h"
#include "service/ca_bundle.h"
#include "service/event_stream_request.h"
#include "service/evernote_auth_error.h"
#include "service/service_settings.h"
#include "service/uuid4.h"

namespace larkbox::service {
namespace {

using evernote::edam::EDAMErrorCode;
using evernote::edam::EDAMSystemException;
using evernote::edam::EDAMUserException;

// Entity type codes of tasks and reminders in the sync-events filter.
constexpr const char* SYNC_EVENTS_ENTITY_FILTER = "[15,16]";

}  // namespace

std::string user_agent_for_backend(std::string_view backend) {
    return is_china_backend(backend) ? USER_AGENT_CHINA : USER_AGENT_EVERNOTE;
}

std::string device_description_for(std::string_view node) {
    return node.empty() ? std::string("larkbox") : fmt::format("larkbox [{}]", node);
}

std::string platform_node() {
    char name[HOST_NAME_MAX + 1] = {};
    // The length passed is one less than the array, so the last zero stays in place even if the
    // name is cut short.
    if (gethostname(name, sizeof(name) - 1) != 0) return {};
    return name;
}

// The other initialisers read backend_ rather than the moved-from argument, which relies on
// backend_ being declared first.
EvernoteClientBase::EvernoteClientBase(std::string backend)
    : backend_(std::move(backend)),
      service_host_(backend_service_host(backend_)),
      user_agent_(user_agent_for_backend(backend_)),
      device_description_(device_description_for(platform_node())) {}

std::string EvernoteClientBase::get_endpoint(std::string_view path) const {
    return fmt::format("https://{}/{}", service_host_, path);
}

EvernoteClient::EvernoteClient(std::string backend, std::optional<std::string> token, int network_error_retry_count,
                               std::optional<std::string> cafile)
    : EvernoteClientBase(std::move(backend)),
      network_error_retry_count_(network_error_retry_count),
      cafile_(std::move(cafile)) {
    if (token && !token->empty()) {
        token_ = EvernoteToken::from_string(*token);
        shard_ = token_->shard;
    }
}

RetrySettings EvernoteClient::retry_settings() const {
    RetrySettings settings;
    settings.retry_max = network_error_retry_count_;
    settings.wait = retry_wait_;
    settings.stop_requested = stop_check_;
    settings.watch = watch_;
    return settings;
}

UserStoreClientRetryable EvernoteClient::user_store() const {
    return UserStoreClientRetryable(token_text(), get_endpoint("edam/user"), user_agent(), HttpHeaders{}, cafile_,
                                    retry_settings());
}

NoteStoreClientRetryable EvernoteClient::get_note_store(std::string_view shard) const {
    // The argument wins over the client's own shard: with shard_ "s1", an argument of "s2" gives
    // the path edam/note/s2 and an empty one gives edam/note/s1. With neither, the path ends after
    // "edam/note/".
    const std::string chosen = !shard.empty() ? std::string(shard) : shard_.value_or(std::string());
    return NoteStoreClientRetryable(token_text(), get_endpoint(fmt::format("edam/note/{}", chosen)), user_agent(),
                                    HttpHeaders{}, cafile_, retry_settings());
}

bool EvernoteClient::check_version() const {
    return user_store().checkVersion(user_agent(), evernote::edam::g_edam_constants.EDAM_VERSION_MAJOR,
                                     evernote::edam::g_edam_constants.EDAM_VERSION_MINOR);
}

// The user record is discarded; what counts is that the service answers the call without an error.
void EvernoteClient::verify_token() const {
    try {
        (void)user_store().getUser();
    } catch (const EDAMUserException& e) {
        raise_auth_error(e);
    } catch (const EDAMSystemException& e) {
        raise_auth_error(e);
    }
}

const std::string& EvernoteClient::user() {
    // The name is stored only after the call succeeds, so a failed call leaves user_ unset and the
    // next one asks again.
    if (!user_) user_ = user_store().getUser().username;
    return *user_;
}

void EvernoteClient::refresh_jwt_token() {
    const auto no_permission = [] {
        return EvernoteAuthError(
            "This auth token does not have permission to use the new Evernote API. Please refer to readme file "
            "(Tasks section) for more information: " +
            tasks_doc_url());
    };
    try {
        jwt_token_ = user_store().getNAPAccessToken();
    } catch (const EDAMUserException& e) {
        // Checked before raise_auth_error, whose table has no entry for PERMISSION_DENIED and
        // would pass the error on without this advice. jwt_token_ keeps its previous value on any
        // failure.
        if (e.errorCode == EDAMErrorCode::PERMISSION_DENIED) throw no_permission();
        raise_auth_error(e);
    } catch (const EDAMSystemException& e) {
        if (e.errorCode == EDAMErrorCode::PERMISSION_DENIED) throw no_permission();
        raise_auth_error(e);
    }
}

std::string EvernoteClient::sync_events_url(std::int64_t last_connection, std::string_view connection_id) {
    return fmt::format("https://{}/sync/v1/download?lastConnection={}&connectionId={}&entityFilter={}",
                       sync_events_host(), last_connection, connection_id, SYNC_EVENTS_ENTITY_FILTER);
}

void EvernoteClient::iter_sync_events(std::int64_t last_connection, const ServerSentEventHandler& on_event) {
    // Must come before the headers are built, since they dereference jwt_token_. A token already
    // held is reused.
    if (!jwt_token_) refresh_jwt_token();
    EventStreamRequest request;
    request.url = sync_events_url(last_connection, make_uuid4());
    request.headers = {
        {"User-Agent", user_agent()},
        {"x-feature-version", "4"},
        {"x-conduit-version", "2.40.2"},
        {"Authorization", "Bearer " + *jwt_token_},
    };
    // The newer API is always checked against the shipped list.
    request.cafile = get_cafile_path(false);
    request.stop = stop_check_;
    stream_server_sent_events(request, on_event);
}

}  // namespace larkbox::service
