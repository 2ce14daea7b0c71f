#pragma once

namespace larkbox::test {

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_loopback_port();

}  // namespace larkbox::test
