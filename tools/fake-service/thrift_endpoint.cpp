/*
 * Answers Thrift binary calls held in memory. answer_thrift_call first peeks at the method name,
 * then picks one of four outcomes: an empty reply, garbage, an unknown-method exception or the
 * output of the generated processor. Reading uses a buffer up, so each step decodes the request
 * from a buffer of its own and peeking does not disturb the real dispatch. Both peek functions
 * turn a decoding failure into nullopt instead of letting the Thrift exception out.
 */
#include "fake-service/thrift_endpoint.h"

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <memory>
#include <set>

#include "NoteStore.h"
#include "UserStore.h"
#include "fake-service/note_store_handler.h"
#include "fake-service/user_store_handler.h"

namespace larkbox::fake {

namespace {

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMessageType;
using apache::thrift::transport::TMemoryBuffer;

// These two sets gate the dispatch: a method missing here is answered as unknown even when its
// handler implements it, so a new method needs its name added.
const std::set<std::string> user_store_methods = {"checkVersion", "getUser", "getNAPAccessToken",
                                                  "authenticateLongSessionV2", "completeTwoFactorAuthentication"};
const std::set<std::string> note_store_methods = {"getSyncState",
                                                  "getFilteredSyncChunk",
                                                  "listLinkedNotebooks",
                                                  "getLinkedNotebookSyncChunk",
                                                  "authenticateToSharedNotebook",
                                                  "listTags",
                                                  "listTagsByNotebook",
                                                  "getNote",
                                                  "findNoteCounts"};

// A message header with an unknown protocol version: every decoder refuses it
// at once instead of waiting for bytes that never come.
const std::string garbage_reply = std::string("\x80\x07\x00\x02", 4) + "this is not a thrift reply\xff\xfe";

std::shared_ptr<TMemoryBuffer> buffer_with(const std::string& bytes) {
    // The spare byte keeps the capacity above zero for an empty request.
    auto buffer = std::make_shared<TMemoryBuffer>(static_cast<uint32_t>(bytes.size()) + 1);
    buffer->write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    return buffer;
}

// Reads the header again for the sequence number, which the reply echoes so that the client can
// match it to its call. The arguments are left unread.
std::string unknown_method_reply(const std::string& request, const std::string& method) {
    auto in = std::make_shared<TBinaryProtocol>(buffer_with(request));
    std::string name;
    TMessageType type;
    int32_t sequence = 0;
    in->readMessageBegin(name, type, sequence);
    auto out_buffer = std::make_shared<TMemoryBuffer>();
    TBinaryProtocol out(out_buffer);
    const TApplicationException error(TApplicationException::UNKNOWN_METHOD,
                                      "larkbox-fake-service does not implement " + method);
    // T_EXCEPTION tells the client to decode a TApplicationException instead of a result struct.
    out.writeMessageBegin(name, apache::thrift::protocol::T_EXCEPTION, sequence);
    error.write(&out);
    out.writeMessageEnd();
    return out_buffer->getBufferAsString();
}

// Builds a new processor and handler for each call, so whatever must outlast the call belongs in
// state. The shard is passed to the note store handler alone.
std::unique_ptr<apache::thrift::TDispatchProcessor> processor_for(ServiceState& state, Store store,
                                                                  const std::string& shard) {
    if (store == Store::user)
        return std::make_unique<evernote::edam::UserStoreProcessor>(std::make_shared<UserStoreHandler>(state));
    return std::make_unique<evernote::edam::NoteStoreProcessor>(std::make_shared<NoteStoreHandler>(state, shard));
}

}  // namespace

std::optional<std::string> peek_thrift_method(const std::string& request) {
    try {
        TBinaryProtocol in(buffer_with(request));
        std::string name;
        TMessageType type;
        int32_t sequence = 0;
        in.readMessageBegin(name, type, sequence);
        // Replies, exceptions and one-way messages are turned away just like bytes that fail to
        // decode.
        if (type != apache::thrift::protocol::T_CALL) return std::nullopt;
        return name;
    } catch (const apache::thrift::TException&) {
        return std::nullopt;
    }
}

std::optional<std::string> peek_note_guid(const std::string& request) {
    try {
        TBinaryProtocol in(buffer_with(request));
        std::string name;
        TMessageType type;
        int32_t sequence = 0;
        in.readMessageBegin(name, type, sequence);
        // The name is checked before the arguments are read, because another method's fields would
        // otherwise be decoded as getNote's.
        if (type != apache::thrift::protocol::T_CALL || name != "getNote") return std::nullopt;
        evernote::edam::NoteStore_getNote_args args;
        args.read(&in);
        return args.guid;
    } catch (const apache::thrift::TException&) {
        return std::nullopt;
    }
}

const std::string& malformed_thrift_reply() { return garbage_reply; }

ThriftReply answer_thrift_call(ServiceState& state, Store store, const std::string& shard, const std::string& request) {
    const auto method = peek_thrift_method(request);
    if (!method) return {};
    // The fault is tested before the lookup, so it can spoil the reply to an unimplemented method
    // too.
    if (state.faults.malformed_reply(*method)) return {*method, garbage_reply};
    const auto& implemented = store == Store::user ? user_store_methods : note_store_methods;
    if (!implemented.count(*method)) return {*method, unknown_method_reply(request, *method)};

    auto in = std::make_shared<TBinaryProtocol>(buffer_with(request));
    auto out_buffer = std::make_shared<TMemoryBuffer>();
    auto out = std::make_shared<TBinaryProtocol>(out_buffer);
    // An exception declared for the method is written into out_buffer as part of the reply, not
    // thrown out of here.
    processor_for(state, store, shard)->process(in, out, nullptr);
    return {*method, out_buffer->getBufferAsString()};
}

}  // namespace larkbox::fake
