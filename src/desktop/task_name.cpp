/*
 * Keeps one task name per thread, set and cleared by a scope object on that thread.
 */
#include "desktop/task_name.h"

namespace larkbox::desktop {

namespace {

thread_local std::string task_local;

}  // namespace

const std::string& current_task_name() { return task_local; }

TaskNameScope::TaskNameScope(std::string name) { task_local = std::move(name); }

// Empties the name without restoring an earlier one.
TaskNameScope::~TaskNameScope() { task_local.clear(); }

}  // namespace larkbox::desktop
