#pragma once

// The one sentence a front end shows for an error that ended a run: what
// failed and what to do. Only errors of kinds this program does not know get
// no sentence; those are reported as unexpected, with their trace.

#include <exception>
#include <optional>
#include <string>

namespace larkbox::app {

struct ErrorSentence {
    std::string text;
    int exit_status = 1;
};

std::optional<ErrorSentence> known_error_sentence(const std::exception_ptr& error);

}  // namespace larkbox::app
