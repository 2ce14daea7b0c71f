#pragma once

namespace larkbox {

// The processors this process may run on: its affinity set (which a
// container's cpuset or taskset narrows), at least 1.
unsigned processor_count();

}  // namespace larkbox
