#pragma once

#include <optional>
#include <string>

#include "fake-service/service_state.h"

namespace larkbox::fake {

enum class Store { user, note };

struct ThriftReply {
    std::string method;  // the called method, empty when the request was no Thrift call
    std::string body;    // empty when the request was no Thrift call
};

// Reads the name of the method a Thrift binary call message asks for.
std::optional<std::string> peek_thrift_method(const std::string& request);
// The note a getNote call asks for.
std::optional<std::string> peek_note_guid(const std::string& request);
// Bytes no Thrift client can read as a reply.
const std::string& malformed_thrift_reply();

// Answers one Thrift binary call: through the generated processor for the
// methods this service implements, with a TApplicationException
// UNKNOWN_METHOD for the rest, or with garbage when a fault asks for it.
ThriftReply answer_thrift_call(ServiceState& state, Store store, const std::string& shard, const std::string& request);

}  // namespace larkbox::fake
