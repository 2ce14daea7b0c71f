#include "service/utf8_repairing_binary_protocol.h"

#include <utility>

#include "service/utf8_repair.h"

namespace larkbox {

TBinaryProtocolHotfix::TBinaryProtocolHotfix(std::shared_ptr<apache::thrift::transport::TTransport> transport)
    : apache::thrift::protocol::TBinaryProtocolT<apache::thrift::transport::TTransport>(std::move(transport)) {}

uint32_t TBinaryProtocolHotfix::readString_virt(std::string& str) {
    const uint32_t size = readBinary(str);
    if (!is_valid_utf8(str)) str = repair_utf8(str);
    return size;
}

}  // namespace larkbox
