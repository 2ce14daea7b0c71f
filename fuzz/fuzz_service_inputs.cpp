// Feeds arbitrary bytes to what the service and the user hand the sync side:
// Thrift replies read through the UTF-8-repairing protocol, the token text,
// the task event stream and its items, the OAuth callback query, and the
// schedule and cron texts. The first byte picks the reader.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <thrift/TConfiguration.h>
#include <thrift/transport/TBufferTransports.h>

#include "NoteStore.h"
#include "schedule/cron_expression.h"
#include "schedule/schedule_trigger.h"
#include "service/evernote_token.h"
#include "service/oauth_signer.h"
#include "service/server_sent_events.h"
#include "service/utf8_repairing_binary_protocol.h"
#include "sync/sync_event_items.h"

namespace {

using apache::thrift::TConfiguration;
using apache::thrift::TException;
using apache::thrift::transport::TMemoryBuffer;

// A reply body as the HTTP transport hands it to the protocol: its whole
// size is known, and no single field may claim more than that. The memory
// buffer forgets the known size at the end of each message, so its maximum is
// the body size as well.
std::shared_ptr<larkbox::service::TBinaryProtocolHotfix> reply_protocol(std::string_view body) {
    const int size = static_cast<int>(body.size());
    auto buffer = std::make_shared<TMemoryBuffer>(std::make_shared<TConfiguration>(size, size));
    buffer->write(reinterpret_cast<const std::uint8_t*>(body.data()), static_cast<std::uint32_t>(body.size()));
    buffer->updateKnownMessageSize(static_cast<long>(body.size()));
    return std::make_shared<larkbox::service::TBinaryProtocolHotfix>(buffer);
}

void read_note_reply(std::string_view body) {
    evernote::edam::NoteStoreClient client(reply_protocol(body));
    evernote::edam::Note note;
    try {
        client.recv_getNote(note);
    } catch (const TException&) {
    }
}

void read_sync_chunk_reply(std::string_view body) {
    evernote::edam::NoteStoreClient client(reply_protocol(body));
    evernote::edam::SyncChunk chunk;
    try {
        client.recv_getFilteredSyncChunk(chunk);
    } catch (const TException&) {
    }
}

void read_token(std::string_view text) {
    try {
        const auto token = larkbox::service::EvernoteToken::from_string(text);
        (void)token.expiration_human(std::chrono::system_clock::time_point{});
    } catch (const larkbox::service::TokenFormatError&) {
    }
}

// The stream arrives in pieces of any size; the second byte sets the piece
// length so that lines and CR LF pairs split at every place.
void read_event_stream(std::string_view bytes) {
    if (bytes.empty()) return;
    const std::size_t piece = 1 + static_cast<unsigned char>(bytes.front()) % 64;
    bytes.remove_prefix(1);
    larkbox::service::ServerSentEventParser parser([](const larkbox::service::ServerSentEvent& event) {
        return larkbox::sync::handle_sync_event(event, [](const larkbox::SyncChunkV2&) {});
    });
    while (!bytes.empty() && parser.feed(bytes.substr(0, piece))) bytes.remove_prefix(std::min(piece, bytes.size()));
}

void read_callback_query(std::string_view query) { (void)larkbox::service::parse_form_encoded(query); }

const larkbox::TimePoint kSomeTime = larkbox::TimePoint{} + std::chrono::hours(24 * 365 * 56);

void read_cron(std::string_view text) {
    try {
        const auto expression = larkbox::schedule::CronExpression::parse(text);
        (void)expression.next_after(kSomeTime, std::chrono::hours(-11));
    } catch (const larkbox::schedule::CronSyntaxError&) {
    }
}

void read_schedule(std::string_view text) {
    try {
        const auto trigger = larkbox::schedule::parse_interval(text, kSomeTime, std::chrono::minutes(330));
        (void)trigger->next_fire_time(kSomeTime);
    } catch (const larkbox::schedule::InvalidIntervalError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 7) {
        case 0: read_note_reply(rest); break;
        case 1: read_sync_chunk_reply(rest); break;
        case 2: read_token(rest); break;
        case 3: read_event_stream(rest); break;
        case 4: read_callback_query(rest); break;
        case 5: read_cron(rest); break;
        default: read_schedule(rest); break;
    }
    return 0;
}
