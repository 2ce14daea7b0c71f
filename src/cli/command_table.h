#pragma once

namespace larkbox::cli {

// Parses the arguments, sets up logging and runs the chosen command.
// Returns the exit status: 0 success, help and version; 1 error; 2 usage error.
int run(int argc, char** argv);

}  // namespace larkbox::cli
