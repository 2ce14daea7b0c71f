#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace larkbox::service {

// Where the service lives. The real hosts are the defaults; the environment
// can point every client at another host (tests, benchmarks and the demo use
// the local stand-in service this way):
//   LARKBOX_SERVICE_HOST  host[:port] replacing every backend host
//   LARKBOX_API_HOST      host[:port] of the sync-events stream
//   LARKBOX_CA_BUNDLE     CA list used instead of the shipped one
//   LARKBOX_STALL_LIMIT   seconds a request may receive nothing (tests
//                         shorten it)

inline constexpr const char* BACKEND_EVERNOTE = "evernote";
inline constexpr const char* BACKEND_CHINA = "china";
inline constexpr const char* BACKEND_CHINA_SANDBOX = "china:sandbox";

inline constexpr const char* DEFAULT_EVERNOTE_HOST = "www.evernote.com";
inline constexpr const char* DEFAULT_CHINA_HOST = "app.yinxiang.com";
inline constexpr const char* DEFAULT_CHINA_SANDBOX_HOST = "sandbox.yinxiang.com";
inline constexpr const char* DEFAULT_SYNC_EVENTS_HOST = "api.evernote.com";

// The web tool that shows the certificate a host presents to the world.
inline constexpr const char* SSL_VERIFY_TOOL_HOST = "mxtoolbox.com";

// How long a store or OAuth request may receive nothing, connecting
// included, before it fails as a dropped connection. Generous, since the
// service may take a while to start a large reply.
inline constexpr std::chrono::seconds DEFAULT_TRANSFER_STALL_LIMIT{120};

// Backends named "china..." are Yinxiang's: password sign-in, their own user
// agent and consumer keys.
bool is_china_backend(std::string_view backend);

// The host of a backend; std::invalid_argument for an unknown backend name.
std::string backend_service_host(std::string_view backend);

// The host[:port] of the sync-events stream.
std::string sync_events_host();

// The CA list named by LARKBOX_CA_BUNDLE, when set and not empty.
std::optional<std::string> ca_bundle_override();

// DEFAULT_TRANSFER_STALL_LIMIT, or the whole seconds of LARKBOX_STALL_LIMIT.
std::chrono::seconds transfer_stall_limit();

// Where the documentation explains the tasks and reminders setup.
std::string tasks_doc_url();

}  // namespace larkbox::service
