#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TTransport.h>

namespace larkbox {

// Thrift's binary protocol, except that text fields never fail a reply:
// ill-formed UTF-8 from the server becomes U+FFFD. Binary fields (resource
// bodies, hashes) are read through readBinary and pass unchanged.
class TBinaryProtocolHotfix : public apache::thrift::protocol::TBinaryProtocol {
public:
    explicit TBinaryProtocolHotfix(std::shared_ptr<apache::thrift::transport::TTransport> transport);

    uint32_t readString_virt(std::string& str) override;
};

}  // namespace larkbox
