/*
 * Runs a program on a pseudo-terminal and plays a scripted dialogue with it. The child enters
 * exec_child; the parent gathers output from the master side and types each reply once its
 * expected text has appeared. The loop ends when the child side closes or the deadline passes,
 * after which the exit code and the terminal's echo state are recorded.
 */
#include "support/pty.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace larkbox::test {

PtyResult run_in_pty(const std::vector<std::string>& argv, const ProcessOptions& options,
                     const std::vector<PtyStep>& dialogue) {
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) exec_child(argv, options);
    PtyResult result;
    size_t step = 0;
    size_t search_from = 0;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fd{master, POLLIN, 0};
        // Time-outs and interrupted calls both go back to the deadline check above.
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the child side is closed
        result.out.append(buffer, static_cast<size_t>(n));
        // One read may bring several prompts, so steps are tried until one is not found. The
        // search resumes behind the last match: "Name:" found at 10 moves it to 15, so the same
        // prompt cannot answer two steps.
        while (step < dialogue.size()) {
            const size_t at = result.out.find(dialogue[step].expect, search_from);
            if (at == std::string::npos) break;
            search_from = at + dialogue[step].expect.size();
            [[maybe_unused]] auto written = ::write(master, dialogue[step].reply.data(), dialogue[step].reply.size());
            ++step;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    termios mode{};
    // Has to come before the close, as the settings are read through the master.
    result.echo_at_end = ::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
    ::close(master);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace larkbox::test
