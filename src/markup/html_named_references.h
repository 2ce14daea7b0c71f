#pragma once

// The HTML5 named character references, sorted by name in byte order.
// Most names end in ";"; the legacy ones that browsers also accept without
// it appear a second time without. Generated: see html_named_references.cpp.

#include <array>
#include <string_view>

namespace larkbox::markup {

struct NamedReference {
    std::string_view name;
    std::string_view value;
};

extern const std::array<NamedReference, 2231> HTML_NAMED_REFERENCES;

}  // namespace larkbox::markup
