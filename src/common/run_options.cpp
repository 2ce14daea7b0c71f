/*
 * Keeps run options per thread. Each scope saves the options it replaces, so nested scopes must
 * end in reverse order, on their own thread.
 */
#include "common/run_options.h"

#include <utility>

namespace larkbox {

namespace {
thread_local RunOptions thread_run_options;
}

const RunOptions& current_run_options() { return thread_run_options; }

RunOptionsScope::RunOptionsScope(RunOptions options)
    : previous_(std::exchange(thread_run_options, std::move(options))) {}

RunOptionsScope::~RunOptionsScope() { thread_run_options = std::move(previous_); }

}  // namespace larkbox
