/*
 * Counts processors from the affinity mask; hardware_concurrency, which may return 0, serves when
 * that query fails.
 */
#include "common/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace larkbox {

unsigned processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace larkbox
