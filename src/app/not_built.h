#pragma once

#include <string_view>

namespace larkbox::app {

// Ends an operation that this build does not provide yet.
[[noreturn]] void raise_not_built(std::string_view command);

}  // namespace larkbox::app
