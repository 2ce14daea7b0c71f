#pragma once

#include <string>
#include <vector>

namespace larkbox::bench {

struct LarkboxRun {
    double seconds;
    long peak_rss_kib;
};

// Runs the larkbox binary this bench was built with, its standard output
// discarded, after writing back what earlier runs left dirty (so the kernel's
// writeback of one run does not land in the time of the next). Throws when it
// cannot start or does not end with status 0.
LarkboxRun run_larkbox(const std::vector<std::string>& options);

}  // namespace larkbox::bench
