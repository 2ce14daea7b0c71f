#pragma once

#include <string>

namespace larkbox::service {

// A random (version 4) UUID in its lower-case 36-character form.
std::string make_uuid4();

}  // namespace larkbox::service
