#pragma once

#include <functional>

namespace larkbox::app {

// Runs a front end's command's action; returns the exit status: 0 when it returns, 1 after
// logging the error that escaped it.
int handle_errors(const std::function<void()>& action);

}  // namespace larkbox::app
