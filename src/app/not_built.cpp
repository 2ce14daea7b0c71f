/*
 * Gives commands that this build lacks one common ending: a ProgramTerminatedError that names the
 * command.
 */
#include "app/not_built.h"

#include <fmt/format.h>

#include "common/errors.h"

namespace larkbox::app {

void raise_not_built(std::string_view command) {
    throw ProgramTerminatedError(
        fmt::format("The '{}' command is not available in this build of larkbox yet.", command));
}

}  // namespace larkbox::app
