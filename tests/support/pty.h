#pragma once

#include <string>
#include <vector>

#include "support/process.h"

namespace larkbox::test {

// Runs a program with a pseudo-terminal as its standard input, output and
// error; everything it prints arrives in `out` (with the terminal's CRLF).
// `input` is typed into the terminal once the program starts.
ProcessResult run_in_pty(const std::vector<std::string>& argv, const ProcessOptions& options = {},
                         const std::string& input = {});

}  // namespace larkbox::test
