// Replies that a hostile or broken server may send: type bytes no Thrift type
// has fail as invalid data instead of being read on, and lengths beyond the
// reply fail before anything is allocated for them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "NoteStore.h"
#include "service/utf8_repairing_binary_protocol.h"

namespace larkbox::service {
namespace {

using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TMemoryBuffer;

// Four bytes, highest first, as the binary protocol writes them: 2 becomes 00 00 00 02. The
// unsigned copy keeps the sign bit out of the shifts.
std::string i32(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16), static_cast<char>(bits >> 8),
            static_cast<char>(bits)};
}

// A string on the wire is its length in bytes followed by the bytes, with no terminator.
std::string text(const std::string& value) { return i32(static_cast<std::int32_t>(value.size())) + value; }

// A field header is a type byte and a two-byte id. The high byte is fixed at zero, so
// field('\x0b', '\x02') gives 0b 00 02, string field 2.
std::string field(char type, char id) { return std::string{type, '\0', id}; }

// A reply of the given message type byte and name whose note holds `note_fields`.
std::string note_reply(const std::string& note_fields, char message_type = '\x02',
                       const std::string& name = "getNote") {
    return std::string("\x80\x01\x00", 3) + message_type + text(name) + i32(0) + field('\x0c', '\0') + note_fields +
           '\0' + '\0';
}

// Runs just the receiving half of getNote on the given bytes, so a reply can be tested without a
// server or a request.
evernote::edam::Note read_note(const std::string& reply) {
    auto buffer = std::make_shared<TMemoryBuffer>();
    buffer->write(reinterpret_cast<const std::uint8_t*>(reply.data()), static_cast<std::uint32_t>(reply.size()));
    // Gives the transport the true size of the reply, the bound against which announced lengths
    // are checked.
    buffer->updateKnownMessageSize(static_cast<long>(reply.size()));  // as the HTTP transport does
    evernote::edam::NoteStoreClient client(std::make_shared<TBinaryProtocolHotfix>(buffer));
    evernote::edam::Note note;
    client.recv_getNote(note);
    return note;
}

TEST(HostileReply, AWellFormedReplyIsReadWithItsTextRepaired) {
    // Field 12 is a list of two strings: element type, count, then the elements. It follows the
    // damaged title, so it also shows that reading goes on at the right place after a repair.
    const std::string tags = field('\x0f', '\x0c') + '\x0b' + i32(2) + text("t1") + text("t2");
    const auto note = read_note(note_reply(field('\x0b', '\x02') + text("a\xff") + tags));
    // The byte ff cannot occur in UTF-8 and is replaced by U+FFFD, which is EF BF BD.
    EXPECT_EQ(note.title, "a\xEF\xBF\xBD");
    EXPECT_EQ(note.tagGuids, (std::vector<std::string>{"t1", "t2"}));
}

TEST(HostileReply, UnknownTypeBytesFailAsInvalidData) {
    struct Case {
        const char* what;
        std::string reply;
    };
    // 69 is no Thrift type, and f0 is negative where char is signed. The last two rows reach the
    // code that skips data: the client skips a reply with another method's name, and a field with
    // id 99, which Note does not have.
    const Case cases[] = {
        {"field type", note_reply(field('\x69', '\x02') + text("title"))},
        {"negative field type", note_reply(field('\xf0', '\x02') + text("title"))},
        {"list element type", note_reply(field('\x0f', '\x0c') + '\x69' + i32(1) + text("t1"))},
        {"message type", note_reply(field('\x0b', '\x02') + text("title"), '\x7f')},
        {"field type in a skipped reply", note_reply(field('\x69', '\x02') + text("title"), '\x02', "getNoteX")},
        {"list type in a skipped field", note_reply(field('\x0f', '\x63') + '\x69' + i32(1) + text("t1"))},
    };
    for (const auto& c : cases) {
        try {
            (void)read_note(c.reply);
            ADD_FAILURE() << c.what << ": read without an error";
        } catch (const TProtocolException& e) {
            // The kind of error matters as well as its type: INVALID_DATA shows that the type byte
            // itself was refused.
            EXPECT_EQ(e.getType(), TProtocolException::INVALID_DATA) << c.what << ": " << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
    }
}

TEST(HostileReply, LengthsBeyondTheReplyFailBeforeAllocating) {
    using apache::thrift::transport::TTransportException;
    struct Case {
        const char* what;
        std::string reply;
    };
    // Close to 2 GiB, yet positive as a signed number, so a check for negative sizes does not
    // catch it.
    const std::string huge = i32(0x7ffffff0);
    // The lengths stand in strings, message names and lists, both read and skipped. In the
    // unversioned row the first four bytes have a clear top bit, so they are taken as the length
    // of the name and not as a version.
    const Case cases[] = {
        {"title", note_reply(field('\x0b', '\x02') + huge + "abc")},
        {"content hash", note_reply(field('\x0b', '\x04') + huge + "abc")},
        {"message name", std::string("\x80\x01\x00\x02", 4) + huge + "getNote"},
        {"unversioned message name", huge + "getNote"},
        {"list of structs", note_reply(field('\x0f', '\x0d') + '\x0c' + huge + std::string(8, '\0'))},
        {"list of 64-bit numbers", note_reply(field('\x0f', '\x63') + '\x0a' + huge + std::string(8, '\0'))},
    };
    for (const auto& c : cases) {
        try {
            (void)read_note(c.reply);
            ADD_FAILURE() << c.what << ": read without an error";
        } catch (const TTransportException& e) {
            // The error must come from the transport's size limit. An allocation failure would
            // land in the general handler below and fail the test.
            EXPECT_EQ(e.getType(), TTransportException::END_OF_FILE) << c.what;
            EXPECT_STREQ(e.what(), "MaxMessageSize reached") << c.what;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace larkbox::service
