#pragma once

#include <string>

namespace larkbox {

// A random (version 4) UUID in its lower-case 36-character form.
std::string make_uuid4();

}  // namespace larkbox
