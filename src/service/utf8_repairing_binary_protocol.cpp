/*
 * Reads Thrift binary messages while checking what the peer claims before acting on it. Type bytes
 * are range-checked before they become enum values, and lengths and element counts are held
 * against the bytes still left in the message. Containers share the same small helpers for this,
 * and strings and message names share one body reader. Only text fields go on to UTF-8 repair.
 */
#include "service/utf8_repairing_binary_protocol.h"

#include <algorithm>
#include <utility>

#include <thrift/protocol/TProtocolException.h>

#include "service/utf8_repair.h"

namespace larkbox::service {

using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;

namespace {

// The upper 16 bits of a versioned header hold the version and the lowest byte the message type:
// 0x80010002 masks to 0x80010000 and leaves type 2, a reply.
constexpr std::int32_t kVersionMask = static_cast<std::int32_t>(0xffff0000);
constexpr std::int32_t kVersion1 = static_cast<std::int32_t>(0x80010000);

[[noreturn]] void fail_type(int value, const char* what) {
    throw TProtocolException(TProtocolException::INVALID_DATA,
                             "The server sent an unknown Thrift " + std::string(what) + " " + std::to_string(value));
}

}  // namespace

// The base constructor starts with no string or container limit and with strict reading off, so
// the checks against the remaining bytes are what bound a claimed size.
TBinaryProtocolHotfix::TBinaryProtocolHotfix(std::shared_ptr<apache::thrift::transport::TTransport> transport)
    : apache::thrift::protocol::TBinaryProtocolT<apache::thrift::transport::TTransport>(std::move(transport)) {}

uint32_t TBinaryProtocolHotfix::readString_virt(std::string& str) {
    // The size counts bytes taken from the wire, so it stays the same when repair makes the text
    // longer.
    const uint32_t size = readBinary_virt(str);
    if (!is_valid_utf8(str)) str = repair_utf8(str);
    return size;
}

uint32_t TBinaryProtocolHotfix::readBinary_virt(std::string& str) {
    int32_t size = 0;
    const uint32_t read = readI32(size);
    return read + read_body(str, size);
}

uint32_t TBinaryProtocolHotfix::read_body(std::string& str, int32_t size) {
    // The base protocol sizes the string from the length alone.
    if (size > 0) trans_->checkReadBytesAvailable(size);
    // Zero and negative sizes come here unchecked: the base reader gives an empty string for zero
    // and throws for a negative one.
    return readStringBody(str, size);
}

// Every element takes at least one byte (an empty struct its stop byte); the
// base protocol counts a struct as none, so a list could claim billions of
// them in a few bytes and have them all allocated.
long TBinaryProtocolHotfix::element_size(TType type) { return std::max(1, getMinSerializedSize(type)); }

// In 64 bits: the base protocol's int product overflows for large counts.
void TBinaryProtocolHotfix::check_elements_available(uint32_t count, long element_bytes) {
    trans_->checkReadBytesAvailable(static_cast<long>(count) * element_bytes);
}

uint32_t TBinaryProtocolHotfix::read_type(TType& type) {
    int8_t byte = 0;
    const uint32_t size = readByte(byte);
    // The byte is signed, so 0x80 and above arrive as negative numbers and fail the lower bound.
    if (byte < apache::thrift::protocol::T_STOP || byte > apache::thrift::protocol::T_UTF16) fail_type(byte, "type");
    type = static_cast<TType>(byte);
    return size;
}

uint32_t TBinaryProtocolHotfix::read_container_size(uint32_t& size) {
    int32_t count = 0;
    const uint32_t read = readI32(count);
    if (count < 0) throw TProtocolException(TProtocolException::NEGATIVE_SIZE);
    // A limit of 0 means none; a count equal to the limit still passes.
    if (container_limit_ != 0 && count > container_limit_) throw TProtocolException(TProtocolException::SIZE_LIMIT);
    size = static_cast<uint32_t>(count);
    return read;
}

uint32_t TBinaryProtocolHotfix::readMessageBegin_virt(std::string& name, TMessageType& messageType, int32_t& seqid) {
    int32_t header = 0;
    uint32_t read = readI32(header);
    int type = 0;
    // The version sets the sign bit, so a negative header is versioned, while any other value is
    // the length of the name in the older form.
    if (header < 0) {
        if ((header & kVersionMask) != kVersion1)
            throw TProtocolException(TProtocolException::BAD_VERSION, "Bad version identifier");
        type = header & 0xff;
        // The name is read as binary, so it is not repaired.
        read += readBinary_virt(name);
    } else {
        if (strict_read_)
            throw TProtocolException(TProtocolException::BAD_VERSION,
                                     "No version identifier... old protocol client in strict mode?");
        // The older form puts the type in a byte of its own after the name.
        int8_t byte = 0;
        read += read_body(name, header);
        read += readByte(byte);
        type = byte;
    }
    // Checks both forms at once, before the cast.
    if (type < apache::thrift::protocol::T_CALL || type > apache::thrift::protocol::T_ONEWAY)
        fail_type(type, "message type");
    messageType = static_cast<TMessageType>(type);
    return read + readI32(seqid);
}

uint32_t TBinaryProtocolHotfix::readFieldBegin_virt(std::string& /*name*/, TType& fieldType, int16_t& fieldId) {
    const uint32_t read = read_type(fieldType);
    // A stop byte has no field id after it; reading one would consume two bytes of whatever
    // follows the struct.
    if (fieldType == apache::thrift::protocol::T_STOP) {
        fieldId = 0;
        return read;
    }
    return read + readI16(fieldId);
}

uint32_t TBinaryProtocolHotfix::readMapBegin_virt(TType& keyType, TType& valType, uint32_t& size) {
    // Separate statements keep the wire order: key type, value type, count.
    uint32_t read = read_type(keyType);
    read += read_type(valType);
    read += read_container_size(size);
    // An entry needs room for both halves: 1000 entries of string to i32 take at least 4 + 4 bytes
    // each, so 8000 must remain.
    check_elements_available(size, element_size(keyType) + element_size(valType));
    return read;
}

uint32_t TBinaryProtocolHotfix::readListBegin_virt(TType& elemType, uint32_t& size) {
    const uint32_t read = read_type(elemType) + read_container_size(size);
    // A list claiming a million structs needs at least a million bytes left, or it fails before
    // the caller sizes its container.
    check_elements_available(size, element_size(elemType));
    return read;
}

uint32_t TBinaryProtocolHotfix::readSetBegin_virt(TType& elemType, uint32_t& size) {
    const uint32_t read = read_type(elemType) + read_container_size(size);
    check_elements_available(size, element_size(elemType));
    return read;
}

// The cast to TProtocol makes the generic skip call the virtual readers, which lead back to the
// overrides here.
uint32_t TBinaryProtocolHotfix::skip_virt(TType type) {
    // The base class skips through its own non-virtual readers.
    return apache::thrift::protocol::skip(static_cast<apache::thrift::protocol::TProtocol&>(*this), type);
}

}  // namespace larkbox::service
