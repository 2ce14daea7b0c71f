#pragma once

#include <string>
#include <vector>

#include "support/process.h"

namespace larkbox::test {

// One step of a conversation: once `expect` shows up in the output (after
// the previous step's text), `reply` is typed.
struct PtyStep {
    std::string expect;
    std::string reply;
};

struct PtyResult : ProcessResult {
    // Whether the terminal echoed typing when the program had ended.
    bool echo_at_end = false;
};

// Runs a program with a pseudo-terminal as its standard input, output and
// error; everything it prints arrives in `out` (with the terminal's CRLF).
PtyResult run_in_pty(const std::vector<std::string>& argv, const ProcessOptions& options = {},
                     const std::vector<PtyStep>& dialogue = {});

}  // namespace larkbox::test
