#pragma once

#include <exception>
#include <string>

namespace larkbox::desktop {

// What the window says about an error that ended a task or a page call: one
// sentence in the page's own words (what failed, what to do; never a type
// name or a command-line option) and the technical text, folded away on the
// page.
struct TaskFailure {
    std::string sentence;
    std::string details;  // empty when the sentence says it all
    // An error of a kind this program does not know: worth its trace in the log file.
    bool unexpected = false;
};

TaskFailure describe_failure(const std::string& task_name, const std::exception_ptr& error);

// "CRITICAL [{task}]: {sentence}", then " (Details: {details})" when there are any.
std::string task_failure_line(const std::string& task_name, const std::exception_ptr& error);

// How the page names a task in its sentences: "Creating the backup file", "The sync".
std::string task_title(const std::string& task_name);

}  // namespace larkbox::desktop
