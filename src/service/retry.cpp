#include "service/retry.h"

#include <algorithm>
#include <thread>

#include "common/errors.h"

namespace larkbox {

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

}  // namespace larkbox
