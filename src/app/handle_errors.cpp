#include "app/handle_errors.h"

#include <exception>
#include <string_view>

#include "app/error_sentence.h"
#include "app/exit_status.h"
#include "common/errors.h"
#include "common/log.h"

namespace larkbox::app {

namespace {

// Some messages span lines on purpose; log lines escape line breaks.
void log_lines(const Logger& log, std::string_view text) {
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1))
        log.critical("{}", text.substr(0, end));
    log.critical("{}", text);
}

bool is_terminated(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ProgramTerminatedError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

int handle_errors(const std::function<void()>& action) {
    const Logger log = get_logger("cli");
    try {
        action();
        return EXIT_OK;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const auto sentence = known_error_sentence(error);
        if (!sentence) {
            log.log_with_trace(LogLevel::error, "Unknown exception", error);
            return EXIT_FAILED;
        }
        log_lines(log, sentence->text);
        // A known error is no crash: where it came from is a detail for -v.
        if (!is_terminated(error)) log.log_with_trace(LogLevel::debug, "Details of the error above:", error);
        return sentence->exit_status;
    }
}

}  // namespace larkbox::app
