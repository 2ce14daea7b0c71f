#pragma once

#include <string>

namespace larkbox::desktop {

// The name of the task ("init-db", "sync", "export") that the calling thread
// runs; empty when it runs none.
const std::string& current_task_name();

// Names the calling thread's task for the scope's lifetime.
class TaskNameScope {
public:
    explicit TaskNameScope(std::string name);
    ~TaskNameScope();
    TaskNameScope(const TaskNameScope&) = delete;
    TaskNameScope& operator=(const TaskNameScope&) = delete;
};

}  // namespace larkbox::desktop
