#include "service/retry.h"

#include <algorithm>
#include <thread>

#include "common/errors.h"

namespace larkbox::service {

bool is_retryable_network_error(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ConnectionError&) {
        return true;
    } catch (const HttpProtocolError&) {
        return true;
    } catch (...) {
        return false;
    }
}

void sleep_wait(std::chrono::duration<double> delay) {
    constexpr double longest_step = 24.0 * 3600.0;
    double left = delay.count();
    while (left > 0) {
        const double step = std::min(left, longest_step);
        std::this_thread::sleep_for(std::chrono::duration<double>(step));
        left -= step;
    }
}

void stoppable_wait(std::chrono::duration<double> delay, const StopCheck& stop) {
    // Short enough that a stop ends the run in well under a second.
    constexpr std::chrono::duration<double> step(0.1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::min(delay, std::chrono::duration<double>(MAX_RETRY_WAIT)));
    for (;;) {
        if (stop && stop()) throw InterruptedError();
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            end - now, std::chrono::duration_cast<std::chrono::steady_clock::duration>(step)));
    }
}

}  // namespace larkbox::service
