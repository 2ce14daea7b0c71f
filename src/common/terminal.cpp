/*
 * Answers questions about the console from the installed output sink, the current thread's run
 * options and the environment.
 */
#include "common/terminal.h"

#include <cstdlib>

#include "common/output.h"
#include "common/run_options.h"

namespace larkbox {

bool is_output_to_terminal() { return output_is_terminal(StdStream::out); }

bool is_console_interactive() { return is_output_to_terminal() && !current_run_options().quiet; }

bool is_inside_docker() { return std::getenv("INSIDE_DOCKER_CONTAINER") != nullptr; }

}  // namespace larkbox
