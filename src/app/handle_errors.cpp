/*
 * Forms the outer error boundary of a command: it runs the action and turns what escapes into a
 * log record and status 1. Failures with a clear message for the user get short critical lines,
 * while the rest are logged with a trace.
 */
#include "app/handle_errors.h"

#include <exception>

#include <thrift/TApplicationException.h>

#include "common/errors.h"
#include "common/log.h"
#include "common/time_text.h"
#include "edam_types.h"

namespace larkbox::app {

int handle_errors(const std::function<void()>& action) {
    const Logger log = get_logger("cli");
    try {
        action();
        return 0;
    } catch (const ProgramTerminatedError& e) {
        log.critical("{}", e.what());
    } catch (const TlsError& e) {
        log.critical("SSL error: {}", e.what());
        log.critical("To debug this problem, run 'larkbox -v manage ping'");
    } catch (const evernote::edam::EDAMSystemException& e) {
        // Only the rate limit is answered with a waiting time; other codes of this exception type
        // are logged as server errors.
        if (e.errorCode == evernote::edam::EDAMErrorCode::RATE_LIMIT_REACHED)
            log.critical("Rate limit reached. Restart program in {}.", get_time_txt(e.rateLimitDuration));
        else
            log.log_with_trace(LogLevel::error, "Evernote server error", std::current_exception());
    } catch (const apache::thrift::TApplicationException& e) {
        log.log_with_trace(LogLevel::error, fmt::format("Thrift exception: {}", e.what()),
                           std::current_exception());
    } catch (...) {
        // Also takes thrown values that do not derive from std::exception.
        log.log_with_trace(LogLevel::error, "Unknown exception", std::current_exception());
    }
    return 1;
}

}  // namespace larkbox::app
