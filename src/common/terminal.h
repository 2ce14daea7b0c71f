#pragma once

namespace larkbox {

// True when the installed standard output exists and is a terminal.
bool is_output_to_terminal();

// A terminal, and the run is not quiet.
bool is_console_interactive();

// True when INSIDE_DOCKER_CONTAINER is present in the environment, whatever its value.
bool is_inside_docker();

}  // namespace larkbox
