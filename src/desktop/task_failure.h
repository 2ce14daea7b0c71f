#pragma once

#include <exception>
#include <string>

namespace larkbox::desktop {

// The page's line for a task that ended with an error other than a
// ProgramTerminatedError: one plain sentence first (what failed, what to do),
// then the technical detail, e.g. "CRITICAL [sync]: The sign-in token was not
// accepted; sign in again and retry. (Details: TokenFormatError: ...)".
std::string task_failure_line(const std::string& task_name, const std::exception& error);

// The error's class name without its namespaces.
std::string error_type_name(const std::exception& error);

}  // namespace larkbox::desktop
