#pragma once

#include <functional>

namespace larkbox::app {

// Runs a command's action; returns its exit status (app/exit_status.h):
// success when it returns, else the status of the error that escaped it,
// after logging that error's sentence.
int handle_errors(const std::function<void()>& action);

}  // namespace larkbox::app
