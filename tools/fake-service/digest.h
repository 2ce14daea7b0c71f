#pragma once

#include "common/base64.h"

#include <string>
#include <string_view>

namespace larkbox::fake {

// Raw digests (bytes, not hex) and the encodings the service speaks.
std::string md5(std::string_view data);
std::string hmac_md5(std::string_view key, std::string_view data);
std::string hmac_sha1(std::string_view key, std::string_view data);
std::string to_hex(std::string_view bytes);
using larkbox::base64_decode;  // throws std::invalid_argument
using larkbox::base64_encode;
std::string random_hex(std::size_t byte_count);

}  // namespace larkbox::fake
