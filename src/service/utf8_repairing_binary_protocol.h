#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TTransport.h>

namespace larkbox::service {

// Thrift's binary protocol, except that text fields never fail a reply:
// ill-formed UTF-8 from the server becomes U+FFFD. Binary fields (resource
// bodies, hashes) are read through readBinary and pass unchanged.
class TBinaryProtocolHotfix : public apache::thrift::protocol::TBinaryProtocol {
public:
    explicit TBinaryProtocolHotfix(std::shared_ptr<apache::thrift::transport::TTransport> transport);

    uint32_t readString_virt(std::string& str) override;
    // A text or binary field longer than what is left of the reply fails
    // before anything is allocated for it.
    uint32_t readBinary_virt(std::string& str) override;

    // A type byte the protocol does not know (a hostile or broken server)
    // fails the reply with TProtocolException INVALID_DATA before it is held
    // as a TType or TMessageType, which cannot represent it.
    uint32_t readMessageBegin_virt(std::string& name, apache::thrift::protocol::TMessageType& messageType,
                                   int32_t& seqid) override;
    uint32_t readFieldBegin_virt(std::string& name, apache::thrift::protocol::TType& fieldType,
                                 int16_t& fieldId) override;
    uint32_t readMapBegin_virt(apache::thrift::protocol::TType& keyType, apache::thrift::protocol::TType& valType,
                               uint32_t& size) override;
    uint32_t readListBegin_virt(apache::thrift::protocol::TType& elemType, uint32_t& size) override;
    uint32_t readSetBegin_virt(apache::thrift::protocol::TType& elemType, uint32_t& size) override;
    // Skipping (an unexpected field or reply) reads through the checks above too.
    uint32_t skip_virt(apache::thrift::protocol::TType type) override;

private:
    uint32_t read_type(apache::thrift::protocol::TType& type);
    uint32_t read_container_size(uint32_t& size);
    uint32_t read_body(std::string& str, int32_t size);
    long element_size(apache::thrift::protocol::TType type);
    void check_elements_available(uint32_t count, long element_bytes);
};

}  // namespace larkbox::service
