#pragma once

#include <span>
#include <string>

namespace larkbox::test {

// The text's bytes as the decoders take them; valid while the text lives.
inline std::span<const unsigned char> bytes_of(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace larkbox::test
